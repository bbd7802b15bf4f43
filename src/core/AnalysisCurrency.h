/*
 * Declares the two price currencies, their stored texts "CNY" and "USD" through the RawValues
 * table of RawEnum, and their display symbol.
 */
#pragma once

#include "support/RawEnum.h"

#include <QString>

namespace cw {

// The currency of a price.
enum class AnalysisCurrency { cny, usd };

template <>
struct RawValues<AnalysisCurrency> {
    static constexpr std::array table{
        std::pair{AnalysisCurrency::cny, std::string_view("CNY")},
        std::pair{AnalysisCurrency::usd, std::string_view("USD")},
    };
};

// "¥" or "$".
QString symbol(AnalysisCurrency currency);

} // namespace cw
