#include "overlay/OverlayHeaderDragView.h"

#include "overlay/OverlayWindow.h"

#include <QMouseEvent>
#include <QWindow>

namespace cw {

OverlayHeaderDragView::OverlayHeaderDragView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void OverlayHeaderDragView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    auto* panel = qobject_cast<OverlayWindow*>(window());
    if (!panel || panel->edgeHide() || event->button() != Qt::LeftButton || !panel->windowHandle())
        return;
    panel->startMove();
}

} // namespace cw
