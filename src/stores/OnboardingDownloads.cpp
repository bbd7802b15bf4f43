/*
 * Starts the setup guide's pending downloads from one snapshot of the chosen setup, or moves the
 * guide past the models step. start hands every local model that still needs starting to the host
 * in one call, then asks it to install each speech language that needs starting.
 */
#include "stores/OnboardingDownloads.h"

#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"

namespace cw::OnboardingDownloads {

void start(OnboardingHost& host)
{
    if (host.isMock())
        return;
    if (host.isRunning() || host.isTransitioning() || host.isIndexing())
        return;
    const OnboardingSetupSnapshot snapshot = OnboardingSetup::snapshot(host);
    QList<LocalModelKind> kinds;
    for (const auto& resource : snapshot.resources)
        if (const auto* kind = std::get_if<LocalModelKind>(&resource.kind); kind && resource.needsStart())
            kinds.append(*kind);
    // Called even with an empty list, because the host's enqueue then starts the next queued
    // download.
    host.enqueueLocalModels(kinds);
    for (const auto& resource : snapshot.resources)
        if (const auto* language = std::get_if<AppleSpeechLanguage>(&resource.kind); language && resource.needsStart())
            host.installAppleSpeech(*language);
}

void skip(OnboardingHost& host)
{
    OnboardingStore& store = host.onboarding();
    OnboardingState state = store.state();
    // The step advances on a copy, and setState saves it and signals the change.
    state.advance();
    store.setState(state);
}

} // namespace cw::OnboardingDownloads
