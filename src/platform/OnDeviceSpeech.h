#pragma once

#include "support/AsyncStream.h"
#include "support/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace cw {

// The operating system's on-device speech transcriber: an analyzer running one transcriber
// module that reports time-indexed volatile and final results, and the language assets it
// needs. Only some systems have one; where there is none, every part of this says so.

// A PCM layout, as the analyzer names what it takes.
struct SpeechAudioFormat {
    enum class Sample { int16, float32 };
    double sampleRate = 16000;
    int channels = 1;
    Sample sample = Sample::int16;
    bool interleaved = true;

    bool operator==(const SpeechAudioFormat&) const = default;
    qsizetype bytesPerFrame() const { return qsizetype(channels) * (sample == Sample::int16 ? 2 : 4); }
};

// `frames` frames of `format`, channel after channel within each frame when interleaved.
struct SpeechAudioBuffer {
    SpeechAudioFormat format;
    QByteArray data;
    qint64 frames = 0;
};

// One buffer for the analyzer and where it starts on the analyzer's time line.
struct SpeechAnalyzerInput {
    SpeechAudioBuffer buffer;
    qint64 startFrame = 0;
    int timescale = 16000; // startFrame counts 1/timescale seconds
};

// One result of the transcriber; times are seconds on the analyzer's input time line.
struct SpeechResult {
    double startSeconds = 0;
    double durationSeconds = 0;
    QString text;
    bool isFinal = false;
};

// A failure reported by the platform's speech service, with the domain and code it gave.
class OnDeviceSpeechError : public std::exception {
public:
    OnDeviceSpeechError(QString domain, qint64 code) : m_domain(std::move(domain)), m_code(code) {}
    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const char* what() const noexcept override { return "on-device speech error"; }

private:
    QString m_domain;
    qint64 m_code;
};

// What the analyzer reads: inputs in the order given, at most `capacity` waiting. When full
// it keeps what it holds and drops the new input; after finish() it takes nothing more.
class SpeechInputStream {
public:
    enum class Yield { enqueued, dropped, terminated };

    explicit SpeechInputStream(qsizetype capacity) : m_capacity(capacity) {}

    Yield yield(SpeechAnalyzerInput input)
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return Yield::terminated;
        if (qsizetype(m_inputs.size()) >= m_capacity)
            return Yield::dropped;
        m_inputs.push_back(std::move(input));
        return Yield::enqueued;
    }
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }

    // The analyzer's side: the oldest waiting input, if any (also after finish()).
    std::optional<SpeechAnalyzerInput> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_inputs.empty())
            return std::nullopt;
        SpeechAnalyzerInput input = std::move(m_inputs.front());
        m_inputs.pop_front();
        return input;
    }
    bool isFinished() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    qsizetype waiting() const
    {
        std::lock_guard lock(m_mutex);
        return qsizetype(m_inputs.size());
    }

private:
    mutable std::mutex m_mutex;
    const qsizetype m_capacity;
    std::deque<SpeechAnalyzerInput> m_inputs;
    bool m_finished = false;
};

// Turns buffers of one format into another, for an analyzer that wants something else than
// what is captured.
class SpeechAudioConverter {
public:
    virtual ~SpeechAudioConverter() = default;
    // At most `capacityFrames` frames of the target format; nullopt when conversion failed.
    virtual std::optional<SpeechAudioBuffer> convert(const SpeechAudioBuffer& input, qint64 capacityFrames) = 0;
};

// One analyzer with one transcriber module for one locale, reporting volatile and final
// results with their time ranges. Its asynchronous operations complete on the GUI thread.
class OnDeviceTranscriber {
public:
    virtual ~OnDeviceTranscriber() = default;

    // The format the analyzer wants, preferring `considering`; nullopt when none fits.
    virtual std::optional<SpeechAudioFormat> bestAvailableAudioFormat(const SpeechAudioFormat& considering) = 0;
    virtual QCoro::Task<> prepareToAnalyze(SpeechAudioFormat format) = 0;
    // The transcriber's results until the analysis finishes; taken once, before start().
    virtual AsyncStream<SpeechResult> results() = 0;
    // Starts reading `input`; returns at once.
    virtual void start(std::shared_ptr<SpeechInputStream> input) = 0;
    // Makes every result up to the time final.
    virtual QCoro::Task<> finalize(qint64 throughFrame, int timescale) = 0;
    // Finalises everything given and ends the analysis; the results then end.
    virtual QCoro::Task<> finalizeAndFinishThroughEndOfInput() = 0;
    // Ends the analysis at once; operations still waiting end too.
    virtual QCoro::Task<> cancelAndFinishNow() = 0;
};

class OnDeviceSpeech {
public:
    // Why a system without the transcriber cannot offer it (a sentence for the user).
    static inline const QString requirementMessage =
        QStringLiteral("Apple speech is not available on this system.");

    virtual ~OnDeviceSpeech() = default;

    // Whether this system has the transcriber and it works on this machine.
    virtual bool transcriberAvailable() const = 0;
    // The supported locale equivalent to a locale identifier ("zh_CN"), if any.
    virtual std::optional<QString> supportedLocale(const QString& identifier) const = 0;
    // Reserves the locale's assets for this application.
    virtual QCoro::Task<> reserve(QString locale) = 0;
    // Whether the transcriber's assets for the locale are installed.
    virtual QCoro::Task<bool> assetInstalled(QString locale) = 0;
    // Downloads and installs what the transcriber needs for the locale (nothing when it is
    // all present). Throws CancelledError once `token` is cancelled.
    virtual QCoro::Task<> downloadAndInstall(QString locale, CancelToken token) = 0;
    // A transcriber for a supported locale, with time-indexed progressive results.
    virtual std::shared_ptr<OnDeviceTranscriber> makeTranscriber(QString locale) = 0;
    // A converter between two formats, or null when there is none.
    virtual std::unique_ptr<SpeechAudioConverter> makeConverter(const SpeechAudioFormat& from,
                                                                const SpeechAudioFormat& to) = 0;
};

// This system's on-device speech, shared by the whole process. Defined by the platform's layer.
std::shared_ptr<OnDeviceSpeech> onDeviceSpeech();

} // namespace cw
