// The operations through which everything reads and changes the selected answer service's
// model, thinking level, processing tier, connection and route as one configuration.

#include "core/AnalysisConfigurations.h"
#include "core/AnalysisModelCatalog.h"
#include "core/AppSettings.h"
#include "core/SidekinError.h"

namespace cw {

namespace {

// Only the three preset services keep a connection of their own. Any other service gives null, so
// callers dereference the result only in their qwen, glm and kimi cases.
AnalysisConnection* connectionOf(AppSettings& s)
{
    switch (s.reasoningService) {
    case ReasoningService::qwen: return &s.qwenConnection;
    case ReasoningService::glm: return &s.glmConnection;
    case ReasoningService::kimi: return &s.kimiConnection;
    default: return nullptr;
    }
}

// Reuses the non-const lookup and hands back a pointer to const, so nothing is written through it.
const AnalysisConnection* connectionOf(const AppSettings& s)
{
    return connectionOf(const_cast<AppSettings&>(s));
}

} // namespace

bool AppSettings::isOpenAIAnalysis() const { return isOpenAI(reasoningService); }

// Each service keeps its level in its own field: DeepSeek and both OpenAI services as text, and
// the presets inside their connection. Each stored value goes through the catalogue with that
// service's model before it is returned.
AnalysisThinking AppSettings::analysisThinking() const
{
    switch (reasoningService) {
    case ReasoningService::deepSeek:
        return AnalysisModelCatalog::normalized(deepSeekEffort, deepSeekModel, reasoningService);
    case ReasoningService::qwen:
    case ReasoningService::glm:
    case ReasoningService::kimi: {
        const AnalysisConnection* connection = connectionOf(*this);
        return AnalysisModelCatalog::normalized(connection->thinking, connection->model, reasoningService);
    }
    case ReasoningService::compatible: return AnalysisThinking::modelDefault;
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI:
        return AnalysisModelCatalog::normalized(reasoningEffort, reasoningModel, reasoningService);
    }
    return AnalysisThinking::modelDefault;
}

void AppSettings::setAnalysisThinking(AnalysisThinking thinking)
{
    // The level is normalized against the model in use before it is stored. A compatible endpoint
    // stores nothing, so its level always reads back as modelDefault.
    const AnalysisThinking accepted = AnalysisModelCatalog::normalized(thinking, analysisModel(), reasoningService);
    switch (reasoningService) {
    case ReasoningService::deepSeek: deepSeekEffort = storedText(accepted); break;
    case ReasoningService::qwen:
    case ReasoningService::glm:
    case ReasoningService::kimi: connectionOf(*this)->thinking = accepted; break;
    case ReasoningService::compatible: break;
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI: reasoningEffort = storedText(accepted); break;
    }
}

AnalysisProcessing AppSettings::analysisProcessing() const
{
    if (!isOpenAIAnalysis())
        return AnalysisProcessing::standard;
    // The stored tier is kept even when the model does not offer it. If fast is stored and the
    // model's list lacks fast, this reports standard, and a later model that offers fast reports
    // fast again.
    const auto offered = AnalysisConfigurations::processingModes(reasoningModel);
    return offered.contains(openAIProcessing) ? openAIProcessing : AnalysisProcessing::standard;
}

void AppSettings::setAnalysisProcessing(AnalysisProcessing processing)
{
    // Outside OpenAI the request is ignored. A tier the model does not offer is stored as
    // standard.
    if (!isOpenAIAnalysis())
        return;
    const auto offered = AnalysisConfigurations::processingModes(reasoningModel);
    openAIProcessing = offered.contains(processing) ? processing : AnalysisProcessing::standard;
}

bool AppSettings::supportsOpenAIFast() const
{
    // Every OpenAI model of the catalogue offers the fast tier.
    return isOpenAIAnalysis() && AnalysisModelCatalog::model(reasoningModel, reasoningService).has_value();
}

bool AppSettings::usesOpenAIFast() const { return analysisProcessing() == AnalysisProcessing::fast; }

bool AppSettings::usesRecommendedAnalysis() const
{
    // For services other than OpenAI the tier always reads standard, so only the model and level
    // decide. A service with no recommendation never counts as recommended.
    const auto recommended = AnalysisModelCatalog::recommended(reasoningService);
    return recommended && analysisModel() == recommended->id
           && analysisThinking() == recommended->recommendedThinking()
           && analysisProcessing() == AnalysisProcessing::standard;
}

// Switches only the service. Every service's stored model, level and connection stay as they were,
// so switching back restores them.
void AppSettings::selectAnalysisService(ReasoningService service)
{
    if (reasoningService != service)
        reasoningService = service;
}

void AppSettings::selectRecommendedAnalysisService(ReasoningService service)
{
    reasoningService = service;
    applyAnalysisRecommendation();
}

void AppSettings::applyAnalysisRecommendation()
{
    const auto recommended = AnalysisModelCatalog::recommended(reasoningService);
    if (!recommended)
        return;
    // The model is set first because choosing a new model resets the level to that model's
    // default. The recommended level therefore has to be applied after it.
    selectAnalysisModel(recommended->id);
    setAnalysisThinking(recommended->recommendedThinking());
    if (isOpenAIAnalysis())
        openAIProcessing = AnalysisProcessing::standard;
}

void AppSettings::selectAnalysisModel(const QString& id)
{
    // Re-selecting the current model returns here and keeps the chosen thinking level.
    if (id == analysisModel())
        return;
    switch (reasoningService) {
    case ReasoningService::deepSeek: deepSeekModel = id; break;
    case ReasoningService::qwen:
    case ReasoningService::glm:
    case ReasoningService::kimi: connectionOf(*this)->model = id; break;
    case ReasoningService::compatible: compatibleModel = id; break;
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI: reasoningModel = id; break;
    }
    // Runs after the field is written, so setAnalysisThinking() normalizes against the new id.
    setAnalysisThinking(defaultThinking(reasoningService, id));
}

std::optional<AnalysisConnection> AppSettings::presetConnection() const
{
    if (const AnalysisConnection* connection = connectionOf(*this))
        return *connection;
    return std::nullopt;
}

void AppSettings::setPresetConnection(const std::optional<AnalysisConnection>& connection)
{
    if (!connection)
        return;
    if (AnalysisConnection* target = connectionOf(*this))
        *target = *connection;
}

std::optional<QString> AppSettings::analysisStandardRoute() const
{
    switch (reasoningService) {
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI: return QStringLiteral("openai");
    case ReasoningService::deepSeek: return QStringLiteral("deepseek");
    case ReasoningService::compatible: return std::nullopt;
    case ReasoningService::qwen:
    case ReasoningService::glm:
    case ReasoningService::kimi: break;
    }
    // Only the preset services get here. An endpoint that cannot be built, or one with an explicit
    // port, gives no route.
    QUrl endpoint;
    try {
        endpoint = connectionOf(*this)->endpoint();
    } catch (const SidekinError&) {
        return std::nullopt;
    }
    if (endpoint.port() != -1)
        return std::nullopt;
    // The route must begin with the service's raw value and a hyphen. For a service whose raw
    // value is "qwen", "qwen-cn" passes, but a route of another vendor reached through the Qwen
    // connection is refused.
    const auto route = analysisRoute(endpoint.toString(QUrl::FullyEncoded));
    // A connection pointed at another vendor's endpoint has no figures of its own.
    if (!route || !route->startsWith(rawValue(reasoningService) + QLatin1Char('-')))
        return std::nullopt;
    return route;
}

} // namespace cw
