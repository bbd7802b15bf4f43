/*
 * Checks what constructing an AppCoordinator leaves in user defaults, key state, knowledge index
 * and setup guide, and how later settings writes reach what was built from them. Each test makes a
 * fresh CoordinatorHarness and lets it build the coordinator. Stored settings are read back
 * through a separate DefaultsStore and compared with c->settings(). Tests cover the first-run
 * judgement and its settings, the mock and onboarding-preview suites, and a knowledge folder that
 * cannot be opened. They also cover the live key following whether a selected service needs it,
 * and settings changes that stop translation, reset the embedding check, switch the speech
 * runtime, register hotkeys or filter professional terms.
 */
#include "CoordinatorFixture.h"

#include "knowledge/KnowledgeIndex.h"
#include "hotkeys/HotkeyStore.h"
#include "stores/LocalModelManager.h"
#include "stores/OnboardingStore.h"
#include "core/OnboardingState.h"
#include "stores/TranscriptTranslationStore.h"
#include "support/DefaultsStore.h"
#include "support/FakeReasoningProvider.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Key status shown when no selected service uses the OpenAI credential.
const QString notRequired = QStringLiteral("OpenAI is not required by the selected local services.");

// Loads from the given store, so a test sees what was written rather than the coordinator's copy.
AppSettings storedSettings(DefaultsStore& defaults) { return AppSettings::load(defaults); }

} // namespace

// What construction leaves behind, and how a settings write reaches the running parts.
class ConstructionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newInstallationGetsTheFirstRunSettings()
    {
        CoordinatorHarness h;
        // A fresh harness home with nothing stored is judged a new installation.
        auto c = h.make();
        DefaultsStore defaults;
        const AppSettings stored = storedSettings(defaults);
        // The first-run choices: zipformer listening, local embeddings and separate OpenAI
        // reasoning.
        QCOMPARE(stored.listeningService, ListeningService::zipformer);
        QCOMPARE(stored.embeddingService, EmbeddingService::local);
        QCOMPARE(stored.reasoningService, ReasoningService::separateOpenAI);
        // Question detection cannot run on this processor.
        QVERIFY(!stored.automaticSuggestions);
        // The coordinator's settings match what it wrote.
        QCOMPARE(c->settings(), stored);
        // No selected service needs the live key, so none is held.
        QCOMPARE(c->keyStatus(), notRequired);
        QVERIFY(!c->hasAPIKey());
        // The analysis key still becomes available, asynchronously, for the separate reasoning
        // service.
        QTRY_VERIFY(c->hasAnalysisKey());
        QVERIFY(c->knowledge());
        QVERIFY(c->knowledgeDocuments().isEmpty());
        QCOMPARE(c->statusMessage(), QStringLiteral("Ready — type a question or start listening"));
    }

    void existingInstallationKeepsItsSettings()
    {
        CoordinatorHarness h;
        {
            DefaultsStore defaults;
            AppSettings saved;
            saved.listeningService = ListeningService::openAI;
            saved.reasoningService = ReasoningService::sharedOpenAI;
            saved.automaticSuggestions = true;
            saved.save(defaults);
        }
        auto c = h.make();
        QCOMPARE(c->settings().listeningService, ListeningService::openAI);
        // The embedding service was not set before saving, so this is the AppSettings default,
        // kept rather than replaced by the first-run choice.
        QCOMPARE(c->settings().embeddingService, EmbeddingService::openAI);
        QVERIFY(c->settings().automaticSuggestions);
        // The cloud engine needs the live key: it is read without asking the user.
        QTRY_VERIFY(c->hasAPIKey());
        // The cached key is the harness key.
        QCOMPARE(c->cachedKey(), std::optional(QStringLiteral("sk-test-key")));
        // Shared OpenAI reasoning reports that it uses the live credential.
        QCOMPARE(c->analysisKeyStatus(), QStringLiteral("Using the Live service credential."));
    }

    // The setup guide's store decides whether this is a new installation; only then are the
    // first-run settings written, and automatic suggestions follow the detection runtime.
    void firstRunFollowsTheSetupGuidesJudgement_data()
    {
        QTest::addColumn<QString>("earlier");   // a file made in the data folder first
        QTest::addColumn<bool>("guideStored");  // setup-guide state stored before
        QTest::addColumn<bool>("supported");    // the detection runtime could run here
        // Expected new-install judgement, and so whether first-run settings are written.
        QTest::addColumn<bool>("rewritten");
        // An empty home with nothing stored is a new installation.
        QTest::newRow("empty home") << QString() << false << false << true;
        QTest::newRow("supported runtime") << QString() << false << true << true;
        QTest::newRow("guide state stored") << QString() << true << false << false;
        // A session file or a Ruvi folder counts as earlier use; an unrelated file does not.
        QTest::newRow("earlier session") << QStringLiteral("sessions/old.json") << false << false << false;
        QTest::newRow("earlier runtime files") << QStringLiteral("Ruvi/cache.bin") << false << false << false;
        QTest::newRow("unrelated file") << QStringLiteral("notes/readme.txt") << false << false << true;
    }

    void firstRunFollowsTheSetupGuidesJudgement()
    {
        QFETCH(QString, earlier);
        QFETCH(bool, guideStored);
        QFETCH(bool, supported);
        QFETCH(bool, rewritten);
        CoordinatorHarness h;
        if (!earlier.isEmpty()) {
            // The file goes under the data directory, with its parent folders made first.
            const QString path = AppPaths::dataDirectory(false) + QLatin1Char('/') + earlier;
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        if (guideStored) {
            DefaultsStore defaults;
            // Storing "{}" under the guide's key is enough to count as stored guide state.
            defaults.setString(OnboardingState::defaultsKey, QStringLiteral("{}"));
        }
        auto o = h.options();
        // The detection runtime's support check returns the row's value.
        o.ruviEnvironment.platformSupported = [supported] { return supported; };
        auto c = h.make(std::move(o));

        // The coordinator is read through its OnboardingHost interface.
        OnboardingHost& host = *c;
        QCOMPARE(host.onboarding().isNewInstall(), rewritten);
        // The runtime is unsupported exactly when the row says so.
        QCOMPARE(c->ruvi().state() == RuviRuntimeManager::State::unsupported, !supported);
        DefaultsStore defaults;
        const AppSettings stored = storedSettings(defaults);
        QCOMPARE(stored, c->settings());
        // Rewritten rows get the first-run values, with automatic suggestions on only where
        // detection is supported; the others keep the AppSettings defaults.
        QCOMPARE(stored.embeddingService, rewritten ? EmbeddingService::local : AppSettings().embeddingService);
        QCOMPARE(stored.reasoningService,
                 rewritten ? ReasoningService::separateOpenAI : AppSettings().reasoningService);
        QCOMPARE(stored.automaticSuggestions, rewritten ? supported : AppSettings().automaticSuggestions);
        // The guide's own state is readable from now on, whatever was stored.
        QVERIFY(defaults.contains(OnboardingState::defaultsKey));
    }

    // The setup guide reads the application's state through the coordinator.
    void inventoryReportsTheApplicationsState()
    {
        CoordinatorHarness h;
        // A local coordinator with no Ruvi runtime, no Apple transcriber and no cloud key, but
        // with the terminology speech model installed.
        auto c = h.makeLocal();
        const OnboardingHost& host = *c;
        OnboardingSetupInventory inventory = host.inventory();
        QCOMPARE(inventory.ruviState, RuviRuntimeStatus::unsupported);
        QVERIFY(!inventory.ruviInstalled);
        QVERIFY(!inventory.appleAvailable);
        QVERIFY(!inventory.cloudKeyConfigured);
        QVERIFY(inventory.installed.contains(LocalModelKind::terminologySpeech));
        QCOMPARE(inventory.speechRuntime, CapabilityRuntimeState::idle);

        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        // Starting brings the reported speech runtime to ready.
        QTRY_COMPARE(host.inventory().speechRuntime, CapabilityRuntimeState::ready);
        cw::test::waitFor(c->stop(false));

        // Shared OpenAI reasoning needs the cloud key, so it is read and reported as configured.
        c->updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::sharedOpenAI; });
        QTRY_VERIFY(host.inventory().cloudKeyConfigured);

        // No on-device transcriber here: the install fails with the reason and says so.
        c->installAppleSpeech(c->settings().appleSpeechLanguage);
        QTRY_VERIFY(host.inventory().appleFailed);
        // The failed install is not left busy.
        QVERIFY(!host.inventory().appleBusy);
    }

    void mockRunsUseTheirOwnSettings_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("mock") << false;
        QTest::newRow("onboarding preview") << true;
    }

    void mockRunsUseTheirOwnSettings()
    {
        QFETCH(bool, preview);
        CoordinatorHarness h;
        // The variables are set only around make and removed right after, so later tests do not
        // see them.
        qputenv("CUEWRIGHT_MOCK", "1");
        if (preview)
            qputenv("CUEWRIGHT_ONBOARDING_PREVIEW", "1");
        auto c = h.make(true);
        qunsetenv("CUEWRIGHT_MOCK");
        qunsetenv("CUEWRIGHT_ONBOARDING_PREVIEW");
        // Each mode uses its own defaults suite.
        QCOMPARE(c->settingsDefaults().suite(),
                 preview ? DefaultsStore::onboardingPreviewSuite : DefaultsStore::mockSuite);
        // Only the onboarding preview rewrites a new installation's settings.
        QCOMPARE(c->settings().embeddingService, preview ? EmbeddingService::local : EmbeddingService::openAI);
        DefaultsStore standard;
        // Neither mode touches the standard suite or reads the keyring.
        QVERIFY(!standard.contains(AppSettings::defaultsKey));
        QCOMPARE(h.keyring->reads.load(), 0);
    }

    void unopenableKnowledgeLeavesTheCoordinatorUsable()
    {
        CoordinatorHarness h;
        // A regular file where the knowledge folder should be, so opening it fails.
        const QString blocked = h.home.path() + QStringLiteral("/not-a-folder");
        {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        auto o = h.options(true);
        o.mockKnowledgeDirectory = blocked;
        auto c = h.make(std::move(o));
        // No index, an explanation in the knowledge message and an empty document list.
        QVERIFY(!c->knowledge());
        QVERIFY(!c->knowledgeMessage().isEmpty());
        QVERIFY(c->knowledgeDocuments().isEmpty());
        cw::test::waitFor(c->refreshKnowledge()); // returns at once
        // Listening still starts and stops without the index.
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        cw::test::waitFor(c->stop(false));
    }

    void everyWriteSavesAndNotifies()
    {
        CoordinatorHarness h;
        auto c = h.make();
        QSignalSpy changes(c.get(), &AppCoordinator::settingsChanged);
        // Removing the stored settings first shows that the next write saves them.
        c->settingsDefaults().remove(AppSettings::defaultsKey);
        // Writing unchanged settings still saves and emits once.
        c->setSettings(c->settings());
        QCOMPARE(changes.count(), 1);
        QVERIFY(c->settingsDefaults().contains(AppSettings::defaultsKey));
        c->updateSettings([](AppSettings& s) { s.transcriptFontSize = 15; });
        QCOMPARE(changes.count(), 2);
        // The written font size is read back from the store as 15.0.
        QCOMPARE(storedSettings(c->settingsDefaults()).transcriptFontSize, 15.0);
    }

    void liveKeyFollowsWhetherItIsNeeded()
    {
        CoordinatorHarness h;
        auto c = h.make();
        QCOMPARE(c->keyStatus(), notRequired);
        // Shared OpenAI reasoning makes the live key needed, so it is read and reported available.
        c->updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::sharedOpenAI; });
        QCOMPARE(c->analysisKeyStatus(), QStringLiteral("Using the Live service credential."));
        QTRY_VERIFY(c->hasAPIKey());
        QCOMPARE(c->keyStatus(), CredentialState::availableMessage);

        // With DeepSeek reasoning the live key is not needed again: status reverts and the cached
        // key is dropped, while the analysis key is still read.
        c->updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::deepSeek; });
        QCOMPARE(c->keyStatus(), notRequired);
        QVERIFY(!c->hasAPIKey());
        QVERIFY(!c->cachedKey());
        QTRY_VERIFY(c->hasAnalysisKey());
    }

    void answerServiceChangesStopTheTranslation_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stops");
        QTest::newRow("answer service") << "service" << true;
        QTest::newRow("answer model") << "model" << true;
        QTest::newRow("address of the selected preset") << "address" << true;
        QTest::newRow("font size") << "font" << false;
    }

    void answerServiceChangesStopTheTranslation()
    {
        QFETCH(QString, change);
        QFETCH(bool, stops);
        CoordinatorHarness h;
        auto c = h.make();
        // Qwen is selected before translation starts, so each row's change hits the active answer
        // service.
        c->updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::qwen; });
        // Translation runs on a fake reasoning provider.
        c->translation().start(TranscriptTranslationStore::Language::english,
                               std::make_shared<FakeReasoningProvider>(), {});
        QVERIFY(c->translation().enabled());
        // Each row changes one setting: the service, the Qwen model, the Qwen address or the font
        // size.
        c->updateSettings([&change](AppSettings& s) {
            if (change == "service")
                s.reasoningService = ReasoningService::kimi;
            else if (change == "model")
                s.qwenConnection.model = QStringLiteral("qwen-other");
            else if (change == "address")
                s.qwenConnection.baseURL = QStringLiteral("https://qwen.example.com/v1");
            else
                s.transcriptFontSize = 16;
        });
        // Only the font size row leaves translation running.
        QCOMPARE(c->translation().enabled(), !stops);
    }

    void embeddingChangesResetTheCheck()
    {
        CoordinatorHarness h;
        auto c = h.make();
        QSignalSpy verification(c.get(), &AppCoordinator::embeddingVerificationChanged);
        c->updateSettings([](AppSettings& s) { s.embeddingModel = QStringLiteral("text-embedding-3-large"); });
        // A model change emits one verification change and leaves the check idle.
        QCOMPARE(verification.count(), 1);
        QCOMPARE(c->embeddingVerification(), ServiceVerification::idle());
        c->updateSettings([](AppSettings& s) { s.transcriptFontSize = 13; });
        // An unrelated change emits nothing.
        QCOMPARE(verification.count(), 1);
    }

    void speechRuntimeFollowsTheSelectedService()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        // Nothing is running yet, so the selected service's runtime is idle.
        QCOMPARE(c->currentSpeechRuntime(), CapabilityRuntimeState::idle);
        cw::test::waitFor(c->start());
        QTRY_COMPARE(c->currentSpeechRuntime(), CapabilityRuntimeState::ready);
        c->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::paraformer; });
        // The selected service now differs from the one running: its runtime is idle while the
        // running engine still reports ready.
        QCOMPARE(c->currentSpeechRuntime(), CapabilityRuntimeState::idle);
        QCOMPARE(c->speechRuntime(), CapabilityRuntimeState::ready);
        c->updateSettings([](AppSettings& s) { s.appleSpeechLanguage = AppleSpeechLanguage::english; });
        c->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::zipformer; });
        // Switching back to the running service reports ready again, despite the Apple language
        // change in between.
        QCOMPARE(c->currentSpeechRuntime(), CapabilityRuntimeState::ready);
        cw::test::waitFor(c->stop(false));
    }

    void shortcutChangesReachTheShell()
    {
        CoordinatorHarness h;
        auto c = h.make();
        int registrations = 0;
        // Counts how often the shell is asked to register hotkeys again.
        c->onHotkeysChanged = [&registrations] { ++registrations; };
        // The overlay toggle's combination is taken: refused, the shell is not bothered.
        QVERIFY(!c->updateHotkey(HotkeyStore::defaultToggleOverlay, SuggestionMode::reply));
        QCOMPARE(registrations, 0);
        // The refused change leaves the reply shortcut at its default.
        QCOMPARE(c->hotkeys().combo(SuggestionMode::reply), HotkeyStore::defaultCombos.at(SuggestionMode::reply));
        // Setting recap to its default combination is accepted and notifies the shell once.
        QVERIFY(c->updateHotkey(HotkeyStore::defaultCombos.at(SuggestionMode::recap), SuggestionMode::recap));
        QCOMPARE(registrations, 1);
        // The store shares the settings' user defaults.
        QVERIFY(c->settingsDefaults().contains(HotkeyStore::combosKey));
    }

    void professionalTermsNeedTheHotwordModel()
    {
        CoordinatorHarness h;
        auto c = h.make();
        c->updateSettings([](AppSettings& s) {
            // One ASCII term and one accented term, with terms enabled.
            s.professionalTerms = {QStringLiteral("ab"), QStringLiteral("é")};
            s.professionalTermsEnabled = true;
        });
        QVERIFY(c->activeProfessionalTerms().isEmpty()); // model not installed
        // The hotword model folder under the local models root; creating it with a tokens file
        // counts as installed here.
        const QString folder = c->localModels().root() + QStringLiteral("/zipformer-streaming-zh-en-hotwords-v1");
        QVERIFY(QDir().mkpath(folder));
        QFile tokens(folder + QStringLiteral("/tokens.txt"));
        QVERIFY(tokens.open(QIODevice::WriteOnly));
        // The tokens file lists only A and B.
        tokens.write("A 1\nB 2\n");
        tokens.close();
        // Only "AB" comes back: the terms appear upper-cased, and "é", with no matching token, is
        // left out.
        QCOMPARE(c->activeProfessionalTerms(), QStringList{QStringLiteral("AB")});
        c->updateSettings([](AppSettings& s) { s.professionalTermsEnabled = false; });
        // Disabling the terms empties the list even with the model installed.
        QVERIFY(c->activeProfessionalTerms().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ConstructionTest)
#include "tst_construction.moc"
