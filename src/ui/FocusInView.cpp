#include "ui/FocusInView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

namespace cw::FocusInView {

namespace {

// Room kept round the control, so its focus ring shows whole.
constexpr int margin = 8;

// Scrolls `area` the least that shows `place` (in its page's coordinates) with the margin round
// it; a place taller or wider than the view comes in with its nearer edge. Qt's
// ensureWidgetVisible() would show a text box only as far as its caret's line.
void show(QScrollArea* area, const QRect& place)
{
    const auto along = [](QScrollBar* bar, int start, int length, int view) {
        const int shown = bar->value();
        if (start - margin < shown) {
            bar->setValue(length + 2 * margin <= view ? start - margin : start + length + margin - view);
        } else if (start + length + margin > shown + view) {
            bar->setValue(length + 2 * margin <= view ? start + length + margin - view : start - margin);
        }
    };
    along(area->verticalScrollBar(), place.top(), place.height(), area->viewport()->height());
    along(area->horizontalScrollBar(), place.left(), place.width(), area->viewport()->width());
}

// Shows `rect` of `control` (its own coordinates) in each scrolled area that holds it,
// innermost first: an area inside a scrolled page shows the control, then the page shows the
// area's part that holds it.
void bringIntoView(QWidget* control, const QRect& rect, bool keepPartlyShown)
{
    QWidget* shown = control;
    QRect part = rect;
    for (QWidget* up = control->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(shown))
            continue;
        const QRect place(shown->mapTo(area->widget(), part.topLeft()), part.size());
        const QRect visible(-area->widget()->pos(), area->viewport()->size());
        // A control taller than the view (a list, a long box) that is partly shown is left
        // where the user has it; one out of sight comes in with its nearer edge.
        if (!(keepPartlyShown && place.height() + 2 * margin > visible.height() && place.intersects(visible)))
            show(area, place);
        part = QRect(QPoint(0, 0), area->size());
        shown = area;
    }
}

// The caret of a text box the user types in, in the box's coordinates, kept in view: a box
// cut by the view's edge would take the lines typed out of sight.
void followCaret(QWidget* box)
{
    QRect caret;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        caret = plain->cursorRect().translated(plain->viewport()->pos());
    else if (auto* rich = qobject_cast<QTextEdit*>(box))
        caret = rich->cursorRect().translated(rich->viewport()->pos());
    // Inside the box: its own scrolling comes first.
    caret = caret & box->rect();
    if (!caret.isEmpty())
        bringIntoView(box, caret, false);
}

bool editableTextBox(QWidget* widget)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (auto* rich = qobject_cast<QTextEdit*>(widget))
        return !rich->isReadOnly();
    return false;
}

class Hook : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (editableTextBox(widget))
            watchCaret(widget);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
            return false;
        if (widget->isVisible())
            bringIntoView(widget, widget->rect(), true);
        return false;
    }

private:
    // Once per box: the caret is followed while the box has the keyboard, after the box has
    // scrolled its own text to it.
    void watchCaret(QWidget* box)
    {
        static const char* const watched = "cw.caretFollowed";
        if (box->property(watched).toBool())
            return;
        box->setProperty(watched, true);
        const auto follow = [box] {
            QMetaObject::invokeMethod(
                box, [box] { if (box->hasFocus() && box->isVisible()) followCaret(box); }, Qt::QueuedConnection);
        };
        if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
            connect(plain, &QPlainTextEdit::cursorPositionChanged, box, follow);
        else if (auto* rich = qobject_cast<QTextEdit*>(box))
            connect(rich, &QTextEdit::cursorPositionChanged, box, follow);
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
