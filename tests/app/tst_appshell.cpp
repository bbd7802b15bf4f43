// The application shell in this process, over a mock coordinator: what launch shows (the panel,
// or the setup guide in its preview) and the one way out, which runs the coordinator's orderly
// end once however often it is asked for.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/DebugLog.h"
#include "hotkeys/HotkeyStore.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace cw;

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
};

QTEST_MAIN(AppShellTest)
#include "tst_appshell.moc"
