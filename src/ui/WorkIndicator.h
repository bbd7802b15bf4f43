#pragma once

#include <QColor>
#include <QWidget>

namespace cw {

// "Working on it": three dots whose brightness runs from left to right, the shared sign of an
// answer being generated or a download running. Unlike a progress bar with nothing to
// measure, it never looks finished: even a still frame shows one bright dot and two faint ones.
// With reduced motion the dots stay still in that pattern.
class WorkIndicator : public QWidget {
    Q_OBJECT

public:
    // `dot` is a dot's diameter in pixels; the gap between dots is half of it.
    explicit WorkIndicator(QWidget* parent = nullptr, int dot = 5, QColor colour = {});

    void setColour(const QColor& colour);
    QColor colour() const;
    // Which dot is bright now (0 to 2); the animation steps it while the indicator is shown.
    int phase() const { return m_phase; }
    bool isAnimating() const { return m_timer != 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void updateTimer();

    int m_dot;
    QColor m_colour;
    int m_phase = 0;
    int m_timer = 0;
};

} // namespace cw
