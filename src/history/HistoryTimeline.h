#pragma once

#include "history/HistoryTimelineRules.h"
#include "stores/SessionRecord.h"

#include <QScrollArea>

#include <optional>

namespace cw {

class HistoryMessage;

// The time-ordered items of one saved session in a scroll area. It starts scrolled to the
// bookmarked item (the one that was at the top when the session was last left) and reports
// the item now at the top, so the browser can keep that bookmark.
class HistoryTimeline : public QScrollArea {
    Q_OBJECT

public:
    HistoryTimeline(const SessionRecord& session, const HistoryTimelineRules& rules,
                    std::optional<QString> bookmark, QWidget* parent = nullptr);

    // Id of the topmost visible child: "notice" or an item id; none for an empty list.
    std::optional<QString> topItemID() const;
    // Puts the child with this id at the top; false when no child has it.
    bool scrollToItem(const QString& id);
    QList<HistoryMessage*> messages() const { return m_messages; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<QWidget*> m_children; // notice and messages, in order
    QList<HistoryMessage*> m_messages;
    std::optional<QString> m_pendingBookmark;
};

} // namespace cw
