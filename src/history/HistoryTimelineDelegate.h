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
// kept, so memory follows what is on screen, not what was read. Heights are kept per width,
// so a row is measured once at each width it is shown at; a row not measured yet at a width
// has an estimate from the length of its text, which costs nothing to work out.
class HistoryTimelineDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    HistoryTimelineDelegate(const HistoryTimelineModel* model, HistoryMessageButtons buttons, QWidget* view);
    ~HistoryTimelineDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws a row as the view's pointer and selection leave it.
    void paintRow(QPainter& painter, const QRect& rect, int row, const HistoryMessage::State& state) const;

    // The row's height at the width: measured when known, else estimated.
    int height(int row, int width) const { return rowHeights(width)[size_t(row)]; }
    // Every row's, at once.
    const std::vector<int>& rowHeights(int width) const { return heightsAt(width).heights; }
    bool isMeasured(int row, int width) const { return heightsAt(width).measured[size_t(row)]; }
    // Measures the row at the width when not done yet; whether it was.
    bool measure(int row, int width) const;
    // The row laid out at the width, for drawing and for finding what a point is over.
    const HistoryMessage& layout(int row, int width) const;

    // Which disclosures of a row are open: they stay so while the timeline lives.
    bool isOpen(int row, int disclosure) const;
    void setOpen(int row, int disclosure, bool open);

    const HistoryMessageButtons& buttons() const { return m_buttons; }
    // How many rows are laid out now, and how many have been measured at a width.
    qsizetype laidOutRows() const { return qsizetype(m_laid.size()); }
    int measuredRows(int width) const;

private:
    struct Heights {
        int width = 0;
        std::vector<int> heights; // measured, or estimated until then
        std::vector<bool> measured;
        quint64 used = 0;
    };
    Heights& heightsAt(int width) const;
    int estimate(int row, int width) const;
    void forget(int row);

    const HistoryTimelineModel* m_model;
    HistoryMessageButtons m_buttons;
    QWidget* m_view;
    QHash<int, QSet<int>> m_open;
    mutable std::list<Heights> m_heights;
    mutable Heights* m_lastHeights = nullptr; // the one asked for last: nearly always the one asked for next
    mutable quint64 m_clock = 0;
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
