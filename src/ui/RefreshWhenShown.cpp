#include "ui/RefreshWhenShown.h"

#include <QEvent>
#include <QWidget>

namespace cw {

RefreshWhenShown::RefreshWhenShown(QWidget* view, std::function<void()> refresh)
    : QObject(view), m_view(view), m_refresh(std::move(refresh))
{
    view->installEventFilter(this);
}

void RefreshWhenShown::changed()
{
    if (putOffWhileHidden())
        return;
    m_behind = false;
    m_refresh();
}

bool RefreshWhenShown::putOffWhileHidden()
{
    if (m_view->isVisible())
        return false;
    m_behind = true;
    return true;
}

bool RefreshWhenShown::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the first paint, so the view is never seen out of date.
    if (watched == m_view && event->type() == QEvent::Show && m_behind) {
        m_behind = false;
        m_refresh();
    }
    return false;
}

} // namespace cw
