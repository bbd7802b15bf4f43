/*
 * Turns AppSettings into the texts, figures and tiers shown by the metrics view. The constructor
 * resolves the model and thinking level of the chosen reasoning service, then looks up the
 * reference row and the display price once. The other methods read those values and the settings,
 * choosing English or Chinese through ServiceGuide::text. reference() classifies the source so
 * that referenceText, referenceDate and the view agree on how it is shown. details() builds the
 * popover's lines, some ending in " <address>" so the view turns them into link buttons.
 */
#include "history/AnalysisMetricsRules.h"

#include "core/AnalysisConfigurations.h"
#include "core/AnalysisExchangeRate.h"
#include "core/AnalysisModelCatalog.h"
#include "core/AnalysisPerformance.h"
#include "core/AnalysisPricing.h"
#include "core/ServiceGuide.h"

#include <QLocale>
#include <QUrl>

#include <cmath>

namespace cw {

namespace MetricDisplayFormat {

// Splits the text at en dashes and formats each part. Latency is rounded to one decimal and speed
// is floored to a whole number. For example, latency "0.84–1.26" becomes "0.8–1.3", and speed
// "87.9" becomes "87". No text gives no value.
std::optional<QString> value(const std::optional<QString>& text, bool latency)
{
    if (!text)
        return std::nullopt;
    // The C locale makes "." the decimal point whatever the user's locale is.
    const QLocale posix = QLocale::c();
    QStringList out;
    for (const QString& part : text->split(QChar(0x2013))) {
        QString trimmed = part;
        // Only spaces and tabs are trimmed from each end of a part.
        while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
            trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
            trimmed.chop(1);
        bool ok = false;
        const double number = posix.toDouble(trimmed, &ok);
        // One unparsable or infinite part returns the whole text unchanged, which the view then
        // shows as plain text.
        if (!ok || !std::isfinite(number))
            return *text;
        if (latency)
            out.append(QString::asprintf("%.1f", std::round(number * 10) / 10));
        else
            out.append(QString::asprintf("%.0f", std::floor(number)));
    }
    return out.join(QChar(0x2013));
}

} // namespace MetricDisplayFormat

AnalysisMetricsRules::AnalysisMetricsRules(AppSettings settings)
    : m_settings(std::move(settings))
{
    // Each service keeps its model and effort in its own settings fields; normalized adjusts the
    // effort for that model and service.
    const ReasoningService service = m_settings.reasoningService;
    switch (service) {
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI:
        m_model = m_settings.reasoningModel;
        m_thinking = AnalysisModelCatalog::normalized(m_settings.reasoningEffort, m_model, service);
        break;
    case ReasoningService::deepSeek:
        m_model = m_settings.deepSeekModel;
        m_thinking = AnalysisModelCatalog::normalized(m_settings.deepSeekEffort, m_model, service);
        break;
    case ReasoningService::qwen:
    case ReasoningService::glm:
    case ReasoningService::kimi: {
        const AnalysisConnection& connection = service == ReasoningService::qwen ? m_settings.qwenConnection
            : service == ReasoningService::glm                                  ? m_settings.glmConnection
                                                                                : m_settings.kimiConnection;
        m_model = connection.model;
        m_thinking = AnalysisModelCatalog::normalized(connection.thinking, m_model, service);
        break;
    }
    // A compatible endpoint always uses the model's default thinking level.
    case ReasoningService::compatible:
        m_model = m_settings.compatibleModel;
        m_thinking = AnalysisThinking::modelDefault;
        break;
    }
    // Both lookups may come back empty, and every accessor below checks for that.
    m_row = AnalysisConfigurations::selection(m_settings);
    m_price = AnalysisPricing::display(m_settings);
}

// Only a row whose kind is estimate counts; no row is not an estimate.
bool AnalysisMetricsRules::estimate() const { return m_row && m_row->kind == AnalysisReferenceKind::estimate; }

QString AnalysisMetricsRules::text(const QString& english, const QString& chinese) const
{
    return ServiceGuide::text(english, chinese, m_settings.language);
}

QString AnalysisMetricsRules::latencyTitle() const
{
    return text(QStringLiteral("Reference TTFT"), QStringLiteral("参考首 Token 延迟"))
        + (estimate() ? text(QStringLiteral(" · estimate"), QStringLiteral(" · 估算")) : QString());
}

QString AnalysisMetricsRules::speedTitle() const
{
    return text(QStringLiteral("Generation speed"), QStringLiteral("参考生成速度"))
        + (estimate() ? text(QStringLiteral(" · estimate"), QStringLiteral(" · 估算")) : QString());
}

QString AnalysisMetricsRules::priceTitle() const
{
    return text(QStringLiteral("API price / 1M tokens"), QStringLiteral("API 价格 / 每 100 万 Token"));
}

std::optional<QString> AnalysisMetricsRules::latencyValue() const
{
    // No row gives no value, and the view then shows the no-data line.
    return m_row ? MetricDisplayFormat::value(m_row->ttft, true) : std::nullopt;
}

std::optional<QString> AnalysisMetricsRules::speedValue() const
{
    return m_row ? MetricDisplayFormat::value(m_row->speed, false) : std::nullopt;
}

QString AnalysisMetricsRules::noData() const { return text(QStringLiteral("No reference data"), QStringLiteral("暂无参考数据")); }

QString AnalysisMetricsRules::priceMissing() const
{
    return text(QStringLiteral("Price not verified"), QStringLiteral("价格待确认"));
}

std::optional<AnalysisMetricTier> AnalysisMetricsRules::latencyTier() const
{
    return m_row ? AnalysisMetric::range(m_row->ttft, AnalysisMetric::latency) : std::nullopt;
}

std::optional<AnalysisMetricTier> AnalysisMetricsRules::speedTier() const
{
    return m_row ? AnalysisMetric::range(m_row->speed, AnalysisMetric::generation) : std::nullopt;
}

std::optional<AnalysisMetricTier> AnalysisMetricsRules::priceTier() const
{
    // The price tier rates only the output price, in the displayed currency.
    return m_price ? AnalysisMetric::price(m_price->output(), m_price->currency) : std::nullopt;
}

// Remarks are appended in a fixed order: the estimate note, the note for a range that crosses
// tiers, and, for latency only, the real-time warning.
QString AnalysisMetricsRules::explanationRemarks(std::optional<AnalysisMetricTier> tier, bool realTime) const
{
    QString out;
    if (estimate())
        out += text(QStringLiteral(" Estimated range, not measured."), QStringLiteral(" 估算区间，非实测。"));
    if (tier == AnalysisMetricTier::uncertain) {
        out += text(QStringLiteral(" The range crosses speed tiers; no single rating is assigned."),
                    QStringLiteral(" 区间跨越多个速度档位，暂不作单一判断。"));
    }
    if (realTime && m_row) {
        const auto bounds = AnalysisMetric::bounds(m_row->ttft);
        // For example, a TTFT of "12–20" has a first bound of 12, which is above 10, so the
        // warning is added.
        if (bounds && bounds->first > 10) {
            out += text(QStringLiteral(" Not suitable for real-time Q&A; consider quality-first use."),
                        QStringLiteral(" 不适合实时问答，适合质量优先场景。"));
        }
    }
    return out;
}

QString AnalysisMetricsRules::latencyExplanation() const
{
    return text(QStringLiteral("First-token reference: fast ≤1.5 s; moderate >1.5–3.5 s; slow >3.5 s."),
                QStringLiteral("首 Token 参考：很快 ≤1.5 秒；中等 >1.5–3.5 秒；较慢 >3.5 秒。"))
        + explanationRemarks(latencyTier(), true);
}

QString AnalysisMetricsRules::speedExplanation() const
{
    return text(QStringLiteral("Generation reference: fast ≥100 tok/s; moderate ≥50 and <100; slow <50."),
                QStringLiteral("生成速度参考：很快 ≥100 tok/s；中等 ≥50 且 <100；较慢 <50。"))
        + explanationRemarks(speedTier(), false);
}

QString AnalysisMetricsRules::priceExplanation() const
{
    if (m_price && m_price->currency == AnalysisCurrency::cny) {
        return text(QStringLiteral("Rated by output price per million tokens: inexpensive ≤¥10; moderate >¥10–50; expensive >¥50."),
                    QStringLiteral("按每百万输出 Token 单价分档：便宜 ≤¥10；适中 >¥10–50；昂贵 >¥50。"));
    }
    return text(QStringLiteral("Rated by output price per million tokens: inexpensive ≤$1.5; moderate >$1.5–7.5; expensive >$7.5."),
                QStringLiteral("按每百万输出 Token 单价分档：便宜 ≤$1.5；适中 >$1.5–7.5；昂贵 >$7.5。"));
}

// No tier and the uncertain tier both read "Uncertain".
QString AnalysisMetricsRules::tierTitle(std::optional<AnalysisMetricTier> tier) const
{
    if (!tier)
        return text(QStringLiteral("Uncertain"), QStringLiteral("档位待定"));
    switch (*tier) {
    case AnalysisMetricTier::fast: return text(QStringLiteral("Fast"), QStringLiteral("很快"));
    case AnalysisMetricTier::steady: return text(QStringLiteral("Moderate speed"), QStringLiteral("中等速度"));
    case AnalysisMetricTier::slow: return text(QStringLiteral("Slow"), QStringLiteral("较慢"));
    case AnalysisMetricTier::inexpensive: return text(QStringLiteral("Inexpensive"), QStringLiteral("便宜"));
    case AnalysisMetricTier::moderatePrice: return text(QStringLiteral("Moderate price"), QStringLiteral("价格适中"));
    case AnalysisMetricTier::expensive: return text(QStringLiteral("Expensive"), QStringLiteral("昂贵"));
    case AnalysisMetricTier::uncertain: break;
    }
    return text(QStringLiteral("Uncertain"), QStringLiteral("档位待定"));
}

// Names starting with ':' are resource files and the others are icon-table symbols;
// AnalysisMetricIcon::glyph routes by that prefix.
QString AnalysisMetricsRules::tierGlyph(AnalysisMetricTier tier)
{
    switch (tier) {
    case AnalysisMetricTier::fast: return QStringLiteral(":/MetricIcons/rocket-launch-fill.svg");
    case AnalysisMetricTier::steady: return QStringLiteral("car.side.fill");
    case AnalysisMetricTier::slow: return QStringLiteral("tortoise.fill");
    case AnalysisMetricTier::inexpensive: return QStringLiteral(":/MetricIcons/tag-fill.svg");
    case AnalysisMetricTier::moderatePrice: return QStringLiteral(":/MetricIcons/wallet-fill.svg");
    case AnalysisMetricTier::expensive: return QStringLiteral(":/MetricIcons/coins-fill.svg");
    case AnalysisMetricTier::uncertain: break;
    }
    return QStringLiteral("questionmark.circle");
}

// A community row is shown as such whatever its URL. Any other row is a link only if its URL
// parses strictly and has a scheme, so a bare host without a scheme is hidden.
AnalysisMetricsRules::Reference AnalysisMetricsRules::reference() const
{
    if (!m_row)
        return Reference::none;
    if (m_row->kind == AnalysisReferenceKind::community)
        return Reference::community;
    const QUrl url(m_row->sourceURL, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() ? Reference::link : Reference::hidden;
}

QString AnalysisMetricsRules::referenceText() const
{
    switch (reference()) {
    case Reference::none: return noData();
    case Reference::community:
        return text(QStringLiteral("Reference data from the community"), QStringLiteral("参考数据来自社区"));
    // A linked source shows the row's own source name as the link text.
    case Reference::link: return m_row->source;
    case Reference::hidden: break;
    }
    return {};
}

QString AnalysisMetricsRules::referenceDate() const
{
    // The date is shown only next to a link, with a leading separator.
    return reference() == Reference::link ? QStringLiteral("· ") + m_row->date : QString();
}

QString AnalysisMetricsRules::caveat() const
{
    return text(QStringLiteral("With thinking on in open-source models, the visible answer may arrive much later than the "
                               "first token. Network, region, load and request content affect actual speed."),
                QStringLiteral("开源模型开启思考后，回答文字可能明显晚于首 Token；实际速度受网络、地区、负载及请求内容影响。"));
}

std::optional<QString> AnalysisMetricsRules::firstAnswerNote() const
{
    // The note applies only to the "kimi-k2.6" model with thinking enabled on a service other than
    // compatible.
    if (m_model != QLatin1String("kimi-k2.6") || m_settings.reasoningService == ReasoningService::compatible
        || m_thinking != AnalysisThinking::enabled)
        return std::nullopt;
    const AnalysisPerformanceSelection selection = AnalysisPerformance::selection(m_settings);
    // It also needs a performance sample matching the current configuration that records a
    // first-answer time.
    if (!selection.matchesConfiguration || !selection.sample || !selection.sample->firstAnswerSeconds)
        return std::nullopt;
    const QString seconds = QString::asprintf("%.2f", *selection.sample->firstAnswerSeconds);
    return text(QStringLiteral("Historical AA workload: first visible answer ≈ ") + seconds
                    + QStringLiteral(" s with thinking on; a benchmark reference, not a guaranteed wait."),
                QStringLiteral("AA 历史测试中，开启思考的首个可见回答约 ") + seconds
                    + QStringLiteral(" 秒；仅代表该测试口径，不是固定等待时间。"));
}

QString AnalysisMetricsRules::detailsButton() const
{
    return text(QStringLiteral("Sources & pricing details"), QStringLiteral("数据与计费说明"));
}

QStringList AnalysisMetricsRules::details() const
{
    QStringList out;
    out << text(QStringLiteral("Reference data"), QStringLiteral("参考数据"));
    const auto model = AnalysisModelCatalog::model(m_model, m_settings.reasoningService);
    // Falls back to the raw model id when the catalog does not know the model.
    out << (model ? model->name : m_model) + QStringLiteral(" · ") + displayName(m_thinking, m_settings.language);
    if (m_row) {
        // Presentation, basis or limits may be empty; the view skips blank lines instead of
        // leaving gaps.
        out << m_row->source + QStringLiteral(" · ") + m_row->date << m_row->presentation << m_row->basis << m_row->limits;
        // Only a strictly valid address gets a " <address>" line, which the view shows as a link
        // button.
        if (!m_row->sourceURL.isEmpty() && QUrl(m_row->sourceURL, QUrl::StrictMode).isValid())
            out << text(QStringLiteral("Reference basis"), QStringLiteral("参考依据")) + QStringLiteral(" <") + m_row->sourceURL + u'>';
    } else {
        out << text(QStringLiteral("No reliable data for this model, effort and endpoint."),
                    QStringLiteral("当前模型、推理档位及端点暂无可靠参考数据。"));
    }
    out << text(QStringLiteral("Price per 1,000,000 tokens"), QStringLiteral("每 100 万 Token 价格"));
    if (m_price) {
        const AnalysisPrice& quote = m_price->quote;
        auto number = [](double value) {
            // Fifteen significant digits, with ".0" added to whole numbers; for example, 2 becomes
            // "2.0" and 0.55 stays "0.55".
            QString written = QString::number(value, 'g', 15);
            if (!written.contains(u'.') && !written.contains(u'e'))
                written += QStringLiteral(".0");
            return written;
        };
        out << text(QStringLiteral("Original quote: "), QStringLiteral("原始报价："))
                + (quote.currency == AnalysisCurrency::usd ? QStringLiteral("USD") : QStringLiteral("CNY"))
                + u' ' + number(quote.input) + QStringLiteral(" / ") + number(quote.output)
                + text(QStringLiteral(" · input / output"), QStringLiteral(" · 输入 / 输出"));
        out << quote.conditions(m_settings.language);
        // This line always ends in " <address>", so the view always turns it into a link button.
        out << text(QStringLiteral("Provider pricing · snapshot "), QStringLiteral("服务商计费 · 价格快照 ")) + quote.checkedAt
                + QStringLiteral(" <") + quote.sourceURL + u'>';
        // When the displayed currency differs from the quote's, the exchange rate is given to six
        // decimals with its source line.
        if (quote.currency == m_price->currency) {
            out << text(QStringLiteral("Shown in the source table’s currency."), QStringLiteral("当前按参考表的原币种展示。"));
        } else {
            const AnalysisExchangeRate& rate = AnalysisExchangeRate::snapshot();
            out << text(QStringLiteral("Converted for display: 1 USD = "), QStringLiteral("展示金额按汇率换算：1 USD = "))
                    + QString::asprintf("%.6f CNY", rate.cnyPerUSD);
            out << QStringLiteral("ECB · ") + rate.date + QStringLiteral(" <") + rate.sourceURL + u'>';
        }
    } else {
        out << text(QStringLiteral("Price not verified for this model and endpoint. Check your provider's billing page."),
                    QStringLiteral("该模型与端点的价格待确认，请查阅服务商计费页面。"));
    }
    out << text(QStringLiteral("Deeper thinking can consume more output tokens. Equal unit prices do not mean equal request cost."),
                QStringLiteral("更深推理可能消耗更多输出 Token；相同单价不代表相同请求成本。"));
    return out;
}

} // namespace cw
