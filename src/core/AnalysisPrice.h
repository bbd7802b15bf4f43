#pragma once

#include "core/AnalysisCurrency.h"
#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// What one model costs on one route, per `unit` tokens, with what the price covers.
struct AnalysisPrice {
    QString model;
    QString route;
    AnalysisCurrency currency = AnalysisCurrency::usd;
    double input = 0;
    double output = 0;
    QString sourceURL;
    QString checkedAt;
    QString conditionsEN;
    QString conditionsZH;
    qint64 unit = 1'000'000;

    QString conditions(AppLanguage language) const;

    bool operator==(const AnalysisPrice&) const = default;
};

} // namespace cw
