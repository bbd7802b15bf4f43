#pragma once

#include "stores/SessionStore.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"

#include <QDateTime>
#include <QJsonDocument>

namespace cw::test {

inline QUuid fixedID(int n)
{
    // Zero-pads n to the 12 digits of the last group; for example, 7 gives
    // 00000000-0000-0000-0000-000000000007.
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline SessionLine line(int n, Speaker speaker, const QDateTime& at, const QString& text)
{
    // The line's last field is left empty.
    return SessionLine{fixedID(1000 + n), speaker, at, text, std::nullopt};
}

inline SessionAnswer answer(int n, const QDateTime& at, const QString& question, const QString& text,
                            QList<SessionCitation> sources = {}, bool automatic = true)
{
    SessionAnswer out;
    out.id = fixedID(2000 + n);
    out.questionID = fixedID(3000 + n);
    out.automatic = automatic;
    out.createdAt = at;
    // Answered 2 s and completed 4 s after it was created.
    out.answeredAt = at.addSecs(2);
    out.completedAt = at.addSecs(4);
    out.question = question;
    out.text = text;
    out.state = QStringLiteral("completed");
    out.sources = std::move(sources);
    return out;
}

// Five sessions: one from this morning, one from yesterday at 23:59, one from last week, an
// old record from before answers were kept, and this morning's answer citing three passages.
inline QList<SessionRecord> fixtureSessions()
{
    const QDate today = QDate::currentDate();
    // 00:05 keeps the first session, its lines (+5 s, +40 s) and its answer (+6 s) within today.
    const QDateTime morning(today, QTime(0, 5));
    // Starts at 23:59, so the session belongs to yesterday although it ends after midnight.
    const QDateTime lateYesterday(today.addDays(-1), QTime(23, 59));
    const QDateTime lastWeek(today.addDays(-6), QTime(14, 0));
    const QDateTime older(today.addDays(-40), QTime(10, 0));

    // The first session's answer cites three passages; the third comes from a second document and
    // has no value in its fourth field.
    SessionRecord first(fixedID(1), morning, morning.addSecs(300),
                        {line(1, Speaker::them, morning.addSecs(5), QStringLiteral("How would you shard the cache layer?")),
                         line(2, Speaker::you, morning.addSecs(40), QStringLiteral("By tenant, with consistent hashing."))});
    first.answers = QList<SessionAnswer>{answer(
        1, morning.addSecs(6), QStringLiteral("How would you shard the cache layer?"),
        QStringLiteral("Shard **by tenant** [S1].\n\n### Evidence & notes\nThe handbook covers rebalancing [S2] [S3]."),
        {SessionCitation{1, QStringLiteral("d1"), QStringLiteral("Handbook"), 3, 0, QStringLiteral("Tenants map to shards.")},
         SessionCitation{2, QStringLiteral("d1"), QStringLiteral("Handbook"), 4, 1, QStringLiteral("Rebalance slowly.")},
         SessionCitation{3, QStringLiteral("d2"), QStringLiteral("Runbook"), std::nullopt, 0,
                         QStringLiteral("Drain before moving.")}})};
    first.namingState = SessionRecord::namingNamed();
    first.generatedTitle = QStringLiteral("Cache sharding interview");

    SessionRecord second(fixedID(2), lateYesterday, lateYesterday.addSecs(50),
                         {line(3, Speaker::them, lateYesterday.addSecs(3), QStringLiteral("Tell me about the budget review."))});
    // An empty answers list, set explicitly, unlike the legacy record, whose answers stay unset.
    second.answers = QList<SessionAnswer>{};

    SessionRecord third(fixedID(3), lastWeek, lastWeek.addSecs(1200),
                        {line(4, Speaker::room, lastWeek.addSecs(10), QStringLiteral("Let us review the thesis chapter on caching."))});
    // A manual answer (automatic false) whose whole text is "Cancel".
    third.answers = QList<SessionAnswer>{answer(3, lastWeek.addSecs(20), QStringLiteral("Why this method?"),
                                                QStringLiteral("Cancel"), {}, false)};

    SessionRecord legacy(fixedID(4), older, older.addSecs(90),
                         {line(5, Speaker::them, older.addSecs(1), QStringLiteral("An old transcript without answers."))});
    // No answers list at all, as records were written before answers were kept.

    return {first, second, third, legacy};
}

// One summary per record, in the records' order.
inline QList<SessionSummary> summaries(const QList<SessionRecord>& records)
{
    QList<SessionSummary> out;
    for (const SessionRecord& record : records)
        out.append(SessionSummary::of(record));
    return out;
}

// Writes the sessions into `folder` as the store keeps them.
inline void writeSessions(const QString& folder, const QList<SessionRecord>& sessions)
{
    files::makePrivateFolder(folder);
    // The store is used only to derive each record's file path from its id.
    SessionStore locator(folder);
    for (const SessionRecord& record : sessions) {
        const auto path = locator.fileURL(record.id);
        // Each record is written as JSON, one file per id, in the folder made private above.
        files::writePrivateAtomically(*path, QJsonDocument(record.toJson()).toJson());
    }
}

} // namespace cw::test
