/*
 * Implements the shared capture plumbing: a two-thread pool for blocking audio-server calls,
 * handlers that convert each buffer on the server's thread and post it through the relay to the
 * GUI thread, and the bookkeeping that lets a stop abandon a start still in flight. Delivery is
 * gated by m_streamID, so queued audio of a replaced or abandoned stream is dropped. abandonStart
 * replaces m_captureRevision, which a suspended start compares against when it resumes.
 */
#include "audio/CaptureManagerBase.h"

#include "audio/MainThreadRelay.h"

namespace cw {

QThreadPool& CaptureManagerBase::serverThreads()
{
    // Two threads: the system audio and the microphone start side by side.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(2);
        threads->setObjectName(QStringLiteral("cw-audio-server"));
        return threads;
    }();
    return *pool;
}

CaptureManagerBase::CaptureManagerBase(AudioServerConnector connector, QObject* parent)
    : QObject(parent), m_connector(std::move(connector)), m_relay(std::make_shared<MainThreadRelay>(this))
{
}

CaptureManagerBase::~CaptureManagerBase()
{
    // Detaching first means calls still queued, or posted later by the server thread, are dropped
    // instead of reaching this half-destroyed object.
    m_relay->detach();
    abandonStart();
    if (m_stream)
        m_stream->stop();
}

void CaptureManagerBase::setIsCapturing(bool value)
{
    m_isCapturing = value;
    Q_EMIT isCapturingChanged(value);
}

void CaptureManagerBase::setLastError(std::optional<QString> value)
{
    m_lastError = std::move(value);
    Q_EMIT lastErrorChanged();
}

AudioServerConnection::Handlers CaptureManagerBase::streamHandlers(std::shared_ptr<PCMConverter> converter,
                                                                   const AudioFormat& format, const QUuid& streamID)
{
    m_streamID = streamID;
    // The callback is copied here, so a setOnPCM16 made during capture only takes effect with the
    // next stream.
    m_deliver = m_onPCM16;
    AudioServerConnection::Handlers handlers;
    // On the audio server's thread, with its lock held: convert, queue, return.
    handlers.onFrames = [converter = std::move(converter), relay = m_relay, this, format,
                         streamID](const void* data, quint32 frames) {
        // No value comes back for an empty or unusable buffer, and then nothing is posted.
        std::optional<QByteArray> pcm = converter->convert(PCMBuffer{format, data, frames});
        if (pcm)
            relay->post([this, streamID, pcm = std::move(*pcm)] { deliver(streamID, pcm); });
    };
    handlers.onNotice = [relay = m_relay, this, streamID](const AudioStreamNotice& notice) {
        relay->post([this, streamID, notice] { streamNotice(streamID, notice); });
    };
    return handlers;
}

void CaptureManagerBase::deliver(const QUuid& streamID, const QByteArray& pcm)
{
    // A null ID means no stream is current, as after an abandoned start or a failed open; audio
    // still queued from an earlier stream carries its old ID and is dropped.
    if (streamID != m_streamID || m_streamID.isNull() || !m_deliver)
        return;
    m_deliver(pcm);
}

QFuture<std::optional<AudioServerError>>
CaptureManagerBase::openStream(std::shared_ptr<AudioServerConnection> connection, const AudioDevice& device,
                               const AudioFormat& format, const AudioServerConnection::RecordOptions& options,
                               const AudioServerConnection::Handlers& handlers)
{
    return onServerThread([connection = std::move(connection), device, format, options, handlers] {
        return connection->record(device, format, options, handlers);
    });
}

void CaptureManagerBase::beginOpening(std::shared_ptr<AudioServerConnection> connection)
{
    m_opening = std::move(connection);
}

void CaptureManagerBase::abandonStart()
{
    // A new revision makes any suspended start see itself superseded when it resumes, even when no
    // connection is being opened.
    m_captureRevision = QUuid::createUuid();
    if (!m_opening)
        return;
    // A running stream keeps its ID so its audio still flows; only the ID set up for the abandoned
    // attempt is cleared.
    if (!m_stream)
        m_streamID = QUuid();
    std::shared_ptr<AudioServerConnection> opening = std::move(m_opening);
    m_opening.reset();
    opening->cancel();
    // The cancelled call returns within moments; closing waits for it, off this thread.
    onServerThread([opening] { opening->stop(); });
}

} // namespace cw
