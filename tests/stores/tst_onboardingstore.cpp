/*
 * Tests OnboardingStore: how it decides whether this is a new install from defaults keys and
 * earlier data folders, which guide and tour dispositions follow from that, and that both are
 * saved back. The visible tip comes from the tour state together with whether the guide is on
 * screen. Each test uses a new DefaultsStore suite under a temporary home, and most use their own
 * QTemporaryDir as the data folder.
 */
#include "core/AppSettings.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cw;

class TestOnboardingStore : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    // Numbers the suites: onboardingstore1, onboardingstore2, and so on, so no test sees another's
    // saved values.
    int m_suite = 0;

    std::unique_ptr<DefaultsStore> freshDefaults()
    {
        return std::make_unique<DefaultsStore>(QStringLiteral("onboardingstore%1").arg(++m_suite));
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }
    void cleanupTestCase() { m_home.reset(); }

    void newInstallMatrix_data()
    {
        // Sets whether the guide key is absent, holds valid JSON or holds text that cannot be
        // parsed.
        QTest::addColumn<QString>("storedGuide");  // "", "readable", "unreadable"
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("folder");       // earlier-data folder to fill, "" for none
        QTest::addColumn<bool>("folderHasEntry");
        QTest::addColumn<bool>("newInstall");
        QTest::addColumn<int>("disposition");
        QTest::addColumn<int>("tour");

        using D = OnboardingState::Disposition;
        using T = OverlayTourState::Disposition;
        QTest::newRow("fresh") << "" << false << "" << false << true << int(D::inProgress) << int(T::pending);
        // Only a folder with an entry counts as earlier data; an empty sessions folder still means
        // a new install.
        QTest::newRow("empty sessions folder") << "" << false << "sessions" << false << true << int(D::inProgress) << int(T::pending);
        // The settings key alone is enough to mark an existing user and dismiss the tour.
        QTest::newRow("settings only") << "" << true << "" << false << false << int(D::existingUser) << int(T::dismissed);
        QTest::newRow("knowledge data") << "" << false << "knowledge" << true << false << int(D::existingUser) << int(T::dismissed);
        QTest::newRow("sessions data") << "" << false << "sessions" << true << false << int(D::existingUser) << int(T::dismissed);
        QTest::newRow("history data") << "" << false << "history" << true << false << int(D::existingUser) << int(T::dismissed);
        QTest::newRow("Ruvi data") << "" << false << "Ruvi" << true << false << int(D::existingUser) << int(T::dismissed);
        // Only the knowledge, sessions, history and Ruvi folders count; a filled Models folder
        // still means a new install.
        QTest::newRow("other folder is no data") << "" << false << "Models" << true << true << int(D::inProgress) << int(T::pending);
        // A readable stored guide keeps its deferred disposition, and the tour is dismissed
        // because this is not a new install.
        QTest::newRow("stored guide") << "readable" << false << "" << false << false << int(D::deferred) << int(T::dismissed);
        // A key that exists counts as saved even when it cannot be read.
        QTest::newRow("unreadable guide") << "unreadable" << false << "" << false << false << int(D::inProgress) << int(T::dismissed);
    }

    void newInstallMatrix()
    {
        QFETCH(QString, storedGuide);
        QFETCH(bool, settings);
        QFETCH(QString, folder);
        QFETCH(bool, folderHasEntry);
        QFETCH(bool, newInstall);
        QFETCH(int, disposition);
        QFETCH(int, tour);

        QTemporaryDir data;
        auto defaults = freshDefaults();
        if (storedGuide == "readable")
            defaults->setData(OnboardingState::defaultsKey,
                              R"({"version":1,"step":3,"disposition":"deferred","prefersTyping":false,"wantsKnowledge":false})");
        else if (storedGuide == "unreadable")
            defaults->setData(OnboardingState::defaultsKey, "{");
        if (settings)
            defaults->setData(AppSettings::defaultsKey, "{}");
        if (!folder.isEmpty()) {
            QVERIFY(QDir(data.path()).mkpath(folder));
            if (folderHasEntry) {
                // Opening for writing creates an empty file, which is enough to make the folder
                // non-empty.
                QFile entry(data.filePath(folder + "/entry"));
                QVERIFY(entry.open(QIODevice::WriteOnly));
            }
        }

        // The constructor alone decides the new-install flag and the initial dispositions.
        OnboardingStore store(*defaults, data.path());
        QCOMPARE(store.isNewInstall(), newInstall);
        QCOMPARE(int(store.state().disposition), disposition);
        QCOMPARE(int(store.tour().disposition), tour);
        // The tour always begins at its first step, whatever the disposition.
        QCOMPARE(store.tour().step, OverlayTourState::Step::start);
        QVERIFY(!store.isPresentingGuide());

        // Both keys hold a readable value right after creation.
        QCOMPARE(OnboardingState::decode(*defaults->data(OnboardingState::defaultsKey)), store.state());
        QCOMPARE(OverlayTourState::decode(*defaults->data(OverlayTourState::defaultsKey)), store.tour());
    }

    void missingDataFolderIsEmpty()
    {
        auto defaults = freshDefaults();
        // A data folder that does not exist is treated as holding no earlier data.
        OnboardingStore store(*defaults, m_home->path() + "/does-not-exist");
        QVERIFY(store.isNewInstall());
    }

    void guideOperationsSave()
    {
        QTemporaryDir data;
        auto defaults = freshDefaults();
        OnboardingStore store(*defaults, data.path());
        QSignalSpy changed(&store, &OnboardingStore::stateChanged);

        OnboardingState state = store.state();
        // Three advances from the first step reach the analysis step, which reopen after deferring
        // keeps.
        state.advance();
        state.advance();
        state.advance();
        store.setState(state);
        store.deferSetup();
        QCOMPARE(OnboardingState::load(*defaults, false).disposition, OnboardingState::Disposition::deferred);
        // Reopening after a deferral keeps the step and only sets the disposition back to in
        // progress.
        store.reopen();
        QCOMPARE(store.state().step, OnboardingStep::analysis);
        QCOMPARE(store.state().disposition, OnboardingState::Disposition::inProgress);

        store.complete();
        QCOMPARE(OnboardingState::load(*defaults, false).disposition, OnboardingState::Disposition::completed);
        // Reopening after completion starts again at the language step.
        store.reopen();
        QCOMPARE(store.state().step, OnboardingStep::language);
        QCOMPARE(OnboardingState::load(*defaults, false), store.state());
        // One signal each for setState, deferSetup, reopen, complete and the second reopen.
        QCOMPARE(changed.count(), 5);

        // A second store over the same suite sees the saved value and no new install.
        OnboardingStore again(*defaults, data.path());
        QCOMPARE(again.state(), store.state());
        // The guide key saved by the first store is now present, so the suite is no longer a new
        // install.
        QVERIFY(!again.isNewInstall());
    }

    void tipsAndVisibility()
    {
        QTemporaryDir data;
        auto defaults = freshDefaults();
        OnboardingStore store(*defaults, data.path());
        QSignalSpy visible(&store, &OnboardingStore::visibleTipChanged);
        // A pending tour shows no tip.
        QCOMPARE(store.visibleTip(), std::nullopt); // pending

        store.setPresentingGuide(true);
        // Entering the overlay turns a pending tour active.
        store.enterOverlay(); // the tour is active, but the guide is on screen
        QCOMPARE(store.tour().disposition, OverlayTourState::Disposition::active);
        QCOMPARE(store.visibleTip(), std::nullopt);
        store.setPresentingGuide(false);
        // Hiding the guide reveals the tip at the tour's current step.
        QCOMPARE(store.visibleTip(), OverlayTourState::Step::start);

        // Each advance saves the tour as well as moving to the next tip.
        store.advanceTip();
        QCOMPARE(store.visibleTip(), OverlayTourState::Step::answer);
        QCOMPARE(OverlayTourState::load(*defaults, false), store.tour());

        store.dismissTips();
        // Dismissing keeps the step that was reached and only changes the disposition.
        QCOMPARE(store.tour(), (OverlayTourState{OverlayTourState::Step::answer, OverlayTourState::Disposition::dismissed}));
        QCOMPARE(store.visibleTip(), std::nullopt);
        store.enterOverlay(); // a dismissed tour stays dismissed, and is saved
        QCOMPARE(store.tour().disposition, OverlayTourState::Disposition::dismissed);
        QCOMPARE(OverlayTourState::load(*defaults, true), store.tour());

        store.replayTips();
        QCOMPARE(store.visibleTip(), OverlayTourState::Step::start);
        // Four advances from the start reach captureExclusion, and the tour then reports finished
        // while staying on that last step.
        for (int i = 0; i < 4; ++i)
            store.advanceTip();
        QCOMPARE(store.tour(), (OverlayTourState{OverlayTourState::Step::captureExclusion, OverlayTourState::Disposition::finished}));
        QCOMPARE(OverlayTourState::load(*defaults, true), store.tour());
        // Only a lower bound is checked, since every change of the visible tip emits the signal.
        QVERIFY(visible.count() >= 8);
    }
};

QTEST_GUILESS_MAIN(TestOnboardingStore)
#include "tst_onboardingstore.moc"
