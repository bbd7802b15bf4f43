/*
 * Exercises SuggestionStore, which holds the state of one streamed AI answer from begin through
 * appendDelta to finish, interrupt or fail. It keeps raw and citation-cleaned text, cited sources,
 * timings and an optional pipeline trace. Every store reads time from a ManualClock that init()
 * replaces before each test, so time moves only when a test calls advance. Stage marks are checked
 * both on the trace and in the debug log file. The TempHome created once in initTestCase stays
 * alive for the whole run.
 */
#include "core/DebugLog.h"
#include "stores/SuggestionStore.h"
#include "support/TempHome.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace cw;
using Stage = PipelineTrace::Stage;

namespace {

// A minimal retrieved source whose id, document name and text all derive from the name. Two
// sources built from the same name therefore compare equal, which the citedSources checks rely on.
RetrievedSource source(const QString& name)
{
    RetrievedSource s;
    s.chunk.id = name;
    s.chunk.documentName = name;
    s.chunk.text = QStringLiteral("passage of ") + name;
    return s;
}

// Flushes pending log output before reading the whole file. A file that cannot be opened yields an
// empty array, so a "does not contain" check also passes in that case.
QByteArray logText()
{
    DebugLog::flush();
    QFile file(DebugLog::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SuggestionStoreTest : public QObject {
    Q_OBJECT

private:
    // Created once before the first test and kept until the case ends.
    std::unique_ptr<test::TempHome> home;
    // Shared with every store a test builds, which reads now() and uptime() from it. It is
    // replaced per test, so clocks never carry advances between tests.
    std::shared_ptr<ManualClock> clock;

private Q_SLOTS:
    void initTestCase() { home = std::make_unique<test::TempHome>(); }
    void init() { clock = std::make_shared<ManualClock>(); }

    // Raw values are the lowercase names in declaration order, and lookup is case-sensitive.
    void rawValues()
    {
        QStringList raws;
        for (AnswerState state : allCases<AnswerState>())
            raws << rawValue(state);
        QCOMPARE(raws, (QStringList{"queued", "generating", "completed", "interrupted", "failed"}));
        QVERIFY(!fromRawValue<AnswerState>(u"Completed"));
    }

    // A new store is queued, idle and empty in reply mode. prepare only records the question and
    // does not start loading.
    void startsQueuedAndPrepares()
    {
        SuggestionStore store(clock);
        QCOMPARE(store.state(), AnswerState::queued);
        QVERIFY(!store.isLoading() && store.text().isEmpty() && !store.trace() && !store.answeredAt());
        QCOMPARE(store.mode(), SuggestionMode::reply);
        store.prepare(QStringLiteral("Next?"));
        QCOMPARE(store.question(), QStringLiteral("Next?"));
        QCOMPARE(store.state(), AnswerState::queued);
        QVERIFY(!store.isLoading());
    }

    // Runs a store through every setter and two endings so that both timestamps are set. A second
    // begin must then clear all of it: the text, sources, timings, trace, warning and error. It
    // must also start generating in the new mode with the new question.
    void beginForgetsTheEarlierAnswer()
    {
        SuggestionStore store(clock);
        store.begin(SuggestionMode::recap, QStringLiteral("Old"));
        store.setSources({source("a")});
        store.setTrace(PipelineTrace());
        store.setRetrievalMS(40);
        store.setFirstTextMS(900);
        store.appendDelta(QStringLiteral("Old text [S1]"));
        store.interrupt(QStringLiteral("Replaced."));
        store.fail(QStringLiteral("Broke."));
        QVERIFY(store.completedAt() && store.answeredAt());

        clock->advance(1000);
        store.begin(SuggestionMode::followUp, QStringLiteral("New"));
        QCOMPARE(store.state(), AnswerState::generating);
        QCOMPARE(store.mode(), SuggestionMode::followUp);
        QCOMPARE(store.question(), QStringLiteral("New"));
        QVERIFY(store.isLoading());
        QVERIFY(store.text().isEmpty() && store.rawText().isEmpty() && store.sources().isEmpty());
        QVERIFY(!store.error() && !store.warning() && !store.firstTextMS() && !store.trace());
        QCOMPARE(store.retrievalMS(), 0);
        QVERIFY(!store.answeredAt() && !store.completedAt());
    }

    // Only the first non-empty delta sets answeredAt. The empty delta leaves it absent, the delta
    // 700 ms later sets it to that moment, and the delta 500 ms after that leaves it unchanged.
    void firstTextTime()
    {
        SuggestionStore store(clock);
        store.begin(SuggestionMode::reply, QStringLiteral("Q"));
        store.appendDelta(QString());
        QVERIFY(!store.answeredAt());
        clock->advance(700);
        store.appendDelta(QStringLiteral("A"));
        QCOMPARE(store.answeredAt(), std::optional(clock->now()));
        const QDateTime first = clock->now();
        clock->advance(500);
        store.appendDelta(QStringLiteral("B"));
        QCOMPARE(store.answeredAt(), std::optional(first));
        QCOMPARE(store.state(), AnswerState::generating);
    }

    // The cleaned text is rebuilt from the whole raw text on every delta. A trailing "[S" is held
    // back until the next delta completes it. [S3] is removed because only two sources exist. Each
    // delta changed the visible text, so textChanged fired twice.
    void citationsAreCleanedOverTheWholeText()
    {
        SuggestionStore store(clock);
        store.begin(SuggestionMode::reply, QStringLiteral("Q"));
        store.setSources({source("first"), source("second")});
        QSignalSpy text(&store, &SuggestionStore::textChanged);
        store.appendDelta(QStringLiteral("See [S2] and [S"));
        QCOMPARE(store.text(), QStringLiteral("See [S2] and "));
        store.appendDelta(QStringLiteral("1], not [S3]; again [S2]."));
        QCOMPARE(store.rawText(), QStringLiteral("See [S2] and [S1], not [S3]; again [S2]."));
        QVERIFY(!store.text().contains(QStringLiteral("[S3]")));
        QVERIFY(store.text().startsWith(QStringLiteral("See [S2] and [S1], not")));
        QCOMPARE(text.size(), 2);
        // Each cited number appears once, paired with its 1-based source, and 1 comes before 2
        // even though [S2] was cited first.
        const auto cited = store.citedSources();
        QCOMPARE(cited.size(), 2);
        QCOMPARE(cited[0].first, 1);
        QCOMPARE(cited[0].second, source("first"));
        QCOMPARE(cited[1].first, 2);
        QCOMPARE(cited[1].second, source("second"));
    }

    // interrupt stamps completedAt with the current time and keeps its reason as the warning.
    void endings()
    {
        SuggestionStore store(clock);
        store.begin(SuggestionMode::reply, QStringLiteral("Q"));
        store.interrupt(QStringLiteral("Stopped by a newer question."));
        const QDateTime interruptedAt = clock->now();
        QCOMPARE(store.completedAt(), std::optional(interruptedAt));
        clock->advance(2000);
        // A stream ending after the interruption keeps the outcome, not the time.
        store.finish();
        QCOMPARE(store.state(), AnswerState::interrupted);
        QCOMPARE(store.completedAt(), std::optional(clock->now()));
        QCOMPARE(store.warning(), std::optional(QStringLiteral("Stopped by a newer question.")));
        // An interrupt without a reason clears the earlier warning.
        store.interrupt();
        QVERIFY(!store.warning());

        store.begin(SuggestionMode::reply, QStringLiteral("Q"));
        store.appendDelta(QStringLiteral("Partial"));
        store.finish();
        QCOMPARE(store.state(), AnswerState::completed);
        QVERIFY(!store.isLoading());
        // fail after completion still switches to failed and records the error, but keeps the
        // partial text.
        store.fail(QStringLiteral("Answer timed out. Try again manually."));
        QCOMPARE(store.state(), AnswerState::failed);
        QCOMPARE(store.error(), std::optional(QStringLiteral("Answer timed out. Try again manually.")));
        QCOMPARE(store.text(), QStringLiteral("Partial"));

        // A store that never began stays queued on finish but still gets a completion time.
        SuggestionStore queued(clock);
        queued.finish();
        QCOMPARE(queued.state(), AnswerState::queued);
        QVERIFY(queued.completedAt());
    }

    // Without a trace, mark neither records nor logs anything. The trace then starts at the
    // clock's current uptime.
    void marksOnlyWithATrace()
    {
        SuggestionStore store(clock);
        store.mark(Stage::modelRequest);
        QVERIFY(!store.trace());
        QVERIFY(!logText().contains("stage=model_request"));

        const QUuid id = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
        store.setTrace(PipelineTrace(id, clock->uptime()));
        clock->advance(250);
        store.mark(Stage::modelRequest);
        store.mark(Stage::firstToken, clock->uptime() + 1.5);
        // An explicit uptime is in seconds: 250 ms elapsed plus 1.5 s gives 1750 ms.
        QCOMPARE(store.trace()->milliseconds(Stage::modelRequest), std::optional<qint64>(250));
        QCOMPARE(store.trace()->milliseconds(Stage::firstToken), std::optional<qint64>(1750));
        // The log prints the trace id in uppercase and uptime in milliseconds. Since 1000250 minus
        // the 250 ms advance is 1000000, the manual clock's uptime started at 1000 s.
        QVERIFY(logText().contains("pipeline trace=00112233-4455-6677-8899-AABBCCDDEEFF stage=model_request "
                                   "elapsed_ms=250 uptime_ms=1000250"));
    }

    // Rows mark stages on a fresh store. reasoningStarted wins whether or not a request was
    // marked. A request alone means waiting for the model. Any other stage, or no trace at all,
    // means retrieving.
    void waitingMessage_data()
    {
        QTest::addColumn<bool>("traced");
        QTest::addColumn<QList<Stage>>("stages");
        QTest::addColumn<QString>("message");
        QTest::newRow("no trace") << false << QList<Stage>{} << QStringLiteral("Retrieving evidence…");
        QTest::newRow("retrieving") << true << QList<Stage>{Stage::embeddingStart} << QStringLiteral("Retrieving evidence…");
        QTest::newRow("requested") << true << QList<Stage>{Stage::modelRequest}
                                   << QStringLiteral("Waiting for the model's answer…");
        QTest::newRow("thinking without request mark") << true << QList<Stage>{Stage::reasoningStarted}
                                                       << QStringLiteral("The model is thinking…");
        QTest::newRow("thinking") << true << QList<Stage>{Stage::modelRequest, Stage::reasoningStarted}
                                  << QStringLiteral("The model is thinking…");
    }

    // A default trace is enough to record marks. In the untraced row, mark is ignored, as
    // marksOnlyWithATrace shows.
    void waitingMessage()
    {
        QFETCH(bool, traced);
        QFETCH(QList<Stage>, stages);
        QFETCH(QString, message);
        SuggestionStore store(clock);
        if (traced)
            store.setTrace(PipelineTrace());
        for (Stage stage : stages)
            store.mark(stage);
        QCOMPARE(store.waitingMessage(), message);
    }

    // copy takes every listed field from another store and emits stateChanged only once, even
    // though many fields change. reset then returns to the same empty, queued, reply-mode state as
    // a new store.
    void copyAndReset()
    {
        SuggestionStore source1(clock);
        source1.begin(SuggestionMode::recap, QStringLiteral("Q"));
        source1.setSources({source("a")});
        source1.setTrace(PipelineTrace());
        source1.setRetrievalMS(12);
        source1.setFirstTextMS(345);
        // The trailing "[S" makes the raw and cleaned text differ, so the comparisons below show
        // that copy takes both.
        source1.appendDelta(QStringLiteral("Text [S1] [S"));
        source1.interrupt(QStringLiteral("Why"));

        SuggestionStore mirror(clock);
        QSignalSpy state(&mirror, &SuggestionStore::stateChanged);
        mirror.copy(source1);
        QCOMPARE(state.size(), 1);
        QCOMPARE(mirror.state(), source1.state());
        QCOMPARE(mirror.answeredAt(), source1.answeredAt());
        QCOMPARE(mirror.completedAt(), source1.completedAt());
        QCOMPARE(mirror.rawText(), source1.rawText());
        QCOMPARE(mirror.text(), source1.text());
        QCOMPARE(mirror.question(), source1.question());
        QCOMPARE(mirror.isLoading(), source1.isLoading());
        QCOMPARE(mirror.mode(), source1.mode());
        QCOMPARE(mirror.sources(), source1.sources());
        QCOMPARE(mirror.warning(), source1.warning());
        QCOMPARE(mirror.retrievalMS(), source1.retrievalMS());
        QCOMPARE(mirror.firstTextMS(), source1.firstTextMS());
        QCOMPARE(mirror.trace(), source1.trace());

        mirror.reset();
        QCOMPARE(mirror.state(), AnswerState::queued);
        QVERIFY(mirror.rawText().isEmpty() && mirror.text().isEmpty() && mirror.question().isEmpty());
        QVERIFY(!mirror.answeredAt() && !mirror.completedAt() && !mirror.warning() && !mirror.trace());
        QVERIFY(mirror.sources().isEmpty() && !mirror.firstTextMS() && mirror.retrievalMS() == 0);
        QCOMPARE(mirror.mode(), SuggestionMode::reply);
    }
};

// Builds main() around a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(SuggestionStoreTest)
#include "tst_suggestionstore.moc"
