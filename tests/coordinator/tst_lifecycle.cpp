#include "CoordinatorFixture.h"

#include "audio/MicCaptureManager.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "support/FakeReasoningProvider.h"
#include "support/StoredSessions.h"

#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

const QString readyText = QStringLiteral("Ready — type a question or start listening");

// A mock-mode coordinator whose answers come from `provider`, once `question` was typed
// and its answer began.
std::unique_ptr<AppCoordinator> asking(CoordinatorHarness& h, const std::shared_ptr<FakeReasoningProvider>& provider,
                                       const QString& question)
{
    auto o = h.options(true);
    o.mockReasoning = provider;
    auto c = h.make(std::move(o));
    c->askText(question);
    if (!QTest::qWaitFor([&] { return provider->record->started == 1; }))
        return nullptr;
    return c;
}

} // namespace

// Reset, the two toggles and the orderly end of a coordinator, on fake audio servers and
// scripted providers.
class LifecycleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resetWhileIdle()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        QSignalSpy generations(c.get(), &AppCoordinator::conversationGenerationChanged);
        c->updateSettings([](AppSettings& s) { s.overlayAutoHeight = false; });
        cw::test::waitFor(c->resetConversation());
        QCOMPARE(c->statusMessage(), readyText);
        QVERIFY(!c->isRunning());
        QVERIFY(!c->isTransitioning());
        QVERIFY(c->settings().overlayAutoHeight);
        QCOMPARE(generations.size(), 1);
        QVERIFY(h.built.isEmpty());
        QVERIFY(c->sessions().sessions().isEmpty());
    }

    void resetWhileListeningSavesClearsAndListensAgain()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        auto oldThem = h.built[0].provider;
        oldThem->send(LiveEvent::transcript(
            CoordinatorHarness::fragment("f1", Speaker::them, "How fast is it?", 0, h.clock->now())));
        QCOMPARE(c->transcript().lines().size(), 1);
        const QUuid oldEpoch = c->liveEpoch();

        cw::test::waitFor(c->resetConversation());
        QCOMPARE(c->sessions().sessions().size(), 1);
        QVERIFY(c->transcript().lines().isEmpty());
        QVERIFY(c->isRunning());
        QVERIFY(c->liveEpoch() != oldEpoch);
        QCOMPARE(h.built.size(), 4);
        QCOMPARE(oldThem->disconnectCount, 1);

        // The old provider's late words do not enter the new conversation.
        oldThem->send(LiveEvent::transcript(
            CoordinatorHarness::fragment("late", Speaker::them, "Late words.", 900, h.clock->now())));
        QVERIFY(c->transcript().lines().isEmpty());
    }

    void resetDoesNothingDuringStartOrAfterShutdown()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->shutdown());
        QVERIFY(c->isShuttingDown());
        cw::test::waitFor(c->resetConversation());
        QVERIFY(c->statusMessage() != readyText);
        cw::test::waitFor(c->start());
        QVERIFY(!c->isRunning());
        c->toggleMic();
        QVERIFY(c->micEnabled());
    }

    // The answers go with the conversation they belong to: saved in its session, then gone
    // from the list; an answer still streaming is stopped and stored as interrupted.
    void resetSavesAndEmptiesTheAnswers_data()
    {
        QTest::addColumn<bool>("streaming");
        QTest::newRow("finished answer") << false;
        QTest::newRow("answer still streaming") << true;
    }

    void resetSavesAndEmptiesTheAnswers()
    {
        QFETCH(bool, streaming);
        CoordinatorHarness h;
        auto provider = std::make_shared<FakeReasoningProvider>();
        provider->endless = streaming;
        auto c = asking(h, provider, QStringLiteral("Why?"));
        QVERIFY(c);
        if (!streaming)
            QTRY_VERIFY(!c->answerIsRunning());
        QCOMPARE(c->answers().size(), 1);
        const QUuid answerID = c->answers().first().id;
        QCOMPARE(c->selectedAnswerID(), std::optional(answerID));
        QSignalSpy revisions(c.get(), &AppCoordinator::answerRevisionChanged);

        cw::test::waitFor(c->resetConversation());
        QVERIFY(c->answers().isEmpty());
        QVERIFY(!c->selectedAnswerID());
        QVERIFY(!c->answerIsRunning());
        QVERIFY(!revisions.isEmpty());
        QCOMPARE(c->unreadAnswerCount(), 0);
        if (streaming)
            QTRY_COMPARE(provider->record->cancelled, 1);
        for (int i = 0; i < 5; ++i)
            QTest::qWait(5);
        QVERIFY(c->answers().isEmpty());

        // The interrupted answer reaches the stored record through a write of its own, off this
        // thread: read the file once that write has ended.
        c->sessions().finishSaving();
        QCOMPARE(c->sessions().sessions().size(), 1);
        const auto saved = storedRecords(c->sessions()).first().answers.value_or(QList<SessionAnswer>());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().id, answerID);
        QCOMPARE(saved.first().state,
                 rawValue(streaming ? AnswerState::interrupted : AnswerState::completed));
    }

    void toggleMicWhileIdleOrInPerson()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        c->toggleMic();
        QVERIFY(!c->micEnabled());
        cw::test::waitFor(c->start());
        QCOMPARE(h.built.size(), 1); // the next start honours it: system audio only
        cw::test::waitFor(c->stop(false));

        c->updateSettings([](AppSettings& s) { s.mode = OperatingMode::inPerson; });
        c->toggleMic();
        QVERIFY(!c->micEnabled());
        QCOMPARE(c->statusMessage(), QStringLiteral("Room mode uses the microphone. Stop listening to disable it."));
    }

    void toggleMicWhileListeningFollowsTheRunningEngine()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        QCOMPARE(h.built.size(), 2);
        auto firstMic = h.built[1].provider;

        c->toggleMic();
        QVERIFY(!c->micEnabled());
        QTRY_COMPARE(firstMic->disconnectCount, 1);
        QVERIFY(!c->micLive());
        QVERIFY(!c->mic().isCapturing());
        QVERIFY(c->systemLive());

        // The service is switched to the cloud in the middle: the microphone still joins the
        // local engine that runs, at that engine's rate, with the conversation as context.
        c->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::openAI; });
        h.built[0].provider->send(LiveEvent::transcript(
            CoordinatorHarness::fragment("f1", Speaker::them, "Shall we begin?", 0, h.clock->now())));
        c->toggleMic();
        QTRY_COMPARE(h.built.size(), 3);
        QCOMPARE(h.built[2].request.service, ListeningService::zipformer);
        QCOMPARE(h.built[2].request.speaker, Speaker::you);
        QCOMPARE(c->mic().outputSampleRate(), 16000.0);
        QVERIFY(c->mic().isCapturing());
        QCOMPARE(c->micLive(), h.built[2].provider.get());
        QCOMPARE(h.built[2].provider->connectContexts.size(), 1);
        QVERIFY(h.built[2].provider->connectContexts[0].contains(QStringLiteral("Shall we begin?")));
    }

    void toggleMicThenStopLeavesNoMicrophone()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        c->toggleMic(); // off
        QTRY_VERIFY(!c->micLive());
        c->toggleMic(); // on, and listening stops at once
        cw::test::waitFor(c->stop(false));
        QTest::qWait(50);
        // Whatever the microphone task got to build, nothing of it outlives the stop.
        QVERIFY(!c->micLive());
        QVERIFY(!c->mic().isCapturing());
        for (const auto& built : h.built)
            QCOMPARE(built.provider->disconnectCount, 1);
    }

    void shutdownStopsAndSaves()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        h.built[0].provider->send(LiveEvent::transcript(
            CoordinatorHarness::fragment("f1", Speaker::them, "One more thing.", 0, h.clock->now())));
        cw::test::waitFor(c->shutdown());
        QVERIFY(c->isShuttingDown());
        QVERIFY(!c->isRunning());
        QVERIFY(!c->systemLive() && !c->micLive());
        QCOMPARE(c->sessions().sessions().size(), 1);
        QCOMPARE(h.built[0].provider->disconnectCount, 1);

        // A streaming answer is stopped and kept, interrupted, in the saved session.
        CoordinatorHarness answering;
        auto provider = std::make_shared<FakeReasoningProvider>();
        provider->endless = true;
        auto typed = asking(answering, provider, QStringLiteral("Still there?"));
        QVERIFY(typed);
        cw::test::waitFor(typed->shutdown());
        QVERIFY(!typed->answerIsRunning());
        QTRY_COMPARE(provider->record->cancelled, 1);
        QCOMPARE(typed->answers().size(), 1);
        QCOMPARE(typed->answers().first().store->state(), AnswerState::interrupted);
        QCOMPARE(typed->sessions().sessions().size(), 1);
        QCOMPARE(storedRecords(typed->sessions()).first().answers->first().state, rawValue(AnswerState::interrupted));

        // Idle with nothing to save: still completes.
        CoordinatorHarness idle;
        auto quiet = idle.makeLocal();
        cw::test::waitFor(quiet->shutdown());
        QVERIFY(quiet->sessions().sessions().isEmpty());
    }
};

QTEST_GUILESS_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
