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
    for (const auto& [kind, message] : models.failures())
        inventory.failedDownloads.insert(kind);
    inventory.speechRuntime = inputs.speechRuntime;
    inventory.knowledgeRuntime = inputs.knowledgeRuntime;
    inventory.appleAvailable = inputs.appleAvailable;
    inventory.appleInstalled = appleSpeech.installed();
    inventory.appleChecked = appleSpeech.checkedLanguage() == settings.appleSpeechLanguage;
    inventory.appleBusy = appleSpeech.busy();
    inventory.appleFailed = appleSpeech.failedLanguage() == settings.appleSpeechLanguage;
    inventory.ruviState = inputs.ruviState;
    inventory.ruviInstalled = inputs.ruviInstalled;
    inventory.ruviDownloadBytes = inputs.ruviDownloadBytes;
    inventory.cloudKeyConfigured = inputs.cloudKeyConfigured;
    return inventory;
}

} // namespace cw
