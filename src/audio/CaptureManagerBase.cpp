#include "audio/CaptureManagerBase.h"

#include "audio/MainThreadRelay.h"

#include <QtConcurrentRun>

namespace cw {

CaptureManagerBase::CaptureManagerBase(AudioServerConnector connector, QObject* parent)
    : QObject(parent), m_connector(std::move(connector)), m_relay(std::make_shared<MainThreadRelay>(this))
{
}

CaptureManagerBase::~CaptureManagerBase()
{
    m_relay->detach();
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
    AudioServerConnection::Handlers handlers;
    handlers.onFrames = [converter = std::move(converter), emit = m_onPCM16, format](const void* data, quint32 frames) {
        std::optional<QByteArray> pcm = converter->convert(PCMBuffer{format, data, frames});
        if (pcm && emit)
            emit(*pcm);
    };
    handlers.onNotice = [relay = m_relay, this, streamID](const AudioStreamNotice& notice) {
        relay->post([this, streamID, notice] { streamNotice(streamID, notice); });
    };
    return handlers;
}

QFuture<std::optional<AudioServerError>>
CaptureManagerBase::openStream(std::shared_ptr<AudioServerConnection> connection, const AudioDevice& device,
                               const AudioFormat& format, const AudioServerConnection::RecordOptions& options,
                               const AudioServerConnection::Handlers& handlers)
{
    return QtConcurrent::run([connection = std::move(connection), device, format, options, handlers] {
        return connection->record(device, format, options, handlers);
    });
}

} // namespace cw
