/*
 * Tests OnboardingSetup and OnboardingDownloads against a FakeOnboardingHost. The tests set the
 * host's settings, held inventory, busy flags and store directly and read back what the code did
 * through settingsWrites, enqueued and appleInstalls. freshHost gives each test its own
 * DefaultsStore suite and an English host over a shared temporary data directory, so onboarding
 * state saved by one test is not seen by the next. The last test builds an inventory from real
 * LocalModelManager and AppleSpeechManager objects with makeOnboardingInventory and reads the
 * speech status from the resulting snapshot.
 */
#include "support/FakeOnboardingHost.h"
#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"
#include "stores/OnboardingDownloads.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cw;
using K = LocalModelKind;
using S = OnboardingCapabilityStatus;

namespace {

using FakeHost = test::FakeOnboardingHost;

} // namespace

class TestOnboardingSetup : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    // Created once in initTestCase and handed to every host as its data path.
    std::unique_ptr<QTemporaryDir> m_data;
    // Replaced by each freshHost call with a new suite, which is what keeps saved state separate
    // between tests.
    std::unique_ptr<DefaultsStore> m_defaults;
    // Numbers the suites: the first host uses onboardingsetup1, the second onboardingsetup2, and
    // so on.
    int m_suite = 0;

    std::unique_ptr<FakeHost> freshHost()
    {
        m_defaults = std::make_unique<DefaultsStore>(QStringLiteral("onboardingsetup%1").arg(++m_suite));
        auto host = std::make_unique<FakeHost>(*m_defaults, m_data->path());
        // Pins the language so every test starts from the same settings whatever the machine's
        // locale.
        host->current.language = AppLanguage::english;
        return host;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<test::TempHome>();
        m_data = std::make_unique<QTemporaryDir>();
    }
    // Released in the reverse order of creation: defaults first, then the data directory, then the
    // temporary home.
    void cleanupTestCase()
    {
        m_defaults.reset();
        m_data.reset();
        m_home.reset();
    }

    // Each row names one busy condition; the test sets only that flag and leaves the others off.
    void busyStatesRefuseChanges_data()
    {
        QTest::addColumn<QString>("busy");
        QTest::newRow("listening") << "running";
        QTest::newRow("starting or stopping") << "transitioning";
        QTest::newRow("indexing") << "indexing";
        QTest::newRow("model downloading") << "downloading";
        QTest::newRow("model queued") << "queued";
        QTest::newRow("speech asset") << "apple";
        QTest::newRow("runtime installing") << "installing";
        QTest::newRow("runtime loading") << "loading";
    }

    void busyStatesRefuseChanges()
    {
        QFETCH(QString, busy);
        auto host = freshHost();
        // A fresh host is editable, so the refusal below is caused by the single busy flag.
        QVERIFY(OnboardingSetup::canEdit(*host));
        host->running = busy == "running";
        host->transitioning = busy == "transitioning";
        host->indexing = busy == "indexing";
        if (busy == "downloading")
            host->held.downloading = K::embedding;
        if (busy == "queued")
            host->held.queued = {K::embedding};
        host->held.appleBusy = busy == "apple";
        if (busy == "installing")
            host->held.ruviState = RuviRuntimeStatus::installing;
        if (busy == "loading")
            host->held.ruviState = RuviRuntimeStatus::loading;
        QVERIFY(!OnboardingSetup::canEdit(*host));

        // Snapshots taken so the test can show that none of the four entry points writes settings,
        // changes them or changes the onboarding state.
        const AppSettings before = host->current;
        const OnboardingState stateBefore = host->store.state();
        OnboardingSetup::apply(*host);
        OnboardingSetup::applyInitialIfNeeded(*host);
        OnboardingSetup::selectSpeech(*host, ListeningService::openAI);
        OnboardingSetup::selectKnowledge(*host, true);
        QCOMPARE(host->settingsWrites, 0);
        QCOMPARE(host->current, before);
        QCOMPARE(host->store.state(), stateBefore);
    }

    void applyInitialOnce()
    {
        auto host = freshHost();
        // With the runtime unsupported, the initial setup turns automatic suggestions off even
        // though they start on.
        host->held.ruviState = RuviRuntimeStatus::unsupported;
        host->current.automaticSuggestions = true;
        QCOMPARE(host->store.state().localSetupReviewed, false);

        // The first call writes settings exactly once and marks the local setup as reviewed.
        OnboardingSetup::applyInitialIfNeeded(*host);
        QCOMPARE(host->settingsWrites, 1);
        QCOMPARE(host->current.listeningService, ListeningService::zipformer);
        QCOMPARE(host->current.embeddingService, EmbeddingService::local);
        QVERIFY(!host->current.automaticSuggestions); // the runtime cannot run here
        const OnboardingState state = host->store.state();
        QCOMPARE(state.localSetupReviewed, true);
        QVERIFY(state.wantsKnowledge);
        QCOMPARE(state.knowledgeRequested, true);
        QCOMPARE(state.speechScenario, OnboardingSpeechScenario::mixedInterview);
        QCOMPARE(state.speechManuallySelected, false);
        // Loading from defaults returns the same state, which shows the state was saved and not
        // only held in memory.
        QCOMPARE(OnboardingState::load(*m_defaults, false), state); // saved
        QVERIFY(OnboardingSetup::matches(*host, OnboardingSetup::recommendation(*host)));

        // localSetupReviewed is now true, so a second call writes nothing.
        OnboardingSetup::applyInitialIfNeeded(*host);
        QCOMPARE(host->settingsWrites, 1);

        // An old stored state without the field never has its settings rewritten.
        OnboardingState old = host->store.state();
        // A missing value is treated differently from false: it also skips the initial setup.
        old.localSetupReviewed = std::nullopt;
        host->store.setState(old);
        OnboardingSetup::applyInitialIfNeeded(*host);
        QCOMPARE(host->settingsWrites, 1);
    }

    void manualChoices()
    {
        auto host = freshHost();
        host->current.embeddingService = EmbeddingService::openAI;
        // Turning knowledge off changes only the onboarding state; the OpenAI embedding setting
        // stays and nothing is written.
        OnboardingSetup::selectKnowledge(*host, false);
        QCOMPARE(host->store.state().wantsKnowledge, false);
        QCOMPARE(host->store.state().knowledgeRequested, false);
        QCOMPARE(host->current.embeddingService, EmbeddingService::openAI);
        QCOMPARE(host->settingsWrites, 0);

        // Turning knowledge on switches embedding to the local service.
        OnboardingSetup::selectKnowledge(*host, true);
        QCOMPARE(host->current.embeddingService, EmbeddingService::local);
        QCOMPARE(host->store.state().knowledgeRequested, true);

        OnboardingSetup::selectSpeech(*host, ListeningService::paraformer);
        QCOMPARE(host->current.listeningService, ListeningService::paraformer);
        QCOMPARE(host->store.state().speechManuallySelected, true);

        // Applying the recommendation clears the manual choice again.
        OnboardingState state = host->store.state();
        // The multilingual meeting scenario recommends OpenAI listening with an unrestricted
        // language and with suggestions on.
        state.speechScenario = OnboardingSpeechScenario::multilingualMeeting;
        host->store.setState(state);
        OnboardingSetup::apply(*host);
        QCOMPARE(host->current.listeningService, ListeningService::openAI);
        QCOMPARE(host->current.liveSpeechLanguage, LiveSpeechLanguage::unrestricted);
        QVERIFY(host->current.automaticSuggestions);
        QCOMPARE(host->store.state().speechManuallySelected, false);
    }

    void downloadStarter_data()
    {
        QTest::addColumn<QString>("situation");
        // Each inner list is one enqueue call. Calls{} means start never enqueued, while Calls{{}}
        // means it enqueued once with an empty list.
        QTest::addColumn<QList<QList<K>>>("enqueued");
        QTest::addColumn<QList<AppleSpeechLanguage>>("appleInstalls");

        using Calls = QList<QList<K>>;
        using Apple = QList<AppleSpeechLanguage>;
        QTest::newRow("mock") << "mock" << Calls{} << Apple{};
        QTest::newRow("listening") << "running" << Calls{} << Apple{};
        QTest::newRow("starting") << "transitioning" << Calls{} << Apple{};
        QTest::newRow("indexing") << "indexing" << Calls{} << Apple{};
        // Both missing models go in a single call, speech before embedding.
        QTest::newRow("speech and knowledge missing") << "missing" << Calls{{K::terminologySpeech, K::embedding}} << Apple{};
        // A failed speech download is queued again; the installed embedding model is not.
        QTest::newRow("failed download is retried") << "failed" << Calls{{K::terminologySpeech}} << Apple{};
        QTest::newRow("queued and downloading are left alone") << "inflight" << Calls{{}} << Apple{};
        QTest::newRow("nothing to start still enqueues") << "installed" << Calls{{}} << Apple{};
        QTest::newRow("speech asset") << "apple" << Calls{{}} << Apple{AppleSpeechLanguage::english};
        QTest::newRow("speech asset already downloading") << "appleBusy" << Calls{{}} << Apple{};
        // The runtime is wanted but not installed, yet start only enqueues an empty list and
        // installs nothing.
        QTest::newRow("runtime never started") << "ruvi" << Calls{{}} << Apple{};
    }

    void downloadStarter()
    {
        QFETCH(QString, situation);
        QFETCH(QList<QList<K>>, enqueued);
        QFETCH(QList<AppleSpeechLanguage>, appleInstalls);

        auto host = freshHost();
        host->mock = situation == "mock";
        host->running = situation == "running";
        host->transitioning = situation == "transitioning";
        host->indexing = situation == "indexing";
        // Knowledge is wanted and embedding is local, so the embedding model is a needed resource.
        // Suggestions are off, so the runtime is needed only in the runtime row.
        OnboardingState state = host->store.state();
        state.wantsKnowledge = true;
        host->store.setState(state);
        host->current.embeddingService = EmbeddingService::local;
        host->current.automaticSuggestions = false;
        if (situation == "failed") {
            host->held.failedDownloads = {K::terminologySpeech};
            host->held.installed = {K::embedding};
        } else if (situation == "inflight") {
            host->held.downloading = K::terminologySpeech;
            host->held.queued = {K::embedding};
        } else if (situation == "installed") {
            host->held.installed = {K::terminologySpeech, K::embedding};
        } else if (situation == "apple" || situation == "appleBusy") {
            host->held.installed = {K::embedding};
            host->current.listeningService = ListeningService::apple;
            host->current.appleSpeechLanguage = AppleSpeechLanguage::english;
            // The asset has been checked and found available but is not listed as installed, so
            // start requests one English install unless the asset is already busy.
            host->held.appleAvailable = true;
            host->held.appleChecked = true;
            host->held.appleBusy = situation == "appleBusy";
        } else if (situation == "ruvi") {
            host->held.installed = {K::terminologySpeech, K::embedding};
            host->current.automaticSuggestions = true;
            host->held.ruviState = RuviRuntimeStatus::notInstalled;
            // Confirms the snapshot really lists resources, so an empty enqueue shows a choice not
            // to start them rather than nothing to do.
            QVERIFY(!OnboardingSetup::snapshot(*host).resources.isEmpty());
        }
        const OnboardingState before = host->store.state();
        OnboardingDownloads::start(*host);
        QCOMPARE(host->enqueued, enqueued);
        QCOMPARE(host->appleInstalls, appleInstalls);
        QCOMPARE(host->settingsWrites, 0);
        // start never writes settings or changes the onboarding state, whatever it enqueues.
        QCOMPARE(host->store.state(), before);
    }

    void skipAdvancesAndStores()
    {
        auto host = freshHost();
        OnboardingState state = host->store.state();
        state.step = OnboardingStep::models;
        host->store.setState(state);
        // Skipping from the models step moves to analysis and saves the step.
        OnboardingDownloads::skip(*host);
        QCOMPARE(host->store.state().step, OnboardingStep::analysis);
        QCOMPARE(OnboardingState::load(*m_defaults, false).step, OnboardingStep::analysis);
        QVERIFY(host->enqueued.isEmpty() && host->appleInstalls.isEmpty());

        state.step = OnboardingStep::ready;
        host->store.setState(state);
        // At the ready step, skip leaves the step where it is.
        OnboardingDownloads::skip(*host);
        QCOMPARE(host->store.state().step, OnboardingStep::ready);
    }

    // On Linux the on-device speech manager still records the language it checked, so a
    // user whose settings hold that engine sees it unavailable instead of waiting for a
    // check that never ends.
    void inventoryFromTheManagers()
    {
        // An empty models directory, so the local manager reports nothing installed, downloading
        // or queued.
        QTemporaryDir models;
        LocalModelManager local(models.path());
        AppleSpeechManager apple;
        AppSettings settings;
        settings.listeningService = ListeningService::apple;
        settings.appleSpeechLanguage = AppleSpeechLanguage::english;
        OnboardingInventoryInputs inputs;
        inputs.ruviState = RuviRuntimeStatus::unsupported;
        inputs.cloudKeyConfigured = true;

        OnboardingSetupInventory inventory = makeOnboardingInventory(local, apple, settings, inputs);
        // Before any refresh the speech manager has checked no language.
        QVERIFY(!inventory.appleChecked);
        QVERIFY(inventory.installed.isEmpty() && !inventory.downloading && inventory.queued.isEmpty());
        QVERIFY(inventory.cloudKeyConfigured);

        // After checking English, the language counts as checked but not installed, and with the
        // setup reviewed the speech feature reports unavailable.
        QCoro::waitFor(apple.refresh(AppleSpeechLanguage::english));
        inventory = makeOnboardingInventory(local, apple, settings, inputs);
        QVERIFY(inventory.appleChecked);
        QVERIFY(!inventory.appleInstalled);
        OnboardingState state;
        state.localSetupReviewed = true;
        QCOMPARE(OnboardingSetupSnapshot(settings, state, inventory)[OnboardingSetupSnapshot::Feature::speech].status,
                 S::unavailable);

        // A check of the other language is not a check of the chosen one.
        settings.appleSpeechLanguage = AppleSpeechLanguage::chinese;
        QVERIFY(!makeOnboardingInventory(local, apple, settings, inputs).appleChecked);
    }
};

QTEST_GUILESS_MAIN(TestOnboardingSetup)
#include "tst_onboardingsetup.moc"
