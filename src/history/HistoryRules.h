#pragma once

#include "core/AppLanguage.h"
#include "stores/SessionSummary.h"
#include "support/LocaleDates.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace cw {

// What the history browser shows and allows, without widgets: the language choice, search,
// day groups, selection, and the texts of the list, header and empty states.
class HistoryRules {
public:
    HistoryRules(AppLanguage language, QStringList preferredLanguages);
    explicit HistoryRules(AppLanguage language = AppLanguage::system);

    AppLanguage language() const { return m_language; }
    bool english() const { return m_english; }

    // An interface text in the interface language (English key of the text table).
    QString text(const QString& english) const;
    // A Simplified Chinese text, in Traditional characters where the language asks for them.
    QString chinese(const QString& simplified) const;
    // A date under the browser's rule: "en_US" for English, else the language's locale.
    QString date(const QDateTime& at, dates::DateStyle date, dates::TimeStyle time) const;

    enum class Group { today, yesterday, earlier };
    // The sessions point into the list they were grouped from, which must outlive them: the
    // list is regrouped at every change of a long history, and copying each session would
    // cost more than the grouping itself.
    struct DayGroup {
        Group group;
        QList<const SessionSummary*> sessions;
    };

    // Today, yesterday, earlier (a start after today counts as earlier), by local calendar.
    // The bounds of the two days are worked out once, and each start is compared with them
    // rather than turned into a local date.
    class Grouper {
    public:
        explicit Grouper(const QDate& today);
        Group operator()(const QDateTime& startedAt) const;

    private:
        qint64 m_yesterday;
        qint64 m_today;
        qint64 m_tomorrow;
    };
    // The non-empty groups in the order today, yesterday, earlier; order kept inside each.
    static QList<DayGroup> groups(const QList<SessionSummary>& filtered, const QDate& today);
    QString heading(Group group) const;

    // The selection kept when it is still listed, else the first listed session, else none.
    static std::optional<QUuid> reconcile(const QList<SessionSummary>& filtered, const std::optional<QUuid>& selected);

    struct EmptyState {
        QString symbol;
        QString title;
        QString text;
    };
    // Any character in the field (spaces too) means a search found nothing.
    EmptyState empty(const QString& query) const;

    // "12 sessions": the same word for every count.
    QString countLine(int count) const;
    // "4 min · 12 messages"
    QString rowDetails(const SessionSummary& session) const;
    // Header lines: the full date; start – end · duration · messages.
    QString headerDate(const SessionSummary& session) const;
    QString headerTimes(const SessionSummary& session) const;
    // The naming note under the header: pending, failed or nothing.
    std::optional<QString> namingNote(const SessionSummary& session) const;
    static bool namingFailed(const SessionSummary& session);

    // "Generate title again" needs an operation to call, naming input, and no naming running.
    static bool canRegenerate(const SessionSummary& session, bool haveOperation);
    // The rename dialog saves only a title that cleans to 1-80 characters on one line.
    static bool canSaveTitle(const QString& draft);

    // "Cuewright-….txt", or ".md" in place of ".txt" for Markdown.
    static QString exportFilename(const SessionSummary& session, bool markdown);

private:
    AppLanguage m_language;
    QStringList m_preferred;
    bool m_english;
};

} // namespace cw
