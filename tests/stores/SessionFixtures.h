#pragma once

#include "stores/SessionRecord.h"

#include <QLocale>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace cw::test {

inline QDateTime utc(int h, int m, int s, int day = 1)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s), Qt::UTC);
}

inline QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// Locale-dependent texts (times in event headings, previews) are compared in US English
// on a fixed zone.
inline void useEnglishLocaleIn(const char* zone)
{
    qputenv("TZ", zone);
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// A session of two lines and two answers: an automatic one citing a handbook, asked in
// the same second as the first line, and a manual one that failed without text.
inline SessionRecord sampleRecord()
{
    SessionRecord record(uuid("11111111-2222-3333-4444-555555555555"), utc(9, 30, 0), utc(9, 32, 5),
                         {
                             SessionLine{uuid("aaaaaaaa-0000-0000-0000-000000000001"), Speaker::them, utc(9, 30, 5),
                                         QStringLiteral("How do you size the cache?"), QStringList{"f1"}},
                             SessionLine{uuid("aaaaaaaa-0000-0000-0000-000000000002"), Speaker::you, utc(9, 30, 20),
                                         QStringLiteral("We size it by working set / hit rate."),
                                         QStringList{"f2", "f3"}},
                         });
    record.schemaVersion = 2;
    record.answers = QList<SessionAnswer>{
        SessionAnswer{uuid("bbbbbbbb-0000-0000-0000-000000000001"), uuid("cccccccc-0000-0000-0000-000000000001"), true,
                      utc(9, 30, 5), utc(9, 30, 7), utc(9, 30, 9), QStringLiteral("How do you size the cache?"),
                      QStringLiteral("Start from the working set [S1]."), QStringLiteral("completed"), std::nullopt,
                      std::nullopt,
                      {SessionCitation{1, QStringLiteral("doc-1"), QStringLiteral("Handbook"), 14, 2,
                                       QStringLiteral("Cache sizing…")}},
                      QStringLiteral("f1")},
        SessionAnswer{uuid("bbbbbbbb-0000-0000-0000-000000000002"), uuid("cccccccc-0000-0000-0000-000000000002"),
                      false, utc(9, 31, 0), std::nullopt, utc(9, 31, 30), QStringLiteral("Follow-up?"), QString(),
                      QStringLiteral("failed"), std::nullopt, QStringLiteral("Answer timed out. Try again manually."),
                      {}, std::nullopt},
    };
    return record;
}

} // namespace cw::test
