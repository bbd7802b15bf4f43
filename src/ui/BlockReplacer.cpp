#include "ui/BlockReplacer.h"

#include "ui/TabOrder.h"

#include <QLayout>
#include <QWidget>

namespace cw::BlockReplacer {

namespace {

// The control of `block` that stands for `focused` of the block before: the one of the same
// name, or for a control without a name, the one at the same place among the Tab stops.
QWidget* counterpart(QWidget* block, const QString& name, qsizetype place)
{
    const QList<QWidget*> stops = TabOrder::drawnStops(block);
    if (!name.isEmpty()) {
        for (QWidget* stop : stops)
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

} // namespace

void replace(QWidget* block, QWidget* replacement)
{
    if (!block && !replacement)
        return;
    // What had the focus inside the block, by name or by place.
    QString focusedName;
    qsizetype focusedPlace = -1;
    bool focusInside = false;
    if (block) {
        QWidget* focused = block->window()->focusWidget();
        if (focused && (focused == block || block->isAncestorOf(focused))) {
            focusInside = true;
            focusedName = focused->objectName();
            focusedPlace = TabOrder::drawnStops(block).indexOf(focused);
        }
    }
    if (block && replacement) {
        // The layout's own replacement keeps the item's place, stretch and alignment; it finds
        // the block in the layouts nested in its parent's too.
        if (QWidget* parent = block->parentWidget(); parent && parent->layout())
            delete parent->layout()->replaceWidget(block, replacement);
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
            for (QWidget* stop : TabOrder::drawnStops(replacement))
                if (canTakeFocus(stop)) {
                    target = stop;
                    break;
                }
        }
    }
    // The rest of the window keeps its order: only the new block's controls take their place.
    TabOrder::followLayoutOfBlock(replacement);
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

} // namespace cw::BlockReplacer
