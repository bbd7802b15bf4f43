#pragma once

#include "core/AppSettings.h"
#include "core/AppleSpeechLanguage.h"
#include "core/CapabilityRuntimeState.h"
#include "core/LocalModelKind.h"
#include "core/OnboardingSetupSnapshot.h"
#include "core/RuviRuntimeStatus.h"

#include <QList>

#include <optional>

namespace cw {

class AppleSpeechManager;
class LocalModelManager;
class OnboardingStore;

// What the setup guide's logic reads and changes of the application. The coordinator
// implements it over the objects it owns; the guide's operations take it instead of the
// coordinator itself, so they sit below it.
class OnboardingHost {
public:
    virtual ~OnboardingHost() = default;

    virtual bool isMock() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool isTransitioning() const = 0;
    virtual bool isIndexing() const = 0;

    virtual AppSettings settings() const = 0;
    // Replaces the settings as a whole; the host saves them and re-derives what depends on them.
    virtual void setSettings(const AppSettings& settings) = 0;
    virtual OnboardingStore& onboarding() const = 0;

    // The managers' state now, as the snapshot and the recommendation read it.
    virtual OnboardingSetupInventory inventory() const = 0;

    // The local-model manager's enqueue: appends what is not installed, downloading or
    // queued, then starts the next download unless one runs.
    virtual void enqueueLocalModels(const QList<LocalModelKind>& kinds) = 0;
    // The on-device speech manager's install; does nothing while it is busy.
    virtual void installAppleSpeech(AppleSpeechLanguage language) = 0;
};

// The inputs of an inventory that are not read from the two managers.
struct OnboardingInventoryInputs {
    CapabilityRuntimeState speechRuntime = CapabilityRuntimeState::idle;
    CapabilityRuntimeState knowledgeRuntime = CapabilityRuntimeState::idle;
    bool appleAvailable = false;
    RuviRuntimeStatus ruviState = RuviRuntimeStatus::unsupported;
    bool ruviInstalled = false;
    std::optional<qint64> ruviDownloadBytes;
    bool cloudKeyConfigured = false;
};

// The inventory a host gives: the two managers' published state for the language the
// settings select, with the other inputs.
OnboardingSetupInventory makeOnboardingInventory(const LocalModelManager& models, const AppleSpeechManager& appleSpeech,
                                                 const AppSettings& settings, const OnboardingInventoryInputs& inputs);

} // namespace cw
