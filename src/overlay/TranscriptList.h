#pragma once

#include "ui/RowInteraction.h"
#include "ui/RowListView.h"

#include <optional>
#include <utility>

namespace cw {

class TranscriptRowDelegate;

// The scrolling list of the overlay's transcript: rows painted by TranscriptRowDelegate, and
// their text selectable with the mouse as in a label (RowInteraction). A selection lies in one
// text of one row: the line (text 0) or its translation (text 1).
class TranscriptList : public RowListView, private RowParts {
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
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Hit hitTest(const QModelIndex& row, int width, const QPoint& point) const override;
    QString text(const QModelIndex& row, int width, int text) const override;
    int positionIn(const QModelIndex& row, int width, int text, const QPoint& point) const override;

    TranscriptRowDelegate* m_delegate;
    RowInteraction* m_rows;
};

} // namespace cw
