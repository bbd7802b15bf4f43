/*
 * Tests for QuestionCoordinator, a queue that receives questions through enqueue and hands them
 * out through take at a given time. Every enqueue carries a speaker, an optional source, a
 * ContinuousQuestionPolicy and a timestamp. Each time is an offset from one fixed start, so
 * outcomes depend only on the millisecond gaps between calls. The cases cover key normalisation,
 * relatedness between questions, the 25 s repeat window, merge windows for each policy and the
 * 6000-grapheme cap on merged text. They also cover waiting for quiet, the three-item capacity,
 * expiry and strict FIFO order, revisions by source, clear, and fields passed straight through.
 * pending, take and droppedCount are read only after a sequence of enqueue calls whose timestamps
 * decide the result.
 */
#include "core/ContinuousQuestionPolicy.h"
#include "core/QuestionCoordinator.h"
#include "support/TextUnits.h"

#include <QTest>

using namespace cw;

namespace {

// A fixed UTC start lets readyAt and receivedAt be compared exactly; only offsets from it matter
// in the assertions.
const QDateTime t0(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
using Policy = ContinuousQuestionPolicy;

// Turns an offset into an absolute time; for example at(25001) is 25.001 s after t0, just past the
// 25 s repeat window.
QDateTime at(qint64 ms) { return t0.addMSecs(ms); }

// Defaults the speaker to them, the source to none and the context to "ctx"; delegation and trace
// are always passed as nullopt here.
void ask(QuestionCoordinator& queue, const QString& question, qint64 ms, Policy policy,
         std::optional<Speaker> speaker = Speaker::them, std::optional<QString> source = std::nullopt,
         const QString& context = QStringLiteral("ctx"))
{
    queue.enqueue(question, context, speaker, std::nullopt, std::nullopt, std::move(source), policy, at(ms));
}

// Returns the pending queries in queue order, so a comparison checks both content and order.
QStringList queries(const QuestionCoordinator& queue)
{
    QStringList out;
    for (const auto& c : queue.pending())
        out.append(c.query);
    return out;
}

} // namespace

class QuestionCoordinatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void policy()
    {
        // allCases has the fixed order fast, smart, complete; raw values are lowercase and parsing
        // is case-sensitive, so "Fast" yields nullopt.
        QCOMPARE(allCases<Policy>(), (std::array{Policy::fast, Policy::smart, Policy::complete}));
        QCOMPARE(rawValue(Policy::smart), QStringLiteral("smart"));
        QCOMPARE(id(Policy::complete), QStringLiteral("complete"));
        QCOMPARE(fromRawValue<Policy>(QStringView(u"fast")), std::optional(Policy::fast));
        QCOMPARE(fromRawValue<Policy>(QStringView(u"Fast")), std::nullopt);
        QCOMPARE(label(Policy::fast), QStringLiteral("Fast response"));
        QCOMPARE(label(Policy::smart), QStringLiteral("Smart merging"));
        QCOMPARE(label(Policy::complete), QStringLiteral("Complete question first"));
    }

    void key_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // Keys are lowercased with spaces and punctuation removed: "  What's TCP/IP?\n" becomes
        // "whatstcpip"; full-width letters stay full-width but lowered; punctuation-only text
        // gives an empty key.
        QTest::newRow("ascii") << "  What's TCP/IP?\n" << "whatstcpip";
        QTest::newRow("mixed script") << u"什么是 API？"_qs << u"什么是api"_qs;
        QTest::newRow("full-width letters are letters") << u"ＡＰＩ"_qs << u"ａｐｉ"_qs;
        QTest::newRow("punctuation only") << "?!" << "";
    }
    void key()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(QuestionCoordinator::key(text), key);
    }

    void related_data()
    {
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("related");
        // A follow-up is related when it starts with an opener (after leading whitespace, in any
        // case) or shares a non-stop word of at least three letters; "So and how" fails because
        // the opener is not first.
        QTest::newRow("opener") << "What is TCP?" << "and how does it compare" << true;
        QTest::newRow("opener after space, any case") << "What is TCP?" << " \n And How about UDP" << true;
        QTest::newRow("chinese opener") << u"介绍一下项目"_qs << u"那它的性能如何"_qs << true;
        QTest::newRow("opener must lead") << "Tell me about yourself" << "So and how is that" << false;
        QTest::newRow("shared word") << "Tell me about Kafka" << "Why did you pick KAFKA?" << true;
        QTest::newRow("three letters are enough") << "What is TCP" << "explain tcp please" << true;
        QTest::newRow("only stop words shared") << "What would you explain about this?" << "Could you explain that, please?"
                                                << false;
        // Words shorter than three letters are never enough to relate two questions.
        QTest::newRow("only short words shared") << "Is it ok to go?" << "Is it ok now?" << false;
        QTest::newRow("chinese, no shared word") << u"解释缓存"_qs << u"数据库索引"_qs << false;
        // A run of Chinese characters counts as one word, so "解释缓存" inside the longer run "那么解释缓存"
        // is not a shared word.
        QTest::newRow("chinese runs are single words") << u"解释缓存，好吗"_qs << u"那么解释缓存"_qs << false;
    }
    void related()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, question);
        QFETCH(bool, related);
        QCOMPARE(QuestionCoordinator::related(earlier, question), related);
    }

    void repeatsAreIgnoredFor25Seconds()
    {
        QuestionCoordinator queue;
        ask(queue, "What is TCP?", 0, Policy::fast);
        // Same key from the same speaker within 25 s is dropped without being counted in
        // droppedCount.
        ask(queue, "what is tcp", 1000, Policy::fast);
        QCOMPARE(queue.pending().size(), 1);
        // Even once it has been taken.
        QVERIFY(queue.take(at(1000)));
        // Exactly 25 s after the first ask still counts as a repeat, while 25001 below is
        // accepted.
        ask(queue, "What is TCP?", 25000, Policy::fast);
        QCOMPARE(queue.pending().size(), 0);
        // Another speaker may ask the same.
        ask(queue, "What is TCP?", 25000, Policy::fast, Speaker::room);
        QCOMPARE(queue.pending().size(), 1);
        ask(queue, "What is TCP?", 25001, Policy::fast);
        QCOMPARE(queue.pending().size(), 2);
        QCOMPARE(queue.droppedCount(), 0);

        // Absent speakers count as the same speaker; without a source nothing is revised.
        QuestionCoordinator typed;
        ask(typed, "Summarise the plan", 0, Policy::fast, std::nullopt);
        // Its key equals the first one's key, so it is dropped as a repeat; the budget question
        // shares a word but fast never merges.
        ask(typed, "summarise the plan!", 100, Policy::fast, std::nullopt);
        ask(typed, "Summarise the budget", 200, Policy::fast, std::nullopt);
        QCOMPARE(queries(typed), (QStringList{"Summarise the plan", "Summarise the budget"}));
    }

    void merging_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("secondAtMS");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("pending");
        // Policies travel through the test data as ints and are cast back in merging.
        const int fast = int(Policy::fast);
        const int smart = int(Policy::smart);
        const int complete = int(Policy::complete);
        const QString first = "What is TCP?";
        QTest::newRow("fast never merges") << fast << 1000 << "and how does it work" << QStringList{first, "and how does it work"};
        // Smart merges a related follow-up that arrives within 3 s, inclusive, joining the two
        // with a newline; at 3001 they stay separate.
        QTest::newRow("smart within 3 s")
            << smart << 1000 << "and how does it work" << QStringList{first + "\nand how does it work"};
        QTest::newRow("smart at 3 s") << smart << 3000 << "and how does it work" << QStringList{first + "\nand how does it work"};
        QTest::newRow("smart after 3 s") << smart << 3001 << "and how does it work" << QStringList{first, "and how does it work"};
        QTest::newRow("smart at 3.5 s") << smart << 3500 << "and how does it work" << QStringList{first, "and how does it work"};
        // Complete still merges at 3.5 s but not past 5 s.
        QTest::newRow("complete at 3.5 s")
            << complete << 3500 << "and how does it work" << QStringList{first + "\nand how does it work"};
        QTest::newRow("complete after 5 s") << complete << 5001 << "and how does it work"
                                            << QStringList{first, "and how does it work"};
        QTest::newRow("smart, shared word") << smart << 1000 << "Why is TCP reliable?" << QStringList{first + "\nWhy is TCP reliable?"};
        QTest::newRow("smart, unrelated") << smart << 1000 << "Where do you live?" << QStringList{first, "Where do you live?"};
    }
    void merging()
    {
        QFETCH(int, policy);
        QFETCH(int, secondAtMS);
        QFETCH(QString, second);
        QFETCH(QStringList, pending);
        QuestionCoordinator queue;
        // Sources f1 and f2 differ, so the second ask is never treated as a revision of the first.
        ask(queue, "What is TCP?", 0, Policy(policy), Speaker::them, "f1");
        const QUuid firstAnswer = queue.pending().first().answerID;
        ask(queue, second, secondAtMS, Policy(policy), Speaker::them, "f2");
        QCOMPARE(queries(queue), pending);
        QCOMPARE(queue.droppedCount(), 0);
        const auto& last = queue.pending().last();
        QCOMPARE(last.utterance, second);
        // A merged candidate keeps the earlier query as baseQuery and gets a new answerID.
        if (pending.size() == 1) {
            QCOMPARE(last.baseQuery, std::optional<QString>("What is TCP?"));
            QVERIFY(last.answerID != firstAnswer); // the earlier queued answer is closed as merged
        } else {
            QCOMPARE(last.baseQuery, std::nullopt);
        }
        // Complete delays readiness by 1200 ms after arrival; for example, the complete row at
        // 3500 becomes ready at 4700, while fast and smart are ready on arrival.
        const qint64 wait = Policy(policy) == Policy::complete ? 1200 : 0;
        QCOMPARE(last.readyAt, at(secondAtMS + wait));
    }

    void mergeNeedsTheSameSpeaker()
    {
        QuestionCoordinator queue;
        ask(queue, "What is TCP?", 0, Policy::smart, Speaker::them);
        // Different speakers never merge, even within the smart window and with an opener.
        ask(queue, "and how does it work", 500, Policy::smart, Speaker::room);
        QCOMPARE(queue.pending().size(), 2);
        QCOMPARE(queue.pending().last().baseQuery, std::nullopt);
    }

    void mergeOntoAQuestionBeingAnswered()
    {
        QuestionCoordinator queue;
        ask(queue, "What is TCP?", 0, Policy::smart);
        // The base has already been taken, yet the follow-up still merges onto it as a new queued
        // candidate.
        const auto taken = queue.take(at(0));
        QVERIFY(taken);
        ask(queue, "and how does it scale", 1000, Policy::smart);
        QCOMPARE(queries(queue), QStringList{"What is TCP?\nand how does it scale"});
    }

    void mergedQueryKeepsTheNewest6000Characters()
    {
        QuestionCoordinator queue;
        // The earlier text is 5000 + 4 + 1000 = 6004 graphemes; adding the 17-grapheme "\nand how
        // bbbbbbbb" gives 6021, so the oldest 21 are cut to leave 6000.
        const QString earlier = QString(5000, QLatin1Char('a')) + u" 終わり"_qs + QString(1000, QLatin1Char('b'));
        ask(queue, earlier, 0, Policy::smart);
        ask(queue, "and how bbbbbbbb", 1000, Policy::smart);
        const auto& merged = queue.pending().first();
        QCOMPARE(text::graphemeCount(merged.query), 6000);
        QVERIFY(merged.query.endsWith(QString(1000, QLatin1Char('b')) + "\nand how bbbbbbbb"));
        // baseQuery keeps the earlier text uncut; only the merged query is capped.
        QCOMPARE(merged.baseQuery, std::optional(earlier));

        // A revision of the follow-up is capped the same way.
        QuestionCoordinator revised;
        ask(revised, earlier, 0, Policy::smart, Speaker::them, "f1");
        ask(revised, "and how", 1000, Policy::smart, Speaker::them, "f2");
        // Same source f2 as the follow-up, so this replaces the follow-up part; the merged text is
        // rebuilt from the uncut base and capped again.
        ask(revised, "and how bbbbbbbb, in detail", 1500, Policy::smart, Speaker::them, "f2");
        const auto& again = revised.pending().first();
        QCOMPARE(text::graphemeCount(again.query), 6000);
        QVERIFY(again.query.endsWith(u"b\nand how bbbbbbbb, in detail"_qs));
        QCOMPARE(again.baseQuery, std::optional(earlier));
    }

    void completeWaitsForQuiet()
    {
        QuestionCoordinator queue;
        ask(queue, "What is TCP?", 0, Policy::complete);
        // Complete makes it ready at 1200, so 1199 is too early.
        QCOMPARE(queue.take(at(1199)), std::nullopt);
        // Readiness moves to 1000 + 1200 = 2200, so 2199 fails and 2200 succeeds.
        queue.postponeUntilQuiet(at(1000)); // end of speech
        QCOMPARE(queue.take(at(2199)), std::nullopt);
        const auto taken = queue.take(at(2200));
        QVERIFY(taken);
        QCOMPARE(taken->query, QStringLiteral("What is TCP?"));
        QVERIFY(queue.pending().isEmpty());

        // Under the other policies a question is ready at once, and the end of speech
        // would still postpone it if the caller asked.
        ask(queue, "Where do you live?", 3000, Policy::fast);
        ask(queue, "Why did you move?", 3000, Policy::fast);
        QCOMPARE(queue.pending().first().readyAt, at(3000));
        QCOMPARE(queue.pending().last().readyAt, at(3000));
        // Under fast, postponing at 3000 still pushes readiness to 4200.
        queue.postponeUntilQuiet(at(3000));
        QCOMPARE(queue.take(at(3000)), std::nullopt);
        QVERIFY(queue.take(at(4200)));
    }

    void fourthQuestionPushesOutTheOldest()
    {
        QuestionCoordinator queue;
        ask(queue, "Where do you live?", 0, Policy::fast);
        ask(queue, "Which team are you in?", 100, Policy::fast);
        ask(queue, "Do you like cats?", 200, Policy::fast);
        QCOMPARE(queue.droppedCount(), 0);
        // Capacity is three: the fourth ask pushes out the oldest and counts one drop.
        ask(queue, "What is TCP?", 300, Policy::fast);
        QCOMPARE(queries(queue), (QStringList{"Which team are you in?", "Do you like cats?", "What is TCP?"}));
        QCOMPARE(queue.droppedCount(), 1);
    }

    void expiryAndStrictOrder()
    {
        QuestionCoordinator queue;
        ask(queue, "Where do you live?", 0, Policy::fast);
        ask(queue, "Which team are you in?", 500, Policy::fast);
        // At 25500 the first question is 25.5 s old and is discarded as dropped; the second is
        // exactly 25 s old and is returned.
        QCOMPARE(queue.take(at(25500)).value().query, QStringLiteral("Which team are you in?"));
        QCOMPARE(queue.droppedCount(), 1);

        // Exactly 25 s is not too old.
        ask(queue, "Do you like cats?", 30000, Policy::fast);
        QVERIFY(queue.take(at(55000)));
        QCOMPARE(queue.droppedCount(), 1);

        // A head that is not ready holds back a ready candidate behind it.
        QuestionCoordinator::Candidate notReady(std::nullopt, "a", std::nullopt, "a", "", Speaker::them, std::nullopt,
                                                std::nullopt, at(0), at(5000));
        QuestionCoordinator::Candidate ready(std::nullopt, "b", std::nullopt, "b", "", Speaker::them, std::nullopt,
                                             std::nullopt, at(0), at(0));
        QVERIFY(notReady.id != ready.id && notReady.answerID != ready.answerID && notReady.id != notReady.answerID);
        // Builds a coordinator from a pending list and a starting dropped count of 7; take looks
        // only at the head, so the ready second item waits.
        QuestionCoordinator fifo({notReady, ready}, 7);
        QCOMPARE(fifo.take(at(1000)), std::nullopt);
        QCOMPARE(fifo.pending().size(), 2);
        QCOMPARE(fifo.take(at(5000)).value().query, QStringLiteral("a"));
        QCOMPARE(fifo.take(at(5000)).value().query, QStringLiteral("b"));
        QCOMPARE(fifo.droppedCount(), 7);
        // clear also resets droppedCount.
        fifo.clear();
        QCOMPARE(fifo.droppedCount(), 0);
    }

    void revisionOfAWaitingQuestion()
    {
        QuestionCoordinator queue;
        ask(queue, "What is", 0, Policy::complete, Speaker::them, "f1", "ctx1");
        const auto before = queue.pending().first();
        // Same speaker and source f1 revises the waiting question: text and context are replaced,
        // while id, answerID, readyAt and receivedAt stay.
        ask(queue, "What is TCP and UDP", 800, Policy::complete, Speaker::them, "f1", "ctx2");
        QCOMPARE(queue.pending().size(), 1);
        const auto& after = queue.pending().first();
        QCOMPARE(after.query, QStringLiteral("What is TCP and UDP"));
        QCOMPARE(after.utterance, QStringLiteral("What is TCP and UDP"));
        QCOMPARE(after.context, QStringLiteral("ctx2"));
        QCOMPARE(after.id, before.id);
        QCOMPARE(after.answerID, before.answerID);
        QCOMPARE(after.readyAt, before.readyAt);
        QCOMPARE(after.receivedAt, before.receivedAt);

        // The remembered form is the revised one: its earlier wording is no longer a repeat.
        ask(queue, "What is", 900, Policy::fast, Speaker::them, "f9");
        QCOMPARE(queue.pending().size(), 2);

        // Another speaker with the same source is not a revision.
        QuestionCoordinator other;
        ask(other, "What is", 0, Policy::fast, Speaker::them, "f1");
        // Same source but another speaker, so it is a separate question; fast keeps it unmerged.
        ask(other, "Where is it", 100, Policy::fast, Speaker::room, "f1");
        QCOMPARE(other.pending().size(), 2);
    }

    void revisionOfAMergedQuestion()
    {
        QuestionCoordinator queue;
        ask(queue, "What is TCP?", 0, Policy::smart, Speaker::them, "f1");
        ask(queue, "and how", 1000, Policy::smart, Speaker::them, "f2");
        // Revising the follow-up of a merged question rebuilds the merged query from the original
        // base.
        ask(queue, "and how does it scale", 1500, Policy::smart, Speaker::them, "f2");
        QCOMPARE(queries(queue), QStringList{"What is TCP?\nand how does it scale"});
    }

    void revisionAfterTakingIsIgnored()
    {
        QuestionCoordinator queue;
        ask(queue, "What is", 0, Policy::fast, Speaker::them, "f1");
        QVERIFY(queue.take(at(0)));
        // A revision of a question that has already been taken is ignored and not counted as a
        // drop.
        ask(queue, "What is TCP", 500, Policy::fast, Speaker::them, "f1");
        QVERIFY(queue.pending().isEmpty());
        QCOMPARE(queue.droppedCount(), 0);
        // After 25 s the source is forgotten and it queues as new.
        ask(queue, "What is TCP", 25001, Policy::fast, Speaker::them, "f1");
        QCOMPARE(queries(queue), QStringList{"What is TCP"});
    }

    void clearForgetsEverything()
    {
        QuestionCoordinator queue;
        ask(queue, "Where do you live?", 0, Policy::fast);
        ask(queue, "Which team are you in?", 100, Policy::fast);
        ask(queue, "Do you like cats?", 200, Policy::fast);
        ask(queue, "What is TCP?", 300, Policy::fast);
        // clear forgets pending items, drops and remembered repeats, so "What is TCP?" at 400
        // queues again.
        queue.clear();
        QVERIFY(queue.pending().isEmpty());
        QCOMPARE(queue.droppedCount(), 0);
        ask(queue, "What is TCP?", 400, Policy::fast);
        QCOMPARE(queue.pending().size(), 1);
    }

    void candidateKeepsWhatItWasGiven()
    {
        QuestionCoordinator queue;
        const PipelineTrace trace(QUuid::createUuid(), 12.5);
        // The argument order is question, context, speaker, delegation, trace, source, policy and
        // time; each value comes back unchanged from take.
        queue.enqueue("What is TCP?", "Them: What is TCP?", Speaker::room, "deleg-1", trace, "frag-9",
                      Policy::fast, at(0));
        const auto taken = queue.take(at(0));
        QVERIFY(taken);
        QCOMPARE(taken->context, QStringLiteral("Them: What is TCP?"));
        QCOMPARE(taken->speaker, std::optional(Speaker::room));
        QCOMPARE(taken->delegationID, std::optional<QString>("deleg-1"));
        QCOMPARE(taken->sourceID, std::optional<QString>("frag-9"));
        QVERIFY(taken->trace && taken->trace->id() == trace.id());
        QCOMPARE(taken->receivedAt, at(0));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(QuestionCoordinatorTest)
#include "tst_questioncoordinator.moc"
