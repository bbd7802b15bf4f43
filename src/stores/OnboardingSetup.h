#pragma once

#include "core/OnboardingRecommendation.h"
#include "core/OnboardingSetupSnapshot.h"

namespace cw {

class OnboardingHost;

// The guide's operations on the application's setup: the recommendation for the present
// state, and the changes the models page makes. Every change is a silent no-op while the
// application is busy (see canEdit). GUI thread only.
namespace OnboardingSetup {

OnboardingRecommendation recommendation(const OnboardingHost& host);
OnboardingSetupSnapshot snapshot(const OnboardingHost& host);
// Not listening, starting or stopping, indexing, downloading or queueing a model, fetching
// a speech asset or preparing the question-detection runtime.
bool canEdit(const OnboardingHost& host);
bool matches(const OnboardingHost& host, const OnboardingRecommendation& recommendation);

// Writes the recommendation into the settings and the guide state.
void apply(OnboardingHost& host);
// Applies it once, on an installation whose guide has never done so.
void applyInitialIfNeeded(OnboardingHost& host);
void selectSpeech(OnboardingHost& host, ListeningService service);
void selectKnowledge(OnboardingHost& host, bool wanted);

} // namespace OnboardingSetup

} // namespace cw
