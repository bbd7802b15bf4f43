/*
 * Builds the two plain values a host gives the setup guide: the inventory of what is installed,
 * downloading, queued or failed, and the detail of work under way. Both copy the local-model
 * manager's published state. The inventory also takes the on-device speech manager's state, and
 * both take inputs the caller gathers elsewhere, so the guide's logic reads values rather than the
 * managers themselves.
 */
#include "stores/OnboardingHost.h"

#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"

namespace cw {

OnboardingSetupInventory makeOnboardingInventory(const LocalModelManager& models, const AppleSpeechManager& appleSpeech,
                                                 const AppSettings& settings, const OnboardingInventoryInputs& inputs)
{
    OnboardingSetupInventory inventory;
    inventory.installed = models.installed();
    inventory.downloading = models.downloading();
    inventory.queued = models.queued();
    // Only the kinds are kept here; the failure texts go into the work detail instead.
    for (const auto& [kind, message] : models.failures())
        inventory.failedDownloads.insert(kind);
    inventory.speechRuntime = inputs.speechRuntime;
    inventory.knowledgeRuntime = inputs.knowledgeRuntime;
    inventory.appleAvailable = inputs.appleAvailable;
    inventory.appleInstalled = appleSpeech.installed();
    // The speech manager's checked and failed results count only for the language the settings
    // select now. A result for any other language reads as unchecked and not failed.
    inventory.appleChecked = appleSpeech.checkedLanguage() == settings.appleSpeechLanguage;
    inventory.appleBusy = appleSpeech.busy();
    inventory.appleFailed = appleSpeech.failedLanguage() == settings.appleSpeechLanguage;
    inventory.ruviState = inputs.ruviState;
    inventory.ruviInstalled = inputs.ruviInstalled;
    inventory.ruviDownloadBytes = inputs.ruviDownloadBytes;
    inventory.cloudKeyConfigured = inputs.cloudKeyConfigured;
    return inventory;
}

OnboardingWorkDetail makeOnboardingWorkDetail(const LocalModelManager& models, std::optional<double> ruviProgress,
                                              const QString& ruviTransfer, const QString& ruviMessage)
{
    OnboardingWorkDetail detail;
    detail.modelProgress = models.downloadProgress();
    detail.modelMessage = models.message();
    detail.modelTransfer = models.transferStatus();
    // Copied from the std::map into a QHash; each kind is a distinct key, so no entry replaces
    // another.
    for (const auto& [kind, health] : models.health())
        detail.health.insert(kind, health);
    for (const auto& [kind, message] : models.failures())
        detail.modelFailures.insert(kind, message);
    detail.ruviProgress = ruviProgress;
    detail.ruviTransfer = ruviTransfer;
    detail.ruviMessage = ruviMessage;
    return detail;
}

} // namespace cw
