/*
 * While enabled, replaces explicit I-beam cursors on one window's widgets with the arrow, and puts
 * them back when disabled or stopped. It filters events from the window and every descendant,
 * picks up widgets added later through ChildAdded, and replaces again whenever a watched widget's
 * cursor changes while enabled. After stop(), setEnabled is ignored and the filter passes every
 * event through untouched.
 */
#include "overlay/OverlayCursorProtection.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

namespace cw {

OverlayCursorProtection::OverlayCursorProtection(QWidget* window) : QObject(window), m_window(window)
{
    if (window)
        watch(window);
}

OverlayCursorProtection::~OverlayCursorProtection() = default;

void OverlayCursorProtection::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    // Recurses over direct children, so the whole subtree gets the filter.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        watch(child);
    if (m_enabled)
        replace(widget);
}

void OverlayCursorProtection::replace(QWidget* widget)
{
    // Only widgets with their own explicit I-beam cursor are touched; inherited cursors are left
    // as they are.
    if (!widget->testAttribute(Qt::WA_SetCursor) || widget->cursor().shape() != Qt::IBeamCursor)
        return;
    // m_changing stops the CursorChange caused by this call from reaching replace again.
    m_changing = true;
    widget->setCursor(Qt::ArrowCursor);
    m_changing = false;
    m_replaced.emplace_back(widget);
}

void OverlayCursorProtection::restoreAll()
{
    m_changing = true;
    for (const auto& widget : m_replaced)
        if (widget)
            widget->setCursor(Qt::IBeamCursor);
    m_changing = false;
    m_replaced.clear();
}

void OverlayCursorProtection::setEnabled(bool enabled)
{
    if (enabled == m_enabled || m_stopped)
        return;
    m_enabled = enabled;
    if (!m_window)
        return;
    if (enabled) {
        replace(m_window);
        // findChildren searches recursively here, so every descendant is covered.
        for (QWidget* child : m_window->findChildren<QWidget*>())
            replace(child);
    } else {
        restoreAll();
    }
}

void OverlayCursorProtection::stop()
{
    restoreAll();
    m_enabled = false;
    m_stopped = true;
}

bool OverlayCursorProtection::eventFilter(QObject* watched, QEvent* event)
{
    if (m_stopped)
        return false;
    if (event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            watch(static_cast<QWidget*>(child));
    } else if (event->type() == QEvent::CursorChange && m_enabled && !m_changing && watched->isWidgetType()) {
        replace(static_cast<QWidget*>(watched));
    }
    return false;
}

} // namespace cw
