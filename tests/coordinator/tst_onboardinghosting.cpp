#include "CoordinatorFixture.h"

#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"
#include "support/ScriptedOnDeviceSpeech.h"

#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

using RuviState = RuviRuntimeManager::State;

RuviRuntimeEnvironment heldRuviEnvironment(bool supported, std::shared_ptr<int> bootstraps)
{
    return heldRuviDownload(supported, 0.25, QStringLiteral("12 MB of 48 MB"), std::move(bootstraps));
}

} // namespace

// The setup guide's actions and work detail, reaching the managers the coordinator owns.
class OnboardingHostingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // This machine cannot run the detection model: preparing it starts nothing and the
    // guide goes on seeing the unsupported state and the manager's own explanation.
    // The guide redraws on the host's watch alone: every change of what it reads reaches
    // the watcher, and nothing does once the watcher is gone.
    void watchReportsEverythingTheGuideReads_data()
    {
        QTest::addColumn<std::function<void(AppCoordinator&)>>("change");
        using E = std::function<void(AppCoordinator&)>;
        QTest::newRow("listening") << E([](AppCoordinator& c) { Q_EMIT c.isRunningChanged(true); });
        QTest::newRow("transition") << E([](AppCoordinator& c) { Q_EMIT c.isTransitioningChanged(true); });
        QTest::newRow("indexing flag") << E([](AppCoordinator& c) { Q_EMIT c.isIndexingChanged(false); });
        QTest::newRow("settings") << E([](AppCoordinator& c) { c.updateSettings([](AppSettings& s) { s.mode = OperatingMode::inPerson; }); });
        QTest::newRow("cloud key") << E([](AppCoordinator& c) { Q_EMIT c.hasAPIKeyChanged(true); });
        QTest::newRow("speech runtime") << E([](AppCoordinator& c) { Q_EMIT c.speechRuntimeChanged(CapabilityRuntimeState::ready); });
        QTest::newRow("retrieval preparing") << E([](AppCoordinator& c) { Q_EMIT c.isPreparingRetrievalChanged(true); });
        QTest::newRow("download progress") << E([](AppCoordinator& c) { Q_EMIT c.localModels().downloadProgressChanged(); });
        QTest::newRow("transfer line") << E([](AppCoordinator& c) { Q_EMIT c.localModels().transferStatusChanged(); });
        QTest::newRow("download failure") << E([](AppCoordinator& c) { Q_EMIT c.localModels().failuresChanged(); });
        QTest::newRow("downloading") << E([](AppCoordinator& c) { Q_EMIT c.localModels().downloadingChanged(); });
        QTest::newRow("queued") << E([](AppCoordinator& c) { Q_EMIT c.localModels().queuedChanged(); });
        QTest::newRow("installed") << E([](AppCoordinator& c) { Q_EMIT c.localModels().installedChanged(); });
        QTest::newRow("model message") << E([](AppCoordinator& c) { Q_EMIT c.localModels().messageChanged(); });
        QTest::newRow("model health") << E([](AppCoordinator& c) { Q_EMIT c.localModels().healthChanged(); });
        QTest::newRow("on-device speech busy") << E([](AppCoordinator& c) { Q_EMIT c.appleSpeech().busyChanged(true); });
        QTest::newRow("question detection") << E([](AppCoordinator& c) { Q_EMIT c.ruvi().changed(); });
    }

    void watchReportsEverythingTheGuideReads()
    {
        QFETCH(std::function<void(AppCoordinator&)>, change);
        CoordinatorHarness h;
        auto c = h.make();
        int calls = 0;
        auto watcher = std::make_unique<QObject>();
        static_cast<OnboardingHost&>(*c).watch(watcher.get(), [&calls] { ++calls; });
        change(*c);
        QVERIFY(calls > 0);
        watcher.reset();
        const int before = calls;
        change(*c);
        QCOMPARE(calls, before);
    }

    void preparingAnUnsupportedRuntimeChangesNothing()
    {
        CoordinatorHarness h;
        auto bootstraps = std::make_shared<int>(0);
        auto o = h.options();
        o.ruviEnvironment = heldRuviEnvironment(false, bootstraps);
        auto c = h.make(std::move(o));
        QCOMPARE(c->ruvi().state(), RuviState::unsupported);

        OnboardingHost& host = *c;
        host.prepareRuvi();
        QTest::qWait(50);
        QCOMPARE(*bootstraps, 0);
        QCOMPARE(c->ruvi().state(), RuviState::unsupported);
        QCOMPARE(host.inventory().ruviState, RuviRuntimeStatus::unsupported);
        const OnboardingWorkDetail detail = host.workDetail();
        QVERIFY(!detail.ruviProgress);
        QVERIFY(detail.ruviTransfer.isEmpty());
        QCOMPARE(detail.ruviMessage, c->ruvi().message());

        host.cancelRuviPreparation();
        QCOMPARE(c->ruvi().state(), RuviState::unsupported);
    }

    // Where the runtime can run, preparing installs it with its progress in the detail,
    // and cancelling stops the download and returns it to not installed.
    void preparationShowsItsProgressAndCanBeCancelled()
    {
        CoordinatorHarness h;
        auto bootstraps = std::make_shared<int>(0);
        auto o = h.options();
        o.ruviEnvironment = heldRuviEnvironment(true, bootstraps);
        auto c = h.make(std::move(o));
        OnboardingHost& host = *c;
        QCOMPARE(c->ruvi().state(), RuviState::notInstalled);

        host.prepareRuvi();
        QTRY_COMPARE(c->ruvi().state(), RuviState::installing);
        QCOMPARE(host.inventory().ruviState, RuviRuntimeStatus::installing);
        QTRY_COMPARE(host.workDetail().ruviTransfer, QStringLiteral("12 MB of 48 MB"));
        const OnboardingWorkDetail detail = host.workDetail();
        QCOMPARE(detail.ruviProgress, std::optional(0.25));
        QCOMPARE(detail.ruviMessage, QStringLiteral("Preparing the isolated Ruvi runtime…"));

        // A second request while it prepares starts nothing more.
        host.prepareRuvi();
        QTest::qWait(20);
        QCOMPARE(*bootstraps, 1);

        host.cancelRuviPreparation();
        QCOMPARE(c->ruvi().state(), RuviState::notInstalled);
        QVERIFY(!c->ruvi().isBusy());
        QCOMPARE(host.inventory().ruviState, RuviRuntimeStatus::notInstalled);
        QTest::qWait(50);
        QCOMPARE(c->ruvi().state(), RuviState::notInstalled);
        QCOMPARE(*bootstraps, 1);
    }

    // A mock run never downloads the runtime, even where it could run.
    void mockRunDoesNotPrepare()
    {
        CoordinatorHarness h;
        auto bootstraps = std::make_shared<int>(0);
        auto o = h.options(true);
        o.ruviEnvironment = heldRuviEnvironment(true, bootstraps);
        auto c = h.make(std::move(o));
        static_cast<OnboardingHost&>(*c).prepareRuvi();
        QTest::qWait(50);
        QCOMPARE(*bootstraps, 0);
        QVERIFY(!c->ruvi().isBusy());
    }

    // Models installed or deleted outside the guide appear after a refresh, and the
    // model manager's own line reaches the detail.
    void localModelsRefreshAndReportThroughTheDetail()
    {
        CoordinatorHarness h;
        auto c = h.make();
        OnboardingHost& host = *c;
        QVERIFY(!c->localModels().installed().contains(LocalModelKind::streamingSpeech));

        CoordinatorHarness::installSpeechModels(AppPaths::modelsDirectory(false));
        host.refreshLocalModels();
        QVERIFY(c->localModels().installed().contains(LocalModelKind::streamingSpeech));
        QVERIFY(host.inventory().installed.contains(LocalModelKind::streamingSpeech));

        c->removeLocalModel(LocalModelKind::streamingSpeech);
        QCOMPARE(host.workDetail().modelMessage, kLocalModelDeleted);
        QVERIFY(!host.workDetail().modelProgress);

        // Nothing runs: cancelling leaves the manager idle and its state as it was.
        host.cancelLocalModels();
        QVERIFY(!c->localModels().isBusy());
        QVERIFY(c->localModels().queued().isEmpty());
        QVERIFY(c->localModels().installed().contains(LocalModelKind::terminologySpeech));
    }

    // The on-device speech language: a refresh reads the asset again; a download under way
    // is cancelled through the host.
    void appleSpeechRefreshAndCancelReachTheManager()
    {
        CoordinatorHarness h;
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        auto o = h.options();
        o.onDeviceSpeech = speech;
        auto c = h.make(std::move(o));
        OnboardingHost& host = *c;

        speech->installedLocales = {QStringLiteral("en_US")};
        host.refreshAppleSpeech(AppleSpeechLanguage::english);
        QTRY_COMPARE(c->appleSpeech().checkedLanguage(), std::optional(AppleSpeechLanguage::english));
        QVERIFY(c->appleSpeech().installed());

        speech->downloadGate = Gate();
        host.installAppleSpeech(AppleSpeechLanguage::chinese);
        QTRY_VERIFY(c->appleSpeech().busy());
        host.cancelAppleSpeech();
        QTRY_VERIFY(!c->appleSpeech().busy());
        QCOMPARE(c->appleSpeech().message(), AppleSpeechManager::cancelledMessage);
        QVERIFY(!speech->installedLocales.contains(QStringLiteral("zh_CN")));
    }
};

QTEST_GUILESS_MAIN(OnboardingHostingTest)
#include "tst_onboardinghosting.moc"
