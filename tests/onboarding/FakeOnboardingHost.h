#pragma once

#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"

namespace cw::test {

// The application as the guide window sees it: settings, busy flags and the managers'
// inventory are plain fields; model and speech downloads are recorded.
class FakeOnboardingHost : public OnboardingHost {
public:
    FakeOnboardingHost(DefaultsStore& defaults, const QString& data) : store(defaults, data) {}

    bool mock = false, running = false, transitioning = false, indexing = false;
    AppSettings current;
    OnboardingSetupInventory held;
    mutable OnboardingStore store;
    QList<QList<LocalModelKind>> enqueued;
    QList<AppleSpeechLanguage> appleInstalls;

    bool isMock() const override { return mock; }
    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return transitioning; }
    bool isIndexing() const override { return indexing; }
    AppSettings settings() const override { return current; }
    void setSettings(const AppSettings& settings) override { current = settings; }
    OnboardingStore& onboarding() const override { return store; }
    OnboardingSetupInventory inventory() const override { return held; }
    void enqueueLocalModels(const QList<LocalModelKind>& kinds) override { enqueued.append(kinds); }
    void installAppleSpeech(AppleSpeechLanguage language) override { appleInstalls.append(language); }
};

} // namespace cw::test
