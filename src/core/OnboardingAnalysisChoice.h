#pragma once

#include "core/AppSettings.h"

#include <QString>

#include <optional>

namespace cw::OnboardingAnalysisChoice {

// The catalogue name of the answer model the settings now select; nullopt when the
// catalogue does not list that model for the selected service.
std::optional<QString> displayName(const AppSettings& settings);

} // namespace cw::OnboardingAnalysisChoice
