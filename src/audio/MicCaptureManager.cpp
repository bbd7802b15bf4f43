#include "audio/MicCaptureManager.h"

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
    : CaptureManagerBase(std::move(connector), parent), m_pcmConverter(std::make_shared<PCMConverter>())
{
}

MicCaptureManager::~MicCaptureManager() = default;

void MicCaptureManager::configure(double sampleRate)
{
    if (isCapturing())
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
    if (isCapturing())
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

    CaptureDiagnostics::record(Stage::micTap);
    const QUuid streamID = QUuid::createUuid();
    const AudioServerConnection::Handlers handlers = streamHandlers(m_pcmConverter, format, streamID);

    CaptureDiagnostics::record(Stage::micEngine);
    AudioServerConnection::RecordOptions options;
    options.framesPerBuffer = tapFramesPerBuffer;
    options.followDefaultSource = true;
    std::shared_ptr<AudioServerConnection> connection = access.connection;
    const auto opening = openStream(connection, device, format, options, handlers);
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

    m_stream = std::move(connection);
    m_streamID = streamID;
    setIsCapturing(true);
    CaptureDiagnostics::record(Stage::micReady);
    DebugLog::log(QStringLiteral("MIC capture started OK (input ") + rateText(format.sampleRate) + QStringLiteral("Hz)"));
}

void MicCaptureManager::stop()
{
    m_captureRevision = QUuid::createUuid();
    if (!isCapturing())
        return;
    // No buffer is being converted once the stream has stopped, so the reset is final.
    if (m_stream)
        m_stream->stop();
    m_stream.reset();
    m_streamID = QUuid();
    m_pcmConverter->reset();
    setIsCapturing(false);
    CaptureDiagnostics::record(Stage::micStopped);
    DebugLog::log(QStringLiteral("MIC capture stopped"));
}

void MicCaptureManager::streamNotice(const QUuid& streamID, const AudioStreamNotice& notice)
{
    if (!isCapturing() || streamID != m_streamID)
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
