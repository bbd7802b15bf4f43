#include "audio/MicCaptureManager.h"

#include "core/CaptureDiagnostics.h"
#include "core/Config.h"
#include "core/DebugLog.h"

#include <QCoroFuture>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>

#include <cmath>

namespace cw {

namespace {

using Stage = CaptureDiagnostics::Stage;

// Not an error of the server: it answered, with no input device among what it has.
const QString noInputDomain = QStringLiteral("MicCaptureManager.noInputDevice");

// Linux asks no permission for the microphone: access is there when the audio server
// answers and has an input device. What stood in the way is kept, to tell the user.
struct Access {
    std::optional<AudioServerError> unreachable; // no server to ask
    std::optional<AudioServerError> unanswered;  // the server did not say what it has
    std::optional<AudioDevice> input;            // none: the server has no input device
};

Access askForAccess(const std::shared_ptr<AudioServerConnection>& connection)
{
    Access access;
    if ((access.unreachable = connection->connect()))
        return access;
    auto input = connection->defaultInput();
    if (auto* error = std::get_if<AudioServerError>(&input))
        access.unanswered = *error;
    else
        access.input = std::get<std::optional<AudioDevice>>(input);
    return access;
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
    std::shared_ptr<AudioServerConnection> connection = m_connector();
    beginOpening(connection);
    const auto ended = qScopeGuard([&] {
        if (self && m_captureRevision == revision)
            endOpening();
    });
    const auto asking = onServerThread([connection] { return askForAccess(connection); });
    Access access = co_await asking;
    if (superseded())
        co_return;
    // Reaching a server that answers is all the access there is to grant on Linux; a
    // missing device is not a refusal.
    CaptureDiagnostics::Details permission;
    permission.permissionGranted = !access.unreachable && !access.unanswered;
    CaptureDiagnostics::record(Stage::micPermission, std::nullopt, permission);
    if (access.unreachable || access.unanswered) {
        const AudioServerError& error = access.unreachable ? *access.unreachable : *access.unanswered;
        CaptureDiagnostics::record(Stage::micFailed, error.code, CaptureDiagnostics::errorDetails(error.domain));
        setLastError(access.unreachable ? serverRequiredMessage : error.description);
        DebugLog::log(QStringLiteral("MIC capture FAILED: ") + error.description);
        co_return;
    }
    if (!access.input) {
        CaptureDiagnostics::record(Stage::micFailed, 0, CaptureDiagnostics::errorDetails(noInputDomain));
        setLastError(noMicrophoneMessage);
        DebugLog::log(QStringLiteral("MIC no input device"));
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
    const auto opening = openStream(connection, device, format, options, handlers);
    const std::optional<AudioServerError> failure = co_await opening;
    // Superseded: the stop has already cancelled and closed this attempt's connection.
    if (superseded())
        co_return;
    if (failure) {
        m_streamID = QUuid();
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
    abandonStart();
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
    if (!isCapturing() || streamID != m_streamID || notice.kind == AudioStreamNotice::Kind::moved)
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
