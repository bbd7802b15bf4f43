#include "history/HistoryTimeline.h"

#include "history/HistoryMessage.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/RowColumn.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace cw {

HistoryTimeline::HistoryTimeline(const SessionRecord& session, const HistoryTimelineRules& rules,
                                 std::optional<QString> bookmark, QWidget* parent)
    : QScrollArea(parent)
    , m_rules(rules)
    , m_events(session.timeline())
    , m_pendingBookmark(std::move(bookmark))
{
    setObjectName(QStringLiteral("history-timeline"));
    setAccessibleName(QStringLiteral("history-timeline"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);
    m_column = new RowColumn(18, content);
    layout->addWidget(m_column);

    if (const auto notice = rules.notice(session)) {
        auto* row = new QWidget(m_column->rowParent());
        row->setObjectName(QStringLiteral("notice"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 4);
        rowLayout->setSpacing(6);
        auto* icon = new QLabel(row);
        icon->setPixmap(Icons::tinted(QStringLiteral("info.circle"), 12, Theme::textSecondary(false), 2));
        rowLayout->addWidget(icon);
        auto* text = new QLabel(*notice, row);
        text->setObjectName(QStringLiteral("history-notice"));
        text->setFont(Fonts::ui(11));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
        text->setPalette(palette);
        rowLayout->addWidget(text, 1);
        m_column->appendRow(row);
        m_children.append(row);
    }
    layout->addStretch(1);
    setWidget(content);
    // Checked on a later turn, once the layout has given the new items their places.
    m_builder.setSingleShot(true);
    m_builder.setInterval(0);
    connect(&m_builder, &QTimer::timeout, this, &HistoryTimeline::fillView);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, &m_builder, qOverload<>(&QTimer::start));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, &m_builder, qOverload<>(&QTimer::start));
    buildUpTo(firstBatch);
}

void HistoryTimeline::fillView()
{
    if (isComplete() || !isVisible())
        return;
    const QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() - bar->value() > viewport()->height())
        return;
    // An answer costs as much as many lines: a batch ends after one, so no turn lays out two.
    qsizetype end = m_messages.size();
    while (end < m_events.size() && end < m_messages.size() + laterBatch)
        if (m_events.at(end++).kind == SessionEvent::Kind::answer)
            break;
    buildUpTo(end);
}

void HistoryTimeline::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    m_builder.start();
}

void HistoryTimeline::buildUpTo(qsizetype count)
{
    const qsizetype end = std::min(count, m_events.size());
    for (qsizetype i = m_messages.size(); i < end; ++i) {
        auto* message = new HistoryMessage(m_events[i], m_rules, m_column->rowParent());
        // Placed and shown now, not on a later turn.
        m_column->appendRow(message);
        m_children.append(message);
        m_messages.append(message);
    }
}

int HistoryTimeline::topOf(const QWidget* child) const { return child->mapTo(widget(), QPoint(0, 0)).y(); }

std::optional<QString> HistoryTimeline::topItemID() const
{
    const int top = verticalScrollBar()->value();
    for (QWidget* child : m_children) {
        if (topOf(child) + child->height() - 1 >= top)
            return child->objectName();
    }
    if (!m_children.isEmpty())
        return m_children.last()->objectName();
    return std::nullopt;
}

bool HistoryTimeline::scrollToItem(const QString& id)
{
    // An item not built yet is built now, with all before it.
    for (qsizetype i = m_messages.size(); i < m_events.size(); ++i) {
        if (m_events[i].id == id) {
            buildUpTo(i + 1);
            break;
        }
    }
    const auto found = std::find_if(m_children.cbegin(), m_children.cend(),
                                    [&](const QWidget* child) { return child->objectName() == id; });
    if (found == m_children.cend())
        return false;
    QWidget* child = *found;
    for (;;) {
        // Items built just now have their places only once the layout has run.
        widget()->layout()->activate();
        widget()->adjustSize();
        // The item reaches the top only with enough items below it to fill the view.
        if (topOf(child) <= verticalScrollBar()->maximum() || isComplete())
            break;
        buildUpTo(m_messages.size() + laterBatch);
    }
    verticalScrollBar()->setValue(topOf(child));
    return true;
}

void HistoryTimeline::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    m_builder.start();
    if (!m_pendingBookmark)
        return;
    // The items have their places only after the first layout pass.
    QTimer::singleShot(0, this, [this] {
        if (m_pendingBookmark)
            scrollToItem(*m_pendingBookmark);
        m_pendingBookmark.reset();
    });
}

} // namespace cw
