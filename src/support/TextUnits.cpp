/*
 * Unicode helpers over UTF-16 QStringViews: counting and cutting user-perceived characters
 * (grapheme clusters), trimming Unicode whitespace, case mapping and folding, width folding,
 * replacing lone surrogates, and keeping byte-size units from breaking across lines. The grapheme
 * functions share one path. ASCII text takes a fast path where only CR LF joins two units. Other
 * text goes through forEachBoundary, which drives a per-thread ICU character break iterator over
 * the caller's buffer without copying it. codePointAt and codePointBefore decode surrogate pairs
 * for the whitespace and width code. Offsets are always UTF-16 units.
 */
#include "support/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace cw::text {

// ASCII text needs no break iterator: every character is a cluster except CR LF.
bool isAscii(QStringView text)
{
    // Empty text counts as ASCII.
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

char32_t codePointAt(QStringView text, qsizetype index, qsizetype* width)
{
    // Requires index < text.size(). A high surrogate with no low one after it, and a lone low
    // surrogate, are each returned alone with width 1.
    const bool pair = text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate();
    if (width)
        *width = pair ? 2 : 1;
    return pair ? QChar::surrogateToUcs4(text[index], text[index + 1]) : char32_t(text[index].unicode());
}

char32_t codePointBefore(QStringView text, qsizetype end, qsizetype* width)
{
    // Requires end >= 1. The unit before `end` is read first, then the one before that only when
    // end >= 2.
    const bool pair = text[end - 1].isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate();
    if (width)
        *width = pair ? 2 : 1;
    return pair ? QChar::surrogateToUcs4(text[end - 2], text[end - 1]) : char32_t(text[end - 1].unicode());
}

namespace {

// Null only when ICU's break data cannot be loaded.
icu::BreakIterator* characterIterator()
{
    // One iterator per thread, built on its first use with the root locale, because an iterator
    // keeps its text and position between calls.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

// Boundaries of the clusters, as UTF-16 offsets from 0 to text.size().
template <typename Visit>
void forEachBoundary(QStringView text, Visit visit)
{
    icu::BreakIterator* it = characterIterator();
    if (!it) {
        // Without break data, fall back to code points rather than fail.
        for (qsizetype pos = 0; pos <= text.size(); ++pos) {
            // Without ICU data every unit is a boundary except the spot between the two halves of
            // a surrogate pair.
            if (pos > 0 && pos < text.size() && text[pos].isLowSurrogate() && text[pos - 1].isHighSurrogate())
                continue;
            if (!visit(int32_t(pos)))
                break;
        }
        return;
    }
    // A read-only alias over the view's own buffer, so no copy is made. The reset at the end keeps
    // the iterator holding no pointer into the caller's text after return.
    icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(alias);
    for (int32_t pos = it->first(); pos != icu::BreakIterator::DONE; pos = it->next())
        if (!visit(pos))
            break;
    it->setText(icu::UnicodeString());
}

} // namespace

int graphemeCount(QStringView text)
{
    if (isAscii(text)) {
        // Each ASCII unit is one cluster, minus one for each CR LF: "a\r\nb" has 4 units and 3
        // clusters.
        int count = int(text.size());
        for (qsizetype i = 1; i < text.size(); ++i)
            if (text[i] == QLatin1Char('\n') && text[i - 1] == QLatin1Char('\r'))
                --count;
        return count;
    }
    // Boundaries include 0 and text.size(), so the clusters are one fewer than the boundaries.
    // Empty text gives the single boundary 0, so 0 clusters.
    int count = -1; // the first boundary is 0
    forEachBoundary(text, [&](int32_t) {
        ++count;
        return true;
    });
    return std::max(count, 0);
}

qsizetype graphemeOffset(QStringView text, int count)
{
    if (count <= 0)
        return 0;
    if (isAscii(text)) {
        qsizetype i = 0;
        // A count beyond the number of clusters stops at text.size().
        for (int n = 0; n < count && i < text.size(); ++n) {
            if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                i += 2;
            else
                ++i;
        }
        return i;
    }
    // Stays text.size() when `count` exceeds the clusters. `seen` is the index of the current
    // boundary, and boundary n ends the nth cluster.
    qsizetype offset = text.size();
    int seen = -1;
    forEachBoundary(text, [&](int32_t pos) {
        ++seen;
        if (seen == count) {
            offset = pos;
            return false;
        }
        return true;
    });
    return offset;
}

QString graphemePrefix(QStringView text, int count)
{
    return text.left(graphemeOffset(text, count)).toString();
}

QString graphemeSuffix(QStringView text, int count)
{
    if (count <= 0)
        return {};
    // Example: "héllo" with count 2 has 5 clusters, so it starts at the offset of cluster 3 and
    // gives "lo".
    const int total = graphemeCount(text);
    if (count >= total)
        return text.toString();
    return text.mid(graphemeOffset(text, total - count)).toString();
}

bool isWhitespace(char32_t codePoint) { return u_isUWhiteSpace(UChar32(codePoint)); }

QString trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype width = 1;
    // text.first(end) and text.sliced(begin) keep each scan from decoding a pair across the other
    // end of the range.
    while (begin < end && isWhitespace(codePointAt(text.first(end), begin, &width)))
        begin += width;
    while (end > begin && isWhitespace(codePointBefore(text.sliced(begin), end - begin, &width)))
        end -= width;
    return text.mid(begin, end - begin).toString();
}

bool isBlank(QStringView text) { return trimmed(text).isEmpty(); }

QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> boundaries;
    // text.size() + 1 is the most boundaries any text can have.
    boundaries.reserve(text.size() + 1);
    if (isAscii(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i > 0 && text[i] == QLatin1Char('\n') && text[i - 1] == QLatin1Char('\r'))
                continue;
            boundaries.append(i);
        }
        boundaries.append(text.size());
        return boundaries;
    }
    forEachBoundary(text, [&](int32_t pos) {
        boundaries.append(pos);
        return true;
    });
    // Guarantees at least the boundary 0 when the iterator yields none.
    if (boundaries.isEmpty())
        boundaries.append(0);
    return boundaries;
}

namespace {

icu::UnicodeString icuText(QStringView text)
{
    // Copies the text, because toLower, toUpper and foldCase change the UnicodeString in place.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString qtText(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

// The root locale applies no language-specific rules such as the Turkish dotted and dotless i.
QString lowercased(QStringView text) { return qtText(icuText(text).toLower(icu::Locale::getRoot())); }

QString uppercased(QStringView text) { return qtText(icuText(text).toUpper(icu::Locale::getRoot())); }

// Full default case folding, so a character can become more than one, and the result may be longer
// than the input.
QString caseFolded(QStringView text) { return qtText(icuText(text).foldCase(U_FOLD_CASE_DEFAULT)); }

QString widthFolded(QStringView text)
{
    if (isAscii(text))
        return text.toString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
        const char32_t cp = codePointAt(text, i, &width);
        const auto type = u_getIntPropertyValue(UChar32(cp), UCHAR_DECOMPOSITION_TYPE);
        // Only characters whose decomposition type is wide or narrow are replaced, for example
        // fullwidth U+FF21 becomes "A". Other compatibility forms, such as ligatures, are kept. If
        // NFKC cannot be loaded, every character is kept.
        if (nfkc && U_SUCCESS(status) && (type == U_DT_WIDE || type == U_DT_NARROW)) {
            icu::UnicodeString decomposition;
            if (nfkc->getRawDecomposition(UChar32(cp), decomposition)) {
                out += qtText(decomposition);
                continue;
            }
        }
        out += text.mid(i, width);
    }
    return out;
}

QString withoutLoneSurrogates(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Valid pairs are stepped over whole, and any other surrogate becomes U+FFFD.
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

namespace {

// The length of the byte unit ("B", "KB", "MB", "GB", "TB", each maybe with "/s") at `at`; 0
// when there is none.
qsizetype byteUnitAt(QStringView text, qsizetype at)
{
    // Examples: "KB" gives 2, "B" gives 1 and "MB/s" gives 4. "KBs" and "Bytes" give 0, because a
    // letter or digit follows.
    qsizetype end = at;
    if (end < text.size() && QStringView(u"KMGT").contains(text[end]))
        ++end;
    if (end >= text.size() || text[end] != u'B')
        return 0;
    ++end;
    if (end + 1 < text.size() && text[end] == u'/' && text[end + 1] == u's')
        end += 2;
    if (end < text.size() && text[end].isLetterOrNumber())
        return 0;
    return end - at;
}

} // namespace

QString unitsKeptWhole(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A unit counts only at the start of the text or after a character that is neither a
        // letter nor a digit, so the "KB" in "10KB" is left alone.
        const qsizetype unit = (i == 0 || !text[i - 1].isLetterOrNumber()) ? byteUnitAt(text, i) : 0;
        if (unit == 0) {
            // A number and the unit after it are one quantity.
            const bool joins = text[i] == u' ' && i >= 1 && text[i - 1].isDigit() && byteUnitAt(text, i + 1) > 0;
            out += joins ? QChar(0x00A0) : text[i];
            continue;
        }
        for (qsizetype k = i; k < i + unit; ++k) {
            out += text[k];
            if (text[k] == u'/')
                out += QChar(0x2060);
        }
        // Moves past the rest of the unit, and the loop's ++i steps past its last character.
        i += unit - 1;
    }
    return out;
}

} // namespace cw::text
