#include "history/HistoryTimeline.h"

#include "history/HistoryTimelineDelegate.h"
#include "history/HistoryTimelineModel.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/MarkdownView.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

namespace cw {

namespace historytimeline {

constexpr int itemMargin = 18;  // around the items
constexpr int itemSpacing = 18; // between two items
constexpr int scrollStep = 20;  // of a scroll bar arrow
// The width items are estimated at before the view has one.
constexpr int firstWidth = 480;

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
    : RowListView(parent)
    , m_model(new HistoryTimelineModel(session, rules, this))
    , m_opener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("history-timeline"));
    // Read as the session it lists, by the title its header shows.
    AccessibleText::setName(this, session.title());
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setSpacing(itemSpacing);
    setContentMargins(QMargins(itemMargin, itemMargin, itemMargin, itemMargin));
    setScrollStep(scrollStep);
    setRowOverhang(HistoryTimelineDelegate::ringOutset);
    // A long answer costs a millisecond and more to lay out: items are measured as they come
    // into view, and only those.
    setIdleMeasuring(false);
    // The window's own background shows through, as behind any of its other parts.
    viewport()->setBackgroundRole(QPalette::NoRole);

    m_copyLabel = rules.rules().text(QStringLiteral("Copy message"));
    m_buttons.copy = new HistoryMessageButton(this);
    m_buttons.copy->setAutoRaise(true);
    m_buttons.copy->setIcon(copyIcon());
    m_buttons.copy->setToolTip(m_copyLabel);
    AccessibleText::setName(m_buttons.copy, m_copyLabel);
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
    m_rows = new RowInteraction(this, this);
    setInteraction(m_rows);
    m_rows->setText([rules](const QString& text) { return rules.rules().text(text); });
    m_rows->setMenuEntries([this](QMenu* menu, const QModelIndex& row) {
        if (m_model->event(row.row()))
            menu->addAction(m_copyLabel, this, [this, row = QPersistentModelIndex(row)] { copyRow(row.row()); });
    });
    connect(m_rows, &RowInteraction::buttonClicked, this, [this](const QModelIndex& row, int button) {
        // The copy button first, then the disclosures in order.
        if (button == 0)
            copyRow(row.row());
        else
            toggle(row.row(), button - 1);
    });
    connect(m_rows, &RowInteraction::linkClicked, this, [this](const QUrl& url) {
        // Only web addresses open.
        if (MarkdownRender::isOpenable(url) && m_opener)
            m_opener(url);
    });
    setModel(m_model);
    // A bookmark not in this session has no effect: the list starts at the top.
    if (bookmark)
        scrollToRow(m_model->rowOf(*bookmark), 0);
}

HistoryTimeline::~HistoryTimeline() = default;

int HistoryTimeline::estimatedHeight(int row) const
{
    return m_delegate->estimate(row, rowWidth() > 0 ? rowWidth() : firstWidth);
}

int HistoryTimeline::firstShownRow() const
{
    int row = topRow();
    // The row at the top owns the spacing below it: it may have left the view but for that.
    if (row >= 0 && row + 1 < m_model->rowCount() && visualRect(m_model->index(row)).bottom() < 0)
        ++row;
    return row;
}

QModelIndex HistoryTimeline::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return {};
    // From the current item while it shows; else from the item at the top of the view (the
    // list scrolled away from it, or none was current yet), which the first step reaches.
    const QModelIndex current = currentIndex();
    const bool shown = current.isValid() && viewport()->rect().intersects(visualRect(current));
    const int from = shown ? current.row() : std::max(0, firstShownRow());
    switch (action) {
    case MoveUp:
    case MovePrevious: return m_model->index(shown ? std::max(0, from - 1) : from);
    case MoveDown:
    case MoveNext: return m_model->index(shown ? std::min(rows - 1, from + 1) : from);
    case MoveHome: return m_model->index(0);
    case MoveEnd: return m_model->index(rows - 1);
    default: return current;
    }
}

void HistoryTimeline::focusInEvent(QFocusEvent* event)
{
    // Reached with Tab, the current item is one that shows: the item at the top of the view
    // when there was none or the view was scrolled away from it.
    const bool tab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    const QModelIndex current = currentIndex();
    if (tab && firstShownRow() >= 0 && (!current.isValid() || !viewport()->rect().intersects(visualRect(current))))
        selectionModel()->setCurrentIndex(m_model->index(firstShownRow()), QItemSelectionModel::NoUpdate);
    RowListView::focusInEvent(event);
}

void HistoryTimeline::keyPressEvent(QKeyEvent* event)
{
    if (m_rows->keyPress(event))
        return;
    // The copy key copies selected text only (the list view would copy the current item's
    // summary); an item is copied whole with its own button.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return;
    }
    // The page keys scroll a page, as in any scrolled page (an answer can be longer than the
    // view); the current item stays one that shows.
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                                                          : QAbstractSlider::SliderPageStepAdd);
        event->accept();
        const QModelIndex current = currentIndex();
        if (current.isValid() && !viewport()->rect().intersects(visualRect(current)) && firstShownRow() >= 0) {
            m_rows->setFocusedButton({}, true);
            selectionModel()->setCurrentIndex(m_model->index(firstShownRow()), QItemSelectionModel::NoUpdate);
        }
        return;
    }
    // The arrows, Home and End move the current item, which comes into view. (The list view
    // moves the current row of a list that selects nothing only where the style says so.)
    if (event->modifiers() == Qt::NoModifier) {
        std::optional<CursorAction> action;
        switch (event->key()) {
        case Qt::Key_Up: action = MoveUp; break;
        case Qt::Key_Down: action = MoveDown; break;
        case Qt::Key_Home: action = MoveHome; break;
        case Qt::Key_End: action = MoveEnd; break;
        default: break;
        }
        if (action) {
            event->accept();
            const QModelIndex next = moveCursor(*action, event->modifiers());
            if (!next.isValid())
                return;
            // Off any button, onto the new current item: a screen reader hears that item alone.
            if (next != currentIndex()) {
                m_rows->setFocusedButton({}, true);
                selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
            } else {
                m_rows->currentMoved();
            }
            scrollTo(next);
            return;
        }
    }
    RowListView::keyPressEvent(event);
}

std::optional<QString> HistoryTimeline::topItemID() const
{
    const int row = topRow();
    if (row < 0)
        return std::nullopt;
    return m_model->id(row);
}

void HistoryTimeline::copyRow(int row) const
{
    const SessionEvent* event = m_model->event(row);
    if (!event)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Written when asked for: a long session shows many items and copies few.
    clipboard->setText(event->exported(false, m_model->rules().rules().english()));
    // The copy shows nowhere, and the keyboard stays where it was.
    AccessibleControls::announce(window(), m_model->rules().rules().text(QStringLiteral("Copied")));
}

void HistoryTimeline::toggle(int row, int disclosure)
{
    // Opening or closing a part of an item changes which texts it has.
    if (m_rows->state(m_model->index(row)).text >= 0)
        m_rows->clearSelection();
    m_delegate->setOpen(row, disclosure, !m_delegate->isOpen(row, disclosure));
    remeasureRow(row);
}

RowParts::Hit HistoryTimeline::hitTest(const QModelIndex& row, int width, const QPoint& point) const
{
    const HistoryMessage::Hit hit = m_delegate->layout(row.row(), width).hit(point);
    switch (hit.kind) {
    case HistoryMessage::Hit::Kind::copy: return {Hit::Kind::button, 0, -1, {}};
    case HistoryMessage::Hit::Kind::toggle: return {Hit::Kind::button, 1 + hit.index, -1, {}};
    case HistoryMessage::Hit::Kind::text: return {Hit::Kind::text, hit.index, hit.position, hit.link};
    case HistoryMessage::Hit::Kind::nothing: break;
    }
    return {};
}

int HistoryTimeline::buttonCount(const QModelIndex& row, int width) const
{
    if (!m_model->event(row.row()))
        return 0;
    return 1 + m_delegate->layout(row.row(), width).toggleCount();
}

QRect HistoryTimeline::buttonRect(const QModelIndex& row, int width, int button) const
{
    const HistoryMessage& message = m_delegate->layout(row.row(), width);
    return button == 0 ? message.copyRect() : message.toggleRect(button - 1);
}

QString HistoryTimeline::buttonToolTip(const QModelIndex&, int button) const
{
    return button == 0 ? m_copyLabel : QString();
}

QString HistoryTimeline::buttonName(const QModelIndex& row, int button) const
{
    // The copy button is named by its tooltip; a disclosure by its title.
    if (button == 0)
        return m_copyLabel;
    return m_delegate->layout(row.row(), rowWidth()).toggleTitle(button - 1);
}

QString HistoryTimeline::buttonDescription(const QModelIndex& row, int) const
{
    // Every item has its "Copy message": the item's who and when tell them apart, as its
    // heading does on screen.
    const SessionEvent* item = m_model->event(row.row());
    return item ? m_model->rules().role(*item) + QStringLiteral(", ") + m_model->rules().time(*item) : QString();
}

std::optional<bool> HistoryTimeline::buttonChecked(const QModelIndex& row, int button) const
{
    // A disclosure is on while open; the copy button only acts.
    if (button == 0)
        return std::nullopt;
    return m_delegate->isOpen(row.row(), button - 1);
}

QString HistoryTimeline::text(const QModelIndex& row, int width, int text) const
{
    return m_delegate->layout(row.row(), width).characters(text);
}

int HistoryTimeline::positionIn(const QModelIndex& row, int width, int text, const QPoint& point) const
{
    return m_delegate->layout(row.row(), width).positionIn(text, point);
}

QString HistoryTimeline::copiedText(const QModelIndex& row, int width, int text, int from, int to) const
{
    return m_delegate->layout(row.row(), width).selectedText(text, from, to);
}

} // namespace cw
