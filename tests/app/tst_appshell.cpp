// The application shell in this process, over a mock coordinator: what launch shows (the panel,
// or the setup guide in its preview), the links it makes (settings to shortcuts and tray,
// activity to the update gate, Quit and History without a tray), and the one way out, which runs
// the coordinator's orderly end once however often it is asked for and ends at the deadline when
// a step of it hangs.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "app/UpdateActivityGate.h"
#include "coordinator/AppCoordinator.h"
#include "core/DebugLog.h"
#include "history/HistoryBrowser.h"
#include "settings/SettingsView.h"
#include "stores/AppleSpeechManager.h"
#include "overlay/OverlayWindow.h"
#include "ui/TrailingSwitch.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"
#include "support/FakeReasoningProvider.h"
#include "support/ScriptedOnDeviceSpeech.h"
#include "hotkeys/HotkeyStore.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"
#include "updates/AppUpdateController.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QCoroTask>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace cw;

namespace {

// Runs `task` to its end. Not QCoro::waitFor: its event loop returns at once in this process
// after a shell has ended the application (QCoreApplication::exit), as each quit here does.
bool finish(QCoro::Task<> task, int timeoutMs = 10000)
{
    bool done = false;
    auto watch = [](QCoro::Task<> running, bool& flag) -> QCoro::Task<> {
        co_await std::move(running);
        flag = true;
    };
    auto watching = watch(std::move(task), done);
    return QTest::qWaitFor([&done] { return done; }, timeoutMs);
}

QStringList texts(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out.append(action->text());
    return out;
}

} // namespace

class AppShellTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;

    static QString log()
    {
        DebugLog::flush();
        QFile file(DebugLog::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    // One home for the whole run: the debug log keeps the file it first opened.
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }
    void cleanupTestCase() { m_home.reset(); }

    void mockLaunchShowsThePanelAndNoGuide()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        QVERIFY(shell.overlay());
        QVERIFY(shell.overlay()->isVisible());
        QVERIFY(!shell.windows().onboardingWindow());
        QVERIFY(!shell.coordinator().onboarding().isPresentingGuide());

        // The coordinator's request for the guide (from the settings window) opens it in front
        // of the panel; the settings request opens the settings window.
        shell.coordinator().onOpenOnboarding();
        QVERIFY(shell.windows().onboardingWindow());
        QVERIFY(!shell.overlay()->isVisible());
        shell.coordinator().onOpenSettings();
        QVERIFY(shell.windows().settingsWindow());
        QVERIFY(shell.windows().settingsWindow()->isVisible());

        // Replaying the tips closes the guide and the settings window and brings the panel.
        shell.coordinator().onShowOverlayTips();
        QTRY_VERIFY(!shell.windows().onboardingWindow());
        QVERIFY(!shell.windows().settingsWindow()->isVisible());
        QVERIFY(shell.overlay()->isVisible());
        QVERIFY(!shell.coordinator().onboarding().isPresentingGuide());
    }

    // Each toggle logs the panel's visibility as the toggle left it.
    void toggleLogsTheVisibilityItLeft()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        QVERIFY(shell.overlay()->isVisible());
        shell.overlay()->tuckAway(false);
        for (int i = 0; i < 3; ++i) {
            const qsizetype before = log().size();
            shell.toggleOverlay();
            const QString visible = shell.overlay()->isVisible() ? QStringLiteral("true") : QStringLiteral("false");
            const QString added = log().mid(before);
            QVERIFY2(added.contains(QStringLiteral("overlay.visibility visible=") + visible), qPrintable(added));
            QCOMPARE(added.count(QStringLiteral("overlay.visibility")), 1);
        }
        QVERIFY(!log().contains(QStringLiteral("app.toggle_overlay")));
    }

    void guidePreviewOpensTheGuideAtLaunch()
    {
        AppShell::Options options;
        options.mock = true;
        options.onboardingPreview = true;
        AppShell shell(options);
        shell.launch(nullptr);
        QVERIFY(shell.windows().onboardingWindow());
        QVERIFY(shell.windows().onboardingWindow()->isVisible());
        QVERIFY(shell.coordinator().onboarding().isPresentingGuide());
        QVERIFY(!shell.overlay()->isVisible());
        QVERIFY(shell.overlay()->setupWindowVisible());

        shell.windows().onboardingWindow()->close();
        QTRY_VERIFY(!shell.windows().onboardingWindow());
        QVERIFY(shell.overlay()->isVisible());
        QVERIFY(!shell.overlay()->setupWindowVisible());
    }

    void aHandSetHeightIsStoredAndKept()
    {
        AppShell::Options options;
        options.mock = true;
        int height = 0;
        {
            AppShell shell(options);
            shell.launch(nullptr);
            OverlayWindow* panel = shell.overlay();
            QVERIFY(shell.coordinator().settings().overlayAutoHeight);
            // The end of a vertical drag, as the resize view reports it.
            panel->setFrame(QRect(panel->geometry().topLeft(), QSize(panel->width(), 430)));
            panel->userFinishedResize(true);
            height = panel->height();
            QCOMPARE(height, 430);
            QVERIFY(!shell.coordinator().settings().overlayAutoHeight);
            QVERIFY(!panel->autoHeight());

            // Later settings changes of any kind leave it alone.
            shell.coordinator().updateSettings([](AppSettings& s) { s.transcriptFontSize += 1; });
            shell.coordinator().updateSettings([](AppSettings& s) { s.excludeOverlayFromCapture = true; });
            QVERIFY(!panel->autoHeight());
            QCOMPARE(panel->height(), height);

            // The settings window's switch shows it off.
            shell.coordinator().onOpenSettings();
            QVERIFY(shell.windows().settingsWindow());
            auto* fit = shell.windows().settingsWindow()->findChild<TrailingSwitch*>(QStringLiteral("overlay-auto-height"));
            QVERIFY(fit);
            QVERIFY(!fit->isChecked());
        }
        // And the next launch.
        AppShell shell(options);
        shell.launch(nullptr);
        QVERIFY(!shell.overlay()->autoHeight());
        QCOMPARE(shell.overlay()->height(), height);
        // Switching height following back on lets the content decide again.
        shell.coordinator().updateSettings([](AppSettings& s) { s.overlayAutoHeight = true; });
        QVERIFY(shell.overlay()->autoHeight());
    }

    // A width set by hand is kept for the next launch, and the panel sized past the screen's
    // edge, or restored at launch, stays whole on the screen.
    void aHandSetWidthIsKeptAndThePanelStaysOnTheScreen()
    {
        AppShell::Options options;
        options.mock = true;
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        const auto onScreen = [&visible](const QRect& frame) { return visible.contains(frame); };
        int width = 0;
        {
            AppShell shell(options);
            shell.launch(nullptr);
            OverlayWindow* panel = shell.overlay();
            QCOMPARE(panel->width(), int(OverlayWindow::initialWidth));
            // The end of a drag of the right edge past the screen's edge, as the resize view
            // reports it: the panel keeps its new width and comes back onto the screen.
            panel->setFrame(QRect(panel->geometry().topLeft(), QSize(650, panel->height())));
            QVERIFY(!onScreen(panel->geometry()));
            panel->userFinishedResize(false, true);
            width = panel->width();
            QCOMPARE(width, 650);
            QVERIFY(onScreen(panel->geometry()));
            QVERIFY(shell.coordinator().settings().overlayAutoHeight); // a sideways resize leaves the height be
            shell.coordinator().updateSettings([](AppSettings& s) { s.overlayEdgeHide = false; });
        }
        // The next launch: the same width, at the top right, whole on the screen.
        AppShell shell(options);
        shell.launch(nullptr);
        QCOMPARE(shell.overlay()->width(), width);
        QVERIFY(onScreen(shell.overlay()->geometry()));
        QCOMPARE(shell.overlay()->geometry().right(), visible.right() - 24);
        // The other tests of this run start from the default width.
        shell.coordinator().settingsDefaults().remove(QStringLiteral("overlayManualWidth"));
    }

    // Where the desktop cannot dock the panel (Wayland), docking is still on by default: the
    // header says so, and its pin switches docking off, which puts the explanation away.
    void withoutDockingThePinSwitchesDockingOff()
    {
        const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        AppShell::Options options;
        options.mock = true;
        {
            AppShell shell(options);
            shell.launch(nullptr);
            shell.coordinator().updateSettings([](AppSettings& s) { s.overlayEdgeHide = true; });
            OverlayWindow* panel = shell.overlay();
            QVERIFY(!panel->dockingAvailable());
            auto* status = panel->findChild<QLabel*>(QStringLiteral("overlay-docking-status"));
            auto* pin = panel->findChild<QToolButton*>(QStringLiteral("overlay-pin"));
            QVERIFY(status && pin);
            QVERIFY(status->isVisible());
            QVERIFY(pin->isEnabled());
            pin->click();
            QVERIFY(!shell.coordinator().settings().overlayEdgeHide);
            QVERIFY(!status->isVisible());
            QVERIFY(!pin->isEnabled());
        }
        AppShell shell(options);
        shell.launch(nullptr);
        QVERIFY(!shell.coordinator().settings().overlayEdgeHide);
        QVERIFY(!shell.overlay()->findChild<QLabel*>(QStringLiteral("overlay-docking-status"))->isVisible());
        if (saved.isNull())
            qunsetenv("XDG_SESSION_TYPE");
        else
            qputenv("XDG_SESSION_TYPE", saved);
    }

    void theCoordinatorHoldsTheCaptureProtectionInForce()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& coordinator = shell.coordinator();
        coordinator.updateSettings([](AppSettings& s) { s.excludeOverlayFromCapture = false; });
        QCOMPARE(coordinator.captureProtection(), (AppCoordinator::CaptureProtection{false, 0}));
        QSignalSpy changed(&coordinator, &AppCoordinator::captureProtectionChanged);
        coordinator.updateSettings([](AppSettings& s) { s.excludeOverlayFromCapture = true; });
        QCOMPARE(coordinator.captureProtection(),
                 (AppCoordinator::CaptureProtection{false, WindowCaptureProtection::unsupported}));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!shell.overlay()->swapsTextPointer());
        coordinator.updateSettings([](AppSettings& s) { s.excludeOverlayFromCapture = false; });
        QCOMPARE(coordinator.captureProtection(), (AppCoordinator::CaptureProtection{false, 0}));
        QCOMPARE(changed.count(), 2);
    }

    // A stored shortcut set against the recorder's rules (here the bare space bar) is not
    // grabbed: the defaults are used and the user is told, at launch.
    void refusedShortcutsAreToldAtLaunch()
    {
        {
            DefaultsStore defaults(DefaultsStore::mockSuite);
            defaults.setData(HotkeyStore::combosKey, QByteArray(R"({"reply":{"keyCode":49,"modifiers":0}})"));
            QVERIFY(defaults.sync());
        }
        {
            AppShell::Options options;
            options.mock = true;
            AppShell shell(options);
            QStringList messages;
            connect(&shell.coordinator(), &AppCoordinator::statusMessageChanged, this,
                    [&] { messages << shell.coordinator().statusMessage(); });
            shell.launch(nullptr);
            QVERIFY(shell.coordinator().hotkeys().storedSetRefused());
            QCOMPARE(shell.coordinator().hotkeys().combos(), HotkeyStore::defaultCombos);
            QCOMPARE(messages.count(HotkeyStore::refusedMessage), 1);
        }
        DefaultsStore defaults(DefaultsStore::mockSuite);
        defaults.remove(HotkeyStore::combosKey);
        QVERIFY(defaults.sync());
    }

    void quitEndsTheCoordinatorOnce()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        const qsizetype before = log().size();
        shell.requestQuit(QStringLiteral("menu"));
        shell.requestQuit(QStringLiteral("signal=15"));
        QVERIFY(shell.isQuitting());
        QTRY_VERIFY2(log().mid(before).contains(QStringLiteral("app.exit saved=1")), qPrintable(log()));
        QVERIFY(shell.coordinator().isShuttingDown());
        const QString text = log().mid(before);
        QCOMPARE(text.count(QStringLiteral("app.quit reason=")), 1);
        QVERIFY(text.contains(QStringLiteral("app.quit reason=menu")));
        QVERIFY(text.contains(QStringLiteral("app.quit_ignored reason=signal=15")));
        QVERIFY(!text.contains(QStringLiteral("app.shutdown_deadline")));
    }

    void everyLinkIsMadeAtLaunch()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr); // would stop this test with a missing link
        QCOMPARE(shell.missingLinks(), QStringList());
        // The check sees a link that is not made.
        shell.coordinator().onOpenSettings = {};
        QCOMPARE(shell.missingLinks(), QStringList{QStringLiteral("coordinator.onOpenSettings")});
    }

    void settingsChangesReachShortcutsAndTray()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        const QList<SuggestionMode> all{SuggestionMode::reply, SuggestionMode::recap, SuggestionMode::followUp};
        QCOMPARE(shell.hotkeys().enabledModes(), all);
        shell.coordinator().updateSettings([](AppSettings& s) {
            s.recapEnabled = false;
            s.followUpEnabled = false;
        });
        QCOMPARE(shell.hotkeys().enabledModes(), QList<SuggestionMode>{SuggestionMode::reply});
        shell.coordinator().updateSettings([](AppSettings& s) { s.followUpEnabled = true; });
        QCOMPARE(shell.hotkeys().enabledModes(), (QList<SuggestionMode>{SuggestionMode::reply, SuggestionMode::followUp}));

        // Every tray text is in the interface language, the update entry's too, and follows a
        // change of it.
        QMenu* menu = shell.tray()->contextMenu();
        QVERIFY(menu);
        shell.coordinator().updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });
        QVERIFY2(texts(*menu).contains(QStringLiteral("Check for Updates…")), qPrintable(texts(*menu).join(u'|')));
        QVERIFY(texts(*menu).contains(QStringLiteral("Quit Cuewright")));
        QCOMPARE(shell.tray()->toolTip(), QStringLiteral("Cuewright"));
        shell.coordinator().updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        QVERIFY2(texts(*menu).contains(QStringLiteral("检查更新…")), qPrintable(texts(*menu).join(u'|')));
        QVERIFY(texts(*menu).contains(QStringLiteral("退出 Cuewright")));
        QVERIFY(texts(*menu).contains(QStringLiteral("开始监听")));
        // Chinese punctuation in Chinese texts comes from the CJK face, everywhere at once.
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK SC"));
        shell.coordinator().updateSettings([](AppSettings& s) { s.language = AppLanguage::traditionalChinese; });
        QVERIFY(texts(*menu).contains(QStringLiteral("檢查更新…")));
        QVERIFY(texts(*menu).contains(QStringLiteral("開始監聽")));
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK TC"));
        shell.coordinator().updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });
        QVERIFY(!QApplication::font().families().value(0).contains(QStringLiteral("CJK")));
    }

    void trayMenuChangesInPlace()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        shell.coordinator().updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });
        QMenu* menu = shell.tray()->contextMenu();
        const QList<QAction*> before = menu->actions();
        QAction* status = before.first();
        const qsizetype builds = log().count(QStringLiteral("tray.menu_built"));

        // A status change, listening and the first transcript line change texts and
        // enablement of the same entries.
        shell.coordinator().setStatusMessage(QStringLiteral("Some status"));
        QCOMPARE(status->text(), QStringLiteral("Some status"));
        QVERIFY(finish(shell.coordinator().start()));
        QVERIFY(texts(*menu).contains(QStringLiteral("Stop Listening")));
        QTRY_VERIFY(!shell.coordinator().transcript().lines().isEmpty());
        QCOMPARE(menu->actions(), before);
        QCOMPARE(log().count(QStringLiteral("tray.menu_built")), builds);
        QVERIFY(finish(shell.coordinator().stop(false)));
        QVERIFY(texts(*menu).contains(QStringLiteral("Start Listening")));
        QCOMPARE(menu->actions(), before);
    }

    void oneShortcutNoticeWithoutGlobalShortcuts()
    {
        // This test runs offscreen: the session has no global shortcuts, as under Wayland.
        const qsizetype before = log().size();
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        QCOMPARE(log().mid(before).count(QStringLiteral("app.hotkey_notice")), 1);
        QCOMPARE(shell.coordinator().statusMessage(), HotkeyManager::unavailableMessage);
        shell.coordinator().updateSettings([](AppSettings& s) { s.recapEnabled = !s.recapEnabled; });
        shell.hotkeys().reload();
        QCOMPARE(log().mid(before).count(QStringLiteral("app.hotkey_notice")), 1);
    }

    void updateGateFollowsEachActivity()
    {
        auto speech = std::make_shared<test::ScriptedOnDeviceSpeech>();
        speech->downloadGate = test::Gate();
        auto reasoning = std::make_shared<test::FakeReasoningProvider>();
        reasoning->endless = true;
        AppShell::Options options;
        options.mock = true;
        options.configureCoordinator = [speech, reasoning](AppCoordinator::Options& o) {
            o.onDeviceSpeech = speech;
            o.mockReasoning = reasoning;
            // No sample conversation: its question would start an answer of its own.
            o.emitMockConversation = false;
        };
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& coordinator = shell.coordinator();
        coordinator.updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });
        AppUpdateController* updates = shell.updates();
        UpdateActivityGate* gate = shell.updateGate();
        QVERIFY(updates && gate);
        QTRY_VERIFY(!updates->activityBlocked());
        QCOMPARE(updates->blockingReason(), std::nullopt);

        const auto expectBlocked = [&](const QString& activity) {
            QTRY_VERIFY2(updates->activityBlocked(), qPrintable(activity));
            QCOMPARE(gate->activity(), std::optional<QString>(activity));
            QCOMPARE(updates->blockingReason(),
                     std::optional<QString>(
                         QStringLiteral("Finish listening, indexing, or preparing models before checking for updates.")));
        };

        // Listening.
        QVERIFY(finish(coordinator.start()));
        expectBlocked(QStringLiteral("listening"));
        QVERIFY(finish(coordinator.stop(false)));
        QTRY_VERIFY(!updates->activityBlocked());

        // A running answer.
        coordinator.askText(QStringLiteral("What is the plan?"));
        expectBlocked(QStringLiteral("answer"));
        coordinator.cancelAnswer();
        QTRY_VERIFY(!updates->activityBlocked());

        // The speech-asset download.
        coordinator.appleSpeech().install(AppleSpeechLanguage::english);
        expectBlocked(QStringLiteral("speech_download"));
        // The reason is in the interface language.
        coordinator.updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        QCOMPARE(updates->blockingReason(), std::optional<QString>(QStringLiteral("请先结束监听、资料索引或模型准备，再检查更新。")));
        speech->downloadGate->open();
        QTRY_VERIFY(!updates->activityBlocked());
        QCOMPARE(gate->activity(), std::nullopt);
    }

    void shutdownEndsAtTheDeadlineWithTheSessionSaved()
    {
        // Ending the speech-asset download hangs: its cancellation is taken, but the check
        // that follows never returns.
        auto speech = std::make_shared<test::ScriptedOnDeviceSpeech>();
        speech->downloadGate = test::Gate();
        AppShell::Options options;
        options.mock = true;
        options.shutdownDeadlineMs = 300;
        options.configureCoordinator = [speech](AppCoordinator::Options& o) { o.onDeviceSpeech = speech; };
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& coordinator = shell.coordinator();
        QTRY_VERIFY(!coordinator.appleSpeech().busy()); // the start-up check ended
        speech->assetGate = test::Gate();
        coordinator.appleSpeech().install(AppleSpeechLanguage::english);
        QVERIFY(coordinator.appleSpeech().busy());
        coordinator.sessions().finishLoading(); // what earlier runs saved is listed first
        const qsizetype sessions = coordinator.sessions().sessions().size();
        QVERIFY(finish(coordinator.start()));
        QTRY_VERIFY(!coordinator.transcript().lines().isEmpty());

        const qsizetype before = log().size();
        bool ended = false;
        bool deadline = false;
        connect(&shell, &AppShell::shutdownEnded, this, [&](bool passed) {
            ended = true;
            deadline = passed;
        });
        shell.requestQuit(QStringLiteral("menu"));
        QTRY_VERIFY2(log().mid(before).contains(QStringLiteral("app.exit saved=1")), qPrintable(log().mid(before)));
        QVERIFY(ended);
        QVERIFY(deadline);
        QVERIFY(log().mid(before).contains(QStringLiteral("app.shutdown_deadline")));
        // The conversation was written even though the shutdown never finished.
        QCOMPARE(coordinator.sessions().sessions().size(), sessions + 1);
        QVERIFY(!coordinator.hasUnsavedSession());
    }

    void relaunchHasTheSameDeadline()
    {
        auto speech = std::make_shared<test::ScriptedOnDeviceSpeech>();
        speech->downloadGate = test::Gate();
        AppShell::Options options;
        options.mock = true;
        options.shutdownDeadlineMs = 300;
        options.configureCoordinator = [speech](AppCoordinator::Options& o) { o.onDeviceSpeech = speech; };
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& coordinator = shell.coordinator();
        QTRY_VERIFY(!coordinator.appleSpeech().busy());
        speech->assetGate = test::Gate();
        coordinator.appleSpeech().install(AppleSpeechLanguage::english);
        coordinator.sessions().finishLoading(); // what earlier runs saved is listed first
        const qsizetype sessions = coordinator.sessions().sessions().size();
        QVERIFY(finish(coordinator.start()));
        QTRY_VERIFY(!coordinator.transcript().lines().isEmpty());

        const qsizetype before = log().size();
        // What the update controller awaits before it relaunches: it returns at the deadline.
        QVERIFY(finish(shell.updates()->prepareForRelaunch()));
        QVERIFY(log().mid(before).contains(QStringLiteral("app.quit reason=update")));
        QVERIFY2(log().mid(before).contains(QStringLiteral("app.shutdown_deadline")), qPrintable(log().mid(before)));
        QCOMPARE(coordinator.sessions().sessions().size(), sessions + 1);
        QVERIFY(shell.isQuitting());
        // The update did not relaunch after all: Quit still ends the program.
        QVERIFY(!log().mid(before).contains(QStringLiteral("app.exit")));
        shell.requestQuit(QStringLiteral("menu"));
        QVERIFY(log().mid(before).contains(QStringLiteral("app.exit saved=1")));
    }

    void quitAndHistoryWithoutATray()
    {
        // Offscreen there is no tray host: the settings window offers Quit, and its History
        // page is the history browser.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& coordinator = shell.coordinator();
        QVERIFY(finish(coordinator.start()));
        QTRY_VERIFY(!coordinator.transcript().lines().isEmpty());
        QVERIFY(finish(coordinator.stop(false)));
        QTRY_VERIFY(!coordinator.sessions().sessions().isEmpty()); // written off the interface thread

        shell.openSettings(SettingsPage::history);
        auto* view = qobject_cast<SettingsView*>(shell.windows().settingsWindow());
        QVERIFY(view);
        QCOMPARE(view->page(), SettingsPage::history);
        auto* browser = qobject_cast<HistoryBrowser*>(shell.windows().settingsHistory());
        QVERIFY(browser);
        QCOMPARE(view->findChild<QStackedWidget*>()->currentWidget(), browser);
        QVERIFY(browser->isVisible());
        QCOMPARE(browser->filtered().size(), coordinator.sessions().sessions().size());

        auto* quit = view->findChild<QPushButton*>(QStringLiteral("settings-quit"));
        QVERIFY(quit);
        QVERIFY(quit->isVisible());
        const qsizetype before = log().size();
        quit->click();
        QVERIFY(shell.isQuitting());
        QVERIFY(log().mid(before).contains(QStringLiteral("app.quit reason=settings")));
        QTRY_VERIFY(log().mid(before).contains(QStringLiteral("app.exit saved=1")));
    }
};

QTEST_MAIN(AppShellTest)
#include "tst_appshell.moc"
