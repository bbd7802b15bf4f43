#include "coordinator/AppCoordinator.h"

#include "coordinator/AnswerJob.h"
#include "coordinator/ManualQuestion.h"
#include "core/QuestionPhase.h"
#include "core/RetrievalQuery.h"
#include "stores/SuggestionStore.h"
#include "support/TextUnits.h"

#include <utility>

namespace cw {

namespace {

constexpr int contextLimit = 7000;

} // namespace

// Only a question the user asked is remembered as the conversation's question: a preset
// prompt (recap, follow-up) would otherwise become the "previous question" of the next one.
// A drained question began its turn when it was filed.
static bool beginsTurn(SuggestionMode mode) { return mode == SuggestionMode::reply; }

static bool isRefusal(const QString& status)
{
    return status == manual_question::tooLong || status == manual_question::duringChange
           || status == manual_question::quitting;
}

bool AppCoordinator::refuseQuestion(const QString& query, bool automatic)
{
    const QString question = text::trimmed(query);
    QString reason;
    if (text::graphemeCount(question) > manual_question::limit)
        reason = manual_question::tooLong;
    else if (automatic || question.isEmpty())
        return false;
    else if (m_isShuttingDown)
        reason = manual_question::quitting;
    // Behind a session's write a question waits its turn; a change of state with none to
    // wait behind is over in a moment, and the user asks again then.
    else if (m_isTransitioning && !m_savingSession && m_afterSessionWrite.empty())
        reason = manual_question::duringChange;
    else
        return false;
    if (!isRefusal(m_statusMessage))
        m_statusBeforeRefusal = m_statusMessage;
    setStatusMessage(reason);
    return true;
}

void AppCoordinator::endRefusal()
{
    // The refusal was about one question; once another is taken up, the line says again
    // what it said before, unless something else has been said since.
    if (isRefusal(m_statusMessage) && m_statusBeforeRefusal)
        setStatusMessage(*std::exchange(m_statusBeforeRefusal, std::nullopt));
}

bool AppCoordinator::request(const QString& query, SuggestionMode mode, std::optional<Speaker> speaker,
                             std::optional<QString> delegationID, bool useContext, bool automatic,
                             std::optional<QString> contextOverride, std::optional<PipelineTrace> pipelineTrace,
                             std::optional<QString> languageQuestion,
                             std::optional<QuestionCoordinator::Candidate> scheduled)
{
    if (automatic && !scheduled) {
        const QString context = contextOverride ? *contextOverride : m_conversation.context(contextLimit);
        const auto source = m_conversation.latestFragmentID(speaker);
        m_questions.enqueue(query, context, speaker, delegationID, pipelineTrace, source,
                            m_settings.continuousQuestionPolicy, m_clock->now());
        m_conversation.begin(query, speaker, m_clock->now());
        refreshQueueCounts();
        syncQueuedAnswers();
        drainQuestions();
        return true;
    }
    // Refused before anything is cancelled: the answer that runs is worth more than a
    // question that cannot be sent.
    if (refuseQuestion(query, automatic))
        return false;
    const QString question = text::trimmed(query);
    if (!automatic)
        cancelAnswer();
    // A drained question meets a change of state or the quit only after listening ended.
    if (question.isEmpty() || (automatic && (m_isTransitioning || m_isShuttingDown)))
        return true;
    endRefusal();

    // A question asked while the last session is being written belongs to the next one: it is
    // taken up once the write has ended (and closed that session), after whatever else waited
    // for it (a start or a reset, which it then follows), and this thread goes on turning
    // meanwhile. Taken up then as it would have been now: a later question interrupts its
    // answer, a quit meanwhile drops it.
    if (m_savingSession || !m_afterSessionWrite.empty()) {
        m_afterSessionWrite.push_back({[this, question, mode, speaker, delegationID, useContext, automatic,
                                        contextOverride, pipelineTrace, languageQuestion, scheduled] {
                                           if (m_isShuttingDown)
                                               return;
                                           if (!automatic)
                                               cancelAnswer();
                                           dispatchRequest(question, mode, speaker, delegationID, useContext,
                                                           automatic, contextOverride, pipelineTrace,
                                                           languageQuestion, scheduled);
                                       },
                                       false});
        return true;
    }
    dispatchRequest(question, mode, speaker, delegationID, useContext, automatic, contextOverride, pipelineTrace,
                    languageQuestion, scheduled);
    return true;
}

void AppCoordinator::dispatchRequest(const QString& question, SuggestionMode mode, std::optional<Speaker> speaker,
                                     std::optional<QString> delegationID, bool useContext, bool automatic,
                                     std::optional<QString> contextOverride,
                                     std::optional<PipelineTrace> pipelineTrace,
                                     std::optional<QString> languageQuestion,
                                     std::optional<QuestionCoordinator::Candidate> scheduled)
{
    const QDateTime now = m_clock->now();
    if (!m_sessionStartedAt) {
        m_sessionStartedAt = now;
        m_sessionWasVoice = false;
        m_sessionAnswerIDs.clear();
        sessionOpened();
    }

    auto job = std::make_shared<AnswerJob>();
    job->settings = m_settings;
    job->liveKey = m_cachedKey;
    job->analysisKey = m_cachedAnalysisKey;
    if (m_settings.knowledgeMode != KnowledgeMode::general)
        job->embedding = answerEmbeddingProvider();

    const QUuid id = scheduled ? scheduled->answerID : QUuid::createUuid();
    m_requestID = id;
    m_sessionAnswerIDs.insert(id);

    qsizetype index = -1;
    for (qsizetype i = 0; i < m_answers.size(); ++i)
        if (m_answers[i].id == id)
            index = i;
    auto store = index >= 0 ? m_answers[index].store : std::make_shared<SuggestionStore>(m_clock);
    m_activeStore = store;
    m_activeTurn = scheduled || beginsTurn(mode);
    setAnswerIsRunning(true);

    const bool select = !automatic || !m_selectedAnswerID;
    if (index < 0) {
        m_answers.append(AnswerRecord{id, scheduled ? scheduled->id : QUuid::createUuid(), automatic,
                                      scheduled ? scheduled->sourceID : std::nullopt, now, store, select});
        index = m_answers.size() - 1;
    }
    if (select) {
        setSelectedAnswerID(id);
        m_answers[index].viewed = true;
    }

    QString context;
    std::optional<QString> previous;
    if (useContext) {
        context = contextOverride ? *contextOverride : m_conversation.context(contextLimit);
        if (m_conversation.previousQuestion() && *m_conversation.previousQuestion() != question)
            previous = m_conversation.previousQuestion();
    }
    job->query = RetrievalQuery::formulate(question, context, previous);
    if (!scheduled && beginsTurn(mode))
        m_conversation.begin(question, speaker, now);
    setQuestionState(displayText(m_conversation.phase()));

    store->begin(mode, question);
    store->setTrace(pipelineTrace ? *pipelineTrace : PipelineTrace(id, m_clock->uptime()));
    store->mark(PipelineTrace::Stage::analysisDispatched, m_clock->uptime());
    publishAnswer(id, *store);
    if (onShowOverlay)
        onShowOverlay(automatic);

    m_answerTimeout.cancel();
    m_answerTimeout = TaskHandle::start([self = QPointer(this), id, store, question](CancelToken token) {
        return runTimeout(self, id, store, question, token);
    });

    job->store = store;
    job->requestID = id;
    job->question = question;
    job->languageQuestion = languageQuestion;
    job->context = context;
    job->mode = mode;
    job->delegationID = delegationID;
    job->epoch = m_liveEpoch;
    job->speaker = speaker;
    job->dispatchUptime = m_clock->uptime();
    m_answerTask = TaskHandle::start(
        [self = QPointer(this), job](CancelToken token) { return runAnswer(self, job, token); });
}

void AppCoordinator::drainQuestions()
{
    m_queueWake.cancel();
    m_queueWake = {};
    if (m_answerIsRunning || !m_isRunning || !m_settings.automaticSuggestions || m_isShuttingDown
        || !m_speakingSources.isEmpty())
        return;
    const QDateTime now = m_clock->now();
    if (auto candidate = m_questions.take(now)) {
        refreshQueueCounts();
        request(candidate->query, SuggestionMode::reply, candidate->speaker, candidate->delegationID, true, true,
                candidate->context, candidate->trace, std::nullopt, candidate);
        syncQueuedAnswers();
        return;
    }
    syncQueuedAnswers();
    refreshQueueCounts();
    if (m_questions.pending().isEmpty())
        return;
    const qint64 delayMs = std::max<qint64>(10, now.msecsTo(m_questions.pending().first().readyAt));
    m_queueWake = TaskHandle::start([self = QPointer(this), clock = m_clock, delayMs](CancelToken token)
                                        -> QCoro::Task<> {
        const bool slept = co_await clock->sleep(delayMs, token);
        if (slept && self && !token.isCancelled())
            self->drainQuestions();
    });
}

void AppCoordinator::manualIntervention()
{
    dropAutomaticQuestions();
    forgetGateCandidate();
}

void AppCoordinator::cancelAnswer()
{
    manualIntervention();
    const bool running = m_activeStore != nullptr;
    if (running) {
        m_activeStore->mark(PipelineTrace::Stage::cancelled, m_clock->uptime());
        m_activeStore->interrupt(std::nullopt);
        publishAnswer(m_requestID, *m_activeStore);
    }
    m_requestID = QUuid::createUuid();
    m_answerTask.cancel();
    // With nothing running there is no turn to give up: the selected answer's question
    // stays handled, or it would be asked again automatically.
    endRunningAnswer(false);
    settleQuestionState();
}

void AppCoordinator::endRunningAnswer(bool success)
{
    const auto store = std::exchange(m_activeStore, nullptr);
    const bool turn = std::exchange(m_activeTurn, false);
    m_answerTimeout.cancel();
    setAnswerIsRunning(false);
    if (store && turn)
        m_conversation.finish(success, store->question());
}

void AppCoordinator::settleQuestionState()
{
    // Filing a question put the conversation to work on it; once nothing runs and nothing
    // waits, that state would otherwise stay on screen for good.
    if (!m_answerIsRunning && m_questions.pending().isEmpty() && m_conversation.phase() == QuestionPhase::working)
        m_conversation.finish(true, QString());
    setQuestionState(displayText(m_conversation.phase()));
}

void AppCoordinator::speakerLeft(Speaker speaker)
{
    m_speakingSources.remove(speaker);
    if (m_pendingAutomatic)
        scheduleAutomatic();
    drainQuestions();
}

} // namespace cw
