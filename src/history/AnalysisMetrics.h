#pragma once

#include "core/AnalysisMetricTier.h"
#include "core/AppSettings.h"
#include "ui/PopoverFrame.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace cw {

class AnalysisMetricIcon;
class AnalysisMetricsRules;
class StaggeredBlurNumber;

// Reference latency, generation speed and API price of the answer model chosen in the
// settings, each with its tier, the source of the figures and a details popover. Only reads.
// New settings change the figures in place, so numbers and tier glyphs move to their new
// values. Where the three figures do not fit side by side they stack: latency and speed
// over the price.
class AnalysisMetrics : public QWidget {
    Q_OBJECT

public:
    explicit AnalysisMetrics(const AppSettings& settings, QWidget* parent = nullptr);

    void setSettings(const AppSettings& settings);
    // Opens the sources and pricing details pointing at the details button.
    void showDetails();
    PopoverFrame* details() const { return m_details; }
    bool isCompact() const { return m_compact; }
    // The width the three figures need side by side.
    int wideWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // One figure: its number (a "no data" line, a plain text or an animated number) and tier.
    struct Figure {
        enum class Kind { none, plain, animated };
        QWidget* row = nullptr;
        QHBoxLayout* layout = nullptr;
        QWidget* number = nullptr;
        Kind kind = Kind::none;
        AnalysisMetricIcon* icon = nullptr;
    };
    Figure makeFigure(const QString& name, int minimumWidth);
    void setFigure(Figure& figure, const std::optional<QString>& value, const QString& suffix,
                   std::optional<AnalysisMetricTier> tier, const QString& explanation,
                   const AnalysisMetricsRules& rules);
    void setPrice(const AnalysisMetricsRules& rules);
    void rebuildReference(const AnalysisMetricsRules& rules);
    void arrange(bool compact);
    void refresh();

    AppSettings m_settings;
    QWidget* m_figures = nullptr;
    QLabel* m_latencyTitle = nullptr;
    QLabel* m_speedTitle = nullptr;
    QLabel* m_priceTitle = nullptr;
    Figure m_latency;
    Figure m_speed;
    QWidget* m_price = nullptr;
    QLabel* m_priceMissing = nullptr;
    QWidget* m_priceValues = nullptr;
    QLabel* m_inputLabel = nullptr;
    QLabel* m_outputLabel = nullptr;
    StaggeredBlurNumber* m_input = nullptr;
    StaggeredBlurNumber* m_output = nullptr;
    QString m_priceSymbol;
    AnalysisMetricIcon* m_priceIcon = nullptr;
    QWidget* m_reference = nullptr;
    QStringList m_referenceShown;
    std::optional<bool> m_compactShown;
    bool m_compact = false;
    QPointer<PopoverFrame> m_details;
    QStringList m_detailsShown;
};

} // namespace cw
