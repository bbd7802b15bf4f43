/*
 * Tests NetworkTransport against a loopback HTTPS server that plays scripted responses, through
 * two entry points: data(), which returns a whole response, and lines(), which yields a body line
 * by line. Each test builds a Rig, registers routes, runs the transport with QCoro::waitFor, then
 * compares the response or the drained lines and error text. Failures are compared as text: fetch
 * turns any exception into describe() output, and drain reports a stream's ending the same way.
 * Time-outs are driven by the ManualClock the rig hands to the transport, so they fire only when a
 * test advances it. The cases cover the request's wire form, statuses, line splitting and limits,
 * error classification, time-outs, cancellation, redirects and connection failures.
 */
#include "support/CoTest.h"
#include "StreamTestSupport.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include "providers/NetworkTransport.h"
#include "providers/StreamingLines.h"
#include "providers/TransportError.h"
#include "core/L10n.h"
#include "support/Clock.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace cw;
using namespace cw::test;
using Code = TransportError::Code;

namespace {

// The tests search the server's received bytes for this key to see where the bearer token
// travelled.
const QString kKey = QStringLiteral("sk-test-secret-4711");

// A loopback HTTPS server, a client that trusts only the test authority, and a clock that
// moves only when the test says so (time-outs fire on advance(), never by waiting).
struct Rig {
    // Members are built in declaration order, so server, manager and clock all exist before
    // transport takes the manager's raw pointer and a share of the clock; transport is destroyed
    // first for the same reason.
    TestHttpServer server{TestHttpServer::Scheme::Https};
    std::unique_ptr<QNetworkAccessManager> manager = TestCertificates::shared().makeNetworkAccessManager();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    NetworkTransport transport{manager.get(), clock};

    HTTPRequest request(const QString& path, const QByteArray& body = "{\"q\":1}") const
    {
        // jsonPost carries the key as a bearer token and the body as JSON, as requestOnTheWire
        // checks on the server's side.
        return HTTPRequest::jsonPost(server.url(path), kKey, body);
    }
};

QList<HttpStep> paced(const QList<HttpStep>& chunks)
{
    // A few milliseconds between chunks so each leaves in its own TLS record and read.
    QList<HttpStep> steps;
    for (const HttpStep& chunk : chunks)
        steps << chunk << HttpStep::wait(3);
    return steps;
}

HttpResponse streamOf(const QList<HttpStep>& body)
{
    HttpResponse response;
    // Chunked framing, so the server sends the body in pieces instead of announcing its length up
    // front.
    response.framing = HttpResponse::Framing::Chunked;
    response.setHeader("Content-Type", "text/event-stream");
    response.body = body;
    return response;
}

struct Outcome {
    HTTPResponse response;
    // Stays "none" unless fetch caught an exception; on an error, response keeps its default
    // value.
    QString error = QStringLiteral("none");
};

// The token defaults to a fresh one, so callers that never cancel need not pass one.
QCoro::Task<Outcome> fetch(HTTPTransport& transport, HTTPRequest request, CancelToken token = {})
{
    Outcome outcome;
    try {
        // data() is called inside the try, so an exception thrown at the call and one thrown at
        // co_await both end up as error text.
        auto sending = transport.data(std::move(request), token);
        outcome.response = co_await sending;
    } catch (...) {
        // catch (...) keeps every failure kind as a string, so each test compares one value.
        outcome.error = describe(std::current_exception());
    }
    co_return outcome;
}

} // namespace

class TestNetworkTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each listed code's English message must have a Simplified Chinese text; the English is
    // printed when one is missing.
    void everyTransportMessageHasAChineseText()
    {
        using Code = TransportError::Code;
        for (Code code : {Code::timedOut, Code::cannotConnect, Code::hostNotFound, Code::connectionLost,
                          Code::secureConnectionFailed, Code::other}) {
            const QString english = TransportError::messageFor(code);
            QVERIFY2(L10n::simplifiedChinese(english).has_value(), qPrintable(english));
        }
    }

    void initTestCase();
    void requestOnTheWire();
    void dataReturnsEveryStatus();
    void streamedLines_data();
    void streamedLines();
    void lineLimitsOverTheNetwork();
    void failedStatus_data();
    void failedStatus();
    void silenceTimesOut();
    void readerCancelsMidStream();
    void cancellingData();
    void redirectsStayOnTheirOrigin_data();
    void redirectsStayOnTheirOrigin();
    void sameOriginRedirectIsFollowed();
    void connectionFailures();
};

// A failure here stops the run before any test function, so a broken certificate setup shows as
// itself rather than as TLS errors in each test.
void TestNetworkTransport::initTestCase()
{
    const TestCertificates& certificates = TestCertificates::shared();
    QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
}

// The body holds non-ASCII text so the byte comparison on the server side also covers encoding.
void TestNetworkTransport::requestOnTheWire()
{
    Rig rig;
    rig.server.route("POST", QStringLiteral("/v1/things"), HttpResponse::json(200, "{\"ok\":true}"));
    HTTPRequest request = rig.request(QStringLiteral("/v1/things"), "{\"model\":\"m\",\"input\":\"你好\"}");
    // request is passed as an lvalue, so fetch gets a copy and request.body stays usable below.
    const Outcome outcome = QCoro::waitFor(fetch(rig.transport, request));
    QCOMPARE(outcome.error, QStringLiteral("none"));
    QCOMPARE(outcome.response.status, 200);
    QCOMPARE(outcome.response.body, QByteArray("{\"ok\":true}"));

    QCOMPARE(rig.server.requests().size(), 1);
    const HttpRequest received = rig.server.requests().front();
    QCOMPARE(received.method, QByteArray("POST"));
    QCOMPARE(received.header("authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(received.header("content-type"), QByteArray("application/json"));
    QCOMPARE(received.body, request.body);
}

// data() treats 404, 500 and 401 as ordinary answers: no error, with status and body as sent, an
// empty 500 body included.
void TestNetworkTransport::dataReturnsEveryStatus()
{
    Rig rig;
    rig.server.route("POST", QStringLiteral("/missing"), HttpResponse::json(404, "{\"error\":\"nope\"}"));
    rig.server.route("POST", QStringLiteral("/broken"), HttpResponse::text(500, ""));
    rig.server.route("POST", QStringLiteral("/denied"),
                     HttpResponse::json(401, "{\"error\":{\"code\":\"invalid_api_key\"}}")
                         .setHeader("WWW-Authenticate", "Bearer"));

    Outcome outcome = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/missing"))));
    QCOMPARE(outcome.error, QStringLiteral("none"));
    QCOMPARE(outcome.response.status, 404);
    QCOMPARE(outcome.response.body, QByteArray("{\"error\":\"nope\"}"));

    outcome = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/broken"))));
    QCOMPARE(outcome.error, QStringLiteral("none"));
    QCOMPARE(outcome.response.status, 500);
    QVERIFY(outcome.response.body.isEmpty());

    // Qt treats a 401 with a challenge specially; the status and body must still come back.
    outcome = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/denied"))));
    QCOMPARE(outcome.error, QStringLiteral("none"));
    QCOMPARE(outcome.response.status, 401);
    QCOMPARE(outcome.response.body, QByteArray("{\"error\":{\"code\":\"invalid_api_key\"}}"));
}

void TestNetworkTransport::streamedLines_data()
{
    // The enum travels through the data table as an int and is cast back in the test.
    QTest::addColumn<int>("lineEnding");
    QTest::newRow("LF") << int(SseOptions::LineEnding::Lf);
    QTest::newRow("CR") << int(SseOptions::LineEnding::Cr);
    QTest::newRow("CR LF") << int(SseOptions::LineEnding::CrLf);
}

// Real-shaped events cut inside lines, inside UTF-8 sequences and inside CR LF pairs, each
// piece sent on its own.
void TestNetworkTransport::streamedLines()
{
    QFETCH(int, lineEnding);
    const auto ending = SseOptions::LineEnding(lineEnding);
    const QList<SseEvent> events{
        {"{\"type\":\"response.output_text.delta\",\"delta\":\"你好，\"}", "response.output_text.delta"},
        {"{\"type\":\"response.output_text.delta\",\"delta\":\"🙂 world\"}", {}},
        {"first\nsecond", {}},
        {"{\"type\":\"response.completed\"}", {}},
    };
    const QByteArray bytes = HttpResponse::eventStreamBytes(events, ending);
    const QByteArray eol = ending == SseOptions::LineEnding::Lf   ? "\n"
                           : ending == SseOptions::LineEnding::Cr ? "\r"
                                                                  : "\r\n";
    // Offsets are chosen to split hard places: "你" is three UTF-8 bytes, so +1 and +2 cut after
    // its first and second byte; "🙂" is four, so +3 leaves one byte for the next piece; eol+eol+1
    // cuts between two terminators, which for CR LF falls between a CR and its LF.
    QList<qsizetype> cuts{bytes.indexOf("你") + 1, bytes.indexOf("你") + 2, bytes.indexOf("🙂") + 3,
                          bytes.indexOf("first") + 2, bytes.indexOf(eol + eol) + 1};
    // The offsets are listed in text order of the searches, not byte order ("你" and "🙂" lie in the
    // first two events, the double terminator ends the first), so they are sorted before cutting.
    std::sort(cuts.begin(), cuts.end());
    // Splitting on the terminator gives the expected lines; for "data: x\n\n" that is "data: x",
    // "", "", and dropping the last leaves the blank line that ends the event.
    QStringList expected = QString::fromUtf8(bytes).split(QString::fromLatin1(eol));
    expected.removeLast(); // the final terminator ends the last line, it does not start one

    Rig rig;
    rig.server.route("POST", QStringLiteral("/stream"), streamOf(paced(HttpStep::chunks(bytes, cuts))));
    auto stream = rig.transport.lines(rig.request(QStringLiteral("/stream")));
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.error, QStringLiteral("none"));
    QCOMPARE(drained.items, expected);

    // The last line needs no terminator: a body that ends the connection ends it.
    HttpResponse untilClose = HttpResponse::text(200, "data: a" + eol + eol + "data: tail", "text/event-stream");
    untilClose.framing = HttpResponse::Framing::UntilClose;
    rig.server.route("POST", QStringLiteral("/close"), untilClose);
    auto closing = rig.transport.lines(rig.request(QStringLiteral("/close")));
    const Drained closed = QCoro::waitFor(drain(closing));
    QCOMPARE(closed.error, QStringLiteral("none"));
    QCOMPARE(closed.items, (QStringList{"data: a", "", "data: tail"}));
}

void TestNetworkTransport::lineLimitsOverTheNetwork()
{
    Rig rig;
    // Exactly the limit, all ASCII, so QString length equals byte count in the check below.
    const QByteArray longest(StreamingLines::maximumLineBytes, 'x');
    rig.server.route("POST", QStringLiteral("/longest"),
                     HttpResponse::text(200, "first\n" + longest + "\r\nafter\n", "text/event-stream"));
    rig.server.route("POST", QStringLiteral("/oversized"),
                     HttpResponse::text(200, "first\n" + longest + "y\nafter\n", "text/event-stream"));
    rig.server.route("POST", QStringLiteral("/encoding"),
                     streamOf(paced({HttpStep::chunk("data: ok\n\n"), HttpStep::chunk("data: \xC3\x28\n\n"),
                                     HttpStep::chunk("data: later\n\n")})));

    auto accepted = rig.transport.lines(rig.request(QStringLiteral("/longest")));
    const Drained whole = QCoro::waitFor(drain(accepted));
    QCOMPARE(whole.error, QStringLiteral("none"));
    QCOMPARE(whole.items.size(), 3);
    QCOMPARE(whole.items[1].size(), StreamingLines::maximumLineBytes);
    QCOMPARE(whole.items[2], QStringLiteral("after"));

    auto refused = rig.transport.lines(rig.request(QStringLiteral("/oversized")));
    const Drained cut = QCoro::waitFor(drain(refused));
    QCOMPARE(cut.items, QStringList{"first"});
    QCOMPARE(cut.error, StreamingLines::oversizedMessage());

    auto invalid = rig.transport.lines(rig.request(QStringLiteral("/encoding")));
    const Drained bad = QCoro::waitFor(drain(invalid));
    QCOMPARE(bad.items, (QStringList{"data: ok", ""}));
    QCOMPARE(bad.error, StreamingLines::encodingMessage());
}

void TestNetworkTransport::failedStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const qsizetype limit = HTTPTransport::errorBodyLimit;
    // Pins the limit so the row names stating 8 kB stay true.
    QCOMPARE(limit, 8192);
    QTest::newRow("401 with a challenge, 20 kB")
        << 401 << QByteArray("Bearer realm=\"api\"") << errorBodyCutAt(limit, "code", "invalid_api_key")
        << QStringLiteral("http 401 authentication");
    // The identifiers are readable only in the first 8,192 bytes: the kind proves the cut.
    QTest::newRow("429 with a quota code in the first 8 kB")
        << 429 << QByteArray() << errorBodyCutAt(limit, "code", "insufficient_quota") << QStringLiteral("http 429 billing");
    QTest::newRow("500 with a rate-limit type in the first 8 kB")
        << 500 << QByteArray() << errorBodyCutAt(limit, "type", "rate_limit_error")
        << QStringLiteral("http 500 rateLimit");
    // Only the offset differs from the row above, limit + 1 instead of limit, and the verdict
    // falls from rateLimit to service: lines() reads no more than errorBodyLimit bytes of a failed
    // body when classifying it.
    QTest::newRow("500 with the identifier just past 8 kB")
        << 500 << QByteArray() << errorBodyCutAt(limit + 1, "type", "rate_limit_error")
        << QStringLiteral("http 500 service");
    // With nothing to read, a 500 is classed as service.
    QTest::newRow("500 without a body") << 500 << QByteArray() << QByteArray() << QStringLiteral("http 500 service");
}

void TestNetworkTransport::failedStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, challenge);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    Rig rig;
    HttpResponse response = HttpResponse::json(status, body);
    // Rows with an empty challenge send no WWW-Authenticate header.
    if (!challenge.isEmpty())
        response.setHeader("WWW-Authenticate", challenge);
    rig.server.route("POST", QStringLiteral("/v1/responses"), response);

    // lines() turns a failing status into an error of the form "http <status> <kind>" and yields
    // no lines.
    auto stream = rig.transport.lines(rig.request(QStringLiteral("/v1/responses")));
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.items, QStringList{});
    QCOMPARE(drained.error, error);

    // The whole-body call judges nothing: the status and every byte come back.
    const Outcome outcome = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/v1/responses"))));
    QCOMPARE(outcome.error, QStringLiteral("none"));
    QCOMPARE(outcome.response.status, status);
    // Comparing sizes shows data() returns bodies whole, including any bytes past errorBodyLimit.
    QCOMPARE(outcome.response.body.size(), body.size());
}

// stall() leaves the connection open with nothing more to send, so only the transport's watchdog
// can end the stream.
void TestNetworkTransport::silenceTimesOut()
{
    Rig rig;
    rig.server.route("POST", QStringLiteral("/stream"),
                     streamOf({HttpStep::chunk("data: A\n\n"), HttpStep::hold(QStringLiteral("more")),
                               HttpStep::chunk("data: B\n\n"), HttpStep::stall()}));
    auto stream = rig.transport.lines(rig.request(QStringLiteral("/stream")));
    // One coroutine keeps reads and clock moves in a fixed order: each advance happens only after
    // the lines before it have arrived.
    const auto script = [&]() -> QCoro::Task<> {
        auto draining1 = drain(stream, 2);
        const Drained first = co_await draining1;
        CO_COMPARE(first.items, (QStringList{"data: A", ""}));
        // 60 s of silence, then data: the limit restarts from that arrival.
        rig.clock->advance(60'000);
        rig.server.release(QStringLiteral("more"));
        auto draining2 = drain(stream, 2);
        const Drained second = co_await draining2;
        CO_COMPARE(second.items, (QStringList{"data: B", ""}));
        // After "data: B", 89,000 ms is one short of the limit, so the watchdog still waits; 1,000
        // more makes 90,000 ms since the last arrival, and the stream times out.
        rig.clock->advance(89'000);
        CO_COMPARE(rig.clock->pendingSleepers(), 1); // still watching, not yet timed out
        rig.clock->advance(1'000);
        auto draining3 = drain(stream);
        const Drained rest = co_await draining3;
        CO_COMPARE(rest.items, QStringList{});
        CO_COMPARE(rest.error, transportText(Code::timedOut));
    };
    QCoro::waitFor(script());
    // Failed checks inside the coroutine do not return from this function, so it stops here rather
    // than going on to the next part.
    if (QTest::currentTestFailed())
        return;
    // After the time-out, the transport closes the connection itself.
    QTRY_VERIFY(rig.server.wasClosedByClient(1));

    // A server that never answers at all.
    rig.server.route("POST", QStringLiteral("/silent"), HttpResponse::silence());
    // The spy is attached before the request, so the arrival signal cannot be missed; waiting for
    // it makes the clock advance start from a request the server has already received.
    QSignalSpy received(&rig.server, &TestHttpServer::requestReceived);
    auto waiting = fetch(rig.transport, rig.request(QStringLiteral("/silent")));
    QVERIFY(received.wait());
    // Whole-body requests use HTTPRequest::defaultTimeoutMs; one advance of that amount times out
    // data().
    rig.clock->advance(HTTPRequest::defaultTimeoutMs);
    const Outcome outcome = QCoro::waitFor(waiting);
    QCOMPARE(outcome.error, transportText(Code::timedOut));
}

void TestNetworkTransport::readerCancelsMidStream()
{
    Rig rig;
    rig.server.route("POST", QStringLiteral("/stream"),
                     streamOf({HttpStep::chunk("data: 1\n\n"), HttpStep::hold(QStringLiteral("rest")),
                               HttpStep::chunk("data: 2\n\n"), HttpStep::chunk("data: 3\n\n")}));
    auto stream = rig.transport.lines(rig.request(QStringLiteral("/stream")));
    const Drained first = QCoro::waitFor(drain(stream, 2));
    QCOMPARE(first.items, (QStringList{"data: 1", ""}));

    // Cancelled between two reads, after two lines and while the server holds the rest.
    stream.cancel();
    QTRY_VERIFY(rig.server.wasClosedByClient(1));
    // The held chunks are released only after the close, so any line seen after this would have
    // come from a body no longer wanted.
    rig.server.release(QStringLiteral("rest"));
    const Drained after = QCoro::waitFor(drain(stream));
    QCOMPARE(after.items, QStringList{});
    // The body was cut off: the reader is told, so the lines so far never pass for all of it.
    QCOMPARE(after.error, QStringLiteral("cancelled"));
    QCOMPARE(rig.clock->pendingSleepers(), 0); // the watchdog went with the request
}

void TestNetworkTransport::cancellingData()
{
    Rig rig;
    rig.server.route("POST", QStringLiteral("/silent"), HttpResponse::silence());
    QSignalSpy received(&rig.server, &TestHttpServer::requestReceived);
    CancelToken token;
    auto waiting = fetch(rig.transport, rig.request(QStringLiteral("/silent")), token);
    // Cancels only after the server has the request, so the cancel hits a request in flight.
    QVERIFY(received.wait());
    token.cancel();
    const Outcome outcome = QCoro::waitFor(waiting);
    QCOMPARE(outcome.error, QStringLiteral("cancelled"));
    QTRY_VERIFY(rig.server.wasClosedByClient(1));

    // Already cancelled: nothing is sent.
    const Outcome early = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/silent")), token));
    QCOMPARE(early.error, QStringLiteral("cancelled"));
    // The count stays at the single earlier request: an already-cancelled token stops the call
    // before anything is sent.
    QCOMPARE(rig.server.requests().size(), 1);
}

void TestNetworkTransport::redirectsStayOnTheirOrigin_data()
{
    QTest::addColumn<bool>("plainTarget");
    QTest::addColumn<int>("status");
    // A different port is a different origin even on the same host.
    QTest::newRow("307 to another HTTPS port") << false << 307;
    QTest::newRow("302 to another HTTPS port") << false << 302;
    // The scheme changes as well as the port.
    QTest::newRow("308 down to plain HTTP") << true << 308;
}

// Qt's default policy would send the request, Authorization header included, to wherever
// the service points it.
void TestNetworkTransport::redirectsStayOnTheirOrigin()
{
    QFETCH(bool, plainTarget);
    QFETCH(int, status);
    Rig rig;
    TestHttpServer elsewhere(plainTarget ? TestHttpServer::Scheme::Http : TestHttpServer::Scheme::Https);
    QVERIFY2(elsewhere.isListening(), qPrintable(elsewhere.errorString()));
    // Answers any request, so following the redirect would yield a success with a line to read.
    elsewhere.setFallback([](const HttpRequest&) { return HttpResponse::text(200, "data: stolen\n\n"); });
    rig.server.route("POST", QStringLiteral("/v1/responses"),
                     HttpResponse::redirect(elsewhere.url(QStringLiteral("/collect")), status));

    const Outcome outcome = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/v1/responses"))));
    // data() hands back the redirect itself instead of following it.
    QCOMPARE(outcome.error, QStringLiteral("none"));
    QCOMPARE(outcome.response.status, status);

    auto stream = rig.transport.lines(rig.request(QStringLiteral("/v1/responses")));
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.items, QStringList{});
    // lines() reports an unfollowed redirect as a failed status of kind service.
    QCOMPARE(drained.error, QStringLiteral("http %1 service").arg(status));

    // Two requests, one per call; elsewhere saw no connection at all, and the key never left the
    // first server.
    QCOMPARE(rig.server.requests().size(), 2);
    QCOMPARE(elsewhere.connectionCount(), 0);
    QVERIFY(!elsewhere.anyRequestContains(kKey.toUtf8()));
}

void TestNetworkTransport::sameOriginRedirectIsFollowed()
{
    Rig rig;
    rig.server.route("POST", QStringLiteral("/old"), HttpResponse::redirect(rig.server.url(QStringLiteral("/new")), 307));
    // Echoes the request body, so the reply shows whether the followed request kept it.
    rig.server.route("POST", QStringLiteral("/new"),
                     [](const HttpRequest& request) { return HttpResponse::json(200, request.body); });
    const Outcome outcome = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/old"), "{\"again\":1}")));
    QCOMPARE(outcome.error, QStringLiteral("none"));
    QCOMPARE(outcome.response.status, 200);
    QCOMPARE(outcome.response.body, QByteArray("{\"again\":1}"));
    QCOMPARE(rig.server.requests().size(), 2);
    // Index 1 is the followed request; it still carries the bearer token because the origin is the
    // same.
    QCOMPARE(rig.server.requests()[1].header("authorization"), "Bearer " + kKey.toUtf8());

    rig.server.route("POST", QStringLiteral("/stream-old"),
                     HttpResponse::redirect(rig.server.url(QStringLiteral("/stream")), 308));
    rig.server.route("POST", QStringLiteral("/stream"), HttpResponse::eventStream({{"a", {}}, {"b", {}}}));
    auto stream = rig.transport.lines(rig.request(QStringLiteral("/stream-old")));
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.error, QStringLiteral("none"));
    // Each event gives its data line plus the blank line that ends it.
    QCOMPARE(drained.items, (QStringList{"data: a", "", "data: b", ""}));

    // A loop ends with the redirect's own status after ten follows.
    rig.server.route("POST", QStringLiteral("/loop"), HttpResponse::redirect(rig.server.url(QStringLiteral("/loop")), 307));
    const qsizetype before = rig.server.requests().size();
    const Outcome loop = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/loop"))));
    QCOMPARE(loop.error, QStringLiteral("none"));
    QCOMPARE(loop.response.status, 307);
    // Eleven requests: the first plus ten follows, after which the 307 is returned as the
    // response.
    QCOMPARE(rig.server.requests().size() - before, 11);

    // A redirect that would turn the POST into a GET is not followed.
    rig.server.route("POST", QStringLiteral("/moved"), HttpResponse::redirect(rig.server.url(QStringLiteral("/new")), 302));
    const Outcome moved = QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/moved"))));
    // Same origin, but a 302 is not followed; 307 and 308 are, as shown above.
    QCOMPARE(moved.response.status, 302);
}

void TestNetworkTransport::connectionFailures()
{
    Rig rig;

    // Nothing listens on the port.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const HTTPRequest refused = HTTPRequest::jsonPost(
        QUrl(QStringLiteral("https://127.0.0.1:%1/v1/responses").arg(closedPort)), kKey, "{}");
    // Both entry points report the refused connection as cannotConnect.
    QCOMPARE(QCoro::waitFor(fetch(rig.transport, refused)).error, transportText(Code::cannotConnect));
    auto refusedStream = rig.transport.lines(refused);
    QCOMPARE(QCoro::waitFor(drain(refusedStream)).error, transportText(Code::cannotConnect));

    // A certificate the client has no reason to trust.
    rig.server.route("POST", QStringLiteral("/v1/responses"), HttpResponse::json(200, "{}"));
    // A manager without the test authority relies on system trust, so the handshake with the test
    // server fails.
    QNetworkAccessManager systemTrust;
    NetworkTransport untrusting(&systemTrust, rig.clock);
    QCOMPARE(QCoro::waitFor(fetch(untrusting, rig.request(QStringLiteral("/v1/responses")))).error,
             transportText(Code::secureConnectionFailed));
    // No request is counted: the handshake fails before the request is sent.
    QCOMPARE(rig.server.requests().size(), 0);

    // The server hangs up part-way: the lines before it were delivered.
    rig.server.route("POST", QStringLiteral("/dropped"),
                     streamOf(paced({HttpStep::chunk("data: A\n\ndata: B"), HttpStep::drop()})));
    auto dropped = rig.transport.lines(rig.request(QStringLiteral("/dropped")));
    const Drained partial = QCoro::waitFor(drain(dropped));
    QCOMPARE(partial.items, (QStringList{"data: A", ""}));
    QCOMPARE(partial.error, transportText(Code::connectionLost));

    HttpResponse hangUp = HttpResponse::json(200, "{}");
    // Drops the connection before the response head, so data() gets no status at all.
    hangUp.beforeHead = {HttpStep::drop()};
    rig.server.route("POST", QStringLiteral("/hangup"), hangUp);
    QCOMPARE(QCoro::waitFor(fetch(rig.transport, rig.request(QStringLiteral("/hangup")))).error,
             transportText(Code::connectionLost));

    // The manager is gone.
    NetworkTransport orphan(nullptr, rig.clock);
    QCOMPARE(QCoro::waitFor(fetch(orphan, rig.request(QStringLiteral("/v1/responses")))).error,
             transportText(Code::other));
}

QTEST_GUILESS_MAIN(TestNetworkTransport)
#include "tst_networktransport.moc"
