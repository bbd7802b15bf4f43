/*
 * Queues detected questions until they are ready to answer, merging related follow-ups and
 * revisions of one utterance. m_recent remembers candidates received within expiryMS for
 * deduplication, revision and merging. m_pending holds those still waiting, at most capacity,
 * oldest first. take hands out the front candidate once its readyAt has passed and counts expired
 * ones as dropped. postponeUntilQuiet pushes back every waiting readyAt, and clear resets both
 * lists and the count.
 */
#include "core/QuestionCoordinator.h"

#include "core/QuestionText.h"
#include "support/TextUnits.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace cw {

namespace {

// related tests these against the trimmed, lower-cased start of the new question.
const std::array<QStringView, 14> continuationOpeners{
    u"相比", u"那它", u"它的", u"其中", u"具体来说", u"进一步", u"那这个", u"为什么这样",
    u"what about its", u"how does it", u"why is that", u"compared to", u"and how", u"and why",
};

const std::array<QStringView, 17> stopWords{
    u"what", u"how", u"why", u"does", u"the", u"you", u"your", u"could", u"would",
    u"explain", u"please", u"with", u"that", u"this", u"which", u"have", u"about",
};

constexpr int minimumWordLength = 3;

// True only when strictly more than the given milliseconds separate the two; a time after now is
// never older.
bool olderThan(const QDateTime& at, const QDateTime& now, qint64 milliseconds)
{
    return at.msecsTo(now) > milliseconds;
}

QSet<QString> significantWords(const QString& text)
{
    QSet<QString> result;
    for (const QString& word : questionText::words(text)) {
        // Words under three grapheme clusters and stop words carry no topic, so they never make
        // questions related.
        if (text::graphemeCount(word) < minimumWordLength)
            continue;
        if (std::find(stopWords.begin(), stopWords.end(), QStringView(word)) != stopWords.end())
            continue;
        result.insert(word);
    }
    return result;
}

// A follow-up on the line after the question it continues, keeping the newest text when
// the two together are too long.
QString merged(const QString& base, const QString& followUp)
{
    return text::graphemeSuffix(base + QLatin1Char('\n') + followUp, QuestionCoordinator::mergedQueryLength);
}

} // namespace

QuestionCoordinator::Candidate::Candidate(std::optional<QString> sourceID, QString utterance,
                                          std::optional<QString> baseQuery, QString query, QString context,
                                          std::optional<Speaker> speaker, std::optional<QString> delegationID,
                                          std::optional<PipelineTrace> trace, QDateTime receivedAt,
                                          QDateTime readyAt)
    : id(QUuid::createUuid()), answerID(QUuid::createUuid()), sourceID(std::move(sourceID)),
      utterance(std::move(utterance)), baseQuery(std::move(baseQuery)), query(std::move(query)),
      context(std::move(context)), speaker(speaker), delegationID(std::move(delegationID)),
      trace(std::move(trace)), receivedAt(std::move(receivedAt)), readyAt(std::move(readyAt))
{
}

QuestionCoordinator::QuestionCoordinator(QList<Candidate> pending, int droppedCount)
    : m_pending(std::move(pending)), m_droppedCount(droppedCount)
{
}

void QuestionCoordinator::enqueue(const QString& query, const QString& context, std::optional<Speaker> speaker,
                                  std::optional<QString> delegationID, std::optional<PipelineTrace> trace,
                                  std::optional<QString> sourceID, ContinuousQuestionPolicy policy,
                                  const QDateTime& now)
{
    // Expiring first means duplicates, revisions and merges only see candidates received within
    // expiryMS.
    m_recent.removeIf([&](const Candidate& c) { return olderThan(c.receivedAt, now, expiryMS); });

    const QString queryKey = key(query);
    // The same speaker repeating a question with the same compact key is ignored, even when the
    // earlier copy was already taken.
    for (const Candidate& c : std::as_const(m_recent))
        if (c.speaker == speaker && key(c.utterance) == queryKey)
            return;

    if (sourceID) {
        // The newest remembered candidate with this source and speaker decides. If it is still
        // pending, its text is replaced in place, re-merged onto its base query if it had one. Its
        // m_recent copy is updated too, keeping id, answerID and readyAt.
        for (qsizetype r = m_recent.size() - 1; r >= 0; --r) {
            const Candidate& known = m_recent[r];
            if (known.sourceID != sourceID || known.speaker != speaker)
                continue;
            const QUuid knownID = known.id;
            for (Candidate& waiting : m_pending) {
                if (waiting.id != knownID)
                    continue;
                waiting.query = waiting.baseQuery ? merged(*waiting.baseQuery, query) : query;
                waiting.utterance = query;
                waiting.context = context;
                for (Candidate& remembered : m_recent)
                    if (remembered.id == knownID)
                        remembered = waiting;
                return;
            }
            // Already taken, expired or pushed out: a late revision starts nothing.
            return;
        }
    }

    // The complete policy holds a new candidate for quietWaitMS; other policies make it ready at
    // once.
    const QDateTime readyAt = policy == ContinuousQuestionPolicy::complete ? now.addMSecs(quietWaitMS) : now;
    Candidate candidate(sourceID, query, std::nullopt, query, context, speaker, std::move(delegationID),
                        std::move(trace), now, readyAt);

    // Except under fast, a related question from the same speaker within the window absorbs the
    // newest recent one. Its pending entry is withdrawn, and the earlier query becomes baseQuery
    // for later revisions.
    if (policy != ContinuousQuestionPolicy::fast && !m_recent.isEmpty()) {
        const Candidate& newest = m_recent.last();
        const qint64 window =
            policy == ContinuousQuestionPolicy::smart ? smartMergeWindowMS : completeMergeWindowMS;
        if (newest.speaker == speaker && !olderThan(newest.receivedAt, now, window)
            && related(newest.query, query)) {
            candidate.baseQuery = newest.query;
            candidate.query = merged(newest.query, query);
            const QUuid mergedID = newest.id;
            m_pending.removeIf([&](const Candidate& c) { return c.id == mergedID; });
        }
    }

    m_recent.append(candidate);
    // The evicted candidate stays in m_recent, so a later revision of it starts nothing.
    if (m_pending.size() >= capacity) {
        m_pending.removeFirst();
        ++m_droppedCount;
    }
    m_pending.append(std::move(candidate));
}

std::optional<QuestionCoordinator::Candidate> QuestionCoordinator::take(const QDateTime& now)
{
    m_droppedCount += int(m_pending.removeIf([&](const Candidate& c) { return olderThan(c.receivedAt, now, expiryMS); }));
    // Only the front is checked: a ready candidate still waits behind an earlier one that is not
    // ready.
    if (m_pending.isEmpty() || m_pending.first().readyAt > now)
        return std::nullopt;
    return m_pending.takeFirst();
}

void QuestionCoordinator::postponeUntilQuiet(const QDateTime& now)
{
    const QDateTime readyAt = now.addMSecs(quietWaitMS);
    for (Candidate& c : m_pending)
        c.readyAt = readyAt;
}

void QuestionCoordinator::clear()
{
    m_pending.clear();
    m_recent.clear();
    m_droppedCount = 0;
}

QString QuestionCoordinator::key(const QString& text) { return questionText::compactKey(text); }

bool QuestionCoordinator::related(const QString& earlierQuery, const QString& question)
{
    const QString opening = text::trimmed(questionText::lowercased(question));
    for (QStringView opener : continuationOpeners)
        if (opening.startsWith(opener))
            return true;
    const QSet<QString> earlier = significantWords(earlierQuery);
    const QSet<QString> later = significantWords(question);
    return earlier.intersects(later);
}

} // namespace cw
