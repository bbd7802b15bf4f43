/*
 * Converts a run of ASCII digits to qint64, rejecting empty input, any other character and values
 * above the 64-bit maximum.
 */
#include "core/CitationNumber.h"

#include <limits>

namespace cw {

std::optional<qint64> parseCitationNumber(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, so value * 10 + digit never overflows.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace cw
