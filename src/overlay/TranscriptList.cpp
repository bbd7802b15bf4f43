#include "overlay/TranscriptList.h"

#include "overlay/OverlayTextMenu.h"
#include "overlay/TranscriptListModel.h"
#include "overlay/TranscriptRowDelegate.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBoundaryFinder>

namespace cw {

namespace {

// The text position nearest to `point` (relative to the text's top left).
int positionAt(const QTextLayout& layout, const QPointF& point)
{
    if (layout.lineCount() == 0 || point.y() < 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() + line.height())
            return line.xToCursor(point.x());
    }
    return int(layout.text().size());
}

// The text of a row's line (part 0) or of its translation (part 1).
QString partText(const QModelIndex& row, int part)
{
    return (part == 0 ? row.data() : row.data(TranscriptListModel::TranslationRole)).toString();
}

} // namespace

TranscriptList::TranscriptList(QWidget* parent) : RowListView(parent), m_delegate(new TranscriptRowDelegate(this))
{
    setItemDelegate(m_delegate);
    // As a selectable label: focus from a click, for the copy key.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setMouseTracking(true);
}

std::optional<std::pair<int, int>> TranscriptList::selectedRange(const QModelIndex& index, int part) const
{
    if (!m_selection || m_selection->anchor == m_selection->cursor || m_selection->part != part
        || m_selection->row != index)
        return std::nullopt;
    return std::pair{std::min(m_selection->anchor, m_selection->cursor), std::max(m_selection->anchor, m_selection->cursor)};
}

bool TranscriptList::hasSelectedText() const
{
    return m_selection && m_selection->row.isValid() && m_selection->anchor != m_selection->cursor;
}

QString TranscriptList::selectedText() const
{
    if (!hasSelectedText())
        return {};
    const int first = std::min(m_selection->anchor, m_selection->cursor);
    const int last = std::max(m_selection->anchor, m_selection->cursor);
    QString text = TranscriptRowDelegate::shown(m_selection->text).mid(first, last - first);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void TranscriptList::copy() const
{
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedText());
}

TranscriptList::Hit TranscriptList::hitTest(const QPoint& point, const Selection* within) const
{
    const QModelIndex row = within ? QModelIndex(within->row) : indexAt(point);
    if (!row.isValid())
        return {};
    const QRect place = visualRect(row);
    const TranscriptRowDelegate::Layout layout = m_delegate->layout(row, place.width());
    const QPoint local = point - place.topLeft();
    for (int which = 0; which < 2; ++which) {
        const TranscriptRowDelegate::Part* part = layout.part(which);
        if (!part)
            continue;
        if (within) {
            if (within->part == which)
                return {row, which, positionAt(*part->text, local - part->textRect.topLeft())};
            continue;
        }
        const QRect area(part->textRect.left(), part->textRect.top(), part->textRect.width(), part->height);
        if (area.contains(local))
            return {row, which, positionAt(*part->text, local - part->textRect.topLeft())};
    }
    return {row, -1, 0};
}

void TranscriptList::updateRow(const QPersistentModelIndex& row)
{
    if (row.isValid())
        viewport()->update(visualRect(row));
}

void TranscriptList::select(const QModelIndex& row, int part, int anchor, int cursor)
{
    if (m_selection)
        updateRow(m_selection->row);
    m_selection = Selection{QPersistentModelIndex(row), part, partText(row, part), anchor, cursor};
    updateRow(m_selection->row);
}

void TranscriptList::clearSelection()
{
    if (!m_selection)
        return;
    updateRow(m_selection->row);
    m_selection.reset();
}

void TranscriptList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // The context menu works on the selection as it is.
        event->accept();
        return;
    }
    const Hit hit = hitTest(event->position().toPoint());
    if (hit.part < 0) {
        clearSelection();
        m_dragging = false;
        return;
    }
    select(hit.row, hit.part, hit.position, hit.position);
    m_dragging = true;
}

void TranscriptList::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && m_selection && m_selection->row.isValid()) {
        const Hit hit = hitTest(event->position().toPoint(), &*m_selection);
        if (hit.part >= 0 && hit.position != m_selection->cursor) {
            m_selection->cursor = hit.position;
            updateRow(m_selection->row);
        }
        return;
    }
    viewport()->setCursor(hitTest(event->position().toPoint()).part >= 0 ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void TranscriptList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    // As in any X11 text: the mouse selection is offered to a middle click elsewhere.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TranscriptList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position().toPoint());
    if (hit.part < 0)
        return;
    // The word under the pointer.
    const QString text = TranscriptRowDelegate::shown(partText(hit.row, hit.part));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(hit.position);
    const bool atStart = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
    const qsizetype start = atStart ? hit.position : finder.toPreviousBoundary();
    finder.setPosition(hit.position);
    const qsizetype end = finder.toNextBoundary();
    select(hit.row, hit.part, int(std::max<qsizetype>(0, start)), int(end < 0 ? text.size() : end));
    m_dragging = false;
}

void TranscriptList::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll && m_selection && m_selection->row.isValid()) {
        select(m_selection->row, m_selection->part, 0, int(TranscriptRowDelegate::shown(m_selection->text).size()));
        event->accept();
        return;
    }
    RowListView::keyPressEvent(event);
}

void TranscriptList::contextMenuEvent(QContextMenuEvent* event)
{
    const Hit hit = hitTest(event->pos());
    if (hit.part < 0) {
        event->ignore();
        return;
    }
    const QPersistentModelIndex row(hit.row);
    const int part = hit.part;
    OverlayTextMenu::popup(this, event->globalPos(), m_delegate->look().language, hasSelectedText(), [this] { copy(); },
                           [this, row, part] {
                               if (row.isValid())
                                   select(row, part, 0, int(TranscriptRowDelegate::shown(partText(row, part)).size()));
                           });
    event->accept();
}

void TranscriptList::focusOutEvent(QFocusEvent* event)
{
    // A menu or another window taking the focus for a moment keeps the selection.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        clearSelection();
    RowListView::focusOutEvent(event);
}

void TranscriptList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    RowListView::dataChanged(topLeft, bottomRight, roles);
    if (!m_selection || !m_selection->row.isValid())
        return;
    const int row = m_selection->row.row();
    if (row < topLeft.row() || row > bottomRight.row())
        return;
    // A selection ends when the text it lies in changes, as a label's does.
    if (partText(m_selection->row, m_selection->part) != m_selection->text)
        clearSelection();
}

} // namespace cw
