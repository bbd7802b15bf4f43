// The real `cuewright --mock` on the test X server: the tray icon in a tray host, a global
// shortcut typed with xdotool, a shortcut another client already holds, the second launch that
// reaches the first, and SIGTERM ending the program after it saved its session.

#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

using namespace cw::test;

namespace {

const QString program = QStringLiteral(CUEWRIGHT_PROGRAM);

QString run(const QString& command, const QStringList& arguments)
{
    QProcess process;
    process.start(command, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether a window of the class "cuewright" is embedded in trayer's panel.
bool trayIconEmbedded()
{
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    auto panels = QRegularExpression(QStringLiteral(R"((0x[0-9a-f]+) "panel": \("panel" "trayer"\))"))
                      .globalMatch(tree);
    while (panels.hasNext()) {
        const QString inside = run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"),
                                                                panels.next().captured(1)});
        if (inside.contains(QStringLiteral("(\"cuewright\" \"Cuewright\")")))
            return true;
    }
    return false;
}

// The tests run with the offscreen platform; the program must reach the real X server.
QProcessEnvironment onX11()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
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

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the harness's X server");
        m_trayer.start(QStringLiteral("trayer"), {});
        QVERIFY(m_trayer.waitForStarted());
        QDeadlineTimer deadline(5000);
        while (!run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                    .contains(QStringLiteral("\"trayer\"")))
            QVERIFY(!deadline.hasExpired());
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
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(onX11());
        app.start(program, {QStringLiteral("--mock")});
        QVERIFY(app.waitForStarted());
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));

        // The taken shortcut is reported once; the others are registered.
        QVERIFY(waitForLog(QStringLiteral("hotkey.registration_failed")));
        QCOMPARE(log().count(QStringLiteral("hotkey.registration_failed")), 1);
        QVERIFY(log().contains(QStringLiteral("hotkey.registration_failed status=")));
        QVERIFY(log().contains(QStringLiteral(" id=3")));

        QDeadlineTimer trayDeadline(10000);
        while (!trayIconEmbedded()) {
            QVERIFY2(!trayDeadline.hasExpired(), "the tray icon never appeared in trayer");
            QTest::qWait(100);
        }

        // The reply shortcut fires its action exactly once.
        QCOMPARE(log().count(QStringLiteral("app.suggest")), 0);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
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

        // SIGTERM: the orderly end, the session saved, a normal exit.
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("app.quit reason=signal=15")));
        QVERIFY(log().contains(QStringLiteral("app.exit saved=1")));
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

        const QString folder = prefix.path() + QStringLiteral("/lib/cuewright");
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
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(onX11());
        app.start(prefix.path() + QStringLiteral("/bin/cuewright"), {QStringLiteral("--mock")});
        QVERIFY(app.waitForStarted());
        QVERIFY2(waitForLog(QStringLiteral("app.ready")), qPrintable(log()));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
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
