// The real `cuewright --mock` on the test X server: the tray icon in a tray host, a global
// shortcut typed with xdotool, a shortcut another client already holds, switched-off modes that
// leave their shortcuts to others, one notice where there are no global shortcuts, the second
// launch that reaches the first (and only the first of the same data folder, from whatever
// environment), launches whose data folder cannot hold the lock (read-only, not writable, no
// locks: they run on the runtime folder's), one that can lock nothing and says so in a window
// (naming the short runtime folder in the shared temporary folder where that is unusable),
// one whose running copy cannot listen in a runtime folder it may not write and says that,
// as well as a launch that finds the running one stopped, SIGTERM, SIGINT
// and SIGHUP ending the program after it saved the open session, and the setup guide's preview
// driven by pointer clicks.

#include "app/SingleInstance.h"
#include "core/AppSettings.h"
#include "core/OnboardingState.h"
#include "support/DefaultsStore.h"
#include "support/TakenName.h"
#include "support/TempHome.h"
#include "support/X11Program.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLocalServer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// After Qt's headers: Xlib's macros would rename theirs.
#include "support/X11Screen.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <optional>

using namespace cw;
using namespace cw::test;

namespace {

const QString program = QStringLiteral(CUEWRIGHT_PROGRAM);

// The screen rectangle and enablement of a footer button, as the guide preview logs them.
struct FooterButton {
    QRect rect;
    bool enabled = false;
};

struct Footer {
    int step = -1;
    QHash<QString, FooterButton> buttons;
    bool lockedNote = false;
};

std::optional<Footer> parseFooter(const QString& line)
{
    const auto head = QRegularExpression(QStringLiteral(R"(onboarding\.footer step=(\d+))")).match(line);
    if (!head.hasMatch())
        return std::nullopt;
    Footer footer;
    footer.step = head.captured(1).toInt();
    auto buttons = QRegularExpression(QStringLiteral(R"(([a-z-]+)=(-?\d+),(-?\d+),(\d+),(\d+),([01]))")).globalMatch(line);
    while (buttons.hasNext()) {
        const auto b = buttons.next();
        footer.buttons.insert(b.captured(1), {QRect(b.captured(2).toInt(), b.captured(3).toInt(), b.captured(4).toInt(),
                                                    b.captured(5).toInt()),
                                              b.captured(6) == QLatin1String("1")});
    }
    footer.lockedNote = line.contains(QStringLiteral("locked_note=1"));
    return footer;
}

// A real pointer click in the middle of `rect` (screen coordinates).
void click(const QRect& rect, int button = 1)
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(rect.center().x()),
                                    QString::number(rect.center().y()), QStringLiteral("click"),
                                    QString::number(button)});
}

// Whether another client may take `keysym` with Control+Alt now (no one else holds it).
bool grabbable(KeySym keysym)
{
    static int error = 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    error = 0;
    XSync(display, False);
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* event) {
        error = event->error_code;
        return 0;
    });
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XGrabKey(display, code, ControlMask | Mod1Mask, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    const bool taken = error == 0;
    XUngrabKey(display, code, ControlMask | Mod1Mask, DefaultRootWindow(display));
    XCloseDisplay(display);
    return taken;
}

// Whether this machine lets a test mount a folder read-only for a program of its own: in a
// user and mount namespace, as an ordinary user may.
bool readOnlyMountsWork()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                            QStringLiteral("--mount"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Ends the test where the machine cannot make such a namespace: skipped, or failed where the
// services are required.
#define REQUIRE_MOUNT_NAMESPACES()                                                                                     \
    do {                                                                                                               \
        if (!readOnlyMountsWork()) {                                                                                   \
            if (servicesRequired())                                                                                    \
                QFAIL("unshare cannot make a user and mount namespace here");                                          \
            QSKIP("unshare cannot make a user and mount namespace here");                                              \
        }                                                                                                              \
    } while (false)

// The arguments for `unshare` that run `command` with `folder` mounted read-only for it alone
// (a read-only file system, as the kernel reports it), as this same user: the mount is made in
// a namespace of its own, and a nested one gives the command this user's own ids back.
QStringList readOnlyFor(const QString& folder, const QStringList& command)
{
    const QString script = QStringLiteral(
        "folder=$1 user=$2 group=$3; shift 3; mount --bind \"$folder\" \"$folder\" && "
        "mount -o remount,bind,ro \"$folder\" && exec unshare --user --map-user=\"$user\" --map-group=\"$group\" -- \"$@\"");
    return QStringList{QStringLiteral("--user"),
                       QStringLiteral("--map-root-user"),
                       QStringLiteral("--mount"),
                       QStringLiteral("sh"),
                       QStringLiteral("-c"),
                       script,
                       QStringLiteral("sh"),
                       folder,
                       QString::number(::geteuid()),
                       QString::number(::getegid())}
           + command;
}

// The arguments for `unshare` that run `command` with the shared temporary folder /tmp replaced,
// for it alone, by the test's own folder `shared`: what the test makes there is what the
// program finds in /tmp, and the real one is left alone for the tests running beside. The
// folders of /tmp the program needs (its home, its runtime folder) are bound in at `keep`,
// their names in /tmp, each made in `shared` beforehand.
QStringList withSharedTemporary(const QString& shared, const QStringList& keep, const QStringList& command)
{
    const QString script = QStringLiteral(
        "shared=$1 user=$2 group=$3 count=$4; shift 4; "
        "while [ \"$count\" -gt 0 ]; do mount --bind \"/tmp/$1\" \"$shared/$1\" || exit 9; shift; count=$((count-1)); done; "
        "mount --rbind \"$shared\" /tmp && exec unshare --user --map-user=\"$user\" --map-group=\"$group\" -- \"$@\"");
    return QStringList{QStringLiteral("--user"),
                       QStringLiteral("--map-root-user"),
                       QStringLiteral("--mount"),
                       QStringLiteral("sh"),
                       QStringLiteral("-c"),
                       script,
                       QStringLiteral("sh"),
                       shared,
                       QString::number(::geteuid()),
                       QString::number(::getegid()),
                       QString::number(keep.size())}
           + keep + command;
}

// The superuser (as the harness may run) writes past a folder's mode: the program `command`
// then runs without the capabilities for that, as a user would.
void asAUser(QString& command, QStringList& arguments)
{
    if (::geteuid() != 0)
        return;
    arguments = QStringList{QStringLiteral("--bounding-set=-all"), QStringLiteral("--inh-caps=-all"), command} + arguments;
    command = QStringLiteral("setpriv");
}

// A file system without locks below `folder` for the program started with `environment`:
// flock() there fails with `error` ("ENOLCK" or "EOPNOTSUPP").
void refuseLocks(QProcessEnvironment& environment, const QString& folder, const QString& error)
{
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FLOCK_REFUSAL));
    environment.insert(QStringLiteral("CW_TEST_FLOCK_REFUSED_UNDER"), folder);
    environment.insert(QStringLiteral("CW_TEST_FLOCK_REFUSED_ERRNO"), error);
}

// How a launch ended, as its user met it.
struct Ending {
    int code = -1; // -1: it did not end normally within a minute
    QByteArray said;
    // The title of the window it showed (closed then as a user closes it); empty when none.
    QString window;
};

// Runs the launch `later` (started already) to its end. A window of its own that comes up
// meanwhile is noted and asked to close, as a user would close it.
Ending runToItsEnd(QProcess& later)
{
    Ending ending;
    QDeadlineTimer deadline(60000);
    while (later.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        for (const QString& window : visibleWindows({QStringLiteral("--pid"), QString::number(later.processId())})) {
            if (ending.window.isEmpty())
                ending.window = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}).trimmed();
            askToClose(window);
        }
        later.waitForFinished(100);
    }
    if (later.state() == QProcess::NotRunning && later.exitStatus() == QProcess::NormalExit)
        ending.code = later.exitCode();
    ending.said = later.readAllStandardOutput() + later.readAllStandardError();
    return ending;
}

// The guide's state as the preview stored it.
OnboardingState storedGuide()
{
    cw::DefaultsStore defaults(cw::DefaultsStore::onboardingPreviewSuite);
    return OnboardingState::load(defaults, false);
}

} // namespace

class ApplicationX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    QProcess m_trayer;

    QString log() const
    {
        QFile file(m_home->stateHome() + QStringLiteral("/Cuewright/cuewright.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForLog(const QString& text, int count = 1, int timeoutMs = 10000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (log().count(text) >= count)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // The guide preview's latest footer line, once it shows the stored step `step` (and `also`).
    std::optional<Footer> waitForFooter(int step, std::function<bool(const Footer&)> also = {}) const
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            const QStringList lines = log().split(QLatin1Char('\n'));
            for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
                if (const auto footer = parseFooter(*line)) {
                    if (footer->step == step && (!also || also(*footer)))
                        return footer;
                    break;
                }
            }
            QTest::qWait(50);
        }
        return std::nullopt;
    }

    QStringList sessionFiles() const
    {
        return QDir(m_home->dataHome() + QStringLiteral("/Cuewright/Mock/sessions"))
            .entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    // Starts the real program (in mock mode unless told otherwise) on the test X server, its
    // output forwarded; false when it did not start.
    static bool launch(QProcess& app, const QStringList& arguments = {QStringLiteral("--mock")},
                       const QProcessEnvironment& environment = onX11(), const QString& path = program)
    {
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(environment);
        app.start(path, arguments);
        return app.waitForStarted();
    }

    // The tray menu's first enabled entry of the program `app`: start or stop listening.
    bool toggleListeningFromTray(const QProcess& app) const
    {
        const auto icon = waitForTrayIcon();
        if (!icon || !openTrayMenu(*icon, app.processId()))
            return false;
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        return true;
    }

    // Listening from the tray menu, until the mock conversation's first line has arrived.
    bool startListeningFromTray(const QProcess& app) const
    {
        return toggleListeningFromTray(app) && waitForLog(QStringLiteral("app.transcript_started"));
    }

    void freshHome()
    {
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<TempHome>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the harness's X server");
        QVERIFY(startTrayHost(m_trayer));
    }

    void cleanupTestCase()
    {
        m_trayer.terminate();
        m_trayer.waitForFinished(3000);
    }

    void runsAsTrayApplication()
    {
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<TempHome>();

        // Another client holds the recap shortcut (Control+Alt+S) before Cuewright starts.
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode s = XKeysymToKeycode(other, XK_s);
        XGrabKey(other, s, ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
        XSync(other, False);

        QProcess app;
        QVERIFY(launch(app));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));

        // The taken shortcut is reported once; the others are registered.
        QVERIFY(waitForLog(QStringLiteral("hotkey.registration_failed")));
        QCOMPARE(log().count(QStringLiteral("hotkey.registration_failed")), 1);
        QVERIFY(log().contains(QStringLiteral("hotkey.registration_failed status=")));
        QVERIFY(log().contains(QStringLiteral(" id=3")));

        // A conversation is open when the program is asked to end.
        QVERIFY2(startListeningFromTray(app), qPrintable(log()));

        // The reply shortcut fires its action exactly once.
        QCOMPARE(log().count(QStringLiteral("app.suggest")), 0);
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
        QVERIFY(waitForLog(QStringLiteral("app.suggest")));
        QTest::qWait(300);
        QCOMPARE(log().count(QStringLiteral("app.suggest")), 1);
        XUngrabKey(other, s, ControlMask | Mod1Mask, DefaultRootWindow(other));
        XCloseDisplay(other);

        // A second launch hands over to the first and ends.
        QProcess second;
        second.setProcessEnvironment(onX11());
        second.start(program, {QStringLiteral("--mock")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(waitForLog(QStringLiteral("app.activated_by_second_launch")));
        QCOMPARE(log().count(QStringLiteral("app.launch")), 1);
        QCOMPARE(app.state(), QProcess::Running);

        // SIGTERM: the orderly end, the open session written, a normal exit.
        QVERIFY(sessionFiles().isEmpty());
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("app.quit reason=signal=15")));
        QVERIFY(log().contains(QStringLiteral("app.exit saved=1")));
        QCOMPARE(sessionFiles().size(), 1);
    }

    void quitSignalsSaveTheOpenSession_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
        QTest::newRow("SIGHUP (the terminal closed)") << int(SIGHUP);
    }

    void quitSignalsSaveTheOpenSession()
    {
        QFETCH(int, signal);
        freshHome();
        QProcess app;
        QVERIFY(launch(app));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        QVERIFY2(startListeningFromTray(app), qPrintable(log()));
        QVERIFY(sessionFiles().isEmpty());
        ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(log().contains(QStringLiteral("app.quit reason=signal=%1").arg(signal)), qPrintable(log()));
        QVERIFY(log().contains(QStringLiteral("app.exit saved=1")));
        QCOMPARE(sessionFiles().size(), 1);
    }

    void switchedOffModesLeaveTheirShortcuts()
    {
        freshHome();
        {
            DefaultsStore defaults(DefaultsStore::mockSuite);
            AppSettings settings = AppSettings::load(defaults);
            settings.recapEnabled = false;
            settings.followUpEnabled = false;
            settings.save(defaults);
        }
        QVERIFY(grabbable(XK_s));
        QProcess app;
        QVERIFY(launch(app));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        // The reply shortcut is Cuewright's; recap (Control+Alt+S) and follow-up
        // (Control+Alt+X) are switched off and stay free for other applications.
        QVERIFY(!grabbable(XK_space));
        QVERIFY(grabbable(XK_s));
        QVERIFY(grabbable(XK_x));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
    }

    void withoutGlobalShortcutsOneNotice()
    {
        freshHome();
        QProcessEnvironment environment = onX11();
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        QProcess app;
        QVERIFY(launch(app, {QStringLiteral("--mock")}, environment));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        QCOMPARE(log().count(QStringLiteral("hotkey.registration_failed status=-1")), 4);
        QCOMPARE(log().count(QStringLiteral("app.hotkey_notice")), 1);
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
    }

    void oneInstancePerDataFolder()
    {
        freshHome();
        // Someone holds the name in the shared temporary folder, and something that never
        // answers holds this data folder's name: neither stops Cuewright.
        QLocalServer oldPlace;
        QLocalServer::removeServer(QStringLiteral("cuewright-%1-mock").arg(::getuid()));
        QVERIFY(oldPlace.listen(QStringLiteral("cuewright-%1-mock").arg(::getuid())));
        QLocalServer squatter;
        const QString name = SingleInstance::socketName(m_home->dataHome() + QStringLiteral("/Cuewright/Mock"));
        QLocalServer::removeServer(name);
        QVERIFY(squatter.listen(name));

        QProcess first;
        QVERIFY(launch(first));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        QVERIFY(!log().contains(QStringLiteral("app.single_instance_unavailable")));
        // The squatter going away takes the socket file with it: Cuewright listens again.
        squatter.close();
        QVERIFY2(waitForLog(QStringLiteral("app.single_instance_relisten")), qPrintable(log()));

        // Another home (another session of the same user): a Cuewright of its own.
        QTemporaryDir other;
        QProcessEnvironment elsewhere = onX11();
        elsewhere.insert(QStringLiteral("HOME"), other.path());
        for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "/.local/share"},
                                               std::pair{"XDG_CONFIG_HOME", "/.config"},
                                               std::pair{"XDG_STATE_HOME", "/.local/state"},
                                               std::pair{"XDG_CACHE_HOME", "/.cache"}})
            elsewhere.insert(QString::fromLatin1(variable), other.path() + QString::fromLatin1(folder));
        QProcess second;
        QVERIFY(launch(second, {QStringLiteral("--mock")}, elsewhere));
        const auto otherLog = [&other] {
            QFile file(other.path() + QStringLiteral("/.local/state/Cuewright/cuewright.log"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(otherLog().contains("app.ready"), 15000);
        QCOMPARE(second.state(), QProcess::Running);

        // The same home again reaches the first.
        QProcess again;
        again.setProcessEnvironment(onX11());
        again.start(program, {QStringLiteral("--mock")});
        QVERIFY(again.waitForFinished(10000));
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(waitForLog(QStringLiteral("app.activated_by_second_launch")));
        QCOMPARE(log().count(QStringLiteral("app.launch")), 1);

        for (QProcess* app : {&first, &second}) {
            app->terminate();
            QVERIFY(app->waitForFinished(35000));
            QCOMPARE(app->exitCode(), 0);
        }
    }

    // Launches on one data folder from environments that differ never run beside the first:
    // another runtime folder or none (as after su, sudo -u or in cron), another state folder,
    // the home reached through a link. Through a link with the same runtime folder the first
    // is reached and brought forward; otherwise the later launch says so and ends. A launch
    // that can neither lock its data folder nor reach a running copy says why and ends.
    void oneCopyPerDataFolderFromAnyEnvironment()
    {
        freshHome();
        QProcess first;
        QVERIFY(launch(first));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));

        QTemporaryDir elsewhere;
        const QString link = elsewhere.path() + QStringLiteral("/home");
        QVERIFY(QFile::link(m_home->path(), link));
        const QString otherRuntime = elsewhere.path() + QStringLiteral("/runtime");
        QVERIFY(::mkdir(QFile::encodeName(otherRuntime).constData(), 0700) == 0);
        const QString otherState = elsewhere.path() + QStringLiteral("/state");
        // The later launch, run to its end.
        const auto launchFrom = [](const QProcessEnvironment& environment) {
            QProcess later;
            later.setProcessEnvironment(environment);
            later.start(program, {QStringLiteral("--mock")});
            return runToItsEnd(later);
        };
        struct Case {
            const char* name;
            QString runtime; // empty: no XDG_RUNTIME_DIR
            QString state;   // empty: the first one's
            bool throughLink;
            bool reached;
        };
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const Case cases[] = {
            {"same runtime folder, through a link", runtime, {}, true, true},
            {"no runtime folder", {}, {}, false, false},
            {"no runtime folder, through a link", {}, {}, true, false},
            {"another runtime folder", otherRuntime, {}, false, false},
            {"another runtime folder, through a link", otherRuntime, {}, true, false},
            {"another state folder, no runtime folder", {}, otherState, false, false},
        };
        int reached = 0;
        for (const Case& c : cases) {
            QProcessEnvironment environment = onX11();
            if (c.throughLink) {
                environment.insert(QStringLiteral("HOME"), link);
                environment.insert(QStringLiteral("XDG_DATA_HOME"), link + QStringLiteral("/.local/share"));
                environment.insert(QStringLiteral("XDG_CONFIG_HOME"), link + QStringLiteral("/.config"));
                environment.insert(QStringLiteral("XDG_STATE_HOME"), link + QStringLiteral("/.local/state"));
            }
            if (!c.state.isEmpty())
                environment.insert(QStringLiteral("XDG_STATE_HOME"), c.state);
            if (c.runtime.isEmpty())
                environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            else
                environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), c.runtime);
            const Ending ending = launchFrom(environment);
            QCOMPARE(ending.code, c.reached ? 0 : 1);
            QVERIFY2(ending.said.contains(c.reached ? "its window was brought forward" : "already running on"), c.name);
            // Refused, it says so in a window as well: launched from the desktop, it has no terminal.
            QCOMPARE(ending.window, c.reached ? QString() : QStringLiteral("Cuewright"));
            if (c.reached)
                QVERIFY2(waitForLog(QStringLiteral("app.activated_by_second_launch"), ++reached), c.name);
            QVERIFY2(log().count(QStringLiteral("app.launch")) == 1, c.name);
            QCOMPARE(first.state(), QProcess::Running);
        }
        first.terminate();
        QVERIFY(first.waitForFinished(35000));
        QCOMPARE(first.exitCode(), 0);

        // A folder where the lock file belongs: the data folder cannot hold the lock, and the
        // launch runs on the runtime folder's; the next launch reaches it there.
        const QString lock = SingleInstance::lockName(m_home->dataHome() + QStringLiteral("/Cuewright/Mock"));
        QVERIFY(QFile::remove(lock));
        QVERIFY(QDir().mkdir(lock));
        QProcess onRuntimeLock;
        QVERIFY(launch(onRuntimeLock));
        QVERIFY2(waitForLog(QStringLiteral("app.ready"), 2), qPrintable(log()));
        QVERIFY2(log().contains(QStringLiteral("app.single_instance_runtime_lock reason=Is a directory")), qPrintable(log()));
        const Ending again = launchFrom(onX11());
        QCOMPARE(again.code, 0);
        QVERIFY(again.window.isEmpty());
        QVERIFY(waitForLog(QStringLiteral("app.activated_by_second_launch"), reached + 1));
        QCOMPARE(log().count(QStringLiteral("app.launch")), 2);
        onRuntimeLock.terminate();
        QVERIFY(onRuntimeLock.waitForFinished(35000));
        QCOMPARE(onRuntimeLock.exitCode(), 0);
    }

    // A data folder that cannot hold the lock for a reason other than another copy: a
    // read-only mount (with and without the lock file an earlier run left), a folder the user
    // may not write that has no lock file yet, a file system without locks (flock refused as
    // on an NFS home without a lock manager). The program starts, on its data folder's lock
    // where the folder still holds one, else on its runtime folder's, which it logs; a later
    // launch of the same folder reaches it.
    void startsWhereTheDataFolderCannotBeLocked_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason"); // in the log line; empty: none, the data folder's lock held
        QTest::newRow("read-only mount") << "read-only" << "Read-only file system";
        QTest::newRow("read-only mount, lock file of an earlier run") << "read-only, lock file" << "";
        QTest::newRow("mode 0500, no lock file yet") << "0500" << "Permission denied";
        QTest::newRow("flock refused: ENOLCK") << "ENOLCK" << "No locks available";
        QTest::newRow("flock refused: EOPNOTSUPP") << "EOPNOTSUPP" << "Operation not supported";
    }

    void startsWhereTheDataFolderCannotBeLocked()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        freshHome();
        const QString data = m_home->dataHome() + QStringLiteral("/Cuewright/Mock");
        QVERIFY(QDir().mkpath(data));
        const auto reopen = qScopeGuard([&data] { ::chmod(QFile::encodeName(data).constData(), 0700); });
        QString command = program;
        QStringList arguments{QStringLiteral("--mock")};
        QProcessEnvironment environment = onX11();
        if (folder.startsWith(QLatin1String("read-only"))) {
            if (folder.endsWith(QLatin1String("lock file"))) {
                QFile lock(SingleInstance::lockName(data));
                QVERIFY(lock.open(QIODevice::WriteOnly));
            }
            REQUIRE_MOUNT_NAMESPACES();
            arguments = readOnlyFor(data, QStringList{command} + arguments);
            command = QStringLiteral("unshare");
        } else if (folder == QLatin1String("0500")) {
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 0500) == 0);
            asAUser(command, arguments);
        } else {
            refuseLocks(environment, QFileInfo(data).canonicalFilePath(), folder);
        }
        const QStringList before = QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const auto start = [&](QProcess& app) {
            app.setProcessEnvironment(environment);
            app.start(command, arguments);
            return app.waitForStarted();
        };
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(start(first));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        if (reason.isEmpty())
            QVERIFY2(!log().contains(QStringLiteral("app.single_instance_runtime_lock")), qPrintable(log()));
        else
            QVERIFY2(log().contains(QStringLiteral("app.single_instance_runtime_lock reason=") + reason), qPrintable(log()));
        // Where it cannot write, nothing was written: the folder holds what it held before.
        if (!folder.startsWith(QLatin1String("E"))) // not a lock refused by errno
            QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);

        QProcess later;
        QVERIFY(start(later));
        const Ending ending = runToItsEnd(later);
        QCOMPARE(ending.code, 0);
        QVERIFY2(ending.said.contains("its window was brought forward"), ending.said.constData());
        QVERIFY(ending.window.isEmpty());
        QVERIFY(waitForLog(QStringLiteral("app.activated_by_second_launch")));
        QCOMPARE(log().count(QStringLiteral("app.launch")), 1);

        first.terminate();
        QVERIFY(first.waitForFinished(35000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }

    // Where nothing can be locked (flock refused everywhere), the launch cannot know that no
    // other copy runs: it does not start, and says why on standard error and in a window; on a
    // platform with no screen to show it (offscreen), on standard error alone.
    void saysWhyInAWindowWhenNothingCanBeLocked_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("window");
        QTest::newRow("X11") << "xcb" << "Cuewright";
        QTest::newRow("offscreen") << "offscreen" << "";
    }

    void saysWhyInAWindowWhenNothingCanBeLocked()
    {
        QFETCH(QString, platform);
        QFETCH(QString, window);
        freshHome();
        QProcessEnvironment environment = onX11();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        refuseLocks(environment, QStringLiteral("/"), QStringLiteral("ENOLCK"));
        // Settings this build cannot read (a newer build's, whose copy may be running): the
        // refused launch leaves them as they are.
        const QByteArray unreadable("{\"settingsFromANewerBuild\": [");
        {
            DefaultsStore defaults(DefaultsStore::mockSuite);
            defaults.setData(AppSettings::defaultsKey, unreadable);
            defaults.sync();
        }
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(program, {QStringLiteral("--mock")});
        const Ending ending = runToItsEnd(app);
        QCOMPARE(ending.code, 1);
        QCOMPARE(ending.window, window);
        {
            DefaultsStore defaults(DefaultsStore::mockSuite);
            QCOMPARE(defaults.data(AppSettings::defaultsKey), std::optional<QByteArray>(unreadable));
            QVERIFY(!defaults.contains(AppSettings::rejectedDefaultsKey));
        }
        QVERIFY2(ending.said.contains("cannot lock its data folder") && ending.said.contains("No locks available"),
                 ending.said.constData());
        QVERIFY(log().contains(QStringLiteral("app.single_instance_lock_failed")));
        QVERIFY(!log().contains(QStringLiteral("app.launch")));
    }

    // Where nothing can be locked and the short runtime folder in the shared temporary folder
    // cannot be used (someone made its name first: a link, a folder others may enter, a file,
    // another user's folder), the launch names that folder and what is wrong with it, on
    // standard error and in its window (which show the same sentence), so the user knows
    // what to remove. /tmp is the test's own folder for the program alone.
    void namesTheUnusableShortRuntimeFolderWhenNothingCanBeLocked_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("says");
        QTest::newRow("link") << "link" << "it is a link, not a folder";
        QTest::newRow("others may enter") << "0755" << "its mode is 0755, which lets other users in; it must be 0700";
        QTest::newRow("file") << "file" << "it is not a folder";
        QTest::newRow("another user's") << "another user" << "it belongs to another user";
    }

    void namesTheUnusableShortRuntimeFolderWhenNothingCanBeLocked()
    {
        QFETCH(QString, form);
        QFETCH(QString, says);
        REQUIRE_MOUNT_NAMESPACES();
        freshHome();
        QTemporaryDir shared(QStringLiteral("/tmp/cw-shared-XXXXXX"));
        QVERIFY(shared.isValid());
        const QString name = QStringLiteral("cuewright-%1").arg(::geteuid());
        const Taken made = takeNameFirst(shared.path() + QLatin1Char('/') + name, form);
        if (made == Taken::superuserOnly)
            QSKIP("Only the superuser can give a folder to another user");
        QCOMPARE(made, Taken::made);
        QStringList keep;
        for (const QString& path : {m_home->path(), qEnvironmentVariable("XDG_RUNTIME_DIR"), program,
                                    QStringLiteral(FLOCK_REFUSAL)}) {
            if (!path.startsWith(QLatin1String("/tmp/")))
                continue;
            const QString top = path.section(QLatin1Char('/'), 2, 2);
            if (!keep.contains(top)) {
                keep.append(top);
                QVERIFY(QDir().mkdir(shared.path() + QLatin1Char('/') + top));
            }
        }
        QProcessEnvironment environment = onX11();
        refuseLocks(environment, QStringLiteral("/"), QStringLiteral("ENOLCK"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral("unshare"), withSharedTemporary(shared.path(), keep, {program, QStringLiteral("--mock")}));
        const Ending ending = runToItsEnd(app);
        QCOMPARE(ending.code, 1);
        QCOMPARE(ending.window, QStringLiteral("Cuewright"));
        QVERIFY2(ending.said.contains("cannot lock its data folder")
                     && ending.said.contains(
                         QStringLiteral("The runtime folder /tmp/%1 cannot be used (%2).").arg(name, says).toUtf8()),
                 ending.said.constData());
        QVERIFY(log().contains(QStringLiteral("app.single_instance_lock_failed")));
    }

    // A runtime folder the user may not write in (mode 0500): the running copy holds its data
    // folder but cannot listen there, and a later launch says that this folder is why it
    // cannot reach it, not that the copy does not answer.
    void saysTheRuntimeFolderKeepsTheRunningCopyOutOfReach()
    {
        freshHome();
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0500) == 0);
        const auto reopen = qScopeGuard([&runtime] { ::chmod(QFile::encodeName(runtime.path()).constData(), 0700); });
        QProcessEnvironment environment = onX11();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QString command = program;
        QStringList arguments{QStringLiteral("--mock")};
        asAUser(command, arguments);
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.setProcessEnvironment(environment);
        first.start(command, arguments);
        QVERIFY(first.waitForStarted());
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        QVERIFY2(log().contains(QStringLiteral("app.single_instance_unavailable")), qPrintable(log()));

        QProcess later;
        later.setProcessEnvironment(environment);
        later.start(command, arguments);
        const Ending ending = runToItsEnd(later);
        QCOMPARE(ending.code, 1);
        QCOMPARE(ending.window, QStringLiteral("Cuewright"));
        QVERIFY2(ending.said.contains("but cannot be reached through its runtime folder")
                     && ending.said.contains(QStringLiteral("The runtime folder %1 cannot be used (its mode is 0500, which "
                                                            "keeps Cuewright from making files in it).")
                                                 .arg(runtime.path())
                                                 .toUtf8())
                     && !ending.said.contains("does not answer"),
                 ending.said.constData());
        QCOMPARE(log().count(QStringLiteral("app.launch")), 1);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(35000));
        QCOMPARE(first.exitCode(), 0);
    }

    // The floating window put down partly off the screen (sized past its edge with its own
    // handle, or dragged there by the window manager) comes back onto it whole, and the next
    // launch gives it the width it was sized to, on the screen again.
    void theFloatingWindowStaysOnTheScreenAndKeepsItsWidth()
    {
        X11WindowManager manager;
        manager.start();
        if (!manager.running())
            QSKIP("needs a window manager that moves windows");
        freshHome();
        {
            // Docked, the panel would sit tucked away at the edge: it is moved freely here.
            DefaultsStore defaults(DefaultsStore::mockSuite);
            AppSettings settings = AppSettings::load(defaults);
            settings.overlayEdgeHide = false;
            settings.save(defaults);
        }
        QRect screen;
        {
            Display* display = XOpenDisplay(nullptr);
            QVERIFY(display);
            screen = QRect(0, 0, DisplayWidth(display, DefaultScreen(display)),
                           DisplayHeight(display, DefaultScreen(display)));
            XCloseDisplay(display);
        }
        // Starts the program and finds its floating window once mapped; 0 when it is not.
        const auto open = [this](QProcess& app) -> WId {
            if (!launch(app) || !waitForLog(QStringLiteral("app.ready"), log().count(QStringLiteral("app.ready")) + 1))
                return 0;
            WId found = 0;
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && !(found && placement(found).viewable)) {
                found = WId(visibleWindows({QStringLiteral("--name"), QStringLiteral("^Cuewright$")})
                                .value(0)
                                .toULongLong());
                QTest::qWait(100);
            }
            return found && placement(found).viewable ? found : 0;
        };
        const auto drag = [](QPoint from, QPoint to) {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(from.x()),
                                                QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
            // In steps, as a hand moves: the window manager follows motion, not a jump.
            for (int step = 1; step <= 8; ++step) {
                const QPoint at = from + (to - from) * step / 8;
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
                QTest::qWait(30);
            }
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        };
        const auto describe = [](const Placement& where) {
            return QStringLiteral("%1,%2 %3x%4").arg(where.x).arg(where.y).arg(where.width).arg(where.height);
        };

        int width = 0;
        {
            QProcess app;
            const WId id = open(app);
            QVERIFY2(id, qPrintable(log()));
            const Placement opened = placement(id);
            QVERIFY2(screen.contains(opened.rect()), qPrintable(describe(opened)));

            // The right edge's handle, pulled far past the screen's edge: wider, and whole.
            drag(QPoint(opened.x + opened.width - 4, opened.y + opened.height / 2),
                 QPoint(screen.right() + 150, opened.y + opened.height / 2));
            QTRY_VERIFY2(placement(id).width > opened.width && screen.contains(placement(id).rect()),
                         qPrintable(describe(placement(id))));
            width = placement(id).width;

            // The header, dragged by the window manager until most of the panel is off the
            // screen's bottom right corner: once put down, it comes back whole.
            const Placement before = placement(id);
            drag(QPoint(before.x + 80, before.y + 26), QPoint(screen.right() - 10, screen.bottom() - 10));
            QTRY_VERIFY2(placement(id).y > before.y + 100 && screen.contains(placement(id).rect()),
                         qPrintable(describe(placement(id))));
            QCOMPARE(placement(id).width, width);
            app.terminate();
            QVERIFY(app.waitForFinished(35000));
            QCOMPARE(app.exitCode(), 0);
        }
        QProcess app;
        const WId id = open(app);
        QVERIFY2(id, qPrintable(log()));
        const Placement again = placement(id);
        QCOMPARE(again.width, width);
        QVERIFY2(screen.contains(again.rect()), qPrintable(describe(again)));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
        manager.stop();
    }

    // A run killed mid-conversation, and a disk that will not take that conversation at the
    // next start: it waits in its own checkpoint, untouched by the next listening, and reaches
    // History once the disk takes it, the next time listening starts.
    void aConversationTheDiskRefusedAtStartReachesHistoryLater()
    {
        freshHome();
        const QString sessions = m_home->dataHome() + QStringLiteral("/Cuewright/Mock/sessions");
        const auto checkpoints = [&sessions] {
            return QDir(sessions).entryList({QStringLiteral("open-session*.cuewright-recovery")}, QDir::Files);
        };
        QProcess first;
        QVERIFY(launch(first));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        QVERIFY2(startListeningFromTray(first), qPrintable(log()));
        // The open conversation is written to its checkpoint every few seconds.
        QTRY_COMPARE_WITH_TIMEOUT(checkpoints().size(), 1, 20000);
        const QString checkpoint = sessions + QLatin1Char('/') + checkpoints().constFirst();
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(sessionFiles().isEmpty());

        // Where its session's document goes sits something the store cannot replace.
        QFile file(checkpoint);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString id = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("id")).toString();
        QVERIFY(!id.isEmpty());
        const QString blocked = sessions + QLatin1Char('/') + id + QStringLiteral(".json");
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));

        QProcess app;
        QVERIFY(launch(app));
        QVERIFY2(waitForLog(QStringLiteral("app.ready"), 2), qPrintable(log()));
        QVERIFY2(log().contains(QStringLiteral("session.recovery kept=1")), qPrintable(log()));
        QVERIFY(QFile::exists(checkpoint));

        // Another conversation comes, is checkpointed beside it and saved; the kept one stays.
        QVERIFY(toggleListeningFromTray(app));
        QVERIFY(waitForLog(QStringLiteral("app.transcript_started"), 2));
        QTRY_COMPARE_WITH_TIMEOUT(checkpoints().size(), 2, 20000);
        QVERIFY(toggleListeningFromTray(app));
        QTRY_COMPARE_WITH_TIMEOUT(sessionFiles().size(), 1, 10000);
        QTRY_COMPARE(checkpoints(), QStringList{QFileInfo(checkpoint).fileName()});

        // The disk takes it now: stored when listening starts again.
        QVERIFY(QDir(blocked).removeRecursively());
        QVERIFY(toggleListeningFromTray(app));
        QVERIFY2(waitForLog(QStringLiteral("session.recovery done")), qPrintable(log()));
        QVERIFY(QFile::exists(blocked));
        QVERIFY(!QFile::exists(checkpoint));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
    }

    // The running one stopped (as a debugger or a hung machine would): a later launch waits,
    // says so and ends, leaving its socket, its session and its checkpoint alone. Once it
    // runs again it is reached as before; once it was killed, its leftover socket is taken
    // over by the next launch.
    void unansweringInstanceIsNeverJoined()
    {
        freshHome();
        const QString name = SingleInstance::socketName(m_home->dataHome() + QStringLiteral("/Cuewright/Mock"));
        // A later launch of the mock program, run to its end.
        const auto launchAgain = [] {
            QProcess later;
            later.setProcessEnvironment(onX11());
            later.start(program, {QStringLiteral("--mock")});
            return runToItsEnd(later);
        };
        // The mock program started to stay, once the log holds `readyCount` ready lines.
        const auto startRunning = [this](QProcess& app, int readyCount) {
            app.setProcessChannelMode(QProcess::ForwardedChannels);
            app.setProcessEnvironment(onX11());
            app.start(program, {QStringLiteral("--mock")});
            return app.waitForStarted() && waitForLog(QStringLiteral("app.ready"), readyCount);
        };
        QProcess first;
        QVERIFY2(startRunning(first, 1), qPrintable(log()));
        QVERIFY2(startListeningFromTray(first), qPrintable(log()));
        // A failure below must not leave it stopped (its end needs it running).
        const auto resume = qScopeGuard([&first] {
            if (first.state() != QProcess::NotRunning)
                ::kill(pid_t(first.processId()), SIGCONT);
        });

        QVERIFY(::kill(pid_t(first.processId()), SIGSTOP) == 0);
        const Ending refused = launchAgain();
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.said.contains("already running on") && refused.said.contains("does not answer"),
                 refused.said.constData());
        // Launched from the desktop it has no terminal: a window says the same.
        QCOMPARE(refused.window, QStringLiteral("Cuewright"));
        QVERIFY(QFileInfo::exists(name));
        QCOMPARE(log().count(QStringLiteral("app.launch")), 1);
        QVERIFY(log().contains(QStringLiteral("app.single_instance_held")));
        QVERIFY(sessionFiles().isEmpty());

        QVERIFY(::kill(pid_t(first.processId()), SIGCONT) == 0);
        QCOMPARE(launchAgain().code, 0);
        QVERIFY(waitForLog(QStringLiteral("app.activated_by_second_launch")));
        QCOMPARE(first.state(), QProcess::Running);

        // Killed: its socket file stays behind, and its lock goes with it.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFileInfo::exists(name));
        QProcess next;
        QVERIFY2(startRunning(next, 2), qPrintable(log()));
        QCOMPARE(log().count(QStringLiteral("app.launch")), 2);
        QVERIFY(!log().contains(QStringLiteral("app.single_instance_unavailable")));
        QCOMPARE(launchAgain().code, 0);
        QVERIFY(waitForLog(QStringLiteral("app.activated_by_second_launch"), 2));
        next.terminate();
        QVERIFY(next.waitForFinished(35000));
        QCOMPARE(next.exitCode(), 0);
    }

    void installedProgramRuns()
    {
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<TempHome>();
        QTemporaryDir prefix;
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(BUILD_DIR),
                                                      QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());

        // The program's folder, reached through the `current` link the in-app update switches.
        const QString folder = prefix.path() + QStringLiteral("/lib/cuewright/current/bin");
        for (const QString& file : {folder + QStringLiteral("/cuewright-inference"),
                                    folder + QStringLiteral("/libsherpa-onnx-c-api.so"),
                                    folder + QStringLiteral("/resources/AppIcon.svg"),
                                    prefix.path() + QStringLiteral("/share/applications/cuewright.desktop"),
                                    prefix.path() + QStringLiteral("/share/icons/hicolor/scalable/apps/cuewright.svg")})
            QVERIFY2(QFile::exists(file), qPrintable(file));
        QFile desktop(prefix.path() + QStringLiteral("/share/applications/cuewright.desktop"));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        QVERIFY(desktop.readAll().contains(("Exec=" + folder + "/cuewright").toUtf8()));
        // The runtime finds its libraries beside itself, with no library path set.
        QProcessEnvironment bare;
        bare.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        QProcess ldd;
        ldd.setProcessEnvironment(bare);
        ldd.start(QStringLiteral("ldd"), {folder + QStringLiteral("/cuewright-inference")});
        QVERIFY(ldd.waitForFinished(10000));
        QVERIFY(!ldd.readAllStandardOutput().contains("not found"));

        // Started through the link in bin/, as a desktop or shell would.
        QProcess app;
        QVERIFY(launch(app, {QStringLiteral("--mock")}, onX11(), prefix.path() + QStringLiteral("/bin/cuewright")));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("app.exit saved=1")));
    }

    void trayMenuOpensEachWindowOnce()
    {
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<TempHome>();
        QProcess app;
        QVERIFY(launch(app));
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        QDeadlineTimer trayDeadline(10000);
        std::optional<QRect> icon;
        while (!(icon = trayIconRect())) {
            QVERIFY2(!trayDeadline.hasExpired(), "the tray icon never appeared in trayer");
            QTest::qWait(100);
        }
        // The visible windows with exactly this title.
        const auto windows = [](const QString& title) {
            return visibleWindows({QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
        };
        // From the top, the keyboard reaches: Start Listening, Mute Mic, Show / Hide Overlay,
        // History…, Settings… (the status line and "Generate answer" without a transcript are
        // disabled).
        const auto choose = [&](int downs) {
            QVERIFY(openTrayMenu(*icon, app.processId()));
            QStringList keys{QStringLiteral("key")};
            for (int i = 0; i < downs; ++i)
                keys << QStringLiteral("Down");
            keys << QStringLiteral("Return");
            runTool(QStringLiteral("xdotool"), keys);
        };
        const QString settings = QStringLiteral("Cuewright Settings");
        const QString history = QStringLiteral("Cuewright — History");
        // Chosen again, each is brought forward, not built a second time.
        for (int round = 1; round <= 2; ++round) {
            choose(5);
            QVERIFY(waitForLog(QStringLiteral("app.open_settings"), round));
            QTRY_COMPARE(windows(settings).size(), 1);
            choose(4);
            QVERIFY(waitForLog(QStringLiteral("app.open_history"), round));
            QTRY_COMPARE(windows(history).size(), 1);
            QCOMPARE(windows(settings).size(), 1);
        }
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
    }

    void setupGuidePreviewIsDrivenByClicks()
    {
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<TempHome>();
        const QStringList arguments{QStringLiteral("--mock"), QStringLiteral("--onboarding-preview"),
                                    QStringLiteral("--onboarding-reduce-motion")};
        QProcess app;
        QVERIFY(launch(app, arguments));
        QVERIFY2(waitForLog(QStringLiteral("app.open_onboarding")), qPrintable(log()));

        // The first step: Back is disabled and a click on it changes nothing.
        auto footer = waitForFooter(int(OnboardingStep::language));
        QVERIFY2(footer, qPrintable(log()));
        QVERIFY(footer->buttons.contains(QStringLiteral("onboarding-back")));
        QVERIFY(!footer->buttons[QStringLiteral("onboarding-back")].enabled);
        click(footer->buttons[QStringLiteral("onboarding-back")].rect);
        QTest::qWait(300);
        QCOMPARE(storedGuide().step, OnboardingStep::language);

        // Next walks the six steps, each stored as it is reached; Next on the last one
        // completes the guide and closes the window.
        for (int step = 1; step < int(allOnboardingSteps.size()); ++step) {
            QVERIFY(footer->buttons[QStringLiteral("onboarding-next")].enabled);
            click(footer->buttons[QStringLiteral("onboarding-next")].rect);
            footer = waitForFooter(step);
            QVERIFY2(footer, qPrintable(QStringLiteral("step %1 never shown\n").arg(step) + log()));
            QCOMPARE(int(storedGuide().step), step);
            QCOMPARE(storedGuide().disposition, OnboardingState::Disposition::inProgress);
        }
        QVERIFY(!waitForLog(QStringLiteral("app.onboarding_closed"), 1, 100));
        click(footer->buttons[QStringLiteral("onboarding-next")].rect);
        QVERIFY2(waitForLog(QStringLiteral("app.onboarding_closed")), qPrintable(log()));
        QCOMPARE(storedGuide().disposition, OnboardingState::Disposition::completed);

        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);

        // The preview opens the guide again at the next start, from its beginning.
        QProcess again;
        QVERIFY(launch(again, arguments));
        QVERIFY(waitForLog(QStringLiteral("app.open_onboarding"), 2));
        footer = waitForFooter(int(OnboardingStep::language), [](const Footer& f) { return !f.lockedNote; });
        QVERIFY2(footer, qPrintable(log()));
        QCOMPARE(storedGuide().disposition, OnboardingState::Disposition::inProgress);

        // Listening started from the tray menu locks the setup: the note shows.
        QDeadlineTimer trayDeadline(10000);
        std::optional<QRect> icon;
        while (!(icon = trayIconRect())) {
            QVERIFY2(!trayDeadline.hasExpired(), "the tray icon never appeared in trayer");
            QTest::qWait(100);
        }
        QVERIFY(openTrayMenu(*icon, again.processId()));
        // The status line is disabled: the first item the keyboard reaches is the start item.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        footer = waitForFooter(int(OnboardingStep::language), [](const Footer& f) { return f.lockedNote; });
        QVERIFY2(footer, qPrintable(log()));

        // "Set up later" defers the guide and closes the window.
        QVERIFY(footer->buttons.contains(QStringLiteral("onboarding-defer")));
        click(footer->buttons[QStringLiteral("onboarding-defer")].rect);
        QVERIFY2(waitForLog(QStringLiteral("app.onboarding_closed"), 2), qPrintable(log()));
        QCOMPARE(storedGuide().disposition, OnboardingState::Disposition::deferred);

        again.terminate();
        QVERIFY(again.waitForFinished(35000));
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("app.exit saved=1")));
    }

    void withoutDisplayItSaysSo()
    {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        app.setProcessEnvironment(environment);
        app.start(program, {QStringLiteral("--mock")});
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY(app.exitCode() != 0);
        QVERIFY(QString::fromUtf8(app.readAllStandardError()).contains(QStringLiteral("needs a graphical desktop")));
    }
};

QTEST_GUILESS_MAIN(ApplicationX11Test)
#include "tst_application_x11.moc"
