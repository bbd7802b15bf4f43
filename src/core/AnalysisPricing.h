#pragma once

#include "core/AnalysisPriceDisplay.h"

#include <QList>

#include <optional>

namespace cw {

struct AppSettings;

// Prices of the answer configurations: a fixed table of checked quotes, and the lookup of
// the price that belongs to the current settings. Nothing is fetched.
class AnalysisPricing {
public:
    static const QList<AnalysisPrice>& quotes();

    // The price of the settings' model on the endpoint in use, in the interface's currency:
    // the matching reference row on a primary endpoint, else the checked quotes; nullopt for
    // an endpoint or model without a price.
    static std::optional<AnalysisPriceDisplay> display(const AppSettings& settings);
};

} // namespace cw
