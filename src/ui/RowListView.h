#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QListView>
#include <QMargins>
#include <QPointer>

#include <array>
#include <vector>

namespace cw {

class RowInteraction;

// A column of rows of any height over a list model, each row painted by the item delegate:
// nothing is built per row, so memory does not grow with what the list has shown.
//
// A row is measured (the delegate's size hint at the rows' width) when it joins, when its
// data changes and when the width changes, and its height is kept for the last widths it was
// measured at. At a new width only the rows in view are measured at once; the others keep the
// height they had (an estimate) and are measured a few at a time while the thread is idle, so
// a resize step costs what is visible. Heights changing above the rows in view move nothing in
// view: the top row keeps its place, or with followsEnd the end stays in view; rows scrolled
// into view by hand grow or shrink away from a row already measured. A hidden view measures
// nothing until it is shown.
//
// With fitsContent the view has no scroll bars of its own and is as tall as all its rows (a
// list inside a page that scrolls); every row is measured, still once per width.
//
// It is a list view for what the desktop expects of a list: a screen reader reads it as a
// list of rows named by their text, with the buttons a row draws inside it, and follows the
// current row and the buttons the keyboard reaches (RowListAccessible); the selection and the
// current row are the selection model's, and a row the keys make current comes into view. Where rows go is this view's own. The list view's
// layout of its rows, which its accessibility and its scrolling read, costs next to nothing:
// its rows are all one pixel tall (a grid), so it depends on nothing but how many rows there
// are and is laid out again only when rows came or went; what it asks of a row's size, this
// view answers from the height it keeps, never by making the delegate lay the row out.
class RowListView : public QListView {
    Q_OBJECT

public:
    explicit RowListView(QWidget* parent = nullptr);
    ~RowListView() override;

    // Between two rows (the list view's own spacing, around each item, is not used).
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }
    // Room around the rows inside the viewport.
    void setContentMargins(const QMargins& margins);
    QMargins contentMargins() const { return m_margins; }
    void setFitsContent(bool fits);
    bool fitsContent() const { return m_fits; }
    // Every change (rows, data, width) ends with the last row in view; scrolling by hand
    // stays where the user put it until the next change.
    void setFollowsEnd(bool follows);
    bool followsEnd() const { return m_followsEnd; }
    void scrollToEnd();
    // Whether rows out of view are measured while the thread is idle (on by default). Off, a
    // row is measured only when it comes into view: for rows that cost much to lay out.
    void setIdleMeasuring(bool measures);
    // How far a row's drawing may reach past its place (a focus ring around it, within the
    // spacing and margins); whatever paints a row again paints that much around it. None by
    // default.
    void setRowOverhang(int pixels) { m_overhang = pixels; }
    // What a row covers when drawn: its place and the overhang around it, in the viewport.
    QRect paintedRect(const QModelIndex& index) const;

    // The row at the top of the view (while hidden, the one asked to come there); -1 for none.
    int topRow() const;
    // Puts `row` at the top, `offset` of it above the view's top edge (the end of the list
    // permitting). A hidden view does it when it is shown.
    void scrollToRow(int row, int offset = 0);

    // Measures every row again, for a change that is not the rows' own (a new font for all).
    void remeasure();
    // Measures a row again for what the view shows of it (a part opened), its top kept.
    void remeasureRow(int row);
    // How far the arrow keys and the scroll bar's arrows scroll; by default a line of text.
    void setScrollStep(int pixels);
    // The width rows are laid out at, their places in the content (estimates included) and
    // the content's height.
    int rowWidth() const { return m_width; }
    int rowTop(int row) const;
    int rowHeight(int row) const;
    int contentHeight() const;
    // Whether a row's height at the present width was measured, or is an estimate still.
    bool isMeasured(int row) const;
    bool hasEstimates() const;
    // How many rows the delegate has measured since the view was made: what a change cost.
    quint64 measureCount() const { return m_measured; }

    // The pointer, the keyboard and text selection on the rows' drawn parts, when the list
    // has them (RowInteraction); none by default.
    RowInteraction* interaction() const { return m_interaction; }

    void setModel(QAbstractItemModel* model) override;
    // The row's delegate for everything but its size, which this view answers itself.
    QAbstractItemDelegate* itemDelegateForIndex(const QModelIndex& index) const override;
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
    // Lists with drawn buttons or selectable text set theirs up in their constructor.
    void setInteraction(RowInteraction* interaction) { m_interaction = interaction; }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void initViewItemOption(QStyleOptionViewItem* option) const override;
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
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

    // After rows were placed anew (rows or heights changed, a new width): for what a subclass
    // keeps beside its rows.
    virtual void rowsSettled() {}
    // A row's height before it is measured: by default the mean of those measured so far.
    virtual int estimatedHeight(int row) const;
    // The style option a row is measured and painted with: the view's, with the row's rect.
    QStyleOptionViewItem rowOption(int row, const QRect& rect) const;
    // The first row whose bottom (with the spacing after it) is below `y`, in content
    // coordinates; the row count when there is none.
    int rowAtContentY(int y) const;

private:
    class Sizes;
    struct Size {
        int width = -1;
        int height = 0;
    };
    struct Row {
        int height = 0;     // at m_width: measured when exact, else an estimate
        bool exact = false;
        bool guessed = false; // never measured at any width: its estimate follows the others'
        std::array<Size, 3> other{}; // measured at other widths, the newest first
    };
    // What keeps still while heights change: a row and how far the view starts into it (less
    // than 0: the row starts below the view's top), or the end.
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
    int averageHeight() const;
    // Rows never measured take an estimate from those measured since: the content's height
    // (and the scroll bar) come near the real one long before every row is measured.
    void refreshGuesses();
    Row freshRow(int row) const;
    void setWidth(int width);
    Anchor anchor() const;
    // The first row in view that is measured, for a scroll by hand into rows that are not.
    Anchor measuredAnchor() const;
    void restore(const Anchor& anchor);
    // After heights or rows changed: places, the scroll range, the anchor, the rows in view
    // measured, the rest left to idle time.
    // With the rows a data change covered: when nothing moved only they are painted again.
    void settle(const Anchor& anchor, int firstChanged = -1, int lastChanged = -1);
    void measureInView(const Anchor& anchor);
    void measureAll();
    // Listens to the delegate's sizeHintChanged: the row it names is measured again.
    void watchDelegate();
    void rowSizeChanged(const QModelIndex& index);
    void updateRange();
    void scheduleIdle();
    void rowsMoved(int start, int end, int to);
    void rowsRemoved();
    const std::vector<int>& tops() const;
    int valueNow() const;
    // A row's place in the content.
    QRect contentRect(const QModelIndex& index) const;
    bool canBeCurrent(int row) const;

    int m_spacing = 0;
    QMargins m_margins;
    bool m_fits = false;
    bool m_followsEnd = false;
    bool m_idleMeasuring = true;
    int m_scrollStep = 0;
    int m_overhang = 0;
    int m_width = 0; // 0 before the view has a size
    // Heights asked at other widths (a layout trying sizes) are kept even from const calls.
    mutable std::vector<Row> m_rows;
    mutable std::vector<int> m_tops; // content y of each row, valid unless m_topsDirty
    mutable bool m_topsDirty = true;
    mutable quint64 m_measured = 0;
    mutable qint64 m_measuredSum = 0; // of the heights measured, for estimates
    mutable qint64 m_measuredRows = 0;
    int m_guessedAt = 0; // the mean height the estimates were last taken at
    mutable std::array<int, 2> m_asked{}; // widths a parent's layout asked at, besides m_width
    bool m_settling = false;
    bool m_heightsMoved = false; // a measured height differed from the one the row had
    Anchor m_removal; // between rowsAboutToBeRemoved and rowsRemoved
    Anchor m_pending; // asked for while hidden
    int m_idleFrom = 0;
    QBasicTimer m_idle;
    QElapsedTimer m_widthChanged;
    RowInteraction* m_interaction = nullptr;
    Sizes* m_sizes;
    QPointer<QAbstractItemDelegate> m_watched;
    // The list view's own layout waits for rows that came or went.
    bool m_gridStale = true;
};

} // namespace cw
