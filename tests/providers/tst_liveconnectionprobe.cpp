// The live connection probe: with the cloud provider against the scripted sessions service,
// and with a scripted provider for the orderings of events a real service rarely produces.

#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/LiveConnectionProbe.h"
#include "providers/LiveProtocol.h"
#include "providers/OpenAILiveProvider.h"
#include "support/CancelledError.h"
#include "support/FakeLiveService.h"
#include "support/TestCertificates.h"

#include <QCoroTask>
#include <QTest>

#include <functional>
#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

// The fake service and each cloud provider built below take this same key.
const QString key = QStringLiteral("sk-probe");

// A provider whose events the test emits by hand; it notes what the probe did to it.
class ScriptedProvider final : public LiveProvider {
public:
    // Runs inside connect(), after the context is recorded, so the events it emits reach the probe
    // while its connect call is still on the stack.
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    int connects = 0;
    int disconnects = 0;
    // Records whether onEvent was still set when disconnect() began; the tests expect false, so
    // the probe must detach its handler before it disconnects.
    bool handlerSetAtDisconnect = false;
    // Differs from an empty string, so a test that finds the context empty knows connect() really
    // ran and was passed an empty text.
    QString context = QStringLiteral("unset");

    // Pushes an event through the provider's own report path, as if the service had produced it.
    void emitEvent(const LiveEvent& event) { report(event); }

    void connect(const QString& text) override
    {
        ++connects;
        context = text;
        if (onConnect)
            onConnect();
    }
    void sendAudio(const QByteArray&) override {}
    QCoro::Task<> disconnect() override
    {
        // Counting lets each test check that the probe disconnects exactly once, whether it
        // passed, failed, timed out or was cancelled.
        ++disconnects;
        handlerSetAtDisconnect = bool(onEvent);
        // What a provider reports while closing must not reach the probe.
        report(LiveEvent::failed(QStringLiteral("late failure")));
        report(LiveEvent::closed(false));
        if (onDisconnect)
            onDisconnect();
        co_return;
    }
};

// The outcome of one probe run: empty for success, else the error's message
// ("cancelled" for a cancellation).
struct Outcome {
    // Set only once run() has returned or thrown one of the two error types caught in probe();
    // drive() polls this flag.
    bool finished = false;
    QString error;
};

// Turns the probe's result into data: a SidekinError keeps its message and a cancellation becomes
// "cancelled". The outcome is shared so the test can still read it however the coroutine ends.
QCoro::Task<> probe(LiveProvider& provider, double timeout, std::shared_ptr<Clock> clock, CancelToken token,
                    std::shared_ptr<Outcome> outcome)
{
    try {
        co_await LiveConnectionProbe::run(provider, timeout, clock, token);
    } catch (const SidekinError& error) {
        outcome->error = error.message();
    } catch (const CancelledError&) {
        outcome->error = QStringLiteral("cancelled");
    }
    // Reached on success and after either caught error; an exception of any other type leaves
    // before this line, so drive() would report no finish.
    outcome->finished = true;
}

// Runs the probe on a manual clock, moving it 50 ms at a time (and letting sockets work in
// between) until the probe ends or `limitMs` of clock time has passed.
struct ProbeRun {
    // The same clock is handed to the cloud provider, so the provider's own timers and the probe's
    // deadline move together.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    // Left uncancelled except in cancellationDisconnectsAndRethrows.
    CancelToken token;
    // Kept in the run so the coroutine's task object lives as long as the test.
    QCoro::Task<> task;
    // Clock time that drive() has advanced; cloudFailures reads it to see when the silent case
    // gave up.
    qint64 elapsedMs = 0;

    // The timeout is in seconds; the tests compare it with clock milliseconds, with 25 matching a
    // 25 000 ms deadline.
    void start(LiveProvider& provider, double timeout = 25)
    {
        task = probe(provider, timeout, clock, token, outcome);
    }

    // The loop runs while elapsedMs ≤ limitMs, so with the default limit it can advance the clock
    // 601 times and end at 30 050 ms, just past a 25 s deadline.
    bool drive(qint64 limitMs = 30000)
    {
        while (!outcome->finished && elapsedMs <= limitMs) {
            // Gives sockets and queued callbacks a turn before the clock moves again.
            QTest::qWait(2);
            // Checked again after the wait so a finished probe does not push the clock, and
            // elapsedMs, one step further.
            if (outcome->finished)
                break;
            clock->advance(50);
            elapsedMs += 50;
        }
        // A finished disconnect resumes its caller through the event loop.
        return QTest::qWaitFor([&] { return outcome->finished; }, 5000);
    }
};

// Points the cloud provider at the fake service's URL, with the shared test certificates' client
// configuration, and drives its timers from the given clock.
std::unique_ptr<OpenAILiveProvider> cloudProvider(FakeLiveService& service, std::shared_ptr<Clock> clock)
{
    return std::make_unique<OpenAILiveProvider>(
        key, QStringLiteral("gpt-live-1"), Speaker::them, ScenarioProfile::meeting, LiveSpeechLanguage::chinese,
        OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration(),
                                     [] { return false; }},
        clock);
}

} // namespace

class TestLiveConnectionProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every cloud test needs these certificates; failing here shows why instead of as a
        // confusing connection error later.
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    // A session the service accepts: no error, the probe's handler is gone, the provider is
    // inactive, connection 1 received one session.close, and the service logged no problems.
    void acceptedSessionPassesAndIsClosed()
    {
        FakeLiveService service(key);
        ProbeRun run;
        auto provider = cloudProvider(service, run.clock);
        run.start(*provider);
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, QString());
        QVERIFY(!provider->onEvent);
        QVERIFY(!provider->isActive());
        QCOMPARE(service.events(1, QStringLiteral("session.close")).size(), 1);
        QVERIFY(!service.startEvent(1).value("session").toObject().contains("input")); // empty context
        QCOMPARE(service.problems(), QStringList());
    }

    void cloudFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        // A refused upgrade is explained with the authentication message plus the HTTP status
        // suffix.
        QTest::newRow("key refused") << "401"
                                     << ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication)
                                            + " (HTTP 401)";
        QTest::newRow("network failure") << "drop" << LiveProtocol::networkMessage;
        QTest::newRow("service silent") << "silent" << LiveProtocol::startupTimeoutMessage;
        // An error event from the service gives the model message with no HTTP suffix.
        QTest::newRow("service error") << "error" << ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::model);
    }

    void cloudFailures()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        FakeLiveService service(key);
        // "401" refuses the upgrade, "drop" closes each client as soon as it connects, "silent"
        // never answers the upgrade, and the last script replies to every client event with
        // model_not_found.
        if (script == QLatin1String("401"))
            service.server().refuseUpgrades(401);
        else if (script == QLatin1String("drop"))
            QObject::connect(&service.server(), &TestWebSocketServer::clientConnected, &service,
                             [&](int n) { service.server().drop(n); });
        else if (script == QLatin1String("silent"))
            service.server().ignoreUpgrades();
        else {
            // Without a started reply, the error event is the first thing the provider hears.
            service.answerStart = false;
            QObject::connect(&service, &FakeLiveService::eventReceived, &service, [&](int n, const QJsonObject&) {
                service.send(n, FakeLiveService::error(QStringLiteral("model_not_found")));
            });
        }

        ProbeRun run;
        auto provider = cloudProvider(service, run.clock);
        run.start(*provider);
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, message);
        if (script == QLatin1String("silent")) // the provider's own 20 s start timer, before the 25 s deadline
            QVERIFY(run.elapsedMs >= 20000 && run.elapsedMs < 25000);

        // The probe stops at the first failure: the provider's pending reconnection is gone.
        QVERIFY(!provider->isActive());
        // Moves far past the probe's deadline; a reconnection still scheduled would show up as a
        // second connection on the service.
        run.clock->advance(60000);
        QTest::qWait(50);
        QCOMPARE(service.connectionCount(), 1);
    }

    void providerOrderings_data()
    {
        QTest::addColumn<QString>("events"); // emitted by the scripted provider on connect
        QTest::addColumn<QString>("error");
        // A ready event alone passes.
        QTest::newRow("ready") << "ready" << "";
        // A failure that follows ready in the same batch still fails the probe.
        QTest::newRow("ready then failed in one poll") << "ready,failed" << "boom";
        // Once ready has arrived, a later close does not turn the run into a failure.
        QTest::newRow("closed after ready") << "ready,closed" << "";
        // A close before ready yields the closed-before-ready message and replaces the earlier
        // "boom".
        QTest::newRow("failed then closed before ready") << "failed,closed"
                                                         << LiveConnectionProbe::closedBeforeReadyMessage;
        QTest::newRow("closed before ready") << "closed" << LiveConnectionProbe::closedBeforeReadyMessage;
        // A status event does not count as ready, so with a 1 s timeout the run ends on the
        // startup time-out.
        QTest::newRow("status only, time-out") << "status" << LiveProtocol::startupTimeoutMessage;
        // Of two failures before the end, the message of the later one is reported.
        QTest::newRow("last failure wins") << "failed,failed2" << "second";
    }

    void providerOrderings()
    {
        QFETCH(QString, events);
        QFETCH(QString, error);
        ScriptedProvider provider;
        // All listed events are emitted synchronously, in order, from inside connect().
        provider.onConnect = [&] {
            for (const QString& name : events.split(QLatin1Char(','))) {
                if (name == QLatin1String("ready"))
                    provider.emitEvent(LiveEvent::ready());
                else if (name == QLatin1String("failed"))
                    provider.emitEvent(LiveEvent::failed(QStringLiteral("boom")));
                else if (name == QLatin1String("failed2"))
                    provider.emitEvent(LiveEvent::failed(QStringLiteral("second")));
                else if (name == QLatin1String("closed"))
                    provider.emitEvent(LiveEvent::closed(true));
                else if (name == QLatin1String("status"))
                    provider.emitEvent(LiveEvent::status(QStringLiteral("Them: connecting to Live…")));
            }
        };
        ProbeRun run;
        // A 1 s timeout keeps the time-out case short: about twenty 50 ms ticks of drive().
        run.start(provider, 1);
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, error);
        QCOMPARE(provider.connects, 1);
        // The probe connects with an empty context.
        QCOMPARE(provider.context, QString());
        QCOMPARE(provider.disconnects, 1);
        QVERIFY(!provider.handlerSetAtDisconnect);
        QVERIFY(!provider.onEvent);
    }

    // With a zero timeout the probe fails on the startup time-out without the clock ever moving,
    // yet it still connects once and disconnects once; qWaitFor is used instead of drive() so no
    // time passes.
    void zeroTimeoutGivesUpAtTheFirstTest()
    {
        ScriptedProvider provider;
        ProbeRun run;
        run.start(provider, 0);
        QVERIFY(QTest::qWaitFor([&] { return run.outcome->finished; }, 5000));
        QCOMPARE(run.outcome->error, LiveProtocol::startupTimeoutMessage);
        QCOMPARE(provider.connects, 1);
        QCOMPARE(provider.disconnects, 1);
    }

    void readyLateWithinTheTimeoutPasses()
    {
        ScriptedProvider provider;
        ProbeRun run;
        // Ready arrives at 24 s of clock time, one second before the 25 s deadline, and before
        // drive() starts ticking.
        run.start(provider, 25);
        run.clock->advance(24000);
        provider.emitEvent(LiveEvent::ready());
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, QString());
    }

    void cancellationDisconnectsAndRethrows()
    {
        ScriptedProvider provider;
        ProbeRun run;
        // After 500 ms the probe is still waiting; cancelling it must disconnect once, clear the
        // handler and end the run with a CancelledError.
        run.start(provider, 25);
        run.clock->advance(500);
        QVERIFY(!run.outcome->finished);
        run.token.cancel();
        QVERIFY(QTest::qWaitFor([&] { return run.outcome->finished; }, 5000));
        QCOMPARE(run.outcome->error, QStringLiteral("cancelled"));
        QCOMPARE(provider.disconnects, 1);
        QVERIFY(!provider.onEvent);
    }
};

// Runs the test object under QTest's main without a GUI application.
QTEST_GUILESS_MAIN(TestLiveConnectionProbe)
#include "tst_liveconnectionprobe.moc"
