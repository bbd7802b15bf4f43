/*
 * Locates points and text positions in transcript rows so that RowInteraction, installed as the
 * list's interaction, can select, copy and select all of one text. hitTest and positionIn ask the
 * delegate for the row's layout at the given width, find the part under the point, and turn the
 * point into a character position with positionAt. text() gives the string that part shows. The
 * context menu opens only over a text part, and its select-all acts on that part.
 */
#include "overlay/TranscriptList.h"

#include "core/L10n.h"
#include "overlay/OverlayTextMenu.h"
#include "overlay/TranscriptListModel.h"
#include "overlay/TranscriptRowDelegate.h"

#include <QContextMenuEvent>

namespace cw {

namespace {

// The text position nearest to `point` (relative to the text's top left).
int positionAt(const QTextLayout& layout, const QPointF& point)
{
    // With no lines, or a point above the first one, the nearest position is the start of the
    // text.
    if (layout.lineCount() == 0 || point.y() < 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The first line whose bottom lies below the point holds it; with lines at y 0 and y 16,
        // each 16 high, a point at y 20 falls in the second. xToCursor then picks the nearest
        // position along that line.
        if (point.y() < line.y() + line.height())
            return line.xToCursor(point.x());
    }
    // A point below every line maps to the end of the text.
    return int(layout.text().size());
}

} // namespace

TranscriptList::TranscriptList(QWidget* parent)
    : RowListView(parent)
    , m_delegate(new TranscriptRowDelegate(this))
    , m_rows(new RowInteraction(this, this))
{
    setItemDelegate(m_delegate);
    setInteraction(m_rows);
    // Strings that RowInteraction shows are localized in the language of the delegate's current
    // look.
    m_rows->setText([this](const QString& text) { return L10n::text(text, m_delegate->look().language); });
    // As a selectable label: focus from a click, for the copy key.
    setFocusPolicy(Qt::ClickFocus);
}

std::optional<std::pair<int, int>> TranscriptList::selectedRange(const QModelIndex& index, int part) const
{
    return m_rows->selectedRange(index, part);
}

bool TranscriptList::hasSelectedText() const { return m_rows->hasSelectedText(); }

QString TranscriptList::selectedText() const { return m_rows->selectedText(); }

void TranscriptList::copy() const { m_rows->copy(); }

RowParts::Hit TranscriptList::hitTest(const QModelIndex& row, int width, const QPoint& point) const
{
    const TranscriptRowDelegate::Layout layout = m_delegate->layout(row, width);
    // A row has at most two parts, the line (0) and its translation (1); an absent part is
    // skipped.
    for (int which = 0; which < 2; ++which) {
        const TranscriptRowDelegate::Part* part = layout.part(which);
        if (!part)
            continue;
        // The area's height comes from the part's own height rather than from textRect.
        const QRect area(part->textRect.left(), part->textRect.top(), part->textRect.width(), part->height);
        if (area.contains(point))
            return {Hit::Kind::text, which, positionAt(*part->text, point - part->textRect.topLeft()), {}};
    }
    return {};
}

QString TranscriptList::text(const QModelIndex& row, int, int text) const
{
    // Text 0 is the line, any other index the translation; a row without a translation gives an
    // invalid variant, so an empty string reaches shown().
    const QVariant value = text == 0 ? row.data() : row.data(TranscriptListModel::TranslationRole);
    return TranscriptRowDelegate::shown(value.toString());
}

int TranscriptList::positionIn(const QModelIndex& row, int width, int text, const QPoint& point) const
{
    const TranscriptRowDelegate::Layout layout = m_delegate->layout(row, width);
    const TranscriptRowDelegate::Part* part = layout.part(text);
    // A part the row lacks gives position 0.
    return part ? positionAt(*part->text, point - part->textRect.topLeft()) : 0;
}

void TranscriptList::contextMenuEvent(QContextMenuEvent* event)
{
    // The panel's own text menu, not the lists' one: the panel never holds the keyboard, so a
    // menu naming Ctrl+C would promise a key that goes to another window.
    const QModelIndex row = indexAt(event->pos());
    // hitTest takes points relative to the row's top left, so the event position is shifted by the
    // row's visual rectangle.
    const Hit hit = row.isValid() ? hitTest(row, rowWidth(), event->pos() - visualRect(row).topLeft()) : Hit{};
    if (hit.kind != Hit::Kind::text) {
        // Ignoring the event leaves it free to reach the parent.
        event->ignore();
        return;
    }
    // A persistent index follows the row if rows are inserted or removed while the menu is open;
    // select-all runs only if the row still exists.
    const QPersistentModelIndex target(row);
    const int text = hit.index;
    OverlayTextMenu::popup(this, event->globalPos(), m_delegate->look().language, hasSelectedText(), [this] { copy(); },
                           [this, target, text] {
                               if (target.isValid())
                                   m_rows->selectAll(target, text);
                           });
    event->accept();
}

} // namespace cw
