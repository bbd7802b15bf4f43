/*
 * Turns session records and events into the texts the timeline shows, in the language the held
 * HistoryRules choose: the notice above the items, role labels, times, colour tints, answer status
 * lines and the sources label.
 */
#include "history/HistoryTimelineRules.h"


namespace cw {

std::optional<QString> HistoryTimelineRules::notice(const SessionRecord& record) const
{
    // A record without an answer list gives a different notice than one whose answer list is
    // empty; a record with answers gets no notice.
    if (!record.answers)
        return m_rules.text(QStringLiteral("This older record contains transcripts only."));
    if (record.answers->isEmpty())
        return m_rules.text(QStringLiteral("No AI answers in this session."));
    return std::nullopt;
}

QString HistoryTimelineRules::role(const SessionEvent& event) const
{
    // The store writes both forms; only the Traditional conversion is ours.
    const QString role = event.role(m_rules.english());
    // The event already holds both label forms; only the Chinese form goes through the conversion.
    return m_rules.english() ? role : m_rules.chinese(role);
}

QString HistoryTimelineRules::time(const SessionEvent& event) const
{
    return m_rules.date(event.at, dates::DateStyle::none, dates::TimeStyle::standardTime);
}

HistoryTimelineRules::Tint HistoryTimelineRules::tint(SessionEvent::Kind kind)
{
    switch (kind) {
    case SessionEvent::Kind::room: return Tint::green;
    case SessionEvent::Kind::nearby: return Tint::blue;
    default: return Tint::secondary;
    }
}

std::optional<QString> HistoryTimelineRules::status(const SessionAnswer& answer) const
{
    // A completed answer with text needs no status line; one with empty text still gets one.
    if (answer.state == QLatin1String("completed")) {
        if (!answer.text.isEmpty())
            return std::nullopt;
        return m_rules.text(QStringLiteral("Completed without text"));
    }
    if (answer.state == QLatin1String("failed"))
        return m_rules.text(QStringLiteral("Answer failed"));
    if (answer.state == QLatin1String("interrupted"))
        return m_rules.text(QStringLiteral("Answer interrupted"));
    // Any state other than completed, failed or interrupted is treated as unfinished at save time.
    return m_rules.text(QStringLiteral("Answer was not completed when saved"));
}

QString HistoryTimelineRules::sourcesLabel(int count) const
{
    // The count is filled in before the Chinese text is converted.
    if (m_rules.english())
        return QStringLiteral("Knowledge sources & citations (%1)").arg(count);
    return m_rules.chinese(QStringLiteral("知识库来源与引用（%1）").arg(count));
}

} // namespace cw
