#include "ui/RowInteraction.h"

#include "ui/RowListAccessible.h"
#include "ui/RowListView.h"
#include "ui/TextMenu.h"

#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace cw {

QString RowParts::copiedText(const QModelIndex& row, int width, int text, int from, int to) const
{
    QString out = this->text(row, width, text).mid(from, to - from);
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return out;
}

RowInteraction::RowInteraction(RowListView* view, const RowParts* parts)
    : QObject(view)
    , m_view(view)
    , m_parts(parts)
    , m_text([](const QString& text) { return text; })
{
    view->viewport()->setMouseTracking(true);
}

int RowInteraction::width() const { return m_view->rowWidth(); }

QRect RowInteraction::rowRect(const QModelIndex& row) const { return m_view->visualRect(row); }

void RowInteraction::updateRow(const QModelIndex& row) const
{
    if (row.isValid())
        m_view->viewport()->update(m_view->paintedRect(row));
}

QString RowInteraction::text(const QModelIndex& row, int text) const
{
    return row.isValid() && width() > 0 ? m_parts->text(row, width(), text) : QString();
}

RowInteraction::Pointer RowInteraction::pointerAt(const QPoint& point) const
{
    const QModelIndex row = m_view->indexAt(point);
    if (!row.isValid() || width() <= 0)
        return {};
    return {QPersistentModelIndex(row), m_parts->hitTest(row, width(), point - rowRect(row).topLeft())};
}

RowInteraction::State RowInteraction::state(const QModelIndex& row) const
{
    using Kind = RowParts::Hit::Kind;
    State out;
    out.active = m_view->hasFocus();
    if (m_hover.row == row && m_hover.hit.kind == Kind::button)
        out.hovered = m_hover.hit.index;
    // A button shows pressed while the pointer that pressed it is over it.
    if (m_pressing && m_press.row == row && m_press.hit.kind == Kind::button && out.hovered == m_press.hit.index)
        out.pressed = m_press.hit.index;
    if (m_focus.row == row.row() && m_view->hasFocus()) {
        out.focused = m_focus.button;
        out.keyboard = m_keyboard;
    }
    out.current = out.active && m_keyboard && !m_focus.valid() && row.isValid() && row == m_view->currentIndex();
    if (const auto range = m_selection ? selectedRange(row, m_selection->text) : std::nullopt) {
        out.text = m_selection->text;
        out.selectionStart = range->first;
        out.selectionEnd = range->second;
    }
    return out;
}

RowInteraction::State RowInteraction::stateFor(const QStyleOptionViewItem& option)
{
    const auto* view = qobject_cast<const RowListView*>(option.widget);
    return view && view->interaction() ? view->interaction()->state(option.index) : State{};
}

bool RowInteraction::hasSelectedText() const
{
    return m_selection && m_selection->row.isValid() && !m_selection->range.isEmpty();
}

QString RowInteraction::selectedText() const
{
    if (!hasSelectedText() || width() <= 0)
        return {};
    return m_parts->copiedText(m_selection->row, width(), m_selection->text, m_selection->range.start(),
                               m_selection->range.end());
}

std::optional<std::pair<int, int>> RowInteraction::selectedRange(const QModelIndex& row, int text) const
{
    if (!m_selection || m_selection->range.isEmpty() || m_selection->text != text || m_selection->row != row)
        return std::nullopt;
    return std::pair{m_selection->range.start(), m_selection->range.end()};
}

void RowInteraction::select(const QModelIndex& row, int text, int anchor, int cursor)
{
    if (m_selection)
        updateRow(m_selection->row);
    m_selection = Selection{QPersistentModelIndex(row), text, this->text(row, text), {}};
    m_selection->range.set(anchor, cursor);
    updateRow(row);
}

void RowInteraction::selectAll(const QModelIndex& row, int text)
{
    select(row, text, 0, int(this->text(row, text).size()));
    offerSelection();
}

void RowInteraction::clearSelection()
{
    if (!m_selection)
        return;
    updateRow(m_selection->row);
    m_selection.reset();
}

void RowInteraction::copy() const
{
    TextSelection::copy(selectedText());
}

void RowInteraction::offerSelection() const
{
    TextSelection::offer(selectedText());
}

int RowInteraction::buttonCount(int row) const
{
    const QAbstractItemModel* model = m_view->model();
    if (!model || row < 0 || row >= model->rowCount() || width() <= 0)
        return 0;
    return m_parts->buttonCount(model->index(row, 0), width());
}

bool RowInteraction::enabled(const Target& target) const
{
    const QAbstractItemModel* model = m_view->model();
    return target.valid() && model && target.row < model->rowCount()
           && m_parts->buttonEnabled(model->index(target.row, 0), target.button);
}

std::optional<bool> RowInteraction::checked(const Target& target) const
{
    const QAbstractItemModel* model = m_view->model();
    if (!target.valid() || !model || target.row >= model->rowCount() || target.button >= buttonCount(target.row))
        return std::nullopt;
    return m_parts->buttonChecked(model->index(target.row, 0), target.button);
}

void RowInteraction::click(const Target& target)
{
    if (!enabled(target))
        return;
    const std::optional<bool> before = checked(target);
    const QPointer<RowInteraction> self(this);
    // Last: what the button does may change the rows at once.
    Q_EMIT buttonClicked(m_view->model()->index(target.row, 0), target.button);
    // A screen reader hears a disclosure open or close, as it hears a toggle button's state.
    if (self && before && checked(target) != before)
        RowListAccessible::checkedChanged(m_view, target.row, target.button);
}

void RowInteraction::setFocusedButton(Target target, bool keyboard)
{
    const Target before = m_focus;
    const bool keyboardBefore = m_keyboard;
    m_focus = target;
    m_keyboard = keyboard;
    const QAbstractItemModel* model = m_view->model();
    m_focusRow = model && target.valid() ? QPersistentModelIndex(model->index(target.row, 0)) : QPersistentModelIndex();
    if (model) {
        if (before.row >= 0 && before.row < model->rowCount())
            updateRow(model->index(before.row, 0));
        if (target.row >= 0 && target.row < model->rowCount())
            updateRow(model->index(target.row, 0));
        // The current row shows the focus while the keyboard is on it, not on a button.
        if (keyboard != keyboardBefore || target.valid() != before.valid())
            updateRow(m_view->currentIndex());
    }
    // A screen reader hears the button the ring went to.
    if (target.valid() && target != before)
        RowListAccessible::focusMoved(m_view);
}

void RowInteraction::currentMoved()
{
    const bool onButton = m_focus.valid();
    setFocusedButton({}, true);
    // Off a button, the keyboard is on the current row: a screen reader hears that row.
    if (onButton)
        RowListAccessible::focusMoved(m_view);
}

QRect RowInteraction::buttonRect(int row, int button) const
{
    const QAbstractItemModel* model = m_view->model();
    if (!model || button < 0 || button >= buttonCount(row))
        return {};
    const QModelIndex index = model->index(row, 0);
    return m_parts->buttonRect(index, width(), button).translated(rowRect(index).topLeft());
}

QString RowInteraction::buttonName(int row, int button) const
{
    const QAbstractItemModel* model = m_view->model();
    if (!model || button < 0 || button >= buttonCount(row))
        return {};
    return m_parts->buttonName(model->index(row, 0), button);
}

QString RowInteraction::buttonDescription(int row, int button) const
{
    const QAbstractItemModel* model = m_view->model();
    if (!model || button < 0 || button >= buttonCount(row))
        return {};
    return m_parts->buttonDescription(model->index(row, 0), button);
}

bool RowInteraction::stepFocus(bool next, bool fromCurrent)
{
    const QAbstractItemModel* model = m_view->model();
    const int rows = model ? model->rowCount() : 0;
    if (rows == 0 || width() <= 0)
        return false;
    Target focus = m_focus;
    if (!focus.valid() || focus.row >= rows) {
        // Into the rows' buttons: the first or the last row in view; Tab from the list's own
        // stop, where the keyboard is on its current row, goes on to that row's buttons. A row
        // that was current on an earlier visit is no place to enter at: rows may have come
        // above it since, and in a list as tall as its rows every row is in view.
        const int first = m_view->fitsContent() ? 0 : std::max(0, m_view->topRow());
        int last = m_view->fitsContent() ? rows - 1 : first;
        const int bottom = m_view->viewport()->height();
        while (last + 1 < rows && m_view->visualRect(model->index(last + 1, 0)).top() < bottom)
            ++last;
        focus.row = next ? first : last;
        if (const QModelIndex current = m_view->currentIndex(); fromCurrent && next && current.isValid()
                                                                && current.row() < rows
                                                                && m_view->viewport()->rect().intersects(rowRect(current)))
            focus.row = current.row();
        focus.button = next ? 0 : buttonCount(focus.row) - 1;
    } else {
        focus.button += next ? 1 : -1;
    }
    return focusFrom(focus, next);
}

bool RowInteraction::focusFrom(Target focus, bool next)
{
    const QAbstractItemModel* model = m_view->model();
    const int rows = model ? model->rowCount() : 0;
    if (focus.row < 0 || focus.row >= rows || width() <= 0)
        return false;
    while (focus.button < 0 || focus.button >= buttonCount(focus.row) || !enabled(focus)) {
        if (focus.button >= 0 && focus.button < buttonCount(focus.row)) {
            focus.button += next ? 1 : -1; // a disabled button is passed over
            continue;
        }
        focus.row += next ? 1 : -1;
        if (focus.row < 0 || focus.row >= rows)
            return false;
        focus.button = next ? 0 : buttonCount(focus.row) - 1;
    }
    setFocusedButton(focus, true);
    // The button comes into view, as a focused button in a scrolled page does.
    const QModelIndex row = model->index(focus.row, 0);
    const QRect inRow = m_parts->buttonRect(row, width(), focus.button);
    if (m_view->fitsContent()) {
        for (QWidget* up = m_view->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget()) {
                const QPoint centre = m_view->viewport()->mapTo(area->widget(), inRow.translated(rowRect(row).topLeft()).center());
                area->ensureVisible(centre.x(), centre.y(), inRow.width() / 2 + 8, inRow.height() / 2 + 8);
                break;
            }
        }
    } else {
        const QRect shown = inRow.translated(rowRect(row).topLeft());
        const int pad = m_view->contentMargins().top();
        if (shown.top() < 0)
            m_view->scrollToRow(focus.row, inRow.top() - pad);
        else if (shown.bottom() >= m_view->viewport()->height())
            m_view->scrollToRow(focus.row, inRow.bottom() + 1 + pad - m_view->viewport()->height());
    }
    return true;
}

void RowInteraction::pressFocused()
{
    if (m_focus.valid())
        click(m_focus);
}

void RowInteraction::setHover(const Pointer& pointer, const QPoint& global)
{
    using Kind = RowParts::Hit::Kind;
    const Pointer before = m_hover;
    m_hover = pointer;
    // Only a button shows the pointer: moving over text draws nothing again.
    const auto button = [](const Pointer& at) {
        return at.hit.kind == Kind::button ? std::pair{QModelIndex(at.row), at.hit.index} : std::pair{QModelIndex(), -1};
    };
    if (button(before) != button(pointer)) {
        updateRow(before.row);
        updateRow(pointer.row);
    }
    // A link shows its whole address while the pointer is over it.
    if (pointer.hit.link != before.hit.link) {
        if (pointer.hit.link.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(global, pointer.hit.link, m_view->viewport());
    }
    QWidget* viewport = m_view->viewport();
    if (!pointer.hit.link.isEmpty()
        || (pointer.hit.kind == Kind::button && m_parts->buttonIsLink(pointer.row, pointer.hit.index)))
        viewport->setCursor(Qt::PointingHandCursor);
    else if (pointer.hit.kind == Kind::text)
        viewport->setCursor(Qt::IBeamCursor);
    else
        viewport->unsetCursor();
}

bool RowInteraction::mousePress(QMouseEvent* event)
{
    using Kind = RowParts::Hit::Kind;
    setFocusedButton({}, false);
    event->accept();
    if (event->button() != Qt::LeftButton)
        return true; // the context menu works on the selection as it is
    const Pointer pointer = pointerAt(event->position().toPoint());
    setHover(pointer, event->globalPosition().toPoint());
    if (pointer.hit.kind == Kind::text && (event->modifiers() & Qt::ShiftModifier) && m_selection
        && m_selection->row == pointer.row && m_selection->text == pointer.hit.index) {
        // Shift extends the selection to the point, from where it started.
        m_selection->range.press(pointer.hit.position, true);
    } else if (pointer.hit.kind == Kind::text) {
        select(pointer.row, pointer.hit.index, pointer.hit.position, pointer.hit.position);
    } else {
        clearSelection();
    }
    const bool button = pointer.hit.kind == Kind::button;
    if (button && !enabled({pointer.row.row(), pointer.hit.index})) {
        m_pressing = false;
        m_press = {};
        return true;
    }
    m_pressing = pointer.hit.kind != Kind::nothing;
    m_press = m_pressing ? pointer : Pointer{};
    updateRow(pointer.row);
    return true;
}

bool RowInteraction::mouseDoubleClick(QMouseEvent* event)
{
    using Kind = RowParts::Hit::Kind;
    const Pointer pointer = pointerAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || pointer.hit.kind != Kind::text)
        return mousePress(event); // on a button: a second press
    event->accept();
    setFocusedButton({}, false);
    select(pointer.row, pointer.hit.index, 0, 0);
    m_selection->range.pressWord(m_selection->content, pointer.hit.position);
    m_press = pointer;
    m_pressing = true;
    return true;
}

bool RowInteraction::mouseMove(QMouseEvent* event)
{
    using Kind = RowParts::Hit::Kind;
    event->accept();
    const QPoint point = event->position().toPoint();
    if (m_pressing && (event->buttons() & Qt::LeftButton) && m_press.hit.kind == Kind::text && m_selection
        && m_selection->row.isValid() && m_selection->row == m_press.row) {
        const QModelIndex row = m_selection->row;
        const int position = m_parts->positionIn(row, width(), m_selection->text, point - rowRect(row).topLeft());
        m_selection->range.drag(m_selection->content, position);
        updateRow(row);
        return true;
    }
    setHover(pointerAt(point), event->globalPosition().toPoint());
    return true;
}

bool RowInteraction::mouseRelease(QMouseEvent* event)
{
    using Kind = RowParts::Hit::Kind;
    event->accept();
    if (event->button() != Qt::LeftButton)
        return true;
    const Pointer pressed = m_pressing ? m_press : Pointer{};
    m_pressing = false;
    m_press = {};
    const Pointer pointer = pointerAt(event->position().toPoint());
    setHover(pointer, event->globalPosition().toPoint());
    const bool same = pressed.row.isValid() && pointer.row == pressed.row && pointer.hit.kind == pressed.hit.kind;
    if (same && pressed.hit.kind == Kind::button && pointer.hit.index == pressed.hit.index) {
        updateRow(pressed.row);
        click({pressed.row.row(), pressed.hit.index});
        return true;
    }
    if (same && pressed.hit.kind == Kind::text && m_selection && m_selection->row == pressed.row
        && m_selection->range.opensLink(pressed.hit.link, pointer.hit.link))
        Q_EMIT linkClicked(QUrl(pressed.hit.link));
    offerSelection();
    updateRow(pressed.row);
    return true;
}

bool RowInteraction::keyPress(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        copy();
        event->accept();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll) && m_selection && m_selection->row.isValid()) {
        selectAll(m_selection->row, m_selection->text);
        event->accept();
        return true;
    }
    if (m_focus.valid() && event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_keyboard = true;
        pressFocused();
        event->accept();
        return true;
    }
    return false;
}

bool RowInteraction::shortcutOverride(QKeyEvent* event) const
{
    // A selection is copied by the usual keys even where the window has shortcuts of its own.
    return hasSelectedText() && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll));
}

bool RowInteraction::contextMenu(QContextMenuEvent* event)
{
    using Kind = RowParts::Hit::Kind;
    QModelIndex row;
    QPoint at = event->globalPos();
    Pointer pointer;
    if (event->reason() == QContextMenuEvent::Mouse) {
        pointer = pointerAt(event->pos());
        row = pointer.row;
    } else {
        // From the keyboard: the row of the selection, of the button reached, or at the top.
        const QAbstractItemModel* model = m_view->model();
        if (hasSelectedText())
            row = m_selection->row;
        else if (model && m_focus.valid() && m_focus.row < model->rowCount())
            row = model->index(m_focus.row, 0);
        else if (model && m_view->topRow() >= 0)
            row = model->index(m_view->topRow(), 0);
        if (row.isValid())
            at = m_view->viewport()->mapToGlobal(rowRect(row).topLeft());
    }
    const bool overText = pointer.hit.kind == Kind::text;
    QMenu* menu = nullptr;
    if (overText || hasSelectedText()) {
        const QPointer<RowInteraction> self(this);
        TextMenu::Entries entries;
        entries.text = m_text;
        entries.canCopy = hasSelectedText();
        entries.copy = [self] {
            if (self)
                self->copy();
        };
        if (overText) {
            entries.selectAll = [self, target = QPersistentModelIndex(pointer.row), text = pointer.hit.index] {
                if (self && target.isValid())
                    self->selectAll(target, text);
            };
        }
        // The list keeps the keyboard, so Ctrl+C and Ctrl+A reach it.
        entries.namesShortcuts = true;
        menu = TextMenu::make(m_view, entries);
    } else {
        menu = new QMenu(m_view);
    }
    if (m_menuEntries && row.isValid()) {
        const int before = int(menu->actions().size());
        if (before > 0)
            menu->addSeparator();
        m_menuEntries(menu, row);
        if (before > 0 && menu->actions().size() == before + 1)
            menu->removeAction(menu->actions().constLast()); // the separator, nothing after it
    }
    if (menu->actions().isEmpty()) {
        delete menu;
        event->ignore();
        return false;
    }
    event->accept();
    TextMenu::popup(menu, at);
    return true;
}

bool RowInteraction::toolTip(QHelpEvent* event)
{
    using Kind = RowParts::Hit::Kind;
    const Pointer pointer = pointerAt(event->pos());
    if (pointer.hit.kind == Kind::button) {
        const QString tip = m_parts->buttonToolTip(pointer.row, pointer.hit.index);
        if (!tip.isEmpty()) {
            const QRect button =
                m_parts->buttonRect(pointer.row, width(), pointer.hit.index).translated(rowRect(pointer.row).topLeft());
            QToolTip::showText(event->globalPos(), tip, m_view->viewport(), button);
            return true;
        }
    } else if (!pointer.hit.link.isEmpty()) {
        QToolTip::showText(event->globalPos(), pointer.hit.link, m_view->viewport());
        return true;
    }
    return false;
}

void RowInteraction::leave() { setHover({}, {}); }

void RowInteraction::focusIn(QFocusEvent* event)
{
    const bool tab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    m_keyboard = tab;
    // Shift+Tab comes back in on the last button in view: the buttons come after the list
    // itself when it is a stop of its own.
    if (tab && (m_tabEntersButtons || event->reason() == Qt::BacktabFocusReason)) {
        m_focus = {};
        stepFocus(event->reason() == Qt::TabFocusReason, false);
    }
    if (m_selection)
        updateRow(m_selection->row); // shown in the active colours
}

void RowInteraction::focusOut(QFocusEvent* event)
{
    // A menu opened from the list, or another window taking the focus for a while, keeps what
    // the keyboard reached and what was selected; anywhere else they end.
    const bool forAWhile = event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason;
    if (!forAWhile) {
        setFocusedButton({}, false);
        clearSelection();
    } else if (m_focus.valid()) {
        setFocusedButton(m_focus, m_keyboard);
    }
    if (m_selection)
        updateRow(m_selection->row);
}

bool RowInteraction::focusNextPrev(bool next)
{
    // Tab goes through the rows' buttons before it leaves the list, as through real ones. A
    // list that is a stop of its own comes before its buttons: Shift+Tab from the first
    // button goes back to it, and from it out of the list.
    const bool onButton = m_focus.valid();
    const bool ownStop = !m_tabEntersButtons;
    if (m_view->hasFocus() && (next || onButton || !ownStop) && stepFocus(next))
        return true;
    if (m_view->hasFocus() && !next && onButton && ownStop) {
        setFocusedButton({}, true);
        RowListAccessible::focusMoved(m_view);
        return true;
    }
    setFocusedButton({}, false);
    return false;
}

void RowInteraction::rowsChanged(int first, int last)
{
    if (!m_selection || !m_selection->row.isValid())
        return;
    const int row = m_selection->row.row();
    // A selection ends when the text it lies in changes, as a label's does.
    if (row >= first && row <= last && text(m_selection->row, m_selection->text) != m_selection->content)
        clearSelection();
}

void RowInteraction::rowsGone()
{
    const QAbstractItemModel* model = m_view->model();
    const int rows = model ? model->rowCount() : 0;
    if (m_selection && !m_selection->row.isValid())
        m_selection.reset();
    if (m_focus.valid()) {
        const int was = m_focus.row;
        m_focus.row = m_focusRow.isValid() && m_focusRow.row() < rows ? m_focusRow.row() : -1;
        // The row of the button the keyboard pressed went (its Delete): the keyboard goes on
        // from where it was once the list has settled, rather than staying on the list unseen.
        if (!m_focus.valid() && m_keyboard && m_view->hasFocus())
            QMetaObject::invokeMethod(
                this, [this, was] { refocusAfterRemoval(was); }, Qt::QueuedConnection);
    }
    if (!m_focus.valid())
        m_focus = {};
    if (!m_hover.row.isValid())
        m_hover = {};
    if (!m_press.row.isValid()) {
        m_press = {};
        m_pressing = false;
    }
}

void RowInteraction::refocusAfterRemoval(int row)
{
    if (!m_view->hasFocus() || m_focus.valid())
        return;
    // The next row's first button, now where the row that went was.
    if (focusFrom({row, 0}, true))
        return;
    // None after it: the keyboard goes on to the window's next stop, as Tab from the list would.
    setFocusedButton({}, false);
    for (QWidget* next = m_view->nextInFocusChain(); next && next != m_view; next = next->nextInFocusChain()) {
        if (next->window() == m_view->window() && (next->focusPolicy() & Qt::TabFocus) && next->isVisible()
            && next->isEnabled() && !m_view->isAncestorOf(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void RowInteraction::scrolled()
{
    // What lies under a pointer that stayed where it was has changed.
    if (m_pressing)
        return;
    const QPoint global = QCursor::pos();
    QWidget* viewport = m_view->viewport();
    const QPoint at = viewport->mapFromGlobal(global);
    setHover(viewport->rect().contains(at) && viewport->underMouse() ? pointerAt(at) : Pointer{}, global);
}

} // namespace cw
