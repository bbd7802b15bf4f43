#pragma once

#include "audio/PCMConverter.h"
#include "platform/AudioServerConnection.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace cw {

class MainThreadRelay;

// Captures what the computer plays (the other side of a call, "Them"): a record stream on
// the monitor of the audio server's default output, delivered as mono 16-bit PCM at the
// configured rate through onPCM16. Failures are published in lastError, never thrown.
// Everything but onPCM16 belongs to the GUI thread.
class AudioCaptureManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    enum class CaptureError {
        noMonitorSource, // the server has no output whose sound could be captured
    };

    using PCMCallback = std::function<void(const QByteArray& pcm)>;

    // The server hands us this format; the converter changes only the rate, if asked to.
    static constexpr double streamSampleRate = 24000;
    static constexpr quint32 streamChannels = 1;
    static constexpr quint32 streamFramesPerBuffer = 480; // 20 ms

    explicit AudioCaptureManager(AudioServerConnector connector = audioServerConnector(), QObject* parent = nullptr);
    ~AudioCaptureManager() override;

    bool isCapturing() const { return m_isCapturing; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    double outputSampleRate() const { return m_outputSampleRate; }

    // Called on the capture thread with each converted chunk; the receiver moves it to its
    // own thread. Takes effect at the next start.
    void setOnPCM16(PCMCallback callback) { m_onPCM16 = std::move(callback); }

    // Ignored while capturing.
    void configure(double sampleRate);

    // Returns once capture runs, or failed (see lastError), or a stop overtook it.
    QCoro::Task<> start();
    QCoro::Task<> stop();

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void lastErrorChanged();

private:
    class AudioStreamOutput;

    void setIsCapturing(bool value);
    void setLastError(std::optional<QString> value);
    void failStart(const AudioServerError& error);
    void streamDidStop(const QUuid& streamID, const AudioServerError& error);
    static QString humanReadable(const AudioServerError& error);

    AudioServerConnector m_connector;
    std::shared_ptr<MainThreadRelay> m_relay;
    bool m_isCapturing = false;
    std::optional<QString> m_lastError;
    PCMCallback m_onPCM16;
    std::shared_ptr<AudioServerConnection> m_stream;
    QUuid m_streamID;
    std::shared_ptr<AudioStreamOutput> m_output;
    QUuid m_captureRevision;
    double m_outputSampleRate = 24000;
};

} // namespace cw
