#pragma once

#include "core/AppSettings.h"
#include "core/AppleSpeechLanguage.h"
#include "core/CapabilityRuntimeState.h"
#include "core/LocalModelHealth.h"
#include "core/LocalModelKind.h"
#include "core/OnboardingSetupSnapshot.h"
#include "core/RuviRuntimeStatus.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace cw {

class AppleSpeechManager;
class LocalModelManager;
class OnboardingStore;

// What the guide's detail panels show of work under way, beyond the inventory: the running
// model download, the last self-checks and download failures, and the question-detection
// runtime's preparation.
struct OnboardingWorkDetail {
    std::optional<double> modelProgress;  // absent: no known fraction
    QString modelMessage;                 // English; shown through the interface table
    QString modelTransfer;                // shown as is
    QHash<LocalModelKind, LocalModelHealth> health;
    QHash<LocalModelKind, QString> modelFailures;  // English
    std::optional<double> ruviProgress;
    QString ruviTransfer;
    QString ruviMessage;                  // English
};

// What the setup guide's logic reads and changes of the application. The coordinator
// implements it over the objects it owns; the guide's operations take it instead of the
// coordinator itself, so they sit below it.
class OnboardingHost {
public:
    virtual ~OnboardingHost() = default;

    // Calls `changed` whenever anything the guide reads here may have changed (busy flags,
    // settings, the managers' state and running work), until `receiver` is destroyed. Each
    // window or page that shows the host subscribes itself, so nothing is left to a caller.
    virtual void watch(QObject* receiver, std::function<void()> changed) = 0;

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

    // The detail panels' view of running work and their actions. A host without the
    // managers behind them (a preview) shows nothing running and ignores the actions.
    virtual OnboardingWorkDetail workDetail() const { return {}; }
    // The local-model manager's cancel: clears the queue, stops the running download.
    virtual void cancelLocalModels() {}
    // Reads the installed models again (they may have changed outside the guide).
    virtual void refreshLocalModels() {}
    virtual void cancelAppleSpeech() {}
    // Examines the language asset again; the result arrives through the inventory.
    virtual void refreshAppleSpeech(AppleSpeechLanguage language) { Q_UNUSED(language); }
    // Stops the question-detection runtime's installing or loading and keeps it unloaded.
    virtual void cancelRuviPreparation() {}
    // Loads and verifies the installed runtime, or downloads and installs it again.
    virtual void prepareRuvi() {}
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

// The work detail a host gives from the local-model manager, with the runtime's part.
OnboardingWorkDetail makeOnboardingWorkDetail(const LocalModelManager& models, std::optional<double> ruviProgress,
                                              const QString& ruviTransfer, const QString& ruviMessage);

} // namespace cw
