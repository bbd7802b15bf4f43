/*
 * Draws three dots and moves the bright one every 260 ms on a timer. The timer runs only while the
 * widget is visible and reduced motion is off. updateTimer decides this again on show, on hide and
 * on each change of the motion preference. Without the timer the dots keep their last phase.
 */
#include "ui/WorkIndicator.h"

#include "ui/MotionPreference.h"
#include "ui/Theme.h"

#include <QPainter>

namespace cw {

namespace {
constexpr int stepMs = 260;
constexpr int dots = 3;
} // namespace

WorkIndicator::WorkIndicator(QWidget* parent, int dot, QColor colour)
    : QWidget(parent), m_dot(std::max(2, dot)), m_colour(colour)
{
    setObjectName(QStringLiteral("work-indicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&MotionPreference::shared(), &MotionPreference::reduceMotionChanged, this, [this] { updateTimer(); });
}

void WorkIndicator::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

QColor WorkIndicator::colour() const { return m_colour.isValid() ? m_colour : Theme::accent(); }

QSize WorkIndicator::sizeHint() const
{
    // The gap is half a dot but at least 2. For the default dot of 5 the gap is 2, so the hint is
    // 3*5 + 2*2 + 2 = 21 wide and 7 high, with one pixel to spare on each side.
    const int gap = std::max(2, m_dot / 2);
    return {dots * m_dot + (dots - 1) * gap + 2, m_dot + 2};
}

void WorkIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int gap = std::max(2, m_dot / 2);
    const qreal top = (height() - m_dot) / 2.0;
    const qreal left = (width() - (dots * m_dot + (dots - 1) * gap)) / 2.0;
    for (int i = 0; i < dots; ++i) {
        QColor c = colour();
        // The bright dot, the one behind it half as bright, the one before it faint.
        const int distance = (m_phase - i + dots) % dots;
        c.setAlphaF(c.alphaF() * (distance == 0 ? 1.0 : distance == 1 ? 0.5 : 0.22));
        painter.setBrush(c);
        painter.drawEllipse(QRectF(left + i * (m_dot + gap), top, m_dot, m_dot));
    }
}

void WorkIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void WorkIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void WorkIndicator::updateTimer()
{
    const bool run = isVisible() && !MotionPreference::shared().reduceMotion();
    // A zero m_timer means no timer. startTimer returns a nonzero id, so a repeated show starts no
    // second timer.
    if (run && !m_timer)
        m_timer = startTimer(stepMs, Qt::CoarseTimer);
    else if (!run && m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void WorkIndicator::timerEvent(QTimerEvent*)
{
    m_phase = (m_phase + 1) % dots;
    update();
}

} // namespace cw
