#pragma once

#include "core/ContinuousQuestionPolicy.h"
#include "core/PipelineTrace.h"
#include "core/Speaker.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace cw {

// The small queue between question detection and answering: ignores a question just
// queued, folds a speaker's follow-up into the question it continues, lets questions wait
// for quiet when the user prefers complete questions, keeps at most three waiting and
// forgets those that waited too long. A plain value; time is always passed in.
class QuestionCoordinator {
public:
    static constexpr qint64 expiryMS = 25 * 1000;
    static constexpr qsizetype capacity = 3;
    static constexpr qint64 smartMergeWindowMS = 3 * 1000;
    static constexpr qint64 completeMergeWindowMS = 5 * 1000;
    static constexpr qint64 quietWaitMS = 1200;
    static constexpr int mergedQueryLength = 6000;

    struct Candidate {
        QUuid id;
        QUuid answerID;                   // the answer record that shows this question
        std::optional<QString> sourceID;  // the transcript fragment it came from
        QString utterance;                // the text of the latest enqueue, nothing merged
        std::optional<QString> baseQuery; // the query it was merged onto
        QString query;                    // what is answered
        QString context;
        std::optional<Speaker> speaker;
        std::optional<QString> delegationID;
        std::optional<PipelineTrace> trace;
        QDateTime receivedAt;
        QDateTime readyAt;

        Candidate() = default;
        // Draws a new id and answer id.
        Candidate(std::optional<QString> sourceID, QString utterance, std::optional<QString> baseQuery,
                  QString query, QString context, std::optional<Speaker> speaker,
                  std::optional<QString> delegationID, std::optional<PipelineTrace> trace, QDateTime receivedAt,
                  QDateTime readyAt);

        bool operator==(const Candidate&) const = default;
    };

    QuestionCoordinator() = default;
    QuestionCoordinator(QList<Candidate> pending, int droppedCount);

    const QList<Candidate>& pending() const { return m_pending; }
    int droppedCount() const { return m_droppedCount; }

    // Adds, revises, merges or ignores one detected question.
    void enqueue(const QString& query, const QString& context, std::optional<Speaker> speaker,
                 std::optional<QString> delegationID, std::optional<PipelineTrace> trace,
                 std::optional<QString> sourceID, ContinuousQuestionPolicy policy, const QDateTime& now);
    // The head of the queue when it is ready; strictly first in, first out.
    std::optional<Candidate> take(const QDateTime& now);
    // The speaker has stopped: every waiting question becomes ready after a short quiet.
    void postponeUntilQuiet(const QDateTime& now);
    void clear();

    // Lower-cased letters, marks and numbers only: the identity of a question's wording.
    static QString key(const QString& text);
    // Whether `question` continues `earlierQuery`.
    static bool related(const QString& earlierQuery, const QString& question);

private:
    QList<Candidate> m_pending;
    QList<Candidate> m_recent;
    int m_droppedCount = 0;
};

} // namespace cw
