#include "core/RuviRuntimeStatus.h"

#include "core/ServiceGuide.h"

namespace cw {

QString automaticAnswersUnavailableReason(AppLanguage language)
{
    // The model needs hardware no Linux machine offers, so say so of the computer.
    return ServiceGuide::text(QStringLiteral("Unavailable on this computer"), QStringLiteral("此电脑不支持"), language);
}

} // namespace cw
