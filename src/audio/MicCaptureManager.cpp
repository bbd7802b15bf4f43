#include "audio/MicCaptureManager.h"

#include "audio/MainThreadRelay.h"
#include "core/CaptureDiagnostics.h"
#include "core/Config.h"
#include "core/DebugLog.h"

#include <QCoroFuture>
#include <QLocale>
#include <QPointer>
#include <QtConcurrentRun>

#include <cmath>

namespace cw {

namespace {

using Stage = CaptureDiagnostics::Stage;

// Linux asks no permission for the microphone: access is there when the audio server
// answers and has an input device.
struct Access {
    std::shared_ptr<AudioServerConnection> connection;
    std::optional<AudioDevice> input;
};

Access askForAccess(std::shared_ptr<AudioServerConnection> connection)
{
    if (connection->connect())
        return {};
    auto input = connection->defaultInput();
    if (!std::holds_alternative<std::optional<AudioDevice>>(input))
        return {};
    return {std::move(connection), std::get<std::optional<AudioDevice>>(input)};
}

// Like a floating-point number printed for people: always with a fractional part.
QString rateText(double rate)
{
    if (rate == std::floor(rate) && std::abs(rate) < 1e15)
        return QString::number(qint64(rate)) + QStringLiteral(".0");
    return QString::number(rate, 'g', QLocale::FloatingPointShortest);
}

} // namespace

MicCaptureManager::MicCaptureManager(AudioServerConnector connector, QObject* parent)
    : QObject(parent),
      m_connector(std::move(connector)),
      m_relay(std::make_shared<MainThreadRelay>(this)),
      m_pcmConverter(std::make_shared<PCMConverter>())
{
}

MicCaptureManager::~MicCaptureManager()
{
    m_relay->detach();
    if (m_connection)
        m_connection->stop();
}

void MicCaptureManager::setIsCapturing(bool value)
{
    m_isCapturing = value;
    Q_EMIT isCapturingChanged(value);
}

void MicCaptureManager::setLastError(std::optional<QString> value)
{
    m_lastError = std::move(value);
    Q_EMIT lastErrorChanged();
}

void MicCaptureManager::configure(double sampleRate)
{
    if (m_isCapturing)
        return;
    m_pcmConverter->configure(sampleRate);
}

QCoro::Task<> MicCaptureManager::start()
{
    const QUuid revision = QUuid::createUuid();
    m_captureRevision = revision;
    CaptureDiagnostics::record(Stage::micPermission);
    QPointer<MicCaptureManager> self(this);
    const auto superseded = [&] { return !self || m_captureRevision != revision; };

    // Each future is named before it is awaited: g++ 12 destroys temporaries of a
    // co_await expression twice, which would release the connection once too often.
    const auto asking = QtConcurrent::run(askForAccess, m_connector());
    Access access = co_await asking;
    if (superseded())
        co_return;
    const bool granted = access.input.has_value();
    CaptureDiagnostics::Details permission;
    permission.permissionGranted = granted;
    CaptureDiagnostics::record(Stage::micPermission, std::nullopt, permission);
    if (!granted) {
        CaptureDiagnostics::record(Stage::micFailed);
        setLastError(QStringLiteral("Microphone unavailable. Check that the audio server (PulseAudio or PipeWire) "
                                    "is running and a microphone is connected."));
        co_return;
    }
    if (m_isCapturing)
        co_return;
    setLastError(std::nullopt);

    DebugLog::log(QStringLiteral("MIC voice processing (AEC) DISABLED (Config.micEchoCancellation=false)"));
    CaptureDiagnostics::record(Stage::micFormat);
    const AudioDevice device = *access.input;
    const AudioFormat format = device.format;
    CaptureDiagnostics::Details formatDetails;
    if (std::isfinite(format.sampleRate))
        formatDetails.sampleRate = format.sampleRate;
    formatDetails.channels = format.channels;
    formatDetails.echoCancellation = Config::micEchoCancellation;
    CaptureDiagnostics::record(Stage::micFormat, std::nullopt, formatDetails);
    if (!std::isfinite(format.sampleRate) || !(format.sampleRate > 0) || format.channels == 0) {
        CaptureDiagnostics::record(Stage::micFailed);
        setLastError(QStringLiteral("No microphone input available."));
        DebugLog::log(QStringLiteral("MIC no input format"));
        co_return;
    }

    const PCMCallback emit = m_onPCM16;
    CaptureDiagnostics::record(Stage::micTap);
    const QUuid streamID = QUuid::createUuid();
    AudioServerConnection::Handlers handlers;
    handlers.onFrames = [converter = m_pcmConverter, emit, format](const void* data, quint32 frames) {
        std::optional<QByteArray> pcm = converter->convert(PCMBuffer{format, data, frames});
        if (pcm && emit)
            emit(*pcm);
    };
    handlers.onNotice = [relay = m_relay, this, streamID](const AudioStreamNotice& notice) {
        relay->post([this, streamID, notice] { streamNotice(streamID, notice); });
    };

    CaptureDiagnostics::record(Stage::micEngine);
    AudioServerConnection::RecordOptions options;
    options.framesPerBuffer = tapFramesPerBuffer;
    options.followDefaultSource = true;
    std::shared_ptr<AudioServerConnection> connection = access.connection;
    const auto opening = QtConcurrent::run(
        [connection, device, format, options, handlers] { return connection->record(device, format, options, handlers); });
    const std::optional<AudioServerError> failure = co_await opening;
    // Superseded: the stream of this attempt ends when `connection` goes out of scope.
    if (superseded())
        co_return;
    if (failure) {
        CaptureDiagnostics::record(Stage::micFailed, failure->code, CaptureDiagnostics::errorDetails(failure->domain));
        setLastError(failure->description);
        DebugLog::log(QStringLiteral("MIC capture FAILED: ") + failure->description);
        co_return;
    }

    m_connection = std::move(connection);
    m_streamID = streamID;
    setIsCapturing(true);
    CaptureDiagnostics::record(Stage::micReady);
    DebugLog::log(QStringLiteral("MIC capture started OK (input ") + rateText(format.sampleRate) + QStringLiteral("Hz)"));
}

void MicCaptureManager::stop()
{
    m_captureRevision = QUuid::createUuid();
    if (!m_isCapturing)
        return;
    // No buffer is being converted once the stream has stopped, so the reset is final.
    if (m_connection)
        m_connection->stop();
    m_connection.reset();
    m_streamID = QUuid();
    m_pcmConverter->reset();
    setIsCapturing(false);
    CaptureDiagnostics::record(Stage::micStopped);
    DebugLog::log(QStringLiteral("MIC capture stopped"));
}

void MicCaptureManager::streamNotice(const QUuid& streamID, const AudioStreamNotice& notice)
{
    if (!m_isCapturing || streamID != m_streamID)
        return;
    if (notice.kind == AudioStreamNotice::Kind::deviceChanged) {
        CaptureDiagnostics::record(Stage::micDeviceChanged);
        stop();
        setLastError(QStringLiteral(
            "Microphone device configuration changed. Stop/start listening to use the current device."));
        return;
    }
    // The server went away or ended the stream: nothing will arrive until a new start.
    CaptureDiagnostics::record(Stage::micFailed, notice.error.code, CaptureDiagnostics::errorDetails(notice.error.domain));
    stop();
    setLastError(notice.error.description);
    DebugLog::log(QStringLiteral("MIC capture FAILED: ") + notice.error.description);
}

} // namespace cw
