/*
 * Picks the English or Chinese conditions text of a price through ServiceGuide::text, by app
 * language.
 */
#include "core/AnalysisPrice.h"

#include "core/ServiceGuide.h"

namespace cw {

QString AnalysisPrice::conditions(AppLanguage language) const
{
    return ServiceGuide::text(conditionsEN, conditionsZH, language);
}

} // namespace cw
