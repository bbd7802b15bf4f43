#include "core/CaptureDiagnostics.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace cw {

namespace {

std::mutex& recorderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const CaptureDiagnostics::Recorder>& installedRecorder()
{
    static std::shared_ptr<const CaptureDiagnostics::Recorder> recorder;
    return recorder;
}

} // namespace

void CaptureDiagnostics::record(Stage stage, std::optional<qint64> code, std::optional<Details> details)
{
    std::shared_ptr<const Recorder> recorder;
    {
        std::lock_guard lock(recorderMutex());
        recorder = installedRecorder();
    }
    // Called outside the lock: a recorder that writes a file must not hold up a swap.
    if (recorder && *recorder)
        (*recorder)(stage, code, std::move(details));
}

void CaptureDiagnostics::setRecorder(Recorder recorder)
{
    auto next = std::make_shared<const Recorder>(std::move(recorder));
    std::lock_guard lock(recorderMutex());
    installedRecorder() = std::move(next);
}

CaptureDiagnostics::Details CaptureDiagnostics::errorDetails(const QString& errorDomain)
{
    static const QStringList known{
        QStringLiteral("NSOSStatusErrorDomain"),
        QStringLiteral("NSCocoaErrorDomain"),
        QStringLiteral("NSPOSIXErrorDomain"),
        QStringLiteral("NSURLErrorDomain"),
        QStringLiteral("com.apple.ScreenCaptureKit.SCStreamErrorDomain"),
        QStringLiteral("com.apple.coreaudio.avfaudio"),
        // Errors of our audio-server layer; the domains above never occur on Linux.
        QStringLiteral("PulseAudio"),
    };
    Details details;
    details.errorDomain = known.contains(errorDomain) ? errorDomain : QStringLiteral("other");
    return details;
}

} // namespace cw
