#pragma once

#include "core/AppSettings.h"

namespace cw {

// The settings the transcript translation asks the answer service with: the selected model's
// thinking lowered as far as it goes (off, else low, else the model's default), so lines
// come back quickly. The user's own settings are not changed.
AppSettings translationSettings(AppSettings settings);

} // namespace cw
