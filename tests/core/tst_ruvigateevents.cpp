/*
 * Checks the gate event enumeration (its 30 raw names, exact round trips and per-language labels)
 * and the process-wide diagnostics recorder, whose snapshot text, counts, recent-event list and
 * thread safety are compared exactly. The recorder's state is global, so slots share it and their
 * order matters: the first slot runs before any begin(), and later slots call begin() to start a
 * fresh session. A ManualClock installed through setClock makes timestamps deterministic and is
 * removed again with nullptr so later slots use the default clock.
 */
#include "core/L10n.h"
#include "core/RuviGateDiagnostics.h"
#include "core/RuviGateEvent.h"
#include "support/Clock.h"

#include <QRegularExpression>
#include <QTest>

#include <thread>
#include <vector>

using namespace cw;
using Event = RuviGateEvent;

class TestRuviGateEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing was begun in this process yet.
    void snapshotBeforeAnySessionIsTheFixedSentence()
    {
        // Recording without a session changes nothing visible: the snapshot is still the fixed
        // sentence, not a count list.
        RuviGateDiagnostics::record(Event::idle);
        QCOMPARE(RuviGateDiagnostics::snapshot(),
                 QStringLiteral("No listening session in this process. Counters are not persisted across restarts."));
    }

    void thirtyEventsInOrderWithExactRawValues()
    {
        const auto cases = allCases<Event>();
        // Order is fixed: ownSpeechStarted first and staleCandidate last, with waitingSilence as a
        // mid-list spot check.
        QCOMPARE(cases.size(), std::size_t(30));
        QCOMPARE(rawValue(cases.front()), QStringLiteral("ownSpeechStarted"));
        QCOMPARE(rawValue(Event::waitingSilence), QStringLiteral("waitingSilence"));
        QCOMPARE(rawValue(cases.back()), QStringLiteral("staleCandidate"));
        for (const Event event : cases)
            QCOMPARE(fromRawValue<Event>(rawValue(event)), event);
        // Parsing is exact: a different case, separator, trailing space or empty string yields no
        // event.
        for (const char* wrong : {"WaitingSilence", "waitingsilence", "waiting_silence", "idle ", ""})
            QVERIFY(!fromRawValue<Event>(QString::fromLatin1(wrong)));
    }

    void labelsFollowTheInterfaceLanguage()
    {
        QCOMPARE(label(Event::unavailable, AppLanguage::english), QStringLiteral("Model unavailable \u2014 check settings"));
        QCOMPARE(label(Event::failed, AppLanguage::english), QStringLiteral("Prediction failed \u2014 check settings"));
        QCOMPARE(label(Event::cooldown, AppLanguage::simplifiedChinese), QStringLiteral("等待停顿或冷却"));
        QCOMPARE(label(Event::busy, AppLanguage::traditionalChinese), QStringLiteral("回答通道忙，等待重試"));
        // With the system language, only the first preferred locale decides, so fr-FR ahead of
        // zh-CN still gives English.
        QCOMPARE(label(Event::expired, AppLanguage::system, {QStringLiteral("zh-TW")}), QStringLiteral("待回答問題已過期"));
        QCOMPARE(label(Event::expired, AppLanguage::system, {QStringLiteral("zh-CN")}), QStringLiteral("待回答问题已过期"));
        QCOMPARE(label(Event::expired, AppLanguage::system, {QStringLiteral("fr-FR"), QStringLiteral("zh-CN")}),
                 QStringLiteral("Question expired"));
        for (const Event event : allCases<Event>()) {
            // An empty preferred-locale list falls back to the English label for every event.
            QCOMPARE(label(event, AppLanguage::system, {}), englishLabel(event));
            // Every label is a row of the interface table with the same Chinese.
            QCOMPARE(L10n::simplifiedChinese(englishLabel(event)), simplifiedChineseLabel(event));
        }
    }

    void snapshotCountsRecentEventsAndNeverText()
    {
        // Fixed at 2025-01-31 08:05:09 UTC, which is why the session start below reads 08:05:09Z.
        auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 1, 31), QTime(8, 5, 9), Qt::UTC));
        RuviGateDiagnostics::setClock(clock);
        RuviGateDiagnostics::record(Event::busy); // before begin(): dropped by it
        RuviGateDiagnostics::begin();

        QStringList zeroCounts;
        for (const Event event : allCases<Event>())
            zeroCounts.append(rawValue(event) + QStringLiteral(": 0"));
        const QString closing = QStringLiteral(
            "Counts are events/state transitions, not unique questions; no transcript content is collected.");
        // Layout: start time with Z suffix, last event (idle when nothing was recorded since
        // begin), one zero count per event in enumeration order, the recent header, an empty
        // recent block, then the closing line.
        QCOMPARE(RuviGateDiagnostics::snapshot(),
                 QStringLiteral("Session started: 2025-01-31T08:05:09Z\nLast event: idle\n") + zeroCounts.join('\n')
                     + QStringLiteral("\nRecent events (maximum 32):\n\n") + closing);

        // One second later, so every recorded event is stamped 08:05:10Z.
        clock->advance(1000);
        RuviGateDiagnostics::record(Event::received);
        // 1 received + 33 predicting + 1 dispatched = 35 events. The recent list keeps 32, so
        // received and two predicting are dropped; the counts still show all 33.
        for (int i = 0; i < 33; ++i)
            RuviGateDiagnostics::record(Event::predicting);
        RuviGateDiagnostics::record(Event::dispatched);
        const QString text = RuviGateDiagnostics::snapshot();
        QVERIFY(text.contains(QStringLiteral("\nLast event: dispatched\n")));
        QVERIFY(text.contains(QStringLiteral("\nreceived: 1\n")));
        QVERIFY(text.contains(QStringLiteral("\npredicting: 33\n")));
        QVERIFY(text.contains(QStringLiteral("\nbusy: 0\n")));
        // Takes the text between the recent header and the closing line, i.e. only the timestamped
        // event lines.
        const QString recent = text.section(QStringLiteral("Recent events (maximum 32):\n"), 1)
                                   .section(QStringLiteral("\nCounts are"), 0, 0);
        const QStringList lines = recent.split('\n');
        QCOMPARE(lines.size(), RuviGateDiagnostics::recentLimit);
        QCOMPARE(lines.first(), QStringLiteral("2025-01-31T08:05:10Z predicting"));
        QCOMPARE(lines.last(), QStringLiteral("2025-01-31T08:05:10Z dispatched"));
        QVERIFY(!text.endsWith('\n'));
        // Restores the default clock so the global recorder does not keep this test's manual
        // clock.
        RuviGateDiagnostics::setClock(nullptr);
    }

    void recordingFromManyThreadsLosesNothing()
    {
        // A fresh session, so the duplicate count below comes only from these threads.
        RuviGateDiagnostics::begin();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 500; ++i)
                    RuviGateDiagnostics::record(Event::duplicate);
            });
        for (std::thread& thread : threads)
            thread.join();
        // 4 threads × 500 records = 2000; any lost concurrent update would make the count smaller.
        QVERIFY(RuviGateDiagnostics::snapshot().contains(QStringLiteral("\nduplicate: 2000\n")));
    }
};

QTEST_GUILESS_MAIN(TestRuviGateEvents)
#include "tst_ruvigateevents.moc"
