/*
 * Turns latency, speed and price figures into tier words. Each classifier first drops missing or
 * non-finite values, then compares against fixed inclusive thresholds. bounds parses one figure or
 * an en-dash range with a strict decimal parser, and range runs any classifier on both ends,
 * reporting uncertain when their tiers differ.
 */
#include "core/AnalysisMetricTier.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace cw::AnalysisMetric {

namespace {

// Infinity and NaN count as a missing figure, so every classifier returns nullopt for them.
std::optional<double> usable(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// A plain decimal number and nothing else: optional sign, digits with an optional
// fraction, optional exponent. No blanks, no "inf" or "nan", no hexadecimal.
std::optional<double> decimal(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin == end)
        return std::nullopt;
    const char* p = begin;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digitsStart = p;
    while (p != end && *p >= '0' && *p <= '9')
        ++p;
    bool digits = p != digitsStart;
    if (p != end && *p == '.') {
        ++p;
        const char* fraction = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        digits = digits || p != fraction;
    }
    // A lone sign or "." has no digits and is rejected, while "5." and ".5" pass.
    if (!digits)
        return std::nullopt;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        const char* exponent = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        // An exponent marker needs at least one digit, so "1e" and "1e+" are rejected.
        if (p == exponent)
            return std::nullopt;
    }
    if (p != end)
        return std::nullopt;
    // from_chars takes no leading "+".
    const char* start = *begin == '+' ? begin + 1 : begin;
    double value = 0;
    const auto result = std::from_chars(start, end, value);
    // An exponent too large for a double makes from_chars report an error, so "1e999" gives
    // nullopt, not infinity.
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<AnalysisMetricTier> latency(std::optional<double> seconds)
{
    const auto value = usable(seconds);
    if (!value || *value < 0)
        return std::nullopt;
    // Both bounds are inclusive: exactly 1.5 s is fast and exactly 3.5 s steady; zero seconds is
    // allowed, a negative value is not.
    if (*value <= 1.5)
        return AnalysisMetricTier::fast;
    if (*value <= 3.5)
        return AnalysisMetricTier::steady;
    return AnalysisMetricTier::slow;
}

std::optional<AnalysisMetricTier> generation(std::optional<double> tokensPerSecond)
{
    const auto value = usable(tokensPerSecond);
    // Zero tokens per second has no tier, unlike a latency of zero.
    if (!value || *value <= 0)
        return std::nullopt;
    if (*value >= 100)
        return AnalysisMetricTier::fast;
    if (*value >= 50)
        return AnalysisMetricTier::steady;
    return AnalysisMetricTier::slow;
}

std::optional<AnalysisMetricTier> price(std::optional<double> output, AnalysisCurrency currency)
{
    const auto value = usable(output);
    if (!value || *value < 0)
        return std::nullopt;
    // Thresholds are per currency and not converted: an output price of 8 per million is
    // inexpensive in yuan but expensive in dollars.
    const double cheap = currency == AnalysisCurrency::usd ? 1.5 : 10;
    const double moderate = currency == AnalysisCurrency::usd ? 7.5 : 50;
    if (*value <= cheap)
        return AnalysisMetricTier::inexpensive;
    if (*value <= moderate)
        return AnalysisMetricTier::moderatePrice;
    return AnalysisMetricTier::expensive;
}

std::optional<std::pair<double, double>> bounds(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(QChar(0x2013));
    // A text without a dash splits into one part, so first and last are the same and "0.8" becomes
    // (0.8, 0.8); "1–2–3" is rejected, and so is "–5", whose empty side fails decimal.
    if (parts.size() > 2)
        return std::nullopt;
    const auto lower = decimal(parts.first());
    const auto upper = decimal(parts.last());
    if (!lower || !upper)
        return std::nullopt;
    // Requiring lower ≥ 0 and lower ≤ upper also keeps upper non-negative; "1.2–0.8" is rejected.
    if (!std::isfinite(*lower) || *lower < 0 || !std::isfinite(*upper) || *lower > *upper)
        return std::nullopt;
    return std::pair{*lower, *upper};
}

std::optional<AnalysisMetricTier> range(const QString& text, const Classifier& classify)
{
    const auto ends = bounds(text);
    if (!ends)
        return std::nullopt;
    const auto lower = classify(ends->first);
    if (!lower)
        return std::nullopt;
    const auto upper = classify(ends->second);
    if (!upper)
        return std::nullopt;
    // Latency over "1.2–2.0" gives fast and steady, hence uncertain; "0.8–1.2" is fast at both
    // ends and stays fast.
    return *lower == *upper ? *lower : AnalysisMetricTier::uncertain;
}

} // namespace cw::AnalysisMetric
