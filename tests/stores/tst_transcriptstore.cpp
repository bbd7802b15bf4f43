/*
 * Tests TranscriptStore, which folds timed speech fragments into display lines, keeps an archive
 * that outlives the visible window, and also accepts typed commits and per-speaker partial text. A
 * fragment joins the last line when that line has the same speaker, the fragment starts 0 to 1599
 * ms after that speaker's previous fragment ended, and the line is under 1,800 characters. A
 * fragment id seen before rewrites the line it first went into. archiveSnapshot turns archived
 * lines into SessionLine records, and recentContext formats recent lines with speaker prefixes.
 */
#include "stores/TranscriptStore.h"

#include "core/Config.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace cw;

namespace {

// Fixed reference instant in UTC. Fragment receive times and commit times are offsets from it.
const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// start and end are provider offsets in milliseconds, used only for gap checks. receivedAfterMs
// sets the receive time relative to t0, and a new line takes its time from the receive time of its
// first fragment.
TranscriptFragment fragment(const QString& id, Speaker speaker, const QString& text, qint64 start, qint64 end,
                            qint64 receivedAfterMs = 0)
{
    return TranscriptFragment{id, speaker, text, start, end, t0.addMSecs(receivedAfterMs)};
}

QStringList contents(const QList<TranscriptLine>& lines)
{
    QStringList out;
    for (const TranscriptLine& line : lines)
        out << line.content;
    return out;
}

} // namespace

class TranscriptStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row ingests a previous fragment that starts and ends at previousEnd, then a "y" from
    // nextSpeaker starting at nextStart. 2599 minus 1000 is a 1599 ms gap, which merges. 2600
    // minus 1000 is 1600 ms, which splits. A start even 1 ms before the previous end also splits.
    void mergeRules_data()
    {
        QTest::addColumn<Speaker>("nextSpeaker");
        QTest::addColumn<qint64>("previousEnd");
        QTest::addColumn<qint64>("nextStart");
        QTest::addColumn<QString>("previousText");
        QTest::addColumn<bool>("merged");
        const QString plain = QStringLiteral("x");
        QTest::newRow("gap 1599 ms") << Speaker::them << qint64(1000) << qint64(2599) << plain << true;
        QTest::newRow("gap 1600 ms") << Speaker::them << qint64(1000) << qint64(2600) << plain << false;
        QTest::newRow("no gap") << Speaker::them << qint64(1000) << qint64(1000) << plain << true;
        QTest::newRow("starts 1 ms before the end") << Speaker::them << qint64(1000) << qint64(999) << plain << false;
        QTest::newRow("other speaker") << Speaker::you << qint64(1000) << qint64(1100) << plain << false;
        // Length is checked on the previous line's text before the merge: 1799 characters still
        // accept more, 1800 do not.
        QTest::newRow("line of 1799 characters") << Speaker::them << qint64(1000) << qint64(1100)
                                                 << QString(1799, QLatin1Char('a')) << true;
        QTest::newRow("line of 1800 characters") << Speaker::them << qint64(1000) << qint64(1100)
                                                 << QString(1800, QLatin1Char('a')) << false;
        // 1,799 characters in 3,598 UTF-16 units: characters count, not units.
        QTest::newRow("1799 accented characters")
            << Speaker::them << qint64(1000) << qint64(1100)
            << QString(1799, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301")) << true;
        QTest::newRow("1800 accented characters")
            << Speaker::them << qint64(1000) << qint64(1100)
            << QString(1800, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301")) << false;
        // Provider times are outside input: the widest gap must not wrap into a small one.
        QTest::newRow("widest gap") << Speaker::them << std::numeric_limits<qint64>::min()
                                    << std::numeric_limits<qint64>::max() << plain << false;
    }

    // The second fragment is received 10 ms after the first. Merged text is plain concatenation
    // with no separator.
    void mergeRules()
    {
        QFETCH(Speaker, nextSpeaker);
        QFETCH(qint64, previousEnd);
        QFETCH(qint64, nextStart);
        QFETCH(QString, previousText);
        QFETCH(bool, merged);
        TranscriptStore store;
        store.ingest(fragment("a", Speaker::them, previousText, previousEnd, previousEnd));
        store.ingest(fragment("b", nextSpeaker, QStringLiteral("y"), nextStart, nextStart, 10));
        QCOMPARE(store.lines().size(), merged ? 1 : 2);
        if (merged)
            QCOMPARE(store.lines().first().content, previousText + QStringLiteral("y"));
    }

    // Merging appends text exactly as received, spaces included, and keeps the first fragment's
    // line id and time.
    void mergingConcatenatesAndKeepsTheLine()
    {
        TranscriptStore store;
        store.ingest(fragment("a", Speaker::them, QStringLiteral(" Hello "), 0, 900));
        const TranscriptLine first = store.lines().first();
        QCOMPARE(first.at, t0);
        store.ingest(fragment("b", Speaker::them, QStringLiteral(" world"), 1000, 1900, 1500));
        QCOMPARE(store.lines().size(), 1);
        QCOMPARE(store.lines().first().content, QStringLiteral(" Hello  world"));
        QCOMPARE(store.lines().first().id, first.id);
        QCOMPARE(store.lines().first().at, t0);
        // A gap measured against the same speaker's previous fragment, not the last line.
        store.ingest(fragment("c", Speaker::you, QStringLiteral("Hm"), 1950, 2000, 1600));
        // Their previous end was 1900 and "again" starts at 2100, a 200 ms gap. It still starts a
        // new line because the last line now belongs to another speaker.
        store.ingest(fragment("d", Speaker::them, QStringLiteral("again"), 2100, 2500, 1700));
        QCOMPARE(contents(store.lines()), (QStringList{" Hello  world", "Hm", "again"}));
    }

    // Each fragment follows another speaker's line, so every one starts its own line despite the
    // small gaps.
    void alternatingSpeakersMakeLines()
    {
        TranscriptStore store;
        store.ingest(fragment("a", Speaker::them, QStringLiteral("1"), 0, 10));
        store.ingest(fragment("b", Speaker::you, QStringLiteral("2"), 50, 60));
        store.ingest(fragment("c", Speaker::them, QStringLiteral("3"), 100, 110));
        QCOMPARE(contents(store.lines()), (QStringList{"1", "2", "3"}));
    }

    // Ingesting the same fragment twice stores one revision and leaves the lines equal, yet
    // linesChanged fires on both ingests.
    void identicalRepeatIsRecordedOnce()
    {
        TranscriptStore store;
        QSignalSpy published(&store, &TranscriptStore::linesChanged);
        const TranscriptFragment f = fragment("a", Speaker::them, QStringLiteral("Hello"), 0, 900);
        store.ingest(f);
        const QList<TranscriptLine> before = store.lines();
        store.ingest(f);
        QCOMPARE(store.fragmentRevisions().size(), 1);
        QCOMPARE(store.lines(), before);
        QCOMPARE(published.size(), 2);
    }

    void revisionRewritesItsLine()
    {
        TranscriptStore store;
        // "a" and "b" merge over a 100 ms gap, since 1000 minus 900 is 100.
        store.ingest(fragment("a", Speaker::them, QStringLiteral("Hel"), 0, 900));
        store.ingest(fragment("b", Speaker::them, QStringLiteral(" there"), 1000, 1500, 1000));
        const TranscriptLine line = store.lines().first();
        // The revision also claims another speaker and time: it still stays where it was.
        store.ingest(fragment("a", Speaker::you, QStringLiteral("Hello"), 0, 5000, 2000));
        QCOMPARE(store.lines().size(), 1);
        QCOMPARE(store.lines().first().content, QStringLiteral("Hello there"));
        QCOMPARE(store.lines().first().id, line.id);
        QCOMPARE(store.lines().first().at, line.at);
        QCOMPARE(store.lines().first().speaker, Speaker::them);
        // Three revisions: the first version of "a", "b", and the rewrite of "a".
        QCOMPARE(store.fragmentRevisions().size(), 3);
        // The revision did not move the speaker's last end: 1500 + 1599 still merges.
        store.ingest(fragment("c", Speaker::them, QStringLiteral("!"), 3099, 3200, 3000));
        QCOMPARE(contents(store.lines()), QStringList{"Hello there!"});
        // The snapshot lists fragment ids in first-arrival order, with the revised "a" still
        // listed once.
        const auto snapshot = store.archiveSnapshot(t0);
        QCOMPARE(snapshot.first().fragmentIDs, std::optional(QStringList{"a", "b", "c"}));
    }

    void revisionOfALineBehindTheWindow()
    {
        TranscriptStore store;
        const int count = Config::transcriptLineLimit + 1;
        for (int i = 0; i < count; ++i)
            store.ingest(fragment(QStringLiteral("f%1").arg(i), i % 2 ? Speaker::you : Speaker::them,
                                  QStringLiteral("line %1").arg(i + 1), i * 100, i * 100 + 50, i * 100));
        QCOMPARE(store.archivedLines().size(), count);
        QCOMPARE(store.lines().size(), Config::transcriptLineLimit);
        QCOMPARE(store.lines().first().content, QStringLiteral("line 2"));
        QCOMPARE(store.lines().last().content, QStringLiteral("line 401"));
        // All fragments arrived at or after t0, so a snapshot from one second earlier includes
        // every archived line.
        QCOMPARE(store.archiveSnapshot(t0.addSecs(-1)).size(), count);

        const QList<TranscriptLine> visible = store.lines();
        // f0's line has left the window, so its revision changes only the archive and the visible
        // list stays equal.
        store.ingest(fragment("f0", Speaker::them, QStringLiteral("first, revised"), 0, 50));
        QCOMPARE(store.archivedLines().first().content, QStringLiteral("first, revised"));
        QCOMPARE(store.lines(), visible);
        // f1 belongs to the oldest visible line, so the revision shows in both lists and they hold
        // the same line.
        store.ingest(fragment("f1", Speaker::you, QStringLiteral("second, revised"), 100, 150, 100));
        QCOMPARE(store.lines().first().content, QStringLiteral("second, revised"));
        QCOMPARE(store.archivedLines()[1], store.lines().first());
    }

    // "early" was received 5 s before t0, so the snapshot from t0 leaves it out. That leaves
    // "late" at t0+1 s and the typed commit at t0+2 s. The archive still holds "early" at index 0,
    // which is why "late" is compared with index 1.
    void archiveSnapshotFromTheStart()
    {
        TranscriptStore store;
        store.ingest(fragment("a", Speaker::them, QStringLiteral("early"), 0, 100, -5000));
        store.ingest(fragment("b", Speaker::you, QStringLiteral("late"), 200, 300, 1000));
        store.commit(QStringLiteral("typed"), Speaker::you, t0.addSecs(2));
        const QList<SessionLine> lines = store.archiveSnapshot(t0);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].id, store.archivedLines()[1].id);
        QCOMPARE(lines[0].speaker, Speaker::you);
        QCOMPARE(lines[0].at, t0.addSecs(1));
        QCOMPARE(lines[0].content, QStringLiteral("late"));
        QCOMPARE(lines[0].fragmentIDs, std::optional(QStringList{"b"}));
        // A committed line has no fragments: an empty list, never an absent one.
        QCOMPARE(lines[1].fragmentIDs, std::optional(QStringList{}));
    }

    // An empty store gives an empty context. Six commits 10 s apart, from t0 to t0+50 s, alternate
    // Room and You. The 90 s window is measured back from the given time, not from the latest
    // line.
    void recentContext()
    {
        TranscriptStore store;
        QCOMPARE(store.recentContext(t0), QString());
        for (int i = 0; i < 6; ++i)
            store.commit(QStringLiteral("line %1").arg(i), i % 2 ? Speaker::you : Speaker::room, t0.addSecs(i * 10));
        const QDateTime latest = t0.addSecs(50);
        // Lines of the last 90 s, the boundary included.
        QCOMPARE(store.recentContext(t0.addSecs(120)), QStringLiteral("You: line 3\nRoom: line 4\nYou: line 5"));
        QCOMPARE(store.recentContext(t0.addSecs(130)), QStringLiteral("Room: line 4\nYou: line 5"));
        // Nothing that recent: the last four.
        QCOMPARE(store.recentContext(latest.addSecs(91)),
                 QStringLiteral("Room: line 2\nYou: line 3\nRoom: line 4\nYou: line 5"));
        TranscriptStore two;
        two.commit(QStringLiteral("a"), Speaker::them, t0);
        two.commit(QStringLiteral("b"), Speaker::you, t0);
        // With only two lines, the fallback returns both, labelled Them and You.
        QCOMPARE(two.recentContext(t0.addSecs(600)), QStringLiteral("Them: a\nYou: b"));
    }

    // A whitespace-only commit is dropped and leaves the store empty. Room partial text is
    // reported through partialThem. hasContentChanged fires once when the first partial arrives,
    // and setPartial and appendDelta each emit partialThemChanged.
    void commitsAndPartials()
    {
        TranscriptStore store;
        QSignalSpy content(&store, &TranscriptStore::hasContentChanged);
        QSignalSpy them(&store, &TranscriptStore::partialThemChanged);
        store.commit(QStringLiteral(" \n\t"), Speaker::them, t0);
        QVERIFY(store.archivedLines().isEmpty());
        QVERIFY(!store.hasContent());

        store.setPartial(QStringLiteral("Hel"), Speaker::room);
        QCOMPARE(store.partialThem(), QStringLiteral("Hel"));
        QVERIFY(store.hasContent());
        QCOMPARE(content.size(), 1);
        store.appendDelta(QStringLiteral("lo "), Speaker::room);
        QCOMPARE(store.partialThem(), QStringLiteral("Hello "));
        QCOMPARE(them.size(), 2);
        store.appendDelta(QStringLiteral("Me"), Speaker::you);
        QCOMPARE(store.partialYou(), QStringLiteral("Me"));

        // Committing the room partial trims its trailing space ("Hello " becomes "Hello"), stamps
        // the given time and clears the partial.
        store.commitPartial(Speaker::room, t0.addSecs(3));
        QCOMPARE(store.partialThem(), QString());
        QCOMPARE(store.lines().size(), 1);
        QCOMPARE(store.lines().first().content, QStringLiteral("Hello"));
        QCOMPARE(store.lines().first().speaker, Speaker::room);
        QCOMPARE(store.lines().first().at, t0.addSecs(3));

        // Room and them share partialThem, which the room commit already emptied, so nothing is
        // committed.
        store.commitPartial(Speaker::them, t0.addSecs(4)); // empty partial: nothing
        QCOMPARE(store.lines().size(), 1);
        QCOMPARE(store.partialThem(), QString());
        store.clearPartial(Speaker::you);
        QCOMPARE(store.partialYou(), QString());
        // The committed line keeps hasContent true after the you partial is cleared.
        QVERIFY(store.hasContent());
    }

    // Before any fragment from them, "spoken" has no previous end to measure against, so it starts
    // its own line. Later, "b" starts 100 ms after "a" ended. That gap is within range, and the
    // last line has the same speaker, so "b" joins the typed line "typed again".
    void committedLineTakesMergesOnlyAfterAFragment()
    {
        TranscriptStore store;
        store.commit(QStringLiteral("typed"), Speaker::them, t0);
        store.ingest(fragment("a", Speaker::them, QStringLiteral("spoken"), 0, 100));
        QCOMPARE(contents(store.lines()), (QStringList{"typed", "spoken"}));
        store.commit(QStringLiteral("typed again"), Speaker::them, t0);
        store.ingest(fragment("b", Speaker::them, QStringLiteral(" and more"), 200, 300));
        QCOMPARE(contents(store.lines()), (QStringList{"typed", "spoken", "typed again and more"}));
    }

    void clearForgetsEverything()
    {
        TranscriptStore store;
        store.ingest(fragment("a", Speaker::them, QStringLiteral("Hello"), 0, 100));
        store.setPartialYou(QStringLiteral("typing"));
        QSignalSpy content(&store, &TranscriptStore::hasContentChanged);
        // clear empties lines, archive, revisions and both partials, and emits hasContentChanged
        // once.
        store.clear();
        QVERIFY(store.lines().isEmpty() && store.archivedLines().isEmpty() && store.fragmentRevisions().isEmpty());
        QVERIFY(store.partialThem().isEmpty() && store.partialYou().isEmpty());
        QVERIFY(!store.hasContent());
        QCOMPARE(content.size(), 1);
        // The same speaker right after: a new line, and the old fragment id is new again.
        store.ingest(fragment("a", Speaker::them, QStringLiteral("Again"), 100, 200));
        QCOMPARE(store.lines().size(), 1);
        QCOMPARE(store.fragmentRevisions().size(), 1);
        QCOMPARE(store.archiveSnapshot(t0).first().fragmentIDs, std::optional(QStringList{"a"}));
    }

    // Empty text still makes a fragment. The first creates an empty line, and the second, starting
    // exactly at the previous end, merges into it.
    void emptyFragmentsAreAccepted()
    {
        TranscriptStore store;
        store.ingest(fragment("a", Speaker::them, QString(), 0, 100));
        QCOMPARE(store.lines().size(), 1);
        QCOMPARE(store.lines().first().content, QString());
        store.ingest(fragment("b", Speaker::them, QString(), 100, 200));
        QCOMPARE(store.lines().size(), 1);
    }

    // clock() formats in the process time zone: t0+65 s is 09:01 UTC, shown as 17:01 at UTC+8. TZ
    // is set back to UTC afterwards.
    void lineClock()
    {
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        const TranscriptLine line{QUuid::createUuid(), Speaker::them, t0.addSecs(65), QString()};
        QCOMPARE(line.clock(), QStringLiteral("17:01"));
        qputenv("TZ", "UTC");
        ::tzset();
    }
};

// Builds main() around a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TranscriptStoreTest)
#include "tst_transcriptstore.moc"
