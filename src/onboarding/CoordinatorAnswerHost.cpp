/*
 * Adapts the application coordinator to the onboarding host interface. Each getter and setter
 * forwards to the coordinator or to its local model manager. The constructor folds the change
 * signals of both into the single `changed` signal, so pages re-read everything on any
 * notification instead of tracking which value moved.
 */
#include "CoordinatorAnswerHost.h"

#include "coordinator/AppCoordinator.h"
#include "stores/LocalModelManager.h"

namespace cw {

CoordinatorAnswerHost::CoordinatorAnswerHost(AppCoordinator& coordinator, QObject* parent)
    : OnboardingAnswerHost(parent), m_coordinator(coordinator)
{
    // One lambda serves every source and carries no detail about what changed, so listeners must
    // re-read the host.
    const auto notify = [this] { Q_EMIT changed(); };
    AppCoordinator* c = &coordinator;
    connect(c, &AppCoordinator::settingsChanged, this, notify);
    connect(c, &AppCoordinator::isRunningChanged, this, notify);
    connect(c, &AppCoordinator::isTransitioningChanged, this, notify);
    connect(c, &AppCoordinator::isIndexingChanged, this, notify);
    connect(c, &AppCoordinator::micEnabledChanged, this, notify);
    connect(c, &AppCoordinator::hasAPIKeyChanged, this, notify);
    connect(c, &AppCoordinator::isCheckingKeyChanged, this, notify);
    connect(c, &AppCoordinator::hasAnalysisKeyChanged, this, notify);
    connect(c, &AppCoordinator::answerCredentialStateChanged, this, notify);
    connect(c, &AppCoordinator::verifiedAnalysisSettingsChanged, this, notify);
    // The model manager's signals cover what embeddingCheck reads: the running check and the
    // health results.
    LocalModelManager* models = &coordinator.localModels();
    connect(models, &LocalModelManager::checkingChanged, this, notify);
    connect(models, &LocalModelManager::healthChanged, this, notify);
    connect(models, &LocalModelManager::installedChanged, this, notify);
}

bool CoordinatorAnswerHost::isMock() const { return m_coordinator.isMock(); }
bool CoordinatorAnswerHost::isRunning() const { return m_coordinator.isRunning(); }
bool CoordinatorAnswerHost::isTransitioning() const { return m_coordinator.isTransitioning(); }
bool CoordinatorAnswerHost::isIndexing() const { return m_coordinator.isIndexing(); }
AppSettings CoordinatorAnswerHost::settings() const { return m_coordinator.settings(); }
void CoordinatorAnswerHost::setSettings(const AppSettings& settings) { m_coordinator.setSettings(settings); }
bool CoordinatorAnswerHost::hasAPIKey() const { return m_coordinator.hasAPIKey(); }
bool CoordinatorAnswerHost::isCheckingKey() const { return m_coordinator.isCheckingKey(); }
bool CoordinatorAnswerHost::hasAnswerCredential() const { return m_coordinator.hasAnswerCredential(); }
bool CoordinatorAnswerHost::isAnalysisConnectionVerified() const { return m_coordinator.isAnalysisConnectionVerified(); }
bool CoordinatorAnswerHost::micEnabled() const { return m_coordinator.micEnabled(); }
void CoordinatorAnswerHost::setMicEnabled(bool enabled) { m_coordinator.setMicEnabled(enabled); }

OnboardingAnswerHost::EmbeddingCheck CoordinatorAnswerHost::embeddingCheck() const
{
    const LocalModelManager& models = m_coordinator.localModels();
    // A check in progress for the embedding model wins over any earlier health result.
    if (models.checking() == LocalModelKind::embedding)
        return EmbeddingCheck::checking;
    const auto& health = models.health();
    const auto found = health.find(LocalModelKind::embedding);
    // No health entry for the embedding model means it has not been checked yet, so the result is
    // none rather than failed.
    if (found == health.end())
        return EmbeddingCheck::none;
    return found->second.ready() ? EmbeddingCheck::passed : EmbeddingCheck::failed;
}

// Forwards to the coordinator unchanged; anything the coordinator throws, such as the SidekinError
// the interface describes, reaches the caller.
AnswerStream CoordinatorAnswerHost::practiceAnswer(const QString& question)
{
    return m_coordinator.onboardingAnswer(question);
}

} // namespace cw
