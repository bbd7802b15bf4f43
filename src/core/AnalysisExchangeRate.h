#pragma once

#include "core/AnalysisCurrency.h"

#include <QString>

namespace cw {

// A fixed yuan-per-dollar rate with its date and source; nothing is fetched.
struct AnalysisExchangeRate {
    double cnyPerUSD = 0;
    QString date;
    QString sourceURL; // shown only, never read

    static const AnalysisExchangeRate& snapshot();

    // The amount unchanged for equal currencies, else converted at the snapshot rate.
    static double convert(double amount, AnalysisCurrency from, AnalysisCurrency to);

    bool operator==(const AnalysisExchangeRate&) const = default;
};

} // namespace cw
