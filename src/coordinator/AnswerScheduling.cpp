/*
 * Drives the delayed check for automatic questions. scheduleAutomatic replaces any running check
 * with one that sleeps 500 ms. The check then either gives up, stops while the speaker is still
 * talking, requests an answer for a ready candidate, or schedules itself again. It repeats until
 * the pending deadline passes, a request is made, or the conversation reports a duplicate or
 * answered phase. The remaining methods tear down the question queue and this check together.
 */
#include "coordinator/AppCoordinator.h"

#include "core/QuestionPhase.h"

namespace cw {

namespace {

constexpr qint64 checkIntervalMs = 500;

} // namespace

void AppCoordinator::scheduleAutomatic()
{
    m_questionTask.cancel();
    // Only the OpenAI listening service uses this path; any other service drops the pending
    // trigger.
    if (m_settings.listeningService != ListeningService::openAI) {
        m_pendingAutomatic.reset();
        return;
    }
    // The task carries the live epoch, so a check started for an earlier live session does nothing
    // once the epoch has changed.
    m_questionTask = TaskHandle::start([self = QPointer(this), epoch = m_liveEpoch](CancelToken token) {
        return runAutomaticCheck(self, epoch, token);
    });
}

QCoro::Task<> AppCoordinator::runAutomaticCheck(QPointer<AppCoordinator> self, QUuid epoch, CancelToken token)
{
    if (!self)
        co_return;
    const auto clock = self->m_clock;
    const bool slept = co_await clock->sleep(checkIntervalMs, token);
    if (!slept || token.isCancelled() || !self)
        co_return;
    if (self->m_liveEpoch != epoch || !self->m_isRunning
        || self->m_settings.listeningService != ListeningService::openAI || !self->m_settings.automaticSuggestions
        || !self->m_pendingAutomatic)
        co_return;
    const PendingAutomatic pending = *self->m_pendingAutomatic;
    const QDateTime now = clock->now();
    // Past the deadline, the trigger is dropped without a request.
    if (now > pending.deadline) {
        self->m_pendingAutomatic.reset();
        co_return;
    }
    if (self->m_speakingSources.contains(pending.speaker)) {
        // The intake checks again when that speaker stops.
        self->setQuestionState(displayText(QuestionPhase::forming));
        co_return;
    }
    const auto question = self->m_conversation.candidate(pending.speaker, now, 0, false, false);
    if (question) {
        self->m_pendingAutomatic.reset();
        self->request(*question, SuggestionMode::reply, pending.speaker, pending.id, true, true, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt);
        co_return;
    }
    self->setQuestionState(displayText(self->m_conversation.phase()));
    const QuestionPhase phase = self->m_conversation.phase();
    // A duplicate or already answered candidate ends the wait; any other phase checks again in 500
    // ms.
    if (phase == QuestionPhase::duplicate || phase == QuestionPhase::answered)
        self->m_pendingAutomatic.reset();
    else
        self->scheduleAutomatic();
}

void AppCoordinator::dropAutomaticQuestions()
{
    // The queue is cleared before syncQueuedAnswers so that every still-queued answer is
    // interrupted as skipped.
    m_questions.clear();
    syncQueuedAnswers();
    m_queueWake.cancel();
    setQueuedQuestionCount(0);
    setSkippedQuestionCount(0);
    m_questionTask.cancel();
    m_questionTask = {};
    m_pendingAutomatic.reset();
}

void AppCoordinator::invalidateAutomaticTrigger(bool releaseRuntime)
{
    dropAutomaticQuestions();
    setRuviLastScore(std::nullopt);
    resetRuviGate();
    if (releaseRuntime)
        m_ruvi->stop();
}

} // namespace cw
