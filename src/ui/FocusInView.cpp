#include "ui/FocusInView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>
#include <QWidget>

namespace cw::FocusInView {

namespace {

// Room kept round the control, so its focus ring shows whole.
constexpr int margin = 8;

void bringIntoView(QWidget* control)
{
    // Innermost first: an area inside a scrolled page shows the control, then the page shows
    // the area's part that holds it.
    QWidget* shown = control;
    for (QWidget* up = control->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(shown))
            continue;
        const QRect place(shown->mapTo(area->widget(), QPoint(0, 0)), shown->size());
        const QRect visible(-area->widget()->pos(), area->viewport()->size());
        // A control taller than the view (a list, a long box) that is partly shown is left
        // where the user has it; one out of sight comes in with its nearer edge.
        if (place.height() + 2 * margin > visible.height() && place.intersects(visible)) {
            shown = area;
            continue;
        }
        area->ensureWidgetVisible(shown, margin, margin);
        shown = area;
    }
}

class Hook : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isVisible())
            bringIntoView(widget);
        return false;
    }
};

} // namespace

void install()
{
    static Hook* hook = nullptr;
    if (!hook && qApp) {
        hook = new Hook(qApp);
        qApp->installEventFilter(hook);
    }
}

} // namespace cw::FocusInView
