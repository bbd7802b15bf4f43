/*
 * Picks the model field that the selected answer service stores in the settings, then asks
 * AnalysisModelCatalog for that model's display name under the same service.
 */
#include "core/OnboardingAnalysisChoice.h"

#include "core/AnalysisModelCatalog.h"

namespace cw::OnboardingAnalysisChoice {

std::optional<QString> displayName(const AppSettings& settings)
{
    QString model;
    switch (settings.reasoningService) {
    case ReasoningService::sharedOpenAI:
    // Both OpenAI variants read the same reasoningModel field. The lookup still receives the
    // service itself.
    case ReasoningService::separateOpenAI: model = settings.reasoningModel; break;
    case ReasoningService::deepSeek: model = settings.deepSeekModel; break;
    case ReasoningService::qwen: model = settings.qwenConnection.model; break;
    case ReasoningService::glm: model = settings.glmConnection.model; break;
    case ReasoningService::kimi: model = settings.kimiConnection.model; break;
    case ReasoningService::compatible: model = settings.compatibleModel; break;
    }
    if (const auto found = AnalysisModelCatalog::model(model, settings.reasoningService))
        return found->name;
    return std::nullopt;
}

} // namespace cw::OnboardingAnalysisChoice
