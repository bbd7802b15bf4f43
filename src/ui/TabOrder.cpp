#include "ui/TabOrder.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace cw::TabOrder {

namespace {

bool takesTab(const QWidget* widget) { return widget->focusPolicy() & Qt::TabFocus; }

// The inner parts of a compound control (a spin box's field, a list's viewport) move with their
// control: Qt keeps them beside it.
bool compound(const QWidget* widget)
{
    return (qobject_cast<const QAbstractScrollArea*>(widget) && !qobject_cast<const QScrollArea*>(widget))
           || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget);
}

void laidOutIn(QLayout* layout, QList<QWidget*>& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            out.append(widget);
        else if (QLayout* inner = item->layout())
            laidOutIn(inner, out);
    }
}

// The widgets whose controls `widget` holds, in the order they are drawn.
QList<QWidget*> drawnChildren(QWidget* widget)
{
    QList<QWidget*> out;
    // A scrolled page holds its content outside the area's own layout.
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget())
            out.append(area->widget());
        return out;
    }
    if (compound(widget))
        return out;
    if (QLayout* layout = widget->layout())
        laidOutIn(layout, out);
    const QSet<QWidget*> laidOut(out.cbegin(), out.cend());
    // What is placed by hand sits over the laid-out part: after it, top to bottom.
    QList<QWidget*> placed;
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || laidOut.contains(child) || child->focusProxy() == widget
            || widget->focusProxy() == child)
            continue;
        placed.append(child);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    return out + placed;
}

void collect(QWidget* widget, QList<QWidget*>& out)
{
    if (takesTab(widget))
        out.append(widget);
    for (QWidget* child : drawnChildren(widget))
        collect(child, out);
}

QWidget* lastStop(QWidget* widget)
{
    const QList<QWidget*> children = drawnChildren(widget);
    for (auto child = children.crbegin(); child != children.crend(); ++child)
        if (QWidget* stop = lastStop(*child))
            return stop;
    return takesTab(widget) ? widget : nullptr;
}

QWidget* lastStopIn(QLayout* layout)
{
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = layout->itemAt(i);
        QWidget* stop = item->widget() ? lastStop(item->widget()) : item->layout() ? lastStopIn(item->layout())
                                                                                   : nullptr;
        if (stop)
            return stop;
    }
    return nullptr;
}

// The last control drawn before `widget` among what `layout` holds, read from the end: `found`
// once `widget` has been passed. A new card is the last item of its column, so it is found at once.
QWidget* stopBeforeIn(QLayout* layout, const QWidget* widget, bool& found)
{
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = layout->itemAt(i);
        QWidget* stop = nullptr;
        if (QWidget* laidOut = item->widget()) {
            if (found)
                stop = lastStop(laidOut);
            else
                found = laidOut == widget;
        } else if (QLayout* inner = item->layout()) {
            stop = found ? lastStopIn(inner) : stopBeforeIn(inner, widget, found);
        }
        if (stop)
            return stop;
    }
    return nullptr;
}

// Where collect() reaches `widget` from: its parent, or for a scrolled page, the scroll area.
QWidget* drawnParent(QWidget* widget)
{
    if (widget->isWindow())
        return nullptr;
    QWidget* parent = widget->parentWidget();
    if (parent)
        if (auto* area = qobject_cast<QScrollArea*>(parent->parentWidget()); area && area->widget() == widget)
            return area;
    return parent;
}

// The last control drawn before `block` in its window, or none when the block is drawn first
// (or is no part Tab orders, such as a compound control's inside).
QWidget* stopBefore(QWidget* block)
{
    QWidget* widget = block;
    while (QWidget* parent = drawnParent(widget)) {
        if (compound(parent))
            return nullptr;
        bool found = false;
        QWidget* stop = nullptr;
        if (!qobject_cast<QScrollArea*>(parent) && parent->layout())
            stop = stopBeforeIn(parent->layout(), widget, found);
        if (!found) {
            // Placed by hand: among all the parent holds.
            const QList<QWidget*> children = drawnChildren(parent);
            const qsizetype at = children.indexOf(widget);
            if (at < 0)
                return nullptr;
            for (qsizetype i = at - 1; i >= 0 && !stop; --i)
                stop = lastStop(children.at(i));
        }
        if (stop)
            return stop;
        if (takesTab(parent))
            return parent;
        widget = parent;
    }
    return nullptr;
}

} // namespace

QList<QWidget*> drawnStops(QWidget* root)
{
    QList<QWidget*> out;
    if (root)
        collect(root, out);
    return out;
}

void followLayout(QWidget* root)
{
    if (!root)
        return;
    QList<QWidget*> controls;
    collect(root, controls);
    controls.removeAll(root);
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls.at(i - 1), controls.at(i));
}

void followLayoutOfBlock(QWidget* block)
{
    if (!block)
        return;
    QList<QWidget*> stops;
    collect(block, stops);
    if (stops.isEmpty())
        return;
    QWidget* before = stopBefore(block);
    if (!before) {
        // Qt can put a control after another only; one drawn before all the rest has the whole
        // window put in order.
        followLayout(block->window());
        return;
    }
    stops.prepend(before);
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

} // namespace cw::TabOrder
