// The panel under a real X server: the window-manager hints as the X server holds them, no
// focus taken when shown or clicked (only the question field takes it, and gives it back),
// placement at the top right, a full-screen window, and a reveal when the pointer (moved with
// xdotool) reaches the right screen edge. When no window manager runs, openbox is started in
// its default configuration (click to focus and raise), the way users meet it.
#include "coordinator/AppCoordinator.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "support/Services.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"
#include "ui/MotionPreference.h"

#include <QSignalSpy>
#include <QToolButton>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <future>
#include <memory>

using namespace cw;
using namespace cw::test;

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

void clickAt(const QWidget* widget)
{
    const QPoint target = widget->mapToGlobal(widget->rect().center());
    movePointer(target.x(), target.y());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}), 0);
}

QList<WId> stacking()
{
    QList<WId> list;
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    const auto matches = QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(text);
    for (auto it = matches; it.hasNext();)
        list.append(WId(it.next().captured(0).toULongLong(nullptr, 16)));
    return list;
}

// Another application: this test program started again as a plain X client with a text field
// (or full screen), which prints its window id and runs until it is ended.
struct Client {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    WId id = 0;
    ~Client()
    {
        process->kill();
        process->waitForFinished(5000);
    }
};
constexpr const char* clientVariable = "CW_TEST_X11_CLIENT";

std::unique_ptr<Client> startClient(const QString& kind)
{
    auto client = std::make_unique<Client>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(clientVariable), kind);
    client->process->setProcessEnvironment(environment);
    client->process->setProcessChannelMode(QProcess::SeparateChannels);
    client->process->start(QCoreApplication::applicationFilePath(), {});
    if (!client->process->waitForStarted())
        return client;
    while (!client->process->canReadLine() && client->process->waitForReadyRead(10000)) {
    }
    client->id = WId(client->process->readLine().trimmed().toULongLong());
    return client;
}

void activate(WId window)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)}),
             0);
}

int runClient(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Another application"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(&window));
    window.resize(360, 220);
    if (qgetenv(clientVariable) == "fullscreen")
        window.showFullScreen();
    else
        window.show();
    std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return app.exec();
}

// A mock coordinator's overlay content in the panel; a home of its own holds what it writes.
struct MockPanel {
    test::TempHome home;
    std::unique_ptr<AppCoordinator> coordinator;
    OverlayWindow panel;

    // Shown, and mapped by the window manager; false when it was not.
    bool show()
    {
        AppCoordinator::Options options;
        options.mock = true;
        coordinator = std::make_unique<AppCoordinator>(options);
        test::waitFor(coordinator->startupFinished());
        OverlayView::install(panel, *coordinator);
        panel.reveal();
        return QTest::qWaitForWindowExposed(&panel)
               && QTest::qWaitFor([this] { return placement(panel.winId()).viewable; });
    }
};

} // namespace

class OverlayWindowX11Test : public QObject {
    Q_OBJECT

private:
    test::X11WindowManager m_windowManager;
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
        m_windowManager.start();
        m_haveWindowManager = m_windowManager.running();
        if (!m_haveWindowManager)
            qWarning("the hints are checked without a window manager");
    }

    void cleanupTestCase()
    {
        MotionPreference::shared().setOverride(std::nullopt);
        m_windowManager.stop();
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

    void clicksLeaveTheFocusWhereItWasButTheQuestionFieldTakesIt()
    {
        if (!m_haveWindowManager)
            QSKIP("needs a window manager that moves the focus on click");
        MockPanel shown;
        QVERIFY(shown.show());
        OverlayWindow& panel = shown.panel;

        const auto other = startClient(QStringLiteral("plain"));
        QVERIFY(other->id);
        QTRY_VERIFY(placement(other->id).viewable);
        activate(other->id);
        QTRY_COMPARE(focusedWindow(), other->id);
        panel.raise(); // the other window may cover the panel's controls
        QTRY_COMPARE(stacking().value(stacking().size() - 1), panel.winId());

        // A button: the click acts, the keyboard stays with the other application.
        auto* reply = panel.findChild<QToolButton*>(QStringLiteral("action-reply"));
        QVERIFY(reply && reply->isVisible());
        QSignalSpy clicked(reply, &QToolButton::clicked);
        clickAt(reply);
        QTRY_COMPARE(clicked.count(), 1);
        // The window manager acts on a click before it lets the click through to the panel, so
        // whatever it did with the focus has happened by now.
        QCOMPARE(focusedWindow(), other->id);
        QVERIFY(!panel.isActiveWindow());

        // The question field takes the keyboard; typing arrives; Escape gives it back.
        auto* field = panel.findChild<QLineEdit*>(QStringLiteral("manual-query"));
        QVERIFY(field && field->isVisible());
        clickAt(field);
        QTRY_COMPARE(focusedWindow(), panel.winId());
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("why")}), 0);
        QTRY_COMPARE(field->text(), QStringLiteral("why"));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QTRY_COMPARE(focusedWindow(), other->id);

        // Return sends the question and gives the keyboard back as well.
        clickAt(field);
        QTRY_COMPARE(focusedWindow(), panel.winId());
        // Qt tells of the focus the Escape gave away only after a wait of its own, which a busy
        // machine stretches past this click: the panel still knows where the keyboard goes back.
        QEvent lateDeactivation(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&panel, &lateDeactivation);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
        // Sending the question runs a (mock) answer first; a loaded machine may take a while.
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), QString(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(), other->id, 15000);
        panel.stopWatching();
    }

    // Return in the question field on the real keyboard: right after Stop and Start, while the
    // stopped session is still being written (a slow disk), the question is taken (the field
    // empties) and answered once listening has started; while the program quits it is not
    // taken, and it stays in the field with the reason on the status line.
    void returnEmptiesTheFieldOnlyForAQuestionTaken()
    {
        if (!m_haveWindowManager)
            QSKIP("needs a window manager that moves the focus on click");
        MockPanel shown;
        QVERIFY(shown.show());
        AppCoordinator& coordinator = *shown.coordinator;
        auto* field = shown.panel.findChild<QLineEdit*>(QStringLiteral("manual-query"));
        QVERIFY(field && field->isVisible());
        // Types `text` into the field and presses Return; done once the panel has given the
        // keyboard back, which it does after the field has acted on the key.
        const auto ask = [&](const QString& text) {
            QVERIFY(settlesOnScreen(field));
            clickAt(field);
            QTRY_VERIFY(field->hasFocus());
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), text}), 0);
            QTRY_COMPARE(field->text(), text);
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!field->hasFocus(), 15000);
        };

        test::waitFor(coordinator.start());
        ask(QStringLiteral("What was decided?"));
        QTRY_VERIFY_WITH_TIMEOUT(coordinator.answers().size() == 1 && !coordinator.answerIsRunning(), 15000);
        // The stop's write is held, as on a slow disk; Start waits for it.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        coordinator.sessions().setBackgroundWriteGate([released] { released.wait(); });
        test::waitFor(coordinator.stop(false));
        QVERIFY(coordinator.isSavingSession());
        QCoro::Task<> starting = coordinator.start();
        QVERIFY(coordinator.isTransitioning());

        ask(QStringLiteral("And the next step?"));
        QCOMPARE(field->text(), QString());
        release.set_value();
        test::waitFor(std::move(starting));
        QVERIFY(coordinator.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(coordinator.answers().size(), 2, 15000);
        QCOMPARE(coordinator.answers().constLast().store->question(), QStringLiteral("And the next step?"));
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator.answerIsRunning(), 15000);

        test::waitFor(coordinator.shutdown());
        ask(QStringLiteral("One more thing?"));
        QCOMPARE(field->text(), QStringLiteral("One more thing?"));
        QCOMPARE(shown.panel.findChild<QLabel*>(QStringLiteral("overlay-status"))->text(),
                 QStringLiteral("Cuewright is quitting and takes no more questions."));
        QCOMPARE(coordinator.answers().size(), 2);
        shown.panel.stopWatching();
    }

    void aFocusedFullScreenWindowMakesThePanelAskToBeRaised()
    {
        if (!m_haveWindowManager)
            QSKIP("needs a window manager that stacks full-screen windows");
        OverlayWindow panel;
        panel.reveal();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const WId id = panel.winId();
        QTRY_VERIFY(placement(id).viewable);
        const int before = panel.fullScreenRaises();

        const auto full = startClient(QStringLiteral("fullscreen"));
        QVERIFY(full->id);
        QTRY_VERIFY(xproperty(full->id, "_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")));
        activate(full->id);
        QTRY_COMPARE(focusedWindow(), full->id);
        // The change of the active window and of the stacking reaches the panel, which asks to
        // be raised; it stays mapped, above ordinary windows and on every desktop.
        QTRY_VERIFY(panel.fullScreenRaises() > before);
        QVERIFY(placement(id).viewable);
        QVERIFY(xproperty(id, "_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_ABOVE")));
        QTRY_VERIFY(stacking().contains(full->id));
        const QList<WId> order = stacking();
        qInfo() << "stacking (bottom to top):" << order << "panel" << id << "full screen" << full->id;
        // openbox keeps a focused full-screen window in a layer above every other window, so the
        // panel stays under it until it loses the focus (the README says so).
        QVERIFY(order.indexOf(id) < order.indexOf(full->id));

        // Once the full-screen window loses the focus, the panel is above it again.
        const auto other = startClient(QStringLiteral("plain"));
        QVERIFY(other->id);
        QTRY_VERIFY(placement(other->id).viewable);
        activate(other->id);
        QTRY_COMPARE(focusedWindow(), other->id);
        QTRY_VERIFY(stacking().indexOf(id) > stacking().indexOf(full->id));
        panel.stopWatching();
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
    if (!qEnvironmentVariableIsEmpty(clientVariable))
        return runClient(argc, argv);
    // Without an X server the application could not start on xcb: start it offscreen, and the
    // test skips (or fails where the services are required).
    if (!test::haveService("CUEWRIGHT_HAVE_X11") || qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OverlayWindowX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlaywindow_x11.moc"
