/*
 * Decides whether a question needs the earlier conversation. It runs three checks in order: an
 * opening phrase such as "what about", a short bare follow-up matched once its punctuation is
 * trimmed, and a pattern for words that point back.
 */
#include "core/QuestionScope.h"

#include "support/IcuRegex.h"
#include "support/TextUnits.h"

#include <unicode/uchar.h>

#include <array>

namespace cw::QuestionScope {

namespace {

// Tests for Unicode general category P (any punctuation).
bool isPunctuation(char32_t c) { return U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK; }

// Steps by the width that codePointAt and codePointBefore report, so a surrogate pair is passed
// over as one code point.
QStringView trimmedPunctuation(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype width = 1;
    while (begin < end && isPunctuation(text::codePointAt(text.first(end), begin, &width)))
        begin += width;
    while (end > begin && isPunctuation(text::codePointBefore(text.first(end), end, &width)))
        end -= width;
    return text.mid(begin, end - begin);
}

} // namespace

bool needsContext(QStringView question)
{
    const QString t = text::trimmed(text::lowercased(question));
    if (t.startsWith(u"what about ") || t.startsWith(u"how about ") || t.startsWith(u"那"))
        return true;
    // Only texts of at most 17 grapheme clusters are compared with the list. For example, "Why
    // not?!" lowers to "why not?!", trims to "why not" and matches.
    if (text::graphemeCount(t) <= 17) {
        static constexpr std::array<std::u16string_view, 7> followUps{
            u"why", u"why not", u"how so", u"为什么", u"为什么呢", u"然后呢", u"怎么做"};
        const QStringView core = trimmedPunctuation(t);
        for (std::u16string_view candidate : followUps)
            if (core == QStringView(candidate))
                return true;
    }
    // The word boundaries stop "it" from matching inside "item". The input is already lower-cased,
    // so capitalised text matches too. The last alternative matches only at the very end of the
    // text, with an optional question mark after it.
    static const text::IcuRegex refersBack(
        u"\\b(it|its|that|those|these|they|their|this approach|this method|the previous|above)\\b"
        u"|它|这个|那个|上述|刚才|刚刚|其中|呢[？?]?$");
    return refersBack.find(t);
}

} // namespace cw::QuestionScope
