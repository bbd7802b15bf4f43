#pragma once

#include "audio/PCMConverter.h"
#include "platform/AudioServerConnection.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrentRun>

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

    // No audio server to reach. The next start reconnects by itself.
    static inline const QString serverRequiredMessage = QStringLiteral(
        "A running audio server (PulseAudio or PipeWire) is required. Start it, then start listening again.");

    ~CaptureManagerBase() override;

    bool isCapturing() const { return m_isCapturing; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }

    // Called on the GUI thread with each converted chunk of the running capture, never after
    // the stop() that ended it. The audio server's thread converts the audio and queues it
    // here without waiting for anyone, so a slow receiver delays only itself and can never
    // hold up a stop. Takes effect at the next start.
    void setOnPCM16(PCMCallback callback) { m_onPCM16 = std::move(callback); }

    // The thread (one pool of its own) that the blocking audio-server calls run on, so that
    // no other work of the application can delay a start or a stop.
    static QThreadPool& serverThreads();

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void lastErrorChanged();

protected:
    CaptureManagerBase(AudioServerConnector connector, QObject* parent);

    void setIsCapturing(bool value);
    void setLastError(std::optional<QString> value);

    // A notice of the stream tagged `streamID`, on the GUI thread.
    virtual void streamNotice(const QUuid& streamID, const AudioStreamNotice& notice) = 0;

    // Each buffer of `format` converted by `converter` and queued for the PCM callback
    // current now, as the stream `streamID` (which becomes m_streamID); notices come back
    // through streamNotice.
    AudioServerConnection::Handlers streamHandlers(std::shared_ptr<PCMConverter> converter, const AudioFormat& format,
                                                   const QUuid& streamID);

    // Runs a blocking call of `connection` on serverThreads(). Name the future before
    // awaiting it: g++ 12 destroys temporaries of a co_await expression twice, which would
    // release the connection once too often.
    template <typename Call>
    static auto onServerThread(Call call) { return QtConcurrent::run(&serverThreads(), std::move(call)); }

    // Opens the record stream on the server thread.
    static QFuture<std::optional<AudioServerError>>
    openStream(std::shared_ptr<AudioServerConnection> connection, const AudioDevice& device, const AudioFormat& format,
               const AudioServerConnection::RecordOptions& options, const AudioServerConnection::Handlers& handlers);

    // The connection a start is working on, until that start has finished.
    void beginOpening(std::shared_ptr<AudioServerConnection> connection);
    void endOpening() { m_opening.reset(); }
    // A stop overtook the start: its connection is cancelled and closed now, not when the
    // start resumes (which at shutdown may never happen), and its audio is no longer taken.
    void abandonStart();

    AudioServerConnector m_connector;
    std::shared_ptr<MainThreadRelay> m_relay;
    PCMCallback m_onPCM16;
    std::shared_ptr<AudioServerConnection> m_stream; // the running stream
    QUuid m_streamID; // the stream being opened or running: only its audio is delivered
    QUuid m_captureRevision;

private:
    void deliver(const QUuid& streamID, const QByteArray& pcm);

    std::shared_ptr<AudioServerConnection> m_opening;
    PCMCallback m_deliver; // m_onPCM16 as it was when the current stream was set up
    bool m_isCapturing = false;
    std::optional<QString> m_lastError;
};

} // namespace cw
