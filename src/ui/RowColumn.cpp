#include "ui/RowColumn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace cw {

namespace {

// Widths measured besides the one the rows are placed at: a parent layout also asks at the
// width of its size hint, and a scroll area while it decides on its scroll bar.
constexpr size_t keptWidths = 4;
// Rows only ever leave at the start, so the strip's offset grows with a long session; past
// this it is brought back to zero in one pass.
constexpr int longestOffset = 1 << 22;

} // namespace

RowColumn::RowColumn(int spacing, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
    , m_strip(new QWidget(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_strip->setObjectName(QStringLiteral("row-strip"));
}

qsizetype RowColumn::indexOf(const QWidget* row) const
{
    // The newest rows change most: searched from the end.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i) == row)
            return i;
    return -1;
}

int RowColumn::measureRow(QWidget* row, int width)
{
    int height = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    if (height < 0)
        height = row->sizeHint().height();
    return std::clamp(height, row->minimumHeight(), std::max(row->minimumHeight(), row->maximumHeight()));
}

RowColumn::Measure& RowColumn::measure(int width) const
{
    for (Measure& known : m_measures) {
        if (known.width == width) {
            known.used = ++m_clock;
            for (qsizetype i = 0; known.unknown > 0 && i < known.heights.size(); ++i) {
                if (known.heights.at(i) >= 0)
                    continue;
                known.heights[i] = measureRow(m_rows.at(i), width);
                known.sum += known.heights.at(i);
                --known.unknown;
            }
            return known;
        }
    }
    if (m_measures.size() >= keptWidths) {
        // The least recently asked width goes, never the one the rows are placed at.
        auto oldest = m_measures.end();
        for (auto it = m_measures.begin(); it != m_measures.end(); ++it)
            if (it->width != m_placed && (oldest == m_measures.end() || it->used < oldest->used))
                oldest = it;
        if (oldest != m_measures.end())
            m_measures.erase(oldest);
    }
    Measure fresh;
    fresh.width = width;
    fresh.used = ++m_clock;
    fresh.heights.reserve(m_rows.size());
    for (QWidget* row : m_rows) {
        const int height = measureRow(row, width);
        fresh.heights.append(height);
        fresh.sum += height;
    }
    m_measures.push_back(std::move(fresh));
    return m_measures.back();
}

int RowColumn::total(const Measure& m) const
{
    return m_rows.isEmpty() ? 0 : m.sum + m_spacing * int(m_rows.size() - 1);
}

int RowColumn::heightForWidth(int width) const { return total(measure(width)); }

QSize RowColumn::sizeHint() const
{
    // The width the rows have: a parent asking at its hint width then asks at theirs.
    const int width = m_placed > 0 ? m_placed : 240;
    return {width, heightForWidth(width)};
}

QSize RowColumn::minimumSizeHint() const { return {0, 0}; }

void RowColumn::insertRow(qsizetype index, QWidget* row)
{
    index = std::clamp<qsizetype>(index, 0, m_rows.size());
    if (row->parentWidget() != m_strip)
        row->setParent(m_strip);
    row->ensurePolished();
    // Given its width before it shows, so its own layout runs once, at that width. Shown
    // before it is measured: a layout counts only the parts that show.
    if (m_placed > 0)
        row->setGeometry(0, 0, m_placed, std::max(1, row->height()));
    row->show();
    if (!m_strip->isVisible())
        m_measuredHidden = true;
    for (Measure& m : m_measures) {
        const int height = measureRow(row, m.width);
        m.heights.insert(index, height);
        m.sum += height;
    }
    m_rows.insert(index, row);
    m_tops.insert(index, 0);
    row->installEventFilter(this);
    place(index);
    updateGeometry();
}

void RowColumn::removeRow(QWidget* row)
{
    const qsizetype index = indexOf(row);
    if (index < 0)
        return;
    for (Measure& m : m_measures) {
        if (m.heights.at(index) < 0)
            --m.unknown;
        else
            m.sum -= m.heights.at(index);
        m.heights.removeAt(index);
    }
    m_rows.removeAt(index);
    m_tops.removeAt(index);
    if (m_unplacedFrom > index)
        --m_unplacedFrom;
    delete row;
    if (m_rows.isEmpty()) {
        m_base = 0;
        placeStrip();
    } else if (index == 0) {
        // The rows below keep their places in the strip; the strip moves up.
        m_base = m_tops.constFirst();
        if (m_base > longestOffset) {
            m_base = 0;
            place(0);
        } else {
            placeStrip();
        }
    } else {
        place(index);
    }
    updateGeometry();
}

void RowColumn::moveRow(QWidget* row, qsizetype to)
{
    const qsizetype from = indexOf(row);
    to = std::clamp<qsizetype>(to, 0, m_rows.size() - 1);
    if (from < 0 || from == to)
        return;
    for (Measure& m : m_measures)
        m.heights.move(from, to);
    m_rows.move(from, to);
    place(std::min(from, to));
}

void RowColumn::remeasure()
{
    m_measures.clear();
    place(0);
    updateGeometry();
}

void RowColumn::rowChanged(qsizetype index)
{
    QWidget* row = m_rows.at(index);
    bool changed = false;
    bool moved = false;
    for (Measure& m : m_measures) {
        const int was = m.heights.at(index);
        if (m.width != m_placed) {
            // Measured when this width is asked for again: a row that keeps changing (a
            // streamed answer) would otherwise be laid out at every width for every change.
            if (was >= 0) {
                m.sum -= was;
                m.heights[index] = -1;
                ++m.unknown;
                changed = true;
            }
            continue;
        }
        const int height = measureRow(row, m.width);
        if (height == was)
            continue;
        m.sum += height - was;
        m.heights[index] = height;
        changed = true;
        moved = true;
    }
    if (moved) {
        // Placed once for all the rows that change in this pass.
        if (m_unplacedFrom < 0)
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        m_unplacedFrom = m_unplacedFrom < 0 ? index : std::min(m_unplacedFrom, index);
    }
    if (changed)
        updateGeometry();
}

void RowColumn::place(qsizetype from)
{
    if (m_unplacedFrom >= 0)
        from = std::min(from, m_unplacedFrom);
    m_unplacedFrom = -1;
    if (m_placed <= 0)
        return;
    const Measure& m = measure(m_placed);
    for (qsizetype i = from; i < m_rows.size(); ++i) {
        const int top = i == 0 ? m_base : m_tops.at(i - 1) + m.heights.at(i - 1) + m_spacing;
        m_tops[i] = top;
        m_rows.at(i)->setGeometry(0, top, m_placed, m.heights.at(i));
    }
    placeStrip();
}

void RowColumn::placeStrip()
{
    const int height = m_placed > 0 ? total(measure(m_placed)) : 0;
    m_strip->setGeometry(0, -m_base, std::max(m_placed, width()), m_base + height);
}

bool RowColumn::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && m_unplacedFrom >= 0)
        place(m_unplacedFrom);
    return QWidget::event(event);
}

void RowColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The rows' parts show only now: measured while hidden they had no size.
    if (m_measuredHidden) {
        m_measuredHidden = false;
        remeasure();
    }
}

void RowColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != m_placed) {
        m_placed = event->size().width();
        place(0);
    }
}

bool RowColumn::eventFilter(QObject* watched, QEvent* event)
{
    // A row's own layout asks to be laid out again when what it shows changed size: that row
    // is measured again, and the rows below move when its height changed.
    if (event->type() == QEvent::LayoutRequest) {
        const qsizetype index = indexOf(static_cast<QWidget*>(watched));
        if (index >= 0)
            rowChanged(index);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cw
