/*
 * Tests the rules behind the history window without any widgets. The rules cover language choice,
 * day grouping, search, selection, titles, regeneration, export names and the timeline's notice,
 * status and role labels. Each slot builds HistoryRules, or a HistoryTimelineRules wrapped around
 * one, from an AppLanguage and a list of preferred locales. It then compares the results with
 * fixed strings, ids or flags. Sessions come from fixtureSessions() and are identified through
 * fixedID(n).
 */
#include "HistoryFixtures.h"

#include "history/HistoryRules.h"
#include "history/HistoryTimelineRules.h"

#include <QTest>

using namespace cw;
using namespace cw::test;

class HistoryRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The "today" heading stands in for the chosen language. An explicit language ignores the
    // preferred list. With AppLanguage::system the first preferred locale decides: "zh-TW" gives
    // Chinese, while "en-GB" listed before "zh-CN" gives English. An empty list falls back to
    // English.
    void languageChoice_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("today");
        QTest::newRow("english") << int(AppLanguage::english) << QStringList{"zh-CN"} << "Today";
        QTest::newRow("simplified") << int(AppLanguage::simplifiedChinese) << QStringList{} << "今天";
        QTest::newRow("traditional") << int(AppLanguage::traditionalChinese) << QStringList{} << "今天";
        QTest::newRow("system Taiwan") << int(AppLanguage::system) << QStringList{"zh-TW"} << "今天";
        QTest::newRow("system British") << int(AppLanguage::system) << QStringList{"en-GB", "zh-CN"} << "Today";
        QTest::newRow("system none") << int(AppLanguage::system) << QStringList{} << "Today";
    }
    void languageChoice()
    {
        QFETCH(int, language);
        QFETCH(QStringList, preferred);
        QFETCH(QString, today);
        const HistoryRules rules(AppLanguage(language), preferred);
        QCOMPARE(rules.heading(HistoryRules::Group::today), today);
        // english() is checked against the heading, so any row expecting "Today" must also report
        // english() as true.
        QCOMPARE(rules.english(), today == QLatin1String("Today"));
    }

    // A system language with "zh-TW" preferred must give traditional forms in the count line, the
    // headings, the sources label and the failed status. This holds both directly and through the
    // HistoryTimelineRules built from those rules.
    void traditionalConversion()
    {
        const HistoryRules rules(AppLanguage::system, {"zh-TW"});
        QCOMPARE(rules.countLine(3), QStringLiteral("3 條會話"));
        QCOMPARE(rules.heading(HistoryRules::Group::earlier), QStringLiteral("更早"));
        const HistoryTimelineRules timeline(rules);
        QCOMPARE(timeline.sourcesLabel(3), QStringLiteral("知識庫來源與引用（3）"));
        SessionAnswer failed;
        failed.state = QStringLiteral("failed");
        QCOMPARE(*timeline.status(failed), QStringLiteral("回答生成失敗"));
    }

    // Boundaries around 2026-03-10: 00:00 and 23:59:59 that day are today, and 23:59 the day
    // before is yesterday. Two days back is earlier, and a date after today is also earlier rather
    // than today.
    void dayGroups_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("group");
        const QDate today(2026, 3, 10);
        QTest::newRow("today start") << QDateTime(today, QTime(0, 0)) << int(HistoryRules::Group::today);
        QTest::newRow("today end") << QDateTime(today, QTime(23, 59, 59)) << int(HistoryRules::Group::today);
        QTest::newRow("yesterday 23:59") << QDateTime(today.addDays(-1), QTime(23, 59)) << int(HistoryRules::Group::yesterday);
        QTest::newRow("two days ago") << QDateTime(today.addDays(-2), QTime(23, 59)) << int(HistoryRules::Group::earlier);
        QTest::newRow("tomorrow") << QDateTime(today.addDays(1), QTime(8, 0)) << int(HistoryRules::Group::earlier);
    }
    void dayGroups()
    {
        QFETCH(QDateTime, start);
        QFETCH(int, group);
        QCOMPARE(int(HistoryRules::Grouper(QDate(2026, 3, 10))(start)), group);
        // The same instant expressed in UTC must fall in the same group, so the grouping cannot
        // depend on the QDateTime's time spec.
        QCOMPARE(int(HistoryRules::Grouper(QDate(2026, 3, 10))(start.toUTC())), group);
    }

    // Groups come back in a fixed order, with sessions kept in input order within each group.
    void groupsKeepOrderAndDropEmpty()
    {
        QList<SessionSummary> sessions = summaries(fixtureSessions());
        auto groups = HistoryRules::groups(sessions, QDate::currentDate());
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].sessions.first()->id, fixedID(1));
        QCOMPARE(groups[1].sessions.first()->id, fixedID(2));
        QCOMPARE(groups[2].sessions.size(), 2);
        QCOMPARE(groups[2].sessions[0]->id, fixedID(3));
        QCOMPARE(groups[2].sessions[1]->id, fixedID(4));
        // Removing the only session from yesterday drops that group instead of returning it empty,
        // so "earlier" shifts to index 1.
        sessions.removeAt(1); // the only one from yesterday
        groups = HistoryRules::groups(sessions, QDate::currentDate());
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[1].group, HistoryRules::Group::earlier);
    }

    void search()
    {
        const QList<SessionSummary> sessions = summaries(fixtureSessions());
        // Splits the query into terms once, then keeps the sessions whose matches() accepts all of
        // them, in fixture order.
        auto ids = [&](const QString& query) {
            const QList<QByteArray> terms = SessionSummary::searchTerms(query);
            QList<QUuid> out;
            for (const SessionSummary& session : sessions)
                if (session.matches(terms))
                    out.append(session.id);
            return out;
        };
        // An empty query and a whitespace-only query both yield no effective restriction, so all
        // four sessions match.
        QCOMPARE(ids(QString()), (QList<QUuid>{fixedID(1), fixedID(2), fixedID(3), fixedID(4)}));
        QCOMPARE(ids(QStringLiteral("   ")).size(), 4);
        // Two terms, any order and case: both must occur; the second only in a cited passage.
        QCOMPARE(ids(QStringLiteral("DRAIN cache")), QList<QUuid>{fixedID(1)});
        QCOMPARE(ids(QStringLiteral("caching thesis")), QList<QUuid>{fixedID(3)});
        // Two terms that each occur somewhere, but never together in one session, match nothing.
        QCOMPARE(ids(QStringLiteral("cache budget")), QList<QUuid>{});
    }

    // Rows name sessions by small integers passed to fixedID, with 0 meaning no selection. No
    // selection picks the first listed session, and a selection still listed is kept. A selection
    // that is no longer listed moves to the first listed session, and an empty list gives none
    // even when something was selected.
    void reconcile_data()
    {
        QTest::addColumn<QList<int>>("listed");
        QTest::addColumn<int>("selected"); // 0 = none
        QTest::addColumn<int>("expected"); // 0 = none
        QTest::newRow("opening selects newest") << QList<int>{1, 2, 3} << 0 << 1;
        QTest::newRow("still listed stays") << QList<int>{1, 2, 3} << 3 << 3;
        QTest::newRow("hidden moves to first match") << QList<int>{2, 3} << 1 << 2;
        QTest::newRow("nothing listed") << QList<int>{} << 2 << 0;
    }
    void reconcile()
    {
        QFETCH(QList<int>, listed);
        QFETCH(int, selected);
        QFETCH(int, expected);
        QList<SessionSummary> records;
        for (int n : listed) {
            SessionSummary record;
            record.id = fixedID(n);
            records.append(record);
        }
        // Maps the 0 sentinel to std::nullopt so reconcile sees a true absence rather than
        // fixedID(0).
        const auto result = HistoryRules::reconcile(records, selected ? std::optional<QUuid>(fixedID(selected)) : std::nullopt);
        QCOMPARE(result.has_value(), expected != 0);
        if (expected)
            QCOMPARE(*result, fixedID(expected));
    }

    void emptyStates()
    {
        // An empty query gives the clock state, while a query of one space already counts as a
        // search and gives the magnifying-glass state. The count line is singular only for 1.
        const HistoryRules rules(AppLanguage::english, {});
        QCOMPARE(rules.empty(QString()).symbol, QStringLiteral("clock"));
        QCOMPARE(rules.empty(QString()).title, QStringLiteral("Your conversations, together"));
        QCOMPARE(rules.empty(QStringLiteral(" ")).symbol, QStringLiteral("magnifyingglass"));
        QCOMPARE(rules.empty(QStringLiteral(" ")).title, QStringLiteral("No matching sessions"));
        QCOMPARE(rules.countLine(1), QStringLiteral("1 session"));
        QCOMPARE(rules.countLine(2), QStringLiteral("2 sessions"));
        QCOMPARE(HistoryRules(AppLanguage::simplifiedChinese, {}).countLine(0), QStringLiteral("0 条会话"));
    }

    // Surrounding spaces and curly quotes are accepted. The length limit is 80 characters, so 81
    // fails, and a title of only spaces or one containing a line break cannot be saved.
    void titleRules_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("saves");
        QTest::newRow("curly quotes and spaces") << QStringLiteral("  “Design review”  ") << true;
        QTest::newRow("80 characters") << QString(80, QLatin1Char('a')) << true;
        QTest::newRow("81 characters") << QString(81, QLatin1Char('a')) << false;
        QTest::newRow("spaces only") << QStringLiteral("    ") << false;
        QTest::newRow("line break") << QStringLiteral("first\nsecond") << false;
    }
    void titleRules()
    {
        QFETCH(QString, draft);
        QFETCH(bool, saves);
        QCOMPARE(HistoryRules::canSaveTitle(draft), saves);
    }

    // Regenerating needs three things: the second argument true, a naming state that is not
    // pending, and at least one answer. An explicitly empty answers list is refused.
    void regenerateRule()
    {
        const QList<SessionRecord> sessions = fixtureSessions();
        SessionRecord named = sessions[0];
        QVERIFY(HistoryRules::canRegenerate(SessionSummary::of(named), true));
        QVERIFY(!HistoryRules::canRegenerate(SessionSummary::of(named), false));
        named.namingState = SessionRecord::namingPending();
        QVERIFY(!HistoryRules::canRegenerate(SessionSummary::of(named), true));
        SessionRecord nothing(fixedID(9), QDateTime::currentDateTime(), QDateTime::currentDateTime(), {});
        nothing.answers = QList<SessionAnswer>{};
        QVERIFY(!HistoryRules::canRegenerate(SessionSummary::of(nothing), true));
    }

    // The filename is "Cuewright-" plus the start time with its separators removed, so 2026-01-05
    // 09:30:07 becomes 2026-01-05-093007. The flag picks .md when true and .txt when false.
    void exportNames()
    {
        SessionRecord record(fixedID(1), QDateTime(QDate(2026, 1, 5), QTime(9, 30, 7)), QDateTime(), {});
        QCOMPARE(HistoryRules::exportFilename(SessionSummary::of(record), false),
                 QStringLiteral("Cuewright-2026-01-05-093007.txt"));
        QCOMPARE(HistoryRules::exportFilename(SessionSummary::of(record), true),
                 QStringLiteral("Cuewright-2026-01-05-093007.md"));
    }

    // Fixture 0 has answers and no notice. Fixture 1, with an empty answers list, says there are
    // no AI answers, while fixture 3, with no answers at all, is described as an older
    // transcript-only record.
    void timelineNoticeAndStatus()
    {
        const HistoryTimelineRules rules(HistoryRules(AppLanguage::english, {}));
        const QList<SessionRecord> sessions = fixtureSessions();
        QVERIFY(!rules.notice(sessions[0]));
        QCOMPARE(*rules.notice(sessions[1]), QStringLiteral("No AI answers in this session."));
        QCOMPARE(*rules.notice(sessions[3]), QStringLiteral("This older record contains transcripts only."));

        // A completed answer with text shows no status, and a completed one with no text says so.
        // Any other state, including unknown ones, reads as not completed when saved. Failed and
        // interrupted have their own lines whatever the text.
        struct Row {
            const char* state;
            const char* text;
            const char* expected; // nullptr: no status line
        };
        const Row rows[] = {
            {"completed", "Answer", nullptr},
            {"completed", "", "Completed without text"},
            {"generating", "Partial", "Answer was not completed when saved"},
            {"queued", "", "Answer was not completed when saved"},
            {"something new", "x", "Answer was not completed when saved"},
            {"failed", "", "Answer failed"},
            {"interrupted", "Half", "Answer interrupted"},
        };
        for (const Row& row : rows) {
            SessionAnswer answer;
            answer.state = QString::fromLatin1(row.state);
            answer.text = QString::fromLatin1(row.text);
            const auto status = rules.status(answer);
            QCOMPARE(status.has_value(), row.expected != nullptr);
            if (row.expected)
                QCOMPARE(*status, QString::fromLatin1(row.expected));
        }
        QCOMPARE(rules.sourcesLabel(3), QStringLiteral("Knowledge sources & citations (3)"));
        QCOMPARE(HistoryTimelineRules(HistoryRules(AppLanguage::simplifiedChinese, {})).sourcesLabel(3),
                 QStringLiteral("知识库来源与引用（3）"));
    }

    // The role label follows the event's kind and, for questions, how the question arose: typed by
    // hand or recognized from speech.
    void roles()
    {
        const SessionRecord record = fixtureSessions()[2];
        const QList<SessionEvent> events = record.timeline();
        const HistoryTimelineRules english(HistoryRules(AppLanguage::english, {}));
        QCOMPARE(english.role(events[0]), QStringLiteral("Room speech"));
        QCOMPARE(english.role(events[1]), QStringLiteral("Manual question"));
        const SessionRecord automatic = fixtureSessions()[0];
        QCOMPARE(english.role(automatic.timeline()[1]), QStringLiteral("Recognized question"));
        QCOMPARE(HistoryTimelineRules(HistoryRules(AppLanguage::traditionalChinese, {})).role(events[2]),
                 QStringLiteral("AI 回答"));
    }
};

// Runs under QCoreApplication, since none of these slots create widgets.
QTEST_GUILESS_MAIN(HistoryRulesTest)
#include "tst_historyrules.moc"
