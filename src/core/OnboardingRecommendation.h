#pragma once

#include "core/AppSettings.h"
#include "core/OnboardingState.h"
#include "core/RuviRuntimeStatus.h"

#include <optional>

namespace cw {

// The local setup the guide proposes from the user's answers and what this computer can
// do. Never stored: recomputed from the settings and the guide state whenever asked.
struct OnboardingRecommendation {
    ScenarioProfile scenario = ScenarioProfile::interview;
    bool typing = false;
    ListeningService speech = ListeningService::zipformer;
    bool kibSupported = false;
    std::optional<OnboardingSpeechScenario> speechScenario;
    bool wantsKnowledge = false;

    bool operator==(const OnboardingRecommendation&) const = default;

    // Automatic answers to detected questions.
    bool recommendsKib() const;

    // The recommendation for these settings and guide state; `appleAvailable` whether the
    // on-device transcriber exists here, `ruvi` the question-detection runtime's state.
    static OnboardingRecommendation current(const AppSettings& settings, const OnboardingState& state,
                                            bool appleAvailable, RuviRuntimeStatus ruvi);
    static OnboardingSpeechScenario selectedScenario(const OnboardingState& state);

    // A copy of `settings` with the recommendation applied; declining the knowledge base
    // never switches embeddings back.
    AppSettings applying(const AppSettings& settings) const;
    bool matches(const AppSettings& settings, const OnboardingState& state) const;
    // The guide-state fields the recommendation sets when applied.
    OnboardingState recorded(OnboardingState state) const;
};

} // namespace cw
