/*
 * Gives the setup guide a read side and a write side. The read side is inventory() and
 * workDetail(), built from the local model manager, the speech manager, the runtime manager and
 * the settings. The write side is thin forwards to those managers: enqueue, install, cancel,
 * refresh and prepare. watch() connects every relevant change signal to one callback, so the guide
 * re-reads the whole picture instead of tracking single changes. refreshAppleSpeech runs as a
 * detached task that checks the manager still exists before awaiting it.
 */
#include "coordinator/AppCoordinator.h"

#include "platform/OnDeviceSpeech.h"
#include "providers/AppleSpeechSupport.h"
#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"

#include <QPointer>

// What the setup guide reads and changes of the running application.

namespace cw {

namespace {

// Maps the runtime manager's states one to one. The trailing return turns any value outside the
// listed cases into unsupported.
RuviRuntimeStatus status(RuviRuntimeManager::State state)
{
    using S = RuviRuntimeManager::State;
    switch (state) {
    case S::unsupported: return RuviRuntimeStatus::unsupported;
    case S::notInstalled: return RuviRuntimeStatus::notInstalled;
    case S::installed: return RuviRuntimeStatus::installed;
    case S::installing: return RuviRuntimeStatus::installing;
    case S::loading: return RuviRuntimeStatus::loading;
    case S::ready: return RuviRuntimeStatus::ready;
    case S::failed: return RuviRuntimeStatus::failed;
    }
    return RuviRuntimeStatus::unsupported;
}

} // namespace

OnboardingSetupInventory AppCoordinator::inventory() const
{
    OnboardingInventoryInputs inputs;
    inputs.speechRuntime = currentSpeechRuntime();
    inputs.knowledgeRuntime = currentKnowledgeRuntime();
    // An injected on-device speech object from the options takes precedence over the platform one.
    inputs.appleAvailable =
        AppleSpeechSupport::available(m_options.onDeviceSpeech ? m_options.onDeviceSpeech : onDeviceSpeech());
    inputs.ruviState = status(m_ruvi->state());
    inputs.ruviInstalled = m_ruvi->isInstalled();
    inputs.ruviDownloadBytes = m_ruvi->downloadByteCount();
    inputs.cloudKeyConfigured = m_hasAPIKey;
    // The managers are dereferenced here, so all of them must exist whenever the guide asks.
    return makeOnboardingInventory(*m_localModels, *m_appleSpeech, m_settings, inputs);
}

namespace {

// The fold expression makes one connection per signal. Each lambda holds its own copy of the
// callback, so the callback outlives this call. With receiver as the context object, Qt removes
// the connections when the receiver is destroyed.
template <typename Sender, typename... Signals>
void follow(const Sender* sender, QObject* receiver, const std::function<void()>& changed, Signals... signals)
{
    // The signals' arguments are not needed: the guide reads the host again.
    (QObject::connect(sender, signals, receiver, [changed] { changed(); }), ...);
}

} // namespace

// Nothing is returned for disconnecting. Calling watch twice for one receiver connects everything
// twice, so each change then calls back twice.
void AppCoordinator::watch(QObject* receiver, std::function<void()> changed)
{
    // Everything inventory(), workDetail(), settings() and the busy flags read.
    follow(this, receiver, changed, &AppCoordinator::isRunningChanged, &AppCoordinator::isTransitioningChanged,
           &AppCoordinator::isIndexingChanged, &AppCoordinator::settingsChanged, &AppCoordinator::hasAPIKeyChanged,
           &AppCoordinator::speechRuntimeChanged, &AppCoordinator::isPreparingRetrievalChanged,
           &AppCoordinator::retrievalLoadFailedChanged, &AppCoordinator::embeddingVerificationChanged);
    follow(m_localModels.get(), receiver, changed, &LocalModelManager::installedChanged,
           &LocalModelManager::downloadingChanged, &LocalModelManager::queuedChanged,
           &LocalModelManager::failuresChanged, &LocalModelManager::messageChanged,
           &LocalModelManager::messageKindChanged, &LocalModelManager::downloadProgressChanged,
           &LocalModelManager::transferStatusChanged, &LocalModelManager::embeddingVerificationChanged,
           &LocalModelManager::checkingChanged, &LocalModelManager::healthChanged);
    follow(m_appleSpeech.get(), receiver, changed, &AppleSpeechManager::installedChanged,
           &AppleSpeechManager::checkedLanguageChanged, &AppleSpeechManager::busyChanged,
           &AppleSpeechManager::failedLanguageChanged, &AppleSpeechManager::messageChanged);
    // The runtime manager reports every change through one signal.
    follow(m_ruvi.get(), receiver, changed, &RuviRuntimeManager::changed);
}

void AppCoordinator::enqueueLocalModels(const QList<LocalModelKind>& kinds) { m_localModels->enqueue(kinds); }

void AppCoordinator::installAppleSpeech(AppleSpeechLanguage language) { m_appleSpeech->install(language); }

// Model work comes from the local model manager, and the transfer progress, status and message
// come from the runtime manager.
OnboardingWorkDetail AppCoordinator::workDetail() const
{
    return makeOnboardingWorkDetail(*m_localModels, m_ruvi->transferProgress(), m_ruvi->transferStatus(),
                                    m_ruvi->message());
}

void AppCoordinator::cancelLocalModels() { m_localModels->cancel(); }

void AppCoordinator::refreshLocalModels() { m_localModels->refresh(); }

void AppCoordinator::cancelAppleSpeech() { m_appleSpeech->cancel(); }

// The task ignores its cancel token. The QPointer makes it do nothing if the manager is gone by
// the time it runs.
void AppCoordinator::refreshAppleSpeech(AppleSpeechLanguage language)
{
    // Only the newest check publishes, so an older one still running needs no cancelling.
    TaskHandle::start([speech = QPointer<AppleSpeechManager>(m_appleSpeech.get()), language](CancelToken) -> QCoro::Task<> {
        if (speech)
            co_await speech->refresh(language);
    });
}

void AppCoordinator::cancelRuviPreparation() { cancelRuviRuntime(); }

void AppCoordinator::prepareRuvi()
{
    // In mock mode or while quitting, nothing is prepared and the request is silently ignored.
    if (m_isMock || m_isShuttingDown)
        return;
    // The gate follows the runtime's state changes on its own (see the constructor).
    m_ruvi->prepare();
}

} // namespace cw
