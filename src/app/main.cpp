#include "app/AppShell.h"
#include "app/LaunchRefusal.h"
#include "app/SingleInstance.h"
#include "core/AppPaths.h"
#include "core/AppSettings.h"
#include "core/BuildConfig.h"
#include "updates/RelaunchRequest.h"
#include "core/DebugLog.h"
#include "core/EnvironmentKey.h"
#include "diagnostics/CrashImageWatch.h"
#include "support/CrashRecorder.h"
#include "support/DefaultsStore.h"
#include "ui/AppStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <X11/Xlib.h>

#include <cstdio>
#include <memory>

namespace {

const char* const noDisplayMessage =
    "Cuewright needs a graphical desktop session: no display could be opened (DISPLAY or WAYLAND_DISPLAY).\n"
    "Run it from a desktop session, or under Xvfb for a headless machine.\n";

// QApplication aborts when it cannot reach a display; this asks first so the user gets a
// sentence and an ordinary exit status instead of a crash.
bool displayReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return true;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !platform.startsWith("xcb"))
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

// Every argument is an option, except the file named after "--audio" (the start-up live check's
// recording).
bool argumentsUsable(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i - 1) == QLatin1String("--audio"))
            continue;
        if (!arguments.at(i).startsWith(QLatin1String("--")))
            return false;
    }
    return true;
}

// Says why this launch ends, on standard error and in a window the user closes, and gives the
// exit status. Called once the application object exists; a platform without a screen anyone
// sees (offscreen, minimal) gets standard error alone, or the launch would wait for ever.
int refuse(const cw::LaunchRefusal& refusal, bool mock, bool preview)
{
    std::fprintf(stderr, "%s\n", qPrintable(refusal.text(cw::AppLanguage::english)));
    cw::DebugLog::flush();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return 1;
    // The interface language of the run mode's own settings, only read: load() would set aside
    // settings it cannot read (a newer build's), under the feet of the copy that holds them.
    cw::DefaultsStore defaults(!mock     ? cw::DefaultsStore::standardSuite
                               : preview ? cw::DefaultsStore::onboardingPreviewSuite
                                         : cw::DefaultsStore::mockSuite);
    const std::optional<QByteArray> stored = defaults.data(cw::AppSettings::defaultsKey);
    const cw::AppSettings settings =
        (stored ? cw::AppSettings::decode(*stored) : std::nullopt).value_or(cw::AppSettings());
    const std::unique_ptr<QMessageBox> window(refusal.window(settings.language));
    QObject::connect(window.get(), &QDialog::finished, qApp, &QCoreApplication::quit);
    window->open();
    QApplication::exec();
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything else can crash: a fatal signal then leaves a small crash record.
    const cw::crash::Installation crashRecorder =
        cw::crash::install(cw::crash::defaultFolder(),
                           {cw::build::kIsDevelopment ? "Cuewright Dev" : "Cuewright",
                            cw::AppInfo::version().toStdString(), cw::AppInfo::build().toStdString()});
    // Taken before anything can start a child process, so none inherits it; the vault keeps it
    // as the live key's fallback.
    cw::EnvironmentKey::take();
    // Said once the key is out of the environment (the log starts a thread): a crash would
    // otherwise leave no record, and nobody would know why.
    if (!crashRecorder.installed || !crashRecorder.folderProblem.empty())
        cw::DebugLog::log(QStringLiteral("crash.recorder_folder_unusable installed=%1 reason=%2")
                              .arg(crashRecorder.installed ? 1 : 0)
                              .arg(QString::fromStdString(crashRecorder.folderProblem)));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!argumentsUsable(arguments)) {
        std::fputs("usage: cuewright [--mock] [--verify-live [--audio FILE]]\n", stderr);
        return 2;
    }

    if (!displayReachable()) {
        std::fputs(noDisplayMessage, stderr);
        return 3;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cuewright"));
    QApplication::setDesktopFileName(QStringLiteral("cuewright"));
    // A tray application: closing the panel or a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // One look for every window, set before the first widget exists.
    cw::AppStyle::install(app);

    const bool mock = cw::AppPaths::isMock();
    const bool preview = cw::AppPaths::isOnboardingPreview();
    const QString dataFolder = cw::AppPaths::dataDirectory(mock);
    cw::SingleInstance instance(cw::SingleInstance::names(dataFolder));
    if (instance.notifyRunning()) {
        std::fputs("Cuewright is already running; its window was brought forward.\n", stdout);
        return 0;
    }
    if (!instance.listen()) {
        if (instance.heldByAnother()) {
            // Running, but slow to answer (busy, or stopped), or listening where this launch
            // does not look (started in another session): given a while longer, and never
            // joined by a second instance that would save and clear its live session.
            if (instance.notifyRunning(10000)) {
                std::fputs("Cuewright is already running; its window was brought forward.\n", stdout);
                return 0;
            }
            // Or nobody can reach it: its runtime folder keeps the socket out of reach.
            if (const auto folders = instance.unreachableBecause(); !folders.isEmpty())
                return refuse(cw::LaunchRefusal(cw::LaunchRefusal::Reason::unreachable, dataFolder, {}, folders), mock,
                              preview);
            return refuse(cw::LaunchRefusal(cw::LaunchRefusal::Reason::unanswered, dataFolder), mock, preview);
        }
        if (!instance.holdsLock()) {
            // Nothing shows that no other copy runs on this data folder: running beside one
            // would save and clear its live session.
            cw::DebugLog::log(QStringLiteral("app.single_instance_lock_failed"));
            return refuse(cw::LaunchRefusal(cw::LaunchRefusal::Reason::unlockable, dataFolder, instance.lockProblem(),
                                            instance.runtimeProblems()),
                          mock, preview);
        }
        cw::DebugLog::log(QStringLiteral("app.single_instance_unavailable"));
    }

    cw::AppShell::Options options;
    options.mock = mock;
    options.onboardingPreview = preview;
    options.arguments = QCoreApplication::arguments();
    options.programDirectory = QCoreApplication::applicationDirPath();
    int status = 0;
    std::optional<cw::RelaunchRequest> relaunch;
    cw::CrashImageWatch crashImages; // libraries loaded from here on are named in crash records
    {
        cw::AppShell shell(options);
        shell.launch(&instance);
        status = QApplication::exec();
        relaunch = shell.relaunch();
    }
    // The new version starts once this process has gone.
    if (relaunch)
        relaunch->perform();
    cw::DebugLog::flush();
    return status;
}
