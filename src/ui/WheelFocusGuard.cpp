#include "ui/WheelFocusGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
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

Filter& filter()
{
    // Owned by the application, made again for a later one.
    static QPointer<Filter> instance;
    if (!instance)
        instance = new Filter(QCoreApplication::instance());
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
