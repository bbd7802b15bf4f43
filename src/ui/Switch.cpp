#include "ui/Switch.h"

#include "ui/AppStyle.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace cw {

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::setMini(bool mini)
{
    m_mini = mini;
    updateGeometry();
    update();
}

void Switch::setBackground(AppBackground background)
{
    m_background = background;
    update();
}

namespace {
// Room around the track for the focus ring, which must not sit on the track: on a switch that
// is on, the track is the ring's own accent.
constexpr int ringRoom = 3;
} // namespace

QSize Switch::sizeHint() const
{
    const QSize track = m_mini ? QSize(28, 16) : QSize(38, 22);
    return track + QSize(2 * ringRoom, 2 * ringRoom);
}

bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(m_background, palette());
    const QRectF track = QRectF(rect()).adjusted(ringRoom + 0.5, ringRoom + 0.5, -ringRoom - 0.5, -ringRoom - 0.5);
    const qreal radius = track.height() / 2;
    // Off, the track is the neutral control line's grey: it shows on any surface at 3:1.
    QColor trackColor = isChecked() ? Theme::accent() : Theme::controlBorder(dark);
    if (!isEnabled())
        trackColor.setAlphaF(trackColor.alphaF() * 0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(x, track.top() + inset + 0.5, knob, knob));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(245, 245, 245));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));

    // The ring marks keyboard focus only, not the focus a window hands its first control.
    if (AppStyle::showsKeyboardFocus(this)) {
        const QRectF around = track.adjusted(-ringRoom + 0.5, -ringRoom + 0.5, ringRoom - 0.5, ringRoom - 0.5);
        AppStyle::paintFocusRing(painter, around, around.height() / 2);
    }
}

} // namespace cw
