#include "ui/RowListView.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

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

RowListView::RowListView(QWidget* parent) : QAbstractItemView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setAutoScroll(false);
}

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

void RowListView::remeasure()
{
    for (Row& row : m_rows) {
        row.exact = false;
        row.other = {};
    }
    m_idleFrom = 0;
    settle(anchor());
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
    const int height = std::max(0, itemDelegate()->sizeHint(option, option.index).height());
    ++m_measured;
    m_measuredSum += height;
    ++m_measuredRows;
    return height;
}

int RowListView::estimate() const
{
    return m_measuredRows > 0 ? int(m_measuredSum / m_measuredRows) : fontMetrics().height();
}

void RowListView::place(Row& row, int height)
{
    if (height != row.height)
        m_heightsMoved = true;
    row.height = height;
    row.exact = true;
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
    if (m_rows.empty() || m_fits)
        return {};
    const int value = valueNow();
    const int row = std::min(rowAtContentY(value), int(m_rows.size()) - 1);
    return {row, value - tops()[size_t(row)], false};
}

void RowListView::restore(const Anchor& anchor)
{
    if (m_fits)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (anchor.end)
        bar->setValue(bar->maximum());
    else if (anchor.row >= 0 && anchor.row < int(m_rows.size()))
        bar->setValue(tops()[size_t(anchor.row)] + anchor.offset);
}

void RowListView::updateRange()
{
    if (m_fits)
        return;
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(std::max(1, fontMetrics().height()));
    bar->setRange(0, std::max(0, contentHeight() - page));
}

void RowListView::measureAll()
{
    if (m_width <= 0)
        return;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        Row& entry = m_rows[row];
        if (entry.exact)
            continue;
        place(entry, measure(int(row), m_width));
        m_topsDirty = true;
        // The parent's layout asks again at the widths it tries (a scroll area with and
        // without its scroll bar): measured now, with the change, rather than when asked.
        for (const int width : m_asked)
            if (width > 0 && width != m_width)
                remember(entry, width, measure(int(row), width));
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
        for (int row = rowAtContentY(value); row < int(m_rows.size()) && places[size_t(row)] < bottom; ++row) {
            Row& entry = m_rows[size_t(row)];
            if (entry.exact)
                continue;
            place(entry, measure(row, m_width));
            measured = true;
        }
        if (!measured)
            break;
        m_topsDirty = true;
    }
}

void RowListView::settle(const Anchor& anchor, int firstChanged, int lastChanged)
{
    const int valueBefore = valueNow();
    m_heightsMoved = false;
    m_settling = true;
    m_topsDirty = true;
    if (m_fits) {
        measureAll();
        updateGeometry();
    } else if (isVisible() && m_width > 0) {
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
            viewport()->update(visualRect(model()->index(row, 0, rootIndex())));
    } else {
        viewport()->update();
    }
    rowsSettled();
}

void RowListView::scheduleIdle()
{
    if (m_fits || !isVisible() || m_width <= 0 || !hasEstimates()) {
        m_idle.stop();
        return;
    }
    const qint64 wait = m_widthChanged.isValid() ? std::max<qint64>(0, widthSettleMs - m_widthChanged.elapsed()) : 0;
    m_idle.start(int(wait), this);
}

void RowListView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_idle.timerId()) {
        QAbstractItemView::timerEvent(event);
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
    QAbstractItemView::setModel(model);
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
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { remeasure(); });
    reset();
}

void RowListView::reset()
{
    QAbstractItemView::reset();
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    m_rows.assign(size_t(count), Row{estimate(), false, {}});
    m_idleFrom = 0;
    settle(m_followsEnd ? Anchor{-1, 0, true} : Anchor{0, 0, false});
}

void RowListView::doItemsLayout()
{
    // Asked for after a new model or a layout change; rows already known keep their sizes.
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count != int(m_rows.size())) {
        m_rows.assign(size_t(count), Row{estimate(), false, {}});
        m_idleFrom = 0;
        settle(anchor());
    }
    QAbstractItemView::doItemsLayout();
}

void RowListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent.isValid())
        return;
    Anchor kept = anchor();
    const int count = end - start + 1;
    // The row at the top keeps its place, unless the new rows come right above it while the
    // view shows its top edge: then they show.
    if (!kept.end && (kept.row > start || (kept.row == start && kept.offset > 0)))
        kept.row += count;
    m_rows.insert(m_rows.begin() + start, size_t(count), Row{estimate(), false, {}});
    if (m_idleFrom > start)
        m_idleFrom += count;
    settle(kept);
}

void RowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent.isValid())
        return;
    Anchor kept = anchor();
    const int count = end - start + 1;
    if (!kept.end) {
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
    // Placed once the model has let the rows go, when indexes match the rows again.
    m_removal = kept;
}

void RowListView::rowsRemoved() { settle(m_removal); }

void RowListView::rowsMoved(int start, int end, int to)
{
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
    settle({row, kept.offset, kept.end});
}

void RowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || topLeft.parent().isValid())
        return;
    const Anchor kept = anchor();
    const int last = std::min(bottomRight.row(), int(m_rows.size()) - 1);
    for (int row = topLeft.row(); row <= last; ++row) {
        m_rows[size_t(row)].exact = false;
        m_rows[size_t(row)].other = {};
    }
    settle(kept, topLeft.row(), last);
}

void RowListView::updateGeometries()
{
    updateRange();
    QAbstractItemView::updateGeometries();
}

QRect RowListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= int(m_rows.size()))
        return {};
    return {m_margins.left(), rowTop(index.row()) - valueNow(), m_width, m_rows[size_t(index.row())].height};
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
    const int top = rowTop(index.row());
    const int height = m_rows[size_t(index.row())].height;
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    switch (hint) {
    case PositionAtTop: bar->setValue(top); break;
    case PositionAtBottom: bar->setValue(top + height - page); break;
    case PositionAtCenter: bar->setValue(top + height / 2 - page / 2); break;
    case EnsureVisible:
        if (top < bar->value())
            bar->setValue(top);
        else if (top + height > bar->value() + page)
            bar->setValue(std::min(top, top + height - page));
        break;
    }
}

QModelIndex RowListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = int(m_rows.size());
    if (!model() || count == 0)
        return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : -1;
    const int page = std::max(1, viewport()->height());
    switch (action) {
    case MoveUp:
    case MovePrevious: row = row < 0 ? 0 : row - 1; break;
    case MoveDown:
    case MoveNext: row = row + 1; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = count - 1; break;
    case MovePageUp: row = row < 0 ? 0 : rowAtContentY(std::max(0, rowTop(row) - page)); break;
    case MovePageDown: row = row < 0 ? 0 : rowAtContentY(rowTop(row) + page); break;
    default: break;
    }
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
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
        return QAbstractItemView::sizeHint();
    const int width = m_width > 0 ? m_width + m_margins.left() + m_margins.right() : 240;
    return {width, heightForWidth(width)};
}

QSize RowListView::minimumSizeHint() const
{
    if (!m_fits)
        return QAbstractItemView::minimumSizeHint();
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
    QAbstractItemDelegate* delegate = itemDelegate();
    for (int row = rowAtContentY(area.top() + value); row < int(m_rows.size()); ++row) {
        const int top = places[size_t(row)] - value;
        if (top > area.bottom())
            break;
        const QStyleOptionViewItem option = rowOption(row, QRect(m_margins.left(), top, m_width, m_rows[size_t(row)].height));
        delegate->paint(&painter, option, option.index);
    }
}

void RowListView::resizeEvent(QResizeEvent* event)
{
    const Anchor kept = anchor();
    m_settling = true;
    QAbstractItemView::resizeEvent(event);
    m_settling = false;
    setWidth(std::max(0, viewport()->width() - m_margins.left() - m_margins.right()));
    settle(kept);
}

void RowListView::showEvent(QShowEvent* event)
{
    QAbstractItemView::showEvent(event);
    // Changes while hidden left their rows unmeasured.
    settle(anchor());
}

void RowListView::hideEvent(QHideEvent* event)
{
    QAbstractItemView::hideEvent(event);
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
    QAbstractItemView::scrollContentsBy(dx, dy);
    if (!isVisible() || m_rows.empty())
        return;
    // Scrolled by hand into rows not yet measured at this width: they are measured now, the
    // top row keeping its place.
    const int value = valueNow();
    const int bottom = value + viewport()->height();
    const std::vector<int>& places = tops();
    for (int row = rowAtContentY(value); row < int(m_rows.size()) && places[size_t(row)] < bottom; ++row) {
        if (!m_rows[size_t(row)].exact) {
            m_settling = true;
            const int top = rowAtContentY(value);
            measureInView({top, value - places[size_t(top)], false});
            m_settling = false;
            viewport()->update();
            scheduleIdle();
            break;
        }
    }
}

} // namespace cw
