/*
 * Gives a currency's display symbol: the yuan sign for cny, else the dollar sign.
 */
#include "core/AnalysisCurrency.h"

namespace cw {

QString symbol(AnalysisCurrency currency)
{
    return currency == AnalysisCurrency::cny ? QStringLiteral("¥") : QStringLiteral("$");
}

} // namespace cw
