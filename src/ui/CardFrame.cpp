#include "ui/CardFrame.h"

#include <QPainter>

namespace cw {

CardFrame::CardFrame(const QColor& fill, qreal radius, QWidget* parent) : QFrame(parent), m_fill(fill), m_radius(radius)
{
    setFrameShape(QFrame::NoFrame);
}

void CardFrame::setFill(const QColor& fill)
{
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
    const bool bordered = m_border.isValid() && m_border.alpha() > 0;
    const QRectF area = bordered ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    painter.setPen(bordered ? QPen(m_border, 1) : Qt::NoPen);
    painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : Qt::NoBrush);
    painter.drawRoundedRect(area, m_radius, m_radius);
}

} // namespace cw
