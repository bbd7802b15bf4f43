#pragma once

#include "core/AnalysisMetricTier.h"
#include "support/Clock.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace cw {

// The small glyph that rates a figure (rocket, car, tortoise; tag, wallet, coins; a question
// mark when the rating is unsure). No tier draws nothing. Its help text is the tier's name
// and the rating rule. A new tier takes the old one's place in a quarter second: the old
// glyph fades out into a slight blur while the new one comes into focus; with reduced
// motion the new glyph shows at once.
class AnalysisMetricIcon : public QWidget {
    Q_OBJECT

public:
    static constexpr double transitionSeconds = 0.25;
    static constexpr qreal blurRadius = 2.4;

    explicit AnalysisMetricIcon(QWidget* parent = nullptr);

    void setTier(std::optional<AnalysisMetricTier> tier, const QString& title, const QString& explanation);
    std::optional<AnalysisMetricTier> tier() const { return m_tier; }
    // Tests drive the transition with a manual clock.
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    bool isAnimating() const;
    // How far the change has come, eased: 0 shows the old glyph, 1 the new one.
    double progress() const;

    // The drawing of a glyph in the given colour: our icon file, or the symbol of the icon table;
    // the question mark when a file cannot be read. Files are read once per process.
    static QPixmap glyph(const QString& name, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void finish();

    std::optional<AnalysisMetricTier> m_tier;
    QPixmap m_current;
    QPixmap m_currentBlurred;
    QPixmap m_previous;
    QPixmap m_previousBlurred;
    std::shared_ptr<Clock> m_clock = Clock::system();
    double m_start = 0;
    bool m_changing = false;
    QTimer m_frames;
};

} // namespace cw
