#pragma once

#include "history/HistoryTimelineRules.h"
#include "stores/SessionRecord.h"

#include <QScrollArea>
#include <QTimer>

#include <optional>

namespace cw {

class HistoryMessage;
class RowColumn;

// The time-ordered items of one saved session in a scroll area. It starts scrolled to the
// bookmarked item (the one that was at the top when the session was last left) and reports
// the item now at the top, so the browser can keep that bookmark.
//
// Only the items in view are built: the first ones with the list, enough to fill the window,
// the next ones in batches as the view scrolls towards them. A long session opens at once and
// costs only what the user has looked at. The items sit in a column that measures each item
// once, when it is built, so a batch costs the same at the end of a long session as at its
// start.
class HistoryTimeline : public QScrollArea {
    Q_OBJECT

public:
    HistoryTimeline(const SessionRecord& session, const HistoryTimelineRules& rules,
                    std::optional<QString> bookmark, QWidget* parent = nullptr);

    // Id of the topmost visible child: "notice" or an item id; none for an empty list.
    std::optional<QString> topItemID() const;
    // Puts the child with this id at the top; false when no child has it.
    bool scrollToItem(const QString& id);
    // The items built so far.
    QList<HistoryMessage*> messages() const { return m_messages; }
    bool isComplete() const { return m_messages.size() == m_events.size(); }
    // Builds every item still missing.
    void completeItems() { buildUpTo(m_events.size()); }

    static constexpr int firstBatch = 10;
    static constexpr int laterBatch = 5;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUpTo(qsizetype count);
    // Builds the next batch when the end of what is built comes within a screen of the view.
    void fillView();

    // The top of a built item in the scrolled content.
    int topOf(const QWidget* child) const;

    HistoryTimelineRules m_rules;
    RowColumn* m_column = nullptr;
    QList<SessionEvent> m_events;
    QTimer m_builder;
    QList<QWidget*> m_children; // notice and messages, in order
    QList<HistoryMessage*> m_messages;
    std::optional<QString> m_pendingBookmark;
};

} // namespace cw
