#include "stores/SessionSummary.h"

#include "support/TextUnits.h"

#include <QHashFunctions>
#include <QSet>

#include <algorithm>
#include <vector>

#include <zlib.h>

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

// What the search needs of the record's texts: each word once, folded. A term holds no white
// space, so it is found in the texts exactly when it is found within one of their words, and
// folding a text folds each word on its own (it neither makes nor removes white space). A long
// conversation repeats most of its words: each is folded and kept once, sorted, which also
// packs well.
QByteArray distinctWords(const QStringList& parts)
{
    QSet<QStringView> written;
    for (const QString& part : parts) {
        const QStringView text(part);
        qsizetype start = -1;
        for (qsizetype i = 0; i <= text.size();) {
            qsizetype width = 1;
            const char16_t unit = i < text.size() ? text[i].unicode() : u' ';
            // Most speech is ASCII, whose white space is the space and the controls 9 to 13.
            const bool space = unit < 0x80 ? unit == u' ' || (unit >= 0x09 && unit <= 0x0d)
                                           : text::isWhitespace(text::codePointAt(text, i, &width));
            if (space && start >= 0) {
                written.insert(text.mid(start, i - start));
                start = -1;
            } else if (!space && start < 0) {
                start = i;
            }
            i += width;
        }
    }
    std::vector<QString> folded;
    folded.reserve(size_t(written.size()));
    for (const QStringView word : written)
        folded.push_back(SessionRecord::searchForm(word));
    std::sort(folded.begin(), folded.end());
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    QByteArray joined;
    for (const QString& word : folded) {
        if (!joined.isEmpty())
            joined += '\n';
        joined += word.toUtf8();
    }
    return joined;
}

// The word lists are packed with zlib, whose state is made once per thread and reset for each
// list: making it afresh for every session (a quarter of a megabyte, zeroed, then handed back
// to the system) costs several times what packing the words does.
// A packed list: 'z', the unpacked size (4 bytes, little-endian), the zlib stream; or 'r' and
// the words as they are when zlib could not be had.
struct Deflater {
    z_stream stream{};
    bool ready = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK;
    ~Deflater()
    {
        if (ready)
            deflateEnd(&stream);
    }
};

struct Inflater {
    z_stream stream{};
    bool ready = inflateInit(&stream) == Z_OK;
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

QByteArray packed(const QByteArray& words)
{
    thread_local Deflater deflater;
    z_stream& stream = deflater.stream;
    if (deflater.ready && deflateReset(&stream) == Z_OK) {
        QByteArray out(5 + qsizetype(deflateBound(&stream, uLong(words.size()))), Qt::Uninitialized);
        out[0] = 'z';
        const quint32 size = quint32(words.size());
        for (int i = 0; i < 4; ++i)
            out[1 + i] = char((size >> (8 * i)) & 0xff);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(words.data()));
        stream.avail_in = uInt(words.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + 5);
        stream.avail_out = uInt(out.size() - 5);
        if (deflate(&stream, Z_FINISH) == Z_STREAM_END) {
            out.resize(5 + qsizetype(stream.total_out));
            out.squeeze();
            return out;
        }
    }
    return QByteArray(1, 'r') + words;
}

QByteArray unpacked(const QByteArray& packedWords)
{
    if (packedWords.startsWith('r'))
        return packedWords.mid(1);
    if (!packedWords.startsWith('z') || packedWords.size() < 5)
        return {};
    quint32 size = 0;
    for (int i = 0; i < 4; ++i)
        size |= quint32(quint8(packedWords[1 + i])) << (8 * i);
    thread_local Inflater inflater;
    z_stream& stream = inflater.stream;
    if (!inflater.ready || inflateReset(&stream) != Z_OK)
        return {};
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packedWords.data() + 5));
    stream.avail_in = uInt(packedWords.size() - 5);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != size)
        return {};
    return out;
}

// The record's times alone: what its derived values of time are worked out from.
SessionRecord timesOnly(const SessionSummary& summary)
{
    return SessionRecord(summary.id, summary.startedAt, summary.endedAt, {});
}

// One of the values the naming state takes, as the literal that needs no memory of its own.
std::optional<QString> knownNamingState(const std::optional<QString>& state)
{
    if (state) {
        for (const QString& known : {SessionRecord::namingPending(), SessionRecord::namingNamed(),
                                     SessionRecord::namingFailed(), SessionRecord::namingManual()})
            if (*state == known)
                return known;
    }
    return state;
}

template <typename Text> void ownCopy(Text& text)
{
    if (!text.isEmpty())
        text = Text(text.constData(), text.size());
}

template <typename Text> void ownCopy(std::optional<Text>& text)
{
    if (text)
        ownCopy(*text);
}

} // namespace

SessionSummary SessionSummary::of(const SessionRecord& record)
{
    SessionSummary out;
    out.id = record.id;
    // Times in UTC take no memory beside the value; they are shown in local time all the same.
    out.startedAt = record.startedAt.toUTC();
    out.endedAt = record.endedAt.toUTC();
    out.generatedTitle = record.generatedTitle;
    out.namingState = knownNamingState(record.namingState);
    if (hasPreviewText(record))
        out.previewText = record.preview();
    out.lineCount = record.lineCount();
    if (record.answers)
        out.answerCount = int(record.answers->size());
    out.hasNamingInput = !record.namingInput().isEmpty();
    out.contentStamp = contentStampOf(record);
    out.searchTitle = SessionRecord::searchForm(record.title()).toUtf8();
    // A long history is searched by unpacking each list of words in turn, off the interface thread.
    out.searchBody = packed(distinctWords(record.searchParts()));
    return out;
}

void SessionSummary::detach()
{
    ownCopy(generatedTitle);
    namingState = knownNamingState(namingState);
    ownCopy(previewText);
    ownCopy(searchTitle);
    ownCopy(searchBody);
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
            body = unpacked(searchBody);
        if (!body->contains(term))
            return false;
    }
    return true;
}

} // namespace cw
