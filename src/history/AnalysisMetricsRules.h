#pragma once

#include "core/AnalysisConfiguration.h"
#include "core/AnalysisMetricTier.h"
#include "core/AnalysisPriceDisplay.h"
#include "core/AnalysisThinking.h"
#include "core/AppSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cw {

// Number formatting of the reference figures: "1.25" as latency is "1.3", "87.9" as speed
// is "87", a range keeps its en dash; a text that is not a number stays as it is.
namespace MetricDisplayFormat {
std::optional<QString> value(const std::optional<QString>& text, bool latency);
}

// What the answer-model performance card shows for the settings, without widgets: the
// reference row, figures, tiers with their explanations, the source line and the details.
class AnalysisMetricsRules {
public:
    explicit AnalysisMetricsRules(AppSettings settings);

    QString model() const { return m_model; }
    AnalysisThinking thinking() const { return m_thinking; }
    const std::optional<AnalysisConfiguration>& row() const { return m_row; }
    const std::optional<AnalysisPriceDisplay>& price() const { return m_price; }
    bool estimate() const;

    QString text(const QString& english, const QString& chinese) const;

    QString latencyTitle() const;
    QString speedTitle() const;
    QString priceTitle() const;
    // Formatted figures; none without a reference row.
    std::optional<QString> latencyValue() const;
    std::optional<QString> speedValue() const;
    QString noData() const;
    QString priceMissing() const;

    std::optional<AnalysisMetricTier> latencyTier() const;
    std::optional<AnalysisMetricTier> speedTier() const;
    std::optional<AnalysisMetricTier> priceTier() const;
    QString latencyExplanation() const;
    QString speedExplanation() const;
    QString priceExplanation() const;
    QString tierTitle(std::optional<AnalysisMetricTier> tier) const;
    // The drawing of a tier: an icon file of ours ("MetricIcons/<name>-fill.svg") or a symbol.
    static QString tierGlyph(AnalysisMetricTier tier);

    // The source line: "community", a link with its date, or nothing.
    enum class Reference { none, community, link, hidden };
    Reference reference() const;
    QString referenceText() const; // the label, or the link's text
    QString referenceDate() const; // "· 2026-10-09"
    QString caveat() const;
    std::optional<QString> firstAnswerNote() const;
    QString detailsButton() const;
    // The details popover as lines of text; links are given as "text <address>" lines.
    QStringList details() const;

private:
    QString explanationRemarks(std::optional<AnalysisMetricTier> tier, bool realTime) const;

    AppSettings m_settings;
    QString m_model;
    AnalysisThinking m_thinking = AnalysisThinking::modelDefault;
    std::optional<AnalysisConfiguration> m_row;
    std::optional<AnalysisPriceDisplay> m_price;
};

} // namespace cw
