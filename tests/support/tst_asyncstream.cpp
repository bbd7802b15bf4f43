/*
 * Checks AsyncStream<QString>. Stream::start runs a producer coroutine that writes through a
 * Writer, and a reader pulls values with next() until it gets no value or an exception. start()
 * runs the producer at once, yield() does not suspend it, and values wait in the stream until
 * read. ManualClock stands in for time, so a producer's sleep ends only when a test advances the
 * clock or the sleep's token is cancelled. Cancelling, by cancel() or by a consumer token given to
 * cancelOn(), makes reads fail with "cancelled" from then on, and destroying the stream cancels
 * the writer's token.
 */
#include "support/AsyncStream.h"
#include "support/Clock.h"


#include <QCoroTask>
#include <QCoroSignal>
#include <QTest>
#include <QThread>

#include <stdexcept>

using namespace cw;

namespace {

using Stream = AsyncStream<QString>;

// What one reader saw: the values in order and, if the stream ended in an exception, its message.
// An empty error means a normal end.
struct Outcome {
    QStringList values;
    QString error; // what() of the exception that ended the stream, if any
};

// Reads until next() gives an empty optional. An exception from next() stops the loop but keeps
// the values gathered before it, so a test can tell an error after values from one before them.
QCoro::Task<Outcome> drain(Stream& stream)
{
    Outcome outcome;
    try {
        while (std::optional<QString> value = co_await stream.next())
            outcome.values.append(*value);
    } catch (const std::exception& error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

// The worker's end, told on the reader's thread. QThread's finished() comes from the worker's
// own thread: an await that checks isFinished() and only then connects (as QCoro's
// waitForFinished does) misses an end that falls in between, and waits for ever.
class WorkerEnd : public QObject {
    Q_OBJECT

public:
    // The queued connection runs the lambda on this object's thread, the reader's, so m_ended is
    // only touched there. wait() checks the flag and starts awaiting the signal with no event
    // handled in between, so an end cannot slip through.
    explicit WorkerEnd(QThread* worker)
    {
        connect(worker, &QThread::finished, this, [this] {
            m_ended = true;
            Q_EMIT ended();
        }, Qt::QueuedConnection);
    }

    QCoro::Task<> wait()
    {
        if (!m_ended)
            co_await qCoro(this, &WorkerEnd::ended);
    }

Q_SIGNALS:
    void ended();

private:
    bool m_ended = false;
};

} // namespace

class AsyncStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deliversValuesInOrderThenEnds()
    {
        ManualClock clock;
        // start() runs the body up to its first sleep, so "a" is buffered before drain is called.
        // Each advance(10) ends one 10 ms sleep, letting in "b" and then "c". The body's return
        // ends the stream.
        Stream stream = Stream::start([&clock](Stream::Writer out) -> QCoro::Task<> {
            out.yield(QStringLiteral("a"));
            co_await clock.sleep(10);
            out.yield(QStringLiteral("b"));
            co_await clock.sleep(10);
            out.yield(QStringLiteral("c"));
        });
        auto task = drain(stream);
        clock.advance(10);
        clock.advance(10);
        const Outcome outcome = QCoro::waitFor(task);
        QCOMPARE(outcome.values, QStringList({"a", "b", "c"}));
        QVERIFY(outcome.error.isEmpty());
        // A finished stream keeps ending.
        QCOMPARE(QCoro::waitFor(drain(stream)).values, QStringList());
    }

    void producerNeverWaitsForTheReader()
    {
        int produced = 0;
        Stream stream = Stream::start([&produced](Stream::Writer out) -> QCoro::Task<> {
            for (int i = 0; i < 1000; ++i) {
                out.yield(QString::number(i));
                ++produced;
            }
            // The loop has no co_await, so this co_return is what makes the lambda a coroutine
            // returning a Task.
            co_return;
        });
        // start() ran the whole body before anyone read.
        QCOMPARE(produced, 1000);
        const Outcome outcome = QCoro::waitFor(drain(stream));
        QCOMPARE(outcome.values.size(), 1000);
        QCOMPARE(outcome.values.last(), QStringLiteral("999"));
    }

    void errorArrivesAfterBufferedValuesOnce()
    {
        Stream stream = Stream::start([](Stream::Writer out) -> QCoro::Task<> {
            out.yield(QStringLiteral("partial"));
            throw std::runtime_error("service failed");
            // Never reached. Like the co_return above, it only makes the lambda a coroutine, so
            // the throw surfaces through the task.
            co_return;
        });
        const Outcome outcome = QCoro::waitFor(drain(stream));
        QCOMPARE(outcome.values, QStringList({"partial"}));
        QCOMPARE(outcome.error, QStringLiteral("service failed"));
        // A second reader gets neither values nor the error again. The error is handed out once,
        // and after that the stream reads as ended.
        const Outcome again = QCoro::waitFor(drain(stream));
        QVERIFY(again.values.isEmpty());
        QVERIFY(again.error.isEmpty());
    }

    void cancellingWakesAWaitingReaderWithCancelledError_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel()") << "cancel";
        QTest::newRow("consumer token") << "token";
    }

    void cancellingWakesAWaitingReaderWithCancelledError()
    {
        QFETCH(QString, how);
        ManualClock clock;
        // Shared, so the producer's copy of the flag stays valid for as long as the coroutine
        // holds it, whichever of the two ends first.
        auto producerSawCancel = std::make_shared<bool>(false);
        CancelToken consumer;
        Stream stream = Stream::start([&clock, producerSawCancel](Stream::Writer out) -> QCoro::Task<> {
            out.yield(QStringLiteral("first"));
            // The sleep is tied to the writer's token. A false result together with a cancelled
            // token is how the producer learns that the reader cut it off.
            const bool slept = co_await clock.sleep(60'000, out.token());
            *producerSawCancel = !slept && out.token().isCancelled();
            // Writes after termination are refused.
            if (out.yield(QStringLiteral("late")))
                *producerSawCancel = false;
        }).cancelOn(consumer);

        auto task = drain(stream);
        // One turn of the event loop before cancelling, so the reader has already taken "first"
        // and is waiting in next() when the cancel comes.
        QTest::qWait(0);
        if (how == QLatin1String("cancel"))
            stream.cancel();
        else
            consumer.cancel();
        const Outcome outcome = QCoro::waitFor(task);
        QCOMPARE(outcome.values, QStringList({"first"}));
        // Cut off, not ended: a reader that never looks at its token still cannot take
        // "first" for the whole stream.
        QCOMPARE(outcome.error, QStringLiteral("cancelled"));
        QVERIFY(*producerSawCancel);
        // The cancelled sleep has left the clock, so no producer is still waiting on it.
        QCOMPARE(clock.pendingSleepers(), 0);
        // And it stays cancelled.
        QCOMPARE(QCoro::waitFor(drain(stream)).error, QStringLiteral("cancelled"));
    }

    void cancellationDropsBufferedValues()
    {
        Stream stream = Stream::start([](Stream::Writer out) -> QCoro::Task<> {
            out.yield(QStringLiteral("one"));
            out.yield(QStringLiteral("two"));
            co_return;
        });
        // Cancelled before any read: the two buffered values are discarded, and the reader's first
        // next() throws.
        stream.cancel();
        const Outcome outcome = QCoro::waitFor(drain(stream));
        QVERIFY(outcome.values.isEmpty());
        QCOMPARE(outcome.error, QStringLiteral("cancelled"));
    }

    void cancellingAfterTheEndStillReadsAsCancelled()
    {
        // The producer has finished, but the reader gave up before reading it all.
        CancelToken consumer;
        Stream stream = Stream::start([](Stream::Writer out) -> QCoro::Task<> {
            out.yield(QStringLiteral("one"));
            co_return;
        }).cancelOn(consumer);
        // The producer is done and "one" is still buffered. Cancelling the consumer token still
        // turns the unread rest into a cancelled end.
        consumer.cancel();
        QCOMPARE(QCoro::waitFor(drain(stream)).error, QStringLiteral("cancelled"));
    }

    void alreadyCancelledTokenEndsAtOnce()
    {
        CancelToken consumer;
        // The token is cancelled before the stream exists. The producer's sleep therefore ends at
        // once, instead of waiting 1000 ms on a clock that nobody advances.
        consumer.cancel();
        ManualClock clock;
        Stream stream = Stream::start([&clock](Stream::Writer out) -> QCoro::Task<> {
            co_await clock.sleep(1000, out.token());
        }).cancelOn(consumer);
        const Outcome outcome = QCoro::waitFor(drain(stream));
        QVERIFY(outcome.values.isEmpty());
        QCOMPARE(outcome.error, QStringLiteral("cancelled"));
        QCOMPARE(clock.pendingSleepers(), 0);
    }

    void destroyingTheStreamStopsTheProducer()
    {
        ManualClock clock;
        auto stopped = std::make_shared<bool>(false);
        {
            Stream stream = Stream::start([&clock, stopped](Stream::Writer out) -> QCoro::Task<> {
                // Destroying the stream at the closing brace cancels this token, which ends the 60
                // s sleep at once.
                co_await clock.sleep(60'000, out.token());
                *stopped = out.token().isCancelled();
            });
            // One sleeper shows that the producer is parked in its sleep before the stream goes
            // away.
            QCOMPARE(clock.pendingSleepers(), 1);
        }
        QVERIFY(*stopped);
        QCOMPARE(clock.pendingSleepers(), 0);
    }

    void emptyStreamEndsAtOnce()
    {
        // A default-constructed stream has no producer. It reads as ended, with no error.
        Stream stream;
        const Outcome outcome = QCoro::waitFor(drain(stream));
        QVERIFY(outcome.values.isEmpty());
        QVERIFY(outcome.error.isEmpty());
    }

    void producerOnAnotherThreadResumesReaderOnItsOwnThread()
    {
        // The producer hands its writer to a worker thread and waits for it.
        std::unique_ptr<QThread> worker;
        Stream stream = Stream::start([&worker](Stream::Writer out) -> QCoro::Task<> {
            // The worker holds its own copy of the writer and yields from its thread. The stream
            // must hand each value over to the reader's thread.
            worker.reset(QThread::create([out] {
                for (int i = 0; i < 100; ++i)
                    out.yield(QString::number(i));
            }));
            // Connected before start(), so the worker's finished() cannot be emitted before anyone
            // listens.
            WorkerEnd end(worker.get());
            worker->start();
            // Keeps the producer running until the worker is done, so the stream ends only after
            // all 100 values.
            co_await end.wait();
        });
        QThread* const readerThread = QThread::currentThread();
        bool allOnReaderThread = true;
        // A named lambda: the coroutine reads its captures after the first suspension.
        auto read = [&]() -> QCoro::Task<int> {
            int count = 0;
            while (co_await stream.next()) {
                // Every resume is checked, not just the last. A single resume on the worker thread
                // fails the test.
                allOnReaderThread = allOnReaderThread && QThread::currentThread() == readerThread;
                ++count;
            }
            co_return count;
        };
        auto task = read();
        QCOMPARE(QCoro::waitFor(task), 100);
        QVERIFY(allOnReaderThread);
        // Makes sure the thread has fully stopped before the unique_ptr deletes the QThread.
        worker->wait();
    }
};

QTEST_GUILESS_MAIN(AsyncStreamTest)
#include "tst_asyncstream.moc"
