/*
 * Exercises RuviWorker against a fake Python child built by test::fakeRuviWorker, covering the
 * line-based JSON request format, start-up progress callbacks, validation of replies and inputs,
 * timeouts, cancellation, and cleanup of the child's process group. Each slot drives the worker's
 * coroutine API synchronously: outcomeOf blocks until a task finishes and folds its result or
 * exception into an Outcome, so checks compare either a score or an error code. Options passed to
 * the fake shape its start-up, while the request text itself (sleep:, die, raw:, two) selects how
 * it answers that one request. Liveness checks use kill(pid, 0) and /proc, so the suite expects a
 * Linux-like system.
 */
#include "detection/RuviRuntimeError.h"
#include "detection/RuviWorker.h"
#include "support/CancelledError.h"
#include "RuviTestSupport.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

#include <signal.h>

using namespace cw;
using test::failureOf;
using test::ruviFailure;
using Code = RuviRuntimeError::Code;

namespace {

// Interpreter that runs the fake child in every test except missingInterpreterIsUnavailable.
const QString kPython = test::kSystemPython;

// How a call ended: a score, one of the runtime's errors, a cancellation, or something else.
struct Outcome {
    // Set only when the task returned normally.
    std::optional<double> score;
    std::optional<Code> error;
    bool cancelled = false;
    // Message of any other std::exception; left empty when none was thrown.
    QString other;
};

// Blocks in test::waitFor until the task completes, then records how it ended. A thrown object
// that is not a std::exception is not caught and propagates to the test.
Outcome outcomeOf(QCoro::Task<double> task)
{
    Outcome outcome;
    try {
        outcome.score = test::waitFor(std::move(task));
    } catch (const RuviRuntimeError& error) {
        outcome.error = error.code();
    } catch (const CancelledError&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.other = QString::fromUtf8(error.what());
    }
    return outcome;
}

// Adapts prepare(), which yields no value, to outcomeOf by returning 1.0 once it succeeds, so a
// score of 1.0 means the start-up completed. The worker and timeout are coroutine parameters, kept
// in the coroutine frame, rather than lambda captures.
Outcome prepareOutcome(RuviWorker& worker, double timeout = 20)
{
    return outcomeOf([](RuviWorker& w, double t) -> QCoro::Task<double> {
        QCoro::Task<> preparing = w.prepare(t);
        co_await std::move(preparing);
        co_return 1.0;
    }(worker, timeout));
}

// Forwards the option list and the three progress callbacks, in transfer, file, status order, to
// the shared test helper.
std::shared_ptr<RuviWorker> fakeWorker(QStringList options = {}, RuviWorker::Transfer transfer = {},
                                       RuviWorker::File file = {}, RuviWorker::Status status = {})
{
    return test::fakeRuviWorker(std::move(options), std::move(transfer), std::move(file), std::move(status));
}

// Signal 0 only checks that the pid exists and may be signalled. The pid > 0 guard matters because
// kill with 0 or a negative pid addresses process groups instead.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Polls every 20 ms for up to 5 seconds. A process counts as gone when its /proc entry cannot be
// opened or it shows zombie state.
bool waitUntilGone(qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        // A killed grandchild lingers as a zombie until init reaps it; /proc tells them apart.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ"))
            return true;
        QThread::msleep(20);
    }
    // Still running after the deadline; callers wrap this in QVERIFY, so the test fails.
    return false;
}

} // namespace

// Each private slot is run by QTest as one test; a slot ending in _data supplies the rows for the
// slot of the same name.
class TestRuviWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void predictsOverTheLineProtocol()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("requests.log"));
        // The fake appends every request line it receives to the --log file.
        auto worker = fakeWorker({QStringLiteral("--log"), log});
        // Leading spaces in the text must reach the child unchanged, as the pattern below checks.
        const Outcome first = outcomeOf(worker->predict(QStringLiteral("  Where is it?"), QStringLiteral("{\"a\":1}")));
        QCOMPARE(first.score, 0.75);
        const qint64 pid = worker->processId();
        QVERIFY(pid > 0);
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("again"), QString())).score, 0.75);
        QCOMPARE(worker->processId(), pid); // one child serves many requests

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the first line, the first request, is checked against the exact shape.
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Compact JSON, keys sorted, the text untrimmed, the id an upper-case UUID.
        static const QRegularExpression shape(QStringLiteral(
            "^\\{\"context\":\"\\{\\\\\"a\\\\\":1\\}\",\"id\":\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\","
            "\"op\":\"predict\",\"text\":\"  Where is it\\?\"\\}$"));
        // Anchored at both ends, so any extra key or whitespace fails; the raw line is printed on
        // failure.
        QVERIFY2(shape.match(QString::fromUtf8(lines.first())).hasMatch(), lines.first().constData());
    }

    void childGetsExactlyItsEnvironmentPipesAndGroup()
    {
        // Planted in this process's environment before the child starts, to prove the child does
        // not inherit it; removed once prepare has run.
        qputenv("OPENAI_API_KEY", "sk-must-not-leak");
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("report.json"));
        // A descriptor the application holds open without close-on-exec must not reach the child.
        QFile held(dir.filePath(QStringLiteral("held")));
        QVERIFY(held.open(QIODevice::WriteOnly));
        // The fake writes a JSON report of its environment, open descriptors and process-group
        // status to the --report path.
        auto worker = fakeWorker({QStringLiteral("--report"), report});
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        qunsetenv("OPENAI_API_KEY");

        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        QStringList environment;
        const QJsonObject variables = object.value(QStringLiteral("environment")).toObject();
        for (auto it = variables.begin(); it != variables.end(); ++it)
            environment.append(it.key() + QLatin1Char('=') + it.value().toString());
        // The child must see exactly the list childEnvironment returns. Both lists are sorted
        // because JSON object order and list order need not match.
        QStringList expected = RuviWorker::childEnvironment();
        expected.sort();
        environment.sort();
        // Python itself may add LC_CTYPE when it coerces the locale; nothing else appears.
        environment.removeIf([](const QString& v) { return v.startsWith(QStringLiteral("LC_CTYPE=")); });
        QCOMPARE(environment, expected);
        // Pins the size of that list at nine entries.
        QCOMPARE(expected.size(), 9);
        // Searches the whole report, not just the environment, for the planted value.
        QVERIFY(!QJsonDocument(object).toJson().contains("sk-must-not-leak"));

        QList<int> descriptors;
        for (const QJsonValue& fd : object.value(QStringLiteral("descriptors")).toArray())
            descriptors.append(fd.toInt());
        // stdin, stdout, stderr and the one the listing itself opened.
        QCOMPARE(descriptors.size(), 4);
        // Only the standard three descriptors are expected below the listing's own.
        QCOMPARE(descriptors.mid(0, 3), (QList<int>{0, 1, 2}));
        // The child leads its own process group, which stopKillsTheWholeProcessGroup relies on to
        // reach grandchildren.
        QVERIFY(object.value(QStringLiteral("leads_group")).toBool());
    }

    void startUpProgressReachesTheCallbacks()
    {
        QList<std::pair<int, int>> files;
        QList<std::pair<std::optional<double>, QString>> transfers;
        QList<std::pair<QString, std::optional<double>>> stages;
        // Each --line is printed by the fake before its handshake, in order.
        auto worker = fakeWorker(
            {QStringLiteral("--line"), QStringLiteral("{\"file_index\": 1000, \"file_total\": 1000}"),
             QStringLiteral("--line"), QStringLiteral("{\"transfer\": \"12 MB of 40 MB\", \"fraction\": 0.3}"),
             QStringLiteral("--line"), QStringLiteral("{\"transfer\": \"waiting\", \"fraction\": \"x\"}"),
             QStringLiteral("--line"), QStringLiteral("{\"stage\": \"model\", \"progress\": \"half\"}"),
             QStringLiteral("--line"), QStringLiteral("{\"stage\": \"complete\", \"progress\": true}")},
            [&](std::optional<double> fraction, const QString& text) { transfers.append({fraction, text}); },
            [&](int index, int total) { files.append({index, total}); },
            [&](const QString& stage, std::optional<double> progress) { stages.append({stage, progress}); });
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        // An index equal to its total is accepted, and 1000 is an allowed total.
        QCOMPARE(files, (QList<std::pair<int, int>>{{1000, 1000}}));
        QCOMPARE(transfers.size(), 2);
        QCOMPARE(transfers[0].first, 0.3);
        QCOMPARE(transfers[0].second, QStringLiteral("12 MB of 40 MB"));
        // A non-numeric fraction still delivers the text, with the fraction left empty.
        QVERIFY(!transfers[1].first);
        QCOMPARE(stages.size(), 2);
        // A non-numeric progress value arrives as an empty optional rather than failing start-up.
        QVERIFY(!stages[0].second);
        // The complete stage reports 1.0 here although its progress was given as the boolean true.
        QCOMPARE(stages[1].second, 1.0);
    }

    void badStartUpsFail_data()
    {
        // The expected code is stored as int and cast back to Code when fetched.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        const auto line = [](const char* json) { return QStringList{QStringLiteral("--line"), QString::fromUtf8(json)}; };
        QTest::newRow("index above total") << line("{\"file_index\": 3, \"file_total\": 2}") << int(Code::invalidResponse);
        QTest::newRow("total above 1000") << line("{\"file_index\": 1, \"file_total\": 1001}") << int(Code::invalidResponse);
        QTest::newRow("boolean index") << line("{\"file_index\": true, \"file_total\": 2}") << int(Code::invalidResponse);
        // A file line needs both file_index and file_total.
        QTest::newRow("half a file line") << line("{\"file_total\": 2}") << int(Code::invalidResponse);
        QTest::newRow("unknown stage") << line("{\"stage\": \"done\"}") << int(Code::invalidResponse);
        QTest::newRow("fraction above one") << line("{\"transfer\": \"t\", \"fraction\": 1.5}") << int(Code::invalidResponse);
        QTest::newRow("long transfer text")
            << line(("{\"transfer\": \"" + QByteArray(1025, 'x') + "\"}").constData()) << int(Code::invalidResponse);
        QTest::newRow("not json") << line("ready") << int(Code::invalidResponse);
        // An error reported before the handshake maps to unavailable, not invalidResponse.
        QTest::newRow("error before handshake") << line("{\"error\": \"model_load_failed\"}") << int(Code::unavailable);
        QTest::newRow("protocol 2") << QStringList{QStringLiteral("--handshake"), QStringLiteral("{\"ready\": true, \"protocol\": 2}")}
                                    << int(Code::unavailable);
        // ready must be the boolean true; the number 1 is refused.
        QTest::newRow("ready 1") << QStringList{QStringLiteral("--handshake"), QStringLiteral("{\"ready\": 1, \"protocol\": 1}")}
                                 << int(Code::unavailable);
        // One line past the count that nineThousandNineHundredNinetyNineProgressLinesAreAllowed
        // shows is accepted.
        QTest::newRow("10000 progress lines") << QStringList{QStringLiteral("--progress"), QStringLiteral("10000")}
                                              << int(Code::invalidResponse);
        QTest::newRow("exits before handshake") << QStringList{QStringLiteral("--exit-at-start")} << int(Code::stopped);
    }
    void badStartUpsFail()
    {
        QFETCH(QStringList, options);
        QFETCH(int, code);
        auto worker = fakeWorker(options);
        std::atomic<int> exits = 0;
        // Counts how often the worker reports its child's exit.
        worker->setOnExit([&exits] { ++exits; });
        const Outcome outcome = prepareOutcome(*worker);
        QCOMPARE(outcome.error, Code(code));
        QCOMPARE(worker->processId(), 0); // the failed child was discarded
        // Polled, since the exit notice may arrive after prepare has already failed.
        QTRY_VERIFY(exits >= 1);
    }

    void nineThousandNineHundredNinetyNineProgressLinesAreAllowed()
    {
        int count = 0;
        // The status callback is the fourth argument; it is called once per progress line.
        auto worker = fakeWorker({QStringLiteral("--progress"), QStringLiteral("9999")}, {}, {},
                                 [&](const QString&, std::optional<double>) { ++count; });
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        QCOMPARE(count, 9999);
    }

    void repliesAreValidated_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("valid");
        // {id} stands for the request's own id and {lid} for that id in lower case. Rows check
        // that the score is a number in 0..1, input_tokens an integer in 1..1024, that no error
        // key appears even as null, and that the id matches exactly.
        QTest::newRow("score true") << R"({"id": "{id}", "score": true, "input_tokens": 3})" << false;
        QTest::newRow("score 1.5") << R"({"id": "{id}", "score": 1.5, "input_tokens": 3})" << false;
        QTest::newRow("score text") << R"({"id": "{id}", "score": "0.5", "input_tokens": 3})" << false;
        QTest::newRow("no tokens") << R"({"id": "{id}", "score": 0.5})" << false;
        QTest::newRow("tokens 0") << R"({"id": "{id}", "score": 0.5, "input_tokens": 0})" << false;
        QTest::newRow("tokens 1025") << R"({"id": "{id}", "score": 0.5, "input_tokens": 1025})" << false;
        QTest::newRow("tokens 3.5") << R"({"id": "{id}", "score": 0.5, "input_tokens": 3.5})" << false;
        QTest::newRow("error key") << R"({"id": "{id}", "score": 0.5, "input_tokens": 3, "error": null})" << false;
        QTest::newRow("no id") << R"({"score": 0.5, "input_tokens": 3})" << false;
        QTest::newRow("lower-case id") << R"({"id": "{lid}", "score": 0.5, "input_tokens": 3})" << false;
        QTest::newRow("other id") << R"({"id": "x", "score": 0.5, "input_tokens": 3})" << false;
        QTest::newRow("not an object") << R"([1, 2])" << false;
        QTest::newRow("malformed") << R"({"id": "{id}", "score": )" << false;
        QTest::newRow("tokens 1024, score 0") << R"({"id": "{id}", "score": 0, "input_tokens": 1024})" << true;
        // Extra keys are tolerated in an otherwise valid reply.
        QTest::newRow("score 1") << R"({"id": "{id}", "score": 1, "input_tokens": 1, "extra": [1]})" << true;
    }
    void repliesAreValidated()
    {
        QFETCH(QString, reply);
        QFETCH(bool, valid);
        auto worker = fakeWorker();
        // The raw: prefix makes the fake send the given line as its reply.
        const Outcome outcome = outcomeOf(worker->predict(QStringLiteral("raw:") + reply, QString()));
        if (valid) {
            QVERIFY(outcome.score);
            // The valid rows only use scores 0 and 1.
            QVERIFY(*outcome.score == 0 || *outcome.score == 1);
        } else {
            QCOMPARE(outcome.error, Code::invalidResponse);
            // A refused reply discards the child; polled because that may happen after the error
            // is delivered.
            QTRY_COMPARE(worker->processId(), 0);
        }
        // Whatever happened, the next request works on a (new) child.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("next"), QString())).score, 0.75);
    }

    void oversizedLinesAreRefused()
    {
        auto worker = fakeWorker();
        // Padding of 4100 characters pushes the reply line past what the worker accepts, although
        // the JSON is otherwise valid.
        const QString longReply = QStringLiteral("raw:{\"id\": \"{id}\", \"score\": 0.5, \"input_tokens\": 2, \"pad\": \"")
            + QString(4100, QLatin1Char('x')) + QStringLiteral("\"}");
        QCOMPARE(outcomeOf(worker->predict(longReply, QString())).error, Code::invalidResponse);
        // The oversized line does not poison the next request.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("fine"), QString())).score, 0.75);
    }

    void lateReplyFailsTheNextRequest()
    {
        auto worker = fakeWorker();
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("two"), QString())).score, 0.75);
        // The stray second line is taken as the reply to the next request, and refused.
        QTest::qWait(100);
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("next"), QString())).error, Code::invalidResponse);
        // After the refusal a fresh child answers normally.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("next"), QString())).score, 0.75);
    }

    void dyingChildIsReplaced()
    {
        auto worker = fakeWorker();
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        const qint64 first = worker->processId();
        // The fake exits on die, so the pending request ends as stopped.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("die"), QString())).error, Code::stopped);
        // Waits for the old child to vanish before checking the replacement's pid.
        QVERIFY(waitUntilGone(first));
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("hello"), QString())).score, 0.75);
        QVERIFY(worker->processId() != first);
    }

    void hangingChildTimesOutAndIsKilled()
    {
        auto worker = fakeWorker();
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        const qint64 pid = worker->processId();
        QElapsedTimer timer;
        timer.start();
        // A 0.4 timeout against a 60-second sleep; the elapsed check shows the worker stops
        // waiting and kills the child rather than waiting out the sleep.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("sleep:60"), QString(), 0.4)).error, Code::timedOut);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(waitUntilGone(pid));

        // This child never sends its handshake, so prepare itself must time out.
        auto silent = fakeWorker({QStringLiteral("--hang-at-start")});
        QCOMPARE(prepareOutcome(*silent, 0.4).error, Code::timedOut);
    }

    void callerCancellationEndsTheRequest()
    {
        auto worker = fakeWorker();
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        CancelToken token;
        QTimer::singleShot(200, [token]() mutable { token.cancel(); });
        QElapsedTimer timer;
        timer.start();
        // The 30 timeout is far longer than the 200 ms cancel, so the token, not the timeout, ends
        // the request.
        QVERIFY(outcomeOf(worker->predict(QStringLiteral("sleep:60"), QString(), 30, token)).cancelled);
        QVERIFY(timer.elapsed() < 5000);
        // The worker stays usable after a cancelled request.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("after"), QString())).score, 0.75);
    }

    void stopKillsTheWholeProcessGroup()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("grandchild"));
        // The fake spawns a grandchild and writes its pid to this file.
        auto worker = fakeWorker({QStringLiteral("--grandchild"), pidFile});
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 grandchild = file.readAll().toLongLong();
        QVERIFY(processAlive(grandchild));

        // stop() fires while a request is pending; that request must report cancellation.
        QTimer::singleShot(200, [&] { worker->stop(); });
        QVERIFY(outcomeOf(worker->predict(QStringLiteral("sleep:60"), QString())).cancelled);
        // The grandchild dies too because it shares the child's process group.
        QVERIFY(waitUntilGone(grandchild));
        // A request made after the stop starts a new child.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("again"), QString())).score, 0.75);
    }

    void atMostEightRequestsWait()
    {
        auto worker = fakeWorker();
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        QList<Outcome> outcomes;
        int done = 0;
        // The wrapper is not awaited, so outcomes are appended in completion order rather than
        // submission order.
        auto run = [&](QCoro::Task<double> task) -> QCoro::Task<> {
            Outcome outcome;
            try {
                outcome.score = co_await std::move(task);
            } catch (const RuviRuntimeError& error) {
                outcome.error = error.code();
            } catch (const CancelledError&) {
                outcome.cancelled = true;
            }
            outcomes.append(outcome);
            ++done;
        };
        // Nine requests at once against one busy child: eight are accepted and queued, one is
        // refused.
        for (int i = 0; i < 9; ++i)
            run(worker->predict(QStringLiteral("sleep:0.1 q%1").arg(i), QString()));
        QTRY_COMPARE_WITH_TIMEOUT(done, 9, 20000);
        // Refused without waiting, it finishes before any queued request and so comes first.
        QCOMPARE(outcomes.first().error, Code::unavailable); // the ninth, refused at once
        for (int i = 1; i < 9; ++i)
            QCOMPARE(outcomes[i].score, 0.75);
    }

    void inputIsCheckedBeforeAnythingStarts()
    {
        auto worker = fakeWorker();
        // ASCII characters, so its length in bytes equals RuviWorker::maxTextBytes, the largest
        // accepted size.
        const QString limit(RuviWorker::maxTextBytes, QLatin1Char('a'));
        // Text that is only whitespace is refused.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral(" \n\t "), QString())).error, Code::invalidInput);
        QCOMPARE(outcomeOf(worker->predict(limit + QLatin1Char('a'), QString())).error, Code::invalidInput);
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("q"), limit + QLatin1Char('a'))).error, Code::invalidInput);
        // Multi-byte characters count in UTF-8 bytes.
        QCOMPARE(outcomeOf(worker->predict(QString(21846, QChar(0x4E2D)), QString())).error, Code::invalidInput);
        // Zero, negative, above 3600, NaN and infinite timeouts are all refused.
        for (const double timeout : {0.0, -1.0, 3601.0, std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity()})
            QCOMPARE(outcomeOf(worker->predict(QStringLiteral("q"), QString(), timeout)).error, Code::invalidInput);
        // None of the refusals above started a child.
        QCOMPARE(worker->processId(), 0);
        // Text and context are each within the limit on their own, but together they overflow the
        // request line.
        QCOMPARE(outcomeOf(worker->predict(QStringLiteral("q ") + limit.left(RuviWorker::maxTextBytes - 2), limit)).error,
                 Code::invalidInput); // request line over 131072 bytes once escaped and wrapped
        // Text exactly at the limit with no context is accepted.
        QCOMPARE(outcomeOf(worker->predict(limit, QString())).score, 0.75);
    }

    void missingInterpreterIsUnavailable()
    {
        // The interpreter path does not exist, so start-up reports unavailable.
        RuviWorker worker(QStringLiteral("/nonexistent/python3"), {});
        QCOMPARE(prepareOutcome(worker).error, Code::unavailable);
        QTemporaryDir dir;
        // An empty temporary directory given as both paths also yields unavailable.
        RuviWorker installed(dir.path(), dir.path(), {});
        QCOMPARE(prepareOutcome(installed).error, Code::unavailable);
    }

    void destroyingTheWorkerKillsItsChild()
    {
        auto worker = fakeWorker();
        QCOMPARE(prepareOutcome(*worker).score, 1.0);
        const qint64 pid = worker->processId();
        // Dropping the only shared_ptr destroys the worker, which must take its child down.
        worker.reset();
        QVERIFY(waitUntilGone(pid));
    }
};

// Runs under a QCoreApplication, giving the event loop that timers, QTRY checks and the child's
// I/O need; the .moc include is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestRuviWorker)
#include "tst_ruviworker.moc"
