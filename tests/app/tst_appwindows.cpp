// The application's windows over a real mock coordinator: settings and history are built once
// and survive closing with their state, a language change retitles them, the history window's
// renames go through the coordinator, and the setup guide takes the panel's place while open.

#include "support/FakeOnboardingHost.h"

#include "app/AppWindows.h"
#include "app/CoordinatorHistoryActions.h"
#include "coordinator/AppCoordinator.h"
#include "history/AnalysisMetrics.h"
#include "history/HistoryBrowser.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/KnowledgeIndex.h"
#include "onboarding/OnboardingAnalysisView.h"
#include "onboarding/OnboardingAnswerConfiguration.h"
#include "onboarding/OnboardingPermissionsView.h"
#include "onboarding/OnboardingReadyView.h"
#include "onboarding/OnboardingView.h"
#include "overlay/OverlayWindow.h"
#include "settings/AnalysisRole.h"
#include "settings/KibSettingsView.h"
#include "settings/KnowledgePage.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsView.h"
#include "ui/CredentialEditor.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptLine.h"
#include "support/DefaultsStore.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "support/Uuid.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace cw;

namespace {

// A guide host in mock mode whose stored guide stands at `step` with `disposition`.
struct GuideHost {
    QTemporaryDir data;
    DefaultsStore defaults{QStringLiteral("appwindows-guide")};
    test::FakeOnboardingHost host{defaults, data.path()};

    GuideHost(OnboardingStep step, OnboardingState::Disposition disposition)
    {
        host.mock = true;
        OnboardingState state = host.store.state();
        state.disposition = disposition;
        state.step = step;
        host.store.setState(state);
    }
};

} // namespace

class AppWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<AppCoordinator> m_coordinator;

    AppCoordinator& coordinator()
    {
        if (!m_coordinator) {
            AppCoordinator::Options options;
            options.mock = true;
            m_coordinator = std::make_unique<AppCoordinator>(options);
        }
        return *m_coordinator;
    }

    void setLanguage(AppLanguage language)
    {
        coordinator().updateSettings([language](AppSettings& settings) { settings.language = language; });
    }

    // A one-line conversation of a minute ago, saved.
    std::optional<SessionRecord> saveShortSession()
    {
        const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
        return coordinator().sessions().save(
            {TranscriptLine{QUuid::createUuid(), Speaker::them, start, QStringLiteral("What is a mutex?")}}, start,
            start.addSecs(30), {});
    }

private Q_SLOTS:
    void init()
    {
        m_coordinator.reset();
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<test::TempHome>();
    }
    void cleanup() { m_coordinator.reset(); }

    void settingsWindowIsKeptWithItsPage()
    {
        setLanguage(AppLanguage::english);
        AppWindows windows(coordinator(), {});
        windows.openSettings(SettingsPage::shortcuts);
        auto* view = qobject_cast<SettingsView*>(windows.settingsWindow());
        QVERIFY(view);
        QVERIFY(view->isWindow());
        QVERIFY(view->isVisible());
        QCOMPARE(view->page(), SettingsPage::shortcuts);
        QCOMPARE(view->windowTitle(), QStringLiteral("Cuewright Settings"));

        // Closing hides; opening again shows the same window on the page it was left on.
        view->setPage(SettingsPage::about);
        QVERIFY(view->close());
        QVERIFY(!view->isVisible());
        QCOMPARE(windows.settingsWindow(), view);
        windows.openSettings(SettingsPage::general);
        QCOMPARE(windows.settingsWindow(), view);
        QVERIFY(view->isVisible());
        QCOMPARE(view->page(), SettingsPage::about);

        // Opened while open: still one window.
        windows.openSettings(SettingsPage::general);
        QCOMPARE(windows.settingsWindow(), view);
        QCOMPARE(QApplication::topLevelWidgets().count(view), 1);

        setLanguage(AppLanguage::simplifiedChinese);
        windows.applySettings(coordinator().settings());
        QCOMPARE(view->windowTitle(), QStringLiteral("Cuewright 设置"));
        setLanguage(AppLanguage::traditionalChinese);
        windows.applySettings(coordinator().settings());
        QCOMPARE(view->windowTitle(), QStringLiteral("Cuewright 設置"));
    }

    // Stored copies a start set aside: every run says where until the Knowledge page of the
    // settings window has shown it, then no run does.
    void setAsideNoticeLastsUntilTheKnowledgePageShowsIt()
    {
        // An import cut short before its record: a stored copy that no record lists.
        const QString knowledge = KnowledgeIndex::defaultDirectory(true);
        const QString id = newUuidText();
        QVERIFY(QDir().mkpath(knowledge + QStringLiteral("/originals/") + id));
        QVERIFY(QFile(knowledge + QStringLiteral("/originals/") + id + QStringLiteral("/notes.md")).open(QIODevice::WriteOnly));
        const auto run = [this] {
            m_coordinator.reset();
            test::waitFor(coordinator().startupFinished());
            return coordinator().knowledgeNotices();
        };
        const QStringList notices = run();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(run(), notices);

        setLanguage(AppLanguage::english);
        {
            AppWindows windows(coordinator(), {});
            windows.openSettings(SettingsPage::knowledge);
            auto* view = qobject_cast<SettingsView*>(windows.settingsWindow());
            QVERIFY(view);
            auto* label = view->findChild<QLabel*>(QStringLiteral("knowledge-set-aside"));
            QVERIFY(label && label->isVisible());
            QCOMPARE(label->text(), notices.first());
            QTRY_VERIFY(!QFileInfo::exists(knowledge + QLatin1Char('/') + KnowledgeDatabase::setAsideFileName));
        }
        QVERIFY(run().isEmpty());
    }

    void historyWindowIsKeptAndRenamesThroughCoordinator()
    {
        setLanguage(AppLanguage::english);
        const auto saved = saveShortSession();
        QVERIFY(saved);

        AppWindows windows(coordinator(), {});
        windows.openHistory();
        auto* browser = qobject_cast<HistoryBrowser*>(windows.historyWindow());
        QVERIFY(browser);
        QVERIFY(browser->isVisible());
        QCOMPARE(browser->windowTitle(), QStringLiteral("Cuewright — History"));
        QCOMPARE(browser->filtered().size(), 1);

        // Closed, the window is kept; opened again, it starts as a new one, without the search.
        browser->setQuery(QStringLiteral("mutex"));
        browser->close();
        windows.openHistory();
        QCOMPARE(windows.historyWindow(), browser);
        QVERIFY(browser->isVisible());
        QCOMPARE(browser->query(), QString());

        setLanguage(AppLanguage::simplifiedChinese);
        windows.applySettings(coordinator().settings());
        QCOMPARE(browser->windowTitle(), QStringLiteral("Cuewright — 历史记录"));

        // A rename reaches the store through the coordinator and marks the title as the user's.
        CoordinatorHistoryActions actions(coordinator());
        actions.renameSession(saved->id, QStringLiteral("Locks interview"));
        const auto& sessions = coordinator().sessions().sessions();
        // The record is rewritten off the interface thread.
        QTRY_COMPARE(sessions.first().title(), QStringLiteral("Locks interview"));
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.first().namingState, std::optional(SessionRecord::namingManual()));
        // An unusable title changes nothing.
        actions.renameSession(saved->id, QStringLiteral("   "));
        QCOMPARE(coordinator().sessions().sessions().first().title(), QStringLiteral("Locks interview"));
    }

    // Both History views, the window and the settings page, copy and export a session as it is
    // saved now: after a rename in the view's dialog and after a title generated again, both
    // through the coordinator. A session that one view deletes while the other's save dialog
    // is open is not exported, and the view that was asked says so.
    void bothHistoryViewsCopyAndExportTheSessionAsSavedNow()
    {
        setLanguage(AppLanguage::english);
        const auto saved = saveShortSession();
        QVERIFY(saved);
        SessionStore& store = coordinator().sessions();
        const auto listed = [&] { return store.sessions().first(); };
        QTemporaryDir target;
        AppWindows windows(coordinator(), {});
        const auto check = [&](HistoryBrowser* browser, const QString& title) {
            QTRY_COMPARE(browser->findChild<QLabel*>("history-title")->text(), title);
            // The header follows the store at once; a detail made anew reads its record off the
            // interface thread before its timeline is there.
            QTRY_VERIFY(browser->timeline());
            const auto stored = test::storedRecord(store, saved->id);
            QVERIFY(stored && stored->title() == title);
            QGuiApplication::clipboard()->clear();
            QTest::mouseClick(browser->findChild<QToolButton*>("history-copy"), Qt::LeftButton);
            QCOMPARE(QGuiApplication::clipboard()->text(), stored->exportText(false));
            const QString file = target.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".md");
            browser->setExportChooser(
                [&](QWidget*, const QString&, bool, std::function<void(const QString&)> done) { done(file); });
            browser->exportSession(listed(), true);
            QFile exported(file);
            QVERIFY(exported.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(exported.readAll()), stored->exportText(true));
        };

        for (const bool page : {false, true}) {
            HistoryBrowser* browser = nullptr;
            if (page) {
                windows.openSettings(SettingsPage::history);
                browser = qobject_cast<HistoryBrowser*>(windows.settingsHistory());
            } else {
                windows.openHistory();
                browser = qobject_cast<HistoryBrowser*>(windows.historyWindow());
            }
            QVERIFY(browser && browser->isVisible());
            QTRY_VERIFY(browser->timeline());

            const QString renamed = page ? QStringLiteral("Renamed on the page") : QStringLiteral("Renamed in the window");
            browser->requestRename(listed());
            auto* dialog = browser->findChild<QDialog*>("history-rename-dialog");
            QVERIFY(dialog);
            dialog->findChild<QLineEdit*>("history-rename-field")->setText(renamed);
            QTest::mouseClick(dialog->findChild<QPushButton*>("history-rename-save"), Qt::LeftButton);
            check(browser, renamed);

            std::unique_ptr<QMenu> menu(browser->sessionMenu(listed(), nullptr));
            menu->findChild<QAction*>("history-regenerate")->trigger();
            QTRY_COMPARE(listed().namingState, std::optional(SessionRecord::namingNamed()));
            QVERIFY(listed().title() != renamed);
            check(browser, listed().title());
        }

        auto* window = qobject_cast<HistoryBrowser*>(windows.historyWindow());
        auto* page = qobject_cast<HistoryBrowser*>(windows.settingsHistory());
        QVERIFY(window->isVisible() && page->isVisible());
        const QString file = target.filePath(QStringLiteral("deleted.md"));
        std::function<void(const QString&)> chosenLater;
        window->setExportChooser([&](QWidget*, const QString&, bool, std::function<void(const QString&)> done) {
            chosenLater = std::move(done);
        });
        window->exportSession(listed(), true);
        page->requestDelete(listed());
        QTest::mouseClick(page->findChild<QPushButton*>("history-delete-confirm"), Qt::LeftButton);
        QVERIFY(store.sessions().isEmpty());
        chosenLater(file);
        QTRY_VERIFY(window->findChild<QMessageBox*>("history-session-deleted"));
        QCOMPARE(window->findChild<QMessageBox*>("history-session-deleted")->text(),
                 HistoryBrowser::exportDeletedMessage());
        QVERIFY(!page->findChild<QMessageBox*>("history-session-deleted"));
        QVERIFY(!QFileInfo::exists(file));
    }

    void guideWindowStandsInForThePanel()
    {
        setLanguage(AppLanguage::english);
        GuideHost guideHost(OnboardingStep::models, OnboardingState::Disposition::deferred);
        test::FakeOnboardingHost& host = guideHost.host;

        OverlayWindow overlay;
        overlay.reveal();
        AppWindows windows(coordinator(), {});
        windows.setOverlay(&overlay);

        // Without a guide host nothing opens.
        windows.openOnboarding();
        QVERIFY(!windows.onboardingWindow());

        windows.setOnboardingHost(&host);
        windows.openOnboarding();
        QPointer<QWidget> guide = windows.onboardingWindow();
        QVERIFY(guide);
        QVERIFY(guide->isVisible());
        QCOMPARE(guide->windowTitle(), QStringLiteral("Welcome to Cuewright"));
        // Opening puts the guide back in progress where it was left, and the panel steps aside.
        QCOMPARE(host.store.state().disposition, OnboardingState::Disposition::inProgress);
        QCOMPARE(qobject_cast<OnboardingView*>(guide.data())->presentedStep(), OnboardingStep::models);
        QVERIFY(host.store.isPresentingGuide());
        QVERIFY(!overlay.isVisible());
        QVERIFY(overlay.setupWindowVisible());

        windows.openOnboarding();
        QCOMPARE(windows.onboardingWindow(), guide.data());
        // A second launch while the guide is up brings the guide, not the panel.
        windows.reopen();
        QVERIFY(!overlay.isVisible());

        // "Set up later" on an ordinary step defers the guide and closes the window; the panel
        // comes back.
        OnboardingState language = host.store.state();
        language.step = OnboardingStep::language;
        host.store.setState(language);
        auto* later = guide->findChild<QPushButton*>(QStringLiteral("onboarding-defer"));
        QVERIFY(later);
        QTest::mouseClick(later, Qt::LeftButton);
        QTRY_VERIFY(!guide);
        QVERIFY(!windows.onboardingWindow());
        QCOMPARE(host.store.state().disposition, OnboardingState::Disposition::deferred);
        QVERIFY(!host.store.isPresentingGuide());
        QVERIFY(!overlay.setupWindowVisible());
        QVERIFY(overlay.isVisible());

        // The next opening builds a new window, in progress again.
        windows.openOnboarding();
        QVERIFY(windows.onboardingWindow());
        QCOMPARE(host.store.state().disposition, OnboardingState::Disposition::inProgress);
        windows.onboardingWindow()->close();
        QTRY_VERIFY(!windows.onboardingWindow());
        QVERIFY(overlay.isVisible());
    }

    // A first-use tip brings the panel out when it comes. A panel the user hid with the
    // shortcut while the tip waits stays hidden through whatever changes next (a character typed
    // into a setting, the guide's store saving), until the user shows it or the next tip comes.
    void hiddenPanelStaysHiddenWhileATipWaits()
    {
        setLanguage(AppLanguage::english);
        GuideHost guideHost(OnboardingStep::ready, OnboardingState::Disposition::completed);
        test::FakeOnboardingHost& host = guideHost.host;
        host.store.replayTips();
        QVERIFY(host.store.visibleTip());

        OverlayWindow overlay;
        AppWindows windows(coordinator(), {});
        windows.setOverlay(&overlay);
        windows.setOnboardingHost(&host);
        windows.syncGuidancePresentation();
        QVERIFY(overlay.isVisible());

        overlay.toggleVisibility(); // the hide shortcut
        QTRY_VERIFY(!overlay.isVisible());
        coordinator().updateSettings([](AppSettings& settings) { settings.additionalAnswerInstructions = QStringLiteral("B"); });
        windows.applySettings(coordinator().settings());
        OnboardingState state = host.store.state();
        host.store.setState(state); // the store saves again
        windows.syncGuidancePresentation();
        QVERIFY(!overlay.isVisible());

        host.store.advanceTip();
        QVERIFY(host.store.visibleTip());
        windows.syncGuidancePresentation();
        QVERIFY(overlay.isVisible());
    }

    // The models step's "Configure OpenAI key" panel holds the settings' key editor for the
    // speech key: without it the guide has no place to enter the key the cloud service needs.
    void guideKeyPanelHoldsTheKeyEditor()
    {
        setLanguage(AppLanguage::english);
        GuideHost guideHost(OnboardingStep::models, OnboardingState::Disposition::inProgress);
        OnboardingState state = guideHost.host.store.state();
        state.localSetupReviewed = true; // the cloud service stays chosen
        guideHost.host.store.setState(state);
        guideHost.host.current.listeningService = ListeningService::openAI;
        AppWindows windows(coordinator(), {});
        windows.setOnboardingHost(&guideHost.host);
        windows.openOnboarding();
        QPointer<QWidget> guide = windows.onboardingWindow();
        QVERIFY(guide);
        QPushButton* button = nullptr;
        QTRY_VERIFY((button = guide->findChild<QPushButton*>(QStringLiteral("onboarding-cloud-key"))));
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* editor = nullptr;
        QTRY_VERIFY((editor = guide->findChild<QWidget*>(QStringLiteral("onboarding-cloud-key-editor"))));
        QVERIFY(qobject_cast<CredentialEditor*>(editor));
        QVERIFY(editor->findChild<QLineEdit*>(QStringLiteral("credential-input")));
        // The settings' presentation of the speech key: its own connection test.
        QVERIFY(editor->findChild<QPushButton*>(QStringLiteral("credential-test-connection")));
        guide->close();
        QTRY_VERIFY(!windows.onboardingWindow());
    }

    // The services page gets its four roles with the answer-trigger view and the guide's
    // answer chooser, and the knowledge page is its neighbour (built when first shown); both
    // follow the coordinator.
    void settingsWindowHasItsServicesPages()
    {
        setLanguage(AppLanguage::english);
        AppWindows windows(coordinator(), {});
        windows.openSettings(SettingsPage::services);
        auto* view = qobject_cast<SettingsView*>(windows.settingsWindow());
        QVERIFY(view);
        auto* services = view->findChild<ServicesPage*>();
        QVERIFY(services);
        QVERIFY(services->findChild<KibSettingsView*>());
        QVERIFY(!services->findChild<QWidget*>(QStringLiteral("services-answer-triggers")));
        QVERIFY(services->analysisRole());
        auto* chooser = services->analysisRole()->findChild<OnboardingAnswerConfiguration*>();
        QVERIFY(chooser);
        QVERIFY(chooser->findChild<AnalysisMetrics*>());

        // The window's role and the page's picker stay one.
        view->setServiceRole(3);
        QCOMPARE(services->role(), 3);

        // A language change made elsewhere reaches the page through the coordinator.
        setLanguage(AppLanguage::simplifiedChinese);
        auto* segment = services->findChild<QPushButton*>(QStringLiteral("service-role-0"));
        QVERIFY(segment);
        QCOMPARE(segment->text(), QStringLiteral("语音识别"));

        view->setPage(SettingsPage::knowledge);
        auto* knowledge = view->findChild<KnowledgePage*>();
        QVERIFY(knowledge && knowledge->isVisible());
    }

    // The guide's answer, permissions and ready steps show their pages in the application,
    // the answer step with the real key editor and the performance card.
    void guideShowsItsAnswerPages()
    {
        setLanguage(AppLanguage::english);
        GuideHost guideHost(OnboardingStep::analysis, OnboardingState::Disposition::inProgress);
        test::FakeOnboardingHost& host = guideHost.host;
        OnboardingState state = host.store.state();

        AppWindows windows(coordinator(), {});
        windows.setOnboardingHost(&host);
        windows.openOnboarding();
        auto* guide = qobject_cast<OnboardingView*>(windows.onboardingWindow());
        QVERIFY(guide);
        QCOMPARE(guide->presentedStep(), OnboardingStep::analysis);
        auto* page = guide->findChild<OnboardingAnalysisView*>();
        QVERIFY(page);
        QVERIFY(qobject_cast<CredentialEditor*>(page->editor()));
        QVERIFY(page->configuration());
        QVERIFY(page->configuration()->findChild<AnalysisMetrics*>());

        state.step = OnboardingStep::permissions;
        host.store.setState(state);
        QTRY_VERIFY(guide->findChild<OnboardingPermissionsView*>());
        state.step = OnboardingStep::ready;
        host.store.setState(state);
        QTRY_VERIFY(guide->findChild<OnboardingReadyView*>());
        guide->close();
        QTRY_VERIFY(!windows.onboardingWindow());
    }
};

QTEST_MAIN(AppWindowsTest)
#include "tst_appwindows.moc"
