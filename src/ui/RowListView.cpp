#include "ui/RowListView.h"

#include "ui/RowInteraction.h"
#include "ui/RowListAccessible.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace cw {

namespace {

// Idle measuring gives the thread back after this long, so input and paints go first.
constexpr qint64 idleSliceNs = 3'000'000;
// While the width keeps changing (a window dragged wider) the rows out of view wait: each new
// width would make their heights stale again.
constexpr qint64 widthSettleMs = 150;
// Measuring the rows in view can bring more rows into view (rows turned out shorter); it
// settles in a pass or two, and never takes more than this.
constexpr int inViewPasses = 8;

} // namespace

// What the list view asks of its rows' sizes is answered with the heights the view keeps (its
// layout has no use for them: its rows are a grid); the rest is the row's delegate's.
class RowListView::Sizes : public QAbstractItemDelegate {
public:
    explicit Sizes(RowListView* view) : QAbstractItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const bool known = index.isValid() && index.row() < int(m_view->m_rows.size());
        return {m_view->m_width, known ? m_view->m_rows[size_t(index.row())].height : m_view->averageHeight()};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        delegate(index)->paint(painter, option, index);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return delegate(index)->createEditor(parent, option, index);
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override { delegate(index)->destroyEditor(editor, index); }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override { delegate(index)->setEditorData(editor, index); }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        delegate(index)->setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        delegate(index)->updateEditorGeometry(editor, option, index);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        return delegate(index)->editorEvent(event, model, option, index);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        return delegate(index)->helpEvent(event, view, option, index);
    }
    QList<int> paintingRoles() const override { return m_view->itemDelegate() ? m_view->itemDelegate()->paintingRoles() : QList<int>(); }

private:
    QAbstractItemDelegate* delegate(const QModelIndex& index) const { return m_view->QListView::itemDelegateForIndex(index); }

    RowListView* m_view;
};

RowListView::RowListView(QWidget* parent) : QListView(parent), m_sizes(new Sizes(this))
{
    RowListAccessible::install();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setAutoScroll(false);
    // The list view's own layout (which row has which place in the list, for its
    // accessibility and its scrolling) places every row on one pixel of a grid: a step per row
    // when rows come or go, no measuring.
    setUniformItemSizes(true);
    setGridSize(QSize(1, 1));
}

RowListView::~RowListView() = default;

void RowListView::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    settle(anchor());
}

void RowListView::setContentMargins(const QMargins& margins)
{
    if (margins == m_margins)
        return;
    const Anchor kept = anchor();
    m_margins = margins;
    setWidth(std::max(0, viewport()->width() - margins.left() - margins.right()));
    settle(kept);
}

void RowListView::setFitsContent(bool fits)
{
    m_fits = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    QSizePolicy policy = sizePolicy();
    if (fits) {
        policy = QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
    }
    setSizePolicy(policy);
    settle(anchor());
}

void RowListView::setFollowsEnd(bool follows)
{
    m_followsEnd = follows;
    if (follows)
        scrollToEnd();
}

void RowListView::scrollToEnd() { settle(Anchor{-1, 0, true}); }

void RowListView::setIdleMeasuring(bool measures)
{
    m_idleMeasuring = measures;
    scheduleIdle();
}

int RowListView::topRow() const
{
    if (m_pending.row >= 0)
        return m_pending.row;
    if (m_rows.empty())
        return -1;
    return std::min(rowAtContentY(valueNow()), int(m_rows.size()) - 1);
}

void RowListView::scrollToRow(int row, int offset)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const Anchor wanted{row, offset, false};
    if (!isVisible() || m_width <= 0) {
        m_pending = wanted;
        return;
    }
    m_pending = {};
    settle(wanted);
}

void RowListView::remeasure()
{
    for (Row& row : m_rows) {
        row.exact = false;
        row.other = {};
    }
    m_idleFrom = 0;
    settle(anchor());
}

void RowListView::remeasureRow(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[size_t(row)].exact = false;
    m_rows[size_t(row)].other = {};
    settle(anchor());
}

void RowListView::setScrollStep(int pixels)
{
    m_scrollStep = pixels;
    updateRange();
}

const std::vector<int>& RowListView::tops() const
{
    if (m_topsDirty) {
        m_tops.resize(m_rows.size());
        int y = m_margins.top();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            m_tops[i] = y;
            y += m_rows[i].height + m_spacing;
        }
        m_topsDirty = false;
    }
    return m_tops;
}

int RowListView::rowTop(int row) const { return tops().at(size_t(row)); }

int RowListView::rowHeight(int row) const { return m_rows.at(size_t(row)).height; }

bool RowListView::isMeasured(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_width > 0 && m_rows[size_t(row)].exact;
}

int RowListView::contentHeight() const
{
    if (m_rows.empty())
        return 0;
    return tops().back() + m_rows.back().height + m_margins.bottom();
}

bool RowListView::hasEstimates() const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [](const Row& row) { return !row.exact; });
}

int RowListView::valueNow() const { return m_fits ? 0 : verticalScrollBar()->value(); }

int RowListView::verticalOffset() const { return valueNow(); }

int RowListView::rowAtContentY(int y) const
{
    const std::vector<int>& t = tops();
    // Rows are ordered by their tops; a row owns the spacing below it.
    const auto it = std::upper_bound(t.cbegin(), t.cend(), y);
    if (it == t.cbegin())
        return 0;
    const int row = int(it - t.cbegin()) - 1;
    return t[size_t(row)] + m_rows[size_t(row)].height + m_spacing > y ? row : row + 1;
}

void RowListView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QListView::initViewItemOption(option);
    // A row is as wide as the rows are laid out: what the list view asks the delegate with
    // gets the same answer as the rows' own measuring.
    option->rect = QRect(m_margins.left(), 0, m_width, 0);
}

QStyleOptionViewItem RowListView::rowOption(int row, const QRect& rect) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rect;
    option.index = model()->index(row, 0, rootIndex());
    if (selectionModel() && selectionModel()->isSelected(option.index))
        option.state |= QStyle::State_Selected;
    if (option.index == currentIndex() && hasFocus())
        option.state |= QStyle::State_HasFocus;
    return option;
}

int RowListView::measure(int row, int width) const
{
    QStyleOptionViewItem option = rowOption(row, QRect(0, 0, width, 0));
    const int height = std::max(0, QListView::itemDelegateForIndex(option.index)->sizeHint(option, option.index).height());
    ++m_measured;
    m_measuredSum += height;
    ++m_measuredRows;
    return height;
}

int RowListView::averageHeight() const
{
    return m_measuredRows > 0 ? int(m_measuredSum / m_measuredRows) : fontMetrics().height();
}

int RowListView::estimatedHeight(int) const { return averageHeight(); }

RowListView::Row RowListView::freshRow(int row) const { return Row{estimatedHeight(row), false, true, {}}; }

void RowListView::refreshGuesses()
{
    if (m_measuredRows == 0)
        return;
    const int average = averageHeight();
    if (m_guessedAt > 0 && std::abs(average - m_guessedAt) * 8 < m_guessedAt)
        return;
    m_guessedAt = average;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        Row& entry = m_rows[row];
        if (entry.guessed) {
            entry.height = estimatedHeight(int(row));
            m_topsDirty = true;
        }
    }
}

void RowListView::place(Row& row, int height)
{
    if (height != row.height)
        m_heightsMoved = true;
    row.height = height;
    row.exact = true;
    row.guessed = false;
}

void RowListView::remember(Row& row, int width, int height)
{
    auto last = std::find_if(row.other.begin(), row.other.end(), [&](const Size& size) { return size.width == width; });
    if (last == row.other.end())
        --last;
    std::move_backward(row.other.begin(), last, last + 1);
    row.other[0] = {width, height};
}

void RowListView::setWidth(int width)
{
    if (width == m_width)
        return;
    for (Row& row : m_rows) {
        if (row.exact && m_width > 0)
            remember(row, m_width, row.height);
        row.exact = false;
        for (const Size& known : row.other) {
            if (known.width == width) {
                row.height = known.height;
                row.exact = true;
                break;
            }
        }
    }
    m_width = width;
    m_idleFrom = 0;
    m_topsDirty = true;
    m_widthChanged.start();
}

RowListView::Anchor RowListView::anchor() const
{
    if (m_followsEnd)
        return {-1, 0, true};
    if (m_pending.row >= 0)
        return m_pending;
    if (m_rows.empty() || m_fits)
        return {};
    const int value = valueNow();
    const int row = std::min(rowAtContentY(value), int(m_rows.size()) - 1);
    return {row, value - tops()[size_t(row)], false};
}

RowListView::Anchor RowListView::measuredAnchor() const
{
    // A row already measured stays where it is: rows coming into view above it (scrolling
    // up) or below it grow or shrink away from it, and a page up lands right above the page
    // it left, whose first row sat just below the view.
    const int value = valueNow();
    const int bottom = value + viewport()->height();
    const std::vector<int>& places = tops();
    for (int row = rowAtContentY(value); row < int(m_rows.size()) && places[size_t(row)] <= bottom; ++row)
        if (m_rows[size_t(row)].exact)
            return {row, value - places[size_t(row)], false};
    const int top = std::min(rowAtContentY(value), int(m_rows.size()) - 1);
    return {top, value - places[size_t(top)], false};
}

void RowListView::restore(const Anchor& anchor)
{
    if (m_fits)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (anchor.end) {
        bar->setValue(bar->maximum());
    } else if (anchor.row >= 0 && anchor.row < int(m_rows.size())) {
        // A narrower width may leave less of the top row (and the spacing it owns) than the
        // view had above it.
        const int offset = std::min(anchor.offset, std::max(0, m_rows[size_t(anchor.row)].height + m_spacing - 1));
        bar->setValue(tops()[size_t(anchor.row)] + offset);
    }
}

void RowListView::updateRange()
{
    if (m_fits)
        return;
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(std::max(1, m_scrollStep > 0 ? m_scrollStep : fontMetrics().height()));
    bar->setRange(0, std::max(0, contentHeight() - page));
}

void RowListView::measureAll()
{
    if (m_width <= 0)
        return;
    std::vector<int> measured;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        Row& entry = m_rows[row];
        if (entry.exact)
            continue;
        place(entry, measure(int(row), m_width));
        m_topsDirty = true;
        measured.push_back(int(row));
    }
    // The parent's layout asks again at the widths it tries (a scroll area with and without
    // its scroll bar): measured now, with the change, rather than when asked. A width at a
    // time, so a delegate that keeps what it laid out at one width goes on using it.
    for (const int width : m_asked) {
        if (width <= 0 || width == m_width)
            continue;
        for (const int row : measured)
            remember(m_rows[size_t(row)], width, measure(row, width));
    }
}

void RowListView::measureInView(const Anchor& anchor)
{
    for (int pass = 0; pass < inViewPasses; ++pass) {
        updateRange();
        restore(anchor);
        const int value = valueNow();
        const int bottom = value + viewport()->height();
        const std::vector<int>& places = tops();
        bool measured = false;
        // The anchor's own row first: where it ends decides what else is in view.
        if (!anchor.end && anchor.row >= 0 && anchor.row < int(m_rows.size()) && !m_rows[size_t(anchor.row)].exact) {
            place(m_rows[size_t(anchor.row)], measure(anchor.row, m_width));
            m_topsDirty = true;
            continue;
        }
        // Down from the top row, each row placed by the height it turned out to have: what is
        // measured is what shows, however far off the estimates were.
        int row = rowAtContentY(value);
        for (int y = row < int(m_rows.size()) ? places[size_t(row)] : bottom; row < int(m_rows.size()) && y < bottom; ++row) {
            Row& entry = m_rows[size_t(row)];
            if (!entry.exact) {
                place(entry, measure(row, m_width));
                measured = true;
            }
            y += entry.height + m_spacing;
        }
        if (!measured)
            break;
        m_topsDirty = true;
        refreshGuesses();
    }
}

void RowListView::watchDelegate()
{
    QAbstractItemDelegate* delegate = itemDelegate();
    if (delegate == m_watched)
        return;
    if (m_watched)
        disconnect(m_watched, &QAbstractItemDelegate::sizeHintChanged, this, nullptr);
    m_watched = delegate;
    if (delegate)
        connect(delegate, &QAbstractItemDelegate::sizeHintChanged, this, &RowListView::rowSizeChanged);
}

void RowListView::rowSizeChanged(const QModelIndex& index)
{
    // A delegate that cannot say which row changed has changed them all.
    if (!index.isValid()) {
        remeasure();
        return;
    }
    if (index.model() == model() && index.parent() == rootIndex())
        remeasureRow(index.row());
}

void RowListView::settle(const Anchor& anchor, int firstChanged, int lastChanged)
{
    watchDelegate();
    const int valueBefore = valueNow();
    m_heightsMoved = false;
    m_settling = true;
    m_topsDirty = true;
    if (m_fits) {
        measureAll();
        updateGeometry();
    } else if (isVisible() && m_width > 0) {
        m_pending = {};
        measureInView(anchor);
    } else {
        updateRange();
        restore(anchor);
    }
    m_settling = false;
    scheduleIdle();
    if (firstChanged >= 0 && !m_heightsMoved && valueNow() == valueBefore) {
        // Only what those rows show changed: nothing else moved, nothing else is painted.
        for (int row = firstChanged; row <= lastChanged && row < int(m_rows.size()); ++row)
            viewport()->update(paintedRect(model()->index(row, 0, rootIndex())));
    } else {
        viewport()->update();
    }
    if (m_interaction && valueNow() != valueBefore)
        m_interaction->scrolled();
    rowsSettled();
}

void RowListView::scheduleIdle()
{
    if (m_fits || !m_idleMeasuring || !isVisible() || m_width <= 0 || !hasEstimates()) {
        m_idle.stop();
        return;
    }
    const qint64 wait = m_widthChanged.isValid() ? std::max<qint64>(0, widthSettleMs - m_widthChanged.elapsed()) : 0;
    m_idle.start(int(wait), this);
}

void RowListView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_idle.timerId()) {
        QListView::timerEvent(event);
        return;
    }
    if (m_widthChanged.isValid() && m_widthChanged.elapsed() < widthSettleMs) {
        scheduleIdle();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const Anchor kept = anchor();
    const int count = int(m_rows.size());
    bool measured = false;
    int row = std::clamp(m_idleFrom, 0, count);
    // From where the last slice stopped to the end, then once more from the start for rows
    // changed behind it meanwhile.
    for (int visited = 0; visited < count && clock.nsecsElapsed() < idleSliceNs; ++visited, ++row) {
        if (row >= count)
            row = 0;
        Row& entry = m_rows[size_t(row)];
        if (entry.exact)
            continue;
        place(entry, measure(row, m_width));
        measured = true;
    }
    m_idleFrom = row;
    if (measured) {
        m_topsDirty = true;
        refreshGuesses();
        const int before = valueNow();
        m_settling = true;
        updateRange();
        restore(kept);
        m_settling = false;
        if (valueNow() != before)
            viewport()->update();
    }
    scheduleIdle();
}

void RowListView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent) {
        if (!parent.isValid())
            rowsRemoved();
    });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex& parent, int start, int end, const QModelIndex& destination, int to) {
                if (!parent.isValid() && !destination.isValid())
                    rowsMoved(start, end, to);
            });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        m_gridStale = true;
        remeasure();
    });
    reset();
}

void RowListView::reset()
{
    QListView::reset();
    m_gridStale = true;
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    m_rows.clear();
    m_rows.reserve(size_t(count));
    for (int row = 0; row < count; ++row)
        m_rows.push_back(freshRow(row));
    m_idleFrom = 0;
    m_topsDirty = true;
    m_pending = {};
    if (m_interaction)
        m_interaction->rowsGone();
    // From the very top, above the first row's margin.
    settle(m_followsEnd ? Anchor{-1, 0, true} : Anchor{0, -m_margins.top(), false});
}

QAbstractItemDelegate* RowListView::itemDelegateForIndex(const QModelIndex&) const { return m_sizes; }

void RowListView::doItemsLayout()
{
    // The list view asks for a layout after a new delegate (and on every sizeHintChanged of
    // it): the delegate is listened to from then on. A size change it sent before it was
    // listened to cannot say which row it was about: all rows are measured again.
    if (QAbstractItemDelegate* delegate = itemDelegate(); delegate != m_watched) {
        watchDelegate();
        if (sender() == delegate)
            remeasure();
    }
    // Asked for after a new model or a layout change; rows already known keep their sizes.
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count != int(m_rows.size())) {
        m_rows.clear();
        for (int row = 0; row < count; ++row)
            m_rows.push_back(freshRow(row));
        m_idleFrom = 0;
        m_topsDirty = true;
        m_gridStale = true;
        settle(anchor());
    }
    // Also asked for after every change of a row's data, which moves nothing in a grid: laying
    // it out again would only paint every row anew.
    if (std::exchange(m_gridStale, false))
        QListView::doItemsLayout();
}

void RowListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    m_gridStale = true;
    if (parent.isValid())
        return;
    Anchor kept = anchor();
    const int count = end - start + 1;
    // The row at the top keeps its place, unless the new rows come right above it while the
    // view shows its top edge: then they show.
    if (!kept.end && (kept.row > start || (kept.row == start && kept.offset > 0)))
        kept.row += count;
    if (m_pending.row >= start) {
        // The row asked to come to the top goes on being that row.
        m_pending.row += count;
        kept = m_pending;
    }
    std::vector<Row> fresh;
    fresh.reserve(size_t(count));
    for (int row = start; row <= end; ++row)
        fresh.push_back(freshRow(row));
    m_rows.insert(m_rows.begin() + start, fresh.begin(), fresh.end());
    if (m_idleFrom > start)
        m_idleFrom += count;
    if (m_interaction)
        m_interaction->rowsGone();
    settle(kept);
}

void RowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QListView::rowsAboutToBeRemoved(parent, start, end);
    m_gridStale = true;
    if (parent.isValid())
        return;
    Anchor kept = anchor();
    const int count = end - start + 1;
    if (!kept.end && kept.row >= 0) {
        if (kept.row > end) {
            kept.row -= count;
        } else if (kept.row >= start) {
            // What was below the removed rows comes up to the top.
            kept.row = start;
            kept.offset = 0;
        }
        if (kept.row >= int(m_rows.size()) - count)
            kept.row = int(m_rows.size()) - count - 1;
    }
    m_rows.erase(m_rows.begin() + start, m_rows.begin() + end + 1);
    m_idleFrom = m_idleFrom > end ? m_idleFrom - count : std::min(m_idleFrom, start);
    m_topsDirty = true;
    if (m_pending.row > end)
        m_pending.row -= count;
    else if (m_pending.row >= start)
        m_pending = {};
    // Placed once the model has let the rows go, when indexes match the rows again.
    m_removal = kept;
}

void RowListView::rowsRemoved()
{
    if (m_interaction)
        m_interaction->rowsGone();
    settle(m_removal);
}

void RowListView::rowsMoved(int start, int end, int to)
{
    m_gridStale = true;
    const Anchor kept = anchor();
    const auto first = m_rows.begin() + start;
    const auto last = m_rows.begin() + end + 1;
    const auto place = m_rows.begin() + to;
    int row = kept.row;
    if (to < start) {
        std::rotate(place, first, last);
        if (row >= to && row < start)
            row += end - start + 1;
        else if (row >= start && row <= end)
            row -= start - to;
    } else if (to > end + 1) {
        std::rotate(first, last, place);
        if (row > end && row < to)
            row -= end - start + 1;
        else if (row >= start && row <= end)
            row += to - end - 1;
    }
    if (m_interaction)
        m_interaction->rowsGone();
    settle({row, kept.offset, kept.end});
}

void RowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || topLeft.parent().isValid())
        return;
    const int last = std::min(bottomRight.row(), int(m_rows.size()) - 1);
    if (m_interaction)
        m_interaction->rowsChanged(topLeft.row(), last);
    // What only a screen reader reads changes nothing painted.
    if (roles.size() == 1 && roles.first() == Qt::AccessibleTextRole)
        return;
    const Anchor kept = anchor();
    for (int row = topLeft.row(); row <= last; ++row) {
        m_rows[size_t(row)].exact = false;
        m_rows[size_t(row)].other = {};
    }
    settle(kept, topLeft.row(), last);
}

void RowListView::updateGeometries()
{
    // The list view sets its scroll bars from its contents' size: these rows'.
    resizeContents(viewport()->width(), contentHeight());
    QListView::updateGeometries();
    updateRange();
}

QRect RowListView::contentRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= int(m_rows.size()))
        return {};
    return {m_margins.left(), rowTop(index.row()), m_width, m_rows[size_t(index.row())].height};
}

QRect RowListView::visualRect(const QModelIndex& index) const
{
    return contentRect(index).translated(0, -valueNow());
}

QRect RowListView::paintedRect(const QModelIndex& index) const
{
    const QRect place = visualRect(index);
    return place.isNull() ? place : place.adjusted(-m_overhang, -m_overhang, m_overhang, m_overhang);
}

QModelIndex RowListView::indexAt(const QPoint& point) const
{
    if (!model() || m_rows.empty())
        return {};
    const int y = point.y() + valueNow();
    const int row = rowAtContentY(y);
    if (row >= int(m_rows.size()) || y < tops()[size_t(row)] || y >= tops()[size_t(row)] + m_rows[size_t(row)].height
        || point.x() < m_margins.left() || point.x() >= m_margins.left() + m_width)
        return {};
    return model()->index(row, 0, rootIndex());
}

void RowListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (m_fits || !index.isValid() || index.row() >= int(m_rows.size()))
        return;
    const int row = index.row();
    if (isVisible() && m_width > 0 && !m_rows[size_t(row)].exact) {
        // Measured first: where it ends decides where the view goes.
        place(m_rows[size_t(row)], measure(row, m_width));
        m_topsDirty = true;
        m_settling = true;
        updateRange();
        m_settling = false;
    }
    const int top = rowTop(row);
    const int height = m_rows[size_t(row)].height;
    const int page = viewport()->height();
    const int value = valueNow();
    switch (hint) {
    case PositionAtTop: scrollToRow(row, 0); break;
    case PositionAtBottom: scrollToRow(row, height - page); break;
    case PositionAtCenter: scrollToRow(row, height / 2 - page / 2); break;
    case EnsureVisible:
        // Up to the first row, the list shows its top with the margin above it.
        if (top < value || height > page)
            scrollToRow(row, row == 0 ? -m_margins.top() : 0);
        else if (top + height > value + page)
            scrollToRow(row, height - page);
        break;
    }
}

bool RowListView::canBeCurrent(int row) const
{
    // A list that selects passes over rows that cannot be selected (a heading).
    if (selectionMode() == NoSelection)
        return true;
    return model()->flags(model()->index(row, 0, rootIndex())) & Qt::ItemIsSelectable;
}

QModelIndex RowListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = int(m_rows.size());
    if (!model() || count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int from = current.isValid() ? current.row() : -1;
    const int page = std::max(1, viewport()->height());
    int row = from;
    int step = 1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = from < 0 ? 0 : from - 1;
        step = -1;
        break;
    case MoveDown:
    case MoveNext: row = from + 1; break;
    case MoveHome: row = 0; break;
    case MoveEnd:
        row = count - 1;
        step = -1;
        break;
    case MovePageUp:
        row = from < 0 ? 0 : rowAtContentY(std::max(0, rowTop(from) - page));
        step = -1;
        break;
    case MovePageDown: row = from < 0 ? 0 : rowAtContentY(rowTop(from) + page); break;
    default: break;
    }
    row = std::clamp(row, 0, count - 1);
    // Past the rows that cannot be current, the way it went; at either end, back the other way.
    for (const int direction : {step, -step}) {
        for (int at = row; at >= 0 && at < count; at += direction)
            if (canBeCurrent(at))
                return at == from && direction != step ? current : model()->index(at, 0, rootIndex());
    }
    return current;
}

void RowListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    if (!selectionModel() || m_rows.empty())
        return;
    const QRect area = rect.normalized();
    const int value = valueNow();
    const int first = std::min(rowAtContentY(area.top() + value), int(m_rows.size()) - 1);
    const int last = std::min(rowAtContentY(area.bottom() + value), int(m_rows.size()) - 1);
    selectionModel()->select(QItemSelection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex())),
                             flags);
}

QRegion RowListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || m_rows.empty())
            continue;
        const int first = std::max(0, range.top());
        const int last = std::min(range.bottom(), int(m_rows.size()) - 1);
        if (first > last)
            continue;
        const int top = rowTop(first) - valueNow();
        const int bottom = rowTop(last) + m_rows[size_t(last)].height - valueNow();
        region += QRect(m_margins.left(), top, m_width, bottom - top);
    }
    return region;
}

int RowListView::heightForWidth(int width) const
{
    const int rowWidth = std::max(0, width - m_margins.left() - m_margins.right());
    if (rowWidth != m_width && m_asked[0] != rowWidth) {
        m_asked[1] = m_asked[0];
        m_asked[0] = rowWidth;
    }
    if (m_rows.empty())
        return 0;
    int sum = m_margins.top() + m_margins.bottom() + m_spacing * int(m_rows.size() - 1);
    for (size_t row = 0; row < m_rows.size(); ++row) {
        Row& entry = m_rows[size_t(row)];
        if (rowWidth == m_width && entry.exact) {
            sum += entry.height;
            continue;
        }
        const auto known = std::find_if(entry.other.cbegin(), entry.other.cend(),
                                         [&](const Size& size) { return size.width == rowWidth; });
        int height = 0;
        if (known != entry.other.cend()) {
            height = known->height;
        } else {
            // Asked at another width (a layout trying a size): kept for when the view gets it.
            height = measure(int(row), rowWidth);
            remember(entry, rowWidth, height);
        }
        sum += height;
    }
    return sum;
}

QSize RowListView::sizeHint() const
{
    if (!m_fits)
        return QListView::sizeHint();
    const int width = m_width > 0 ? m_width + m_margins.left() + m_margins.right() : 240;
    return {width, heightForWidth(width)};
}

QSize RowListView::minimumSizeHint() const
{
    if (!m_fits)
        return QListView::minimumSizeHint();
    return {0, 0};
}

void RowListView::paintEvent(QPaintEvent* event)
{
    if (!model() || m_rows.empty() || m_width <= 0)
        return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int value = valueNow();
    const std::vector<int>& places = tops();
    // Rows beside the area reach into it by their overhang.
    for (int row = rowAtContentY(std::max(0, area.top() - m_overhang + value)); row < int(m_rows.size()); ++row) {
        const int top = places[size_t(row)] - value;
        if (top - m_overhang > area.bottom())
            break;
        const QStyleOptionViewItem option = rowOption(row, QRect(m_margins.left(), top, m_width, m_rows[size_t(row)].height));
        QListView::itemDelegateForIndex(option.index)->paint(&painter, option, option.index);
    }
}

void RowListView::resizeEvent(QResizeEvent* event)
{
    const Anchor kept = anchor();
    m_settling = true;
    QListView::resizeEvent(event);
    m_settling = false;
    setWidth(std::max(0, viewport()->width() - m_margins.left() - m_margins.right()));
    settle(kept);
}

void RowListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    // Changes while hidden left their rows unmeasured.
    settle(anchor());
}

void RowListView::hideEvent(QHideEvent* event)
{
    QListView::hideEvent(event);
    m_idle.stop();
}

void RowListView::scrollContentsBy(int dx, int dy)
{
    if (m_settling) {
        // The rows in view keep their places while the heights above them change: no pixels
        // move, the view is drawn anew once it settled.
        viewport()->update();
        return;
    }
    // Where the list view's own layout of the rows still waits (rows came or went this turn)
    // it moves no pixels; the change that made it wait has the whole view painted anew.
    QListView::scrollContentsBy(dx, dy);
    if (!isVisible() || m_rows.empty())
        return;
    // Scrolled by hand into rows not yet measured at this width: they are measured now, a
    // row already measured keeping its place.
    const int value = valueNow();
    const int bottom = value + viewport()->height();
    const std::vector<int>& places = tops();
    for (int row = rowAtContentY(value); row < int(m_rows.size()) && places[size_t(row)] < bottom; ++row) {
        if (!m_rows[size_t(row)].exact) {
            m_settling = true;
            measureInView(measuredAnchor());
            m_settling = false;
            viewport()->update();
            scheduleIdle();
            break;
        }
    }
    if (m_interaction)
        m_interaction->scrolled();
}

bool RowListView::event(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // Rows are drawn in fonts from the view's or the application's: all change size.
        const bool handled = QListView::event(event);
        remeasure();
        return handled;
    }
    if (m_interaction && event->type() == QEvent::ShortcutOverride
        && m_interaction->shortcutOverride(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

bool RowListView::viewportEvent(QEvent* event)
{
    if (m_interaction) {
        switch (event->type()) {
        case QEvent::ToolTip:
            if (m_interaction->toolTip(static_cast<QHelpEvent*>(event)))
                return true;
            break;
        case QEvent::Leave: m_interaction->leave(); break;
        default: break;
        }
    }
    return QListView::viewportEvent(event);
}

void RowListView::mousePressEvent(QMouseEvent* event)
{
    if (m_interaction && m_interaction->mousePress(event))
        return;
    if (event->button() == Qt::RightButton) {
        // A row's menu acts on the row under the pointer, whichever is selected: the right
        // button neither selects a row nor makes it current.
        event->accept();
        return;
    }
    if (const QModelIndex index = indexAt(event->position().toPoint()); index.isValid() && !canBeCurrent(index.row())) {
        // Nothing happens on a row that cannot be selected.
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void RowListView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_interaction && m_interaction->mouseMove(event))
        return;
    QListView::mouseMoveEvent(event);
}

void RowListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_interaction && m_interaction->mouseRelease(event))
        return;
    if (event->button() == Qt::RightButton) {
        event->accept(); // nor does its release, over the row the left button last pressed
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void RowListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_interaction && m_interaction->mouseDoubleClick(event))
        return;
    if (event->button() == Qt::RightButton) {
        event->accept(); // nor a second press of it
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void RowListView::keyPressEvent(QKeyEvent* event)
{
    if (m_interaction && m_interaction->keyPress(event))
        return;
    const QPersistentModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    // The row the keys moved to comes into view, as in any list. Only the keys scroll to it
    // (the list view's autoScroll is off): a current row the window sets, as when it brings
    // its list up to date, leaves the view where the user had it.
    if (const QModelIndex now = currentIndex(); now.isValid() && now != before) {
        if (m_interaction)
            m_interaction->currentMoved();
        scrollTo(now);
    }
}

void RowListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_interaction && m_interaction->contextMenu(event))
        return;
    QListView::contextMenuEvent(event);
}

void RowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The list view's own report names the row by its place in its own layout, which waits
    // for rows that came; and the keyboard may be on a button of the row rather than the row.
    QAbstractItemView::currentChanged(current, previous);
    if (m_overhang > 0 && isVisible()) {
        viewport()->update(paintedRect(previous));
        viewport()->update(paintedRect(current));
    }
    // A new current row is heard while the keyboard is on it, not on a button (that stays).
    if (current.isValid() && !(m_interaction && m_interaction->focusedButton().valid()))
        RowListAccessible::focusMoved(this);
}

void RowListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    if (m_interaction)
        m_interaction->focusIn(event);
    // The focus event the widget sends for itself comes after this and tells what inside it
    // has the focus (its current row or a button); where none comes (back from a menu), that
    // is told right after.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(
            this, [this] { RowListAccessible::focusMoved(this, true); }, Qt::QueuedConnection);
}

void RowListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    if (m_interaction)
        m_interaction->focusOut(event);
}

bool RowListView::focusNextPrevChild(bool next)
{
    if (m_interaction && m_interaction->focusNextPrev(next))
        return true;
    return QListView::focusNextPrevChild(next);
}

} // namespace cw
