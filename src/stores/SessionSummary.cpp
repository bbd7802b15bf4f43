#include "stores/SessionSummary.h"

#include "support/TextUnits.h"

#include <QHashFunctions>

namespace cw {

namespace {

// Accumulates a hash over the parts of a record.
class Stamp {
public:
    template <typename... T> void add(const T&... values) { m_seed = qHashMulti(m_seed, values...); }
    template <typename T> void add(const std::optional<T>& value)
    {
        add(int(value.has_value()));
        if (value)
            add(*value);
    }
    quint64 value() const { return quint64(m_seed); }

private:
    size_t m_seed = 0x5e55;
};

quint64 contentStampOf(const SessionRecord& record)
{
    Stamp stamp;
    stamp.add(record.startedAt, record.endedAt, record.lines.size());
    for (const SessionLine& line : record.lines) {
        stamp.add(line.id, int(line.speaker), line.at, line.content);
        stamp.add(line.fragmentIDs);
    }
    stamp.add(int(record.answers.has_value()));
    for (const SessionAnswer& answer : record.answers.value_or(QList<SessionAnswer>{})) {
        stamp.add(answer.id, answer.questionID, int(answer.automatic), answer.createdAt, answer.question, answer.text,
                  answer.state, answer.sources.size());
        stamp.add(answer.answeredAt);
        stamp.add(answer.completedAt);
        stamp.add(answer.warning);
        stamp.add(answer.error);
        stamp.add(answer.sourceFragmentID);
        for (const SessionCitation& citation : answer.sources) {
            stamp.add(citation.index, citation.documentID, citation.documentName, citation.ordinal, citation.excerpt);
            stamp.add(citation.page);
        }
    }
    return stamp.value();
}

// Whether the preview is taken from a question or a line rather than the start time.
bool hasPreviewText(const SessionRecord& record)
{
    for (const SessionAnswer& answer : record.answers.value_or(QList<SessionAnswer>{}))
        if (!text::isBlank(answer.question))
            return true;
    for (const SessionLine& line : record.lines)
        if (!text::isBlank(line.content))
            return true;
    return false;
}

// The record's times alone: what its derived values of time are worked out from.
SessionRecord timesOnly(const SessionSummary& summary)
{
    return SessionRecord(summary.id, summary.startedAt, summary.endedAt, {});
}

} // namespace

SessionSummary SessionSummary::of(const SessionRecord& record)
{
    SessionSummary out;
    out.id = record.id;
    out.startedAt = record.startedAt;
    out.endedAt = record.endedAt;
    out.generatedTitle = record.generatedTitle;
    out.namingState = record.namingState;
    if (hasPreviewText(record))
        out.previewText = record.preview();
    out.lineCount = record.lineCount();
    if (record.answers)
        out.answerCount = int(record.answers->size());
    out.hasNamingInput = !record.namingInput().isEmpty();
    out.contentStamp = contentStampOf(record);
    out.searchTitle = SessionRecord::searchForm(record.title()).toUtf8();
    // Folded speech compresses several times over; a long history is searched by unpacking
    // each text in turn off the interface thread.
    out.searchBody = qCompress(record.searchBody().toUtf8());
    return out;
}

QString SessionSummary::title() const { return generatedTitle ? *generatedTitle : preview(); }

QString SessionSummary::preview() const { return previewText ? *previewText : timesOnly(*this).preview(); }

double SessionSummary::duration() const { return timesOnly(*this).duration(); }

QString SessionSummary::durationLabel() const { return timesOnly(*this).durationLabel(); }

QList<QByteArray> SessionSummary::searchTerms(const QString& query)
{
    QList<QByteArray> out;
    for (const QString& term : SessionRecord::searchTerms(query))
        out.append(term.toUtf8());
    return out;
}

bool SessionSummary::matches(const QList<QByteArray>& terms) const
{
    // UTF-8 is searched as bytes: a whole character's bytes never match inside another's.
    std::optional<QByteArray> body;
    for (const QByteArray& term : terms) {
        if (searchTitle.contains(term))
            continue;
        if (!body)
            body = qUncompress(searchBody);
        if (!body->contains(term))
            return false;
    }
    return true;
}

} // namespace cw
