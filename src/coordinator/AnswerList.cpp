/*
 * Keeps the coordinator's ordered list of answer records. It tracks which record is selected and
 * shown through m_suggestion, which are unread, and how each record's store is archived into its
 * saved session. publishAnswer is the common exit after a store changes: it mirrors the selected
 * store, updates an already saved session in the background, and raises the answer revision.
 * syncQueuedAnswers keeps the list in step with the pending-question queue: it adds records for
 * new candidates and interrupts queued ones that have left the queue.
 */
#include "coordinator/AppCoordinator.h"

#include "core/QuestionPhase.h"
#include "core/ServiceGuide.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"

namespace cw {

namespace {

const QString skippedEnglish = QStringLiteral("Merged or skipped before generation.");
const QString skippedChinese = QStringLiteral("已合并或跳过，未发起生成。");

// Linear search that returns -1 when the ID is absent; every caller checks for that before
// indexing.
qsizetype indexOfAnswer(const QList<AppCoordinator::AnswerRecord>& answers, const QUuid& id)
{
    for (qsizetype i = 0; i < answers.size(); ++i)
        if (answers[i].id == id)
            return i;
    return -1;
}

} // namespace

void AppCoordinator::setAnswerRevision(int value)
{
    m_answerRevision = value;
    // The signal is emitted even if the value is unchanged. The callers shown always pass the
    // current revision plus one.
    Q_EMIT answerRevisionChanged(value);
}

void AppCoordinator::setSelectedAnswerID(const std::optional<QUuid>& id)
{
    m_selectedAnswerID = id;
    Q_EMIT selectedAnswerIDChanged();
}

int AppCoordinator::unreadAnswerCount() const
{
    int count = 0;
    for (const auto& record : m_answers)
        count += record.viewed ? 0 : 1;
    return count;
}

std::optional<QUuid> AppCoordinator::previousAnswerID() const
{
    if (!m_selectedAnswerID)
        return std::nullopt;
    const qsizetype index = indexOfAnswer(m_answers, *m_selectedAnswerID);
    // Both index 0 (the first record) and -1 (a selection no longer in the list) give nullopt.
    if (index <= 0)
        return std::nullopt;
    return m_answers[index - 1].id;
}

void AppCoordinator::selectAnswer(const QUuid& id)
{
    const qsizetype index = indexOfAnswer(m_answers, id);
    if (index < 0)
        return;
    // Selecting marks the record read and copies its store into the displayed one. Later changes
    // reach the display through publishAnswer.
    setSelectedAnswerID(id);
    m_answers[index].viewed = true;
    m_suggestion->copy(*m_answers[index].store);
}

void AppCoordinator::showNextAnswer()
{
    // Unread answers come first, in list order. Only when every answer is read does it step to the
    // one after the selection, and it stops at the end of the list.
    for (const auto& record : m_answers)
        if (!record.viewed) {
            selectAnswer(record.id);
            return;
        }
    if (!m_selectedAnswerID)
        return;
    const qsizetype index = indexOfAnswer(m_answers, *m_selectedAnswerID);
    if (index < 0 || index + 1 >= m_answers.size())
        return;
    selectAnswer(m_answers[index + 1].id);
}

void AppCoordinator::publishAnswer(const QUuid& id, SuggestionStore& store)
{
    // Only the selected answer is mirrored; other answers are signalled only through the revision
    // bump.
    if (m_selectedAnswerID == id)
        m_suggestion->copy(store);
    // An answer that ends after its session was saved brings the saved record up to date.
    // One that ends while the save is still being written is caught up once it is stored.
    const auto session = m_archivedAnswerSessions.constFind(id);
    // Only answers that have stopped loading are written back, one record per call.
    if (!store.isLoading() && session != m_archivedAnswerSessions.constEnd()) {
        const qsizetype index = indexOfAnswer(m_answers, id);
        if (index >= 0)
            updateArchivedAnswers(*session, {archiveAnswer(m_answers[index])});
    }
    setAnswerRevision(m_answerRevision + 1);
}

void AppCoordinator::updateArchivedAnswers(const QUuid& sessionID, const QList<SessionAnswer>& answers)
{
    // The session must still be listed by the session store; otherwise nothing is written.
    bool known = false;
    for (const auto& record : m_sessions->sessions())
        known = known || record.id == sessionID;
    if (!known || answers.isEmpty())
        return;
    // The whole conversation is written again: off this thread, like its save. The store
    // writes one thing at a time, so this lands after any write of the record under way.
    m_sessions->updateInBackground(sessionID, [answers](SessionRecord& record) {
        // Only entries already in the saved list are replaced. Archived answers whose ID is
        // missing from the record are not added, and a record with no answer list is left
        // untouched.
        if (!record.answers)
            return;
        for (auto& answer : *record.answers)
            for (const auto& archived : answers)
                if (answer.id == archived.id)
                    answer = archived;
    });
}

SessionAnswer AppCoordinator::archiveAnswer(const AnswerRecord& record) const
{
    const SuggestionStore& store = *record.store;
    SessionAnswer answer;
    answer.id = record.id;
    answer.questionID = record.questionID;
    answer.automatic = record.automatic;
    answer.createdAt = record.createdAt;
    answer.answeredAt = store.answeredAt();
    answer.completedAt = store.completedAt();
    answer.question = store.question();
    answer.text = store.text();
    // The state is stored as its raw value, not as the enum.
    answer.state = rawValue(store.state());
    answer.warning = store.warning();
    answer.error = store.error();
    // Only cited sources are archived, each with its citation number and the chunk's text as the
    // excerpt.
    for (const auto& [index, source] : store.citedSources()) {
        SessionCitation citation;
        citation.index = index;
        citation.documentID = source.chunk.documentID;
        citation.documentName = source.chunk.documentName;
        citation.page = source.chunk.page;
        citation.ordinal = source.chunk.ordinal;
        citation.excerpt = source.chunk.text;
        answer.sources.append(citation);
    }
    answer.sourceFragmentID = record.sourceFragmentID;
    return answer;
}

QList<SessionAnswer> AppCoordinator::sessionAnswers() const
{
    QList<SessionAnswer> archived;
    // Only IDs registered in m_sessionAnswerIDs belong to the session, and syncQueuedAnswers
    // registers each record it creates.
    for (const auto& record : m_answers)
        if (m_sessionAnswerIDs.contains(record.id))
            archived.append(archiveAnswer(record));
    return archived;
}

void AppCoordinator::syncQueuedAnswers()
{
    QSet<QUuid> pending;
    for (const auto& candidate : m_questions.pending())
        pending.insert(candidate.answerID);
    const QString skipped = ServiceGuide::text(skippedEnglish, skippedChinese, m_settings.language);
    bool dropped = false;
    // A record still queued whose candidate is no longer pending is interrupted with a note in the
    // settings language. If any were interrupted, the question state is settled once.
    for (const auto& record : m_answers)
        if (record.store->state() == AnswerState::queued && !pending.contains(record.id)) {
            record.store->interrupt(skipped);
            dropped = true;
        }
    if (dropped)
        settleQuestionState();
    // Candidates that already have a record get their store prepared again with the current query.
    // New candidates get a fresh store and a record appended in queue order.
    for (const auto& candidate : m_questions.pending()) {
        const qsizetype index = indexOfAnswer(m_answers, candidate.answerID);
        if (index >= 0) {
            m_answers[index].store->prepare(candidate.query);
            continue;
        }
        auto store = std::make_shared<SuggestionStore>(m_clock);
        store->prepare(candidate.query);
        m_sessionAnswerIDs.insert(candidate.answerID);
        m_answers.append(AnswerRecord{candidate.answerID, candidate.id, true, candidate.sourceID,
                                      candidate.receivedAt, store, false});
    }
    setAnswerRevision(m_answerRevision + 1);
}

void AppCoordinator::refreshQueueCounts()
{
    setQueuedQuestionCount(int(m_questions.pending().size()));
    setSkippedQuestionCount(m_questions.droppedCount());
}

} // namespace cw
