/*
 * Drives the trigger controller through a Harness: transcript inputs go in, an injected coroutine
 * scorer answers with a confidence after manual-clock time, and the controller reports events,
 * errors, decisions and trace stages and calls the trigger callback once quiet, cool-down and
 * speaking rules allow. Time only moves when a test advances the ManualClock. settle() pumps the
 * Qt event loop so coroutine continuations and fired timers run. Each slot builds its own Harness,
 * so no state is shared between slots. The data-driven slots pair with their _data rows through
 * QFETCH.
 */
#include "core/RuviTriggerController.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <variant>

using namespace cw;
using Event = RuviGateEvent;
using Stage = PipelineTrace::Stage;

namespace {

// What the injected scorer answers: a score, or a failure when `fails` is set. Each answer
// arrives `delayMs` of manual time after the request.
struct ScorerState {
    // Shared with the scorer lambda so each request's sleep runs on the same manual time the tests
    // advance.
    std::shared_ptr<ManualClock> clock;
    // Consumed front first, one per answer; once empty the scorer answers 0.85.
    QList<double> scores;
    bool fails = false;
    qint64 delayMs = 100;
    // Every request appends here before sleeping, so tests count scorer calls by size even when
    // the answer is later discarded.
    QStringList texts;
    QStringList contexts;
};

// Records the request, waits delayMs on the manual clock with the controller's token, then either
// throws or returns the next queued score.
QCoro::Task<double> score(std::shared_ptr<ScorerState> state, QString text, QString context, CancelToken token)
{
    state->texts.append(text);
    state->contexts.append(context);
    QCoro::Task<bool> sleeping = state->clock->sleep(state->delayMs, token);
    co_await std::move(sleeping);
    if (state->fails)
        throw std::runtime_error("worker failed");
    // 0.85 clears the harness threshold of 0.8 but is below the 0.95 "confident" score used for
    // the shorter quiet period.
    const double value = state->scores.isEmpty() ? 0.85 : state->scores.takeFirst();
    co_return value;
}

// Used where inputs are submitted directly to the gate without settling, for example in tight
// loops.
RuviTriggerInput makeInput(const QString& text, Speaker speaker, bool isFinal,
                           std::optional<QString> source = std::nullopt)
{
    RuviTriggerInput input;
    input.text = text;
    input.context = QStringLiteral("c");
    input.speaker = speaker;
    input.isFinal = isFinal;
    input.sourceID = std::move(source);
    return input;
}

struct Harness {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScorerState> scorer = std::make_shared<ScorerState>();
    QList<Event> events;
    QList<RuviTriggerInput> triggers;
    QStringList errors;
    QList<double> decisions;
    QList<std::pair<QUuid, Stage>> marks;
    // Returned by the trigger callback; false makes the gate treat the trigger as refused
    // (reported as busy).
    bool accept = true;
    std::unique_ptr<RuviTriggerController> gate;

    // Wires the scorer, trigger and observer callbacks, enables the gate with threshold 0.8 and
    // cool-down 0.75, then clears the events configure produced so tests see only their own.
    explicit Harness(RuviTriggerController::Timing timing = {})
    {
        scorer->clock = clock;
        // The scorer lambda captures the shared state, not this, so a scorer coroutine still
        // running has its ScorerState.
        auto state = scorer;
        gate = std::make_unique<RuviTriggerController>(
            [state](QString text, QString context, CancelToken token) {
                return score(state, std::move(text), std::move(context), std::move(token));
            },
            [this](const RuviTriggerInput& input) {
                triggers.append(input);
                return accept;
            },
            timing, clock);
        gate->onEvent = [this](Event event) { events.append(event); };
        gate->onError = [this](const QString& message) { errors.append(message); };
        gate->onDecision = [this](double value) { decisions.append(value); };
        gate->onTrace = [this](const PipelineTrace& trace, Stage stage) { marks.append({trace.id(), stage}); };
        gate->configure(true, 0.8, 0.75);
        events.clear();
    }

    // Several rounds let chained continuations, such as a score answer leading to a decision and a
    // timer start, run to completion.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Settling first lets pending work schedule against the current time; settling after runs
    // whatever the clock advance made due.
    void advance(qint64 ms)
    {
        settle();
        clock->advance(ms);
        settle();
    }
    // Defaults model a final question from the other party with context "ctx"; settling makes a
    // zero-delay score arrive before it returns.
    void submit(const QString& text, bool isFinal = true, QString context = QStringLiteral("ctx"),
                Speaker speaker = Speaker::them, std::optional<QString> source = std::nullopt)
    {
        RuviTriggerInput input;
        input.text = text;
        input.context = context;
        input.speaker = speaker;
        input.isFinal = isFinal;
        input.sourceID = source;
        gate->submit(input);
        settle();
    }
    bool saw(Event event) const { return events.contains(event); }
};

} // namespace

class TestRuviTriggerController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The key lowercases, folds full-width forms, collapses whitespace and strips trailing
    // punctuation (including ideographic marks). Inner punctuation and diacritics stay, and
    // all-punctuation text becomes empty.
    void keysIgnoreCaseWidthSpacingAndEndings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "What is your role?" << "what is your role";
        QTest::newRow("capitals and doubled spaces") << "  WHAT   is\tyour ROLE ?" << "what is your role";
        QTest::newRow("full-width question mark") << "What is your role\uFF1F" << "what is your role";
        QTest::newRow("full-width letters") << "\uFF37hat is your role" << "what is your role";
        QTest::newRow("ideographic ending") << "\u4F60\u597D\u5417\u3002\u2026" << "\u4F60\u597D\u5417";
        QTest::newRow("inner punctuation kept") << "Why? Because." << "why? because";
        QTest::newRow("only punctuation") << " ?! \u3002\u2026 . " << "";
        QTest::newRow("diacritics kept") << "Caf\u00E9?" << "caf\u00E9";
    }
    void keysIgnoreCaseWidthSpacingAndEndings()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(RuviTriggerController::key(text), key);
    }

    void decisionAndTimingRules()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        struct Row {
            double score, threshold;
            RuviTriggerDecision expected;
        };
        // The threshold is inclusive (0.8 at 0.8 triggers), and a score must lie within 0 to 1:
        // 1.01 and -0.1 never trigger. NaN on either side or a threshold of -inf never triggers.
        const Row rows[] = {
            {0.85, 0.8, RuviTriggerDecision::threshold}, {0.8, 0.8, RuviTriggerDecision::threshold},
            {1.0, 0.8, RuviTriggerDecision::threshold},  {0.0, 0.0, RuviTriggerDecision::threshold},
            {0.92, 0.95, RuviTriggerDecision::belowThreshold}, {1.01, 0.8, RuviTriggerDecision::belowThreshold},
            {-0.1, -1, RuviTriggerDecision::belowThreshold}, {nan, 0.0, RuviTriggerDecision::belowThreshold},
            {0.9, nan, RuviTriggerDecision::belowThreshold}, {0.9, -inf, RuviTriggerDecision::belowThreshold},
        };
        for (const Row& row : rows)
            QCOMPARE(evaluateRuviTrigger(row.score, row.threshold), row.expected);
        QCOMPARE(rawValue(RuviTriggerDecision::threshold), QStringLiteral("threshold"));

        // Timing sanitises its inputs: NaN, infinity and -5 become 0.35, 0.5 and 0, and a huge
        // throttle is capped at 86400.
        const RuviTriggerController::Timing odd(nan, inf, -5);
        QCOMPARE(odd, RuviTriggerController::Timing(0.35, 0.5, 0));
        QCOMPARE(RuviTriggerController::Timing(1e9, 0.2, 30).throttle, 86400.0);

        Harness h;
        // Non-finite values fall back to 0.8 and 7.0; out-of-range values are clamped, 3 to 1.0
        // and 1e9 to 86400.
        h.gate->configure(true, nan, -inf);
        QCOMPARE(h.gate->threshold(), 0.8);
        QCOMPARE(h.gate->cooldown(), 7.0);
        h.gate->configure(true, 3, 1e9);
        QCOMPARE(h.gate->threshold(), 1.0);
        QCOMPARE(h.gate->cooldown(), 86400.0);
    }

    void disabledGateKeepsNothing()
    {
        Harness h;
        h.gate->configure(false);
        h.events.clear();
        h.submit(QStringLiteral("Can you hear me?"));
        h.submit(QStringLiteral("Can you hear me?"));
        // Disabled, every submission reports received then disabled. The second identical one is
        // not a duplicate because nothing was remembered.
        QCOMPARE(h.events, (QList<Event>{Event::received, Event::disabled, Event::received, Event::disabled}));
        QVERIFY(!h.gate->candidateKey());
        QVERIFY(h.scorer->texts.isEmpty());
    }

    void emptyAndOwnInputs()
    {
        Harness h;
        // Only punctuation and spaces give an empty key, reported as emptyInput before any
        // scoring.
        h.submit(QStringLiteral(" \u2026? "));
        QCOMPARE(h.events, (QList<Event>{Event::received, Event::emptyInput}));
        h.events.clear();
        h.submit(QStringLiteral("What about pricing?"));
        QVERIFY(h.gate->candidateKey());
        // Speaker::you is the user's own transcript: the pending candidate is dropped and its key
        // marked handled, so no trigger fires later.
        h.submit(QStringLiteral("Let me answer that."), true, QStringLiteral("ctx"), Speaker::you);
        QVERIFY(h.events.endsWith(Event::ownTranscript));
        QVERIFY(!h.gate->candidateKey());
        QVERIFY(h.gate->isHandled(QStringLiteral("what about pricing")));
        h.advance(200);
        QVERIFY(h.triggers.isEmpty());
    }

    // The quiet period after the final text, shortened for a confident score.
    void quietPeriodDependsOnConfidence_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<qint64>("quietMs");
        QTest::newRow("ordinary") << 0.85 << qint64(500);
        QTest::newRow("confident") << 0.95 << qint64(150);
    }
    void quietPeriodDependsOnConfidence()
    {
        QFETCH(double, score);
        QFETCH(qint64, quietMs);
        Harness h;
        // With zero delay the score and the cool-down event arrive during submit; the quiet period
        // then runs from the submit time.
        h.scorer->delayMs = 0;
        h.scorer->scores = {score};
        h.submit(QStringLiteral("How large is the team?"));
        QCOMPARE(h.scorer->texts, QStringList{QStringLiteral("How large is the team?")});
        QCOMPARE(h.decisions, QList<double>{score});
        QVERIFY(h.saw(Event::cooldown));
        // One millisecond short of the quiet period: 499 ms for 0.85, 149 ms for 0.95.
        h.advance(quietMs - 1);
        QVERIFY(h.triggers.isEmpty());
        h.advance(1);
        QCOMPARE(h.triggers.size(), 1);
        QCOMPARE(h.triggers.first().text, QStringLiteral("How large is the team?"));
        QVERIFY(h.gate->isHandled(QStringLiteral("how large is the team")));
        QVERIFY(!h.gate->candidateKey());

        // Lowercase and without "?" this maps to the same key, which is already handled, so it is
        // a duplicate.
        h.submit(QStringLiteral("how large is the team"));
        QVERIFY(h.events.endsWith(Event::duplicate));
    }

    void belowThresholdNeverTriggersAndExpires()
    {
        Harness h;
        // Threshold 0.95 with score 0.92 gives belowThreshold, and the candidate waits for its
        // lifetime to end.
        h.gate->configure(true, 0.95, 0.75);
        h.scorer->scores = {0.92};
        h.submit(QStringLiteral("Is that right?"));
        h.advance(100);
        QVERIFY(h.events.endsWith(Event::belowThreshold));
        // 100 + 24000 = 24100 ms after submit the candidate still exists; 900 more reaches 25000
        // ms and it expires, leaving its key handled.
        h.advance(24000);
        QVERIFY(h.triggers.isEmpty());
        QVERIFY(h.gate->candidateKey());
        h.advance(900);
        QVERIFY(h.events.endsWith(Event::expired));
        QVERIFY(!h.gate->candidateKey());
        QVERIFY(h.gate->isHandled(QStringLiteral("is that right")));
    }

    void previewScoreIsReusedForFinalText()
    {
        Harness h;
        // A preview (non-final) is scored right away; with 0.85 it then waits for final text.
        h.submit(QStringLiteral("Where are you based"), false);
        h.advance(100);
        QCOMPARE(h.scorer->texts.size(), 1);
        QVERIFY(h.events.endsWith(Event::waitingFinal));
        h.advance(3000);
        // The final text has the preview's key, so its score is reused with no new scorer call,
        // and the 500 ms quiet period starts here.
        h.submit(QStringLiteral("Where are you based?"), true);
        QCOMPARE(h.scorer->texts.size(), 1);
        h.advance(499);
        QVERIFY(h.triggers.isEmpty());
        h.advance(1);
        QCOMPARE(h.triggers.size(), 1);
        QVERIFY(h.triggers.first().isFinal);
        QCOMPARE(h.scorer->texts.size(), 1);
    }

    void finalThenPreviewChangesNothing()
    {
        Harness h;
        h.submit(QStringLiteral("Any questions?"), true);
        h.events.clear();
        // A preview whose key matches a pending final candidate only logs received: no rescoring,
        // and the trigger keeps the final input.
        h.submit(QStringLiteral("any questions"), false);
        QCOMPARE(h.events, QList<Event>{Event::received});
        h.advance(600);
        QCOMPARE(h.scorer->texts.size(), 1);
        QCOMPARE(h.triggers.size(), 1);
        QVERIFY(h.triggers.first().isFinal);
    }

    void changedContextIsScoredAgainButKeepsExpiryAndTrace()
    {
        Harness h;
        // Threshold 0.99 keeps both 0.5 scores below, so the candidate can only expire.
        h.gate->configure(true, 0.99, 0.75);
        h.scorer->scores = {0.5, 0.5};
        h.submit(QStringLiteral("What is the budget?"), true, QStringLiteral("first"));
        h.advance(100);
        h.advance(10000);
        // Same text with another context is rescored, yet it stays the same candidate with one
        // trace id.
        h.submit(QStringLiteral("What is the budget?"), true, QStringLiteral("second"));
        h.advance(100);
        QCOMPARE(h.scorer->contexts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QSet<QUuid> traces;
        for (const auto& mark : h.marks)
            traces.insert(mark.first);
        QCOMPARE(traces.size(), 1);
        // Still the first candidate's lifetime: 25 s from its creation.
        h.advance(25000 - 10200 - 1);
        QVERIFY(h.gate->candidateKey());
        h.advance(1);
        QVERIFY(!h.gate->candidateKey());
        QVERIFY(h.events.endsWith(Event::expired));
    }

    void coolDownAfterAnEarlierTrigger_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<qint64>("waitMs");
        // The earlier trigger was 2 s ago: a confident score is held only by its quiet period
        // (its cool-down is capped at 0.75 s), an ordinary one until 7 s after that trigger.
        QTest::newRow("confident") << 0.95 << qint64(150);
        QTest::newRow("ordinary") << 0.85 << qint64(5000);
    }
    // First trigger at 150 ms, second submit at 2150 ms. With a 7 s cool-down the ordinary score
    // waits until 7150 ms, 5000 ms after submitting.
    void coolDownAfterAnEarlierTrigger()
    {
        QFETCH(double, score);
        QFETCH(qint64, waitMs);
        Harness h;
        h.gate->configure(true, 0.8, 7);
        h.scorer->delayMs = 0;
        h.scorer->scores = {0.99, score};
        h.submit(QStringLiteral("First question?"));
        h.advance(150);
        QCOMPARE(h.triggers.size(), 1);
        h.advance(2000);
        h.submit(QStringLiteral("Second question?"));
        h.advance(waitMs - 1);
        QCOMPARE(h.triggers.size(), 1);
        h.advance(1);
        QCOMPARE(h.triggers.size(), 2);
    }

    void invalidScoresAndFailuresReportFailed_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("message");
        // Scores above 1, below 0 or NaN give the invalid-confidence message, a thrown error gives
        // the prediction-failed message, and both report failed.
        const QString invalid = QString::fromUtf8(RuviTriggerController::invalidConfidenceMessage);
        QTest::newRow("above one") << 1.01 << false << invalid;
        QTest::newRow("negative") << -0.1 << false << invalid;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false << invalid;
        QTest::newRow("scorer throws") << 0.9 << true
                                       << QString::fromUtf8(RuviTriggerController::predictionFailedMessage);
    }
    void invalidScoresAndFailuresReportFailed()
    {
        QFETCH(double, score);
        QFETCH(bool, fails);
        QFETCH(QString, message);
        Harness h;
        h.scorer->scores = {score};
        h.scorer->fails = fails;
        h.submit(QStringLiteral("Could you explain?"));
        h.advance(100);
        QVERIFY(h.events.endsWith(Event::failed));
        QCOMPARE(h.errors, QStringList{message});
        // A failed prediction gives no decision value, no trigger and no retry, and the candidate
        // stays pending.
        QVERIFY(h.decisions.isEmpty());
        h.advance(1000);
        QVERIFY(h.triggers.isEmpty());
        QCOMPARE(h.scorer->texts.size(), 1); // attempted once, not retried
        QVERIFY(h.gate->candidateKey());
    }

    void ownSpeechCancelsPendingDispatch()
    {
        Harness h;
        h.scorer->delayMs = 0;
        h.submit(QStringLiteral("Why did you leave?"));
        QVERIFY(h.events.endsWith(Event::cooldown));
        h.advance(200);
        // At 200 ms, inside the 500 ms quiet period, the user starts speaking: the pending trigger
        // is cancelled and the key remembered.
        h.gate->setSpeaking(true, Speaker::you);
        QVERIFY(h.events.endsWith(Event::ownSpeech));
        h.advance(2000);
        QVERIFY(h.triggers.isEmpty());
        h.gate->setSpeaking(false, Speaker::you);
        h.submit(QStringLiteral("Why did you leave?"));
        QVERIFY(h.events.endsWith(Event::duplicate));
    }

    void othersSpeakingHoldsTheTrigger()
    {
        Harness h;
        h.scorer->delayMs = 0;
        // Others are already speaking, so the scored candidate waits for silence.
        h.gate->setSpeaking(true, Speaker::them);
        h.submit(QStringLiteral("And the timeline?"));
        QVERIFY(h.events.endsWith(Event::waitingSilence));
        h.advance(3000);
        QVERIFY(h.triggers.isEmpty());
        h.gate->setSpeaking(false, Speaker::them);
        // The 500 ms quiet period counts from when the others stop, not from the submit.
        h.advance(499);
        QVERIFY(h.triggers.isEmpty());
        h.advance(1);
        QCOMPARE(h.triggers.size(), 1);
    }

    void transcriptsHeardWhileTheUserSpeaksAreSuppressedBySource()
    {
        Harness h;
        // While the user speaks, another party's transcript is suppressed and its source ID
        // recorded.
        h.gate->setSpeaking(true, Speaker::you);
        h.submit(QStringLiteral("Can we meet Friday?"), true, QStringLiteral("ctx"), Speaker::them,
                 QStringLiteral("fragment-1"));
        QVERIFY(h.events.endsWith(Event::ownSpeech));
        QCOMPARE(h.gate->suppressedCount(), 1);
        h.gate->setSpeaking(false, Speaker::you);

        // The same source ID again is a duplicate, and so is a preview of the same text without
        // any source.
        h.submit(QStringLiteral("Can we meet Friday?"), true, QStringLiteral("ctx"), Speaker::them,
                 QStringLiteral("fragment-1"));
        QVERIFY(h.events.endsWith(Event::duplicate));
        h.submit(QStringLiteral("Can we meet Friday?"), false);
        QVERIFY(h.events.endsWith(Event::duplicate));
        // A new source ID with the same text becomes a candidate again, and the suppressed count
        // drops to 0.
        h.submit(QStringLiteral("Can we meet Friday?"), true, QStringLiteral("ctx"), Speaker::them,
                 QStringLiteral("fragment-2"));
        QCOMPARE(h.gate->candidateKey(), QStringLiteral("can we meet friday"));
        QCOMPARE(h.gate->suppressedCount(), 0);
        // 100 ms for the score and 500 ms of quiet give the one trigger.
        h.advance(100);
        h.advance(500);
        QCOMPARE(h.triggers.size(), 1);

        // The suppressed set never grows past its limit.
        h.gate->setSpeaking(true, Speaker::you);
        // Two hundred distinct sources while the user speaks; the suppressed set stays at its
        // limit instead of growing.
        for (int i = 0; i < 200; ++i)
            h.gate->submit(makeInput(QStringLiteral("question %1").arg(i), Speaker::them, true,
                                     QStringLiteral("s%1").arg(i)));
        QCOMPARE(h.gate->suppressedCount(), RuviTriggerController::suppressedLimit);
    }

    void refusedTriggerIsDeferredUntilRetried()
    {
        Harness h;
        h.scorer->delayMs = 0;
        // The trigger callback refuses, so the candidate is reported busy, kept unhandled and not
        // retried by the gate over the next 5 s.
        h.accept = false;
        h.submit(QStringLiteral("Can you share the slides?"));
        h.advance(500);
        QCOMPARE(h.triggers.size(), 1);
        QVERIFY(h.events.endsWith(Event::busy));
        QVERIFY(!h.gate->isHandled(QStringLiteral("can you share the slides")));
        h.advance(5000);
        QCOMPARE(h.triggers.size(), 1);

        h.accept = true;
        // retryPending calls the trigger again at once; accepted this time, the key becomes
        // handled and the candidate clears.
        h.gate->retryPending();
        QCOMPARE(h.triggers.size(), 2);
        QVERIFY(h.gate->isHandled(QStringLiteral("can you share the slides")));
        QVERIFY(!h.gate->candidateKey());
    }

    void deferredCandidateExpiresInsteadOfRetrying()
    {
        Harness h;
        h.scorer->delayMs = 0;
        h.accept = false;
        h.submit(QStringLiteral("Can you share the slides?"));
        h.advance(500);
        // The clock jumps 30 s past the 25 s lifetime without pumping events, so only retryPending
        // can notice the candidate is stale, and it expires instead of triggering.
        h.clock->advance(30000); // no timers run: retryPending finds it stale itself
        h.accept = true;
        h.gate->retryPending();
        QCOMPARE(h.triggers.size(), 1);
        QVERIFY(h.events.endsWith(Event::expired));
    }

    void handledKeysKeepTheNewest128()
    {
        Harness h;
        // While the user speaks, each preview becomes a handled key directly, with no scoring.
        h.gate->setSpeaking(true, Speaker::you);
        // 129 keys: the oldest, "preview 0", is evicted to keep the newest up to handledLimit.
        for (int i = 0; i < 129; ++i)
            h.gate->submit(makeInput(QStringLiteral("preview %1").arg(i), Speaker::them, false));
        QCOMPARE(h.gate->handledCount(), RuviTriggerController::handledLimit);
        QVERIFY(!h.gate->isHandled(QStringLiteral("preview 0")));
        QVERIFY(h.gate->isHandled(QStringLiteral("preview 1")));
        QVERIFY(h.gate->isHandled(QStringLiteral("preview 128")));
        h.gate->reset();
        QCOMPARE(h.gate->handledCount(), 0);
    }

    void staleScoresAreDiscarded_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("reset") << 0 << false;
        QTest::newRow("manual intervention") << 1 << true;
        QTest::newRow("switched off") << 2 << true;
        QTest::newRow("replaced by another question") << 3 << false;
    }
    // Invalidates an in-flight prediction in one of four ways. Reset, manual intervention and
    // switching off advance the generation; a new question does not.
    void staleScoresAreDiscarded()
    {
        QFETCH(int, how);
        QFETCH(bool, remembered);
        Harness h;
        h.scorer->scores = {0.99, 0.2};
        // For the replacement case the first input is a preview, so the different final question
        // replaces it as the candidate.
        h.submit(QStringLiteral("Tell me about yourself?"), how == 3 ? false : true);
        QVERIFY(h.gate->isPredicting());
        const quint64 before = h.gate->generation();
        switch (how) {
        case 0: h.gate->reset(); break;
        case 1: h.gate->manualIntervention(); break;
        case 2: h.gate->configure(false); break;
        case 3: h.submit(QStringLiteral("Something else entirely?")); break;
        }
        // After 100 ms the stale 0.99 answer arrives and is discarded. At most one decision is
        // seen: the replacement's 0.2, scored after the stale answer returned.
        QCOMPARE(h.gate->generation() > before, how != 3);
        h.advance(100);
        QVERIFY(h.events.contains(Event::discarded));
        QVERIFY(h.decisions.size() <= 1);
        QVERIFY(!h.decisions.contains(0.99));
        h.advance(2000);
        QVERIFY(h.triggers.isEmpty());
        // Manual intervention and switching off remember the question; reset and replacement
        // forget it.
        QCOMPARE(h.gate->isHandled(QStringLiteral("tell me about yourself")), remembered);
        if (how == 3) // the new candidate was scored once the stale prediction returned
            QCOMPARE(h.scorer->texts.size(), 2);
    }

    void previewPredictionsAreThrottled()
    {
        Harness h;
        h.scorer->delayMs = 0;
        // Threshold 0.99 keeps every 0.1 score below, so each submission only tests when scoring
        // happens.
        h.gate->configure(true, 0.99, 0.75);
        h.scorer->scores = {0.1, 0.1, 0.1};
        h.submit(QStringLiteral("What do"), false);
        QCOMPARE(h.scorer->texts.size(), 1);
        // A second preview inside the throttle window waits: it is scored 350 ms after the first
        // preview.
        h.submit(QStringLiteral("What do you think"), false);
        QCOMPARE(h.scorer->texts.size(), 1);
        h.advance(349);
        QCOMPARE(h.scorer->texts.size(), 1);
        h.advance(1);
        QCOMPARE(h.scorer->texts.size(), 2);
        // Final text is spaced by at most 50 ms.
        h.submit(QStringLiteral("What do you think of it?"), true);
        QCOMPARE(h.scorer->texts.size(), 2);
        h.advance(50);
        QCOMPARE(h.scorer->texts.size(), 3);
    }

    void traceFollowsTheQuestion()
    {
        Harness h;
        h.scorer->delayMs = 100;
        // Others speak for 1 s; the moment they stop is recorded as the trace origin.
        h.gate->setSpeaking(true, Speaker::them);
        h.advance(1000);
        h.gate->setSpeaking(false, Speaker::them);
        const double speechEnd = h.clock->uptime();
        h.advance(200);
        h.submit(QStringLiteral("Ready to start?"));
        h.advance(100);
        h.advance(500);
        QCOMPARE(h.triggers.size(), 1);
        // The trace ties the question to its speech end: questionEnd equals that time though the
        // text came 200 ms later.
        const PipelineTrace trace = *h.triggers.first().trace;
        QCOMPARE(trace.origin(), speechEnd);
        QList<Stage> stages;
        for (const auto& mark : h.marks) {
            QCOMPARE(mark.first, trace.id());
            stages.append(mark.second);
        }
        QCOMPARE(stages, (QList<Stage>{Stage::asrStable, Stage::questionEnd, Stage::kibStart, Stage::kibEnd}));
        QCOMPARE(trace.times().at(Stage::questionEnd), speechEnd);
        // The clock's uptime is in seconds, so the 100 ms scorer delay shows up as 0.1 between
        // kibStart and kibEnd.
        QCOMPARE(trace.times().at(Stage::kibEnd) - trace.times().at(Stage::kibStart), 0.1);
    }

    void waitingReasonsAreReportedOnce()
    {
        Harness h;
        h.gate->configure(true, 0.99, 0.75);
        h.scorer->scores = {0.2};
        h.submit(QStringLiteral("Is it done?"));
        h.advance(100);
        // Speaking changes by the other party or the room after a below-threshold decision add no
        // further events.
        h.gate->setSpeaking(true, Speaker::them);
        h.gate->setSpeaking(false, Speaker::them);
        h.gate->setSpeaking(true, Speaker::room);
        h.gate->setSpeaking(false, Speaker::room);
        QCOMPARE(h.events, (QList<Event>{Event::received, Event::predictionStarted, Event::predicting,
                                         Event::predictionCompleted, Event::belowThreshold}));
    }

    void destroyingTheGateMidPredictionIsQuiet()
    {
        Harness h;
        h.submit(QStringLiteral("Still there?"));
        QVERIFY(h.gate->isPredicting());
        h.events.clear();
        // The gate is destroyed while the scorer is still sleeping; the late answer must produce
        // no events or triggers.
        h.gate.reset();
        h.advance(1000);
        QVERIFY(h.events.isEmpty());
        QVERIFY(h.triggers.isEmpty());
    }

    // The trigger callback may call back into the gate; a reset from inside it wins.
    void triggerCallbackMayResetTheGate()
    {
        Harness h;
        h.scorer->delayMs = 0;
        int calls = 0;
        h.accept = true;
        // Captured by reference in the callback and redirected to the reentrant gate before it is
        // called, so the reset hits the gate that is triggering.
        RuviTriggerController* gate = h.gate.get();
        // Events of the harness gate are not recorded in this test.
        gate->onEvent = {};
        RuviTriggerController::Trigger resetting = [&](const RuviTriggerInput&) {
            ++calls;
            gate->reset();
            return true;
        };
        auto state = h.scorer;
        // A second gate on the same scorer state and clock with default timing, whose trigger
        // callback resets it.
        RuviTriggerController reentrant(
            [state](QString text, QString context, CancelToken token) {
                return score(state, std::move(text), std::move(context), std::move(token));
            },
            resetting, {}, h.clock);
        gate = &reentrant;
        reentrant.configure(true, 0.8, 0.75);
        // Room speech is not the user's own, so it is scored and triggers once after the quiet
        // period.
        reentrant.submit(makeInput(QStringLiteral("Shall we?"), Speaker::room, true));
        h.advance(600);
        QCOMPARE(calls, 1);
        // The reset inside the callback wins: after the accepted trigger, the key is not marked
        // handled and no candidate remains.
        QVERIFY(!reentrant.isHandled(QStringLiteral("shall we"))); // reset forgot it; nothing re-added
        QVERIFY(!reentrant.candidateKey());
    }
};

QTEST_GUILESS_MAIN(TestRuviTriggerController)
#include "tst_ruvitriggercontroller.moc"
