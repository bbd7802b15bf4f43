/*
 * Builds the normalised forms in which questions are compared: an NFC canonical form, a compact
 * key of letters, marks and numbers, a comparison form folded for case and width with white space
 * collapsed and ends trimmed, and a split into words by grapheme cluster. Each public function
 * takes a fast path when the text is pure ASCII, using plain range checks. Other text goes to ICU
 * properties, normalisation and break iteration. A single character break iterator per thread is
 * reused by wordViews, which detaches its text after each use.
 */
#include "core/QuestionText.h"

#include "support/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace cw::questionText {

namespace {

// Used only on the ASCII fast paths; non-ASCII letters are judged by ICU properties instead.
bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Adds 32 to map 'A'..'Z' onto 'a'..'z' and leaves every other unit unchanged.
char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Calls visit(codePoint, offset, width) for every code point; a lone surrogate is passed as is.
template <typename Visit>
void forEachCodePoint(QStringView text, Visit visit)
{
    // codePointAt sets width to 2 for a surrogate pair and 1 otherwise, so i always lands on the
    // start of the next code point.
    for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
        const char32_t cp = text::codePointAt(text, i, &width);
        visit(cp, i, width);
    }
}

bool isLetterMarkOrNumber(char32_t cp)
{
    return (U_GET_GC_MASK(UChar32(cp)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// This test differs from isLetterMarkOrNumber: it uses the binary Alphabetic property or any
// numeric type, not the general category.
bool isAlphabeticOrNumeric(char32_t cp)
{
    return u_hasBinaryProperty(UChar32(cp), UCHAR_ALPHABETIC)
        || u_getIntPropertyValue(UChar32(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

icu::BreakIterator* characterIterator()
{
    // ICU break iterators carry per-text state and must not be shared between threads, so each
    // thread creates its own on first use.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation stores null. The lambda runs only once per thread, so creation is not
        // retried, and wordViews then falls back to single code points.
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

// Sentence punctuation trimmed from comparison forms: . ! ? 。 ！ ？ … and the space.
bool isFormTrimmed(char32_t cp)
{
    switch (cp) {
    case U'.': case U'!': case U'?': case U' ':
    case U'\u3002': case U'\uFF01': case U'\uFF1F': case U'\u2026':
        return true;
    default:
        return false;
    }
}

// Splits at Unicode white space, drops empty pieces, joins with one space, then trims the
// sentence punctuation set at both ends.
QString collapsedAndTrimmed(QStringView folded, bool asciiLowering)
{
    // The output can never be longer than the input, because a run of white space becomes at most
    // one space. The buffer is therefore left uninitialised and is cut to the written length at
    // the end.
    QString joined(folded.size(), Qt::Uninitialized);
    QChar* out = joined.data();
    qsizetype length = 0;
    bool pendingSpace = false;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char16_t unit = folded[i].unicode();
        char32_t cp = unit;
        // A lone surrogate is not a pair and is copied on its own as a single unit.
        const bool pair = folded[i].isHighSurrogate() && i + 1 < folded.size() && folded[i + 1].isLowSurrogate();
        if (pair)
            cp = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
        // ASCII white space is the space plus tab through carriage return. Everything else is
        // tested with ICU's White_Space property.
        const bool space = cp < 0x80 ? (cp == U' ' || (cp >= U'\t' && cp <= U'\r')) : u_isUWhiteSpace(UChar32(cp));
        if (space) {
            // A space is only remembered once something has been written, so leading white space
            // is dropped. Trailing white space is never flushed. For example, "  a \t b  " becomes
            // "a b".
            pendingSpace = length > 0;
            continue;
        }
        if (pendingSpace)
            out[length++] = QLatin1Char(' ');
        pendingSpace = false;
        // On the non-ASCII path the text is already case-folded, so units are copied as they are.
        // For a pair, the high unit is written here and the low unit on the next line, which also
        // advances i past it.
        out[length++] = QChar(asciiLowering ? asciiLower(unit) : unit);
        if (pair)
            out[length++] = folded[++i];
    }
    qsizetype begin = 0;
    qsizetype end = length;
    while (begin < end) {
        const char32_t cp = text::codePointAt(QStringView(out, end), begin);
        if (!isFormTrimmed(cp))
            break;
        // Skips two units for a supplementary code point so that trimming never splits a surrogate
        // pair.
        begin += cp > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        qsizetype width = 1;
        const char32_t cp = text::codePointBefore(QStringView(out, end), end, &width);
        if (!isFormTrimmed(cp))
            break;
        end -= width;
    }
    // When nothing was trimmed at the front, the buffer is reused by truncating it instead of
    // copying. For example, "Why?" is lowered to "why?", trimmed to end 3 and truncated.
    if (begin == 0) {
        joined.truncate(end);
        return joined;
    }
    return QString(out + begin, end - begin);
}

} // namespace

QString lowercased(QStringView text) { return text.toString().toLower(); }

QString canonical(const QString& text)
{
    // ASCII text is already in NFC, so ICU is skipped entirely.
    if (text::isAscii(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Every ICU failure below returns the input unchanged, so canonical degrades to the identity
    // rather than failing.
    if (U_FAILURE(status) || !nfc)
        return text;
    // Creates a read-only ICU alias over the QString's UTF-16 buffer without copying it. It stays
    // valid only while text lives.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    // ICU calls do nothing when handed a status that already holds an error, so the status is
    // reset before normalize.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<const QChar*>(normalized.getBuffer()), normalized.length());
}

QString compactKey(QStringView text)
{
    QString key;
    key.reserve(text.size());
    // The ASCII path keeps a-z, A-Z and 0-9 only, lowered. For example, "What's up?" becomes
    // "whatsup".
    if (text::isAscii(text)) {
        for (QChar c : text)
            if (isAsciiAlnum(c.unicode()))
                key.append(QChar(asciiLower(c.unicode())));
        return key;
    }
    // The whole text is lowered first, because a lower-case mapping can change length. The final
    // NFC step makes composed and decomposed input give the same key, since a base letter (L) and
    // its combining accent (M) are both kept and then composed.
    const QString lower = lowercased(text);
    forEachCodePoint(lower, [&](char32_t cp, qsizetype offset, qsizetype width) {
        if (isLetterMarkOrNumber(cp))
            key.append(QStringView(lower).mid(offset, width));
    });
    return canonical(key);
}

QString comparisonForm(QStringView text)
{
    // For ASCII, case folding is the same as lowering A-Z and width folding has nothing to change,
    // so collapsedAndTrimmed lowers the text directly.
    if (text::isAscii(text))
        return collapsedAndTrimmed(text, true);
    const QString folded = text::caseFolded(text::widthFolded(text));
    // Composition to NFC runs last, on the already trimmed and collapsed text.
    return canonical(collapsedAndTrimmed(folded, false));
}

QList<QStringView> wordViews(QStringView lowered)
{
    QList<QStringView> pieces;
    qsizetype wordStart = -1;
    // Receives the start of each unit or cluster and whether it is a word character. A run opens
    // at the first word character and is emitted as a view when the next non-word start arrives.
    // For example, "it's ok" gives "it", "s" and "ok".
    auto visit = [&](qsizetype start, bool wordCharacter) {
        if (wordCharacter) {
            if (wordStart < 0)
                wordStart = start;
            return;
        }
        if (wordStart >= 0)
            pieces.append(lowered.mid(wordStart, start - wordStart));
        wordStart = -1;
    };
    if (text::isAscii(lowered)) {
        for (qsizetype i = 0; i < lowered.size(); ++i)
            visit(i, isAsciiAlnum(lowered[i].unicode()));
    } else if (icu::BreakIterator* it = characterIterator()) {
        // A cluster counts as a letter or number by its first code point, so a letter
        // keeps the combining marks that follow it.
        icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(lowered.utf16()), int32_t(lowered.size()));
        it->setText(alias);
        int32_t start = it->first();
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
            visit(start, isAlphabeticOrNumeric(text::codePointAt(lowered, start)));
        // The iterator outlives this call, so its text is replaced to stop it holding a pointer
        // into lowered.
        it->setText(icu::UnicodeString());
    } else {
        // No cluster data: judge each code point on its own.
        forEachCodePoint(lowered, [&](char32_t cp, qsizetype offset, qsizetype) {
            visit(offset, isAlphabeticOrNumeric(cp));
        });
    }
    // Emits the final run when the text ends in a word character.
    if (wordStart >= 0)
        pieces.append(lowered.mid(wordStart));
    return pieces;
}

QStringList words(QStringView text)
{
    // Lowered and made canonical first because wordViews expects that form. The views are copied
    // into strings because lower is local and is destroyed on return.
    const QString lower = canonical(lowercased(text));
    QStringList out;
    for (QStringView word : wordViews(lower))
        out.append(word.toString());
    return out;
}

bool isPunctuation(char32_t codePoint) { return (U_GET_GC_MASK(UChar32(codePoint)) & U_GC_P_MASK) != 0; }

// Only category P is trimmed; spaces and symbols stay. For example, "(why?)" becomes "why", while
// " why? " is unchanged because its ends are spaces.
QString trimmingPunctuation(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const char32_t cp = text::codePointAt(text, begin);
        if (!isPunctuation(cp))
            break;
        begin += cp > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        qsizetype width = 1;
        const char32_t cp = text::codePointBefore(text, end, &width);
        if (!isPunctuation(cp))
            break;
        end -= width;
    }
    return text.mid(begin, end - begin).toString();
}

} // namespace cw::questionText
