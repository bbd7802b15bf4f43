// The panel under a real X server: the window-manager hints as the X server holds them, no
// focus taken when shown, placement at the top right, and a reveal when the pointer (moved
// with xdotool) reaches the right screen edge. A small window manager (openbox, with no key
// or mouse bindings) is started for the test when none runs, so the hints are also honoured.
#include "overlay/OverlayWindow.h"
#include "support/Services.h"
#include "ui/MotionPreference.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace cw;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString xproperty(WId window, const char* name)
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
}

bool windowManagerRunning()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QLatin1String("window id"));
}

struct Placement {
    int x = -1, y = -1, width = -1, height = -1;
    bool viewable = false;
};

Placement placement(WId window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    auto number = [&](const char* label) {
        const auto match = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"),
            info.contains(QLatin1String("IsViewable"))};
}

WId focusedWindow()
{
    return WId(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULongLong());
}

void movePointer(int x, int y)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)}),
             0);
}

} // namespace

class OverlayWindowX11Test : public QObject {
    Q_OBJECT

private:
    QProcess m_windowManager;
    QTemporaryDir m_config;
    bool m_haveWindowManager = false;

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char* tool : {"xprop", "xwininfo", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(tool)));
        MotionPreference::shared().setOverride(true);
        m_haveWindowManager = windowManagerRunning();
        if (m_haveWindowManager)
            return;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            if (test::servicesRequired())
                QFAIL("openbox is missing (scripts/setup installs it)");
            qWarning("openbox is not installed: the hints are checked without a window manager");
            return;
        }
        QFile rc(m_config.filePath(QStringLiteral("rc.xml")));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write("<?xml version=\"1.0\"?>\n"
                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                 "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                 "  <desktops><number>2</number></desktops>\n"
                 "  <keyboard></keyboard>\n"
                 "  <mouse></mouse>\n"
                 "</openbox_config>\n");
        rc.close();
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), rc.fileName()});
        QVERIFY(m_windowManager.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning() || m_windowManager.state() != QProcess::Running, 10000);
        m_haveWindowManager = windowManagerRunning();
        if (!m_haveWindowManager)
            qWarning("openbox did not start: the hints are checked without a window manager");
    }

    void cleanupTestCase()
    {
        MotionPreference::shared().setOverride(std::nullopt);
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            if (!m_windowManager.waitForFinished(5000)) {
                m_windowManager.kill();
                m_windowManager.waitForFinished(5000);
            }
        }
    }

    void mapsAtTheTopRightAboveOnAllDesktopsWithoutATaskbarEntry()
    {
        OverlayWindow panel;
        panel.reveal();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const WId id = panel.winId();
        QTRY_VERIFY(placement(id).viewable);
        const QString state = xproperty(id, "_NET_WM_STATE");
        for (const char* wanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            QVERIFY2(state.contains(QLatin1String(wanted)), qPrintable(state));
        // On every desktop: the desktop number "all" (a window manager may drop the sticky
        // state, which in the standard means staying put while a large desktop scrolls).
        QVERIFY2(xproperty(id, "_NET_WM_DESKTOP").contains(QLatin1String("4294967295")),
                 qPrintable(xproperty(id, "_NET_WM_DESKTOP")));
        if (!m_haveWindowManager)
            QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_STICKY")), qPrintable(state));
        QVERIFY(xproperty(id, "_NET_WM_WINDOW_TYPE").contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")));

        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const Placement where = placement(id);
        QCOMPARE(where.width, 480);
        QCOMPARE(where.x + where.width, screen.right() + 1 - 24);
        QCOMPARE(where.y, screen.top() + 24);

        // Hidden and shown again (withdrawn in between), the hints are still there.
        panel.tuckAway(false);
        QTRY_VERIFY(!placement(id).viewable);
        panel.reveal();
        QTRY_VERIFY(placement(id).viewable);
        QTRY_VERIFY(xproperty(id, "_NET_WM_DESKTOP").contains(QLatin1String("4294967295")));
        QVERIFY(xproperty(id, "_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_ABOVE")));
    }

    void showingDoesNotTakeTheFocus()
    {
        QWidget other;
        other.setWindowTitle(QStringLiteral("Another application window"));
        other.resize(300, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        QTRY_COMPARE(focusedWindow(), other.winId());

        OverlayWindow panel;
        panel.reveal();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Viewable means the window manager has managed it, focus decision included.
        QTRY_VERIFY(placement(panel.winId()).viewable);
        QCoreApplication::processEvents();
        QCOMPARE(focusedWindow(), other.winId());
        QVERIFY(!panel.isActiveWindow());
        QVERIFY(QApplication::activeWindow() != &panel);
    }

    void clickingIntoATextFieldGivesThePanelTheFocus()
    {
        QWidget other;
        other.resize(300, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QTRY_COMPARE(focusedWindow(), other.winId());

        OverlayWindow panel;
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(40, 40, 40, 40);
        auto* field = new QLineEdit;
        layout->addWidget(field);
        layout->addStretch(1);
        panel.setContent(content);
        panel.reveal();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_VERIFY(placement(panel.winId()).viewable);
        QCOMPARE(focusedWindow(), other.winId());

        const QPoint target = field->mapToGlobal(field->rect().center());
        movePointer(target.x(), target.y());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}), 0);
        QTRY_COMPARE(focusedWindow(), panel.winId());
        QTRY_VERIFY(field->hasFocus());
        // Typing on the real keyboard reaches the field.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("ok")}), 0);
        QTRY_COMPARE(field->text(), QStringLiteral("ok"));
    }

    void thePointerAtTheRightEdgeRevealsTheDockedPanel()
    {
        auto clock = std::make_shared<ManualClock>();
        OverlayEnvironment env;
        env.clock = clock;
        OverlayWindow panel(env);
        panel.reveal();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const WId id = panel.winId();
        panel.configure(true, true);
        QTRY_VERIFY(!placement(id).viewable);

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        movePointer(screen.right(), screen.center().y());
        panel.pollEdge();
        clock->advance(100);
        panel.pollEdge();
        QVERIFY(!panel.isVisible()); // 0.1 s at the edge is not enough
        clock->advance(100);
        panel.pollEdge();
        QVERIFY(panel.isVisible());
        QTRY_VERIFY(placement(id).viewable);
        const Placement where = placement(id);
        QCOMPARE(where.x + where.width, QGuiApplication::primaryScreen()->availableGeometry().right() + 1 - 12);

        // Away from the panel: held, then tucked away again.
        movePointer(screen.left() + 10, screen.bottom() - 10);
        for (int i = 0; i < 23 && panel.isVisible(); ++i) {
            clock->advance(100);
            panel.pollEdge();
        }
        QVERIFY(!panel.isVisible());
        QTRY_VERIFY(!placement(id).viewable);
    }
};

int main(int argc, char** argv)
{
    // Without an X server the application could not start on xcb: start it offscreen, and the
    // test skips (or fails where the services are required).
    if (!test::haveService("CUEWRIGHT_HAVE_X11") || qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OverlayWindowX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlaywindow_x11.moc"
