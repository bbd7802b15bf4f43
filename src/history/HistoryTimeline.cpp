#include "history/HistoryTimeline.h"

#include "history/HistoryMessage.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace cw {

HistoryTimeline::HistoryTimeline(const SessionRecord& session, const HistoryTimelineRules& rules,
                                 std::optional<QString> bookmark, QWidget* parent)
    : QScrollArea(parent)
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
    layout->setSpacing(18);

    if (const auto notice = rules.notice(session)) {
        auto* row = new QWidget(content);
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
        layout->addWidget(row);
        m_children.append(row);
    }
    for (const SessionEvent& event : session.timeline()) {
        auto* message = new HistoryMessage(event, rules, content);
        layout->addWidget(message);
        m_children.append(message);
        m_messages.append(message);
    }
    layout->addStretch(1);
    setWidget(content);
}

std::optional<QString> HistoryTimeline::topItemID() const
{
    const int top = verticalScrollBar()->value();
    for (QWidget* child : m_children) {
        if (child->geometry().bottom() >= top)
            return child->objectName();
    }
    if (!m_children.isEmpty())
        return m_children.last()->objectName();
    return std::nullopt;
}

bool HistoryTimeline::scrollToItem(const QString& id)
{
    for (QWidget* child : m_children) {
        if (child->objectName() == id) {
            widget()->adjustSize();
            verticalScrollBar()->setValue(child->geometry().top());
            return true;
        }
    }
    return false;
}

void HistoryTimeline::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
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
