#pragma once

#include <QList>
#include <QWidget>

#include <vector>

namespace cw {

// A column of rows placed by hand, for long lists that grow at the end and may lose rows at
// the start (a live transcript, a saved session's timeline).
//
// A box layout measures and moves every row whenever one row changes or joins, and in a list
// of hundreds of wrapped rows that is the whole cost of a change. Here a row is measured when
// it joins and again only when its own layout asks for it (its text or content changed), the
// heights are kept per width, and a change moves only the rows below it. A row that changes
// is measured at once only at the width the rows are placed at; at the other widths kept, when
// one of them is next asked for. Rows sit on an inner strip: when the first row leaves, the
// strip moves up instead of every row.
//
// Rows are always shown while in the column.
class RowColumn : public QWidget {
public:
    explicit RowColumn(int spacing, QWidget* parent = nullptr);

    // The parent to create rows under, so they join the column without a move.
    QWidget* rowParent() const { return m_strip; }
    qsizetype count() const { return m_rows.size(); }
    QWidget* rowAt(qsizetype index) const { return m_rows.at(index); }
    qsizetype indexOf(const QWidget* row) const;
    // The row becomes a child of the column, is measured and shows.
    void insertRow(qsizetype index, QWidget* row);
    void appendRow(QWidget* row) { insertRow(m_rows.size(), row); }
    // The row leaves the column and is deleted.
    void removeRow(QWidget* row);
    // Puts a row of the column at another place.
    void moveRow(QWidget* row, qsizetype to);
    // Measures every row again, for a change that is not the rows' own (a new font for all).
    void remeasure();
    // The top of a row in the column's own coordinates, at the width the rows are placed at.
    int rowTop(qsizetype index) const { return m_tops.at(index) - m_base; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Measure {
        int width = 0;
        QList<int> heights; // one per row; -1 for a row to measure again when next asked
        int sum = 0;        // of the known heights
        qsizetype unknown = 0;
        quint64 used = 0;
    };
    static int measureRow(QWidget* row, int width);
    Measure& measure(int width) const;
    int total(const Measure& m) const;
    void rowChanged(qsizetype index);
    // Gives the rows from `from` on their places at the placed width.
    void place(qsizetype from);
    void placeStrip();

    int m_spacing;
    QWidget* m_strip;
    QList<QWidget*> m_rows;
    QList<int> m_tops; // in the strip, at m_placed
    int m_base = 0;    // the strip's offset: the top of the first row in the strip
    int m_placed = 0;  // the width the rows are placed at; 0 before the first
    // Rows below this one wait for their places (several rows may change in one pass).
    qsizetype m_unplacedFrom = -1;
    // Rows joined while the column was hidden: their parts had no size yet.
    bool m_measuredHidden = false;
    mutable std::vector<Measure> m_measures;
    mutable quint64 m_clock = 0;
};

} // namespace cw
