#include "audio/AudioCaptureManager.h"

#include "core/CaptureDiagnostics.h"
#include "core/DebugLog.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>

namespace cw {

namespace {

Q_LOGGING_CATEGORY(audioLog, "com.cuewright.app.audio")

using Stage = CaptureDiagnostics::Stage;

AudioServerError captureError(AudioCaptureManager::CaptureError error)
{
    switch (error) {
    case AudioCaptureManager::CaptureError::noMonitorSource:
        break;
    }
    return AudioServerError{QStringLiteral("AudioCaptureManager.CaptureError"), 0,
                            QStringLiteral("No audio output was found to capture system audio from.")};
}

} // namespace

AudioCaptureManager::AudioCaptureManager(AudioServerConnector connector, QObject* parent)
    : CaptureManagerBase(std::move(connector), parent)
{
}

AudioCaptureManager::~AudioCaptureManager() = default;

void AudioCaptureManager::configure(double sampleRate)
{
    if (isCapturing())
        return;
    m_outputSampleRate = sampleRate;
}

QString AudioCaptureManager::humanReadable(const AudioServerError& error) { return error.description; }

QCoro::Task<> AudioCaptureManager::start()
{
    if (isCapturing())
        co_return;
    const QUuid revision = QUuid::createUuid();
    m_captureRevision = revision;
    setLastError(std::nullopt);
    CaptureDiagnostics::record(Stage::systemStart);
    QPointer<AudioCaptureManager> self(this);
    const auto superseded = [&] { return !self || m_captureRevision != revision; };

    // Linux asks no permission to record what plays; what must hold is a server to ask.
    // Each future is named before it is awaited: g++ 12 destroys temporaries of a
    // co_await expression twice, which would release `connection` once too often.
    std::shared_ptr<AudioServerConnection> connection = m_connector();
    beginOpening(connection);
    const auto ended = qScopeGuard([&] {
        if (self && m_captureRevision == revision)
            endOpening();
    });
    const auto reaching = onServerThread([connection] { return connection->connect(); });
    const std::optional<AudioServerError> unreachable = co_await reaching;
    if (superseded())
        co_return;
    if (unreachable) {
        failStart(*unreachable, serverRequiredMessage);
        co_return;
    }

    const auto asking = onServerThread([connection] { return connection->defaultOutputMonitor(); });
    const AudioServerResult<std::optional<AudioDevice>> content = co_await asking;
    if (superseded())
        co_return;
    if (const auto* error = std::get_if<AudioServerError>(&content)) {
        failStart(*error);
        co_return;
    }
    const std::optional<AudioDevice>& monitor = std::get<std::optional<AudioDevice>>(content);
    if (!monitor) {
        failStart(captureError(CaptureError::noMonitorSource));
        co_return;
    }

    // The output's own channels, mixed down here: servers mix to mono differently (PipeWire
    // keeps the power of a stereo signal, so a tone comes out 3 dB louder than PulseAudio's
    // average), and the other side should sound the same on either.
    const quint32 channels = monitor->format.channels > 0 && monitor->format.channels <= 32 ? monitor->format.channels
                                                                                           : streamChannels;
    const AudioFormat format{SampleFormat::float32, streamSampleRate, channels};
    auto converter = std::make_shared<PCMConverter>();
    converter->configure(m_outputSampleRate);
    const QUuid streamID = QUuid::createUuid();
    const AudioServerConnection::Handlers handlers = streamHandlers(converter, format, streamID);

    AudioServerConnection::RecordOptions options;
    options.framesPerBuffer = streamFramesPerBuffer;
    // A headset that becomes the default output mid-call takes the other side's voice with
    // it: the stream moves to its monitor.
    options.followDefaultSink = true;
    const auto opening = openStream(connection, *monitor, format, options, handlers);
    const std::optional<AudioServerError> failure = co_await opening;
    // Superseded: the stop has already cancelled and closed this attempt's connection.
    if (superseded())
        co_return;
    if (failure) {
        m_streamID = QUuid();
        failStart(*failure);
        co_return;
    }

    m_stream = connection;
    m_streamID = streamID;
    setIsCapturing(true);
    CaptureDiagnostics::Details details;
    details.sampleRate = format.sampleRate;
    details.channels = streamChannels; // what the capture delivers
    CaptureDiagnostics::record(Stage::systemReady, std::nullopt, details);
    qCInfo(audioLog, "System audio capture started");
    DebugLog::log(QStringLiteral("AUDIO capture started OK"));
}

void AudioCaptureManager::failStart(const AudioServerError& error, const std::optional<QString>& message)
{
    CaptureDiagnostics::record(Stage::systemFailed, error.code, CaptureDiagnostics::errorDetails(error.domain));
    setLastError(message.value_or(humanReadable(error)));
    qCCritical(audioLog, "Capture start failed: %s", qUtf8Printable(error.description));
    DebugLog::log(QStringLiteral("AUDIO capture FAILED: ") + error.description);
}

QCoro::Task<> AudioCaptureManager::stop()
{
    abandonStart();
    if (!m_stream)
        co_return;
    std::shared_ptr<AudioServerConnection> old = std::move(m_stream);
    m_stream.reset();
    m_streamID = QUuid();
    setIsCapturing(false);
    CaptureDiagnostics::record(Stage::systemStopped);
    const auto stopping = onServerThread([old] { old->stop(); });
    co_await stopping;
    qCInfo(audioLog, "System audio capture stopped");
}

void AudioCaptureManager::streamNotice(const QUuid& streamID, const AudioStreamNotice& notice)
{
    const AudioServerError& error = notice.error;
    // A notice of a stream already stopped or replaced has nothing left to say.
    if (!m_stream || streamID != m_streamID)
        return;
    if (notice.kind == AudioStreamNotice::Kind::moved) {
        // Still capturing, now from the new output; the user learns that the source changed.
        CaptureDiagnostics::record(Stage::systemDeviceChanged);
        setLastError(outputChangedMessage);
        qCInfo(audioLog, "System audio now follows %s", qUtf8Printable(notice.device.name));
        DebugLog::log(QStringLiteral("AUDIO capture moved to ") + notice.device.name);
        return;
    }
    CaptureDiagnostics::record(Stage::systemFailed, error.code, CaptureDiagnostics::errorDetails(error.domain));
    setLastError(humanReadable(error));
    setIsCapturing(false);
}

} // namespace cw
