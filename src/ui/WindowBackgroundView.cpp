/*
 * Paints the window's background through Theme::paintBackground and repaints when the style or the
 * corner radius changes. Whether it paints translucently is read from the top-level window at each
 * paint, not stored.
 */
#include "ui/WindowBackgroundView.h"

#include "ui/Theme.h"

#include <QPainter>

namespace cw {

WindowBackgroundView::WindowBackgroundView(AppBackground style, bool isOverlay, QWidget* parent)
    : QWidget(parent), m_style(style), m_isOverlay(isOverlay)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void WindowBackgroundView::setStyle(AppBackground style)
{
    if (m_style == style)
        return;
    m_style = style;
    update();
}

void WindowBackgroundView::setCornerRadius(qreal radius)
{
    m_radius = radius;
    // Unlike setStyle, this repaints even when the radius is the same.
    update();
}

bool WindowBackgroundView::paintsTranslucent() const
{
    const QWidget* top = window();
    return top && top->testAttribute(Qt::WA_TranslucentBackground);
}

void WindowBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Theme::paintBackground(painter, QRectF(rect()), m_style, m_isOverlay, paintsTranslucent(), palette(), m_radius);
}

} // namespace cw
