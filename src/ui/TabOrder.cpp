#include "ui/TabOrder.h"

#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QWidget>

namespace cw::TabOrder {

namespace {

void collect(QLayout* layout, QList<QWidget*>& out);

void collect(QWidget* widget, QList<QWidget*>& out)
{
    if (widget->focusPolicy() & Qt::TabFocus)
        out.append(widget);
    // A scrolled page holds its content outside the area's own layout.
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget())
            collect(area->widget(), out);
        return;
    }
    // The inner parts of a compound control (a spin box's field) are not laid out: they move
    // with their control.
    if (QLayout* layout = widget->layout())
        collect(layout, out);
}

void collect(QLayout* layout, QList<QWidget*>& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            collect(widget, out);
        else if (QLayout* inner = item->layout())
            collect(inner, out);
    }
}

} // namespace

void followLayout(QWidget* root)
{
    if (!root || !root->layout())
        return;
    QList<QWidget*> controls;
    collect(root->layout(), controls);
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls.at(i - 1), controls.at(i));
}

} // namespace cw::TabOrder
