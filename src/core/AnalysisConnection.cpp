/*
 * Describes the editable chat-completions connections of the qwen, glm and kimi services and the
 * fixed tables around them. A connection turns into a three-key JSON object and back. The three
 * preset defaults are built once, each from its China base address and a catalogue model with that
 * model's recommended thinking level. Full endpoint texts map back to a route name through the
 * route table, and the service enum maps to optional pricing and configuration pages.
 */
#include "core/AnalysisConnection.h"

#include "core/AnalysisModelCatalog.h"
#include "core/ServiceEndpoint.h"

#include <QList>

namespace cw {

namespace {

// Base addresses end without a slash: the route table appends "/chat/completions" to them, while
// endpoint() passes "chat/completions" to ServiceEndpoint::make.
const QString kQwenChinaBase = QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1");
const QString kQwenInternationalBase = QStringLiteral("https://dashscope-intl.aliyuncs.com/compatible-mode/v1");
const QString kGlmChinaBase = QStringLiteral("https://open.bigmodel.cn/api/paas/v4");
const QString kGlmInternationalBase = QStringLiteral("https://api.z.ai/api/paas/v4");
const QString kKimiChinaBase = QStringLiteral("https://api.moonshot.cn/v1");
const QString kKimiInternationalBase = QStringLiteral("https://api.moonshot.ai/v1");

AnalysisConnection preset(const QString& baseURL, const std::optional<AnalysisModel>& model)
{
    // The catalogue always lists the preset models; a missing one is a programming error.
    Q_ASSERT(model.has_value());
    // Where Q_ASSERT is compiled out, a missing model still gives a connection, with an empty
    // model id and the modelDefault level.
    return {baseURL, model ? model->id : QString(),
            model ? model->recommendedThinking() : AnalysisThinking::modelDefault};
}

} // namespace

QUrl AnalysisConnection::endpoint() const { return ServiceEndpoint::make(baseURL, QStringLiteral("chat/completions")); }

QJsonObject AnalysisConnection::toJson() const
{
    // The thinking level is written as its raw text, which fromJson reads back with fromRawValue,
    // so a toJson then fromJson round trip gives an equal connection.
    return QJsonObject{{QStringLiteral("baseURL"), baseURL},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("thinking"), rawValue(thinking)}};
}

std::optional<AnalysisConnection> AnalysisConnection::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue base = object.value(QLatin1String("baseURL"));
    const QJsonValue model = object.value(QLatin1String("model"));
    const auto thinking = fromRawValue<AnalysisThinking>(object.value(QLatin1String("thinking")));
    // Only the JSON types are checked, so empty strings pass; the base URL is first checked when
    // endpoint() is called.
    if (!base.isString() || !model.isString() || !thinking)
        return std::nullopt;
    return AnalysisConnection{base.toString(), model.toString(), *thinking};
}

const AnalysisConnection& AnalysisConnection::qwen()
{
    // Built on the first call and kept from then on. It takes the first qwen model in catalogue
    // order, qwen3.8-flash, whose recommended level is disabled.
    static const AnalysisConnection value =
        preset(kQwenChinaBase, AnalysisModelCatalog::models(ReasoningService::qwen).value(0));
    return value;
}

const AnalysisConnection& AnalysisConnection::glm()
{
    // Unlike the other two presets, glm names its model, glm-5.3-flashx, instead of taking the
    // catalogue's first glm entry; its recommended level is low.
    static const AnalysisConnection value =
        preset(kGlmChinaBase, AnalysisModelCatalog::model(QStringLiteral("glm-5.3-flashx"), ReasoningService::glm));
    return value;
}

const AnalysisConnection& AnalysisConnection::kimi()
{
    static const AnalysisConnection value =
        preset(kKimiChinaBase, AnalysisModelCatalog::models(ReasoningService::kimi).value(0));
    return value;
}

QList<std::pair<QString, QString>> analysisRouteTable()
{
    const QString path = QStringLiteral("/chat/completions");
    return {
        {QStringLiteral("qwen-cn"), kQwenChinaBase + path},
        {QStringLiteral("qwen-intl"), kQwenInternationalBase + path},
        {QStringLiteral("glm-cn"), kGlmChinaBase + path},
        {QStringLiteral("glm-intl"), kGlmInternationalBase + path},
        {QStringLiteral("kimi-cn"), kKimiChinaBase + path},
        {QStringLiteral("kimi-intl"), kKimiInternationalBase + path},
    };
}

std::optional<QString> analysisRoute(const QString& endpointText)
{
    // Built once; the lookup is an exact string comparison, so a trailing slash, other case or
    // blanks give nullopt, while the glm international base plus "/chat/completions" gives
    // "glm-intl".
    static const auto table = analysisRouteTable();
    for (const auto& [route, endpoint] : table)
        if (endpoint == endpointText)
            return route;
    return std::nullopt;
}

bool isPreset(ReasoningService service)
{
    return service == ReasoningService::qwen || service == ReasoningService::glm || service == ReasoningService::kimi;
}

std::optional<QString> pricingURL(ReasoningService service)
{
    switch (service) {
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI: return QStringLiteral("https://developers.openai.com/api/docs/models");
    case ReasoningService::deepSeek: return QStringLiteral("https://api-docs.deepseek.com/quick_start/pricing/");
    case ReasoningService::qwen: return QStringLiteral("https://help.aliyun.com/zh/model-studio/model-pricing");
    case ReasoningService::glm: return QStringLiteral("https://open.bigmodel.cn/pricing");
    case ReasoningService::kimi: return QStringLiteral("https://platform.moonshot.cn/docs/pricing/chat");
    case ReasoningService::compatible: return std::nullopt;
    }
    // Reached only for a value outside the enumerators, since the switch names every case.
    return std::nullopt;
}

std::optional<QString> configurationURL(ReasoningService service)
{
    switch (service) {
    case ReasoningService::qwen:
        return QStringLiteral("https://www.alibabacloud.com/help/en/model-studio/compatibility-of-openai-with-dashscope");
    case ReasoningService::glm: return QStringLiteral("https://docs.bigmodel.cn/cn/guide/models/vlm/glm-5.3-flash");
    case ReasoningService::kimi: return QStringLiteral("https://platform.moonshot.cn/docs/guide/kimi-k2-6-quickstart");
    default: return std::nullopt;
    }
}

} // namespace cw
