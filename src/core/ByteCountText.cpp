/*
 * Formats a byte count in decimal units with about three significant digits. Negative counts print
 * "0 B", and nothing goes past TB, so 1.5e15 bytes leaves the loop at TB and prints "1500 TB".
 */
#include "core/ByteCountText.h"

#include <array>
#include <cmath>

namespace cw {

QString byteCountText(std::int64_t bytes)
{
    if (bytes < 1000)
        return QString::number(std::max<std::int64_t>(bytes, 0)) + QStringLiteral(" B");
    static constexpr std::array units{"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000.0;
    std::size_t unit = 0;
    // Round first, so 999,999 bytes reads "1.00 MB" and never "1000 KB".
    const auto decimals = [](double v) { return v >= 100 ? 0 : v >= 10 ? 1 : 2; };
    while (unit + 1 < units.size()) {
        const int places = decimals(value);
        // Rounds at the precision that will be printed. For 2,350,000 bytes, 2350 KB rounds to
        // 2350, which is not below 1000, so the loop moves on to 2.35 and prints "2.35 MB".
        const double rounded = std::round(value * std::pow(10.0, places)) / std::pow(10.0, places);
        if (rounded < 1000)
            break;
        value /= 1000.0;
        ++unit;
    }
    return QString::number(value, 'f', decimals(value)) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace cw
