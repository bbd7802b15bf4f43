/*
 * Holds the built-in model list and answers lookups on it: the models of a service, a model by id,
 * the recommended model, and the thinking level a setting should map to. Lookups file sharedOpenAI
 * under separateOpenAI and compare ids trimmed and lower-cased against the lower-case catalogue
 * ids. Catalogue order matters: models() keeps it, recommended() takes the first entry for
 * deepSeek, qwen and kimi, and the connection presets take the first qwen and kimi entries. The
 * normalized overloads map a level, or a stored effort word, onto one the chosen model lists,
 * falling back to its recommended level. description and tags give per-service texts in English or
 * Chinese.
 */
#include "core/AnalysisModelCatalog.h"

#include "core/ServiceGuide.h"
#include "support/TextUnits.h"

namespace cw {

namespace {

using T = AnalysisThinking;

QList<AnalysisModel> makeCatalog()
{
    const auto openAI = ReasoningService::separateOpenAI;
    return {
        {QStringLiteral("gpt-6-luna"), QStringLiteral("GPT-6 Luna"), openAI,
         {T::disabled, T::low, T::medium, T::high, T::xhigh, T::max}},
        {QStringLiteral("gpt-6-sol"), QStringLiteral("GPT-6 Sol"), openAI,
         {T::disabled, T::low, T::medium, T::high, T::xhigh, T::max}},
        {QStringLiteral("gpt-6.1-sol"), QStringLiteral("GPT-6.1 Sol"), openAI, {T::low, T::medium, T::high, T::xhigh, T::max}},
        {QStringLiteral("deepseek-flash"), QStringLiteral("DeepSeek V4.1 Flash"), ReasoningService::deepSeek,
         {T::disabled, T::low, T::high, T::max}},
        {QStringLiteral("qwen3.8-flash"), QStringLiteral("Qwen3.8 Flash"), ReasoningService::qwen,
         {T::disabled, T::low, T::medium, T::xhigh}},
        {QStringLiteral("glm-5.3-flash"), QStringLiteral("GLM-5.3 Flash"), ReasoningService::glm, {T::low, T::high, T::max}},
        {QStringLiteral("glm-5.3-flashx"), QStringLiteral("GLM-5.3 FlashX"), ReasoningService::glm, {T::low, T::high, T::max}},
        {QStringLiteral("kimi-k2.6"), QStringLiteral("Kimi K2.6"), ReasoningService::kimi, {T::disabled, T::enabled}},
        {QStringLiteral("kimi-k3"), QStringLiteral("Kimi K3"), ReasoningService::kimi, {T::low, T::high, T::max}},
    };
}

ReasoningService catalogService(ReasoningService service)
{
    // Only separateOpenAI has catalogue entries of the two, so both OpenAI services see the same
    // three models.
    return service == ReasoningService::sharedOpenAI ? ReasoningService::separateOpenAI : service;
}

// Catalogue ids are all lower case, so " Kimi-K2.6" becomes "kimi-k2.6" and matches.
QString comparable(const QString& id) { return text::trimmed(id).toLower(); }

} // namespace

const QList<AnalysisModel>& AnalysisModelCatalog::all()
{
    static const QList<AnalysisModel> catalog = makeCatalog();
    return catalog;
}

QList<AnalysisModel> AnalysisModelCatalog::models(ReasoningService service)
{
    const ReasoningService wanted = catalogService(service);
    QList<AnalysisModel> result;
    for (const AnalysisModel& model : all())
        if (model.service == wanted)
            result.append(model);
    // A copy in catalogue order; compatible has no entries and gets an empty list.
    return result;
}

std::optional<AnalysisModel> AnalysisModelCatalog::model(const QString& id, ReasoningService service)
{
    const ReasoningService wanted = catalogService(service);
    const QString key = comparable(id);
    for (const AnalysisModel& model : all())
        if (model.service == wanted && model.id == key)
            return model;
    // Returns a copy of the first entry matching both the service and the id.
    return std::nullopt;
}

std::optional<AnalysisModel> AnalysisModelCatalog::recommended(ReasoningService service)
{
    switch (service) {
    case ReasoningService::sharedOpenAI:
    // The OpenAI services name their model, because the first separateOpenAI entry would be
    // gpt-6-luna.
    case ReasoningService::separateOpenAI: return model(QStringLiteral("gpt-6-sol"), service);
    case ReasoningService::glm: return model(QStringLiteral("glm-5.3-flashx"), service);
    case ReasoningService::deepSeek:
    case ReasoningService::qwen:
    case ReasoningService::kimi: {
        const auto list = models(service);
        if (list.isEmpty())
            return std::nullopt;
        // The first entry in catalogue order: deepseek-flash, qwen3.8-flash or kimi-k2.6.
        return list.first();
    }
    case ReasoningService::compatible: return std::nullopt;
    }
    // Reached only for a value outside the enumerators.
    return std::nullopt;
}

AnalysisThinking AnalysisModelCatalog::normalized(AnalysisThinking thinking, const QString& modelId,
                                                  ReasoningService service)
{
    const auto found = model(modelId, service);
    // An unknown id gets modelDefault, whatever level was asked for.
    if (!found)
        return T::modelDefault;
    if (found->modes.contains(thinking))
        return thinking;
    // Kimi K2.6 only switches thinking on or off: any explicit level means on. The id is the
    // catalogue's, so "Kimi-K2.6" as typed by hand is the same model.
    if (found->id == QLatin1String("kimi-k2.6") && thinking != T::modelDefault)
        return T::enabled;
    // qwen3.8-flash lists disabled, low, medium and xhigh, so high or max becomes xhigh.
    if (service == ReasoningService::qwen && (thinking == T::high || thinking == T::max))
        return T::xhigh;
    // deepseek-flash lists disabled, low, high and max, so medium or xhigh becomes high.
    if (service == ReasoningService::deepSeek && (thinking == T::medium || thinking == T::xhigh))
        return T::high;
    // Every other unlisted level, modelDefault included, becomes the model's recommended level,
    // e.g. disabled for glm-5.3-flash gives low.
    return found->recommendedThinking();
}

AnalysisThinking AnalysisModelCatalog::normalized(const QString& storedEffort, const QString& modelId,
                                                  ReasoningService service)
{
    QString word = storedEffort;
    // Older words are mapped first: "none" becomes disabled for every service, "minimal" becomes
    // low only for qwen and deepSeek, "ultra" becomes max only for deepSeek; "ultra" on
    // deepseek-flash thus ends as max.
    if (word == QLatin1String("none"))
        word = QStringLiteral("disabled");
    else if (word == QLatin1String("minimal")
             && (service == ReasoningService::qwen || service == ReasoningService::deepSeek))
        word = QStringLiteral("low");
    else if (word == QLatin1String("ultra") && service == ReasoningService::deepSeek)
        word = QStringLiteral("max");
    // A word the raw-value table does not know becomes modelDefault, which the level overload
    // keeps for an unknown model and replaces by the recommended level for a known one.
    const AnalysisThinking thinking = fromRawValue<AnalysisThinking>(QStringView(word)).value_or(T::modelDefault);
    return normalized(thinking, modelId, service);
}

QString AnalysisModelCatalog::description(ReasoningService service, AppLanguage language)
{
    switch (service) {
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI:
        return ServiceGuide::text(
            QStringLiteral("Balanced capability and speed at a low cost, for quick questions and everyday meetings."),
            QStringLiteral("综合能力与速度均衡，成本较低，适合快速问答及日常会议。"), language);
    case ReasoningService::deepSeek:
        return ServiceGuide::text(
            QStringLiteral("Fast, cost-conscious answers for conversations primarily in Chinese."),
            QStringLiteral("擅长中文对话，输出速度快，适合以中文为主的面试和会议。"), language);
    case ReasoningService::qwen:
        return ServiceGuide::text(
            QStringLiteral("Balanced speed, Chinese-language ability and cost for everyday exchanges."),
            QStringLiteral("适合中英文问答与日常交流，兼顾响应速度、中文能力和成本。"), language);
    case ReasoningService::glm:
        return ServiceGuide::text(QStringLiteral("Faster output than Flash, at a higher price, for longer live answers."),
                                  QStringLiteral("比普通 Flash 输出更快、价格更高，适合实时生成较长回答。"), language);
    case ReasoningService::kimi:
        return ServiceGuide::text(QStringLiteral("For complex questions. Thinking can delay the visible answer; turn it "
                                                 "off for faster replies."),
                                  QStringLiteral("适合复杂理解与深度回答；思考会延长等待，实时场景可关闭。"), language);
    case ReasoningService::compatible:
        return ServiceGuide::text(QStringLiteral("Use the model ID and endpoint supplied by your service."),
                                  QStringLiteral("使用服务商提供的模型 ID 与接口地址。"), language);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString AnalysisModelCatalog::tags(ReasoningService service, AppLanguage language)
{
    switch (service) {
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI:
        return ServiceGuide::text(QStringLiteral("Technical quality · Responsive"), QStringLiteral("技术质量 · 速度兼顾"),
                                  language);
    case ReasoningService::deepSeek:
        return ServiceGuide::text(QStringLiteral("Chinese-friendly · Low cost"), QStringLiteral("中文友好 · 低成本"),
                                  language);
    case ReasoningService::qwen:
        return ServiceGuide::text(QStringLiteral("Chinese-friendly · Balanced"), QStringLiteral("中文友好 · 稳定均衡"),
                                  language);
    case ReasoningService::glm:
        return ServiceGuide::text(QStringLiteral("Fast output · Live conversations"),
                                  QStringLiteral("高速输出 · 实时优先"), language);
    case ReasoningService::kimi:
        return ServiceGuide::text(QStringLiteral("Thinking off · Shorter wait"), QStringLiteral("关闭思考 · 减少等待"),
                                  language);
    case ReasoningService::compatible:
        return ServiceGuide::text(QStringLiteral("Custom connection"), QStringLiteral("自定义连接"), language);
    }
    return {};
}

QList<AnalysisThinking> availableThinkingModes(ReasoningService service, const QString& model)
{
    // compatible has no catalogue entries, so any model id under it offers only modelDefault.
    if (const auto found = AnalysisModelCatalog::model(model, service))
        return found->modes;
    return {AnalysisThinking::modelDefault};
}

AnalysisThinking defaultThinking(ReasoningService service, const QString& model)
{
    // A catalogue model starts at its recommended level, e.g. disabled for kimi-k2.6 and low for
    // kimi-k3.
    if (const auto found = AnalysisModelCatalog::model(model, service))
        return found->recommendedThinking();
    return AnalysisThinking::modelDefault;
}

} // namespace cw
