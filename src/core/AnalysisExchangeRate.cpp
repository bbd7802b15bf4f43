/*
 * Keeps one built-in yuan-per-dollar rate and converts amounts with it at run time.
 */
#include "core/AnalysisExchangeRate.h"

namespace cw {

const AnalysisExchangeRate& AnalysisExchangeRate::snapshot()
{
    static const AnalysisExchangeRate rate{6.692129216491165, QStringLiteral("2026-10-09"),
                                           QStringLiteral("https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml")};
    return rate;
}

double AnalysisExchangeRate::convert(double amount, AnalysisCurrency from, AnalysisCurrency to)
{
    if (from == to)
        return amount;
    // Yuan divided by the rate gives dollars, dollars times the rate give yuan: 10 USD becomes
    // about 66.92 CNY.
    return to == AnalysisCurrency::usd ? amount / snapshot().cnyPerUSD : amount * snapshot().cnyPerUSD;
}

} // namespace cw
