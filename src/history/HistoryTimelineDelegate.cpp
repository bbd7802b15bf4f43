/*
 * Draws, measures and estimates the rows of a session's timeline for the view. Exact heights come
 * from HistoryMessage layouts that are made on demand in layout() and kept in a most-recent-first
 * list of at most 64 rows, looked up through a row-to-iterator hash. Rows not laid out yet get a
 * cheap estimate from per-row character and paragraph counts, gathered once over the whole model.
 * Opening or closing a disclosure records it in m_open and drops that row's layout, so the next
 * layout() rebuilds it with the new open set.
 */
#include "history/HistoryTimelineDelegate.h"

#include "history/HistoryTimelineModel.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/RowInteraction.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace cw {

namespace {

// Rows kept laid out: a few screens of short lines, a screen or two of long answers.
constexpr size_t keptLayouts = 64;

// Code points from this value up count as two average characters in the estimate.
bool isWide(QChar c) { return c.unicode() >= 0x2e80; }

} // namespace

HistoryTimelineDelegate::HistoryTimelineDelegate(const HistoryTimelineModel* model, HistoryMessageButtons buttons,
                                                 QWidget* view)
    : QAbstractItemDelegate(view)
    , m_model(model)
    , m_buttons(buttons)
    , m_view(view)
{
}

HistoryTimelineDelegate::~HistoryTimelineDelegate() = default;

int HistoryTimelineDelegate::estimate(int row, int width) const
{
    // A negative header height means the font metrics have not been read yet; they are read once
    // and reused for every row and width.
    if (m_headerHeight < 0) {
        m_headerHeight = std::max(QFontMetrics(Fonts::ui(11, QFont::Medium)).height(), m_buttons.copy->sizeHint().height());
        const QFontMetrics body(Fonts::ui(13));
        m_lineHeight = body.lineSpacing();
        m_charWidth = body.averageCharWidth();
    }
    const SessionEvent* event = m_model->event(row);
    // Only the notice row has no event; it is estimated as one line plus a little padding.
    if (!event)
        return m_lineHeight + 4;
    const bool framed = HistoryTimelineRules::framed(event->kind);
    const int content = std::max(1, width - (framed ? 24 : 0));
    // The counts cover every row at once, and the notice row keeps zero counts; the model's rows
    // do not change after construction, so they are never recomputed.
    if (m_units.empty()) {
        // What the estimate is made of, worked out once: the length of each row's text (wide
        // characters take about two average ones) and its paragraphs.
        m_units.assign(size_t(m_model->rowCount()), {});
        for (int each = 0; each < m_model->rowCount(); ++each) {
            if (const SessionEvent* item = m_model->event(each)) {
                Units& units = m_units[size_t(each)];
                units.characters = item->content.size();
                for (const QChar c : item->content) {
                    if (isWide(c))
                        ++units.characters;
                    else if (c == QLatin1Char('\n'))
                        ++units.paragraphs;
                }
            }
        }
    }
    const Units& units = m_units[size_t(row)];
    // For example, 200 counted characters at an average width of 7 in 476 pixels of content give
    // ceil(1400 / 476) = 3 lines.
    const int lines = std::max(1, qCeil(qreal(units.characters) * m_charWidth / content));
    // Each newline adds half a line, for the spacing between paragraphs.
    int height = (framed ? 24 : 0) + m_headerHeight + 8 + (lines + units.paragraphs / 2) * m_lineHeight;
    // An answer's folded sections and sources each have a button.
    if (event->kind == SessionEvent::Kind::answer)
        height += 2 * (m_headerHeight + 8);
    return height;
}

const HistoryMessage& HistoryTimelineDelegate::layout(int row, int width) const
{
    HistoryMessage* message = nullptr;
    // A hit moves the entry to the front with splice, which keeps every std::list iterator valid,
    // so the hash entries stay correct.
    if (const auto found = m_laidRows.constFind(row); found != m_laidRows.constEnd()) {
        m_laid.splice(m_laid.begin(), m_laid, *found);
        message = m_laid.front().message.get();
    } else {
        const SessionEvent* event = m_model->event(row);
        // The open disclosures are fixed into the message when it is made, which is why setOpen()
        // must drop a row's layout.
        auto made = event ? std::make_unique<HistoryMessage>(*event, m_model->rules(), m_open.value(row))
                          : std::make_unique<HistoryMessage>(m_model->notice().value_or(QString()));
        message = made.get();
        m_laid.push_front(Laid{row, std::move(made)});
        m_laidRows.insert(row, m_laid.begin());
        // The least recently used rows are dropped from the list and the hash together, keeping
        // both the same size.
        while (m_laid.size() > keptLayouts) {
            m_laidRows.remove(m_laid.back().row);
            m_laid.pop_back();
        }
    }
    message->layOut(width, m_buttons);
    return *message;
}

void HistoryTimelineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const RowInteraction::State now = RowInteraction::stateFor(option);
    // The copy button is the first of an item's buttons, then its disclosures.
    const int copy = m_model->event(row) ? 1 : 0;
    HistoryMessage::State state;
    state.focused = now.active;
    state.copyHovered = copy && now.hovered == 0;
    state.copyPressed = copy && now.pressed == 0;
    state.copyFocused = copy && now.focused == 0;
    state.toggleHovered = now.hovered - copy;
    state.togglePressed = now.pressed - copy;
    state.toggleFocused = now.focused - copy;
    state.selectedText = now.text;
    state.selectionAnchor = now.selectionStart;
    state.selectionPosition = now.selectionEnd;
    layout(row, option.rect.width()).paint(*painter, option.rect.topLeft(), *m_view, m_buttons, state);
    // The item the keyboard is on (not on one of its buttons) is ringed, around its frame.
    if (now.current)
        AppStyle::paintFocusRing(*painter, QRectF(option.rect).adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset),
                                 9 + ringOutset);
}

QSize HistoryTimelineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Before the view has given the row a width, the view's own width is used.
    const int width = option.rect.width() > 0 ? option.rect.width() : m_view->width();
    return {width, layout(index.row(), width).height()};
}

bool HistoryTimelineDelegate::isOpen(int row, int disclosure) const { return m_open.value(row).contains(disclosure); }

void HistoryTimelineDelegate::setOpen(int row, int disclosure, bool open)
{
    // Nothing changes when the state is already as asked, so the layout is kept.
    if (isOpen(row, disclosure) == open)
        return;
    if (open)
        m_open[row].insert(disclosure);
    else
        m_open[row].remove(disclosure);
    forget(row);
}

void HistoryTimelineDelegate::forget(int row)
{
    // The list entry and its hash entry are removed together; the lookup is skipped when the row
    // is not laid out.
    if (const auto found = m_laidRows.find(row); found != m_laidRows.end()) {
        m_laid.erase(*found);
        m_laidRows.erase(found);
    }
}

} // namespace cw
