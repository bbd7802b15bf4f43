/*
 * Drives LocalInferenceWorker against a scripted child program and checks, for each kind of call,
 * how the call ends, which failure code and journal events it leaves, and whether the child
 * survives or is replaced. Every test function gets a fresh temporary folder. It writes fake.json
 * there to script each child launch in turn, builds a worker whose journal appends to m_events,
 * runs calls through outcome, and counts started children from launches.log. A ManualClock shared
 * with the worker lets time-out tests move time by hand instead of waiting.
 */
#include "core/SidekinError.h"
#include "providers/LocalInferenceWorker.h"
#include "support/CancelledError.h"
#include "support/DebugLogText.h"
#include "support/LocalModelFixtures.h"
#include "support/SystemError.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

// "ok", "cancelled", the SidekinError sentence, or "system: " + the system error.
QString outcome(QCoro::Task<QJsonObject> task, QJsonObject* reply = nullptr)
{
    // waitFor blocks until the coroutine finishes, and each known exception type becomes one
    // string, so every test compares a single QString; an exception of any other type leaves this
    // function and fails the test.
    try {
        const QJsonObject result = cw::test::waitFor(std::move(task));
        // The reply is written only on success, so on any failure the caller's object stays as it
        // was.
        if (reply)
            *reply = result;
        return QStringLiteral("ok");
    } catch (const CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const SidekinError& error) {
        return error.message();
    } catch (const SystemError& error) {
        return QStringLiteral("system: ") + error.description();
    }
}

// Signal 0 delivers nothing and only tests that the process exists; the pid > 0 guard matters
// because kill with 0 or a negative pid addresses process groups. An unreaped zombie still passes
// this check, so a false result also means the child was reaped.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// The request carries no id; the worker adds one, which the first test finds in the reply as 36
// upper-case characters.
const QJsonObject ping{{"op", "ping"}};

} // namespace

// The client stands between the application and a child process that can crash, hang,
// lie or flood it; none of that may crash or hang the application, and every failure must
// leave the next call a fresh child.
class LocalInferenceWorkerTest : public QObject {
    Q_OBJECT
private:
    // Recreated in init for each test function, so launches.log and the launch-N.json records hold
    // only that test's children.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with each worker made here; time moves only when a test calls advance.
    std::shared_ptr<ManualClock> m_clock;
    // One journal entry, exactly as the worker hands it to the setJournal callback.
    struct Event {
        CaptureDiagnostics::Stage stage;
        std::optional<qint64> code;
        CaptureDiagnostics::Details details;
    };
    // Cleared in init and appended in arrival order, so first() is the earliest entry of the
    // current test.
    QList<Event> m_events;

    QString folder() const { return m_dir->path(); }

    // Wraps the per-launch list as {"launches": [...]}. The tests treat entry n as the behaviour
    // of the n-th child started, e.g. {"ready":"exit"} and then {"ready":"ok"} makes the first
    // start fail and the retry work.
    void script(const QJsonArray& launches)
    {
        QVERIFY(writeBytes(folder() + "/fake.json", QJsonDocument(QJsonObject{{"launches", launches}}).toJson()));
    }

    // One line per child start, so two starts read as 2.
    int launches() const { return int(readBytes(folder() + "/launches.log").count('\n')); }

    // The journal lambda captures this, so a worker must not outlive the test object; each test
    // holds its worker in a local unique_ptr.
    std::unique_ptr<LocalInferenceWorker> makeWorker(const QString& mode = "embedding",
                                                     const QString& executable = CW_FAKE_INFERENCE)
    {
        auto worker = std::make_unique<LocalInferenceWorker>(mode, folder(), executable, m_clock);
        worker->setJournal([this](CaptureDiagnostics::Stage stage, std::optional<qint64> code,
                                  const CaptureDiagnostics::Details& details) { m_events << Event{stage, code, details}; });
        return worker;
    }

    // Only workerFailure entries count, each turned into its raw string, with a missing Failure
    // read as unknown; tests compare the list to check that a broken call journals exactly one
    // failure with the expected code.
    QStringList failures() const
    {
        QStringList list;
        for (const auto& e : m_events)
            if (e.stage == CaptureDiagnostics::Stage::workerFailure)
                list << rawValue(e.details.failure.value_or(CaptureDiagnostics::Failure::unknown));
        return list;
    }

    // A reply line that is not JSON reads as the program's sentence; the parser's English words
    // are in the debug log, the line itself is not.
    static void checkUnreadableLineLogged()
    {
        const QString log = cw::test::debugLogText();
        QVERIFY2(log.contains("inference.unreadable_line: "), qPrintable(log.right(500)));
        QVERIFY(!log.contains("not json"));
    }

    int count(CaptureDiagnostics::Stage stage) const
    {
        return int(std::count_if(m_events.begin(), m_events.end(), [&](const auto& e) { return e.stage == stage; }));
    }

private Q_SLOTS:
    // Qt Test runs this before every test function, including once per data row.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_clock = std::make_shared<ManualClock>();
        m_events.clear();
    }

    void firstCallStartsTheChildAndLaterCallsReuseIt()
    {
        // The first child answers the ping with "auto" and the embed with "split", the reply sent
        // in two pieces.
        script({QJsonObject{{"replies", QJsonArray{"auto", "split"}}}});
        auto worker = makeWorker();
        QJsonObject reply;
        QCOMPARE(outcome(worker->call(ping), &reply), QStringLiteral("ok"));
        QCOMPARE(reply.value("ok"), QJsonValue(true));
        const QString id = reply.value("id").toString();
        QCOMPARE(id, id.toUpper());
        QCOMPARE(id.size(), 36);
        const qint64 pid = worker->childProcessId();
        QVERIFY(pid > 0);
        // A reply that arrives in two pieces is still one reply.
        QCOMPARE(outcome(worker->call({{"op", "embed"}, {"text", "hello"}}), &reply), QStringLiteral("ok"));
        QCOMPARE(reply.value("vector").toArray().size(), 1024);
        // The same pid and a single launch together show that the second call reused the first
        // child.
        QCOMPARE(worker->childProcessId(), pid);
        QCOMPARE(launches(), 1);
        QCOMPARE(count(CaptureDiagnostics::Stage::workerStart), 1);
        QCOMPARE(m_events.first().details.workerMode, std::optional<QString>("embedding"));
        QCOMPARE(m_events.first().details.workerPID, std::optional<qint32>(qint32(pid)));
        // "unknown" here means no failure has been recorded yet.
        QCOMPARE(worker->failureCode(), QStringLiteral("unknown"));

        // The child gets exactly four variables (and the state folder for its crash records,
        // when one is set) and its two arguments, nothing of ours.
        const QJsonObject launch = QJsonDocument::fromJson(readBytes(folder() + "/launch-0.json")).object();
        const QJsonObject environment = launch.value("environment").toObject();
        QStringList expectedKeys{"HOME", "LANG", "PATH", "TMPDIR"};
        // XDG_STATE_HOME is passed on only when it holds an absolute path, so the expected key
        // count is 4 or 5.
        if (qEnvironmentVariable("XDG_STATE_HOME").startsWith('/'))
            expectedKeys.append("XDG_STATE_HOME");
        QCOMPARE(environment.keys(), expectedKeys);
        // When the key is absent, value() returns an undefined value whose string is empty, which
        // matches QString().
        QCOMPARE(environment.value("XDG_STATE_HOME").toString(), expectedKeys.size() == 5 ? qEnvironmentVariable("XDG_STATE_HOME") : QString());
        QCOMPARE(environment.value("PATH").toString(), QStringLiteral("/usr/bin:/bin"));
        QCOMPARE(environment.value("LANG").toString(), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(environment.value("HOME").toString(), QDir::homePath());
        QCOMPARE(launch.value("arguments").toArray(), (QJsonArray{"embedding", folder()}));

        // processAlive is checked straight after reset without QTRY, so destruction must kill and
        // reap the child before it returns.
        worker.reset();
        QVERIFY(!processAlive(pid));
        QCOMPARE(count(CaptureDiagnostics::Stage::workerExit), 1);
        // Killed with the worker: an uncaught signal, reported with its number.
        QCOMPARE(m_events.last().details.terminationReason, std::optional<qint64>(2));
        QCOMPARE(m_events.last().code, std::optional<qint64>(SIGKILL));
        QCOMPARE(m_events.last().details.workerPID, std::optional<qint32>(qint32(pid)));
    }

    // "ready" scripts the first child's ready line; "message" is the sentence the call must fail
    // with, and "code" is the worker's failureCode afterwards.
    void startFailures_data()
    {
        QTest::addColumn<QString>("ready");
        QTest::addColumn<QString>("program"); // fake, missing, plain (not executable), notelf
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        const QString load = kLocalModelCouldNotLoad;
        QTest::newRow("no memory") << "embedding_context" << "fake" << kLocalModelNoMemory << "embedding_context";
        QTest::newRow("embedding load") << "embedding_load" << "fake" << load << "embedding_load";
        QTest::newRow("other load failure") << "model_load_failed" << "fake" << load << "model_load_failed";
        QTest::newRow("exits before ready") << "exit" << "fake" << kLocalModelStopped << "process_ended";
        // A ready line that cannot be parsed gives no specific code, so failureCode stays
        // "unknown" and the journal list is not compared.
        QTest::newRow("ready line not json") << "garbage" << "fake" << kLocalModelInvalidResponse << "unknown";
        QTest::newRow("program missing") << "ok" << "missing" << kLocalRuntimeMissing << "runtime_missing";
        QTest::newRow("program not executable") << "ok" << "plain" << kLocalRuntimeMissing << "runtime_missing";
        QTest::newRow("program cannot run") << "ok" << "notelf" << kLocalRuntimeCouldNotStart << "runtime_start";
    }

    void startFailures()
    {
        QFETCH(QString, ready);
        QFETCH(QString, program);
        QFETCH(QString, message);
        QFETCH(QString, code);
        // Only the first launch uses the row's ready line; the second always reports ok, so the
        // retry below can succeed.
        script({QJsonObject{{"ready", ready}}, QJsonObject{{"ready", "ok"}}});
        QString executable = CW_FAKE_INFERENCE;
        if (program == "missing")
            executable = folder() + "/absent";
        if (program == "plain" || program == "notelf") {
            executable = folder() + "/program";
            // Only "notelf" gets the owner execute bit: "plain" is refused as a missing runtime,
            // while "notelf" gets as far as running and fails there with runtime_start.
            QVERIFY(writeBytes(executable, "\x01\x02 not a program"));
            if (program == "notelf")
                QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        auto worker = makeWorker("embedding", executable);
        const QString result = outcome(worker->call(ping));
        QCOMPARE(result, message);
        if (ready == "garbage")
            checkUnreadableLineLogged();
        QCOMPARE(worker->failureCode(), code);
        if (code != "unknown")
            QCOMPARE(failures(), QStringList{code});
        // A failed start leaves the worker holding no child.
        QCOMPARE(worker->childProcessId(), qint64(0));
        // The other programs cannot start at all, so a retry is checked only for the scripted
        // program.
        if (program == "fake") {
            // The next call starts a new child, which works.
            QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
            QCOMPARE(launches(), 2);
        }
    }

    void replyFailures_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        // Rows with an "error:" prefix make the child answer with that error code; any code the
        // worker does not know, such as text_size, is folded into inference_failed.
        QTest::newRow("no memory") << "error:embedding_context" << kLocalModelNoMemory << "embedding_context";
        QTest::newRow("refused input") << "error:inference_failed" << kLocalModelCouldNotProcess << "inference_failed";
        QTest::newRow("unknown error code") << "error:text_size" << kLocalModelCouldNotProcess << "inference_failed";
        // A reply carrying another request's id counts as an invalid response and ends the call,
        // instead of being skipped while the worker waits on.
        QTest::newRow("another request's id") << "wrongid" << kLocalModelInvalidResponse << "unknown";
        QTest::newRow("json that is no object") << "notobject" << kLocalModelInvalidResponse << "unknown";
        QTest::newRow("not json") << "garbage" << kLocalModelInvalidResponse << "unknown";
        QTest::newRow("child exits") << "exit" << kLocalModelStopped << "process_ended";
        // "huge" streams a line past the size limit, while "hugeline" sends one in a single write;
        // both must be rejected as invalid without buffering the whole line.
        QTest::newRow("endless line") << "huge" << kLocalModelInvalidResponse << "unknown";
        QTest::newRow("oversized line in one piece") << "hugeline" << kLocalModelInvalidResponse << "unknown";
    }

    void replyFailures()
    {
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(QString, code);
        // The first child sends the row's reply; the empty second entry gives the replacement
        // child default behaviour for the ping afterwards.
        script({QJsonObject{{"replies", QJsonArray{reply}}}, QJsonObject{}});
        auto worker = makeWorker();
        const QString result = outcome(worker->call({{"op", "embed"}, {"text", "x"}}));
        QCOMPARE(result, message);
        if (reply == "garbage")
            checkUnreadableLineLogged();
        QCOMPARE(worker->failureCode(), code);
        if (code != "unknown")
            QCOMPARE(failures(), QStringList{code});
        QCOMPARE(worker->childProcessId(), qint64(0));
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(launches(), 2);
    }

    void timeOutKillsTheChild()
    {
        script({QJsonObject{{"replies", QJsonArray{"auto", "hang"}}}, QJsonObject{}});
        // The mode name is passed through to the child's arguments; zipformer mode is used so the
        // first child can answer the ping and then hang on flush.
        auto worker = makeWorker("zipformer");
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        const qint64 pid = worker->childProcessId();
        // The time-out is 15, and the clock steps below show it taken as seconds: 14999 ms leaves
        // the child alive, and one more millisecond reaches 15000 ms and ends the call.
        auto pending = worker->call({{"op", "flush"}}, 15);
        m_clock->advance(14999);
        // Lets the worker react to the clock step before the child is checked.
        QCoreApplication::processEvents();
        QVERIFY(processAlive(pid));
        m_clock->advance(1);
        // A time-out reads to the user as a stopped model, while failureCode tells the two cases
        // apart as "timeout".
        QCOMPARE(outcome(std::move(pending)), kLocalModelStopped);
        QCOMPARE(worker->failureCode(), QStringLiteral("timeout"));
        QCOMPARE(failures(), QStringList{"timeout"});
        // The kill and reap happen asynchronously, so the check retries until the process is gone.
        QTRY_VERIFY(!processAlive(pid));
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(launches(), 2);
    }

    void aLateTimeOutChangesNothing()
    {
        auto worker = makeWorker();
        // The ping is answered well inside its 15 s; advancing 60 s afterwards must not fire a
        // stale time-out against the reused child.
        QCOMPARE(outcome(worker->call(ping, 15)), QStringLiteral("ok"));
        const qint64 pid = worker->childProcessId();
        m_clock->advance(60000);
        QCoreApplication::processEvents();
        QCOMPARE(worker->childProcessId(), pid);
        QCOMPARE(worker->failureCode(), QStringLiteral("unknown"));
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(launches(), 1);
    }

    void cancellation()
    {
        // The replies are used in order: "split" by the first call, "auto" by the ping after the
        // cancelled one (which never reaches the child), and "hang" by the call cancelled while
        // active.
        script({QJsonObject{{"replies", QJsonArray{"split", "auto", "hang"}}}, QJsonObject{}});
        auto worker = makeWorker();

        // Already cancelled: refused before anything starts.
        CancelToken early;
        early.cancel();
        QCOMPARE(outcome(worker->call(ping, 90, early)), QStringLiteral("cancelled"));
        // An already cancelled token is refused before any child is started.
        QCOMPARE(launches(), 0);

        // Cancelled while waiting behind another call: refused at its turn, child kept.
        auto first = worker->call(ping);
        CancelToken waiting;
        auto second = worker->call(ping, 90, waiting);
        // The second call is cancelled while it is still queued behind the first; it ends only at
        // its turn, and the child serving the first call is kept.
        waiting.cancel();
        QCOMPARE(outcome(std::move(first)), QStringLiteral("ok"));
        const qint64 pid = worker->childProcessId();
        QCOMPARE(outcome(std::move(second)), QStringLiteral("cancelled"));
        QCOMPARE(worker->childProcessId(), pid);
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));

        // Cancelled while active: the child is killed, the next call gets a new one.
        CancelToken active;
        auto hanging = worker->call(ping, 90, active);
        // Gives the hanging call time to become the active request before it is cancelled.
        QTest::qWait(20);
        active.cancel();
        QCOMPARE(outcome(std::move(hanging)), QStringLiteral("cancelled"));
        QTRY_VERIFY(!processAlive(pid));
        // Cancellation kills the child but is not journalled as a worker failure.
        QVERIFY(failures().isEmpty());
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(launches(), 2);
    }

    void closeEndsTheWorker()
    {
        script({QJsonObject{{"replies", QJsonArray{"hang"}}}});
        auto worker = makeWorker();
        auto pending = worker->call(ping);
        auto queued = worker->call(ping);
        // The child starts asynchronously, so the test waits for the launch before reading its
        // pid.
        QTRY_COMPARE(launches(), 1);
        const qint64 pid = worker->childProcessId();
        worker->close();
        QCOMPARE(outcome(std::move(pending)), QStringLiteral("cancelled"));
        QCOMPARE(outcome(std::move(queued)), QStringLiteral("cancelled"));
        // After close, new calls are refused as cancelled and no further child is launched.
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("cancelled"));
        QTRY_VERIFY(!processAlive(pid));
        QCOMPARE(launches(), 1);
    }

    void requestSizeLimit()
    {
        auto worker = makeWorker();
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        // {"id":"<36>","op":"embed","text":"…"} is 68 bytes around the text.
        const QJsonObject atLimit{{"op", "embed"}, {"text", QString(4194303 - 68, 'a')}};
        QCOMPARE(outcome(worker->call(atLimit)), QStringLiteral("ok"));
        const QJsonObject over{{"op", "embed"}, {"text", QString(4194304 - 68, 'a')}};
        // The refused request also drops the child, so the following ping launches a second one.
        QCOMPARE(outcome(worker->call(over)), kLocalModelInputTooLarge);
        QCOMPARE(worker->childProcessId(), qint64(0));
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(launches(), 2);
    }

    void aChildThatDiesBetweenCallsIsReplaced()
    {
        const QJsonObject exitAfterReply{{"replies", QJsonArray{"replyexit"}}};
        // Both of the first two children reply once and then exit; the third child, with default
        // behaviour, serves the large request if it ends up being started.
        script({exitAfterReply, exitAfterReply, QJsonObject{}});
        auto worker = makeWorker();
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        // Waiting for the first exit makes sure the second call finds the child already gone and
        // starts a new one.
        QTRY_COMPARE(count(CaptureDiagnostics::Stage::workerExit), 1);
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(launches(), 2);

        // Writing a large request to a child that has just gone must cost at most this call.
        const QJsonObject big{{"op", "embed"}, {"text", QString(1 << 20, 'b')}};
        const QString result = outcome(worker->call(big));
        // Depending on whether the second child's exit has been seen yet, the large write either
        // goes to a fresh child or fails only this call; either way the ping that follows must
        // succeed.
        QVERIFY2(result == "ok" || result == kLocalModelStopped, qPrintable(result));
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
    }

    void aChildThatTalksBetweenCallsIsStopped()
    {
        // Output nobody asked for must not pile up while no call reads it: past one reply's
        // worth the child is stopped, and the next call starts a fresh one.
        script({QJsonObject{{"replies", QJsonArray{"chatter"}}}, QJsonObject{}});
        auto worker = makeWorker();
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        // The child that chatters after its reply is stopped without any call running, and
        // workerExit is journalled for it.
        QTRY_COMPARE(count(CaptureDiagnostics::Stage::workerExit), 1);
        QCOMPARE(worker->childProcessId(), qint64(0));
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(launches(), 2);
    }

    void destroyingTheWorkerEndsItsCalls()
    {
        script({QJsonObject{{"replies", QJsonArray{"hang"}}}});
        auto worker = makeWorker();
        auto pending = worker->call(ping);
        auto queued = worker->call(ping);
        QTRY_VERIFY(worker->childProcessId() > 0);
        const qint64 pid = worker->childProcessId();
        // Destroying the worker must kill the child synchronously and end both the active and the
        // queued call as cancelled.
        worker.reset();
        QVERIFY(!processAlive(pid));
        QCOMPARE(outcome(std::move(pending)), QStringLiteral("cancelled"));
        QCOMPARE(outcome(std::move(queued)), QStringLiteral("cancelled"));
    }

    void unknownModesAreJournalledAsOther()
    {
        // Known mode names are journalled as they are, while any other name, including a variant
        // such as embedding-cpu, becomes "other".
        QCOMPARE(LocalInferenceWorker::diagnosticMode("paraformer"), QStringLiteral("paraformer"));
        QCOMPARE(LocalInferenceWorker::diagnosticMode("embedding-cpu"), QStringLiteral("other"));
        auto worker = makeWorker("future-mode");
        QCOMPARE(outcome(worker->call(ping)), QStringLiteral("ok"));
        QCOMPARE(m_events.first().details.workerMode, std::optional<QString>("other"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(LocalInferenceWorkerTest)
#include "tst_localinferenceworker.moc"
