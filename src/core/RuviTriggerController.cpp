/*
 * Implements the question gate. submit and setSpeaking bring in transcript pieces and speaker
 * changes. startPredictionIfNeeded scores the single candidate through the injected scorer.
 * attemptDispatch then checks the threshold, finality, silence, quiet period, cool-down and
 * duplicates before calling the trigger. Deferred work runs as TaskHandle coroutines that resume
 * through the event loop and check m_alive, m_generation and candidate ids, so work for an
 * invalidated candidate or a destroyed gate does nothing. m_handled and m_suppressedSources are
 * bounded key sets that evict the oldest entry first and block repeats.
 */
#include "core/RuviTriggerController.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace cw {

namespace {

double clampedOr(double value, double low, double high, double fallback)
{
    // NaN or infinity gives the fallback, and any finite value is clamped. For example,
    // clampedOr(2, 0, 1, 0.8) is 1, and clampedOr(NaN, 0, 1, 0.8) is 0.8.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// Resumes the awaiting coroutine on a later turn of the event loop, so a task never runs
// inside the call that started it (the caller may still be changing the gate's state).
struct EventLoopHop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The resume is posted as a queued call on the application object, so it runs only when
        // the event loop processes it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

bool isSentenceEnd(QChar c)
{
    static const QString enders = QStringLiteral(".!?\u3002\uFF01\uFF1F\u2026");
    // Matches ASCII and full-width sentence punctuation and the ellipsis; whitespace also counts.
    return c.isSpace() || enders.contains(c);
}

// Full-width ASCII forms and the ideographic space fold to their plain forms; nothing else
// changes width (the ideographic full stop stays what it is).
QChar foldWidth(QChar c)
{
    const char16_t u = c.unicode();
    // Maps U+FF01 to U+FF5E onto 0x21 to 0x7E. For example, the full-width question mark U+FF1F
    // becomes '?'.
    if (u >= 0xFF01 && u <= 0xFF5E)
        return QChar(char16_t(u - 0xFF01 + 0x21));
    if (u == 0x3000)
        return QChar(u' ');
    return c;
}

} // namespace

RuviTriggerDecision evaluateRuviTrigger(double score, double threshold)
{
    // The comparison is inclusive, so a score of 0.8 against a threshold of 0.8 triggers. An
    // infinite threshold never triggers, even a negative one.
    if (std::isfinite(score) && score >= 0 && score <= 1 && std::isfinite(threshold) && score >= threshold)
        return RuviTriggerDecision::threshold;
    return RuviTriggerDecision::belowThreshold;
}

RuviTriggerTiming::RuviTriggerTiming(double throttle, double quiet, double expiry)
    : throttle(clampedOr(throttle, 0, 86400, 0.35))
    , quiet(clampedOr(quiet, 0, 86400, 0.5))
    , expiry(clampedOr(expiry, 0, 86400, 25))
{
}

RuviTriggerController::RuviTriggerController(Predict predict, Trigger onTrigger, Timing timing,
                                             std::shared_ptr<Clock> clock)
    : m_predict(std::move(predict))
    , m_onTrigger(std::move(onTrigger))
    , m_timing(timing)
    , m_clock(clock ? std::move(clock) : Clock::system())
{
}

RuviTriggerController::~RuviTriggerController()
{
    // Releasing m_alive first expires every task's weak pointer, so a task still queued returns
    // without touching the destroyed gate.
    m_alive.reset();
    m_predictionTask.cancel();
    m_throttleTask.cancel();
    m_dispatchTask.cancel();
    m_expiryTask.cancel();
}

QString RuviTriggerController::key(const QString& text)
{
    // Case folding runs before width folding, so full-width capitals end up as plain lowercase.
    // For example, "  What  TIME is it？ " becomes "what time is it". Text made only of punctuation
    // gives an empty key.
    QString folded = text.toCaseFolded();
    for (QChar& c : folded)
        c = foldWidth(c);
    const QStringList pieces = folded.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString joined = pieces.join(QLatin1Char(' '));
    while (!joined.isEmpty() && isSentenceEnd(joined.back()))
        joined.chop(1);
    return joined;
}

std::optional<QString> RuviTriggerController::candidateKey() const
{
    if (!m_candidate)
        return std::nullopt;
    return m_candidate->key;
}

// ---- Reporting

void RuviTriggerController::emitEvent(RuviGateEvent event)
{
    if (onEvent)
        onEvent(event);
}

void RuviTriggerController::wait(RuviGateEvent event)
{
    // A repeated waiting reason is reported only once. submit clears m_lastWait, so each new input
    // reports its reason again.
    if (m_lastWait == event)
        return;
    m_lastWait = event;
    emitEvent(event);
}

void RuviTriggerController::mark(PipelineTrace::Stage stage, double at)
{
    if (!m_candidate)
        return;
    m_candidate->trace.mark(stage, at);
    if (onTrace) {
        // The callback receives a copy, so a callback that drops the candidate does not pull the
        // trace out from under itself.
        const PipelineTrace trace = m_candidate->trace;
        onTrace(trace, stage);
    }
}

void RuviTriggerController::remember(const QString& key)
{
    // A repeated key keeps its first position. Eviction goes by first insertion, so the 129th
    // distinct key removes the oldest.
    if (m_handled.contains(key))
        return;
    m_handled.insert(key);
    m_handledOrder.append(key);
    while (m_handledOrder.size() > handledLimit)
        m_handled.remove(m_handledOrder.takeFirst());
}

void RuviTriggerController::suppress(const QString& key, const QString& sourceID)
{
    // Suppressing a key again updates its source but keeps its place in the eviction order.
    if (!m_suppressedSources.contains(key))
        m_suppressedOrder.append(key);
    m_suppressedSources.insert(key, sourceID);
    // The oldest suppression goes first: it is the least likely to be heard again.
    while (m_suppressedSources.size() > suppressedLimit)
        m_suppressedSources.remove(m_suppressedOrder.takeFirst());
}

// ---- Invalidation and expiry

void RuviTriggerController::invalidateCurrent(bool remember)
{
    // The candidate and the question being scored can have different keys when a new text replaced
    // the candidate during scoring, so both are remembered.
    if (remember) {
        if (m_candidate)
            this->remember(m_candidate->key);
        if (m_flight)
            this->remember(m_flight->key);
    }
    // Bumping the generation makes every timer and prediction started earlier fail its generation
    // check. m_flight is left in place, and finishPrediction clears it when that prediction
    // returns.
    ++m_generation;
    m_candidate.reset();
    m_throttleTask.cancel();
    m_throttleTask = {};
    m_dispatchTask.cancel();
    m_dispatchTask = {};
    m_expiryTask.cancel();
    m_expiryTask = {};
}

bool RuviTriggerController::expireIfNeeded()
{
    // Returns true only when the candidate has just expired. In that case its key is now handled.
    if (!m_candidate || now() < m_candidate->expiresAt)
        return false;
    invalidateCurrent(true);
    wait(RuviGateEvent::expired);
    return true;
}

TaskHandle RuviTriggerController::startTimer(double deadline, std::function<void()> body)
{
    // The task holds a weak pointer and its own clock reference. body, which captures the gate,
    // runs only after the liveness check.
    std::weak_ptr<char> alive = m_alive;
    std::shared_ptr<Clock> clock = m_clock;
    return TaskHandle::start([alive, clock, deadline, body = std::move(body)](CancelToken token) -> QCoro::Task<> {
        EventLoopHop hop;
        co_await hop;
        if (token.isCancelled() || alive.expired())
            co_return;
        // remaining is measured after the hop. A deadline that has already passed therefore runs
        // body on this turn with no sleep.
        const double remaining = deadline - clock->uptime();
        if (remaining > 0) {
            // A hair below the whole millisecond counts as it: uptimes are sums of doubles.
            const qint64 ms = qint64(std::ceil(remaining * 1000.0 - 1e-6));
            QCoro::Task<bool> sleeping = clock->sleep(ms, token);
            const bool slept = co_await std::move(sleeping);
            // A false result from sleep ends the task without running body.
            if (!slept || token.isCancelled() || alive.expired())
                co_return;
        }
        body();
    });
}

void RuviTriggerController::scheduleExpiry()
{
    m_expiryTask.cancel();
    m_expiryTask = {};
    if (!m_candidate)
        return;
    // The timer captures the generation and candidate id, so it leaves a later candidate alone.
    const quint64 generation = m_generation;
    const quint64 id = m_candidate->id;
    m_expiryTask = startTimer(m_candidate->expiresAt, [this, generation, id] {
        if (m_generation != generation || !m_candidate || m_candidate->id != id)
            return;
        m_expiryTask = {};
        // A timer that wakes before the uptime reaches expiresAt reschedules itself for the same
        // deadline.
        if (!expireIfNeeded())
            scheduleExpiry();
    });
}

// ---- Input

void RuviTriggerController::submit(const RuviTriggerInput& input)
{
    // received is emitted for every input, including disabled and empty ones.
    emitEvent(RuviGateEvent::received);
    m_lastWait.reset();
    if (!m_enabled) {
        wait(RuviGateEvent::disabled);
        return;
    }
    const QString key = RuviTriggerController::key(input.text);
    if (key.isEmpty()) {
        wait(RuviGateEvent::emptyInput);
        return;
    }
    // The user's own transcript drops the pending question and marks it handled, so it is not
    // answered automatically afterwards.
    if (input.speaker == Speaker::you) {
        invalidateCurrent(true);
        wait(RuviGateEvent::ownTranscript);
        return;
    }
    // While the user speaks, the other side's text is blocked. A final line with a source is
    // suppressed for that source, and anything else is marked handled outright.
    if (m_speaking.contains(Speaker::you)) {
        if (input.isFinal && input.sourceID)
            suppress(key, *input.sourceID);
        else
            remember(key);
        wait(RuviGateEvent::ownSpeech);
        return;
    }
    if (const auto suppressed = m_suppressedSources.constFind(key); suppressed != m_suppressedSources.constEnd()) {
        // A suppressed key passes only as a final input from a different source. Its suppression
        // is then lifted and processing goes on.
        if (!input.isFinal || !input.sourceID || *input.sourceID == suppressed.value()) {
            wait(RuviGateEvent::duplicate);
            return;
        }
        m_suppressedSources.erase(suppressed);
        m_suppressedOrder.removeOne(key);
    }
    if (m_handled.contains(key)) {
        wait(RuviGateEvent::duplicate);
        return;
    }
    // Expiring the candidate marked its key handled, so when that key is this text, the input ends
    // here after the expired event.
    if (expireIfNeeded() && m_handled.contains(key))
        return;

    const double t = now();
    if (m_candidate && m_candidate->key == key) {
        Candidate& old = *m_candidate;
        // A preview never replaces a final candidate with the same key.
        if (old.input.isFinal && !input.isFinal)
            return;
        // A changed context or speaker creates a candidate with a new id, so a prediction running
        // for the old id is discarded. Expiry, finalisation time, deferral and trace carry over,
        // but the score and attempted are reset, so the candidate is scored again.
        if (old.input.context != input.context || old.input.speaker != input.speaker) {
            const bool becameFinal = input.isFinal && !old.input.isFinal;
            Candidate replacement;
            replacement.id = ++m_nextID;
            replacement.key = key;
            replacement.input = input;
            replacement.expiresAt = old.expiresAt;
            // The earlier finalisation time is kept.
            replacement.finalAt = old.finalAt ? old.finalAt : (input.isFinal ? std::optional(t) : std::nullopt);
            replacement.deferred = old.deferred;
            replacement.trace = old.trace;
            m_candidate = std::move(replacement);
            if (becameFinal) {
                mark(PipelineTrace::Stage::asrStable, t);
                m_lastActivityAt = t;
            }
            m_dispatchTask.cancel();
            m_dispatchTask = {};
            scheduleExpiry();
            startPredictionIfNeeded();
            return;
        }
        // A preview turning final is updated in place and keeps its score. Expiry restarts from
        // this moment, and dispatch is tried because a score may already be there.
        if (!old.input.isFinal && input.isFinal) {
            old.input = input;
            old.finalAt = t;
            mark(PipelineTrace::Stage::asrStable, t);
            m_candidate->expiresAt = t + m_timing.expiry;
            m_lastActivityAt = t;
            scheduleExpiry();
            attemptDispatch();
        }
        return;
    }

    // A different key replaces the candidate. An old final candidate is marked handled, while an
    // old preview is simply dropped.
    if (m_candidate && m_candidate->input.isFinal)
        remember(m_candidate->key);
    Candidate fresh;
    fresh.id = ++m_nextID;
    fresh.key = key;
    fresh.input = input;
    fresh.expiresAt = t + m_timing.expiry;
    if (input.isFinal)
        fresh.finalAt = t;
    // The trace starts at the last speech end, if there was one, but never later than now.
    fresh.trace = PipelineTrace(QUuid::createUuid(), std::min(m_lastSpeechEndAt.value_or(t), t));
    m_candidate = std::move(fresh);
    if (input.isFinal)
        mark(PipelineTrace::Stage::asrStable, t);
    // questionEnd is marked at creation only when nobody is speaking.
    if (m_lastSpeechEndAt && m_speaking.empty())
        mark(PipelineTrace::Stage::questionEnd, *m_lastSpeechEndAt);
    m_lastActivityAt = t;
    m_dispatchTask.cancel();
    m_dispatchTask = {};
    scheduleExpiry();
    startPredictionIfNeeded();
}

void RuviTriggerController::setSpeaking(bool speaking, Speaker speaker)
{
    if (speaking) {
        // Starting speech for a speaker already speaking changes nothing.
        if (!m_speaking.insert(speaker).second)
            return;
        // Any speech start clears the last speech-end time.
        m_lastSpeechEndAt.reset();
        if (speaker == Speaker::you) {
            invalidateCurrent(true);
            wait(RuviGateEvent::ownSpeech);
        }
        m_lastActivityAt = now();
        // Speech cancels a pending dispatch, and the speech end tries dispatch again.
        m_dispatchTask.cancel();
        m_dispatchTask = {};
        return;
    }
    // Ending speech for a speaker who was not speaking changes nothing.
    if (m_speaking.erase(speaker) == 0)
        return;
    const double t = now();
    m_lastActivityAt = t;
    m_dispatchTask.cancel();
    m_dispatchTask = {};
    m_lastSpeechEndAt = t;
    mark(PipelineTrace::Stage::questionEnd, t);
    attemptDispatch();
}

// ---- Prediction

void RuviTriggerController::startPredictionIfNeeded()
{
    // An expired candidate is dropped before any other check.
    if (m_candidate && now() >= m_candidate->expiresAt) {
        invalidateCurrent(true);
        wait(RuviGateEvent::expired);
        return;
    }
    // At most one prediction runs at a time, and each candidate is scored at most once.
    if (!m_enabled || m_speaking.contains(Speaker::you) || !m_candidate || m_candidate->attempted
        || m_predictionTask.isValid())
        return;

    const double t = now();
    if (m_lastPredictionAt) {
        // For example, with a throttle of 0.35 and the last start at 10.0, a preview may start at
        // 10.35 but a final line at 10.05.
        const double spacing = m_candidate->input.isFinal ? std::min(0.05, m_timing.throttle) : m_timing.throttle;
        const double earliest = *m_lastPredictionAt + spacing;
        if (earliest > t) {
            // Only one throttle timer exists at a time. When it fires it runs every check again.
            if (!m_throttleTask.isValid()) {
                const quint64 generation = m_generation;
                m_throttleTask = startTimer(earliest, [this, generation] {
                    if (m_generation != generation)
                        return;
                    m_throttleTask = {};
                    startPredictionIfNeeded();
                });
            }
            return;
        }
    }

    m_throttleTask.cancel();
    m_throttleTask = {};
    emitEvent(RuviGateEvent::predictionStarted);
    wait(RuviGateEvent::predicting);
    // Both event calls go out through onEvent, which may invalidate the candidate.
    if (!m_candidate) // a callback may have invalidated it
        return;
    m_candidate->attempted = true;
    mark(PipelineTrace::Stage::kibStart, t);
    if (!m_candidate)
        return;
    m_lastPredictionAt = t;
    // The flight record lets finishPrediction match the result to the candidate and generation it
    // was started for.
    const Flight flight{m_candidate->id, m_generation, m_candidate->key};
    m_flight = flight;
    const RuviTriggerInput input = m_candidate->input;

    std::weak_ptr<char> alive = m_alive;
    // The scorer is copied into the task: a scorer that is a coroutine lambda reads its
    // captures through the function object, which must outlive the gate's own copy.
    m_predictionTask = TaskHandle::start([this, alive, flight, input, predict = m_predict](CancelToken token)
                                             -> QCoro::Task<> {
        EventLoopHop hop;
        co_await hop;
        // The liveness check comes first, because `this` is dangling once the gate is gone.
        if (alive.expired())
            co_return;
        // Work that is cancelled or stale before scoring still goes through finishPrediction,
        // which clears m_flight and reports discarded.
        if (token.isCancelled() || m_generation != flight.generation) {
            finishPrediction(flight, Outcome(0.0), true);
            co_return;
        }
        Outcome outcome(0.0);
        try {
            QCoro::Task<double> scoring = predict(input.text, input.context, token);
            const double score = co_await std::move(scoring);
            outcome = score;
        } catch (...) {
            outcome = std::current_exception();
        }
        if (alive.expired())
            co_return;
        finishPrediction(flight, outcome, token.isCancelled());
    });
}

void RuviTriggerController::finishPrediction(const Flight& flight, const Outcome& result, bool cancelled)
{
    // Results for a flight that is no longer current are ignored.
    if (!m_flight || m_flight->id != flight.id)
        return;
    m_flight.reset();
    m_predictionTask = {};

    // Conditions are checked in order, so expiry is tested only after the cancellation,
    // generation, enabled and own-speech checks pass.
    const bool counts = !cancelled && flight.generation == m_generation && m_enabled
        && !m_speaking.contains(Speaker::you) && !expireIfNeeded() && m_candidate && m_candidate->id == flight.id;
    if (!counts) {
        emitEvent(RuviGateEvent::discarded);
        // After a discard, the current candidate may be scored, for example a replacement created
        // while the prediction ran.
        startPredictionIfNeeded();
        return;
    }
    // A non-finite or out-of-range score is a failure with invalidConfidenceMessage. An exception
    // gives predictionFailedMessage.
    if (const double* score = std::get_if<double>(&result); score && std::isfinite(*score) && *score >= 0
        && *score <= 1) {
        m_candidate->score = *score;
        mark(PipelineTrace::Stage::kibEnd, now());
        emitEvent(RuviGateEvent::predictionCompleted);
        if (onDecision)
            onDecision(*score);
        attemptDispatch();
        startPredictionIfNeeded();
        return;
    }
    wait(RuviGateEvent::failed);
    if (onError)
        onError(QString::fromUtf8(std::holds_alternative<double>(result) ? invalidConfidenceMessage
                                                                         : predictionFailedMessage));
    startPredictionIfNeeded();
}

// ---- Decision

void RuviTriggerController::attemptDispatch()
{
    // Any pending dispatch timer is cancelled first, so at most one is ever scheduled.
    m_dispatchTask.cancel();
    m_dispatchTask = {};
    // m_dispatching blocks re-entry from inside the trigger callback.
    if (expireIfNeeded() || !m_enabled || m_dispatching || !m_candidate)
        return;
    const Candidate& candidate = *m_candidate;
    if (m_speaking.contains(Speaker::you) || candidate.input.speaker == Speaker::you) {
        wait(RuviGateEvent::ownSpeech);
        return;
    }
    // An unscored candidate reports predicting only once scoring has started.
    if (!candidate.score) {
        if (candidate.attempted)
            wait(RuviGateEvent::predicting);
        return;
    }
    const double score = *candidate.score;
    if (!shouldTrigger(evaluateRuviTrigger(score, m_threshold))) {
        wait(RuviGateEvent::belowThreshold);
        return;
    }
    if (!candidate.input.isFinal || !candidate.finalAt) {
        wait(RuviGateEvent::waitingFinal);
        return;
    }
    if (!m_speaking.empty()) {
        wait(RuviGateEvent::waitingSilence);
        return;
    }
    if (candidate.deferred) {
        wait(RuviGateEvent::busy);
        return;
    }
    if (m_handled.contains(candidate.key)) {
        wait(RuviGateEvent::duplicate);
        return;
    }

    // For example, with threshold 0.8, quiet 0.5 and cool-down 7, a score of 0.95 uses quiet 0.15
    // and cool-down 0.75. With last activity 20.0, finalAt 19.8 and the last trigger at 19.5,
    // readyAt is 20.25, while a score of 0.85 gives 26.5.
    const bool confident = score >= std::max(m_threshold, 0.9);
    const double quiet = confident ? std::min(0.15, m_timing.quiet) : m_timing.quiet;
    const double cooldown = confident ? std::min(m_cooldown, 0.75) : m_cooldown;
    double readyAt = std::max(m_lastActivityAt, *candidate.finalAt) + quiet;
    if (m_lastTriggerAt)
        readyAt = std::max(readyAt, *m_lastTriggerAt + cooldown);
    if (readyAt - now() > 0) {
        wait(RuviGateEvent::cooldown);
        const quint64 generation = m_generation;
        const quint64 id = candidate.id;
        // When the timer fires it calls attemptDispatch, which runs every check again.
        m_dispatchTask = startTimer(readyAt, [this, generation, id] {
            if (m_generation != generation || !m_candidate || m_candidate->id != id)
                return;
            m_dispatchTask = {};
            attemptDispatch();
        });
        return;
    }

    const quint64 generation = m_generation;
    const quint64 id = candidate.id;
    const QString key = candidate.key;
    RuviTriggerInput input = candidate.input;
    input.trace = candidate.trace;
    m_dispatching = true;
    // Without a trigger callback the input is never accepted, so the candidate is deferred.
    const bool accepted = m_onTrigger ? m_onTrigger(input) : false;
    m_dispatching = false;
    // When the callback invalidated the gate, nothing more is done.
    if (m_generation != generation)
        return;
    if (accepted) {
        // The cool-down counts from acceptance. The trailing attemptDispatch evaluates any
        // candidate the callback submitted.
        remember(key);
        m_lastTriggerAt = now();
        if (m_candidate && m_candidate->id == id) {
            m_candidate.reset();
            m_expiryTask.cancel();
            m_expiryTask = {};
        }
        attemptDispatch();
        return;
    }
    if (m_candidate && m_candidate->id == id) {
        // The candidate stays deferred until retryPending clears the flag.
        m_candidate->deferred = true;
        wait(RuviGateEvent::busy);
    }
}

// ---- Policy

void RuviTriggerController::configure(bool enabled, double threshold, double cooldown)
{
    m_threshold = clampedOr(threshold, 0, 1, 0.8);
    m_cooldown = clampedOr(cooldown, 0, 86400, 7);
    // The candidate is invalidated before the flag changes. While the gate is disabled, submit
    // reports disabled.
    if (enabled != m_enabled) {
        invalidateCurrent(true);
        m_enabled = enabled;
    }
    // Dispatch is retried at once, so the new threshold and cool-down apply to the current
    // candidate.
    attemptDispatch();
}

// Remembering marks both the pending question and the one being scored as handled.
void RuviTriggerController::manualIntervention() { invalidateCurrent(true); }

void RuviTriggerController::retryPending()
{
    // An expired candidate is dropped instead of retried.
    if (m_candidate && now() >= m_candidate->expiresAt) {
        invalidateCurrent(true);
        wait(RuviGateEvent::expired);
        return;
    }
    if (m_candidate)
        m_candidate->deferred = false;
    attemptDispatch();
}

void RuviTriggerController::reset()
{
    // m_generation is still bumped here, so earlier tasks find themselves stale.
    invalidateCurrent(false);
    m_suppressedSources.clear();
    m_suppressedOrder.clear();
    m_handled.clear();
    m_handledOrder.clear();
    m_speaking.clear();
    m_lastActivityAt = 0;
    m_lastSpeechEndAt.reset();
    m_lastPredictionAt.reset();
    m_lastTriggerAt.reset();
    m_lastWait.reset();
}

} // namespace cw
