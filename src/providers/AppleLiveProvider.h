#pragma once

#include "audio/PCMEndpoint.h"
#include "core/AppleSpeechLanguage.h"
#include "core/LiveProvider.h"
#include "core/Speaker.h"
#include "core/SpeechPreviewState.h"
#include "platform/OnDeviceSpeech.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace cw {

// The live transcription engine of the operating system's on-device transcriber, for one
// audio source. It takes mono 16-bit PCM at 16 kHz, holds back what arrives before the
// analyzer is ready, cuts utterances by energy so that each end of speech makes the
// analyzer finalise early, and turns volatile results into the partial line and final ones
// into fragments. Where the system has no such transcriber (Linux) connecting fails with
// the reason. GUI thread only; failures arrive as Failed events.
class AppleLiveProvider final : public QObject, public LiveProvider {
    Q_OBJECT
public:
    static constexpr double sampleRate = 16000;
    static constexpr qsizetype maxChunkBytes = 384000;   // per sendAudio(), and held back before ready
    static constexpr qsizetype stepBytes = 8000;         // what one analyzer input carries (250 ms)
    static constexpr qsizetype inputCapacity = 64;       // analyzer inputs that may wait
    static constexpr qint64 shutdownWatchdogMs = 15000;

    static inline const QString notDownloadedMessage =
        QStringLiteral("Download the selected Apple speech language in Services first.");
    static inline const QString noFormatMessage = QStringLiteral("Apple speech has no compatible audio format.");
    static inline const QString generalMessage =
        QStringLiteral("Apple speech stopped unexpectedly. Stop/start listening to retry.");

    // `sessionStart` defaults to now; fragment times count from it.
    AppleLiveProvider(Speaker speaker, AppleSpeechLanguage language, std::optional<QDateTime> sessionStart = {},
                      QObject* parent = nullptr);
    // Another speech layer and clock, for tests.
    AppleLiveProvider(Speaker speaker, AppleSpeechLanguage language, std::optional<QDateTime> sessionStart,
                      std::shared_ptr<OnDeviceSpeech> speech, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~AppleLiveProvider() override;

    void connect(const QString& context) override;
    void sendAudio(const QByteArray& pcm) override;
    QCoro::Task<> disconnect() override;

    // Builds and starts the analyzer (called by the connection task).
    QCoro::Task<> prepare(CancelToken token = {});

    static SpeechAudioFormat inputFormat() { return {sampleRate, 1, SpeechAudioFormat::Sample::int16, true}; }

    Speaker speaker() const { return m_speaker; }
    bool isActive() const { return m_active; }
    bool isReady() const { return m_ready; }
    bool hasFailed() const { return m_failed; }
    qint64 audioFrames() const { return m_audioFrames; }
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    static QCoro::Task<> connection(QPointer<AppleLiveProvider> self, CancelToken token);
    static QCoro::Task<> readResults(QPointer<AppleLiveProvider> self, AsyncStream<SpeechResult> results,
                                     CancelToken token);
    static QCoro::Task<> finalizeEnds(QPointer<AppleLiveProvider> self, std::shared_ptr<OnDeviceTranscriber> analyzer,
                                      CancelToken token);
    static QCoro::Task<> watchdog(QPointer<AppleLiveProvider> self, std::shared_ptr<Clock> clock, CancelToken token);
    static void endAnalyzer(std::shared_ptr<OnDeviceTranscriber> analyzer);

    void consume(const SpeechResult& result);
    void fail(const std::optional<QString>& message = std::nullopt);
    std::optional<SpeechAudioBuffer> makeBuffer(const QByteArray& chunk);
    void finalizeEndpoint();

    const Speaker m_speaker;
    const AppleSpeechLanguage m_language;
    const std::shared_ptr<OnDeviceSpeech> m_speech;
    const std::shared_ptr<Clock> m_clock;
    const QDateTime m_sessionStart;

    std::shared_ptr<OnDeviceTranscriber> m_analyzer;
    std::shared_ptr<SpeechInputStream> m_continuation;
    TaskHandle m_resultTask;
    TaskHandle m_endpointTask;
    PCMEndpoint m_endpoint;
    std::optional<qint64> m_pendingEndpoint;
    TaskHandle m_loading;
    std::optional<SpeechAudioFormat> m_targetFormat;
    std::unique_ptr<SpeechAudioConverter> m_converter;
    QByteArray m_pending;
    bool m_active = false;
    bool m_ready = false;
    bool m_closing = false;
    bool m_disconnected = false; // disconnect() has been called
    bool m_failed = false;
    bool m_speaking = false;
    bool m_heardSpeech = false;
    qint64 m_audioFrames = 0;
    qint64 m_offsetMS = 0;
    SpeechPreviewState m_textState;
};

} // namespace cw
