/*
 * Paints the card as one rounded rectangle: the fill as brush and, when a border shows, the
 * outline as pen, inset so the stroke stays inside the widget.
 */
#include "ui/CardFrame.h"

#include "ui/AppStyle.h"

#include <QPainter>

namespace cw {

CardFrame::CardFrame(const QColor& fill, qreal radius, QWidget* parent) : QFrame(parent), m_fill(fill), m_radius(radius)
{
    setFrameShape(QFrame::NoFrame);
}

void CardFrame::setFill(const QColor& fill)
{
    // An equal colour returns early, so setting the same fill again schedules no repaint.
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void CardFrame::setBorder(const QColor& border)
{
    if (m_border == border)
        return;
    m_border = border;
    update();
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A card holding a field without a frame (a search capsule) is that field's frame.
    const bool focusedField = AppStyle::holdsFocusedField(this);
    // An invalid QColor, the default, or a fully transparent one means no border unless a focused
    // field inside needs the outline.
    const bool bordered = focusedField || (m_border.isValid() && m_border.alpha() > 0);
    const QPen pen = focusedField ? AppStyle::fieldOutline(palette(), true) : QPen(m_border, 1);
    // The pen is centred on the path: with a 1-pixel pen the rectangle shrinks by 0.5 on each
    // side, otherwise half the stroke would be clipped.
    const qreal inset = bordered ? pen.widthF() / 2 : 0;
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(bordered ? pen : Qt::NoPen);
    painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : Qt::NoBrush);
    painter.drawRoundedRect(area, m_radius, m_radius);
}

} // namespace cw
