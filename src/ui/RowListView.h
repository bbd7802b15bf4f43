#pragma once

#include <QAbstractItemView>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QMargins>

#include <array>
#include <vector>

namespace cw {

// A column of rows of any height over a list model, each row painted by the item delegate:
// nothing is built per row, so memory does not grow with what the list has shown.
//
// A row is measured (the delegate's size hint at the rows' width) when it joins, when its
// data changes and when the width changes, and its height is kept for the last widths it was
// measured at. At a new width only the rows in view are measured at once; the others keep the
// height they had (an estimate) and are measured a few at a time while the thread is idle, so
// a resize step costs what is visible. Heights changing above the rows in view move nothing in
// view: the top row keeps its place, or with followsEnd the end stays in view. A hidden view
// measures nothing until it is shown.
//
// With fitsContent the view has no scroll bars of its own and is as tall as all its rows (a
// list inside a page that scrolls); every row is measured, still once per width.
class RowListView : public QAbstractItemView {
    Q_OBJECT

public:
    explicit RowListView(QWidget* parent = nullptr);

    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }
    // Room around the rows inside the viewport.
    void setContentMargins(const QMargins& margins);
    void setFitsContent(bool fits);
    bool fitsContent() const { return m_fits; }
    // Every change (rows, data, width) ends with the last row in view; scrolling by hand
    // stays where the user put it until the next change.
    void setFollowsEnd(bool follows);
    bool followsEnd() const { return m_followsEnd; }
    void scrollToEnd();

    // Measures every row again, for a change that is not the rows' own (a new font for all).
    void remeasure();
    // The width rows are laid out at, their places in the content (estimates included) and
    // the content's height.
    int rowWidth() const { return m_width; }
    int rowTop(int row) const;
    int rowHeight(int row) const;
    int contentHeight() const;
    // Whether some row's height at the present width is still an estimate.
    bool hasEstimates() const;
    // How many rows the delegate has measured since the view was made: what a change cost.
    quint64 measureCount() const { return m_measured; }

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;
    void doItemsLayout() override;

    bool hasHeightForWidth() const override { return m_fits; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;

    // After rows were placed anew (rows or heights changed, a new width): for what a subclass
    // keeps beside its rows.
    virtual void rowsSettled() {}
    // The style option a row is measured and painted with: the view's, with the row's rect.
    QStyleOptionViewItem rowOption(int row, const QRect& rect) const;
    // The first row whose bottom (with the spacing after it) is below `y`, in content
    // coordinates; the row count when there is none.
    int rowAtContentY(int y) const;

private:
    struct Size {
        int width = -1;
        int height = 0;
    };
    struct Row {
        int height = 0;     // at m_width: measured when exact, else an estimate
        bool exact = false;
        std::array<Size, 3> other{}; // measured at other widths, the newest first
    };
    // What keeps still while heights change: a row and how far into it the view starts, or
    // the end.
    struct Anchor {
        int row = -1;
        int offset = 0;
        bool end = false;
    };

    int measure(int row, int width) const;
    // Keeps a height measured at a width other than the present one, the newest first.
    static void remember(Row& row, int width, int height);
    // A row measured at the present width.
    void place(Row& row, int height);
    int estimate() const;
    void setWidth(int width);
    Anchor anchor() const;
    void restore(const Anchor& anchor);
    // After heights or rows changed: places, the scroll range, the anchor, the rows in view
    // measured, the rest left to idle time.
    // With the rows a data change covered: when nothing moved only they are painted again.
    void settle(const Anchor& anchor, int firstChanged = -1, int lastChanged = -1);
    void measureInView(const Anchor& anchor);
    void measureAll();
    void updateRange();
    void scheduleIdle();
    void rowsMoved(int start, int end, int to);
    void rowsRemoved();
    const std::vector<int>& tops() const;
    int valueNow() const;

    int m_spacing = 0;
    QMargins m_margins;
    bool m_fits = false;
    bool m_followsEnd = false;
    int m_width = 0; // 0 before the view has a size
    // Heights asked at other widths (a layout trying sizes) are kept even from const calls.
    mutable std::vector<Row> m_rows;
    mutable std::vector<int> m_tops; // content y of each row, valid unless m_topsDirty
    mutable bool m_topsDirty = true;
    mutable quint64 m_measured = 0;
    mutable qint64 m_measuredSum = 0; // of the heights measured, for estimates
    mutable qint64 m_measuredRows = 0;
    mutable std::array<int, 2> m_asked{}; // widths a parent's layout asked at, besides m_width
    bool m_settling = false;
    bool m_heightsMoved = false; // a measured height differed from the one the row had
    Anchor m_removal; // between rowsAboutToBeRemoved and rowsRemoved
    int m_idleFrom = 0;
    QBasicTimer m_idle;
    QElapsedTimer m_widthChanged;
};

} // namespace cw
