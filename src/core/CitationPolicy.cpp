/*
 * Removes citation markers whose number falls outside 1…sourceCount, then drops an unclosed marker
 * left at the end of the result.
 */
#include "core/CitationPolicy.h"

#include "core/CitationNumber.h"
#include "support/IcuRegex.h"

namespace cw::CitationPolicy {

QString sanitized(const QString& text, int sourceCount)
{
    static const text::IcuRegex citation(u"\\[S(\\d+)\\]");
    static const text::IcuRegex unfinished(u"\\[S\\d*$");
    QString result = text;
    const QList<text::IcuRegex::Match> matches = citation.matches(text);
    // Matches are removed last to first, so the offsets of earlier matches, taken from the
    // unchanged text, stay valid in result.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const std::optional<qint64> number = parseCitationNumber(it->groups.value(0).in(text));
        if (number && *number >= 1 && *number <= sourceCount)
            continue;
        result.remove(it->whole.start, it->whole.end - it->whole.start);
    }
    // Runs on result after the removals, so an end such as "[S" or "[S12" without a bracket is
    // cut.
    if (const auto tail = unfinished.firstMatch(result))
        result.remove(tail->whole.start, tail->whole.end - tail->whole.start);
    return result;
}

} // namespace cw::CitationPolicy
