#pragma once

#include "core/AnalysisCurrency.h"
#include "support/RawEnum.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace cw {

// The tier word of a latency, speed or price figure. `uncertain` marks a range whose ends
// fall into different tiers; a figure that cannot be classified has no tier at all.
enum class AnalysisMetricTier { fast, steady, slow, inexpensive, moderatePrice, expensive, uncertain };

template <>
struct RawValues<AnalysisMetricTier> {
    using T = AnalysisMetricTier;
    static constexpr std::array table{
        std::pair{T::fast, std::string_view("fast")},
        std::pair{T::steady, std::string_view("steady")},
        std::pair{T::slow, std::string_view("slow")},
        std::pair{T::inexpensive, std::string_view("inexpensive")},
        std::pair{T::moderatePrice, std::string_view("moderatePrice")},
        std::pair{T::expensive, std::string_view("expensive")},
        std::pair{T::uncertain, std::string_view("uncertain")},
    };
};

namespace AnalysisMetric {

using Classifier = std::function<std::optional<AnalysisMetricTier>(std::optional<double>)>;

// Seconds to the first token: fast up to 1.5 s, steady up to 3.5 s, slow above.
std::optional<AnalysisMetricTier> latency(std::optional<double> seconds);
// Tokens per second: fast from 100, steady from 50, slow below.
std::optional<AnalysisMetricTier> generation(std::optional<double> tokensPerSecond);
// Output price per 1,000,000 tokens: up to 1.5 / 7.5 dollars, or 10 / 50 yuan.
std::optional<AnalysisMetricTier> price(std::optional<double> output, AnalysisCurrency currency);

// "0.8" or "0.8–1.2" (an en dash, no blanks) as a closed range; nullopt for anything else.
std::optional<std::pair<double, double>> bounds(const QString& text);
// The tier of both ends when they agree, `uncertain` when they do not.
std::optional<AnalysisMetricTier> range(const QString& text, const Classifier& classify);

} // namespace AnalysisMetric

} // namespace cw
