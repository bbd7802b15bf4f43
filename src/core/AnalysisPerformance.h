#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace cw {

struct AppSettings;

// Measured latency and speed of one model at one thinking level, from the reference table.
struct AnalysisPerformanceSample {
    QString model;
    QString effort; // reference key of the thinking level
    double firstTokenSeconds = 0;
    double tokensPerSecond = 0;
    std::optional<double> firstAnswerSeconds; // until the first visible answer token
    QString source;
    QString url;
    QString route; // raw value of the row's service
    QString capturedAt;
    QString method;
    bool productReference = false; // community measurement

    bool operator==(const AnalysisPerformanceSample&) const = default;
};

struct AnalysisPerformanceSelection {
    QString effort;
    std::optional<AnalysisPerformanceSample> sample;
    bool matchesConfiguration = false;

    std::optional<AnalysisPerformanceSample> matchingSample() const
    {
        return matchesConfiguration ? sample : std::nullopt;
    }

    bool operator==(const AnalysisPerformanceSelection&) const = default;
};

class AnalysisPerformance {
public:
    // One sample per measured row of the reference table, in file order; estimates and
    // rows without both figures are left out.
    static QList<AnalysisPerformanceSample> samples();
    // The sample of the settings' model and thinking level, for standard processing on a
    // known endpoint only.
    static AnalysisPerformanceSelection selection(const AppSettings& settings);
};

} // namespace cw
