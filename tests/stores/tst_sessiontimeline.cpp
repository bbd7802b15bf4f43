/*
 * Checks how a SessionRecord from the shared fixtures becomes one time-ordered list of
 * SessionEvent values, and how single events and whole records are written out as plain text and
 * Markdown. The ordering tests come first because the exports list events in the same order the
 * timeline test expects. initTestCase switches to an English locale in UTC before any test runs.
 * One test moves to another zone and then restores UTC, because event headings use local clock
 * times while the record heading keeps ISO times in UTC.
 */
#include "SessionFixtures.h"

#include "stores/SessionRecord.h"

#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Reduces events to their ids so that a whole ordering can be compared in one QCOMPARE, and a
// failure prints both lists.
QStringList ids(const QList<SessionEvent>& events)
{
    QStringList out;
    for (const SessionEvent& event : events)
        out << event.id;
    return out;
}

// Expected plain export of sampleRecord(). It has a title line, the ISO start and end, a duration
// and message count, a blank line, and then each event as a bracketed local time and role followed
// by its text. Answers add a status line, any error, and their citation labels with excerpts. The
// six messages are the six timeline events. Roles and the status word use the Chinese labels,
// which is what exportText(false) and transcriptDocument() produce.
const QString plainExport = QStringLiteral(
    "How do you size the cache?\n"
    "2026-03-01T09:30:00Z — 2026-03-01T09:32:05Z\n"
    "2 min · 6 messages\n"
    "\n"
    "[9:30:05\u202FAM] 附近语音\n\nHow do you size the cache?\n\n"
    "[9:30:05\u202FAM] 识别的问题\n\nHow do you size the cache?\n\n"
    "[9:30:07\u202FAM] AI 回答\n\nStart from the working set [S1].\n\n状态：completed\n\n"
    "[S1] Handbook · p.14 · 3\nCache sizing…\n\n"
    "[9:30:20\u202FAM] 我的语音\n\nWe size it by working set / hit rate.\n\n"
    "[9:31:00\u202FAM] 手动提问\n\nFollow-up?\n\n"
    "[9:31:00\u202FAM] AI 回答\n\n\n\n状态：failed\nAnswer timed out. Try again manually.\n");

} // namespace

// Qt Test runs each private slot as a test function, with initTestCase once before all of them, so
// the locale it sets applies to every test.
class SessionTimelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Times in event headings come from the locale data (ICU 72: a narrow no-break space
    // before AM and PM).
    void initTestCase() { useEnglishLocaleIn("UTC"); }

    void mergesLinesAndAnswersInTimeOrder()
    {
        const QList<SessionEvent> events = sampleRecord().timeline();
        // The question asked in the same second as the first line follows it; the reply
        // without a first-text time sits at its question's time, right after it.
        QCOMPARE(ids(events), (QStringList{
                                  "speech-AAAAAAAA-0000-0000-0000-000000000001",
                                  "question-BBBBBBBB-0000-0000-0000-000000000001",
                                  "answer-BBBBBBBB-0000-0000-0000-000000000001",
                                  "speech-AAAAAAAA-0000-0000-0000-000000000002",
                                  "question-BBBBBBBB-0000-0000-0000-000000000002",
                                  "answer-BBBBBBBB-0000-0000-0000-000000000002",
                              }));
        // The first event is a nearby-speaker line. It carries its line's fragment ids as source
        // ids and has no answer attached.
        QCOMPARE(events[0].kind, SessionEvent::Kind::nearby);
        QCOMPARE(events[0].sourceIDs, QStringList{"f1"});
        QVERIFY(!events[0].answer);
        // The answer sits at 9:30:07, after its question at 9:30:05. The reply without a
        // first-text time is the one placed at its question's time.
        QCOMPARE(events[2].at, utc(9, 30, 7));
        // The event holds the whole answer. Its id text uses the uppercase form of the same UUID,
        // as the expected ids above show.
        QCOMPARE(events[2].answer->id, uuid("bbbbbbbb-0000-0000-0000-000000000001"));
        // Unlike the line event above, this answer event carries no source ids.
        QVERIFY(events[2].sourceIDs.isEmpty());
        QCOMPARE(events[5].at, utc(9, 31, 0));
    }

    // Three lines, the question and the first text all share 9:00:01, so the sort must keep
    // insertion order on ties. Lines stay in append order: room, you and them map to room, own and
    // nearby. The question and answer events come after the lines.
    void equalTimesKeepBuildingOrder()
    {
        // An empty session from 9:00 to 9:01. answers is optional and is filled in below.
        SessionRecord record(QUuid::createUuid(), utc(9, 0, 0), utc(9, 1, 0), {});
        for (Speaker speaker : {Speaker::room, Speaker::you, Speaker::them})
            record.lines.append(
                SessionLine{QUuid::createUuid(), speaker, utc(9, 0, 1), rawValue(speaker), std::nullopt});
        record.answers = QList<SessionAnswer>{SessionAnswer{QUuid::createUuid(), QUuid::createUuid(), false,
                                                            utc(9, 0, 1), utc(9, 0, 1), std::nullopt,
                                                            QStringLiteral("q"), QStringLiteral("a"),
                                                            QStringLiteral("completed"), {}, {}, {}, {}}};
        QList<SessionEvent::Kind> kinds;
        for (const SessionEvent& event : record.timeline())
            kinds << event.kind;
        using K = SessionEvent::Kind;
        QCOMPARE(kinds, (QList<K>{K::room, K::own, K::nearby, K::question, K::answer}));
    }

    // Each row pairs a kind with the automatic flag of the attached answer. The two question rows
    // show the flag choosing between recognized (automatic) and manual (not automatic).
    void rolesInBothLanguages_data()
    {
        QTest::addColumn<SessionEvent::Kind>("kind");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        using K = SessionEvent::Kind;
        QTest::newRow("room") << K::room << false << "Room speech" << "现场语音";
        QTest::newRow("nearby") << K::nearby << false << "Remote speech" << "附近语音";
        QTest::newRow("own") << K::own << false << "Your speech" << "我的语音";
        QTest::newRow("recognised question") << K::question << true << "Recognized question" << "识别的问题";
        QTest::newRow("manual question") << K::question << false << "Manual question" << "手动提问";
        QTest::newRow("answer") << K::answer << true << "AI answer" << "AI 回答";
    }

    // Builds a bare event around a copy of the sample answer with the row's flag. role(true) must
    // give the English label and role(false) the Chinese one, and the raw value must map back to
    // the same kind.
    void rolesInBothLanguages()
    {
        QFETCH(SessionEvent::Kind, kind);
        QFETCH(bool, automatic);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        SessionAnswer answer = sampleRecord().answers->first();
        answer.automatic = automatic;
        const SessionEvent event{QStringLiteral("e"), utc(9, 0, 0), kind, QString(), answer, {}};
        QCOMPARE(event.role(true), english);
        QCOMPARE(event.role(false), chinese);
        QCOMPARE(fromRawValue<SessionEvent::Kind>(rawValue(kind)), std::optional(kind));
    }

    // allCases lists kinds in declaration order, and raw values are lowercase. Lookup is
    // case-sensitive, so "Room" matches no kind.
    void kindRawValues()
    {
        QStringList raws;
        for (SessionEvent::Kind kind : allCases<SessionEvent::Kind>())
            raws << rawValue(kind);
        QCOMPARE(raws, (QStringList{"room", "nearby", "own", "question", "answer"}));
        QVERIFY(!fromRawValue<SessionEvent::Kind>(u"Room"));
    }

    // The label shows the S number, the document title, the page, and a 1-based position: ordinal
    // 2 prints as 3 and ordinal 0 prints as 1. When the page is absent, the page part is dropped
    // entirely.
    void citationLabels()
    {
        SessionCitation citation{2, QStringLiteral("d"), QStringLiteral("Handbook"), 14, 2, QStringLiteral("e")};
        QCOMPARE(citation.label(), QStringLiteral("[S2] Handbook · p.14 · 3"));
        citation.page.reset();
        citation.ordinal = 0;
        QCOMPARE(citation.label(), QStringLiteral("[S2] Handbook · 1"));
    }

    // The first flag turns on the Markdown heading and the second chooses English labels. The
    // warning and then the error each follow the status on their own line, before the citations. A
    // single exported event has no trailing line feed.
    void singleMessageFollowsTheLanguage()
    {
        SessionEvent event = sampleRecord().timeline()[2];
        event.answer->warning = QStringLiteral("Evidence was partial.");
        event.answer->error = QStringLiteral("Stopped.");
        QCOMPARE(event.exported(false, true),
                 QStringLiteral("[9:30:07\u202FAM] AI answer\n\nStart from the working set [S1].\n\nStatus: completed\n"
                                "Evidence was partial.\nStopped.\n\n[S1] Handbook · p.14 · 3\nCache sizing…"));
        QCOMPARE(sampleRecord().timeline()[1].exported(true, true),
                 QStringLiteral("### [9:30:05\u202FAM] Recognized question\n\nHow do you size the cache?"));
    }

    void exportsPlainText()
    {
        const SessionRecord record = sampleRecord();
        QCOMPARE(record.exportText(false), plainExport);
        // transcriptDocument() must equal the plain, non-Markdown export.
        QCOMPARE(record.transcriptDocument(), plainExport);
        // The events alone, without heading or final line feed.
        QCOMPARE(record.plainText(), plainExport.mid(plainExport.indexOf(QStringLiteral("[9:30:05"))).chopped(1));
    }

    // Questions come from answers, so removing the last answer also drops the manual question.
    // Removing the last line drops the own speech, which leaves three events. The generated title
    // replaces the question as the heading and becomes a # heading. The document export ends with
    // a line feed.
    void exportsMarkdown()
    {
        SessionRecord record = sampleRecord();
        record.generatedTitle = QStringLiteral("Cache sizing");
        record.answers->removeLast();
        record.lines.removeLast();
        QCOMPARE(record.exportText(true),
                 QStringLiteral("# Cache sizing\n"
                                "2026-03-01T09:30:00Z — 2026-03-01T09:32:05Z\n"
                                "2 min · 3 messages\n"
                                "\n"
                                "### [9:30:05\u202FAM] 附近语音\n\nHow do you size the cache?\n\n"
                                "### [9:30:05\u202FAM] 识别的问题\n\nHow do you size the cache?\n\n"
                                "### [9:30:07\u202FAM] AI 回答\n\nStart from the working set [S1].\n\n状态：completed\n\n"
                                "[S1] Handbook · p.14 · 3\nCache sizing…\n"));
    }

    // With no question or title, the heading falls back to the start time in the locale's medium
    // format. 42 seconds is shown in seconds, and an empty event list still leaves the blank
    // separator lines. A legacy record has no answers list at all: only its one remaining line is
    // exported, and the count uses the singular "message".
    void exportsOfEmptyAndLegacySessions()
    {
        const SessionRecord empty(uuid("11111111-2222-3333-4444-555555555555"), utc(9, 0, 0), utc(9, 0, 42), {});
        QCOMPARE(empty.exportText(false),
                 QStringLiteral("Mar 1, 2026, 9:00 AM\n2026-03-01T09:00:00Z — 2026-03-01T09:00:42Z\n"
                                "42 sec · 0 messages\n\n\n"));
        SessionRecord legacy = sampleRecord();
        legacy.answers.reset();
        legacy.lines.removeLast();
        QCOMPARE(legacy.exportText(false),
                 QStringLiteral("How do you size the cache?\n2026-03-01T09:30:00Z — 2026-03-01T09:32:05Z\n"
                                "2 min · 1 message\n\n[9:30:05\u202FAM] 附近语音\n\nHow do you size the cache?\n"));
    }

    // Both the filename stamp and the event clocks use the local zone: 09:30 UTC becomes 17:30 at
    // UTC+8. The test restores UTC at the end so later tests keep the headings they expect.
    void exportNamesAndTimesFollowTheZone()
    {
        useEnglishLocaleIn("Asia/Shanghai");
        const SessionRecord record = sampleRecord();
        QCOMPARE(record.exportFilename(), QStringLiteral("Cuewright-2026-03-01-173000.txt"));
        QCOMPARE(record.lines.first().clock(), QStringLiteral("5:30\u202FPM"));
        // Event headings are local, the ISO times in the heading stay UTC.
        QVERIFY(record.exportText(false).startsWith(
            QStringLiteral("How do you size the cache?\n2026-03-01T09:30:00Z — 2026-03-01T09:32:05Z\n2 min · 6 messages"
                           "\n\n[5:30:05\u202FPM] 附近语音")));
        useEnglishLocaleIn("UTC");
        QCOMPARE(record.exportFilename(), QStringLiteral("Cuewright-2026-03-01-093000.txt"));
    }
};

// Builds main() around a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(SessionTimelineTest)
#include "tst_sessiontimeline.moc"
