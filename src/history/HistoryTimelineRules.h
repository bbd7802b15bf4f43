#pragma once

#include "history/HistoryRules.h"
#include "stores/SessionEvent.h"
#include "stores/SessionRecord.h"

#include <QString>

#include <optional>

namespace cw {

// What the timeline of one session shows, without widgets: the notice above the items, the
// label, colour role and frame of each kind, and the lines under an answer.
class HistoryTimelineRules {
public:
    explicit HistoryTimelineRules(HistoryRules rules)
        : m_rules(std::move(rules))
    {
    }

    // Above the items of a session without answers: older records kept none at all.
    std::optional<QString> notice(const SessionRecord& record) const;
    // The role label of an item, in Traditional characters where the language asks for them.
    QString role(const SessionEvent& event) const;
    QString time(const SessionEvent& event) const;

    enum class Tint { green, blue, secondary };
    static Tint tint(SessionEvent::Kind kind);
    // Question and answer items sit in a padded, filled frame; answers also get a border.
    static bool framed(SessionEvent::Kind kind) { return kind == SessionEvent::Kind::question || kind == SessionEvent::Kind::answer; }

    // The state line of an answer: nothing for a completed answer that has text.
    std::optional<QString> status(const SessionAnswer& answer) const;
    // "Knowledge sources & citations (3)", full-width parentheses in Chinese.
    QString sourcesLabel(int count) const;

    const HistoryRules& rules() const { return m_rules; }

private:
    HistoryRules m_rules;
};

} // namespace cw
