#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QTcpSocket;

namespace cw::test {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// "OK" for 200, "Unauthorized" for 401, ...; "Status" for codes it does not know.
QByteArray httpReasonPhrase(int status);

// One request as the server received it. Kept whole so tests can assert on exactly what a
// client sent (which key, which headers, which body), not on what it meant to send.
struct HttpRequest {
    QByteArray method;
    QByteArray target;  // the request target as sent, query included
    QString path;       // percent-decoded path, no query
    QUrlQuery query;
    HttpHeaders headers; // in the order sent, names as sent
    QByteArray body;    // de-chunked when the client sent it chunked
    QByteArray head;    // the raw request line and header block
    int connection = 0; // 1 for the server's first connection, 2 for the next, ...

    // Case-insensitive; repeated headers come back joined with ", "; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// One step of a scripted response body. Timing and failure live in the script so a test can
// put a stall or a dropped connection exactly where the client is most fragile.
struct HttpStep {
    enum class Kind { Send, Chunk, Wait, Hold, Stall, Drop };
    Kind kind = Kind::Send;
    QByteArray bytes;
    int ms = 0;
    QString gate;

    // Raw bytes, written as they are (even inside a chunked body, to send malformed framing).
    static HttpStep send(QByteArray bytes);
    // One chunk of a chunked body (size line and CRLF added); plain bytes in other framings.
    static HttpStep chunk(QByteArray bytes);
    // A real timer: keep it to a few milliseconds; prefer hold() where the test can drive.
    static HttpStep wait(int ms);
    // Pause until the test calls TestHttpServer::release(gate) (at once if it already has).
    static HttpStep hold(QString gate);
    // Never send anything more and never close, for client time-outs and cancellation.
    static HttpStep stall();
    // Close the connection abruptly (no chunk terminator, no TLS close) once everything
    // before this step has left the server.
    static HttpStep drop();

    // bytes cut into chunk steps: a new chunk starts at every offset in splitAt.
    static QList<HttpStep> chunks(const QByteArray& bytes, const QList<qsizetype>& splitAt);
};

struct SseEvent {
    QByteArray data;  // may hold '\n': each line becomes its own "data:" line
    QByteArray event; // written as "event: ..." when not empty
};

struct SseOptions {
    enum class LineEnding { Lf, Cr, CrLf };
    LineEnding lineEnding = LineEnding::Lf;
    // Where chunks break, as offsets into the whole stream, so boundaries can fall inside a
    // line or a UTF-8 sequence. Empty: pieceSize decides; both unset: one chunk per event.
    QList<qsizetype> splitAt;
    qsizetype pieceSize = 0;
    // Leave the stream open after the last event, as a server that never finishes does.
    bool stallAtEnd = false;
};

struct RangeOptions {
    bool ignoreRange = false;        // answer 200 with the whole content, as some hosts do
    bool omitContentLength = false;  // no length: the body ends when the connection closes
    std::optional<qint64> dropAfter; // drop the connection after this many body bytes
    QByteArray contentType = "application/octet-stream";
};

struct HttpResponse {
    // Auto: Content-Length, or chunked when the body holds chunk steps.
    // UntilClose: no length at all; the server closes the connection after the body.
    enum class Framing { Auto, Chunked, UntilClose };

    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    HttpHeaders headers;
    // Runs before the status line: a wait for a slow first byte, a stall for a server that
    // never answers, a drop for one that hangs up on the request.
    QList<HttpStep> beforeHead;
    QList<HttpStep> body;
    Framing framing = Framing::Auto;
    // Announced length when it must differ from the bytes the body sends. Auto framing
    // counts those bytes, so a body that stalls or drops part-way needs this (or chunks).
    std::optional<qint64> contentLength;
    bool closeConnection = false; // "Connection: close" and close after the body

    // Replaces any header of that name (case-insensitive).
    HttpResponse& setHeader(const QByteArray& name, const QByteArray& value);

    // Reads the request and then says nothing, ever: for client time-outs.
    static HttpResponse silence();
    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& contentType = "text/plain; charset=utf-8");
    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse redirect(const QUrl& location, int status = 302);
    // text/event-stream as chunk steps. TCP may merge chunks written back to back; to prove
    // a client handles a partial stream, insert HttpStep::hold() between them.
    static HttpResponse eventStream(const QList<SseEvent>& events, const SseOptions& options = {});
    // Answers Range: bytes=N-, N-M and -N with 206 and Content-Range, an unsatisfiable range
    // with 416, no Range with 200.
    static HttpResponse byteRange(const HttpRequest& request, const QByteArray& content,
                                  const RangeOptions& options = {});

    static QByteArray eventStreamBytes(const QList<SseEvent>& events,
                                       SseOptions::LineEnding lineEnding = SseOptions::LineEnding::Lf);
};

// Accepts loopback connections and, for TLS, finishes the server handshake with the test
// certificate before handing the socket on, so its users only ever see plaintext sockets.
class LoopbackTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit LoopbackTcpServer(bool tls, QObject* parent = nullptr);
    // Listens on 127.0.0.1 on a free port; returns what went wrong, or nothing.
    QString start();

Q_SIGNALS:
    // The receiver takes the socket (reparent it). TLS sockets arrive already encrypted.
    void socketReady(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    bool m_tls;
};

class HttpConnection;

// A scripted HTTP/1.1 server on loopback (HTTP, or HTTPS with the test certificate) for
// testing real clients: keep-alive, pipelining, chunked and large bodies, and every way a
// response can stall or break. Nothing is ever fetched from outside the machine.
//
//     TestHttpServer server(TestHttpServer::Scheme::Https);
//     QVERIFY2(server.isListening(), qPrintable(server.errorString()));
//     server.route("POST", "/v1/chat", [](const HttpRequest& r) { return HttpResponse::json(200, r.body); });
//     ... client uses server.url("/v1/chat") with TestCertificates::shared().clientConfiguration()
//     QCOMPARE(server.requests().first().header("authorization"), "Bearer k");
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Scheme { Http, Https };
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit TestHttpServer(Scheme scheme = Scheme::Http, QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    QString errorString() const;
    quint16 port() const;
    // http(s)://127.0.0.1:PORT/path ("path" may carry a query).
    QUrl url(const QString& path = QStringLiteral("/")) const;
    // The same with host "localhost", the name the test certificate is issued to.
    QUrl localhostUrl(const QString& path = QStringLiteral("/")) const;

    // Exact match on method (empty: any) and decoded path; a later route for the same
    // method and path replaces the earlier one.
    void route(const QByteArray& method, const QString& path, Handler handler);
    void route(const QByteArray& method, const QString& path, const HttpResponse& response);
    // For requests no route matches; the default answers 404.
    void setFallback(Handler handler);

    // Lets every response waiting at HttpStep::hold(gate) go on; later holds on the same gate
    // pass at once.
    void release(const QString& gate);

    QList<HttpRequest> requests() const { return m_requests; }
    // True when the bytes appear anywhere in a received request (target, headers or body):
    // "the key never reached this host" is !anyRequestContains(key).
    bool anyRequestContains(QByteArrayView bytes) const;

    int connectionCount() const { return m_connectionCount; }
    int openConnectionCount() const;
    int clientClosedCount() const { return int(m_closedByClient.size()); }
    bool wasClosedByClient(int connection) const { return m_closedByClient.contains(connection); }

Q_SIGNALS:
    void requestReceived(const cw::test::HttpRequest& request);
    // The client closed or reset the connection (not the server's own drop or close).
    void connectionClosedByClient(int connection);

private:
    friend class HttpConnection;
    QUrl makeUrl(const QString& host, const QString& path) const;
    void accept(QTcpSocket* socket);
    void record(const HttpRequest& request);
    HttpResponse respond(const HttpRequest& request);
    void connectionEnded(HttpConnection* connection, int id, bool byClient);
    bool isReleased(const QString& gate) const { return m_released.contains(gate); }

    Scheme m_scheme;
    LoopbackTcpServer* m_listener = nullptr;
    QString m_error;
    std::map<std::pair<QByteArray, QString>, Handler> m_routes;
    Handler m_fallback;
    QSet<QString> m_released;
    QList<HttpRequest> m_requests;
    QList<QPointer<HttpConnection>> m_connections;
    QSet<int> m_closedByClient;
    int m_connectionCount = 0;
};

} // namespace cw::test
