#pragma once

#include "history/HistoryMessage.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QSet>

#include <list>
#include <memory>
#include <vector>

class QWidget;

namespace cw {

class HistoryTimelineModel;

// Draws and measures the rows of a session's timeline. A row is laid out (its texts shaped
// at a width) only when it is measured or drawn, and only the latest few laid-out rows are
// kept, so memory follows what is on screen, not what was read. A row not measured yet has an
// estimate from the length of its text, which costs nothing to work out.
class HistoryTimelineDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    HistoryTimelineDelegate(const HistoryTimelineModel* model, HistoryMessageButtons buttons, QWidget* view);
    ~HistoryTimelineDelegate() override;

    // How far the ring of the item the keyboard is on reaches out of the item's place.
    static constexpr int ringOutset = 5;

    // Draws a row as the view's pointer, keyboard and selection leave it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // About how tall a row is at a width, from its text's length.
    int estimate(int row, int width) const;
    // The row laid out at the width, for drawing and for finding what a point is over.
    const HistoryMessage& layout(int row, int width) const;

    // Which disclosures of a row are open: they stay so while the timeline lives.
    bool isOpen(int row, int disclosure) const;
    void setOpen(int row, int disclosure, bool open);

    const HistoryMessageButtons& buttons() const { return m_buttons; }
    // How many rows are laid out now.
    qsizetype laidOutRows() const { return qsizetype(m_laid.size()); }

private:
    void forget(int row);

    const HistoryTimelineModel* m_model;
    HistoryMessageButtons m_buttons;
    QWidget* m_view;
    QHash<int, QSet<int>> m_open;
    // The rows laid out last, the most recent first.
    struct Laid {
        int row;
        std::unique_ptr<HistoryMessage> message;
    };
    mutable std::list<Laid> m_laid;
    mutable QHash<int, std::list<Laid>::iterator> m_laidRows;
    // What an estimate is made of: the fixed parts of an item and a line of its text.
    mutable int m_headerHeight = -1;
    mutable int m_lineHeight = 0;
    mutable qreal m_charWidth = 0;
    struct Units {
        qsizetype characters = 0;
        int paragraphs = 0;
    };
    mutable std::vector<Units> m_units; // of each row's text
};

} // namespace cw
