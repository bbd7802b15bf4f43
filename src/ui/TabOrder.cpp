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

void collect(QLayout* layout, QList<QWidget*>& out, QSet<QWidget*>& laidOut);

bool takesTab(const QWidget* widget) { return widget->focusPolicy() & Qt::TabFocus; }

void collect(QWidget* widget, QList<QWidget*>& out)
{
    if (takesTab(widget))
        out.append(widget);
    // A scrolled page holds its content outside the area's own layout.
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget())
            collect(area->widget(), out);
        return;
    }
    // The inner parts of a compound control (a spin box's field, a list's viewport) move with
    // their control: Qt keeps them beside it.
    if (qobject_cast<QAbstractScrollArea*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
        || qobject_cast<QComboBox*>(widget))
        return;
    QSet<QWidget*> laidOut;
    if (QLayout* layout = widget->layout())
        collect(layout, out, laidOut);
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
    for (QWidget* child : std::as_const(placed))
        collect(child, out);
}

void collect(QLayout* layout, QList<QWidget*>& out, QSet<QWidget*>& laidOut)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            laidOut.insert(widget);
            collect(widget, out);
        } else if (QLayout* inner = item->layout()) {
            collect(inner, out, laidOut);
        }
    }
}

// The control of `block` that stands for `focused` of the block before: the one of the same
// name, or for a control without a name, the one at the same place among the Tab stops.
QWidget* counterpart(QWidget* block, const QString& name, qsizetype place)
{
    QList<QWidget*> stops;
    collect(block, stops);
    if (!name.isEmpty()) {
        for (QWidget* stop : std::as_const(stops))
            if (stop->objectName() == name)
                return stop;
        return nullptr;
    }
    return place >= 0 && place < stops.size() ? stops.at(place) : nullptr;
}

bool canTakeFocus(const QWidget* widget)
{
    return widget && widget->isEnabled() && widget->isVisible() && widget->focusPolicy() != Qt::NoFocus;
}

// Where the order is put back: the whole window, so a block made later is placed among the
// controls before and after it; laid-out or not, every window's content is reached from it.
QWidget* orderRoot(QWidget* inside)
{
    return inside->window();
}

} // namespace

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

void replaceBlock(QWidget* block, QWidget* replacement)
{
    QWidget* anchor = block ? block : replacement;
    if (!anchor)
        return;
    QWidget* root = orderRoot(anchor);
    // What had the focus inside the block, by name or by place.
    QString focusedName;
    qsizetype focusedPlace = -1;
    bool focusInside = false;
    if (block) {
        QWidget* focused = block->window()->focusWidget();
        if (focused && (focused == block || block->isAncestorOf(focused))) {
            focusInside = true;
            focusedName = focused->objectName();
            QList<QWidget*> stops;
            collect(block, stops);
            focusedPlace = stops.indexOf(focused);
        }
    }
    if (block && replacement) {
        if (QWidget* parent = block->parentWidget(); parent && parent->layout()) {
            // The layout (or the layout inside it) that holds the block.
            QList<QLayout*> layouts{parent->layout()};
            while (!layouts.isEmpty()) {
                QLayout* layout = layouts.takeFirst();
                if (const int at = layout->indexOf(block); at >= 0) {
                    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
                        box->insertWidget(at, replacement);
                    } else if (QLayoutItem* old = layout->replaceWidget(block, replacement)) {
                        delete old;
                    }
                    break;
                }
                for (int i = 0; i < layout->count(); ++i)
                    if (QLayout* inner = layout->itemAt(i)->layout())
                        layouts.append(inner);
            }
        }
    }
    // A block placed in a shown window shows now, not when the layout gets to it: it may take
    // the keyboard at once.
    if (replacement && replacement->parentWidget() && replacement->parentWidget()->isVisible()
        && !(replacement->isHidden() && replacement->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        replacement->show();
    QWidget* target = nullptr;
    if (focusInside && replacement) {
        target = counterpart(replacement, focusedName, focusedPlace);
        if (!canTakeFocus(target)) {
            // Gone from the new block: its first control holds the place.
            target = nullptr;
            QList<QWidget*> stops;
            collect(replacement, stops);
            for (QWidget* stop : std::as_const(stops))
                if (canTakeFocus(stop)) {
                    target = stop;
                    break;
                }
        }
    }
    followLayout(root);
    // The focus moves before the old block goes: hidden with the focus, the block would hand it
    // to whatever Qt finds next, and a screen reader would hear that control first.
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    if (block) {
        block->hide();
        block->setParent(nullptr);
        block->deleteLater();
    }
}

} // namespace cw::TabOrder
