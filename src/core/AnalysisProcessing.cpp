/*
 * Turns a processing tier into a capitalised display name and into the tier word sent in requests,
 * where standard goes out as "default".
 */
#include "core/AnalysisProcessing.h"

namespace cw {

QString name(AnalysisProcessing processing)
{
    QString text = rawValue(processing);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString wireValue(AnalysisProcessing processing)
{
    return processing == AnalysisProcessing::standard ? QStringLiteral("default") : rawValue(processing);
}

} // namespace cw
