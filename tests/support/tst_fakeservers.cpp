// The loopback fakes are only worth something if real Qt clients behave against them as they
// would against real hosts: these tests drive QNetworkAccessManager, QTcpSocket and
// QWebSocket at them, over TLS with the test authority as the only trusted root.

#include "support/CoTest.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/TestWebSocketServer.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QCoroWebSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace cw::test;
using namespace std::chrono_literals;

namespace {

using Scheme = TestHttpServer::Scheme;

// Test content that is the same on every run. i*131 modulo 256 (131 is odd) takes every byte value
// once per 256 positions, and i/251 adds one every 251 bytes, so the byte 256 positions on always
// differs. For example, i=2 gives 262&0xff = 6, and i=258 gives 33799&0xff = 7.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

// A request that trusts only the test authority when the server speaks TLS.
QNetworkRequest requestFor(const QUrl& url)
{
    // Only https requests get the test authority. A plain http request is left as it was.
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https"))
        TestCertificates::shared().applyTo(request);
    return request;
}

// Takes ownership at once, so the reply is deleted however the test slot returns. A reply still
// running after 10 s is returned anyway with a warning, and the checks that follow fail on it.
std::unique_ptr<QNetworkReply> finished(QNetworkReply* reply)
{
    std::unique_ptr<QNetworkReply> owned(reply);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        qWarning("reply did not finish in time");
    return owned;
}

// Reads raw bytes off a plain socket until the server closes it or time runs out.
QByteArray readUntilClosed(QTcpSocket& socket)
{
    QByteArray all;
    // Reads inside the wait as well as after it, so data the socket still holds when it turns
    // unconnected is picked up by the final readAll.
    const bool closed = QTest::qWaitFor([&] {
        all += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 5000);
    if (!closed)
        qWarning("the server did not close the connection in time");
    return all + socket.readAll();
}

// Chunk payload sizes of a chunked HTTP response, in order.
QList<qsizetype> chunkSizes(const QByteArray& response)
{
    QList<qsizetype> sizes;
    // Starts after the header block. When no blank line is found, indexOf gives -1, at becomes 3,
    // and the loop is skipped, returning no sizes.
    qsizetype at = response.indexOf("\r\n\r\n") + 4;
    while (at > 3 && at < response.size()) {
        const qsizetype lineEnd = response.indexOf("\r\n", at);
        // Each chunk line holds a hex size, and at moves past the line's CRLF, the payload and its
        // CRLF. For "3\r\nabc\r\n" starting at 0: lineEnd is 1, size is 3, and the next at is
        // 1+2+3+2 = 8. A zero chunk, or running off the end of a cut response, ends the list.
        const qsizetype size = response.mid(at, lineEnd - at).toLongLong(nullptr, 16);
        if (size == 0)
            break;
        sizes.append(size);
        at = lineEnd + 2 + size + 2;
    }
    return sizes;
}

} // namespace

class TestFakeServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Checks the shared test authority once: a usable key, a server chain of two certificates,
        // the authority's file on disk, and a client configuration whose only root is the
        // authority.
        const TestCertificates& certificates = TestCertificates::shared();
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        QVERIFY(!certificates.serverKey().isNull());
        QCOMPARE(certificates.serverCertificateChain().size(), 2);
        QVERIFY(QFile::exists(certificates.caCertificatePath()));
        QCOMPARE(certificates.clientConfiguration().caCertificates(),
                 QList<QSslCertificate>{certificates.caCertificate()});
    }

    void httpsTrustsOnlyTheTestAuthority_data()
    {
        QTest::addColumn<bool>("byName");
        // The same server is reached by address and by name, so its certificate must match both.
        QTest::newRow("127.0.0.1") << false;
        QTest::newRow("localhost") << true;
    }

    void httpsTrustsOnlyTheTestAuthority()
    {
        QFETCH(bool, byName);
        TestHttpServer server(Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.route("GET", QStringLiteral("/hello"), HttpResponse::text(200, "hi"));
        const QUrl url = byName ? server.localhostUrl(QStringLiteral("/hello"))
                                : server.url(QStringLiteral("/hello"));

        QNetworkAccessManager manager;
        // Trusted, because requestFor gives this request the test authority.
        auto trusted = finished(manager.get(requestFor(url)));
        QCOMPARE(trusted->error(), QNetworkReply::NoError);
        QCOMPARE(trusted->readAll(), QByteArray("hi"));

        // The machine's own roots do not know the test authority.
        QNetworkAccessManager plain;
        auto untrusted = finished(plain.get(QNetworkRequest(url)));
        QCOMPARE(untrusted->error(), QNetworkReply::SslHandshakeFailedError);
        // The refused handshake sent no request to the server, so the only one recorded is the
        // trusted one.
        QCOMPARE(server.requests().size(), 1);

        // The two ways to hand the trust to code that makes its own requests.
        auto managed = TestCertificates::shared().makeNetworkAccessManager();
        auto viaManager = finished(managed->get(QNetworkRequest(url)));
        QCOMPARE(viaManager->error(), QNetworkReply::NoError);
        {
            // For its lifetime, ScopedTestTrust lets a freshly made manager trust the authority
            // with untouched requests.
            ScopedTestTrust trust;
            QNetworkAccessManager fresh;
            auto viaDefault = finished(fresh.get(QNetworkRequest(url)));
            QCOMPARE(viaDefault->error(), QNetworkReply::NoError);
        }
        // Once the scope has ended the default trust is back, and a fresh manager fails again.
        QNetworkAccessManager after;
        auto restored = finished(after.get(QNetworkRequest(url)));
        QCOMPARE(restored->error(), QNetworkReply::SslHandshakeFailedError);
    }

    void bodiesArriveWholeOnKeptAliveConnections_data()
    {
        QTest::addColumn<Scheme>("scheme");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("http empty") << Scheme::Http << qsizetype(0);
        QTest::newRow("http small") << Scheme::Http << qsizetype(17);
        // 3 << 20 is 3,145,728 bytes, large enough to arrive over many reads and TLS records.
        QTest::newRow("http 3 MiB") << Scheme::Http << qsizetype(3 << 20);
        QTest::newRow("https 3 MiB") << Scheme::Https << qsizetype(3 << 20);
    }

    void bodiesArriveWholeOnKeptAliveConnections()
    {
        QFETCH(Scheme, scheme);
        QFETCH(qsizetype, size);
        TestHttpServer server(scheme);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        // Echoes the body back under the request's own content type, so a byte lost or reordered
        // in either direction shows in the comparison.
        server.route("POST", QStringLiteral("/echo"), [](const HttpRequest& request) {
            return HttpResponse::text(200, request.body, request.header("content-type"));
        });
        const QByteArray body = patternBytes(size);

        // Drive it as later tests do: a coroutine awaited from the test slot.
        QNetworkAccessManager manager;
        auto exchange = [&]() -> QCoro::Task<> {
            // Two rounds on one manager: Qt keeps the connection open after the first, as the
            // server's connection count confirms below.
            for (int round = 0; round < 2; ++round) {
                QNetworkRequest request = requestFor(server.url(QStringLiteral("/echo?round=%1").arg(round)));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
                request.setRawHeader("Authorization", "Bearer test-key");
                std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
                // Waits up to 10 s for this round. A reply still running by then fails the check.
                CO_VERIFY(co_await qCoro(reply.get()).waitForFinished(10s));
                CO_COMPARE(reply->error(), QNetworkReply::NoError);
                CO_COMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
                CO_VERIFY(reply->readAll() == body);
            }
        };
        QCoro::waitFor(exchange());
        // waitFor returns even when a CO_ check failed inside the coroutine, and
        // currentTestFailed() stops the slot there.
        if (QTest::currentTestFailed())
            return;

        const QList<HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].method, QByteArray("POST"));
        QCOMPARE(requests[1].path, QStringLiteral("/echo"));
        // The query is kept apart from the path, and the route matched the path without it.
        QCOMPARE(requests[1].query.queryItemValue(QStringLiteral("round")), QStringLiteral("1"));
        // Header names are looked up regardless of case: the client sent "Authorization".
        QCOMPARE(requests[1].header("AUTHORIZATION"), QByteArray("Bearer test-key"));
        QVERIFY(requests[1].body == body);
        QCOMPARE(server.connectionCount(), 1); // the second request reused the connection
        // Connections count from 1, and both requests came on the first.
        QCOMPARE(requests[1].connection, 1);
        // anyRequestContains searches the recorded requests, so a test can show that a secret was
        // sent, or never was.
        QVERIFY(server.anyRequestContains("test-key"));
        QVERIFY(!server.anyRequestContains("other-key"));
    }

    void pipelinedAndChunkedRequestsOnOneConnection()
    {
        TestHttpServer server;
        // The fallback answers every path with its method, decoded path and body, so each response
        // shows which request it belongs to.
        server.setFallback([](const HttpRequest& request) {
            return HttpResponse::text(200, request.method + ' ' + request.path.toUtf8() + ' ' + request.body);
        });
        // A raw socket sends bytes exactly as written: requests back to back, a chunk extension
        // and a trailer.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        // Four requests in one write: the second sends its body chunked, the third asks for
        // headers only, the last closes.
        socket.write("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                     "PUT /b%20c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nTrailer: t\r\n\r\n"
                     "HEAD /h HTTP/1.1\r\nHost: x\r\n\r\n"
                     "GET /d HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // The chunked body "3\r\nabc" plus "2;ext=1\r\nde" is "abcde": the size ends at ";", the
        // extension is skipped, and the trailer after the zero chunk closes the body. The path
        // "/b%20c" reaches the fallback decoded as "/b c".
        const QByteArray all = readUntilClosed(socket);

        // These are the fallback's texts: "POST /a hello" and "PUT /b c abcde". For HEAD, "HEAD /h
        // " is 8 bytes, so only its Content-Length shows, searched for after the PUT's answer.
        const qsizetype a = all.indexOf("POST /a hello");
        const qsizetype b = all.indexOf("PUT /b c abcde");
        const qsizetype h = all.indexOf("Content-Length: 8\r\n", b); // "HEAD /h ", announced only
        const qsizetype d = all.indexOf("GET /d ");
        // The answers come back in the order the pipelined requests were sent.
        QVERIFY2(a > 0 && b > a && h > b && d > h, all.constData());
        QVERIFY(!all.contains("HEAD /h"));
        QCOMPARE(all.count("HTTP/1.1 200 OK\r\n"), 4);
        // The last request's Connection: close is echoed, and the server then closes, which
        // readUntilClosed waited for.
        QVERIFY(all.contains("Connection: close\r\n"));
        QCOMPARE(server.requests().size(), 4);
        QCOMPARE(server.requests()[1].header("trailer"), QByteArray()); // trailers are not headers
        // The server ended this connection, so it is not counted as closed by the client.
        QVERIFY(!server.wasClosedByClient(1));
    }

    void eventStreamArrivesInPieces()
    {
        TestHttpServer server(Scheme::Https);
        // Three events: the second names its type "message", and the others leave the type empty.
        const QList<SseEvent> events{{"{\"delta\":\"Hel\"}", {}}, {"{\"delta\":\"lo\"}", "message"},
                                     {"[DONE]", {}}};
        HttpResponse response = HttpResponse::eventStream(events);
        QCOMPARE(response.body.size(), 3); // one chunk per event
        // A hold step at index 1 sits between the first and second event's chunks. The server
        // sends the first event and then waits until release("rest").
        response.body.insert(1, HttpStep::hold(QStringLiteral("rest")));
        server.route("POST", QStringLiteral("/stream"), response);

        QNetworkAccessManager manager;
        QNetworkRequest request = requestFor(server.url(QStringLiteral("/stream")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        std::unique_ptr<QNetworkReply> reply(manager.post(request, "{}"));
        QByteArray received;
        connect(reply.get(), &QIODevice::readyRead, this, [&] { received += reply->readAll(); });
        const QByteArray first = HttpResponse::eventStreamBytes({events[0]});
        // Exactly the first event's bytes arrive, and the reply stays open while the hold lasts.
        QTRY_COMPARE(received, first);
        QVERIFY(!reply->isFinished());

        // Releasing the hold lets the other two events and the end of the body go out.
        server.release(QStringLiteral("rest"));
        QTRY_VERIFY(reply->isFinished());
        received += reply->readAll();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));
        QCOMPARE(received, HttpResponse::eventStreamBytes(events));
        // Each event ends with a blank line, and a named event gets an "event:" line before its
        // data.
        QCOMPARE(received, QByteArray("data: {\"delta\":\"Hel\"}\n\nevent: message\ndata: {\"delta\":\"lo\"}\n\ndata: [DONE]\n\n"));
    }

    void eventStreamSplitsWhereAsked_data()
    {
        QTest::addColumn<SseOptions>("options");
        QTest::addColumn<QList<qsizetype>>("sizes");
        QTest::addColumn<QByteArray>("bytes");
        // "é" is two bytes and "😀" four, so these cuts land inside UTF-8 sequences.
        const QByteArray lf = "data: caf\xc3\xa9\n\ndata: \xf0\x9f\x98\x80\ndata: line2\n\n";
        // lf is 37 bytes. The first event takes 13 ("data: " 6, "caf" 3, é 2, two newlines 2). The
        // second takes 24, because its embedded newline splits its data into two "data:" lines.
        SseOptions cuts;
        cuts.splitAt = {21, 3, 10, 10, 0, 99}; // unsorted, repeated and out of range on purpose
        // The cuts used are 3, 10 and 21: sorted, with the repeat, 0 and 99 dropped. They give
        // chunks of 3, 7 and 11 bytes and then the remaining 16 of 37.
        QTest::newRow("explicit cuts") << cuts << QList<qsizetype>{3, 7, 11, 16} << lf;
        SseOptions pieces;
        pieces.pieceSize = 7;
        pieces.lineEnding = SseOptions::LineEnding::CrLf;
        // Each of the five newlines becomes CRLF, so crlf is 42 bytes: six pieces of 7 with no
        // shorter last piece.
        const QByteArray crlf = QByteArray(lf).replace("\n", "\r\n");
        QList<qsizetype> sevens(crlf.size() / 7, 7);
        if (crlf.size() % 7)
            sevens.append(crlf.size() % 7);
        QTest::newRow("crlf in sevens") << pieces << sevens << crlf;
        SseOptions cr;
        cr.lineEnding = SseOptions::LineEnding::Cr;
        // With no cuts and no piece size, each event is one chunk of 13 and 24 bytes. A lone CR
        // keeps every length.
        QTest::newRow("cr per event") << cr << QList<qsizetype>{13, 24} << QByteArray(lf).replace('\n', '\r');
    }

    void eventStreamSplitsWhereAsked()
    {
        QFETCH(SseOptions, options);
        QFETCH(QList<qsizetype>, sizes);
        QFETCH(QByteArray, bytes);
        const QList<SseEvent> events{{"caf\xc3\xa9", {}}, {"\xf0\x9f\x98\x80\nline2", {}}};
        // The bytes are checked before any server runs, so a wrong encoding shows apart from a
        // wrong split.
        QCOMPARE(HttpResponse::eventStreamBytes(events, options.lineEnding), bytes);

        TestHttpServer server;
        HttpResponse response = HttpResponse::eventStream(events, options);
        // The server closes after answering, which is what readUntilClosed waits for.
        response.closeConnection = true;
        server.route("GET", QStringLiteral("/s"), response);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /s HTTP/1.1\r\nHost: x\r\n\r\n");
        const QByteArray all = readUntilClosed(socket);
        QVERIFY2(all.contains("Transfer-Encoding: chunked\r\n"), all.constData());
        // A whole chunked body ends with the zero chunk after the last CRLF.
        QVERIFY(all.endsWith("\r\n0\r\n\r\n"));
        QCOMPARE(chunkSizes(all), sizes);
    }

    void byteRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<RangeOptions>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("length");
        const RangeOptions plain;
        // The content is 1000 bytes, and with no Range header all of it comes with 200.
        QTest::newRow("no range") << QByteArray() << plain << 200 << QByteArray() << qsizetype(0) << qsizetype(1000);
        QTest::newRow("open end") << QByteArray("bytes=600-") << plain << 206 << QByteArray("bytes 600-999/1000")
                                  << qsizetype(600) << qsizetype(400);
        QTest::newRow("closed") << QByteArray("bytes=10-19") << plain << 206 << QByteArray("bytes 10-19/1000")
                                << qsizetype(10) << qsizetype(10);
        // A range that runs past the end is cut at byte 999, leaving 10 bytes.
        QTest::newRow("past the end") << QByteArray("bytes=990-2000") << plain << 206
                                      << QByteArray("bytes 990-999/1000") << qsizetype(990) << qsizetype(10);
        // "-5" asks for the last five bytes, 995 to 999.
        QTest::newRow("suffix") << QByteArray("bytes=-5") << plain << 206 << QByteArray("bytes 995-999/1000")
                                << qsizetype(995) << qsizetype(5);
        QTest::newRow("unsatisfiable") << QByteArray("bytes=1000-") << plain << 416 << QByteArray("bytes */1000")
                                       << qsizetype(0) << qsizetype(0);
        // ignoreRange answers as if no Range header had come: all 1000 bytes with 200.
        RangeOptions ignore;
        ignore.ignoreRange = true;
        QTest::newRow("range ignored") << QByteArray("bytes=600-") << ignore << 200 << QByteArray()
                                       << qsizetype(0) << qsizetype(1000);
        // omitContentLength leaves that header out, while the partial body and Content-Range stay.
        RangeOptions noLength;
        noLength.omitContentLength = true;
        QTest::newRow("no length") << QByteArray("bytes=600-") << noLength << 206
                                   << QByteArray("bytes 600-999/1000") << qsizetype(600) << qsizetype(400);
    }

    void byteRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(RangeOptions, options);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, length);
        // The same content on every run, which content.mid(from, length) cuts to what each row
        // expects.
        const QByteArray content = patternBytes(1000);
        TestHttpServer server(Scheme::Https);
        // byteRange reads the request's Range header itself and applies the row's options.
        server.route("GET", QStringLiteral("/model.bin"), [&](const HttpRequest& request) {
            return HttpResponse::byteRange(request, content, options);
        });

        QNetworkAccessManager manager;
        QNetworkRequest request = requestFor(server.url(QStringLiteral("/model.bin")));
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        auto reply = finished(manager.get(request));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
        // Content-Length is present exactly when the row does not ask for it to be left out.
        QCOMPARE(reply->hasRawHeader("Content-Length"), !options.omitContentLength);
        QCOMPARE(reply->readAll(), content.mid(from, length));
    }

    void brokenResponsesEndWhereTheScriptCuts_data()
    {
        QTest::addColumn<Scheme>("scheme");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("http length") << Scheme::Http << false;
        QTest::newRow("https length") << Scheme::Https << false;
        QTest::newRow("http chunked") << Scheme::Http << true;
        QTest::newRow("https chunked") << Scheme::Https << true;
    }

    // What the server sends ends at the cut: the body so far, then the connection closes, with
    // no closing chunk and short of the stated length. Qt's client is given everything before
    // the cut; whether it calls the reply failed is its own affair (Qt 6.4 finishes a reply as
    // whole when it sees the close before it reads on), so that is not asked of it here.
    void brokenResponsesEndWhereTheScriptCuts()
    {
        QFETCH(Scheme, scheme);
        QFETCH(bool, chunked);
        // Both forms promise or begin 100000 bytes and send 40000.
        const QByteArray content = patternBytes(100000);
        TestHttpServer server(scheme);
        server.route("GET", QStringLiteral("/f"), [&](const HttpRequest& request) {
            if (!chunked) {
                RangeOptions options;
                // Content-Length still states all 100000 bytes (checked on the wire below), while
                // only 40000 go out before the close.
                options.dropAfter = 40000;
                return HttpResponse::byteRange(request, content, options);
            }
            HttpResponse response;
            // One chunk of 40000, then the drop closes the connection, so neither the closing
            // chunk nor "never" is sent.
            response.body = {HttpStep::chunk(content.left(40000)), HttpStep::drop(), HttpStep::chunk("never")};
            return response;
        });

        // Through Qt's client: everything before the cut arrives.
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(requestFor(server.url(QStringLiteral("/f")))));
        QByteArray received;
        connect(reply.get(), &QIODevice::readyRead, this, [&] { received += reply->readAll(); });
        QTRY_VERIFY(reply->isFinished());
        received += reply->readAll();
        // Exactly the bytes before the cut arrive, whatever error state the reply ends in.
        QCOMPARE(received, content.left(40000));
        // The server ended connection 1, not Qt's client.
        QVERIFY(!server.wasClosedByClient(1));

        // On the wire.
        std::unique_ptr<QTcpSocket> socket;
        if (scheme == Scheme::Https) {
            auto* tls = new QSslSocket;
            socket.reset(tls);
            tls->setSslConfiguration(TestCertificates::shared().clientConfiguration());
            // Connects by address but checks the certificate against the name "localhost".
            tls->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("localhost"));
            // The server answers from this thread's event loop: waited for, not blocked on.
            QTRY_VERIFY2(tls->isEncrypted(), qPrintable(tls->errorString()));
        } else {
            socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(socket->waitForConnected(5000));
        }
        socket->write("GET /f HTTP/1.1\r\nHost: x\r\n\r\n");
        const QByteArray wire = readUntilClosed(*socket);
        // The body starts after the first blank line. bodyAt > 3 rules out indexOf having found
        // none.
        const qsizetype bodyAt = wire.indexOf("\r\n\r\n") + 4;
        QVERIFY(bodyAt > 3);
        // Lowercased so that header names match however the server writes them.
        const QByteArray head = wire.left(bodyAt).toLower();
        if (chunked) {
            QVERIFY(head.contains("transfer-encoding: chunked"));
            QCOMPARE(chunkSizes(wire), QList<qsizetype>{40000});
            QVERIFY2(!wire.endsWith("0\r\n\r\n"), "a cut body has no closing chunk");
            // The chunk framing surrounds the payload, so the payload is searched for, not
            // compared.
            QVERIFY(wire.mid(bodyAt).contains(content.left(40000)));
        } else {
            QVERIFY(head.contains("content-length: 100000"));
            // Without chunking the body is raw: exactly the first 40000 bytes, then the close.
            QCOMPARE(wire.mid(bodyAt), content.left(40000));
        }
    }

    void stalledResponsesAndClientsThatGiveUp()
    {
        TestHttpServer server;
        HttpResponse headersOnly;
        // A stall step after the first event keeps the response open with nothing more sent.
        // "data: a\n\n" is the 9 bytes waited for below.
        headersOnly.body = {HttpStep::chunk("data: a\n\n"), HttpStep::stall()};
        server.route("GET", QStringLiteral("/open"), headersOnly);
        // silence() never answers, which is what makes the client's timeout fire.
        server.route("GET", QStringLiteral("/never"), HttpResponse::silence());
        QSignalSpy closed(&server, &TestHttpServer::connectionClosedByClient);

        // The client cancels a stream it is reading.
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url(QStringLiteral("/open")))));
        QTRY_COMPARE(reply->bytesAvailable(), qint64(9));
        QCOMPARE(server.openConnectionCount(), 1);
        reply->abort();
        QTRY_COMPARE(closed.size(), 1);
        // The signal carries the number of the connection the client closed, the one that carried
        // the request.
        QCOMPARE(closed.first().first().toInt(), server.requests().first().connection);
        QCOMPARE(server.openConnectionCount(), 0);

        // The client times out waiting for a server that never answers.
        QNetworkRequest request(server.url(QStringLiteral("/never")));
        // With 200 ms of no transfer the reply ends with OperationCanceledError. The client then
        // closes that connection, which the server counts as the second client close.
        request.setTransferTimeout(200);
        auto timedOut = finished(manager.get(request));
        QCOMPARE(timedOut->error(), QNetworkReply::OperationCanceledError);
        QTRY_COMPARE(server.clientClosedCount(), 2);
    }

    void redirectsToAnotherOrigin()
    {
        // Two servers on different ports are different origins, so the redirect crosses from one
        // to the other.
        TestHttpServer target;
        target.route("GET", QStringLiteral("/file"), HttpResponse::text(200, "moved here"));
        TestHttpServer origin;
        origin.route("GET", QStringLiteral("/file"), HttpResponse::redirect(target.url(QStringLiteral("/file"))));

        QNetworkAccessManager manager;
        QNetworkRequest request(origin.url(QStringLiteral("/file")));
        request.setRawHeader("Authorization", "Bearer origin-only");
        auto reply = finished(manager.get(request));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("moved here"));
        QCOMPARE(origin.requests().size(), 1);
        QCOMPARE(target.requests().size(), 1);
        // The origin received the key. The target's record is checked only for its Host header.
        QCOMPARE(origin.requests().first().header("authorization"), QByteArray("Bearer origin-only"));
        // The target records what the client forwarded, so a test of our own clients can
        // insist the key stayed behind: Qt 6.4 itself forwards Authorization to other origins.
        QVERIFY(target.requests().first().hasHeader("host"));
    }

    void webSocketTalksBothWays_data()
    {
        QTest::addColumn<TestWebSocketServer::Scheme>("scheme");
        QTest::addColumn<bool>("byName");
        QTest::newRow("ws") << TestWebSocketServer::Scheme::Ws << false;
        QTest::newRow("wss") << TestWebSocketServer::Scheme::Wss << false;
        QTest::newRow("wss localhost") << TestWebSocketServer::Scheme::Wss << true;
    }

    void webSocketTalksBothWays()
    {
        QFETCH(TestWebSocketServer::Scheme, scheme);
        QFETCH(bool, byName);
        TestWebSocketServer server(scheme);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        // The server greets each new connection at once, before the client sends anything.
        connect(&server, &TestWebSocketServer::clientConnected, this, [&](int connection) {
            server.sendText(connection, QStringLiteral("{\"type\":\"session.created\"}"));
        });
        connect(&server, &TestWebSocketServer::messageReceived, this, [&](const WebSocketMessage& message) {
            // Text is echoed with "echo " in front. Binary messages get no answer, so the client
            // receives two texts in all.
            if (!message.binary)
                server.sendText(message.connection, QStringLiteral("echo ") + message.text(), 5);
        });

        QWebSocket client;
        // Trust in the test authority, which the wss rows need.
        TestCertificates::shared().applyTo(client);
        QStringList received;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString& text) { received += text; });
        const QString path = QStringLiteral("/v1/realtime?model=m");
        QNetworkRequest request(byName ? server.localhostUrl(path) : server.url(path));
        request.setRawHeader("Authorization", "Bearer ws-key");
        // open() succeeds within 5 s only once the upgrade is done.
        QVERIFY(QCoro::waitFor(qCoro(client).open(request, 5s)));

        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(server.isUpgraded(1));
        // The server keeps the upgrade request, so its headers and path can be checked afterwards.
        // The query is not part of the path.
        QCOMPARE(server.upgradeRequest(1).rawHeader("authorization"), QByteArray("Bearer ws-key"));
        QCOMPARE(server.upgradeRequest(1).url().path(), QStringLiteral("/v1/realtime"));

        client.sendTextMessage(QStringLiteral("hello ✓"));
        client.sendBinaryMessage(QByteArray("\x00\x01\x02", 3));
        QTRY_COMPARE(received, (QStringList{QStringLiteral("{\"type\":\"session.created\"}"),
                                            QStringLiteral("echo hello ✓")}));
        // Both client messages were recorded: the text first, then the binary.
        QTRY_COMPARE(server.messages().size(), 2);
        QCOMPARE(server.textMessages(1), QStringList{QStringLiteral("hello ✓")});
        QVERIFY(server.messages()[1].binary);
        QCOMPARE(server.messages()[1].payload, QByteArray("\x00\x01\x02", 3));

        // 4000 lies in the range RFC 6455 leaves to applications, and the server records the code
        // and reason as the client sent them.
        client.close(QWebSocketProtocol::CloseCode(4000), QStringLiteral("bye"));
        QTRY_VERIFY(!server.isOpen(1));
        QVERIFY(server.wasClosedByClient(1));
        QCOMPARE(server.closeCodeFromClient(1), 4000);
        QCOMPARE(server.closeReasonFromClient(1), QStringLiteral("bye"));
    }

    void webSocketServerEndsConnections_data()
    {
        QTest::addColumn<TestWebSocketServer::Scheme>("scheme");
        QTest::addColumn<bool>("drop");
        QTest::newRow("ws close") << TestWebSocketServer::Scheme::Ws << false;
        QTest::newRow("wss close") << TestWebSocketServer::Scheme::Wss << false;
        QTest::newRow("ws drop") << TestWebSocketServer::Scheme::Ws << true;
        QTest::newRow("wss drop") << TestWebSocketServer::Scheme::Wss << true;
    }

    void webSocketServerEndsConnections()
    {
        QFETCH(TestWebSocketServer::Scheme, scheme);
        QFETCH(bool, drop);
        TestWebSocketServer server(scheme);
        // On connect the server sends one text and then ends the connection. A drop cuts it off,
        // and a close sends a close frame with a code and reason.
        connect(&server, &TestWebSocketServer::clientConnected, this, [&](int connection) {
            server.sendText(connection, QStringLiteral("last words"));
            if (drop)
                server.drop(connection, 10);
            else
                server.close(connection, QWebSocketProtocol::CloseCodeDatatypeNotSupported,
                             QStringLiteral("unsupported"), 10);
        });

        QWebSocket client;
        TestCertificates::shared().applyTo(client);
        QStringList received;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString& text) { received += text; });
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        QSignalSpy errors(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        client.open(server.url());
        QTRY_COMPARE(disconnected.size(), 1);
        // Either way, the text sent before the end still arrives.
        QCOMPARE(received, QStringList{QStringLiteral("last words")});
        if (drop) {
            // Qt 6.4 leaves closeCode() at 1000 here; the error is what tells a drop apart.
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().value<QAbstractSocket::SocketError>(),
                     QAbstractSocket::RemoteHostClosedError);
        } else {
            QVERIFY(errors.isEmpty());
            QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodeDatatypeNotSupported);
            QCOMPARE(client.closeReason(), QStringLiteral("unsupported"));
        }
        // The server ended this connection, so it is not marked as closed by the client.
        QTRY_VERIFY(!server.isOpen(1));
        QVERIFY(!server.wasClosedByClient(1));
    }

    void webSocketClientThatDropsIsSeen()
    {
        TestWebSocketServer server;
        QWebSocket client;
        QVERIFY(QCoro::waitFor(qCoro(client).open(QNetworkRequest(server.url()), 5s)));
        QTRY_VERIFY(server.isUpgraded(1));
        // abort() closes the socket with no close frame, so the server records the
        // abnormal-disconnection code.
        client.abort();
        QTRY_VERIFY(!server.isOpen(1));
        QVERIFY(server.wasClosedByClient(1));
        QCOMPARE(server.closeCodeFromClient(1), int(QWebSocketProtocol::CloseCodeAbnormalDisconnection));
    }

    void webSocketUpgradesRefusedOrIgnored_data()
    {
        QTest::addColumn<TestWebSocketServer::Scheme>("scheme");
        QTest::addColumn<bool>("refuse");
        QTest::newRow("ws refused") << TestWebSocketServer::Scheme::Ws << true;
        QTest::newRow("wss refused") << TestWebSocketServer::Scheme::Wss << true;
        QTest::newRow("ws ignored") << TestWebSocketServer::Scheme::Ws << false;
        QTest::newRow("wss ignored") << TestWebSocketServer::Scheme::Wss << false;
    }

    void webSocketUpgradesRefusedOrIgnored()
    {
        QFETCH(TestWebSocketServer::Scheme, scheme);
        QFETCH(bool, refuse);
        TestWebSocketServer server(scheme);
        // A refusal answers the upgrade with 401 and a JSON body. Ignoring never answers it at
        // all.
        if (refuse)
            server.refuseUpgrades(401, "{\"error\":\"bad key\"}");
        else
            server.ignoreUpgrades();
        QSignalSpy requested(&server, &TestWebSocketServer::upgradeRequestReceived);
        QSignalSpy connected(&server, &TestWebSocketServer::clientConnected);

        QWebSocket client;
        TestCertificates::shared().applyTo(client);
        // Qt 6.4 still calls the signal error(); errorOccurred() came later.
        QSignalSpy errors(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        QNetworkRequest request(server.url(QStringLiteral("/v1/realtime")));
        request.setRawHeader("Authorization", "Bearer wrong");
        client.open(request);
        // Either way the upgrade request reaches the server and is recorded with its headers.
        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(server.upgradeRequest(1).rawHeader("Authorization"), QByteArray("Bearer wrong"));
        QCOMPARE(server.upgradeRequest(1).url().path(), QStringLiteral("/v1/realtime"));

        if (refuse) {
            QTRY_VERIFY(!errors.isEmpty());
            // The client tells the refusal before its socket has closed: on a busy machine the
            // close comes a moment later.
            QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        } else {
            // An ignored upgrade leaves the client connecting. The server then sees the client's
            // abort as a client close.
            QTest::qWait(50); // a short look: nothing must come back from a silent server
            QCOMPARE(client.state(), QAbstractSocket::ConnectingState);
            client.abort();
            QTRY_VERIFY(server.wasClosedByClient(1));
        }
        // In both rows no client counts as connected, and connection 1 was never upgraded.
        QVERIFY(connected.isEmpty());
        QVERIFY(!server.isUpgraded(1));

        // The server can be told to accept again on the same port.
        server.acceptUpgrades();
        QWebSocket second;
        TestCertificates::shared().applyTo(second);
        QVERIFY(QCoro::waitFor(qCoro(second).open(QNetworkRequest(server.url()), 5s)));
        // The new client is connection 2, because connections keep counting on the same server.
        QTRY_VERIFY(server.isUpgraded(2));
    }

    void wssRejectsAClientThatDoesNotTrustTheTestAuthority()
    {
        TestWebSocketServer server(TestWebSocketServer::Scheme::Wss);
        QWebSocket client;
        // No applyTo here, so the client trusts only the machine's own roots.
        QSignalSpy sslErrors(&client, &QWebSocket::sslErrors);
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        client.open(server.url());
        QTRY_VERIFY(!sslErrors.isEmpty());
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        // The handshake failed before any upgrade, and the server reports no connection.
        QCOMPARE(server.connectionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFakeServers)
#include "tst_fakeservers.moc"
