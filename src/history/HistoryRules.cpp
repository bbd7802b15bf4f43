/*
 * Builds the history browser's interface texts, localized dates, day groups and selection from a
 * language choice and session summaries, without any widgets. Each instance fixes its language,
 * its preferred languages and whether English applies when it is built. The text, chinese and date
 * methods read that state, and the list, header and naming texts are built from them. The static
 * helpers use only their arguments, and groups hands back pointers into the list it was given.
 */
#include "history/HistoryRules.h"

#include "core/L10n.h"
#include "stores/SessionNaming.h"

#include <array>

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
    // Falls back to the Simplified text when no Traditional form comes back.
    return traditionalFromSimplified(simplified).value_or(simplified);
}

QString HistoryRules::date(const QDateTime& at, dates::DateStyle date, dates::TimeStyle time) const
{
    // English always formats as en_US, whatever the preferred list holds.
    const QString locale = m_english ? QStringLiteral("en_US") : localeIdentifier(m_language, m_preferred);
    return dates::localized(at, date, time, locale);
}

HistoryRules::Grouper::Grouper(const QDate& today)
    : m_yesterday(QDateTime(today.addDays(-1), QTime(0, 0)).toMSecsSinceEpoch())
    , m_today(QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch())
    , m_tomorrow(QDateTime(today.addDays(1), QTime(0, 0)).toMSecsSinceEpoch())
{
}

HistoryRules::Group HistoryRules::Grouper::operator()(const QDateTime& startedAt) const
{
    const qint64 at = startedAt.toMSecsSinceEpoch();
    // The ranges are half-open: a start exactly at tomorrow's midnight, or any later start, is not
    // today and falls through to earlier.
    if (at >= m_today && at < m_tomorrow)
        return Group::today;
    if (at >= m_yesterday && at < m_today)
        return Group::yesterday;
    return Group::earlier;
}

QList<HistoryRules::DayGroup> HistoryRules::groups(const QList<SessionSummary>& filtered, const QDate& today)
{
    // Filled in a plain array: a QList would check at every session whether it must detach.
    std::array<DayGroup, 3> days{DayGroup{Group::today, {}}, DayGroup{Group::yesterday, {}},
                                 DayGroup{Group::earlier, {}}};
    const Grouper grouper(today);
    for (const SessionSummary& session : filtered)
        days[size_t(grouper(session.startedAt))].sessions.append(&session);
    QList<DayGroup> out;
    for (DayGroup& day : days)
        if (!day.sessions.isEmpty())
            out.append(std::move(day));
    return out;
}

QString HistoryRules::heading(Group group) const
{
    switch (group) {
    case Group::today: return text(QStringLiteral("Today"));
    case Group::yesterday: return text(QStringLiteral("Yesterday"));
    case Group::earlier: return text(QStringLiteral("Earlier"));
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<QUuid> HistoryRules::reconcile(const QList<SessionSummary>& filtered, const std::optional<QUuid>& selected)
{
    if (selected) {
        for (const SessionSummary& session : filtered) {
            if (session.id == *selected)
                return selected;
        }
    }
    // With no selection, or one that is no longer listed, the first session is picked; an empty
    // list gives none.
    if (filtered.isEmpty())
        return std::nullopt;
    return filtered.first().id;
}

HistoryRules::EmptyState HistoryRules::empty(const QString& query) const
{
    // Only an empty string counts as no search, so a query of spaces shows the search state.
    if (query.isEmpty()) {
        return {QStringLiteral("clock"), text(QStringLiteral("Your conversations, together")),
                text(QStringLiteral("Finish a voice session to save its transcript and answers here."))};
    }
    return {QStringLiteral("magnifyingglass"), text(QStringLiteral("No matching sessions")),
            text(QStringLiteral("Try another word from a question, answer or source."))};
}

QString HistoryRules::countLine(int count) const
{
    // For example, 1 gives "1 session" and 12 gives "12 sessions".
    return QString::number(count) + QLatin1Char(' ') + text(count == 1 ? QStringLiteral("session") : QStringLiteral("sessions"));
}

QString HistoryRules::rowDetails(const SessionSummary& session) const
{
    const int count = session.messageCount();
    return session.durationLabel() + QStringLiteral(" · ") + QString::number(count) + QLatin1Char(' ')
        + text(count == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
}

QString HistoryRules::headerDate(const SessionSummary& session) const
{
    return date(session.startedAt, dates::DateStyle::complete, dates::TimeStyle::none);
}

QString HistoryRules::headerTimes(const SessionSummary& session) const
{
    return date(session.startedAt, dates::DateStyle::none, dates::TimeStyle::shortTime) + QStringLiteral(" – ")
        + date(session.endedAt, dates::DateStyle::none, dates::TimeStyle::shortTime) + QStringLiteral(" · ")
        + rowDetails(session);
}

std::optional<QString> HistoryRules::namingNote(const SessionSummary& session) const
{
    if (session.namingState == SessionRecord::namingPending())
        return text(QStringLiteral("Naming this session…"));
    if (namingFailed(session)) {
        return text(QStringLiteral("Could not generate a title. Your previous title is kept. Check the analysis "
                                   "service and try again from the context menu."));
    }
    return std::nullopt;
}

bool HistoryRules::namingFailed(const SessionSummary& session)
{
    return session.namingState == SessionRecord::namingFailed();
}

bool HistoryRules::canRegenerate(const SessionSummary& session, bool haveOperation)
{
    // A pending naming blocks another request, so at most one runs per session.
    return haveOperation && session.namingState != SessionRecord::namingPending() && session.hasNamingInput;
}

bool HistoryRules::canSaveTitle(const QString& draft)
{
    return SessionNaming::clean(draft).has_value();
}

QString HistoryRules::exportFilename(const SessionSummary& session, bool markdown)
{
    // The record is built only to reuse its file name rule, with an empty fourth argument.
    QString name = SessionRecord(session.id, session.startedAt, session.endedAt, {}).exportFilename();
    if (markdown)
        name = name.left(name.size() - 4) + QStringLiteral(".md");
    return name;
}

} // namespace cw
