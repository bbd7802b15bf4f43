#pragma once

#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// One of the guide's texts written side by side in English and Simplified Chinese (UTF-8),
// in the interface language.
QString onboardingText(const char* english, const char* chinese, AppLanguage language);

} // namespace cw
