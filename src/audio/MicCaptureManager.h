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

// Captures the microphone (the user, "You", or the whole room in person): a record stream
// on the audio server's default input in the device's own format, converted to mono 16-bit
// PCM at the configured rate and delivered through onPCM16. When the default input moves
// elsewhere or the device goes away it stops and asks the user to restart listening; it
// never restarts by itself. Everything but onPCM16 belongs to the GUI thread.
class MicCaptureManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    using PCMCallback = std::function<void(const QByteArray& pcm)>;

    static constexpr quint32 tapFramesPerBuffer = 2048;

    explicit MicCaptureManager(AudioServerConnector connector = audioServerConnector(), QObject* parent = nullptr);
    ~MicCaptureManager() override;

    bool isCapturing() const { return m_isCapturing; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    double outputSampleRate() const { return m_pcmConverter->targetSampleRate(); }

    // Called on the capture thread with each converted chunk; the receiver moves it to its
    // own thread. Takes effect at the next start.
    void setOnPCM16(PCMCallback callback) { m_onPCM16 = std::move(callback); }

    // Ignored while capturing.
    void configure(double sampleRate);

    // Returns once capture runs, or failed (see lastError), or a stop overtook it.
    QCoro::Task<> start();
    void stop();

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void lastErrorChanged();

private:
    void setIsCapturing(bool value);
    void setLastError(std::optional<QString> value);
    void streamNotice(const QUuid& streamID, const AudioStreamNotice& notice);

    AudioServerConnector m_connector;
    std::shared_ptr<MainThreadRelay> m_relay;
    bool m_isCapturing = false;
    std::optional<QString> m_lastError;
    PCMCallback m_onPCM16;
    std::shared_ptr<PCMConverter> m_pcmConverter;
    std::shared_ptr<AudioServerConnection> m_connection; // the running stream
    QUuid m_streamID;
    QUuid m_captureRevision;
};

} // namespace cw
