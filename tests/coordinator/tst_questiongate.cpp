/*
 * Tests how the coordinator passes heard lines to an automatic question gate, which asks a
 * scripted scorer and may then start an automatic answer. GateRig builds a mock-mode coordinator
 * on a chosen mode and engine. Its scorer records each text and context it is given and returns a
 * score the test sets. Tests feed transcript events through hear() and let time run through
 * pass(), which moves the harness clock and the event loop forward together. They check the
 * published gate status, the last score, how many automatic answers exist, the status message when
 * a score is rejected, and the separate detection test that scores text outside listening.
 */
#include "CoordinatorFixture.h"

#include "core/RuviGateDiagnostics.h"
#include "detection/RuviRuntimeError.h"
#include "stores/SuggestionStore.h"
#include "support/FakeReasoningProvider.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace cw;
using namespace cw::test;

namespace {

const QString question = QStringLiteral("What is the latency of method B?");
// Compared verbatim with the coordinator's status message when a score is rejected, so any change
// to that wording must be made here as well.
const QString unavailableSentence =
    QStringLiteral("Ruvi unavailable — manual generation remains available. Check Live services settings.");

// A mock-mode coordinator listening on a local engine with automatic answers on, whose
// questions are scored by a scripted scorer.
struct GateRig {
    CoordinatorHarness h;
    // Held as a shared pointer so the rig can still read the provider's recorded requests after
    // handing it to the coordinator's options.
    std::shared_ptr<FakeReasoningProvider> provider = std::make_shared<FakeReasoningProvider>();
    QList<QPair<QString, QString>> scored; // text and context of every scoring
    // Above the 0.8 bar that scoresOutsideZeroToOneFail expects, so by default a scored question
    // is answered.
    double score = 0.95;
    std::unique_ptr<AppCoordinator> c;
    int nextID = 0;

    explicit GateRig(OperatingMode mode = OperatingMode::remote,
                     ListeningService service = ListeningService::zipformer)
    {
        auto o = h.options(true);
        o.mockReasoning = provider;
        // The scorer captures this rig. Because c is declared after scored and score, it is
        // destroyed before them, so they stay alive for as long as the coordinator can call the
        // scorer.
        o.ruviPredictor = [this](QString text, QString context) -> QCoro::Task<double> {
            scored.append({text, context});
            co_return score;
        };
        c = h.make(std::move(o));
        // Applied before start() so the gate is set up for this engine and mode when listening
        // begins.
        c->updateSettings([mode, service](AppSettings& s) {
            s.listeningService = service;
            s.automaticSuggestions = true;
            s.mode = mode;
            s.knowledgeMode = KnowledgeMode::general;
        });
        cw::test::waitFor(c->start());
    }

    void hear(Speaker speaker, const QString& text)
    {
        // Ids run f1, f2 and so on, and each fragment gets a later offset: the first is at 2000,
        // the second at 4000.
        const QString id = QStringLiteral("f%1").arg(++nextID);
        c->receiveMockEvent(
            LiveEvent::transcript(CoordinatorHarness::fragment(id, speaker, text, nextID * 2000, h.clock->now())),
            speaker);
    }

    // Lets the gate's timers and the scoring run, `ms` of test time in small steps.
    void pass(qint64 ms = 2000)
    {
        // Moves in 100 ms steps, so the default 2000 is 20 turns. A value that is not a multiple
        // of 100 rounds up: 250 gives 3 steps, or 300 ms. The 1 ms wait lets queued continuations
        // and timers run after each clock step.
        for (qint64 done = 0; done < ms; done += 100) {
            h.clock->advance(100);
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
    }

    int automaticAnswers() const
    {
        int count = 0;
        // Only answers marked automatic are counted, so typed or requested answers do not affect
        // the result.
        for (const auto& answer : c->answers())
            count += answer.automatic ? 1 : 0;
        return count;
    }
};

} // namespace

// The coordinator's side of the automatic question gate.
class QuestionGateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aQuestionFromTheOtherSideIsAnsweredOnce()
    {
        GateRig rig;
        QCOMPARE(rig.c->ruviGateStatus(), RuviGateEvent::idle);
        rig.hear(Speaker::them, question);
        rig.pass();
        QCOMPARE(rig.scored.size(), 1);
        QCOMPARE(rig.scored.first().first, question);
        QCOMPARE(rig.c->ruviLastScore(), std::optional(0.95));
        // QTRY is used because the answer may be added after pass() has returned.
        QTRY_COMPARE(rig.automaticAnswers(), 1);
        QCOMPARE(rig.c->answers().last().store->question(), question);
        // Checks only that the mock provider was reached, not how many requests it got.
        QVERIFY(rig.provider->record->requests.size() >= 1);

        // Heard again, the same question is not answered twice.
        rig.hear(Speaker::them, question);
        rig.pass();
        // The count stays at 1: hearing the same question text again does not start a second
        // automatic answer.
        QCOMPARE(rig.automaticAnswers(), 1);
    }

    void whatReachesTheGate_data()
    {
        // Enum values are stored as ints and cast back in whatReachesTheGate.
        QTest::addColumn<int>("mode");    // OperatingMode
        QTest::addColumn<int>("speaker"); // Speaker
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("final");  // a final line, or a partial preview
        QTest::addColumn<int>("status");  // RuviGateEvent published afterwards
        QTest::addColumn<bool>("scored");
        const int remote = int(OperatingMode::remote);
        const int inPerson = int(OperatingMode::inPerson);
        const int them = int(Speaker::them);
        QTest::newRow("own line") << remote << int(Speaker::you) << question << true
                                  << int(RuviGateEvent::ownTranscript) << false;
        QTest::newRow("room line") << inPerson << int(Speaker::room) << question << true
                                   << int(RuviGateEvent::dispatched) << true;
        // Trimmed, this preview is two characters, which is below the shortest preview the gate
        // scores. The three-character row below is scored.
        QTest::newRow("two-character preview") << remote << them << QStringLiteral("  Wh \n") << false
                                               << int(RuviGateEvent::shortPreview) << false;
        // A preview is judged by the scorer, whatever it says; only a final line triggers.
        QTest::newRow("three-character preview") << remote << them << QStringLiteral("Wha") << false
                                                 << int(RuviGateEvent::waitingFinal) << true;
        QTest::newRow("question preview") << remote << them << question << false
                                          << int(RuviGateEvent::waitingFinal) << true;
    }

    void whatReachesTheGate()
    {
        QFETCH(int, mode);
        QFETCH(int, speaker);
        QFETCH(QString, text);
        QFETCH(bool, final);
        QFETCH(int, status);
        QFETCH(bool, scored);
        // Only the mode varies here; the engine stays the default local one.
        GateRig rig{OperatingMode(mode)};
        const auto who = Speaker(speaker);
        if (final)
            rig.hear(who, text);
        else
            rig.c->receiveMockEvent(LiveEvent::partialTranscript(text), who);
        rig.pass();
        QCOMPARE(rig.c->ruviGateStatus(), RuviGateEvent(status));
        QCOMPARE(!rig.scored.isEmpty(), scored);
        // An automatic answer is expected only when the published status is dispatched.
        QCOMPARE(rig.automaticAnswers(), status == int(RuviGateEvent::dispatched) ? 1 : 0);
    }

    // A question the gate lets through while listening is still starting is held back and
    // answered once the start is over, not dropped as if it had been answered.
    void aQuestionDuringAStartWaitsForItsEnd()
    {
        GateRig rig;
        cw::test::waitFor(rig.c->stop(false));
        bool fed = false;
        bool heldBack = false;
        // Status messages change during start(). The guard runs its body once, and only while the
        // coordinator is already running but still in transition. That puts the question in the
        // middle of a start, where the gate must report busy.
        QObject::connect(rig.c.get(), &AppCoordinator::statusMessageChanged, rig.c.get(), [&] {
            if (fed || !rig.c->isRunning() || !rig.c->isTransitioning())
                return;
            fed = true;
            rig.hear(Speaker::them, question);
            rig.pass();
            heldBack = rig.c->ruviGateStatus() == RuviGateEvent::busy;
        });
        cw::test::waitFor(rig.c->start());
        QVERIFY(fed);
        QVERIFY(heldBack);
        QCOMPARE(rig.automaticAnswers(), 0);
        // Once the start is over, 300 ms of test time is enough for the held question to be
        // dispatched.
        rig.pass(300);
        QCOMPARE(rig.c->ruviGateStatus(), RuviGateEvent::dispatched);
        QTRY_COMPARE(rig.automaticAnswers(), 1);
    }

    void theCloudEngineNeverFeedsTheGate()
    {
        // With the cloud engine the gate is disabled from the start. The spy is made after
        // construction, so it counts only what hearing would publish.
        GateRig rig{OperatingMode::remote, ListeningService::openAI};
        QCOMPARE(rig.c->ruviGateStatus(), RuviGateEvent::disabled);
        QSignalSpy published(rig.c.get(), &AppCoordinator::ruviGateStatusChanged);
        rig.hear(Speaker::them, question);
        rig.c->receiveMockEvent(LiveEvent::partialTranscript(question), Speaker::them);
        rig.pass();
        QVERIFY(rig.scored.isEmpty());
        QCOMPARE(published.count(), 0);
    }

    void scoresOutsideZeroToOneFail_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one") << 1.0 << true;
        QTest::newRow("zero") << 0.0 << true;
        // Just above one is rejected, so both bounds are inclusive: 0.0 and 1.0 are accepted.
        QTest::newRow("above one") << 1.0001 << false;
        QTest::newRow("negative") << -0.1 << false;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
    }

    void scoresOutsideZeroToOneFail()
    {
        QFETCH(double, score);
        QFETCH(bool, accepted);
        GateRig rig;
        rig.score = score;
        rig.hear(Speaker::them, question);
        rig.pass();
        QCOMPARE(rig.scored.size(), 1);
        if (accepted) {
            QCOMPARE(rig.c->ruviLastScore(), std::optional(score));
            // At the 0.8 threshold, a score of 1.0 yields one answer and 0.0 yields none.
            QCOMPARE(rig.automaticAnswers(), score >= 0.8 ? 1 : 0);
            QVERIFY(rig.c->statusMessage() != unavailableSentence);
        } else {
            QCOMPARE(rig.c->ruviGateStatus(), RuviGateEvent::failed);
            QCOMPARE(rig.c->statusMessage(), unavailableSentence);
            QCOMPARE(rig.automaticAnswers(), 0);
        }
    }

    // The user stepping in (a typed question) cancels what the gate is weighing.
    void aTypedQuestionWithdrawsTheGatesCandidate()
    {
        GateRig rig;
        rig.hear(Speaker::them, question);
        // Scored, waiting for the quiet period after the line.
        QCoreApplication::processEvents();
        QTest::qWait(1);
        rig.c->askText(QStringLiteral("Something else entirely?"));
        rig.pass();
        QCOMPARE(rig.automaticAnswers(), 0);
    }

    void withoutARunnableScorerTheGateStaysOff()
    {
        CoordinatorHarness h;
        // This coordinator has no runnable scorer, so the runtime reports unsupported and
        // listening leaves the gate unavailable.
        auto c = h.makeLocal();
        QCOMPARE(c->ruvi().state(), RuviRuntimeManager::State::unsupported);
        c->updateSettings([](AppSettings& s) { s.automaticSuggestions = true; });
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        QCOMPARE(c->ruviGateStatus(), RuviGateEvent::unavailable);
        // Listening counts the gate's events for the diagnostic report from its start.
        QVERIFY(RuviGateDiagnostics::snapshot().contains(QStringLiteral("Last event: unavailable")));

        // Made before stop() so that the runtime events emitted while stopping are captured.
        QSignalSpy runtimeEvents(&c->ruvi(), &RuviRuntimeManager::diagnosticEventsChanged);
        cw::test::waitFor(c->stop(false));
        QCOMPARE(c->ruviGateStatus(), RuviGateEvent::disabled);
        // Ending listening releases the runtime; here it stays honestly unsupported.
        QVERIFY(!runtimeEvents.isEmpty());
        QVERIFY(c->ruvi().diagnosticEvents().last().endsWith(QStringLiteral("stopped")));
        QCOMPARE(c->ruvi().state(), RuviRuntimeManager::State::unsupported);
    }

    void detectionTest()
    {
        GateRig rig;
        // Refused while listening.
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError, cw::test::waitFor(rig.c->testRuviTrigger(question)));
        cw::test::waitFor(rig.c->stop(false));

        const auto refusal = [&](const QString& text) {
            try {
                cw::test::waitFor(rig.c->testRuviTrigger(text));
            } catch (const RuviRuntimeError& error) {
                return std::optional(error.code());
            }
            return std::optional<RuviRuntimeError::Code>();
        };
        // 65537 characters are refused. Two spaces plus 65536 characters (65538 in all) are
        // accepted, so the length limit applies after trimming.
        QCOMPARE(refusal(QString(65537, QLatin1Char('a'))), std::optional(RuviRuntimeError::Code::invalidInput));
        QCOMPARE(refusal(QStringLiteral(" \n\t ")), std::optional(RuviRuntimeError::Code::invalidInput));
        QVERIFY(!rig.c->isTestingRuvi());
        QCOMPARE(refusal(QStringLiteral("  ") + QString(65536, QLatin1Char('a'))), std::nullopt);

        rig.score = 0.5;
        rig.scored.clear();
        const RuviDiagnosticResult result = cw::test::waitFor(rig.c->testRuviTrigger(QStringLiteral("  Ready?  ")));
        // The text reaches the scorer trimmed and with an empty context.
        QCOMPARE(rig.scored.first(), qMakePair(QStringLiteral("Ready?"), QString()));
        QCOMPARE(result.score, 0.5);
        QCOMPARE(result.threshold, rig.c->settings().ruviThreshold);
        QCOMPARE(result.decision, RuviTriggerDecision::belowThreshold);
        // The scripted scorer has nothing to prepare, so the reported preparation time is zero.
        QCOMPARE(result.preparationMS, 0.0);
        QVERIFY(!rig.c->isTestingRuvi());
        // The test is not the gate: its score is not published.
        QVERIFY(!rig.c->ruviLastScore());
    }

    void withoutAScorerTheDetectionTestSaysWhy()
    {
        CoordinatorHarness h;
        // Built without a scorer, so the detection test must refuse with unavailable and leave the
        // testing flag off.
        auto c = h.make();
        try {
            cw::test::waitFor(c->testRuviTrigger(question));
            QFAIL("the test ran without a runtime");
        } catch (const RuviRuntimeError& error) {
            QCOMPARE(error.code(), RuviRuntimeError::Code::unavailable);
        }
        QVERIFY(!c->isTestingRuvi());
    }
};

// Runs the test class under a core application, without a GUI.
QTEST_GUILESS_MAIN(QuestionGateTest)
#include "tst_questiongate.moc"
