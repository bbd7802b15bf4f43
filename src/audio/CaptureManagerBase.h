#pragma once

#include "audio/PCMConverter.h"
#include "platform/AudioServerConnection.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace cw {

class MainThreadRelay;

// What the system-audio and microphone captures share: the state they publish, the one
// record stream that runs, and the hand-off of its converted audio. Everything but the
// PCM callback belongs to the GUI thread.
class CaptureManagerBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    using PCMCallback = std::function<void(const QByteArray& pcm)>;

    ~CaptureManagerBase() override;

    bool isCapturing() const { return m_isCapturing; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }

    // Called on the capture thread with each converted chunk; the receiver moves it to its
    // own thread. Takes effect at the next start.
    void setOnPCM16(PCMCallback callback) { m_onPCM16 = std::move(callback); }

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void lastErrorChanged();

protected:
    CaptureManagerBase(AudioServerConnector connector, QObject* parent);

    void setIsCapturing(bool value);
    void setLastError(std::optional<QString> value);

    // A notice of the stream tagged `streamID`, on the GUI thread.
    virtual void streamNotice(const QUuid& streamID, const AudioStreamNotice& notice) = 0;

    // Each buffer of `format` converted by `converter` and handed to the PCM callback
    // current now; notices come back through streamNotice.
    AudioServerConnection::Handlers streamHandlers(std::shared_ptr<PCMConverter> converter, const AudioFormat& format,
                                                   const QUuid& streamID);

    // Opens the record stream on a worker thread. Name the future before awaiting it:
    // g++ 12 destroys temporaries of a co_await expression twice, which would release
    // the connection once too often.
    static QFuture<std::optional<AudioServerError>>
    openStream(std::shared_ptr<AudioServerConnection> connection, const AudioDevice& device, const AudioFormat& format,
               const AudioServerConnection::RecordOptions& options, const AudioServerConnection::Handlers& handlers);

    AudioServerConnector m_connector;
    std::shared_ptr<MainThreadRelay> m_relay;
    PCMCallback m_onPCM16;
    std::shared_ptr<AudioServerConnection> m_stream; // the running stream
    QUuid m_streamID;
    QUuid m_captureRevision;

private:
    bool m_isCapturing = false;
    std::optional<QString> m_lastError;
};

} // namespace cw
