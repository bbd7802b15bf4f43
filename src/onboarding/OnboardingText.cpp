/*
 * Converts both UTF-8 literals to QString and lets ServiceGuide::text pick the one for the
 * interface language.
 */
#include "OnboardingText.h"

#include "core/ServiceGuide.h"

namespace cw {

QString onboardingText(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

} // namespace cw
