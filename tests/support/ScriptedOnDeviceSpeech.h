#pragma once

#include "Gate.h"
#include "platform/OnDeviceSpeech.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace cw::test {

// A transcriber the test drives: it records what it is given and asked, holds chosen
// operations at gates, and reports the results the test pushes.
class ScriptedTranscriber final : public OnDeviceTranscriber {
public:
    // Script.
    std::optional<SpeechAudioFormat> bestFormat = SpeechAudioFormat{};
    std::optional<Gate> prepareGate;          // prepareToAnalyze waits here when set
    std::optional<Gate> finalizeGate;         // each finalize waits here when set
    std::exception_ptr finalizeError;         // thrown by finalize
    std::optional<Gate> finishGate;           // finalizeAndFinishThroughEndOfInput waits here when set
    std::exception_ptr finishError;           // thrown by finalizeAndFinishThroughEndOfInput
    QList<SpeechResult> resultsOnFinish;      // reported before the results end at a good finish

    // Record.
    QString locale;
    std::optional<SpeechAudioFormat> preparedFormat;
    std::shared_ptr<SpeechInputStream> input;
    QList<qint64> finalizedFrames;
    QStringList calls; // "prepare", "start", "finalize N", "finish", "cancel"
    bool cancelled = false;

    // Reports results / ends them / fails them, as the transcriber would.
    void push(const SpeechResult& result);
    void endResults();
    void failResults(std::exception_ptr error);
    // Everything the analyzer has been given so far, taken from its input.
    QList<SpeechAnalyzerInput> takeInputs();

    std::optional<SpeechAudioFormat> bestAvailableAudioFormat(const SpeechAudioFormat& considering) override;
    QCoro::Task<> prepareToAnalyze(SpeechAudioFormat format) override;
    AsyncStream<SpeechResult> results() override;
    void start(std::shared_ptr<SpeechInputStream> stream) override;
    QCoro::Task<> finalize(qint64 throughFrame, int timescale) override;
    QCoro::Task<> finalizeAndFinishThroughEndOfInput() override;
    QCoro::Task<> cancelAndFinishNow() override;

private:
    std::optional<AsyncStream<SpeechResult>::Writer> m_writer;
    Gate m_resultsEnd;
};

// A converter that checks what it is asked and makes buffers of the target format whose
// frame count is the input's scaled by the rates (or none / zero frames when told to).
class ScriptedConverter final : public SpeechAudioConverter {
public:
    enum class Behaviour { convert, fail, empty };
    ScriptedConverter(SpeechAudioFormat to, Behaviour behaviour, QList<qint64>* capacities)
        : m_to(to), m_behaviour(behaviour), m_capacities(capacities)
    {
    }
    std::optional<SpeechAudioBuffer> convert(const SpeechAudioBuffer& input, qint64 capacityFrames) override;

private:
    SpeechAudioFormat m_to;
    Behaviour m_behaviour;
    QList<qint64>* m_capacities;
};

// The on-device speech of a system that has it, scripted by the test.
class ScriptedOnDeviceSpeech final : public OnDeviceSpeech {
public:
    bool available = true;
    QStringList supportedLocales{QStringLiteral("zh_CN"), QStringLiteral("en_US")};
    QSet<QString> installedLocales;
    std::exception_ptr reserveError;
    std::optional<Gate> assetGate;      // assetInstalled waits here when set
    std::optional<Gate> downloadGate;   // downloadAndInstall waits here when set
    std::exception_ptr downloadError;   // thrown by downloadAndInstall
    bool makesTranscriber = true;
    std::optional<ScriptedConverter::Behaviour> converter = ScriptedConverter::Behaviour::convert;

    QStringList calls; // "reserve L", "installed? L", "download L", "converter"
    QList<qint64> converterCapacities;
    // What makeTranscriber() gives; script it before connecting.
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    int transcribersMade = 0;

    bool transcriberAvailable() const override { return available; }
    std::optional<QString> supportedLocale(const QString& identifier) const override;
    QCoro::Task<> reserve(QString locale) override;
    QCoro::Task<bool> assetInstalled(QString locale) override;
    QCoro::Task<> downloadAndInstall(QString locale, CancelToken token) override;
    std::shared_ptr<OnDeviceTranscriber> makeTranscriber(QString locale) override;
    std::unique_ptr<SpeechAudioConverter> makeConverter(const SpeechAudioFormat& from,
                                                        const SpeechAudioFormat& to) override;
};

} // namespace cw::test
