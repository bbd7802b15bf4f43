#include "history/HistoryTimeline.h"

#include "history/HistoryTimelineDelegate.h"
#include "history/HistoryTimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/MarkdownView.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <tuple>

namespace cw {

namespace historytimeline {

constexpr int itemMargin = 18;  // around the items
constexpr int itemSpacing = 18; // between two items

// Drawn once: every item of a long session has one.
const QIcon& copyIcon()
{
    static const QIcon icon(Icons::tinted(QStringLiteral("doc.on.doc"), 14, Theme::textSecondary(false), 2));
    return icon;
}

} // namespace historytimeline

using namespace historytimeline;

HistoryTimeline::HistoryTimeline(const SessionRecord& session, const HistoryTimelineRules& rules,
                                 std::optional<QString> bookmark, QWidget* parent)
    : QListView(parent)
    , m_model(new HistoryTimelineModel(session, rules, this))
    , m_pendingBookmark(std::move(bookmark))
    , m_opener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("history-timeline"));
    // Read as the session it lists, by the title its header shows.
    setAccessibleName(session.title());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAutoScroll(false);
    setDragEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    // The window's own background shows through, as behind any of its other parts.
    viewport()->setBackgroundRole(QPalette::NoRole);
    viewport()->setMouseTracking(true);

    m_copyLabel = rules.rules().text(QStringLiteral("Copy message"));
    m_buttons.copy = new HistoryMessageButton(this);
    m_buttons.copy->setAutoRaise(true);
    m_buttons.copy->setIcon(copyIcon());
    m_buttons.copy->setToolTip(m_copyLabel);
    m_buttons.copy->setAccessibleName(m_copyLabel);
    m_buttons.copy->hide();
    m_buttons.toggle = new HistoryMessageButton(this);
    m_buttons.toggle->setFont(Fonts::ui(11));
    m_buttons.toggle->setCheckable(true);
    m_buttons.toggle->setAutoRaise(true);
    m_buttons.toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_buttons.toggle->setIcon(Icons::icon(QStringLiteral("chevron.right")));
    m_buttons.toggle->hide();

    m_delegate = new HistoryTimelineDelegate(m_model, m_buttons, this);
    setItemDelegate(m_delegate);
    setModel(m_model);
    if (m_pendingBookmark && m_model->rowOf(*m_pendingBookmark) < 0)
        m_pendingBookmark.reset(); // not in this session: the list starts at the top
}

HistoryTimeline::~HistoryTimeline() = default;

int HistoryTimeline::itemWidth() const { return std::max(0, viewport()->width() - 2 * itemMargin); }

const std::vector<int>& HistoryTimeline::tops() const
{
    if (m_topsDirty || m_topsWidth != m_width) {
        const int rows = m_model->rowCount();
        const std::vector<int>& heights = m_delegate->rowHeights(m_width);
        m_tops.resize(size_t(rows) + 1);
        int y = itemMargin;
        for (int row = 0; row < rows; ++row) {
            m_tops[size_t(row)] = y;
            y += heights[size_t(row)] + itemSpacing;
        }
        m_tops[size_t(rows)] = y;
        m_topsDirty = false;
        m_topsWidth = m_width;
    }
    return m_tops;
}

int HistoryTimeline::rowHeight(int row) const { return top(row + 1) - top(row) - itemSpacing; }

int HistoryTimeline::contentHeight() const
{
    const int rows = m_model->rowCount();
    return rows == 0 ? 2 * itemMargin : top(rows) - itemSpacing + itemMargin;
}

int HistoryTimeline::rowAt(int y) const
{
    const std::vector<int>& all = tops();
    // The first row whose bottom is at or below y: its successor's top lies beyond y + itemSpacing.
    const auto found = std::upper_bound(all.begin() + 1, all.end(), y + itemSpacing);
    return int(found - all.begin()) - 1;
}

int HistoryTimeline::rowUnder(const QPoint& point) const
{
    if (m_width <= 0 || point.x() < itemMargin || point.x() >= itemMargin + m_width)
        return -1;
    const int y = point.y() + verticalOffset();
    const int row = rowAt(y);
    if (row >= m_model->rowCount() || y < top(row))
        return -1;
    return row;
}

int HistoryTimeline::verticalOffset() const { return verticalScrollBar()->value(); }

std::pair<int, int> HistoryTimeline::rowsInView() const
{
    const int rows = m_model->rowCount();
    if (rows == 0 || m_width <= 0)
        return {0, -1};
    const int value = verticalOffset();
    const int first = std::min(rowAt(value), rows - 1);
    int last = first;
    while (last + 1 < rows && top(last + 1) < value + viewport()->height())
        ++last;
    return {first, last};
}

HistoryTimeline::Anchor HistoryTimeline::anchorAtTop() const
{
    const int rows = m_model->rowCount();
    if (rows == 0 || m_width <= 0)
        return {0, -itemMargin}; // the top of the list
    const int value = verticalOffset();
    const int row = std::min(rowAt(value), rows - 1);
    return {row, value - top(row)};
}

HistoryTimeline::Anchor HistoryTimeline::anchorInView() const
{
    // A row already measured stays where it is: rows coming into view above it (scrolling
    // up) or below it grow or shrink away from it, and a page up lands right above the page
    // it left, whose first row sat just below the view.
    const int rows = m_model->rowCount();
    if (rows == 0 || m_width <= 0)
        return anchorAtTop();
    const int value = verticalOffset();
    const int bottom = value + viewport()->height();
    for (int row = rowAt(value); row < rows && top(row) <= bottom; ++row)
        if (m_delegate->isMeasured(row, m_width))
            return {row, value - top(row)};
    return anchorAtTop();
}

void HistoryTimeline::settle(Anchor anchor)
{
    if (!m_delegate || !isVisible() || m_settling)
        return;
    const int width = itemWidth();
    if (width <= 0)
        return;
    const int rows = m_model->rowCount();
    if (m_pendingBookmark) {
        anchor = {m_model->rowOf(*m_pendingBookmark), 0};
        m_pendingBookmark.reset();
    }
    if (width != m_width) {
        m_width = width;
        m_topsDirty = true;
    }
    const int view = viewport()->height();
    int value = 0;
    if (rows > 0) {
        anchor.row = std::clamp(anchor.row, 0, rows - 1);
        if (m_delegate->measure(anchor.row, width))
            m_topsDirty = true;
        // A narrower width may leave less of the top row than the view had above it.
        anchor.offset = std::min(anchor.offset, rowHeight(anchor.row) - 1);
        // Each pass measures what came into view; rows that turn out shorter than estimated
        // at the end of the list bring more into view.
        for (int pass = 0; pass < 64; ++pass) {
            value = std::clamp(top(anchor.row) + anchor.offset, 0, std::max(0, contentHeight() - view));
            bool measured = false;
            for (int row = rowAt(value); row < rows && top(row) < value + view; ++row)
                measured = m_delegate->measure(row, width) || measured;
            if (!measured)
                break;
            m_topsDirty = true;
        }
    }
    m_settling = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, contentHeight() - view));
    bar->setPageStep(view);
    bar->setSingleStep(20);
    bar->setValue(value);
    m_settling = false;
    viewport()->update();
}

void HistoryTimeline::updateGeometries()
{
    // Called on a resize with the old width still laid out: the row at the top stays.
    settle(anchorAtTop());
    QAbstractItemView::updateGeometries();
}

// A list view would measure and place every row here and on each resize; the rows' places
// are this view's own.
void HistoryTimeline::doItemsLayout() { QAbstractItemView::doItemsLayout(); }

void HistoryTimeline::resizeEvent(QResizeEvent* event) { QAbstractItemView::resizeEvent(event); }

void HistoryTimeline::showEvent(QShowEvent* event)
{
    QAbstractItemView::showEvent(event);
    settle(anchorAtTop());
}

void HistoryTimeline::scrollContentsBy(int, int)
{
    // The rows coming into view are measured before they show; everything is drawn again.
    if (m_settling)
        return;
    settle(anchorInView());
    // What lies under a pointer that stayed where it was has changed.
    if (m_press.row < 0) {
        const QPoint global = QCursor::pos();
        const QPoint at = viewport()->mapFromGlobal(global);
        setHover(viewport()->rect().contains(at) && viewport()->underMouse() ? pointerAt(at) : Pointer{}, global);
    }
}

void HistoryTimeline::paintEvent(QPaintEvent* event)
{
    if (!m_delegate)
        return;
    if (m_width != itemWidth())
        settle(anchorAtTop());
    const int rows = m_model->rowCount();
    if (rows == 0 || m_width <= 0)
        return;
    QPainter painter(viewport());
    const int value = verticalOffset();
    const QRect area = event->rect();
    for (int row = rowAt(value + area.top()); row < rows && top(row) - value <= area.bottom(); ++row)
        m_delegate->paintRow(painter, QRect(itemMargin, top(row) - value, m_width, rowHeight(row)), row, stateOf(row));
}

QRect HistoryTimeline::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model || m_width <= 0 || index.row() >= m_model->rowCount())
        return {};
    return {itemMargin, top(index.row()) - verticalOffset(), m_width, rowHeight(index.row())};
}

QModelIndex HistoryTimeline::indexAt(const QPoint& point) const
{
    const int row = rowUnder(point);
    return row < 0 ? QModelIndex() : m_model->index(row);
}

void HistoryTimeline::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model)
        return;
    if (!isVisible() || m_width <= 0) {
        m_pendingBookmark = m_model->id(index.row());
        return;
    }
    const int row = index.row();
    const int view = viewport()->height();
    m_delegate->measure(row, m_width);
    m_topsDirty = true;
    const int value = verticalOffset();
    const bool above = top(row) < value;
    const bool below = top(row) + rowHeight(row) > value + view;
    if (hint == PositionAtTop || (hint == EnsureVisible && (above || rowHeight(row) > view)))
        settle({row, 0});
    else if (hint == PositionAtBottom || (hint == EnsureVisible && below))
        settle({row, rowHeight(row) - view});
    else if (hint == PositionAtCenter)
        settle({row, (rowHeight(row) - view) / 2});
}

QModelIndex HistoryTimeline::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // The keys scroll the list as a page is scrolled; no item becomes current.
    return {};
}

std::optional<QString> HistoryTimeline::topItemID() const
{
    if (m_pendingBookmark)
        return m_pendingBookmark;
    const int rows = m_model->rowCount();
    if (rows == 0)
        return std::nullopt;
    if (m_width <= 0)
        return m_model->id(0);
    return m_model->id(std::min(rowAt(verticalOffset()), rows - 1));
}

bool HistoryTimeline::scrollToItem(const QString& id)
{
    const int row = m_model->rowOf(id);
    if (row < 0)
        return false;
    if (!isVisible() || m_width <= 0)
        m_pendingBookmark = id;
    else
        settle({row, 0});
    return true;
}

QRect HistoryTimeline::itemRect(const QString& id) const
{
    const int row = m_model->rowOf(id);
    return row < 0 || m_width <= 0 || !m_delegate->isMeasured(row, m_width) ? QRect() : visualRect(m_model->index(row));
}

QRect HistoryTimeline::copyButtonRect(const QString& id) const
{
    const QRect item = itemRect(id);
    if (item.isEmpty() || !m_model->event(m_model->rowOf(id)))
        return {};
    return m_delegate->layout(m_model->rowOf(id), m_width).copyRect().translated(item.topLeft());
}

QRect HistoryTimeline::disclosureRect(const QString& id, int disclosure) const
{
    const QRect item = itemRect(id);
    if (item.isEmpty())
        return {};
    const QRect button = m_delegate->layout(m_model->rowOf(id), m_width).toggleRect(disclosure);
    return button.isEmpty() ? QRect() : button.translated(item.topLeft());
}

int HistoryTimeline::disclosureCount(const QString& id) const
{
    const int row = m_model->rowOf(id);
    return row < 0 || m_width <= 0 ? 0 : m_delegate->layout(row, m_width).toggleCount();
}

QString HistoryTimeline::disclosureTitle(const QString& id, int disclosure) const
{
    const int row = m_model->rowOf(id);
    return row < 0 || m_width <= 0 ? QString() : m_delegate->layout(row, m_width).toggleTitle(disclosure);
}

QString HistoryTimeline::itemText(const QString& id, int text) const
{
    const int row = m_model->rowOf(id);
    return row < 0 || m_width <= 0 ? QString() : m_delegate->layout(row, m_width).text(text);
}

QString HistoryTimeline::linkAt(const QPoint& point) const { return pointerAt(point).hit.link; }

bool HistoryTimeline::isOpen(const QString& id, int disclosure) const
{
    const int row = m_model->rowOf(id);
    return row >= 0 && m_delegate->isOpen(row, disclosure);
}

void HistoryTimeline::copyItem(const QString& id) const { copyRow(m_model->rowOf(id)); }

void HistoryTimeline::copyRow(int row) const
{
    const SessionEvent* event = m_model->event(row);
    if (!event)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Written when asked for: a long session shows many items and copies few.
    clipboard->setText(event->exported(false, m_model->rules().rules().english()));
}

QString HistoryTimeline::selectedText() const
{
    if (m_selection.row < 0 || m_selection.anchor == m_selection.position || m_width <= 0)
        return {};
    return m_delegate->layout(m_selection.row, m_width)
        .selectedText(m_selection.text, m_selection.anchor, m_selection.position);
}

HistoryTimeline::Pointer HistoryTimeline::pointerAt(const QPoint& point) const
{
    Pointer out;
    out.row = rowUnder(point);
    if (out.row < 0)
        return out;
    const QPoint inside = point - QPoint(itemMargin, top(out.row) - verticalOffset());
    out.hit = m_delegate->layout(out.row, m_width).hit(inside);
    return out;
}

HistoryMessage::State HistoryTimeline::stateOf(int row) const
{
    using Kind = HistoryMessage::Hit::Kind;
    HistoryMessage::State state;
    state.focused = hasFocus();
    if (row == m_hover.row) {
        state.copyHovered = m_hover.hit.kind == Kind::copy;
        state.toggleHovered = m_hover.hit.kind == Kind::toggle ? m_hover.hit.index : -1;
    }
    // A button shows pressed while the pointer that pressed it is over it.
    if (row == m_press.row && row == m_hover.row && m_press.hit.kind == m_hover.hit.kind) {
        state.copyPressed = m_press.hit.kind == Kind::copy;
        if (m_press.hit.kind == Kind::toggle && m_press.hit.index == m_hover.hit.index)
            state.togglePressed = m_press.hit.index;
    }
    if (row == m_focus.row && hasFocus()) {
        const bool hasCopy = m_model->event(row) != nullptr;
        state.copyFocused = hasCopy && m_focus.button == 0;
        state.toggleFocused = m_focus.button - (hasCopy ? 1 : 0);
    }
    if (row == m_selection.row) {
        state.selectedText = m_selection.text;
        state.selectionAnchor = m_selection.anchor;
        state.selectionPosition = m_selection.position;
    }
    return state;
}

void HistoryTimeline::updateRow(int row)
{
    if (row >= 0 && row < m_model->rowCount() && m_width > 0)
        viewport()->update(visualRect(m_model->index(row)));
}

void HistoryTimeline::setHover(const Pointer& pointer, const QPoint& global)
{
    using Kind = HistoryMessage::Hit::Kind;
    const Pointer before = m_hover;
    m_hover = pointer;
    // Only a button shows the pointer: moving over text draws nothing again.
    const auto button = [](const Pointer& at) {
        const bool isButton = at.hit.kind == Kind::copy || at.hit.kind == Kind::toggle;
        return isButton ? std::tuple{at.row, at.hit.kind, at.hit.index} : std::tuple{-1, Kind::nothing, -1};
    };
    if (button(before) != button(pointer)) {
        updateRow(std::get<0>(button(before)));
        updateRow(std::get<0>(button(pointer)));
    }
    // A link shows its whole address while the pointer is over it, as the answer views do.
    if (pointer.hit.link != before.hit.link) {
        if (pointer.hit.link.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(global, pointer.hit.link, viewport());
    }
    if (!pointer.hit.link.isEmpty())
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (pointer.hit.kind == Kind::text)
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
}

void HistoryTimeline::dropTextSelection()
{
    if (m_selection.row < 0)
        return;
    const int row = m_selection.row;
    m_selection = {};
    updateRow(row);
}

void HistoryTimeline::toggle(int row, int disclosure)
{
    // Opening or closing a part of an item changes which texts it has.
    if (m_selection.row == row)
        dropTextSelection();
    const Anchor anchor = anchorAtTop();
    m_delegate->setOpen(row, disclosure, !m_delegate->isOpen(row, disclosure));
    m_topsDirty = true;
    settle(anchor);
}

int HistoryTimeline::buttonCount(int row) const
{
    if (!m_model->event(row) || m_width <= 0)
        return 0;
    return 1 + m_delegate->layout(row, m_width).toggleCount();
}

void HistoryTimeline::setFocusedButton(Focus focus)
{
    const int before = m_focus.row;
    m_focus = focus;
    updateRow(before);
    updateRow(focus.row);
}

bool HistoryTimeline::moveFocus(bool next)
{
    const int rows = m_model->rowCount();
    if (rows == 0 || m_width <= 0)
        return false;
    Focus focus = m_focus;
    if (focus.row < 0) {
        // Into the items from the view itself: the first or last item in view.
        const auto [first, last] = rowsInView();
        focus.row = next ? first : last;
        focus.button = next ? 0 : buttonCount(focus.row) - 1;
    } else {
        focus.button += next ? 1 : -1;
    }
    while (focus.button < 0 || focus.button >= buttonCount(focus.row)) {
        focus.row += next ? 1 : -1;
        if (focus.row < 0 || focus.row >= rows)
            return false;
        focus.button = next ? 0 : buttonCount(focus.row) - 1;
    }
    setFocusedButton(focus);
    // The button comes into view, as a focused button in a scrolled page does.
    const HistoryMessage& message = m_delegate->layout(focus.row, m_width);
    const bool hasCopy = m_model->event(focus.row) != nullptr;
    const QRect button = hasCopy && focus.button == 0 ? message.copyRect()
                                                      : message.toggleRect(focus.button - (hasCopy ? 1 : 0));
    const int top = this->top(focus.row) + button.top();
    const int value = verticalOffset();
    const int view = viewport()->height();
    if (top < value)
        settle({focus.row, button.top() - itemMargin});
    else if (top + button.height() > value + view)
        settle({focus.row, button.bottom() + 1 + itemMargin - view});
    return true;
}

void HistoryTimeline::pressFocusedButton()
{
    if (m_focus.row < 0)
        return;
    const bool hasCopy = m_model->event(m_focus.row) != nullptr;
    if (hasCopy && m_focus.button == 0)
        copyRow(m_focus.row);
    else
        toggle(m_focus.row, m_focus.button - (hasCopy ? 1 : 0));
}

bool HistoryTimeline::focusNextPrevChild(bool next)
{
    // Tab goes through the items' buttons before it leaves the list, as through real ones.
    if (hasFocus() && moveFocus(next))
        return true;
    setFocusedButton({});
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void HistoryTimeline::focusOutEvent(QFocusEvent* event)
{
    // A menu opened from the item keeps it; anywhere else the keyboard starts again at the list.
    if (event->reason() != Qt::PopupFocusReason)
        setFocusedButton({});
    QListView::focusOutEvent(event);
}

void HistoryTimeline::mousePressEvent(QMouseEvent* event)
{
    setFocusedButton({});
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    using Kind = HistoryMessage::Hit::Kind;
    const Pointer pointer = pointerAt(event->position().toPoint());
    dropTextSelection();
    m_press = pointer;
    setHover(pointer, event->globalPosition().toPoint());
    if (pointer.hit.kind == Kind::text)
        m_selection = {pointer.row, pointer.hit.index, pointer.hit.position, pointer.hit.position, false, {}};
    updateRow(pointer.row);
}

void HistoryTimeline::mouseDoubleClickEvent(QMouseEvent* event)
{
    using Kind = HistoryMessage::Hit::Kind;
    const Pointer pointer = pointerAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || pointer.hit.kind != Kind::text) {
        mousePressEvent(event);
        return;
    }
    dropTextSelection();
    m_press = pointer;
    const auto word = m_delegate->layout(pointer.row, m_width).wordAt(pointer.hit.index, pointer.hit.position);
    m_selection = {pointer.row, pointer.hit.index, word.first, word.second, true, word};
    updateRow(pointer.row);
}

void HistoryTimeline::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && m_selection.row >= 0 && m_press.row == m_selection.row) {
        const HistoryMessage& message = m_delegate->layout(m_selection.row, m_width);
        const QPoint inside = point - QPoint(itemMargin, top(m_selection.row) - verticalOffset());
        const int position = message.positionIn(m_selection.text, inside);
        if (m_selection.byWords) {
            // Dragging after a double click selects whole words from the first one.
            const auto word = message.wordAt(m_selection.text, position);
            if (position < m_selection.word.first) {
                m_selection.anchor = m_selection.word.second;
                m_selection.position = word.first;
            } else {
                m_selection.anchor = m_selection.word.first;
                m_selection.position = std::max(word.second, m_selection.word.second);
            }
        } else {
            m_selection.position = position;
        }
        updateRow(m_selection.row);
        return;
    }
    setHover(pointerAt(point), event->globalPosition().toPoint());
}

void HistoryTimeline::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    using Kind = HistoryMessage::Hit::Kind;
    const Pointer pressed = m_press;
    m_press = {};
    const Pointer pointer = pointerAt(event->position().toPoint());
    setHover(pointer, event->globalPosition().toPoint());
    const bool same = pointer.row == pressed.row && pointer.hit.kind == pressed.hit.kind;
    const QString selected = selectedText();
    if (same && pressed.hit.kind == Kind::copy) {
        copyRow(pressed.row);
    } else if (same && pressed.hit.kind == Kind::toggle && pointer.hit.index == pressed.hit.index) {
        toggle(pressed.row, pressed.hit.index);
    } else if (same && pressed.hit.kind == Kind::text && selected.isEmpty() && !pressed.hit.link.isEmpty()
               && pointer.hit.link == pressed.hit.link) {
        // Only web addresses open, on a click, never on a drag that selected text.
        const QUrl url(pressed.hit.link);
        if (MarkdownRender::isOpenable(url) && m_opener)
            m_opener(url);
    }
    if (!selected.isEmpty() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selected, QClipboard::Selection);
    updateRow(pressed.row);
}

void HistoryTimeline::contextMenuEvent(QContextMenuEvent* event)
{
    int row = -1;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        row = rowUnder(event->pos());
    } else if (const auto top = topItemID()) {
        // From the keyboard: the item at the top.
        row = m_model->rowOf(*top);
        at = viewport()->mapToGlobal(visualRect(m_model->index(row)).topLeft());
    }
    if (row < 0 || !m_model->event(row)) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    const QString selected = m_selection.row == row ? selectedText() : QString();
    if (!selected.isEmpty()) {
        QAction* copy = menu.addAction(m_model->rules().rules().text(QStringLiteral("Copy")),
                                       [selected] { QGuiApplication::clipboard()->setText(selected); });
        copy->setShortcut(QKeySequence::Copy);
    }
    menu.addAction(m_copyLabel, [this, row] { copyRow(row); });
    menu.exec(at);
}

bool HistoryTimeline::event(QEvent* event)
{
    // A selection is copied by the usual shortcut even where the window has one of its own.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)
        && !selectedText().isEmpty()) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void HistoryTimeline::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        const QString selected = selectedText();
        if (!selected.isEmpty())
            QGuiApplication::clipboard()->setText(selected);
        return;
    }
    if (m_focus.row >= 0 && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        pressFocusedButton();
        return;
    }
    // Arrows and page keys scroll, as in any scrolled page.
    QAbstractScrollArea::keyPressEvent(event);
}

bool HistoryTimeline::viewportEvent(QEvent* event)
{
    using Kind = HistoryMessage::Hit::Kind;
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const Pointer pointer = pointerAt(help->pos());
        if (pointer.hit.kind == Kind::copy) {
            const QRect button = m_delegate->layout(pointer.row, m_width).copyRect();
            QToolTip::showText(help->globalPos(), m_copyLabel, viewport(),
                               button.translated(itemMargin, top(pointer.row) - verticalOffset()));
        } else if (!pointer.hit.link.isEmpty()) {
            QToolTip::showText(help->globalPos(), pointer.hit.link, viewport());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    case QEvent::Leave:
        setHover({}, {});
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

} // namespace cw
