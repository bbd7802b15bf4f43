#pragma once

#include "core/AnalysisMetricTier.h"

#include <QLabel>

#include <optional>

namespace cw {

// The small glyph that rates a figure (rocket, car, tortoise; tag, wallet, coins; a question
// mark when the rating is unsure). No tier draws nothing. Its help text is the tier's name
// and the rating rule.
class AnalysisMetricIcon : public QLabel {
    Q_OBJECT

public:
    explicit AnalysisMetricIcon(QWidget* parent = nullptr);

    void setTier(std::optional<AnalysisMetricTier> tier, const QString& title, const QString& explanation);
    std::optional<AnalysisMetricTier> tier() const { return m_tier; }

    // The drawing of a glyph in the given colour: our icon file, or the symbol of the icon table;
    // the question mark when a file cannot be read. Files are read once per process.
    static QPixmap glyph(const QString& name, const QColor& color);

private:
    std::optional<AnalysisMetricTier> m_tier;
};

} // namespace cw
