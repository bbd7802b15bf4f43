/*
 * Holds a fixed table of checked quotes and finds the price that fits the current settings.
 * display needs a standard route and a catalog model, or it returns nullopt. On a primary route, a
 * configuration row whose currency text parses becomes the price through priceOfRow. Otherwise
 * display scans quotes() for entries with the same model id and route. It prefers one already in
 * the interface currency, else it takes the first match, which AnalysisPriceDisplay converts.
 * quotes() builds its table once, on first use.
 */
#include "core/AnalysisPricing.h"

#include "core/AnalysisConfigurations.h"
#include "core/AnalysisModelCatalog.h"
#include "core/AppSettings.h"

namespace cw {

namespace {

// Stamped into every quote and every row price as the check date shown with the price.
const QString kCheckedAt = QStringLiteral("2026-10-11");

// Builds one table entry from Latin-1 model and route literals. The trailing 1'000'000 is the
// token count the input and output amounts are quoted per.
AnalysisPrice quote(const char* model, const char* route, AnalysisCurrency currency, double input, double output,
                    const QString& source, const QString& en, const QString& zh)
{
    return {QString::fromLatin1(model), QString::fromLatin1(route), currency, input, output, source, kCheckedAt, en, zh,
            1'000'000};
}

// A model id can appear more than once with a different route or currency, and display chooses
// among these by route and then by currency. Example: one model and route are listed in cny first
// and then in usd. A Chinese interface returns the cny entry, and any other interface skips it and
// returns the usd entry.
QList<AnalysisPrice> makeQuotes()
{
    const auto usd = AnalysisCurrency::usd;
    const auto cny = AnalysisCurrency::cny;
    const QString openAIDocs = QStringLiteral("https://developers.openai.com/api/docs/models/");
    // Notes that several entries share, so each pair of English and Chinese texts is written once.
    const QString openAILunaEN = QStringLiteral(
        "Standard API, ≤272K input tokens. Cache, longer contexts, regional processing and Fast/Flex/Batch have "
        "separate rates.");
    const QString openAILunaZH =
        QStringLiteral("标准 API，输入不超过 272K Token；缓存、更长上下文、区域处理及 Fast/Flex/Batch 另有报价。");
    const QString openAISolEN = QStringLiteral(
        "Standard API, ≤272K input tokens. Cache, longer contexts and other processing tiers have separate rates.");
    const QString openAISolZH = QStringLiteral("标准 API，输入不超过 272K Token；缓存、更长上下文及其他处理档位另有报价。");
    const QString qwenPage = QStringLiteral("https://help.aliyun.com/zh/model-studio/model-pricing");
    const QString glmPage = QStringLiteral("https://docs.bigmodel.cn/cn/guide/start/pricing");
    const QString glmEN = QStringLiteral(
        "China standard general API, 1M context. Cached input and storage billed separately; not Coding Plan pricing.");
    const QString glmZH = QStringLiteral("国内通用 API 标准价、1M 上下文；缓存命中和存储另计，不是 Coding Plan 套餐价格。");
    const QString kimiPage = QStringLiteral("https://platform.moonshot.cn/");
    return {
        quote("gpt-6-luna", "openai", usd, 0.1, 0.5, openAIDocs + QStringLiteral("gpt-6-luna"), openAILunaEN,
              openAILunaZH),
        quote("gpt-6-sol", "openai", usd, 2, 10, openAIDocs + QStringLiteral("gpt-6-sol"), openAISolEN, openAISolZH),
        quote("gpt-6.1-sol", "openai", usd, 2, 10, openAIDocs + QStringLiteral("gpt-6.1-sol"), openAISolEN,
              openAISolZH),
        quote("deepseek-flash", "deepseek", cny, 2, 8,
              QStringLiteral("https://api-docs.deepseek.com/zh-cn/quick_start/pricing/"),
              QStringLiteral("Official CNY peak rate, uncached input. Off-peak is 50%; cached input differs. Peak: "
                             "weekdays 09–12 / 14–18 Beijing, excluding public holidays."),
              QStringLiteral("官方人民币高峰价、未缓存输入；低峰半价，缓存输入另计。高峰为工作日北京时间 09–12 / 14–18 "
                             "点（法定节假日除外）。")),
        quote("deepseek-flash", "deepseek", usd, 0.3, 1.2,
              QStringLiteral("https://api-docs.deepseek.com/quick_start/pricing/"),
              QStringLiteral("Official USD peak rate, uncached input. Off-peak is 50%; cached input differs. Peak: "
                             "weekdays 01–04 / 06–10 UTC, excluding Chinese public holidays."),
              QStringLiteral("官方美元高峰价、未缓存输入；低峰半价，缓存输入另计。高峰为工作日 UTC 01–04 / 06–10 "
                             "点（中国法定节假日除外）。")),
        quote("qwen3.8-flash", "qwen-cn", cny, 0.8, 2.7, qwenPage,
              QStringLiteral("Beijing, ≤1M input tokens; both thinking modes. Cached input has a separate discount. "
                             "Other regions may differ."),
              QStringLiteral("北京，输入不超过 1M Token；思考与非思考同价。缓存输入另有折扣，其他地域价格可能不同。")),
        quote("qwen3.8-flash", "qwen-intl", cny, 1.094, 3.427, qwenPage,
              QStringLiteral("Singapore / international deployment; official CNY quote, ≤1M input tokens. Cached input "
                             "discounted separately."),
              QStringLiteral("新加坡／国际部署，官方人民币报价；输入不超过 1M Token，缓存输入另有折扣。")),
        quote("glm-5.3-flash", "glm-cn", cny, 0.8, 2.8, glmPage, glmEN, glmZH),
        quote("glm-5.3-flashx", "glm-cn", cny, 2, 7, glmPage, glmEN, glmZH),
        quote("kimi-k2.6", "kimi-cn", cny, 6.5, 27, kimiPage,
              QStringLiteral("China general API, standard uncached input. Cached input has a separate price; thinking "
                             "tokens are billed as output."),
              QStringLiteral("国内通用 API、标准未缓存输入；缓存命中另有报价，思考 Token 计入输出。")),
        quote("kimi-k3", "kimi-cn", cny, 20, 100, kimiPage,
              QStringLiteral("China general API. Cached input and cache writes by TTL have separate rates. Thinking "
                             "tokens count as output."),
              QStringLiteral("国内通用 API；缓存命中及不同 TTL 的缓存写入另有报价，思考 Token 计入输出。")),
    };
}

// Endpoints whose reference rows were measured; on other regions the quotes decide.
bool isPrimaryRoute(const QString& route)
{
    // An exact, case-sensitive string comparison. Any route string not listed here falls through
    // to the quote table.
    return route == QLatin1String("openai") || route == QLatin1String("deepseek") || route == QLatin1String("qwen-cn")
           || route == QLatin1String("glm-cn") || route == QLatin1String("kimi-cn");
}

// The row keeps its currency as text, so the caller passes the parsed currency in. The notes name
// the row's processing tier.
AnalysisPrice priceOfRow(const AnalysisConfiguration& row, const QString& route, AnalysisCurrency currency)
{
    const QString tier = name(row.processing);
    QString en = QStringLiteral("Configuration table snapshot (2026-10-11), ") + tier
                 + QStringLiteral("; standard uncached text rates. Provider region, peak periods, caching and context "
                                  "length may affect billing.");
    QString zh = QStringLiteral("2026-10-11 配置表报价，") + tier
                 + QStringLiteral("，未缓存文本；实际账单受地域、峰谷时段、缓存及上下文长度影响。");
    // Only this model gets the extra off-peak caveat, and it is appended in both languages.
    if (row.model == QLatin1String("deepseek-flash")) {
        en += QStringLiteral(" The table uses the USD off-peak rate; peak usage is billed at a higher rate.");
        zh += QStringLiteral(" 表中使用美元低峰价，高峰时段费率更高。");
    }
    // Model, amounts and source link come from the row; route and currency come from the caller.
    return {row.model, route, currency, row.input, row.output, row.priceURL, kCheckedAt, en, zh, 1'000'000};
}

} // namespace

const QList<AnalysisPrice>& AnalysisPricing::quotes()
{
    // As a function-local static, the table is built once on first call, and the returned
    // reference stays valid for the rest of the program.
    static const QList<AnalysisPrice> table = makeQuotes();
    return table;
}

std::optional<AnalysisPriceDisplay> AnalysisPricing::display(const AppSettings& settings)
{
    const auto route = settings.analysisStandardRoute();
    // Without a standard route there is no price at all, even when a model is chosen.
    if (!route)
        return std::nullopt;
    // The model is looked up from the chosen model name and the reasoning service. A model the
    // catalog does not know ends the lookup with nullopt.
    const auto model = AnalysisModelCatalog::model(settings.analysisModel(), settings.reasoningService);
    if (!model)
        return std::nullopt;
    // A Chinese interface shows yuan and any other shows dollars. This sets only the display
    // currency; it does not filter quotes.
    const AnalysisCurrency shown = usesChinese(settings.language) ? AnalysisCurrency::cny : AnalysisCurrency::usd;

    // The configuration row wins only on a primary route.
    if (const auto row = AnalysisConfigurations::selection(settings); row && isPrimaryRoute(*route)) {
        // Row currency text that does not parse falls through to the quote table instead of ending
        // the lookup.
        if (const auto currency = fromRawValue<AnalysisCurrency>(QStringView(row->currency)))
            return AnalysisPriceDisplay{priceOfRow(*row, *route, *currency), shown};
    }

    std::optional<AnalysisPrice> first;
    for (const AnalysisPrice& price : quotes()) {
        // Both the model id and the route must match exactly.
        if (price.model != model->id || price.route != *route)
            continue;
        // A quote already in the shown currency is returned at once, so no conversion is needed.
        if (price.currency == shown)
            return AnalysisPriceDisplay{price, shown};
        // Only the earliest match in another currency is kept as a fallback.
        if (!first)
            first = price;
    }
    if (!first)
        return std::nullopt;
    // The fallback quote is converted to the shown currency when AnalysisPriceDisplay reads its
    // amounts.
    return AnalysisPriceDisplay{*first, shown};
}

} // namespace cw
