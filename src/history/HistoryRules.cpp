#include "history/HistoryRules.h"

#include "core/L10n.h"
#include "stores/SessionNaming.h"

namespace cw {

HistoryRules::HistoryRules(AppLanguage language, QStringList preferredLanguages)
    : m_language(language)
    , m_preferred(std::move(preferredLanguages))
    , m_english(!usesChinese(language, m_preferred))
{
}

HistoryRules::HistoryRules(AppLanguage language)
    : HistoryRules(language, systemPreferredLanguages())
{
}

QString HistoryRules::text(const QString& english) const
{
    return L10n::text(english, m_language, m_preferred);
}

QString HistoryRules::chinese(const QString& simplified) const
{
    if (!usesTraditionalChinese(m_language, m_preferred))
        return simplified;
    return traditionalFromSimplified(simplified).value_or(simplified);
}

QString HistoryRules::date(const QDateTime& at, dates::DateStyle date, dates::TimeStyle time) const
{
    const QString locale = m_english ? QStringLiteral("en_US") : localeIdentifier(m_language, m_preferred);
    return dates::localized(at, date, time, locale);
}

QList<SessionRecord> HistoryRules::filtered(const QList<SessionRecord>& sessions, const QString& query)
{
    QList<SessionRecord> out;
    out.reserve(sessions.size());
    for (const SessionRecord& record : sessions) {
        if (record.matches(query))
            out.append(record);
    }
    return out;
}

HistoryRules::Group HistoryRules::group(const QDateTime& startedAt, const QDate& today)
{
    const QDate day = startedAt.toLocalTime().date();
    if (day == today)
        return Group::today;
    if (day == today.addDays(-1))
        return Group::yesterday;
    return Group::earlier;
}

QList<HistoryRules::DayGroup> HistoryRules::groups(const QList<SessionRecord>& filtered, const QDate& today)
{
    QList<DayGroup> out{{Group::today, {}}, {Group::yesterday, {}}, {Group::earlier, {}}};
    for (const SessionRecord& record : filtered)
        out[int(group(record.startedAt, today))].sessions.append(record);
    out.removeIf([](const DayGroup& g) { return g.sessions.isEmpty(); });
    return out;
}

QString HistoryRules::heading(Group group) const
{
    switch (group) {
    case Group::today: return text(QStringLiteral("Today"));
    case Group::yesterday: return text(QStringLiteral("Yesterday"));
    case Group::earlier: return text(QStringLiteral("Earlier"));
    }
    return {};
}

std::optional<QUuid> HistoryRules::reconcile(const QList<SessionRecord>& filtered, const std::optional<QUuid>& selected)
{
    if (selected) {
        for (const SessionRecord& record : filtered) {
            if (record.id == *selected)
                return selected;
        }
    }
    if (filtered.isEmpty())
        return std::nullopt;
    return filtered.first().id;
}

HistoryRules::EmptyState HistoryRules::empty(const QString& query) const
{
    if (query.isEmpty()) {
        return {QStringLiteral("clock"), text(QStringLiteral("Your conversations, together")),
                text(QStringLiteral("Finish a voice session to save its transcript and answers here."))};
    }
    return {QStringLiteral("magnifyingglass"), text(QStringLiteral("No matching sessions")),
            text(QStringLiteral("Try another word from a question, answer or source."))};
}

QString HistoryRules::countLine(int count) const
{
    return QString::number(count) + QLatin1Char(' ') + text(count == 1 ? QStringLiteral("session") : QStringLiteral("sessions"));
}

QString HistoryRules::rowTime(const SessionRecord& record, Group group) const
{
    const auto style = group == Group::earlier ? dates::DateStyle::abbreviated : dates::DateStyle::none;
    return date(record.startedAt, style, dates::TimeStyle::shortTime);
}

QString HistoryRules::rowDetails(const SessionRecord& record) const
{
    const int count = record.messageCount();
    return record.durationLabel() + QStringLiteral(" · ") + QString::number(count) + QLatin1Char(' ')
        + text(count == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
}

QString HistoryRules::headerDate(const SessionRecord& record) const
{
    return date(record.startedAt, dates::DateStyle::complete, dates::TimeStyle::none);
}

QString HistoryRules::headerTimes(const SessionRecord& record) const
{
    return date(record.startedAt, dates::DateStyle::none, dates::TimeStyle::shortTime) + QStringLiteral(" – ")
        + date(record.endedAt, dates::DateStyle::none, dates::TimeStyle::shortTime) + QStringLiteral(" · ")
        + rowDetails(record);
}

std::optional<QString> HistoryRules::namingNote(const SessionRecord& record) const
{
    if (record.namingState == SessionRecord::namingPending())
        return text(QStringLiteral("Naming this session…"));
    if (namingFailed(record)) {
        return text(QStringLiteral("Could not generate a title. Your previous title is kept. Check the analysis "
                                   "service and try again from the context menu."));
    }
    return std::nullopt;
}

bool HistoryRules::namingFailed(const SessionRecord& record)
{
    return record.namingState == SessionRecord::namingFailed();
}

bool HistoryRules::canRegenerate(const SessionRecord& record, bool haveOperation)
{
    return haveOperation && record.namingState != SessionRecord::namingPending() && !record.namingInput().isEmpty();
}

bool HistoryRules::canSaveTitle(const QString& draft)
{
    return SessionNaming::clean(draft).has_value();
}

QString HistoryRules::exportFilename(const SessionRecord& record, bool markdown)
{
    QString name = record.exportFilename();
    if (markdown)
        name = name.left(name.size() - 4) + QStringLiteral(".md");
    return name;
}

} // namespace cw
