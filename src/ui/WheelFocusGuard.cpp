#include "ui/WheelFocusGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace cw::WheelFocusGuard {

namespace {

bool guarded(const QWidget* widget)
{
    return qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget)
           || (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget));
}

// Whether a press on `target` gives the keyboard focus to something: Qt hands it to the first
// widget from there up to the window that takes the focus from a click.
bool pressTakesFocus(const QWidget* target)
{
    for (const QWidget* w = target; w; w = w->parentWidget()) {
        if ((w->focusPolicy() & Qt::ClickFocus) && w->isEnabled())
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

class Filter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        // Not for this control: left unaccepted, Qt offers the wheel to its parents.
        event->ignore();
        return true;
    }
};

// A press on blank page area (or on anything else that takes no focus) leaves the user done
// with the control they were working: it gives up the focus, as on a web page, so the next
// turn of the wheel scrolls the page instead of changing the value under the pointer.
class PressWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        auto* target = static_cast<QWidget*>(watched);
        QWidget* focused = QApplication::focusWidget();
        if (focused && guarded(focused) && target->window() == focused->window() && focused != target
            && !focused->isAncestorOf(target) && !pressTakesFocus(target))
            focused->clearFocus();
        return false;
    }
};

Filter& filter()
{
    // Owned by the application, made again for a later one.
    static QPointer<Filter> instance;
    if (!instance) {
        instance = new Filter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(new PressWatch(instance));
    }
    return *instance;
}

} // namespace

void attach(QWidget* widget)
{
    if (!guarded(widget))
        return;
    // Qt would give such a control the focus on the first turn of the wheel.
    if (widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(&filter());
}

void detach(QWidget* widget)
{
    if (guarded(widget))
        widget->removeEventFilter(&filter());
}

} // namespace cw::WheelFocusGuard
