#pragma once

#include "history/HistoryTimelineRules.h"
#include "stores/SessionEvent.h"

#include <QFrame>

class QVBoxLayout;

namespace cw {

// One item of a session's timeline: a coloured header with the role, time and a copy
// button, then the text; an answer shows its sections as sanitised Markdown (never looked
// up as an interface text), its state, warning, error and cited sources.
class HistoryMessage : public QFrame {
    Q_OBJECT

public:
    HistoryMessage(SessionEvent event, const HistoryTimelineRules& rules, QWidget* parent = nullptr);

    const SessionEvent& event() const { return m_event; }
    // The item as plain text on the clipboard.
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildAnswer(QVBoxLayout* layout, const HistoryTimelineRules& rules);

    SessionEvent m_event;
    bool m_english;
    QString m_copyLabel;
};

} // namespace cw
