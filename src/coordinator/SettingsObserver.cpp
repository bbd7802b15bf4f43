/*
 * Re-derives the coordinator's running state after each write of the settings. The new settings
 * are saved first. Then each group of fields is compared with its value before the write, and the
 * groups that changed stop translation, push terms to the local live providers, reset the question
 * queue and automatic trigger, cancel an answer whose mode is now off, refresh key state, or start
 * or cancel retrieval preparation. The steps share m_settings and run in a fixed order.
 */
#include "coordinator/AppCoordinator.h"

#include "core/LiveProvider.h"
#include "providers/LocalLiveProvider.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptTranslationStore.h"
#include "support/DefaultsStore.h"

#include <cmath>

namespace cw {

namespace {

// The answer-service key's reference; an endpoint that is not valid counts as none.
std::optional<CredentialReference> credentialReference(const AppSettings& settings)
{
    // Any exception from the lookup becomes nullopt, so comparing old and new references never
    // throws.
    try {
        return settings.analysisCredentialReference();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A NaN on either side never counts as equal, so a NaN threshold always reconfigures the trigger.
bool sameNumber(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

} // namespace

// Runs after every write of the settings, comparing the value before the write with the
// one now stored, and re-derives the running state that depends on what changed. Each
// step reads the state as the earlier steps left it.
void AppCoordinator::settingsDidChange(const AppSettings& old)
{
    const AppSettings& now = m_settings;
    now.save(*m_settingsDefaults);

    // Computed once because both the translation stop and the analysis-key refresh below depend on
    // it.
    const bool referenceChanged = credentialReference(old) != credentialReference(now);
    // The running translation's provider was built from these settings, so it is stopped instead
    // of left on stale ones.
    if (old.reasoningService != now.reasoningService || old.analysisModel() != now.analysisModel()
        || referenceChanged)
        m_translation->stop();

    if (old.professionalTerms != now.professionalTerms
        || old.professionalTermsEnabled != now.professionalTermsEnabled) {
        const QStringList terms = activeProfessionalTerms();
        // With terms disabled the providers get an empty display list, even though the stored
        // terms are kept.
        const QStringList display = now.professionalTermsEnabled ? now.professionalTerms : QStringList();
        // Only providers that are LocalLiveProvider take terms; the dynamic_cast skips every other
        // kind.
        for (const auto& provider : {m_systemLive, m_micLive})
            if (auto* local = dynamic_cast<LocalLiveProvider*>(provider.get()))
                local->updateTerms(terms, display);
    }

    if (old.automaticSuggestions != now.automaticSuggestions || old.scenario != now.scenario
        || old.mode != now.mode || old.listeningService != now.listeningService) {
        // These fields change what the queued questions mean, so the queue, its pending wake and
        // its count are all cleared before the trigger is rebuilt.
        m_questions = QuestionCoordinator();
        m_queueWake.cancel();
        setQueuedQuestionCount(0);
        invalidateAutomaticTrigger(true);
        configureAutomaticTrigger(true);
    } else if (!sameNumber(old.ruviThreshold, now.ruviThreshold)) {
        configureAutomaticTrigger(false);
    }

    if (m_answerIsRunning) {
        // The mode of the store being answered wins; without one, the suggestion store's mode is
        // checked.
        const SuggestionMode mode = m_activeStore ? m_activeStore->mode() : m_suggestion->mode();
        if (!m_settings.isEnabled(mode))
            cancelAnswer();
    }

    if (old.requiresOpenAIKey() != m_settings.requiresOpenAIKey()) {
        if (m_settings.requiresOpenAIKey()) {
            refreshKeyState(false);
        } else {
            // A new revision is drawn, and the cached key and flags are cleared, when no key is
            // required any more.
            m_credentialRevision = QUuid::createUuid();
            setIsCheckingKey(false);
            m_cachedKey.reset();
            setHasAPIKey(false);
            setKeyNeedsAuthorization(false);
            setKeyStatus(QStringLiteral("OpenAI is not required by the selected local services."));
        }
    }

    if (old.reasoningService != m_settings.reasoningService || referenceChanged)
        refreshAnalysisKeyState(false);

    if (old.knowledgeMode != m_settings.knowledgeMode) {
        if (m_settings.knowledgeMode != KnowledgeMode::general)
            prepareLocalRetrieval();
        else
            m_retrievalPreparationTask.cancel();
    }

    if (old.embeddingService != m_settings.embeddingService || old.embeddingModel != m_settings.embeddingModel) {
        m_embeddingSettingChangedAt = m_clock->uptime();
        resetEmbeddingVerification();
        prepareLocalRetrieval();
    }
}

} // namespace cw
