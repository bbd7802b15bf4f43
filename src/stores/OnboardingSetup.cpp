/*
 * Reads and changes the guide's part of the setup through the host alone. The recommendation and
 * snapshot are built fresh from the host's settings, guide state and inventory on each call. Every
 * change first asks canEdit, so nothing is written while listening, indexing, or any download or
 * preparation runs. Changes go through setSettings and the store's setState, which save at once.
 */
#include "stores/OnboardingSetup.h"

#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"

namespace cw::OnboardingSetup {

OnboardingRecommendation recommendation(const OnboardingHost& host)
{
    const OnboardingSetupInventory inventory = host.inventory();
    return OnboardingRecommendation::current(host.settings(), host.onboarding().state(), inventory.appleAvailable,
                                             inventory.ruviState);
}

OnboardingSetupSnapshot snapshot(const OnboardingHost& host)
{
    return OnboardingSetupSnapshot(host.settings(), host.onboarding().state(), host.inventory());
}

bool canEdit(const OnboardingHost& host)
{
    if (host.isRunning() || host.isTransitioning() || host.isIndexing())
        return false;
    const OnboardingSetupInventory inventory = host.inventory();
    return !inventory.downloading && inventory.queued.isEmpty() && !inventory.appleBusy && !isBusy(inventory.ruviState);
}

bool matches(const OnboardingHost& host, const OnboardingRecommendation& recommendation)
{
    return recommendation.matches(host.settings(), host.onboarding().state());
}

void apply(OnboardingHost& host)
{
    if (!canEdit(host))
        return;
    // The recommendation is taken before setSettings, so the guide state records the same
    // recommendation the settings were changed to.
    const OnboardingRecommendation current = recommendation(host);
    host.setSettings(current.applying(host.settings()));
    OnboardingStore& guide = host.onboarding();
    guide.setState(current.recorded(guide.state()));
}

void applyInitialIfNeeded(OnboardingHost& host)
{
    // Absent means a state from before the recommendation: that user's settings stay.
    if (host.onboarding().state().localSetupReviewed != false || !canEdit(host))
        return;
    apply(host);
    OnboardingState state = host.onboarding().state();
    // Marked only after apply has run; every later call then returns at once, even if the settings
    // are changed back.
    state.localSetupReviewed = true;
    host.onboarding().setState(state);
}

void selectSpeech(OnboardingHost& host, ListeningService service)
{
    if (!canEdit(host))
        return;
    OnboardingState state = host.onboarding().state();
    // The manual choice is saved before the settings change, so anything reacting to the new
    // settings already finds it recorded.
    state.speechManuallySelected = true;
    host.onboarding().setState(state);
    AppSettings settings = host.settings();
    settings.listeningService = service;
    host.setSettings(settings);
}

void selectKnowledge(OnboardingHost& host, bool wanted)
{
    if (!canEdit(host))
        return;
    OnboardingState state = host.onboarding().state();
    // Saved twice: first with only knowledgeRequested, then with wantsKnowledge as well, so
    // stateChanged is emitted twice.
    state.knowledgeRequested = wanted;
    host.onboarding().setState(state);
    state.wantsKnowledge = wanted;
    host.onboarding().setState(state);
    // Turning knowledge off leaves the embedding service as it was.
    if (wanted) {
        AppSettings settings = host.settings();
        settings.embeddingService = EmbeddingService::local;
        host.setSettings(settings);
    }
}

} // namespace cw::OnboardingSetup
