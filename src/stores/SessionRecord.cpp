/*
 * Derives every view of a stored session from its lines and answers: the title and preview,
 * duration labels, search text, the digest sent for naming, the time-ordered event list with its
 * text exports, and the JSON form. timeline() is the single ordering that exportText() and
 * plainText() both render. Search folds the record's texts and the query's terms with the same
 * function, foldedForSearch(), so plain substring containment compares like with like.
 * namingInput() samples answers and the lines no answer came from into a compact JSON digest, and
 * fromJson() reads every field before deciding whether the record is usable.
 */
#include "stores/SessionRecord.h"

#include "stores/RecordReader.h"
#include "support/DateText.h"
#include "support/LocalZoneCache.h"
#include "support/JsonText.h"
#include "support/LocaleDates.h"
#include "support/TextUnits.h"
#include "support/Uuid.h"

#include <QJsonArray>
#include <QStringList>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace cw {

namespace {

constexpr int kPreviewLength = 72;
// The most answers and the most other lines that sample() lets into the naming digest.
constexpr int kSampleSize = 8;

// The text cut at every white-space character, empty pieces dropped, joined by one space.
QString collapsedWhitespace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    // i counts UTF-16 units; codePointAt reports how many units the code point took, so the slice
    // start..i copies a surrogate pair whole and unchanged.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        qsizetype width = 1;
        const char32_t cp = text::codePointAt(text, i, &width);
        i += width;
        if (text::isWhitespace(cp)) {
            // Set only once something has been written, so leading white space adds nothing;
            // trailing white space leaves a pending space that no later character emits. Example:
            // "  a \n b  " gives "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out += QLatin1Char(' ');
        pendingSpace = false;
        out += text.mid(start, i - start);
    }
    return out;
}

QStringList whitespaceTerms(QStringView text)
{
    const QString collapsed = collapsedWhitespace(text);
    // QString::split on an empty string yields one empty term, which every text contains;
    // returning no terms lets matches() take its own empty-query path instead.
    return collapsed.isEmpty() ? QStringList{} : collapsed.split(QLatin1Char(' '));
}

// Case-, width- and accent-free form for containment tests: full-width forms (as a Chinese
// input method types Latin letters and digits) made ordinary, canonical decomposition,
// nonspacing marks removed, full case folding.
QString foldedForSearch(QStringView original)
{
    // Plain ASCII, as most speech in Latin letters is, has no wide forms, decomposes to itself
    // and carries no marks: folding it only lowers its capitals.
    if (std::all_of(original.begin(), original.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        // This path must give what the full path gives for ASCII, because a query term and a
        // record's text may each take a different path and are still compared by containment.
        QString lowered = original.toString();
        for (QChar& c : lowered)
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + ('a' - 'A'));
        return lowered;
    }
    const QString widthFree = text::widthFolded(original);
    const QStringView text(widthFree);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Aliases widthFree's UTF-16 buffer without copying (QChar and UChar are both 16-bit units);
    // widthFree outlives every use of source. If ICU fails, Qt's case folding is used without
    // removing accents.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    if (U_FAILURE(status))
        return text.toString().toCaseFolded();
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status))
        return text.toString().toCaseFolded();
    icu::UnicodeString stripped;
    // Walks by code point; U16_LENGTH steps over a surrogate pair as one. Example: "é" decomposes
    // to "e" plus U+0301, a nonspacing mark, and leaves "e".
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 cp = decomposed.char32At(i);
        if (u_charType(cp) != U_NON_SPACING_MARK)
            stripped.append(cp);
        i += U16_LENGTH(cp);
    }
    // Full folding can lengthen text: "Straße" becomes "strasse", so a folded text's length may
    // differ from the original's.
    stripped.foldCase();
    return QString(reinterpret_cast<const QChar*>(stripped.getBuffer()), stripped.length());
}

// A text of more than `limit` characters keeps its first `limit` and gains " [truncated]".
QString cut(const QString& text, int limit)
{
    // When the offset after limit characters already reaches the end, nothing would be dropped, so
    // the text is returned without the suffix.
    if (text::graphemeOffset(text, limit) >= text.size())
        return text;
    return text::graphemePrefix(text, limit) + QStringLiteral(" [truncated]");
}

// Every item when there are at most eight; otherwise eight spread evenly, first and last
// included.
template <typename T>
QList<T> sample(const QList<T>& items)
{
    const qsizetype n = items.size();
    if (n <= kSampleSize)
        return items;
    QList<T> out;
    out.reserve(kSampleSize);
    for (qsizetype i = 0; i < kSampleSize; ++i)
        out.append(items[i * (n - 1) / (kSampleSize - 1)]);
    return out;
}

SessionEvent::Kind kindOf(Speaker speaker)
{
    switch (speaker) {
    case Speaker::them: return SessionEvent::Kind::nearby;
    case Speaker::you: return SessionEvent::Kind::own;
    case Speaker::room: return SessionEvent::Kind::room;
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer.
    return SessionEvent::Kind::nearby;
}

} // namespace

SessionRecord::SessionRecord(QUuid id, QDateTime startedAt, QDateTime endedAt, QList<SessionLine> lines)
    : id(id), startedAt(std::move(startedAt)), endedAt(std::move(endedAt)), lines(std::move(lines))
{
}

QString SessionRecord::title() const
{
    return generatedTitle ? *generatedTitle : preview();
}

QString SessionRecord::preview() const
{
    // Answers are searched in their stored order, not by createdAt, so the first non-blank
    // question in the list wins.
    std::optional<QString> chosen;
    if (answers) {
        for (const SessionAnswer& answer : *answers) {
            if (!text::isBlank(answer.question)) {
                chosen = answer.question;
                break;
            }
        }
    }
    if (!chosen) {
        for (const SessionLine& line : lines) {
            if (!text::isBlank(line.content)) {
                chosen = line.content;
                break;
            }
        }
    }
    if (!chosen)
        chosen = dates::localized(startedAt, dates::DateStyle::abbreviated, dates::TimeStyle::shortTime);
    // White space is collapsed before the cut, so runs of spaces or line breaks do not use up the
    // 72 characters.
    return text::graphemePrefix(collapsedWhitespace(*chosen), kPreviewLength);
}

double SessionRecord::duration() const
{
    // QDateTime::msecsTo gives 0 when either time is invalid; an end before the start is clamped
    // to 0 below.
    const double seconds = double(startedAt.msecsTo(endedAt)) / 1000.0;
    return seconds > 0 ? seconds : 0;
}

QString SessionRecord::durationLabel() const
{
    // Truncated, not rounded: 59.9 s reads "59 sec", and 125 s reads "2 min" by integer division.
    const qint64 seconds = qint64(std::trunc(duration()));
    if (seconds < 60)
        return QStringLiteral("%1 sec").arg(seconds);
    return QStringLiteral("%1 min").arg(seconds / 60);
}

int SessionRecord::messageCount() const
{
    // Example: 5 lines and 3 answers count 5 + 2 * 3 = 11.
    return int(lines.size()) + 2 * int(answers ? answers->size() : 0);
}

bool SessionRecord::matches(const QString& query) const
{
    const QStringList terms = searchTerms(query);
    // A query that is empty or only white space matches every record.
    if (terms.isEmpty())
        return true;
    // A term holds no white space, so none spans the line feed between the two parts.
    const QString text = searchForm(title()) + QLatin1Char('\n') + searchBody();
    // Every term must be found (AND), each as a substring: "wor" matches "world".
    for (const QString& term : terms)
        if (!text.contains(term))
            return false;
    return true;
}

QString SessionRecord::searchForm(QStringView text)
{
    return foldedForSearch(text);
}

QStringList SessionRecord::searchTerms(const QString& query)
{
    QStringList terms = whitespaceTerms(query);
    for (QString& term : terms)
        term = foldedForSearch(term);
    return terms;
}

QStringList SessionRecord::searchParts() const
{
    QStringList parts;
    for (const SessionLine& line : lines)
        parts << line.content;
    if (answers) {
        for (const SessionAnswer& answer : *answers) {
            parts << answer.question << answer.text;
            for (const SessionCitation& citation : answer.sources)
                parts << citation.documentName << citation.excerpt;
        }
    }
    return parts;
}

QString SessionRecord::searchBody() const
{
    // The parts joined by white space, which no term holds: none is found across two parts.
    return foldedForSearch(searchParts().join(QLatin1Char('\n')));
}

QString SessionRecord::namingInput() const
{
    // A copy sorted by createdAt; the stable sort keeps answers created at the same moment in
    // stored order.
    QList<SessionAnswer> ordered = answers.value_or(QList<SessionAnswer>{});
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SessionAnswer& a, const SessionAnswer& b) { return a.createdAt < b.createdAt; });
    // A line is left out of otherSpeech when any of its fragment IDs is the source fragment of
    // some answer, so that speech reaches the digest only through its answer's turn.
    std::set<QString> answeredFragments;
    for (const SessionAnswer& answer : ordered)
        if (answer.sourceFragmentID)
            answeredFragments.insert(*answer.sourceFragmentID);
    QList<const SessionLine*> otherLines;
    for (const SessionLine& line : lines) {
        const QStringList ids = line.fragmentIDs.value_or(QStringList{});
        const bool answered = std::any_of(ids.begin(), ids.end(),
                                          [&](const QString& id) { return answeredFragments.count(id) > 0; });
        if (!answered)
            otherLines.append(&line);
    }
    // Nothing to name gives an empty string rather than a digest with two empty arrays.
    if (ordered.isEmpty() && otherLines.isEmpty())
        return {};

    QJsonArray turns;
    for (const SessionAnswer& answer : sample(ordered)) {
        QJsonArray evidence;
        // At most the first two citations per answer; mid(0, 2) returns all of a shorter list.
        for (const SessionCitation& citation : answer.sources.mid(0, 2)) {
            evidence.append(QJsonObject{
                {QStringLiteral("reference"), QStringLiteral("S%1").arg(citation.index)},
                {QStringLiteral("document"), cut(citation.documentName, 160)},
                {QStringLiteral("excerpt"), cut(citation.excerpt, 600)},
            });
        }
        // Each text is capped separately: a 3000-character answer is sent as its first 2400
        // characters plus " [truncated]".
        turns.append(QJsonObject{
            {QStringLiteral("question"), cut(answer.question, 600)},
            {QStringLiteral("answer"), cut(answer.text, 2400)},
            {QStringLiteral("state"), answer.state},
            {QStringLiteral("citedEvidence"), evidence},
        });
    }
    QJsonArray otherSpeech;
    // The pointers refer into lines, which this const method does not change, so they stay valid
    // until the digest is built.
    for (const SessionLine* line : sample(otherLines))
        otherSpeech.append(cut(line->content, 400));
    const QJsonObject digest{{QStringLiteral("turns"), turns}, {QStringLiteral("otherSpeech"), otherSpeech}};
    return QString::fromUtf8(json::compact(digest, /*escapeSlashes=*/true));
}

QList<SessionEvent> SessionRecord::timeline() const
{
    QList<SessionEvent> events;
    events.reserve(lines.size() + 2 * (answers ? answers->size() : 0));
    for (const SessionLine& line : lines) {
        // The prefixes keep ids distinct: a question and its answer share the answer's UUID and
        // differ only by "question-" or "answer-".
        events.append(SessionEvent{QStringLiteral("speech-") + uuidText(line.id), line.at, kindOf(line.speaker),
                                   line.content, std::nullopt, line.fragmentIDs.value_or(QStringList{})});
    }
    if (answers) {
        for (const SessionAnswer& answer : *answers) {
            const QString id = uuidText(answer.id);
            events.append(SessionEvent{QStringLiteral("question-") + id, answer.createdAt,
                                       SessionEvent::Kind::question, answer.question, answer, {}});
            // An answer not yet given takes its question's time; since it was appended after the
            // question, the stable sort keeps it right behind that question.
            events.append(SessionEvent{QStringLiteral("answer-") + id, answer.answeredAt.value_or(answer.createdAt),
                                       SessionEvent::Kind::answer, answer.text, answer, {}});
        }
    }
    // Building order breaks ties, so a question asked in the second of a line follows it.
    std::stable_sort(events.begin(), events.end(),
                     [](const SessionEvent& a, const SessionEvent& b) { return a.at < b.at; });
    return events;
}

QString SessionRecord::exportText(bool markdown) const
{
    // Kept alive for the whole export so that every date below is formatted against one reading of
    // the local zone.
    const dates::LocalZoneCache zone;
    QString out;
    if (markdown)
        out += QStringLiteral("# ");
    out += title() + QLatin1Char('\n');
    out += dates::isoText(startedAt) + QStringLiteral(" — ") + dates::isoText(endedAt) + QLatin1Char('\n');
    out += durationLabel() + QStringLiteral(" · ") + QString::number(messageCount())
        + (messageCount() == 1 ? QStringLiteral(" message\n\n") : QStringLiteral(" messages\n\n"));
    QStringList events;
    for (const SessionEvent& event : timeline())
        events << event.exported(markdown, false);
    out += events.join(QStringLiteral("\n\n"));
    out += QLatin1Char('\n');
    return out;
}

QString SessionRecord::plainText() const
{
    QStringList events;
    for (const SessionEvent& event : timeline())
        events << event.exported(false, false);
    return events.join(QStringLiteral("\n\n"));
}

QString SessionRecord::exportFilename() const
{
    // Named to the second, so two exports of sessions that started in the same local second get
    // the same default name.
    return QStringLiteral("Cuewright-") + startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"))
           + QStringLiteral(".txt");
}

QJsonObject SessionRecord::toJson() const
{
    const dates::LocalZoneCache zone;
    QJsonArray lineArray;
    for (const SessionLine& line : lines)
        lineArray.append(line.toJson());
    // The four required fields are always written; each optional one below is written only when
    // present, so an absent value stays absent after a round trip instead of becoming null.
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("startedAt"), dates::isoText(startedAt)},
        {QStringLiteral("endedAt"), dates::isoText(endedAt)},
        {QStringLiteral("lines"), lineArray},
    };
    if (fragments) {
        QJsonArray array;
        for (const TranscriptFragment& fragment : *fragments)
            array.append(fragment.toJson());
        object.insert(QStringLiteral("fragments"), array);
    }
    if (schemaVersion)
        object.insert(QStringLiteral("schemaVersion"), *schemaVersion);
    if (answers) {
        QJsonArray array;
        for (const SessionAnswer& answer : *answers)
            array.append(answer.toJson());
        object.insert(QStringLiteral("answers"), array);
    }
    if (generatedTitle)
        object.insert(QStringLiteral("generatedTitle"), *generatedTitle);
    if (namingState)
        object.insert(QStringLiteral("namingState"), *namingState);
    return object;
}

std::optional<SessionRecord> SessionRecord::fromJson(const QJsonObject& object)
{
    // Nothing is checked until every field has been read; in.ok() then decides whether the record
    // or nullopt is returned.
    RecordReader in(object);
    SessionRecord record;
    record.id = in.uuid(QStringLiteral("id"));
    record.startedAt = in.date(QStringLiteral("startedAt"));
    record.endedAt = in.date(QStringLiteral("endedAt"));
    record.lines = in.objects<SessionLine>(in.array(QStringLiteral("lines")), SessionLine::fromJson);
    if (const auto array = in.optionalArray(QStringLiteral("fragments")))
        record.fragments = in.objects<TranscriptFragment>(*array, TranscriptFragment::fromJson);
    record.schemaVersion = in.optionalInteger(QStringLiteral("schemaVersion"));
    if (const auto array = in.optionalArray(QStringLiteral("answers")))
        record.answers = in.objects<SessionAnswer>(*array, SessionAnswer::fromJson);
    record.generatedTitle = in.optionalString(QStringLiteral("generatedTitle"));
    record.namingState = in.optionalString(QStringLiteral("namingState"));
    if (!in.ok())
        return std::nullopt;
    return record;
}

} // namespace cw
