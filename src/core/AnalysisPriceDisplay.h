#pragma once

#include "core/AnalysisExchangeRate.h"
#include "core/AnalysisPrice.h"

#include <optional>

namespace cw {

// A price shown in the interface's currency (yuan for a Chinese interface, else dollars).
struct AnalysisPriceDisplay {
    AnalysisPrice quote;
    AnalysisCurrency currency = AnalysisCurrency::usd;

    // Per 1,000,000 tokens in the display currency, converted at the snapshot rate when needed.
    double input() const;
    double output() const;
    // The rate used, when the amounts were converted.
    std::optional<AnalysisExchangeRate> exchangeRate() const;

    // The currency symbol and the amount with two decimals, "$0.10", whatever the locale.
    QString amount(double value) const;
    // "Input $2.00 / Output $10.00", or its Chinese form.
    QString summary(AppLanguage language) const;

    bool operator==(const AnalysisPriceDisplay&) const = default;
};

} // namespace cw
