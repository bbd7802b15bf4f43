#include "coordinator/AppCoordinator.h"
#include "coordinator/StartupCheckArguments.h"

#include "core/DebugLog.h"
#include "core/SidekinError.h"
#include "providers/LiveSmokeCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

// The diagnosis asked for with "--verify-live": the first automatic read of the live key that
// finds one starts one end-to-end check of the cloud live service, reported in the status line
// and the log. Later reads and the user's own key checks never start another, and the
// application goes on running whatever the outcome.

namespace cw {

bool StartupCheckArguments::isRequested(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--verify-live"));
}

std::variant<std::optional<QString>, StartupCheckArguments::MissingAudioPath>
StartupCheckArguments::audioPath(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--audio"));
    if (at < 0)
        return std::optional<QString>();
    if (at + 1 >= arguments.size())
        return MissingAudioPath{};
    return std::optional<QString>(QFileInfo(arguments.at(at + 1)).absoluteFilePath());
}

void AppCoordinator::runStartupCheckIfRequested(const QString& key)
{
    const QStringList arguments = m_options.processArguments.value_or(QCoreApplication::arguments());
    if (!StartupCheckArguments::isRequested(arguments))
        return;
    if (m_startupCheckStarted || m_isShuttingDown)
        return;
    m_startupCheckStarted = true;
    // The key can be read before the program has finished starting, whose own status lines
    // would then cover the check's first one: it begins once the start is over.
    QTimer::singleShot(0, this, [this, arguments, key] {
        if (m_isShuttingDown)
            return;
        const auto path = StartupCheckArguments::audioPath(arguments);
        if (std::holds_alternative<StartupCheckArguments::MissingAudioPath>(path)) {
            setStatusMessage(StartupCheckArguments::missingAudioPathMessage);
            return;
        }
        const std::optional<QString> audio = std::get<std::optional<QString>>(path);
        m_startupCheckTask = TaskHandle::start([self = QPointer(this), key, audio](CancelToken token) {
            return runStartupCheck(self, key, audio, token);
        });
    });
}

QCoro::Task<> AppCoordinator::runStartupCheck(QPointer<AppCoordinator> self, QString key,
                                              std::optional<QString> audioPath, CancelToken token)
{
    if (!self)
        co_return;
    self->setIsTransitioning(true);
    self->setStatusMessage(StartupCheckArguments::runningMessage);

    LiveSmokeCheck::Options options;
    options.liveModel = self->m_settings.liveModel;
    options.language = self->m_settings.liveSpeechLanguage;
    options.audioPath = std::move(audioPath);
    if (self->m_options.liveEndpoint)
        options.endpoint = *self->m_options.liveEndpoint;
    options.clock = self->m_clock;
    // Named: g++ 12 destroys a lambda converted to std::function inside a co_await twice.
    const std::function<void(const QString&)> report = [self](const QString& line) {
        if (self)
            self->setStatusMessage(line);
        DebugLog::log(QStringLiteral("api.check ") + line);
    };
    std::optional<QString> failure;
    try {
        co_await LiveSmokeCheck::run(std::move(key), std::move(options), report, token);
    } catch (const SidekinError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        const QString line = StartupCheckArguments::failurePrefix + *failure;
        self->setStatusMessage(line);
        DebugLog::log(QStringLiteral("api.check ") + line);
    }
    self->setIsTransitioning(false);
}

} // namespace cw
