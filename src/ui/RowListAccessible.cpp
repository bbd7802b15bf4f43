/*
 * Exposes a RowListView to screen readers as a list of rows, each row holding the buttons its
 * RowInteraction draws. A factory installed once makes a RowListAccessible for each view. It
 * creates RowAccessible and RowButtonAccessible objects only when asked, registers them, and
 * caches their ids by row and button number. Persistent indexes follow rows as they move, and
 * sweep() re-keys the caches after rows are inserted, removed or moved. The list's focus event is
 * rewritten in the event filter to name the focused row or button, and lastHeard tells focusMoved
 * whether that event has already gone out.
 */
#include "ui/RowListAccessible.h"

#include "ui/AccessibleBus.h"
#include "ui/AccessibleEvents.h"
#include "ui/RowInteraction.h"
#include "ui/RowListView.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QWindow>

namespace cw {

namespace {

// Viewport coordinates become screen coordinates. An empty rect gives a null QRect, so an undrawn
// row or button gets no place on screen.
QRect onScreen(const RowListView* view, const QRect& inViewport)
{
    if (inViewport.isEmpty())
        return {};
    return QRect(view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// Whether a place on screen lies outside what the list shows of its rows.
bool outOfView(const RowListView* view, const QRect& place)
{
    // The viewport's own area, mapped to the screen. A null rect intersects nothing, so a part
    // with no rect counts as out of view.
    return !QRect(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size()).intersects(place);
}

// Null while the view is gone (the QPointer cleared) or has no native window yet.
QWindow* windowOf(const RowListView* view)
{
    const QWidget* window = view ? view->window() : nullptr;
    return window ? window->windowHandle() : nullptr;
}

// A button a row draws: reached with Tab, pressed with Space, as a push button is.
class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Identified by its row and its button number within that row, not by any QObject. The
    // persistent index follows the row when rows come or go above it.
    RowButtonAccessible(RowListView* view, const QModelIndex& row, int button)
        : m_view(view)
        , m_row(row)
        , m_button(button)
    {
    }

    int button() const { return m_button; }

    bool isValid() const override
    {
        // Turns false once the view is destroyed, the row leaves the model, the view loses its
        // interaction, or the row now draws fewer buttons than this number.
        return m_view && m_row.isValid() && m_view->interaction() && m_button < m_view->interaction()->buttonCount(m_row.row());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(m_view); }
    // Defined below RowAccessible, through which it reaches its parent.
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        switch (type) {
        case QAccessible::Name: return m_view->interaction()->buttonName(m_row.row(), m_button);
        case QAccessible::Description: return m_view->interaction()->buttonDescription(m_row.row(), m_button);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // The interaction gives the button's rect in viewport coordinates; it is mapped to the
        // screen like the row's.
        return isValid() ? onScreen(m_view, m_view->interaction()->buttonRect(m_row.row(), m_button)) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const RowInteraction* rows = m_view->interaction();
        const RowInteraction::Target self{m_row.row(), m_button};
        state.focusable = true;
        // Focused only when the ring is on this exact (row, button) target and the view has the
        // keyboard, so at most one button reports focus.
        state.focused = m_view->hasFocus() && rows->focusedButton() == self;
        state.disabled = !rows->enabled(self);
        // A disclosure tells whether it is open: on while open, as a toggle button is, and
        // expanded or collapsed, which a screen reader speaks for any object.
        if (const std::optional<bool> on = rows->checked(self)) {
            state.checkable = true;
            state.checked = *on;
            state.expandable = true;
            state.expanded = *on;
            state.collapsed = !*on;
        }
        state.invisible = outOfView(m_view, rect());
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only pressing is offered; every other interface is refused.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        // Any action name other than press is ignored, as is a press on a button that is no longer
        // valid.
        if (action == pressAction() && isValid())
            m_view->interaction()->press({m_row.row(), m_button});
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<RowListView> m_view;
    QPersistentModelIndex m_row;
    int m_button;
};

// A row: named by its text, holding the buttons it draws.
class RowAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    // Holds a weak pointer to the view and a persistent index. The index keeps pointing at the
    // same model row after inserts and removals, and becomes invalid when the row goes.
    RowAccessible(RowListView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
    {
    }
    // The buttons made for this row are registered with QAccessible, so they are deleted through
    // their ids along with the row.
    ~RowAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    const QPersistentModelIndex& index() const { return m_index; }

    bool isValid() const override { return m_view && m_view->model() && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(m_view); }
    // The view's registered interface, which the installed factory makes a RowListAccessible.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    int childCount() const override
    {
        return isValid() && m_view->interaction() ? m_view->interaction()->buttonCount(m_index.row()) : 0;
    }
    // Made on first request and cached by button number. Asking for child(1) twice returns the
    // same registered interface, so a screen reader sees a stable object.
    QAccessibleInterface* child(int button) const override
    {
        if (button < 0 || button >= childCount())
            return nullptr;
        if (const auto found = m_buttons.constFind(button); found != m_buttons.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* made = new RowButtonAccessible(m_view, m_index, button);
        m_buttons.insert(button, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Only buttons already made are searched. A made button whose number is now past the row's
        // button count reports -1.
        for (auto it = m_buttons.constBegin(); it != m_buttons.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < childCount() ? it.key() : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Each button is made if needed. The comparison uses screen coordinates, because rect() is
        // already mapped to the screen.
        for (int button = 0; button < childCount(); ++button)
            if (QAccessibleInterface* made = child(button); made && made->rect().contains(x, y))
                return made;
        return nullptr;
    }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        switch (type) {
        case QAccessible::Name: {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            // The model's accessible text wins; an empty one falls back to the display text.
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description: return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? onScreen(m_view, m_view->visualRect(m_index)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QItemSelectionModel* selection = m_view->selectionModel();
        state.invisible = outOfView(m_view, rect());
        state.selected = selection && selection->isSelected(m_index);
        const RowInteraction* rows = m_view->interaction();
        // The row gives up focus while one of its buttons has the ring, so the row and its button
        // never both report focus.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index && !(rows && rows->focusedButton().valid());
        // Rows that cannot be selected, such as headings, are not reported as focusable either.
        if (m_index.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Presented as a single cell of a one-column table, so a screen reader can report its row
        // number.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // A screen reader selects a row as a click would: in a list that selects, it becomes the
    // current and only selected row.
    QStringList actionNames() const override
    {
        // A list with NoSelection offers no action, so nothing announces a select that would do
        // nothing.
        return isValid() && m_view->selectionMode() != QAbstractItemView::NoSelection ? QStringList{toggleAction()} : QStringList();
    }
    void doAction(const QString& action) override
    {
        // Also checks the row's own flags, since one unselectable row can sit in a list that
        // selects.
        if (action == toggleAction() && isValid() && m_view->selectionMode() != QAbstractItemView::NoSelection
            && (m_index.flags() & Qt::ItemIsSelectable))
            m_view->selectionModel()->setCurrentIndex(m_index, QItemSelectionModel::ClearAndSelect);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<RowListView> m_view;
    QPersistentModelIndex m_index;
    // Filled by child(), which is const.
    mutable QHash<int, QAccessible::Id> m_buttons;
};

QAccessibleInterface* RowButtonAccessible::parent() const
{
    if (!m_view || !m_row.isValid())
        return nullptr;
    // Goes through the list's child(row), so a button's parent is the list's cached row interface
    // rather than a second object for the same row.
    auto* list = dynamic_cast<RowListAccessible*>(QAccessible::queryAccessibleInterface(m_view.data()));
    return list ? list->child(m_row.row()) : nullptr;
}

QAccessibleInterface* factory(const QString&, QObject* object)
{
    // Any other object gets null, which leaves it to other factories or Qt's defaults.
    auto* view = qobject_cast<RowListView*>(object);
    return view ? new RowListAccessible(view) : nullptr;
}

// The widget, or the list, the last focus event was about.
QPointer<QObject> lastHeard;

// Every event on its way to the bridge. The focus event a list sends as a widget when the
// keyboard comes to it is told as a focus event of what inside it has the focus (a row or a
// button), so one move makes one focus event, for the object that has the focus.
void heard(QAccessibleEvent* event, const AccessibleEvents::Next& next)
{
    if (event->type() == QAccessible::Focus) {
        // Recorded whether or not the event is rewritten. focusMoved compares against it to learn
        // whether the list's own focus event was heard.
        lastHeard = event->object();
        auto* view = qobject_cast<RowListView*>(event->object());
        // A child() below zero means the event is about the widget itself, not about one of its
        // items.
        auto* list = view && event->child() < 0 ? dynamic_cast<RowListAccessible*>(QAccessible::queryAccessibleInterface(view))
                                                : nullptr;
        // The list's own event is dropped and replaced by one for the focused part. When there is
        // no part, the original passes on unchanged.
        if (QAccessibleInterface* part = list ? list->focusedPart() : nullptr) {
            QAccessibleEvent partEvent(part, QAccessible::Focus);
            next(&partEvent);
            return;
        }
    }
    next(event);
}

} // namespace

// Reports the List role; rows come from child() rather than from child widgets.
RowListAccessible::RowListAccessible(RowListView* view) : QAccessibleWidget(view, QAccessible::List) {}

RowListAccessible::~RowListAccessible()
{
    // Deleting a registered row also deletes the buttons that row made.
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
}

void RowListAccessible::install()
{
    // A function-local static runs the lambda once per process, however many views are built.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        AccessibleEvents::setFilter(AccessibleEvents::Step::lists, heard);
        return true;
    }();
    Q_UNUSED(installed);
}

// The interface is only ever constructed with a RowListView, so the cast holds.
RowListView* RowListAccessible::view() const { return static_cast<RowListView*>(widget()); }

QAccessibleInterface* RowListAccessible::focusedPart() const
{
    const RowListView* list = view();
    // Without the keyboard nothing inside has focus, and the list itself is the focused object.
    if (!list->hasFocus() || !list->model())
        return nullptr;
    // A button under the ring takes precedence over the current row.
    if (const RowInteraction* rows = list->interaction(); rows && rows->focusedButton().valid()) {
        const RowInteraction::Target focus = rows->focusedButton();
        QAccessibleInterface* row = child(focus.row);
        return row ? row->child(focus.button) : nullptr;
    }
    const QModelIndex current = list->currentIndex();
    // The current index must be a direct child of the root. An index under another parent gives no
    // part, and the list keeps the focus.
    return current.isValid() && current.parent() == list->rootIndex() ? child(current.row()) : nullptr;
}

void RowListAccessible::focusMoved(RowListView* view, bool arrived)
{
    // Nothing is made for a screen reader while none listens.
    if (!QAccessible::isActive() || !view->hasFocus())
        return;
    // The keyboard is on its way to the list: the list's own focus event tells where it lands.
    // Once it came, it was told, unless the list's own event never came.
    if ((lastHeard == view) == arrived)
        return;
    // A view whose interface was made by another factory is left alone.
    auto* list = dynamic_cast<RowListAccessible*>(QAccessible::queryAccessibleInterface(view));
    if (!list)
        return;
    if (QAccessibleInterface* part = list->focusedPart()) {
        QAccessibleEvent event(part, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    } else {
        // With nothing inside focused, the list itself is announced.
        QAccessibleEvent event(view, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
    // Marks the report as heard, so the queued arrival call that follows returns without a second
    // event.
    lastHeard = view;
}

void RowListAccessible::checkedChanged(RowListView* view, int row, int button)
{
    if (!QAccessible::isActive())
        return;
    auto* list = dynamic_cast<RowListAccessible*>(QAccessible::queryAccessibleInterface(view));
    QAccessibleInterface* item = list ? list->child(row) : nullptr;
    QAccessibleInterface* made = item ? item->child(button) : nullptr;
    if (!made)
        return;
    // The flags mark which states changed, not their values. A screen reader reads the values from
    // state().
    QAccessible::State changed;
    changed.checked = true;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(made, changed);
    QAccessible::updateAccessibility(&event);
    // Qt 6.4's bridge passes on the checked part alone. A screen reader speaks a disclosure
    // opening or closing from its expanded change, with the states it holds for it then, and
    // says collapsed before expanded when it holds both: collapsed changes first.
    const bool open = made->state().expanded;
    AccessibleBus::stateChanged(made, QStringLiteral("collapsed"), !open);
    AccessibleBus::stateChanged(made, QStringLiteral("expanded"), open);
}

QAccessible::State RowListAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // Only one object has the focus: a row or a button of it, when one has it.
    if (state.focused && focusedPart())
        state.focused = false;
    return state;
}

int RowListAccessible::rowCount() const
{
    const RowListView* list = view();
    // Counts only rows directly under the root index, matching child() and the row indexes.
    return list->model() ? list->model()->rowCount(list->rootIndex()) : 0;
}

int RowListAccessible::childCount() const { return rowCount(); }

// Re-keys each cached row by the row its persistent index points at now. For example, after two
// rows are inserted above it, the interface cached under 5 moves to 7. Rows that left the model
// are deleted. When two interfaces claim one row, the first found is kept and the rest deleted.
// Ids whose interface is already gone are dropped.
void RowListAccessible::sweep() const
{
    QHash<int, QAccessible::Id> kept;
    for (const QAccessible::Id id : std::as_const(m_rows)) {
        auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(id));
        if (row && row->index().isValid() && !kept.contains(row->index().row()))
            kept.insert(row->index().row(), id);
        else if (row)
            QAccessible::deleteAccessibleInterface(id);
    }
    m_rows = std::move(kept);
}

QAccessibleInterface* RowListAccessible::child(int index) const
{
    if (index < 0 || index >= rowCount())
        return nullptr;
    // First try the cached entry. If it is stale, sweep once and look again; after a sweep, any
    // entry found matches its key. If the key is still empty, a new row is made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto found = m_rows.constFind(index);
        if (found == m_rows.constEnd())
            break;
        auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(*found));
        if (row && row->index().isValid() && row->index().row() == index)
            return row;
        // Rows came or went since it was made: each kept row goes to where its row is now.
        sweep();
    }
    const RowListView* list = view();
    // child() is const, but the row holds a non-const view pointer for its actions.
    auto* made = new RowAccessible(const_cast<RowListView*>(list), list->model()->index(index, 0, list->rootIndex()));
    m_rows.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

int RowListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Only rows have this list as their parent. Buttons, whose parent is a row, report -1.
    if (!child || child->parent() != this)
        return -1;
    if (const auto* row = dynamic_cast<const RowAccessible*>(child); row && row->index().isValid())
        return row->index().row();
    return -1;
}

QAccessibleInterface* RowListAccessible::childAt(int x, int y) const
{
    const RowListView* list = view();
    // Spacing, margins and the space below the last row map to an invalid index, so there is no
    // child there.
    const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* RowListAccessible::focusChild() const
{
    if (QAccessibleInterface* part = focusedPart())
        return part;
    // Without a focused part, the widget's default focus child is used.
    return QAccessibleWidget::focusChild();
}

void* RowListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// The table has one column; any other column has no cell.
QAccessibleInterface* RowListAccessible::cellAt(int row, int column) const { return column == 0 ? child(row) : nullptr; }

QList<int> RowListAccessible::selectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = view()->selectionModel())
        for (const QModelIndex& index : selection->selectedRows())
            rows.append(index.row());
    return rows;
}

int RowListAccessible::selectedRowCount() const { return int(selectedRows().size()); }

// Each row is one cell.
int RowListAccessible::selectedCellCount() const { return selectedRowCount(); }

QList<QAccessibleInterface*> RowListAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows())
        if (QAccessibleInterface* made = child(row))
            cells.append(made);
    return cells;
}

bool RowListAccessible::isRowSelected(int row) const
{
    const QItemSelectionModel* selection = view()->selectionModel();
    // Asked under the root index, the same parent child() uses.
    return selection && selection->isRowSelected(row, view()->rootIndex());
}

bool RowListAccessible::selectRow(int row)
{
    RowListView* list = view();
    if (!list->model() || !list->selectionModel() || list->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
    if (!index.isValid() || !(index.flags() & Qt::ItemIsSelectable))
        return false;
    // Same effect as the row's action: the row becomes current and the only selection.
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    return true;
}

bool RowListAccessible::unselectRow(int)
{
    // A list of these selects one row at a time and always has it.
    return false;
}

// A data change leaves every row where it was. Inserts, removals, moves and resets re-key or drop
// cached rows.
void RowListAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
        sweep();
}

} // namespace cw
