/*
 * Implements the notice strip's base. A column layout holds whatever a subclass inserts above a
 * row of flat link buttons. The strip is painted as a rounded, translucent fill of the current
 * tint beneath the frame's own drawing.
 */
#include "overlay/OverlayNoticeFrame.h"

#include "overlay/OverlayControls.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

OverlayNoticeFrame::OverlayNoticeFrame(QWidget* parent) : QFrame(parent), m_tint(Theme::warning())
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(11, 9, 11, 9);
    m_column->setSpacing(6);
    // The button row is the column's only item after construction, so subclasses insert their
    // message at index 0 to place it above the buttons.
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(12);
    m_column->addLayout(m_buttons);
}

void OverlayNoticeFrame::setTint(const QColor& colour)
{
    // An unchanged tint skips the repaint.
    if (colour == m_tint)
        return;
    m_tint = colour;
    update();
}

QPushButton* OverlayNoticeFrame::addButton(const char* objectName)
{
    auto* made = new QPushButton(this);
    made->setObjectName(QString::fromLatin1(objectName));
    made->setFlat(true);
    made->setCursor(Qt::PointingHandCursor);
    made->setFont(Fonts::ui(OverlayStyle::caption, QFont::Medium));
    m_buttons->addWidget(made);
    return made;
}

void OverlayNoticeFrame::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    // The tint is drawn at 14% opacity, whatever the colour's own alpha.
    fill.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // The base frame paints after the fill, so its own drawing lands on top.
    QFrame::paintEvent(event);
}

} // namespace cw
