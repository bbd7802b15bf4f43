#pragma once

#include "ui/RowListView.h"

#include <QPersistentModelIndex>

#include <optional>
#include <utility>

namespace cw {

class TranscriptRowDelegate;

// The scrolling list of the overlay's transcript: rows painted by TranscriptRowDelegate, and
// their text selectable with the mouse as in a label. A selection lies in one text of one row
// (the line or its translation); a drag, a double click on a word or Select All makes it, Copy
// (the context menu or the copy key) puts it on the clipboard, and a click elsewhere, a new
// text in that place or the row leaving ends it.
class TranscriptList : public RowListView {
    Q_OBJECT

public:
    explicit TranscriptList(QWidget* parent = nullptr);

    TranscriptRowDelegate* rowDelegate() const { return m_delegate; }

    // The selected range [first, second) in a text of a row (0 the line, 1 its translation).
    std::optional<std::pair<int, int>> selectedRange(const QModelIndex& index, int part) const;
    bool hasSelectedText() const;
    QString selectedText() const;
    void copy() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    struct Selection {
        QPersistentModelIndex row;
        int part = 0;
        QString text; // the part's text when the selection was made
        int anchor = 0;
        int cursor = 0;
    };
    struct Hit {
        QModelIndex row;
        int part = -1;
        int position = 0;
    };
    // The text position under `point`; with `within` set, the position in that row's part
    // nearest to the point, wherever it is (a drag that left the text).
    Hit hitTest(const QPoint& point, const Selection* within = nullptr) const;
    void select(const QModelIndex& row, int part, int anchor, int cursor);
    void clearSelection();
    void updateRow(const QPersistentModelIndex& row);

    TranscriptRowDelegate* m_delegate;
    std::optional<Selection> m_selection;
    bool m_dragging = false;
};

} // namespace cw
