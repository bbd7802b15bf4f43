// The cloud live provider against a scripted sessions service over loopback TLS. Timers (the
// start and close waits, the reconnection delays) run on a manual clock; only socket traffic
// is waited for.

#include "LiveEventText.h"

#include "core/L10n.h"
#include "core/ServiceHTTPFailure.h"
#include "providers/LiveConnectionProbe.h"
#include "providers/LiveProtocol.h"
#include "providers/OpenAILiveProvider.h"
#include "support/FakeLiveService.h"
#include "support/JsonText.h"
#include "support/TestCertificates.h"
#include "support/TextUnits.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QSslSocket>
#include <QTcpServer>
#include <QTranslator>
#include <QTest>

#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

// The fake service expects this key, and the upgrade request is checked for it as a bearer header.
const QString key = QStringLiteral("sk-test-live-key");
const QString connecting = QStringLiteral("status: Them: connecting to Live…");
// The log line for a retryable lost connection. Counting it tells how many attempts have failed.
const QString network = QStringLiteral("failed: ") + LiveProtocol::networkMessage;
// Passed as the endpoint's offline check. Answering false makes socket failures report the network
// message rather than the offline one.
const std::function<bool()> online = [] { return false; };

// Turns every text of QWebSocket into one without a status in it, as a translation would.
class GarblingTranslator : public QTranslator {
public:
    // Reports itself as non-empty so that Qt consults it.
    bool isEmpty() const override { return false; }
    // Gives a fixed text for every QWebSocket string and an empty result, which Qt treats as
    // untranslated, for every other context. So only the socket's own texts change.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QByteArrayView(context) == "QWebSocket")
            return QStringLiteral("Die Verbindung wurde abgelehnt.");
        Q_UNUSED(sourceText);
        return {};
    }
};

// A provider wired to a fake service, with its events written down as text.
struct Harness {
    // The fake service accepts the same key. Its server records upgrades and events per
    // connection, numbered from 1.
    FakeLiveService service{key};
    // The provider's timers run on this clock, so start, close and reconnection waits only move
    // when a test calls advance().
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<OpenAILiveProvider> provider;
    QStringList log;

    // Uses the service's URL, the test TLS configuration and the online check unless the test
    // passes its own endpoint. Every provider event is logged as one line of text.
    explicit Harness(Speaker speaker = Speaker::them,
                     std::optional<OpenAILiveProvider::Endpoint> endpoint = std::nullopt)
    {
        provider = std::make_unique<OpenAILiveProvider>(
            key, QStringLiteral("gpt-live-1"), speaker, ScenarioProfile::meeting, LiveSpeechLanguage::english,
            endpoint.value_or(OpenAILiveProvider::Endpoint{service.url(),
                                                           TestCertificates::shared().clientConfiguration(), online}),
            clock);
        provider->onEvent = [this](const LiveEvent& event) { log.append(liveEventText(event)); };
    }

    // Connects and waits for the session to be ready on connection `n`.
    bool startSession(int n = 1, const QString& context = {})
    {
        // Only the first session is started by connect. Later ones come from the provider's own
        // reconnection, so for n greater than 1 this call only waits.
        if (n == 1)
            provider->connect(context);
        // Waits up to 10 s of real time, because socket traffic is not driven by the manual clock.
        return QTest::qWaitFor([&] { return provider->isReady() && service.connectionCount() == n; }, 10000);
    }

    int count(const QString& line) const { return int(log.count(line)); }
};

// PCM of `bytes` bytes (even), a ramp so that it is not silence.
QByteArray pcm(qsizetype bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i)
        data[i] = char((i * 37) & 0xff);
    return data;
}

// How many UTF-8 bytes the append event of `bytes` of audio takes in the send queue.
qint64 appendEventBytes(qsizetype bytes)
{
    // The upload tests compare this with queuedBytes, which counts the compact JSON text of each
    // waiting append event.
    return json::compact(LiveProtocol::inputAudioAppend(pcm(bytes))).size();
}

QJsonObject session(const QJsonObject& start)
{
    return start.value("session").toObject();
}

// The text of the "input" member of a "session.start".
QString inputText(const QJsonObject& start)
{
    // The path is session.input[0].content[0].text.
    return session(start).value("input").toArray().at(0).toObject().value("content").toArray().at(0).toObject()
        .value("text").toString();
}

} // namespace

class TestOpenAILiveProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every test relies on the shared certificates, so an invalid set stops the run here.
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    void sessionFromStartToConfirmedClose()
    {
        Harness h;
        h.provider->connect(QStringLiteral("Earlier: hello"));
        // The log holds a single connecting status, so the second context is never used.
        h.provider->connect(QStringLiteral("ignored")); // a second connect does nothing
        QCOMPARE(h.log, QStringList{connecting});
        QTRY_VERIFY(h.provider->isReady());
        QCOMPARE(h.service.connectionCount(), 1);

        const QNetworkRequest upgrade = h.service.server().upgradeRequest(1);
        QCOMPARE(upgrade.rawHeader("Authorization"), "Bearer " + key.toUtf8());
        // The upgrade carries the key only in Authorization and sends no cookie.
        QVERIFY(upgrade.rawHeader("Cookie").isEmpty());
        const QJsonObject started = session(h.service.startEvent(1));
        QCOMPARE(started.value("model").toString(), QStringLiteral("gpt-live-1"));
        // The connect context is sent as the start input, after a fixed reference-only heading.
        QCOMPARE(inputText(h.service.startEvent(1)),
                 QStringLiteral("Prior conversation (reference only):\nEarlier: hello"));
        QCOMPARE(started.value("instructions").toString(),
                 LiveProtocol::instructions(Speaker::them, ScenarioProfile::meeting, LiveSpeechLanguage::english));

        // Audio: odd-length buffers are dropped, an empty one is sent as it is.
        h.provider->sendAudio(QByteArray("\x01\x02\x03", 3));
        // The 3-byte buffer is dropped, so the two appends seen are this 4-byte one and the empty
        // one.
        h.provider->sendAudio(QByteArray("\x01\x00\xff\x7f", 4));
        h.provider->sendAudio(QByteArray());
        QTRY_COMPARE(h.service.appendCount(1), 2);
        const QList<QJsonObject> appends = h.service.events(1, QStringLiteral("session.input_audio.append"));
        QCOMPARE(appends[0].value("audio").toString(), QStringLiteral("AQD/fw=="));
        QCOMPARE(appends[1].value("audio").toString(), QString());

        // What the service hears and delegates comes back as events, in order.
        h.service.send(1, FakeLiveService::transcriptDelta(QStringLiteral("What is the budget"), 100, 900,
                                                           QStringLiteral("ev_1")));
        h.service.send(1, FakeLiveService::transcriptDelta(QStringLiteral(" for next year?"), 900, 1800,
                                                           QStringLiteral("ev_2")));
        h.service.send(1, FakeLiveService::delegation(QStringLiteral("del_1"), 1850));
        h.service.send(1, QJsonObject{{"type", "session.updated"}}); // not ours: ignored
        // Binary frames are parsed like text frames, and text that is not JSON is skipped. The log
        // reaches six lines: the status, ready and four events.
        h.service.server().sendBinary(1, "{\"type\":\"session.input_transcript.delta\",\"delta\":\"!\","
                                         "\"start_ms\":1800,\"end_ms\":1900,\"event_id\":\"ev_3\"}");
        h.service.server().sendText(1, QStringLiteral("not json"));
        QTRY_COMPARE(h.log.size(), 6);
        QCOMPARE(h.log.mid(1), QStringList({"ready", "transcript ev_1 100-900: What is the budget",
                                            "transcript ev_2 900-1800:  for next year?", "delegation del_1 at 1850",
                                            "transcript ev_3 1800-1900: !"}));

        // The answer to a delegated question goes back with its identifier.
        h.provider->appendContext(QStringLiteral("Assistance completed. Brief result: 2 million."),
                                  QStringLiteral("del_1"));
        // Context without a delegation is sent with a null delegation_id.
        h.provider->appendContext(QStringLiteral("I think so."), std::nullopt);
        QTRY_COMPARE(h.service.events(1, QStringLiteral("session.thinking.append")).size(), 2);
        const QList<QJsonObject> thinking = h.service.events(1, QStringLiteral("session.thinking.append"));
        QCOMPARE(thinking[0].value("delegation_id").toString(), QStringLiteral("del_1"));
        QCOMPARE(thinking[0].value("content").toString(),
                 QStringLiteral("Assistance completed. Brief result: 2 million."));
        QVERIFY(thinking[1].value("delegation_id").isNull());

        // disconnect sends session.close and returns once the service confirms it, which the log
        // shows as closed finalized.
        QCoro::waitFor(h.provider->disconnect());
        QCOMPARE(h.log.last(), QStringLiteral("closed finalized"));
        QCOMPARE(h.service.events(1, QStringLiteral("session.close")).size(), 1);
        QVERIFY(!h.provider->isActive());
        QCOMPARE(h.service.problems(), QStringList());

        // Finished: audio and a second disconnect do nothing.
        const int logged = int(h.log.size());
        // Once the session is finished, audio is not sent and a second disconnect logs nothing.
        h.provider->sendAudio(pcm(4800));
        QCoro::waitFor(h.provider->disconnect());
        QCOMPARE(h.log.size(), logged);
    }

    void audioBeforeTheSessionStartedIsDropped()
    {
        Harness h;
        // The service answers session.start with nothing, so the provider never becomes ready on
        // its own.
        h.service.answerStart = false;
        h.provider->connect({});
        QTRY_COMPARE(h.service.events(1, QStringLiteral("session.start")).size(), 1);
        h.provider->sendAudio(pcm(4800));
        h.provider->appendContext(QStringLiteral("typed question"), std::nullopt);
        // Neither the audio nor the typed context waits in the queue before the start is
        // confirmed. Afterwards only the 2-byte audio arrives, and the context is never sent.
        QCOMPARE(h.provider->queuedBytes(), 0);
        h.service.send(1, FakeLiveService::started());
        QTRY_VERIFY(h.provider->isReady());
        h.provider->sendAudio(pcm(2));
        QTRY_COMPARE(h.service.appendCount(1), 1);
        QCOMPARE(h.service.audio(1).size(), 2);
        QVERIFY(h.service.events(1, QStringLiteral("session.thinking.append")).isEmpty());
        QCOMPARE(h.service.problems(), QStringList());
    }

    void speakerLabelsTheStatus_data()
    {
        QTest::addColumn<Speaker>("speaker");
        QTest::addColumn<QString>("status");
        QTest::newRow("them") << Speaker::them << "status: Them: connecting to Live…";
        QTest::newRow("you") << Speaker::you << "status: You: connecting to Live…";
        QTest::newRow("room") << Speaker::room << "status: Room: connecting to Live…";
    }

    void speakerLabelsTheStatus()
    {
        QFETCH(Speaker, speaker);
        QFETCH(QString, status);
        Harness h(speaker);
        QVERIFY(h.startSession());
        QCOMPARE(h.log, QStringList({status, "ready"}));
        h.service.send(1, FakeLiveService::transcriptDelta(QStringLiteral("x"), 0, 1, QStringLiteral("e")));
        QTRY_COMPARE(h.log.size(), 3);
        QCOMPARE(session(h.service.startEvent(1)).value("instructions").toString(),
                 LiveProtocol::instructions(speaker, ScenarioProfile::meeting, LiveSpeechLanguage::english));
    }

    // The reconnection delays double from 1000 ms, to 1000, 2000 and 4000 ms. A fourth failure
    // ends the provider.
    void reconnectsThreeTimesWithGrowingDelays()
    {
        Harness h;
        QVERIFY(h.startSession());

        // 1st drop: the next attempt comes after 1 s of the provider's clock, not before.
        h.service.server().drop(1);
        QTRY_COMPARE(h.count(network), 1);
        QVERIFY(!h.provider->isReady());
        // The clock stops 1 ms short while qWait lets sockets run, which shows the attempt waits
        // for the clock and not for real time.
        h.clock->advance(999);
        QTest::qWait(20);
        QCOMPARE(h.service.connectionCount(), 1);
        h.clock->advance(1);
        // The new session starts, and a failure after it still counts against the same three.
        QVERIFY(h.startSession(2));

        h.service.server().drop(2);
        QTRY_COMPARE(h.count(network), 2);
        h.clock->advance(1999);
        QTest::qWait(20);
        QCOMPARE(h.service.connectionCount(), 2);
        h.clock->advance(1);
        QTRY_COMPARE(h.service.connectionCount(), 3);

        // A close frame from the service without "session.closed" is a lost connection too.
        h.service.answerStart = false;
        QTRY_COMPARE(h.service.events(3, QStringLiteral("session.start")).size(), 1);
        // Close code 1011 without session.closed is treated like a drop and retried.
        h.service.server().close(3, 1011);
        QTRY_COMPARE(h.count(network), 3);
        h.clock->advance(3999);
        QTest::qWait(20);
        QCOMPARE(h.service.connectionCount(), 3);
        h.clock->advance(1);
        QTRY_COMPARE(h.service.connectionCount(), 4);

        // The fourth failure is final: reported once, and nothing follows.
        QTRY_COMPARE(h.service.events(4, QStringLiteral("session.start")).size(), 1);
        h.service.server().drop(4);
        QTRY_COMPARE(h.count(network), 4);
        QVERIFY(!h.provider->isActive());
        // A minute of clock time brings no fifth attempt. The log holds four connecting statuses,
        // four failures and no closed event.
        h.clock->advance(60000);
        QTest::qWait(50);
        QCOMPARE(h.service.connectionCount(), 4);
        QCOMPARE(h.count(connecting), 4);
        QCOMPARE(h.log.last(), network);
        QCOMPARE(h.count(QStringLiteral("closed finalized")) + h.count(QStringLiteral("closed unconfirmed")), 0);

        // disconnect() of a provider that gave up returns at once and reports nothing.
        const int logged = int(h.log.size());
        // disconnect on a provider that gave up logs nothing and leaves no problems on the
        // service.
        QCoro::waitFor(h.provider->disconnect());
        QCOMPARE(h.log.size(), logged);
        QCOMPARE(h.service.problems(), QStringList());
    }

    void reconnectionReplaysTheConversation()
    {
        Harness h;
        QVERIFY(h.startSession(1, QStringLiteral("Start.")));
        h.service.send(1, FakeLiveService::transcriptDelta(QStringLiteral(" Heard one."), 0, 10, QStringLiteral("a")));
        h.service.send(1, FakeLiveService::transcriptDelta(QStringLiteral(" Heard two."), 10, 20, QStringLiteral("b")));
        QTRY_COMPARE(h.log.size(), 4);
        h.service.server().drop(1);
        QTRY_COMPARE(h.count(network), 1);

        // While waiting to reconnect, context is kept but not sent.
        h.provider->appendContext(QStringLiteral("My answer."), std::nullopt);
        h.clock->advance(1000);
        QVERIFY(h.startSession(2));
        // The replay joins the start context, each transcript delta as it came, and each
        // appendContext on a new line: "Start." + " Heard one." + " Heard two." + "\nMy answer.".
        QCOMPARE(inputText(h.service.startEvent(2)),
                 QStringLiteral("Prior conversation (reference only):\nStart. Heard one. Heard two.\nMy answer."));
        // Context added while disconnected is not sent as thinking on either connection; it only
        // goes into the replay.
        QVERIFY(h.service.events(1, QStringLiteral("session.thinking.append")).isEmpty());
        QVERIFY(h.service.events(2, QStringLiteral("session.thinking.append")).isEmpty());
        QCOMPARE(h.service.problems(), QStringList());
    }

    // The context keeps its last 6000 characters. 5990 'a', a line feed and ten digits make 6001,
    // so one 'a' is dropped from the front, leaving 5989.
    void contextKeepsTheLastSixThousandCharacters()
    {
        Harness h;
        QVERIFY(h.startSession(1, QString(5990, QLatin1Char('a'))));
        h.provider->appendContext(QStringLiteral("0123456789"), std::nullopt); // with its line feed: 6001
        h.service.server().drop(1);
        QTRY_COMPARE(h.count(network), 1);
        h.clock->advance(1000);
        QVERIFY(h.startSession(2));
        const QString text = inputText(h.service.startEvent(2));
        QCOMPARE(text, QStringLiteral("Prior conversation (reference only):\n") + QString(5989, QLatin1Char('a'))
                           + QStringLiteral("\n0123456789"));
    }

    // A 401 refusal is final: one failure line with the authentication text and "(HTTP 401)", and
    // no retry even after a minute of clock time.
    void refusedKeyFailsOnceWithoutRetry()
    {
        Harness h;
        h.service.server().refuseUpgrades(401, "{\"error\":{\"message\":\"Incorrect API key provided: sk-...\"}}");
        h.provider->connect({});
        QTRY_COMPARE(h.log.size(), 2);
        const QString expected =
            ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication) + QStringLiteral(" (HTTP 401)");
        // The log holds only the kind's message and the status, not the message text from the
        // refusal body.
        QCOMPARE(h.log, QStringList({connecting, "failed: " + expected}));
        QVERIFY(h.log.last().endsWith(QStringLiteral(" (HTTP 401)")));
        QVERIFY(!h.provider->isActive());
        h.clock->advance(60000);
        QTest::qWait(50);
        QCOMPARE(h.service.connectionCount(), 1);
        QCOMPARE(h.log.size(), 2);
    }

    // A 503 refusal is reported as a network failure. The provider stays active and reconnects
    // after the first 1000 ms delay.
    void otherRefusalsAreRetriedAsNetworkFailures()
    {
        Harness h;
        h.service.server().refuseUpgrades(503);
        h.provider->connect({});
        QTRY_COMPARE(h.log, QStringList({connecting, network}));
        QVERIFY(h.provider->isActive());
        h.clock->advance(1000);
        QTRY_COMPARE(h.service.connectionCount(), 2);
    }

    // Each refusal of the upgrade by its status as the service answered it, not as Qt words
    // it (Qt reports a 400 with no status at all, and its texts are translated).
    void everyRefusalIsRecognisedByItsStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("translated");
        using K = ServiceHTTPFailure::Kind;
        const auto refused = [](K kind, int status) {
            return ServiceHTTPFailure::message(kind) + QStringLiteral(" (HTTP %1)").arg(status);
        };
        for (const bool translated : {false, true}) {
            const char* suffix = translated ? ", translated Qt" : "";
            QTest::addRow("400%s", suffix) << 400 << refused(K::parameters, 400) << false << translated;
            QTest::addRow("401%s", suffix) << 401 << refused(K::authentication, 401) << false << translated;
            QTest::addRow("402%s", suffix) << 402 << refused(K::billing, 402) << false << translated;
            QTest::addRow("403%s", suffix) << 403 << refused(K::permission, 403) << false << translated;
            QTest::addRow("404%s", suffix) << 404 << refused(K::model, 404) << false << translated;
            QTest::addRow("429%s", suffix) << 429 << refused(K::rateLimit, 429) << false << translated;
            QTest::addRow("500%s", suffix) << 500 << LiveProtocol::networkMessage << true << translated;
            QTest::addRow("503%s", suffix) << 503 << LiveProtocol::networkMessage << true << translated;
        }
        // 405 is not in the listed kinds and falls to the retryable network message. It is only
        // tried untranslated.
        QTest::newRow("405") << 405 << LiveProtocol::networkMessage << true << false;
    }

    // The status decides the outcome: 400 to 404 and 429 are final, while 500, 503 and 405 are
    // retried after 1000 ms.
    void everyRefusalIsRecognisedByItsStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, retry);
        QFETCH(bool, translated);
        GarblingTranslator translator;
        if (translated)
            QCoreApplication::installTranslator(&translator);
        // The scope guard removes the translator even when a failing check returns from the test
        // early.
        const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        Harness h;
        h.service.server().refuseUpgrades(status, "{\"error\":{\"message\":\"no\"}}");
        h.provider->connect({});
        QTRY_COMPARE(h.log.size(), 2);
        QCOMPARE(h.log, QStringList({connecting, "failed: " + message}));
        // The provider stays active exactly when the refusal is retryable.
        QCOMPARE(h.provider->isActive(), retry);
        h.clock->advance(1000);
        if (retry)
            QTRY_COMPARE(h.service.connectionCount(), 2);
        QTest::qWait(50);
        QCOMPARE(h.service.connectionCount(), retry ? 2 : 1);
    }

    // With the network down the failure says so, whatever the socket made of it; a service
    // that answered is never blamed on the network.
    void offlineSaysNoInternet_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("message");
        QTest::newRow("offline, nothing listening") << true << 0 << LiveProtocol::offlineMessage;
        QTest::newRow("online, nothing listening") << false << 0 << LiveProtocol::networkMessage;
        QTest::newRow("offline but the service answered 503") << true << 503 << LiveProtocol::networkMessage;
        QTest::newRow("offline but the service answered 401")
            << true << 401 << ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication) + " (HTTP 401)";
    }

    // An answered refusal is reported by its status even when the offline check says the network
    // is down.
    void offlineSaysNoInternet()
    {
        QFETCH(bool, offline);
        QFETCH(int, refusal);
        QFETCH(QString, message);
        FakeLiveService service(key);
        QUrl url = service.url();
        // Binding a loopback port and then closing it leaves a port where connections are refused
        // at once.
        if (refusal == 0) {
            // A loopback port nobody listens on: the connection is refused at once.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url.setPort(closed.serverPort());
            closed.close();
        } else {
            service.server().refuseUpgrades(refusal);
        }
        // Counts how often the provider asks whether the network is down.
        int asked = 0;
        Harness h(Speaker::them, OpenAILiveProvider::Endpoint{url, TestCertificates::shared().clientConfiguration(),
                                                              [&] { ++asked; return offline; }});
        h.provider->connect({});
        QTRY_COMPARE(h.log.size(), 2);
        QCOMPARE(h.log.last(), "failed: " + message);
        // For a refused socket the offline check is asked exactly once; the count is only checked
        // in those rows.
        if (refusal == 0)
            QCOMPARE(asked, 1);
    }

    void silentServiceTimesOutTheStart_data()
    {
        QTest::addColumn<bool>("upgrade");
        QTest::newRow("upgrade never answered") << false;
        QTest::newRow("session.start never answered") << true;
    }

    // One 20,000 ms startup limit covers both waits: nothing is logged at 19,999 ms and the
    // failure comes at 20,000.
    void silentServiceTimesOutTheStart()
    {
        QFETCH(bool, upgrade);
        Harness h;
        // When upgrade is true the server upgrades but session.start is never answered; otherwise
        // the upgrade itself is never answered.
        if (upgrade)
            h.service.answerStart = false;
        else
            h.service.server().ignoreUpgrades();
        h.provider->connect({});
        if (upgrade)
            QTRY_COMPARE(h.service.events(1, QStringLiteral("session.start")).size(), 1);
        else
            QTRY_COMPARE(h.service.connectionCount(), 1);

        h.clock->advance(19999);
        QCOMPARE(h.log, QStringList{connecting});
        h.clock->advance(1);
        QCOMPARE(h.log, QStringList({connecting, "failed: " + LiveProtocol::startupTimeoutMessage}));
        if (upgrade) {
            // The abandoned socket says it is going away.
            QTRY_VERIFY(h.service.server().wasClosedByClient(1));
            // The abandoned socket is closed by the client with code 1001.
            QCOMPARE(h.service.server().closeCodeFromClient(1), 1001);
        }
        // The timeout is retried with the normal 1000 ms delay, so two connecting statuses appear.
        h.clock->advance(1000);
        QTRY_COMPARE(h.service.connectionCount(), 2);
        QCOMPARE(h.count(connecting), 2);
    }

    // A send is accepted while the bytes already waiting are at most 192,000. The next send after
    // the backlog has passed that amount fails the session, empties the queue and closes the
    // socket.
    void uploadBacklogIsBounded()
    {
        Harness h;
        QVERIFY(h.startSession());
        // 143,964 bytes of PCM make an append event of exactly 192,000 bytes.
        const qsizetype big = 143964;
        QCOMPARE(appendEventBytes(big), 192000);

        h.provider->sendAudio(pcm(4800)); // handed to the socket at once
        QCOMPARE(h.provider->queuedBytes(), 0);
        // The first buffer is still being written, so this append event waits, and queuedBytes
        // counts its full 192,000 bytes of JSON.
        h.provider->sendAudio(pcm(big)); // waits behind it
        QCOMPARE(h.provider->queuedBytes(), 192000);
        h.provider->sendAudio(pcm(2)); // 192,000 is still within the limit
        QCOMPARE(h.provider->queuedBytes(), 192000 + appendEventBytes(2));
        QCOMPARE(h.log.size(), 2);

        // The backlog is now 192,000 plus one small event, which is more than 192,000, so this
        // send fails the session.
        h.provider->sendAudio(pcm(4800)); // now past it: everything waiting is discarded
        const QString tooSlow = QStringLiteral("failed: ") + OpenAILiveProvider::uploadTooSlowMessage;
        QCOMPARE(h.log.last(), tooSlow);
        QCOMPARE(h.provider->queuedBytes(), 0);
        QVERIFY(!h.provider->isReady());
        QTRY_VERIFY(!h.service.server().isOpen(1));

        h.clock->advance(1000);
        // The upload failure is retried like a network failure, after 1000 ms.
        QVERIFY(h.startSession(2));
        // Only what was handed to the first socket before the failure reached the service.
        QVERIFY(h.service.appendCount(1) <= 1);
        QCOMPARE(h.service.problems(), QStringList());
    }

    // The close wait lasts 8000 ms of clock time. Without confirmation it ends with closed
    // unconfirmed, and the close task completes.
    void closeWaitsForConfirmation()
    {
        Harness h;
        h.service.answerClose = false;
        QVERIFY(h.startSession());

        h.provider->sendAudio(pcm(4800));
        h.provider->sendAudio(pcm(4800)); // still queued when the close begins: discarded
        QCoro::Task<> closing = h.provider->disconnect();
        QVERIFY(!closing.isReady());
        QTRY_COMPARE(h.service.events(1, QStringLiteral("session.close")).size(), 1);
        // Only the first buffer, which was handed to the socket before the close, reached the
        // service.
        QCOMPARE(h.service.appendCount(1), 1);

        // What the service still reports before confirming reaches the owner.
        h.service.send(1, FakeLiveService::transcriptDelta(QStringLiteral("last words"), 0, 5, QStringLiteral("z")));
        QTRY_COMPARE(h.log.last(), QStringLiteral("transcript z 0-5: last words"));
        h.provider->sendAudio(pcm(4800)); // closing: dropped
        h.provider->appendContext(QStringLiteral("late"), std::nullopt);

        // At 7999 ms the task is still waiting; the next 1 ms ends it.
        h.clock->advance(7999);
        QTest::qWait(20);
        QVERIFY(!closing.isReady());
        h.clock->advance(1);
        QCOMPARE(h.log.last(), QStringLiteral("closed unconfirmed"));
        QCoro::waitFor(std::move(closing));
        QVERIFY(!h.provider->isActive());
        QCOMPARE(h.count(QStringLiteral("closed unconfirmed")), 1);
        QCOMPARE(h.service.appendCount(1), 1);
        QVERIFY(h.service.events(1, QStringLiteral("session.thinking.append")).isEmpty());
        QCOMPARE(h.service.problems(), QStringList());
    }

    void failureWhileClosingEndsTheWait_data()
    {
        QTest::addColumn<bool>("serviceError");
        QTest::newRow("connection dropped") << false;
        QTest::newRow("service error") << true;
    }

    // During the close, a dropped connection or an error event ends the wait at once as closed
    // unconfirmed, and no reconnection follows.
    void failureWhileClosingEndsTheWait()
    {
        QFETCH(bool, serviceError);
        Harness h;
        h.service.answerClose = false;
        QVERIFY(h.startSession());
        QCoro::Task<> closing = h.provider->disconnect();
        QTRY_COMPARE(h.service.events(1, QStringLiteral("session.close")).size(), 1);
        if (serviceError)
            h.service.send(1, FakeLiveService::error(QStringLiteral("server_error")));
        else
            h.service.server().drop(1);
        QCoro::waitFor(std::move(closing));
        QCOMPARE(h.log, QStringList({connecting, "ready", "closed unconfirmed"}));
        h.clock->advance(10000);
        QTest::qWait(20);
        QCOMPARE(h.log.size(), 3);
        QCOMPARE(h.service.connectionCount(), 1);
    }

    void disconnectBeforeReadyReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("waitingToReconnect");
        QTest::newRow("connecting") << false;
        QTest::newRow("waiting to reconnect") << true;
    }

    // Before the session is ready, disconnect returns an already completed task. It logs nothing,
    // sends no session.close and cancels any pending reconnection.
    void disconnectBeforeReadyReturnsAtOnce()
    {
        QFETCH(bool, waitingToReconnect);
        Harness h;
        h.service.answerStart = false;
        h.provider->connect({});
        QTRY_COMPARE(h.service.events(1, QStringLiteral("session.start")).size(), 1);
        if (waitingToReconnect) {
            h.service.server().drop(1);
            QTRY_COMPARE(h.count(network), 1);
        }
        const int logged = int(h.log.size());
        QCoro::Task<> closing = h.provider->disconnect();
        QVERIFY(closing.isReady());
        QCOMPARE(h.log.size(), logged);
        QVERIFY(!h.provider->isActive());
        h.clock->advance(60000);
        QTest::qWait(50);
        QCOMPARE(h.service.connectionCount(), 1);
        QCOMPARE(h.log.size(), logged);
        QVERIFY(h.service.events(1, QStringLiteral("session.close")).isEmpty());
    }

    // An error event from the service is final. Its insufficient_quota code is reported with the
    // billing message, and there is no retry.
    void serviceErrorIsFinal()
    {
        Harness h;
        QVERIFY(h.startSession());
        h.service.send(1, FakeLiveService::error(QStringLiteral("insufficient_quota")));
        QTRY_COMPARE(h.log.size(), 3);
        QCOMPARE(h.log.last(),
                 QStringLiteral("failed: ") + ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::billing));
        QVERIFY(!h.provider->isActive());
        h.clock->advance(60000);
        QTest::qWait(50);
        QCOMPARE(h.service.connectionCount(), 1);
        QCOMPARE(h.log.size(), 3);
    }

    // A session.closed the provider did not ask for ends it as closed finalized, without
    // reconnecting.
    void unrequestedSessionEndFinishesTheProvider()
    {
        Harness h;
        QVERIFY(h.startSession());
        h.service.send(1, FakeLiveService::closed());
        QTRY_COMPARE(h.log.last(), QStringLiteral("closed finalized"));
        QVERIFY(!h.provider->isActive());
        h.clock->advance(60000);
        QTest::qWait(50);
        QCOMPARE(h.service.connectionCount(), 1);
        QCOMPARE(h.log, QStringList({connecting, "ready", "closed finalized"}));
    }

    // The owner's handler calls disconnect on the Failed event. The returned task is already
    // complete, and the reconnection that would follow never happens.
    void ownerMayStopTheProviderFromItsHandler()
    {
        Harness h;
        QVERIFY(h.startSession());
        QCoro::Task<> closing;
        h.provider->onEvent = [&](const LiveEvent& event) {
            h.log.append(liveEventText(event));
            if (event.as<LiveEvent::Failed>())
                closing = h.provider->disconnect();
        };
        h.service.server().drop(1);
        QTRY_COMPARE(h.count(network), 1);
        QVERIFY(closing.isReady());
        h.clock->advance(60000);
        QTest::qWait(50);
        QCOMPARE(h.service.connectionCount(), 1);
    }

    void keyGoesOnlyToAVerifiedTlsEndpoint_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("untrusted certificate") << 0;
        QTest::newRow("verification switched off by the caller") << 1;
        QTest::newRow("plain ws") << 2;
    }

    // Each row has to fail before any upgrade request, and so before the key is sent.
    void keyGoesOnlyToAVerifiedTlsEndpoint()
    {
        QFETCH(int, kind);
        TestWebSocketServer plain(TestWebSocketServer::Scheme::Ws);
        FakeLiveService sink(key);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration(); // the system roots only
        QUrl url = sink.url();
        // Even when the caller switches verification off, the untrusted test certificate is still
        // refused.
        if (kind == 1)
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        // With a plain ws URL not even a socket reaches the plain server.
        if (kind == 2)
            url = plain.url(QStringLiteral("/v1/live/sessions"));
        Harness h(Speaker::them, OpenAILiveProvider::Endpoint{url, tls, online});
        h.provider->connect({});
        QTRY_COMPARE(h.count(network), 1);
        // Gives any late connection time to show up before the servers are checked.
        QTest::qWait(50);
        // No upgrade request (and so no key) reached either server.
        QCOMPARE(sink.server().upgradeRequest(1).rawHeader("Authorization"), QByteArray());
        QVERIFY(!sink.server().isUpgraded(1));
        QCOMPARE(plain.connectionCount(), 0);
    }

    // Every message shown to the user has a Simplified Chinese text, and the room status
    // translation is pinned exactly.
    void shownTextsHaveChinese()
    {
        for (const QString& text : {LiveProtocol::networkMessage, LiveProtocol::startupTimeoutMessage,
                                    LiveProtocol::offlineMessage, OpenAILiveProvider::uploadTooSlowMessage,
                                    LiveConnectionProbe::closedBeforeReadyMessage})
            QVERIFY2(L10n::simplifiedChinese(text).has_value(), qPrintable(text));
        QCOMPARE(L10n::text(QStringLiteral("Room: connecting to Live…"), AppLanguage::simplifiedChinese),
                 QStringLiteral("现场：正在连接实时服务…"));
    }

    // The excerpt keeps at most 450 UTF-8 bytes and never splits a grapheme. For example, 446 'b'
    // plus an 8-byte flag would be 454 bytes, so the flag is left out.
    void contextExcerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("bytes");
        const QString three = QStringLiteral("字"); // three UTF-8 bytes
        QTest::newRow("short text whole") << QStringLiteral("Brief result: yes.") << 18 << 18;
        QTest::newRow("500 ASCII letters") << QString(500, QLatin1Char('a')) << 450 << 450;
        QTest::newRow("200 three-byte characters") << three.repeated(200) << 150 << 450;
        // 1 + 149 × 3 = 448 bytes, and one more character would make 451, so 150 characters are
        // kept.
        QTest::newRow("a letter then 151 three-byte characters")
            << QStringLiteral("a") + three.repeated(151) << 150 << 448;
        // A flag is one character of eight bytes; it is never split.
        QTest::newRow("flags") << QString(446, QLatin1Char('b')) + QStringLiteral("🇨🇳🇨🇳") << 446 << 446;
        QTest::newRow("exactly 450 bytes") << three.repeated(150) << 150 << 450;
    }

    void contextExcerpt()
    {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(int, bytes);
        // The excerpt must be a prefix of the text, with the expected number of graphemes and
        // bytes.
        const QString excerpt = OpenAILiveProvider::contextExcerpt(text);
        QVERIFY(text.startsWith(excerpt));
        QCOMPARE(text::graphemeCount(excerpt), characters);
        QCOMPARE(excerpt.toUtf8().size(), bytes);
    }

    void thinkingContentIsTheExcerptOfTheNewText()
    {
        Harness h;
        QVERIFY(h.startSession(1, QString(3000, QLatin1Char('c'))));
        // Only the new text is cut to the excerpt: 600 'd' become 450 bytes, and the 3000 'c' of
        // the earlier context are not included.
        h.provider->appendContext(QString(600, QLatin1Char('d')), QStringLiteral("del_9"));
        QTRY_COMPARE(h.service.events(1, QStringLiteral("session.thinking.append")).size(), 1);
        QCOMPARE(h.service.events(1, QStringLiteral("session.thinking.append"))[0].value("content").toString(),
                 QString(450, QLatin1Char('d')));
    }
};

// Creates a QCoreApplication with no GUI and runs each private slot as a test.
QTEST_GUILESS_MAIN(TestOpenAILiveProvider)
#include "tst_openailiveprovider.moc"
