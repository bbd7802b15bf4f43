/*
 * The gate controller is built lazily by ruviGate() and wired back to the coordinator through
 * callbacks that hold a QPointer, so a callback arriving after the coordinator is gone does
 * nothing. Transcript updates enter through submitRuvi, which filters by speaker, capture, preview
 * length and runtime readiness. It then builds a probe copy of the conversation and submits the
 * question and its context. The controller scores text through scoreRuviText; on a trigger it
 * calls dispatchRuvi, which checks the question against the live conversation and files it as an
 * automatic request. recordRuvi reports each step, and testRuviTrigger scores one text for
 * settings while not listening.
 */
#include "coordinator/AppCoordinator.h"

#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "core/DebugLog.h"
#include "core/QuestionPhase.h"
#include "core/RuviGateDiagnostics.h"
#include "core/ServiceGuide.h"
#include "core/SidekinError.h"
#include "detection/RuviRuntimeError.h"
#include "support/CancelledError.h"

#include <QTimer>

#include <cmath>

// The coordinator's side of the automatic question gate: what it offers the gate, how the
// gate's questions are scored and become answer requests, and what the overlay shows of it.
// Only the engines that do not report questions themselves feed the gate.

namespace cw {

namespace {

// Passed to configure() on every reconfiguration, whether the gate is enabled or not.
constexpr double gateCooldownSeconds = 0.75;
// Measured in UTF-8 bytes, not characters: 30,000 characters at three bytes each is 90,000 bytes
// and is refused.
constexpr qsizetype testTextLimitBytes = 65536;
// Kept apart from the manual preview's ID so the two previews are never confused.
const QString gatePreviewFragmentID = QStringLiteral("ruvi-preview");

// Events that pass by on the way to a decision: counted, never shown as the gate's state.
bool isTransient(RuviGateEvent event)
{
    // Any event not listed here, including later additions, replaces the status shown.
    switch (event) {
    case RuviGateEvent::ownSpeechStarted:
    case RuviGateEvent::ownSpeechEnded:
    case RuviGateEvent::otherSpeechStarted:
    case RuviGateEvent::otherSpeechEnded:
    case RuviGateEvent::inputReceived:
    case RuviGateEvent::received:
    case RuviGateEvent::predictionStarted:
    case RuviGateEvent::predictionCompleted:
    case RuviGateEvent::discarded:
        return true;
    default:
        return false;
    }
}

} // namespace

RuviTriggerController& AppCoordinator::ruviGate()
{
    if (m_ruviGate)
        return *m_ruviGate;
    const QPointer self(this);
    // Text and context are taken by value and moved into the scorer.
    auto predict = [self](QString text, QString context, CancelToken token) {
        return scoreRuviText(self, std::move(text), std::move(context), std::move(token));
    };
    // True tells the gate the question is dealt with, so a gone coordinator drops it. Only false
    // keeps it pending.
    auto trigger = [self](const RuviTriggerInput& input) { return self ? self->dispatchRuvi(input) : true; };
    m_ruviGate = std::make_unique<RuviTriggerController>(std::move(predict), std::move(trigger),
                                                         RuviTriggerTiming(0.35, 0.5, 25), m_clock);
    m_ruviGate->onError = [self](const QString&) {
        // The user gets one fixed sentence for every scoring failure, not the gate's own.
        if (self)
            self->setStatusMessage(ServiceGuide::text(
                QStringLiteral("Ruvi unavailable — manual generation remains available. Check Live services settings."),
                QStringLiteral("Ruvi 暂不可用，仍可手动生成回答。请检查“实时服务”设置。"), self->m_settings.language));
    };
    m_ruviGate->onEvent = [self](RuviGateEvent event) {
        if (self)
            self->recordRuvi(event);
    };
    m_ruviGate->onDecision = [self](double score) {
        if (self)
            self->setRuviLastScore(score);
    };
    // This callback does not touch the coordinator, so it needs no guard.
    m_ruviGate->onTrace = [](const PipelineTrace& trace, PipelineTrace::Stage stage) {
        DebugLog::log(trace.logLine(stage));
    };
    return *m_ruviGate;
}

// An injected predictor takes precedence over the runtime. Only the runtime is given the cancel
// token, and self is checked only before scoring starts.
QCoro::Task<double> AppCoordinator::scoreRuviText(QPointer<AppCoordinator> self, QString text, QString context,
                                                  CancelToken token)
{
    if (!self || token.isCancelled())
        throw CancelledError();
    double score = 0;
    if (self->m_options.ruviPredictor) {
        auto scoring = self->m_options.ruviPredictor(std::move(text), std::move(context));
        score = co_await std::move(scoring);
    } else {
        auto scoring = self->m_ruvi->predict(std::move(text), std::move(context), token);
        score = co_await std::move(scoring);
    }
    // NaN, infinities and anything outside [0, 1] are rejected; 1.2 throws, while 1.0 and 0.0
    // pass.
    if (!std::isfinite(score) || score < 0 || score > 1)
        throw SidekinError(QStringLiteral("Ruvi returned an invalid confidence."));
    // -0.0 == 0 is true, so a negative zero comes back as +0.0.
    co_return score == 0 ? 0.0 : score; // negative zero counts as zero
}

bool AppCoordinator::dispatchRuvi(const RuviTriggerInput& input)
{
    // These cases drop the question as handled (true) rather than holding it.
    if (!m_isRunning || m_isShuttingDown || m_settings.listeningService == ListeningService::openAI
        || !m_settings.automaticSuggestions)
        return true;
    // Listening is changing state: the question is held back, not taken. The gate keeps it
    // (unhandled) and tries again when the change is over.
    if (m_isTransitioning)
        return false;
    const auto question = m_conversation.candidate(input.speaker, m_clock->now(), 0, false, true);
    // The question is re-derived from the live conversation, not the probe. If the scored text no
    // longer matches, for example because the final transcript differs from the preview, it is
    // stale and dropped.
    if (!question || *question != input.text) {
        recordRuvi(RuviGateEvent::staleCandidate);
        return true;
    }
    recordRuvi(RuviGateEvent::dispatched);
    // The probe's context, which may include the preview, is preferred over the live one.
    const QString context = input.answerContext.value_or(m_conversation.context(7000));
    // automatic is true and scheduled is empty, so request() files this in the question queue
    // instead of answering at once.
    request(*question, SuggestionMode::reply, input.speaker, std::nullopt, true, true, context, input.trace,
            std::nullopt, std::nullopt);
    return true;
}

void AppCoordinator::recordRuvi(RuviGateEvent event)
{
    if (!isTransient(event))
        setRuviGateStatus(event);
    // Mock runs update the shown status but record no diagnostics.
    if (!m_isMock)
        RuviGateDiagnostics::record(event);
}

void AppCoordinator::setRuviGateStatus(RuviGateEvent value)
{
    m_ruviGateStatus = value;
    // Emits on every call, even when the value is unchanged; the same holds for the two setters
    // below.
    Q_EMIT ruviGateStatusChanged(value);
}

void AppCoordinator::setRuviLastScore(const std::optional<double>& value)
{
    m_ruviLastScore = value;
    Q_EMIT ruviLastScoreChanged();
}

void AppCoordinator::setIsTestingRuvi(bool value)
{
    m_isTestingRuvi = value;
    Q_EMIT isTestingRuviChanged(value);
}

void AppCoordinator::submitRuvi(Speaker speaker, const std::optional<QString>& partial)
{
    // These are the same conditions dispatchRuvi checks, except quitting.
    if (!m_isRunning || !m_settings.automaticSuggestions || m_settings.listeningService == ListeningService::openAI)
        return;
    recordRuvi(RuviGateEvent::inputReceived);
    if (!m_isMock) {
        // Speaker::them is checked against system audio and every other speaker against the mic;
        // mock mode skips the check.
        const bool capturing = speaker == Speaker::them ? m_systemAudio->isCapturing() : m_mic->isCapturing();
        if (!capturing) {
            recordRuvi(RuviGateEvent::captureInactive);
            return;
        }
    }
    if (speaker == Speaker::you) {
        // The user's own lines are never scored; what the gate held is answered by them.
        ruviGate().invalidateCurrent(true);
        recordRuvi(RuviGateEvent::ownTranscript);
        return;
    }
    // Applies only to partials: "ok" (2 characters after trimming) is ignored, "yes" (3) goes on.
    // Finals pass at any length.
    if (partial && partial->trimmed().size() <= 2) {
        recordRuvi(RuviGateEvent::shortPreview);
        return;
    }
    // With an injected predictor, the runtime's readiness does not matter.
    if (!m_options.ruviPredictor && !m_ruvi->isReady()) {
        recordRuvi(m_ruvi->isBusy() ? RuviGateEvent::loading : RuviGateEvent::unavailable);
        return;
    }

    const QDateTime now = m_clock->now();
    // A partial forces candidate selection and context building.
    const bool force = partial.has_value();
    ConversationState probe = m_conversation;
    if (partial) {
        // The offset is clamped at 0, and is 0 when no session start is recorded.
        const qint64 atMS = m_sessionStartedAt ? std::max<qint64>(0, m_sessionStartedAt->msecsTo(now)) : 0;
        probe.append(TranscriptFragment{gatePreviewFragmentID, speaker, QStringLiteral(" ") + *partial, atMS, atMS, now});
    }
    const auto question = probe.candidate(speaker, now, 0, force, true);
    if (!question) {
        // An answered phase is reported as ownTranscript, the same event a line from the user
        // produces.
        switch (probe.phase()) {
        case QuestionPhase::answered: recordRuvi(RuviGateEvent::ownTranscript); break;
        case QuestionPhase::duplicate: recordRuvi(RuviGateEvent::duplicate); break;
        default: recordRuvi(RuviGateEvent::noCandidate); break;
        }
        return;
    }

    RuviTriggerInput input;
    input.text = *question;
    input.context = probe.ruviContext(speaker, now, force);
    input.speaker = speaker;
    input.isFinal = !partial;
    input.answerContext = probe.context(7000);
    // Only finals get a source: the newest fragment of this speaker, found by scanning backward. A
    // partial's preview fragment exists only in the probe.
    if (!partial) {
        const auto& fragments = probe.fragments();
        for (auto it = fragments.crbegin(); it != fragments.crend(); ++it) {
            if (it->speaker == speaker) {
                input.sourceID = it->id;
                break;
            }
        }
    }
    ruviGate().submit(input);
}

void AppCoordinator::recordSpeechForGate(bool active, Speaker speaker)
{
    if (speaker == Speaker::you)
        recordRuvi(active ? RuviGateEvent::ownSpeechStarted : RuviGateEvent::ownSpeechEnded);
    else
        recordRuvi(active ? RuviGateEvent::otherSpeechStarted : RuviGateEvent::otherSpeechEnded);
    ruviGate().setSpeaking(active, speaker);
}

void AppCoordinator::configureAutomaticTrigger(bool prepare)
{
    Q_UNUSED(prepare); // the runtime is never installed or loaded from here
    RuviTriggerController& gate = ruviGate();
    // A disabled gate is still configured, with the current threshold and the cooldown.
    if (!m_isRunning || !m_settings.automaticSuggestions || m_settings.listeningService == ListeningService::openAI
        || m_isShuttingDown) {
        recordRuvi(RuviGateEvent::disabled);
        gate.configure(false, m_settings.ruviThreshold, gateCooldownSeconds);
        return;
    }
    const bool usable = m_options.ruviPredictor || m_ruvi->isReady();
    if (usable) {
        // Only these three statuses are reset to idle; any other shown status stays.
        if (m_ruviGateStatus == RuviGateEvent::loading || m_ruviGateStatus == RuviGateEvent::unavailable
            || m_ruviGateStatus == RuviGateEvent::disabled)
            recordRuvi(RuviGateEvent::idle);
    } else {
        recordRuvi(m_ruvi->isBusy() ? RuviGateEvent::loading : RuviGateEvent::unavailable);
    }
    gate.configure(usable, m_settings.ruviThreshold, gateCooldownSeconds);
    // A gate switched on in the middle of speech must know who is talking.
    for (const Speaker speaker : std::as_const(m_speakingSources))
        gate.setSpeaking(true, speaker);
}

void AppCoordinator::resetRuviGate() { ruviGate().reset(); }

void AppCoordinator::forgetGateCandidate() { ruviGate().invalidateCurrent(true); }

// Unlike forgetGateCandidate and resetRuviGate, this never creates the gate.
void AppCoordinator::retryGatePending()
{
    if (m_ruviGate)
        m_ruviGate->retryPending();
}

void AppCoordinator::beginGateDiagnostics()
{
    if (!m_isMock)
        RuviGateDiagnostics::begin();
    recordRuvi(RuviGateEvent::idle);
}

bool AppCoordinator::questionDetectionSupported() const
{
    // Every other state counts, including notInstalled and failed.
    return m_ruvi->state() != RuviRuntimeManager::State::unsupported;
}

// Reconfiguring after stop makes the shown status read loading or unavailable instead of a stale
// one.
void AppCoordinator::cancelRuviRuntime()
{
    invalidateAutomaticTrigger(false);
    m_ruvi->stop();
    configureAutomaticTrigger(false);
}

QCoro::Task<RuviDiagnosticResult> AppCoordinator::testRuviTrigger(QString text)
{
    // Refused while listening, while changing state, while quitting, or while another test is
    // running.
    if (m_isRunning || m_isTransitioning || m_isShuttingDown || m_isTestingRuvi)
        throw RuviRuntimeError(RuviRuntimeError::Code::unavailable);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.toUtf8().size() > testTextLimitBytes)
        throw RuviRuntimeError(RuviRuntimeError::Code::invalidInput);

    QPointer self(this);
    // The flag is set before the first suspension. Every exit path clears it again, if the
    // coordinator still exists.
    setIsTestingRuvi(true);
    const double threshold = m_settings.ruviThreshold;
    const std::shared_ptr<Clock> clock = m_clock;
    // For example, t0=10.0, t1=10.4 and t2=10.45 give preparationMS 400 and predictionMS 50. With
    // an injected predictor nothing is prepared, so preparation is near zero.
    const double t0 = clock->uptime();
    double t1 = t0;
    double score = 0;
    try {
        if (!m_options.ruviPredictor) {
            auto preparing = m_ruvi->prepareAndWait();
            co_await std::move(preparing);
            if (!self)
                throw CancelledError();
        }
        t1 = clock->uptime();
        // No context is passed, and the token is a fresh one that nothing can cancel.
        auto scoring = scoreRuviText(self, trimmed, QString(), CancelToken());
        score = co_await std::move(scoring);
    } catch (...) {
        if (self)
            self->setIsTestingRuvi(false);
        throw;
    }
    if (!self)
        throw CancelledError();
    RuviDiagnosticResult result;
    result.score = score;
    result.threshold = threshold;
    // Uses the threshold captured when the test started, so a settings change made during the test
    // does not affect the decision.
    result.decision = evaluateRuviTrigger(score, threshold);
    const double t2 = clock->uptime();
    result.preparationMS = (t1 - t0) * 1000;
    result.predictionMS = (t2 - t1) * 1000;
    setIsTestingRuvi(false);
    co_return result;
}

} // namespace cw
