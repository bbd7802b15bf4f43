#include "coordinator/AppCoordinator.h"
#include "coordinator/TranslationSettings.h"

#include "core/AnalysisModelCatalog.h"
#include "core/SidekinError.h"
#include "stores/TranscriptStore.h"

// Live translation of the transcript: the store does the translating; this picks the answer
// service it asks, with as little thinking as the model allows so lines come back quickly.

namespace cw {

AppSettings translationSettings(AppSettings settings)
{
    const QList<AnalysisThinking> modes = availableThinkingModes(settings.reasoningService, settings.analysisModel());
    if (modes.contains(AnalysisThinking::disabled))
        settings.setAnalysisThinking(AnalysisThinking::disabled);
    else if (modes.contains(AnalysisThinking::low))
        settings.setAnalysisThinking(AnalysisThinking::low);
    else
        settings.setAnalysisThinking(AnalysisThinking::modelDefault);
    return settings;
}

void AppCoordinator::setTranscriptTranslation(std::optional<TranscriptTranslationStore::Language> target)
{
    if (!target) {
        m_translation->stop();
        return;
    }
    std::shared_ptr<ReasoningProvider> provider;
    try {
        provider = answerProvider(translationSettings(m_settings), m_cachedKey, m_cachedAnalysisKey);
    } catch (const SidekinError& error) {
        setStatusMessage(error.message());
        return;
    } catch (const std::exception& error) {
        setStatusMessage(QString::fromUtf8(error.what()));
        return;
    }
    m_translation->start(*target, std::move(provider), m_transcript->lines());
    m_translation->updatePreview(m_transcript->partialYou(), Speaker::you);
    m_translation->updatePreview(m_transcript->partialThem(),
                                 m_settings.mode == OperatingMode::inPerson ? Speaker::room : Speaker::them);
}

} // namespace cw
