/*
 * Runs a scripted HTTP/1.1 server on loopback for tests. LoopbackTcpServer accepts each socket,
 * finishing the TLS handshake first when asked, and emits socketReady. TestHttpServer::accept then
 * wraps the socket in an HttpConnection numbered from 1. The connection buffers input, parses
 * every complete request into a queue and records it on the server. It then answers one request at
 * a time, in arrival order, by asking the server's routes for a response and playing it as a
 * script: beforeHead steps, the head, then body steps. Wait, Hold and Stall steps suspend the
 * script; release() on the server resumes connections held on a gate.
 */
#include "support/TestHttpServer.h"

#include "support/TestCertificates.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace cw::test {

// Used for the status line when a response leaves its reason empty; any code not listed, such as
// 418, gives "HTTP/1.1 418 Status".
QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

namespace {

// Header names match case-insensitively everywhere, so "content-length" finds a "Content-Length"
// header.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Shared by HttpRequest::hasHeader and by startNext, which checks response headers before adding
// its own framing headers.
bool hasHeader(const HttpHeaders& headers, QByteArrayView name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return sameName(header.first, name); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

QByteArray HttpRequest::header(QByteArrayView name) const
{
    // Joins every header of that name in the order sent, e.g. "Accept: a" and "accept: b" give "a,
    // b". A header sent with an empty value also gives empty, so only hasHeader tells it apart
    // from absence.
    QByteArray value;
    for (const auto& [key, v] : headers) {
        if (!sameName(key, name))
            continue;
        if (!value.isEmpty())
            value += ", ";
        value += v;
    }
    return value;
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    // Qualified, because inside this member an unqualified hasHeader would find the member itself
    // rather than the free function.
    return cw::test::hasHeader(headers, name);
}

// Each factory sets only the fields its kind reads; the other fields keep their defaults, so bytes
// stays empty for Wait, Hold, Stall and Drop steps and adds nothing to a computed Content-Length.
HttpStep HttpStep::send(QByteArray bytes)
{
    HttpStep step;
    step.kind = Kind::Send;
    step.bytes = std::move(bytes);
    return step;
}

HttpStep HttpStep::chunk(QByteArray bytes)
{
    HttpStep step;
    step.kind = Kind::Chunk;
    step.bytes = std::move(bytes);
    return step;
}

HttpStep HttpStep::wait(int ms)
{
    HttpStep step;
    step.kind = Kind::Wait;
    step.ms = ms;
    return step;
}

// The gate is matched by exact string equality, both against the server's released set and in
// HttpConnection::isHeldOn.
HttpStep HttpStep::hold(QString gate)
{
    HttpStep step;
    step.kind = Kind::Hold;
    step.gate = std::move(gate);
    return step;
}

HttpStep HttpStep::stall()
{
    HttpStep step;
    step.kind = Kind::Stall;
    return step;
}

HttpStep HttpStep::drop()
{
    HttpStep step;
    step.kind = Kind::Drop;
    return step;
}

// Example: bytes of size 10 with splitAt {7, 3, 3, 0, 12} keep {7, 3, 3}, which sort and dedupe to
// {3, 7}, giving chunks [0,3), [3,7) and [7,10). Offsets at 0 or at or past the end are dropped
// because they would produce empty chunks, and an empty chunk would end a chunked body.
QList<HttpStep> HttpStep::chunks(const QByteArray& bytes, const QList<qsizetype>& splitAt)
{
    QList<qsizetype> cuts;
    for (qsizetype at : splitAt) {
        if (at > 0 && at < bytes.size())
            cuts.append(at);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // The end offset closes the last piece, so the tail after the final cut becomes its own chunk.
    cuts.append(bytes.size());

    QList<HttpStep> steps;
    qsizetype from = 0;
    for (qsizetype to : cuts) {
        // Skips zero-length pieces; after the filtering above this only happens for empty bytes,
        // which yield no steps at all.
        if (to > from)
            steps.append(chunk(bytes.mid(from, to - from)));
        from = to;
    }
    return steps;
}

HttpResponse& HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    // The old header is removed and the new one is appended, so a replaced header moves to the end
    // of the sent order.
    headers.removeIf([&](const auto& header) { return sameName(header.first, name); });
    headers.append({name, value});
    return *this;
}

HttpResponse HttpResponse::silence()
{
    HttpResponse response;
    // The stall sits before the head, so the request is still parsed and recorded, but no status
    // line is ever written.
    response.beforeHead = {HttpStep::stall()};
    return response;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    HttpResponse response;
    response.status = status;
    response.setHeader("Content-Type", contentType);
    // An empty body gets no step, so Auto framing announces Content-Length: 0.
    if (!body.isEmpty())
        response.body.append(HttpStep::send(body));
    return response;
}

HttpResponse HttpResponse::json(int status, const QByteArray& body)
{
    return text(status, body, "application/json");
}

HttpResponse HttpResponse::redirect(const QUrl& location, int status)
{
    HttpResponse response;
    response.status = status;
    // No body step, so the head carries Content-Length: 0 together with the encoded Location.
    response.setHeader("Location", location.toEncoded());
    return response;
}

// Example with Lf: event "x" and data "a\nb" give "event: x\ndata: a\ndata: b\n\n". Empty data
// still yields a single "data: " line, because splitting an empty array returns one empty element.
QByteArray HttpResponse::eventStreamBytes(const QList<SseEvent>& events,
                                          SseOptions::LineEnding lineEnding)
{
    const QByteArray eol = lineEnding == SseOptions::LineEnding::Lf   ? QByteArray("\n")
                           : lineEnding == SseOptions::LineEnding::Cr ? QByteArray("\r")
                                                                      : QByteArray("\r\n");
    QByteArray out;
    for (const SseEvent& event : events) {
        if (!event.event.isEmpty())
            out += "event: " + event.event + eol;
        for (const QByteArray& line : event.data.split('\n'))
            out += "data: " + line + eol;
        out += eol;
    }
    return out;
}

HttpResponse HttpResponse::eventStream(const QList<SseEvent>& events, const SseOptions& options)
{
    const QByteArray bytes = eventStreamBytes(events, options.lineEnding);
    QList<qsizetype> splitAt = options.splitAt;
    // Explicit splitAt wins. Otherwise pieceSize cuts every pieceSize bytes: a 10-byte stream with
    // pieceSize 4 gets {4, 8}, which gives chunks of 4, 4 and 2 bytes.
    if (splitAt.isEmpty() && options.pieceSize > 0) {
        for (qsizetype at = options.pieceSize; at < bytes.size(); at += options.pieceSize)
            splitAt.append(at);
    } else if (splitAt.isEmpty()) {
        // The default cuts fall at cumulative event ends. Events of 12 and 9 bytes give {12, 21};
        // 21 equals the stream size, so chunks() drops it and re-adds it as the end, leaving one
        // chunk per event.
        qsizetype at = 0;
        for (const SseEvent& event : events) {
            at += eventStreamBytes({event}, options.lineEnding).size();
            splitAt.append(at);
        }
    }

    HttpResponse response;
    // Forced rather than Auto, so the head says chunked even when events is empty and the body has
    // no Chunk step.
    response.framing = Framing::Chunked;
    response.setHeader("Content-Type", "text/event-stream");
    response.setHeader("Cache-Control", "no-cache");
    response.body = HttpStep::chunks(bytes, splitAt);
    // The trailing stall stops runSteps before it writes the terminating zero-size chunk, so the
    // stream never ends.
    if (options.stallAtEnd)
        response.body.append(HttpStep::stall());
    return response;
}

HttpResponse HttpResponse::byteRange(const HttpRequest& request, const QByteArray& content,
                                     const RangeOptions& options)
{
    const qint64 size = content.size();
    HttpResponse response;
    response.setHeader("Content-Type", options.contentType);
    response.setHeader("Accept-Ranges", "bytes");

    qint64 first = 0;
    qint64 last = size - 1;
    bool partial = false;
    // The lookup is case-insensitive and trimmed; a missing header gives an empty value, which
    // fails the "bytes=" test and yields a full 200.
    const QByteArray range = request.header("range").trimmed();
    // Multi-range requests containing a comma are not parsed and get the whole content with 200.
    if (!options.ignoreRange && range.startsWith("bytes=") && !range.contains(',')) {
        const QByteArray bounds = range.mid(6).trimmed();
        const qsizetype dash = bounds.indexOf('-');
        bool okFirst = false;
        bool okLast = false;
        // When there is no dash, dash is -1 and none of the branches below accept it, so such a
        // range is ignored.
        const qint64 a = bounds.left(dash).toLongLong(&okFirst);
        const qint64 b = bounds.mid(dash + 1).toLongLong(&okLast);
        bool unsatisfiable = false;
        // Example: with size 100, "bytes=40-" gives bytes 40..99 and "Content-Range: bytes
        // 40-99/100", while "bytes=100-" gives 416.
        if (dash > 0 && okFirst && dash == bounds.size() - 1) { // N-
            partial = true;
            first = a;
            unsatisfiable = a >= size;
        } else if (dash > 0 && okFirst && okLast && b >= a) { // N-M
            partial = true;
            first = a;
            last = std::min(b, size - 1);
            unsatisfiable = a >= size;
        } else if (dash == 0 && okLast) { // -N: the last N bytes
            partial = true;
            first = std::max<qint64>(0, size - b);
            unsatisfiable = b == 0 || size == 0;
        }
        // Anything else is not a range we understand, and HTTP says to ignore it.
        if (unsatisfiable) {
            response.status = 416;
            response.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
            return response;
        }
    }

    // With no usable range, first is 0 and last is size-1, so this is the whole content; empty
    // content gives an empty slice.
    const QByteArray slice = content.mid(first, last - first + 1);
    if (partial) {
        response.status = 206;
        response.setHeader("Content-Range", "bytes " + QByteArray::number(first) + '-'
                                                + QByteArray::number(last) + '/'
                                                + QByteArray::number(size));
    }
    // UntilClose makes startNext omit any length and close the connection once the body is
    // written.
    if (options.omitContentLength)
        response.framing = Framing::UntilClose;
    // Example: a 50-byte slice with dropAfter 20 announces Content-Length: 50, sends 20 bytes,
    // then drops. The explicit length is needed because Auto framing would otherwise count only
    // the 20 bytes sent. With dropAfter 0 only the drop remains, and a dropAfter at or beyond the
    // slice size is ignored.
    if (options.dropAfter && *options.dropAfter < slice.size()) {
        response.contentLength = slice.size();
        if (*options.dropAfter > 0)
            response.body.append(HttpStep::send(slice.left(*options.dropAfter)));
        response.body.append(HttpStep::drop());
    } else if (!slice.isEmpty()) {
        response.body.append(HttpStep::send(slice));
    }
    return response;
}

// ---------------------------------------------------------------------------------------------
// Listener

LoopbackTcpServer::LoopbackTcpServer(bool tls, QObject* parent)
    : QTcpServer(parent)
    , m_tls(tls)
{
}

// The certificate check comes first, so a broken test certificate is reported here instead of
// surfacing as handshake failures. Port 0 lets the OS pick a free port, which port() later reads.
// An empty string means success.
QString LoopbackTcpServer::start()
{
    if (m_tls) {
        const TestCertificates& certificates = TestCertificates::shared();
        if (!certificates.isValid())
            return certificates.errorString();
    }
    return listen(QHostAddress::LocalHost, 0) ? QString() : errorString();
}

void LoopbackTcpServer::incomingConnection(qintptr handle)
{
    // Plaintext sockets go straight to the receiver. Until then they are parented to the listener,
    // so a failed descriptor is the only case deleted here.
    if (!m_tls) {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        Q_EMIT socketReady(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(TestCertificates::shared().serverConfiguration());
    // A client that rejects the certificate just goes away; tidy up after it.
    connect(socket, &QAbstractSocket::disconnected, this, [socket] { socket->deleteLater(); });
    // On a finished handshake, every connection from this socket to the listener is removed,
    // including the deleteLater on disconnect. The receiver alone then controls the socket's
    // lifetime.
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        disconnect(socket, nullptr, this, nullptr);
        Q_EMIT socketReady(socket);
    });
    // A socket whose handshake never completes stays a child of the listener and is never emitted.
    socket->startServerEncryption();
}

// ---------------------------------------------------------------------------------------------
// One connection: parses requests as they arrive and plays responses in order.

class HttpConnection : public QObject {
public:
    // Taking the socket as a child means it is destroyed with this connection. The id is the
    // server's running count, so it starts at 1.
    HttpConnection(TestHttpServer* server, QTcpSocket* socket, int id)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
        , m_id(id)
    {
        socket->setParent(this);
        connect(socket, &QIODevice::readyRead, this, &HttpConnection::onReadyRead);
        connect(socket, &QAbstractSocket::disconnected, this, &HttpConnection::onDisconnected);
        // Both plaintext and encrypted write progress re-run checkFlushed, which is what lets
        // whenFlushed fire once the buffers drain.
        connect(socket, &QIODevice::bytesWritten, this, &HttpConnection::checkFlushed);
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::checkFlushed);
        // Bytes may have arrived with the end of the TLS handshake.
        QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
    }

    // Signals are cut before abort(), so the disconnected signal it may emit cannot reach
    // onDisconnected and report or delete a connection already being destroyed.
    ~HttpConnection() override
    {
        m_socket->disconnect(this);
        m_socket->abort();
    }

    bool isHeldOn(const QString& gate) const { return m_heldOn == gate; }

    // A no-op unless held, so a queued resume that arrives after the hold has ended does nothing.
    void resume()
    {
        if (m_heldOn.isEmpty())
            return;
        m_heldOn.clear();
        runSteps();
    }

private:
    void onReadyRead()
    {
        // Once the disconnect has been reported, late input is ignored.
        if (m_ended)
            return;
        m_in += m_socket->readAll();
        // Drains every complete pipelined request before answering, and stops early once a 400 has
        // started closing the connection.
        while (!m_closing && parseOne()) {
        }
        startNext();
    }

    void onDisconnected()
    {
        // Guards against reporting twice. byClient is !m_closing, because every server-side close
        // (drop, 400, no keep-alive) sets m_closing before it closes. Deletion is deferred because
        // this runs inside the socket's signal.
        if (m_ended)
            return;
        m_ended = true;
        m_server->connectionEnded(this, m_id, !m_closing);
        deleteLater();
    }

    // Takes one complete request off the input; false when none is complete yet.
    bool parseOne()
    {
        const qsizetype headEnd = m_in.indexOf("\r\n\r\n", m_scanFrom);
        if (headEnd < 0) {
            // Backs up three bytes so a "\r\n\r\n" split across reads is still found; a 50-byte
            // buffer ending in "\r\n\r" rescans from 47. A false return anywhere below leaves m_in
            // untouched, and the whole request is parsed again on the next read.
            m_scanFrom = std::max<qsizetype>(0, m_in.size() - 3);
            return false;
        }
        m_scanFrom = headEnd; // finds this head again at once while the body is incomplete
        const qsizetype bodyStart = headEnd + 4;

        HttpRequest request;
        request.connection = m_id;
        request.head = m_in.left(headEnd);
        const QList<QByteArray> lines = request.head.split('\n');
        // The request line must split into exactly three parts on spaces, as in "GET /a HTTP/1.1";
        // any other version or a target containing spaces gets 400.
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            badRequest();
            return false;
        }
        request.method = requestLine[0];
        request.target = requestLine[1];
        // Tracks the most recently parsed request and only feeds that request's close decision
        // below.
        m_http10 = requestLine[2] == "HTTP/1.0";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Lines were split on '\n', so trimming removes the trailing '\r'. A line whose colon
            // is missing or first gets 400.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                badRequest();
                return false;
            }
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A dummy origin lets QUrl parse an origin-form target such as "/a%20b?x=1" into the path
        // "/a b" and its query.
        const QUrl url = QUrl::fromEncoded("http://host" + request.target);
        request.path = url.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(url);

        qsizetype end = bodyStart;
        // Chunked transfer encoding takes precedence over any Content-Length.
        if (request.header("transfer-encoding").toLower().contains("chunked")) {
            // Walk the chunks; give up until more arrives when one is incomplete.
            while (true) {
                const qsizetype lineEnd = m_in.indexOf("\r\n", end);
                if (lineEnd < 0)
                    return false;
                bool ok = false;
                // The size is hex and anything after ';' is ignored, so "1a;ext" gives 26.
                const qint64 size = m_in.mid(end, lineEnd - end).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    badRequest();
                    return false;
                }
                // After the zero-size chunk, trailer lines are skipped, not stored, until the
                // empty line that ends the body.
                if (size == 0) {
                    // Optional trailers, then an empty line.
                    qsizetype at = lineEnd + 2;
                    while (true) {
                        const qsizetype next = m_in.indexOf("\r\n", at);
                        if (next < 0)
                            return false;
                        if (next == at) {
                            end = next + 2;
                            break;
                        }
                        at = next + 2;
                    }
                    break;
                }
                // Waits until the chunk data and the two bytes that follow it have arrived.
                if (m_in.size() < lineEnd + 2 + size + 2)
                    return false;
                request.body += m_in.mid(lineEnd + 2, size);
                end = lineEnd + 2 + size + 2;
            }
        } else if (request.hasHeader("content-length")) {
            bool ok = false;
            const qint64 length = request.header("content-length").toLongLong(&ok);
            if (!ok || length < 0) {
                badRequest();
                return false;
            }
            if (m_in.size() - bodyStart < length)
                return false;
            request.body = m_in.mid(bodyStart, length);
            end = bodyStart + length;
        }
        // Removes exactly one request, so any pipelined bytes after it remain for the next loop.
        m_in.remove(0, end);
        m_scanFrom = 0;

        const QByteArray connection = request.header("connection").toLower();
        request.connection = m_id;
        // The client wants the connection closed on an explicit "close", or on HTTP/1.0 without
        // "keep-alive". The flag travels with the request to startNext.
        m_queue.append({request, connection.contains("close") || (m_http10 && !connection.contains("keep-alive"))});
        // Recorded when parsed, not when answered, so requests queued behind a stalled response
        // still show up in requests().
        m_server->record(request);
        return true;
    }

    void badRequest()
    {
        // Closing stops further parsing and responses; queued requests are never answered. The
        // socket disconnects only after the 400 has been flushed to the client.
        m_closing = true;
        m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        whenFlushed([this] { m_socket->disconnectFromHost(); });
    }

    void startNext()
    {
        // Allows one response at a time, so pipelined requests are answered strictly in order.
        if (m_responding || m_closing || m_ended || m_queue.isEmpty())
            return;
        const auto [request, clientWantsClose] = m_queue.takeFirst();
        m_responding = true;
        m_response = m_server->respond(request);
        m_step = 0;
        // HEAD gets only the head, but the head still announces the Content-Length computed from
        // the body steps.
        m_headOnly = request.method == "HEAD";

        const HttpResponse& r = m_response;
        // Example: under Auto framing, a body {send("a"), chunk("b")} is chunked, and its Send
        // bytes go out raw inside the chunked body.
        m_chunked = r.framing == HttpResponse::Framing::Chunked
                    || (r.framing == HttpResponse::Framing::Auto
                        && std::any_of(r.body.begin(), r.body.end(), [](const HttpStep& s) {
                               return s.kind == HttpStep::Kind::Chunk;
                           }));
        const bool untilClose = r.framing == HttpResponse::Framing::UntilClose;
        m_keepAlive = !untilClose && !r.closeConnection && !clientWantsClose;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' '
                          + (r.reason.isEmpty() ? httpReasonPhrase(r.status) : r.reason) + "\r\n";
        for (const auto& [name, value] : r.headers)
            head += name + ": " + value + "\r\n";
        // A script that sets its own length or encoding header gets nothing added. Otherwise the
        // length is contentLength, or the sum of all step bytes: send("ab"), wait(5), send("cde")
        // announces 5.
        if (!hasHeader(r.headers, "content-length") && !hasHeader(r.headers, "transfer-encoding")) {
            if (m_chunked) {
                head += "Transfer-Encoding: chunked\r\n";
            } else if (!untilClose) {
                qint64 length = 0;
                for (const HttpStep& step : r.body)
                    length += step.bytes.size();
                head += "Content-Length: " + QByteArray::number(r.contentLength.value_or(length)) + "\r\n";
            }
        }
        // A script's own Connection header suppresses the added close, though the connection still
        // closes after the body.
        if (!m_keepAlive && !hasHeader(r.headers, "connection"))
            head += "Connection: close\r\n";
        head += "\r\n";
        m_head = head;
        m_headSent = false;
        runSteps();
    }

    // A resumable state machine. m_headSent selects the list and m_step indexes it, and the
    // function is re-entered by the Wait timer, by resume() after a Hold, or by startNext.
    void runSteps()
    {
        while (true) {
            const QList<HttpStep>& steps = m_headSent ? m_response.body : m_response.beforeHead;
            if (m_headSent && m_headOnly)
                break;
            // The end of beforeHead writes the head and restarts the index on the body; the end of
            // the body leaves the loop to finish the response.
            if (m_step >= steps.size()) {
                if (m_headSent)
                    break;
                m_socket->write(m_head);
                m_headSent = true;
                m_step = 0;
                continue;
            }
            // m_step advances before the step runs, so a later re-entry continues with the
            // following step.
            const HttpStep step = steps.at(m_step++);
            switch (step.kind) {
            case HttpStep::Kind::Send:
                m_socket->write(step.bytes);
                break;
            case HttpStep::Kind::Chunk:
                // Before the head, or outside chunked framing, a Chunk step's bytes go out raw.
                if (!m_chunked || !m_headSent)
                    m_socket->write(step.bytes);
                else if (!step.bytes.isEmpty()) // an empty chunk would end the body
                    m_socket->write(QByteArray::number(step.bytes.size(), 16) + "\r\n" + step.bytes + "\r\n");
                break;
            case HttpStep::Kind::Wait:
                m_socket->flush();
                QTimer::singleShot(step.ms, this, &HttpConnection::runSteps);
                return;
            case HttpStep::Kind::Hold:
                // A gate released earlier passes at once. Otherwise the gate is recorded, and
                // release() later queues resume().
                if (m_server->isReleased(step.gate))
                    break;
                m_socket->flush();
                m_heldOn = step.gate;
                return;
            case HttpStep::Kind::Stall:
                // Stall sets no resumption point: the connection stays open until the client
                // leaves or the server is destroyed.
                m_socket->flush();
                return;
            case HttpStep::Kind::Drop:
                // m_closing keeps the abort from counting as the client's close. m_responding
                // stays set, so no later request is answered.
                m_closing = true;
                whenFlushed([this] { m_socket->abort(); });
                return;
            }
        }
        // The zero-size terminating chunk; HEAD sends no body, so it has none.
        if (m_chunked && !m_headOnly)
            m_socket->write("0\r\n\r\n");
        m_responding = false;
        if (!m_keepAlive) {
            m_closing = true;
            // Closes gracefully after the flush instead of aborting, so the client receives the
            // whole body.
            whenFlushed([this] { m_socket->disconnectFromHost(); });
            return;
        }
        m_socket->flush();
        // Moves on to the next pipelined request, if one is queued.
        startNext();
    }

    qint64 unsentBytes() const
    {
        // Counts both Qt's plaintext buffer and, for TLS, the not-yet-sent encrypted bytes.
        qint64 pending = m_socket->bytesToWrite();
        if (auto* ssl = qobject_cast<QSslSocket*>(m_socket))
            pending += ssl->encryptedBytesToWrite();
        return pending;
    }

    // Runs next once everything written so far has been handed to the network, so a drop
    // cuts the body exactly where the script says and not wherever Qt's buffer happened to be.
    void whenFlushed(std::function<void()> next)
    {
        // Holds a single callback; a second call replaces one still pending.
        m_onFlushed = std::move(next);
        m_socket->flush();
        checkFlushed();
    }

    // Runs on each write-progress signal and once directly. std::exchange clears the callback so
    // it fires at most once.
    void checkFlushed()
    {
        // Queued: this runs inside the socket's own write path, where closing it is unsafe.
        if (m_onFlushed && unsentBytes() == 0)
            QTimer::singleShot(0, this, std::exchange(m_onFlushed, nullptr));
    }

    TestHttpServer* m_server;
    QTcpSocket* m_socket;
    int m_id;
    // Received bytes not yet parsed; each complete request is removed from the front.
    QByteArray m_in;
    qsizetype m_scanFrom = 0;
    bool m_http10 = false;
    // Each parsed request waiting for its response, paired with whether the client asked to close.
    QList<std::pair<HttpRequest, bool>> m_queue;
    HttpResponse m_response;
    QByteArray m_head;
    bool m_headSent = false;
    qsizetype m_step = 0;
    bool m_responding = false;
    bool m_chunked = false;
    bool m_keepAlive = true;
    bool m_headOnly = false;
    bool m_closing = false; // the server is closing: a disconnect is not the client's doing
    bool m_ended = false;
    // Empty when not held; otherwise the gate this response is paused on.
    QString m_heldOn;
    std::function<void()> m_onFlushed;
};

// ---------------------------------------------------------------------------------------------
// Server

TestHttpServer::TestHttpServer(Scheme scheme, QObject* parent)
    : QObject(parent)
    , m_scheme(scheme)
    , m_listener(new LoopbackTcpServer(scheme == Scheme::Https, this))
{
    // The connection is made before listening starts, so no accepted socket can be missed.
    connect(m_listener, &LoopbackTcpServer::socketReady, this, &TestHttpServer::accept);
    // On failure, isListening() is false and errorString() explains why.
    if (const QString error = m_listener->start(); !error.isEmpty())
        m_error = QStringLiteral("test HTTP server cannot listen: ") + error;
}

TestHttpServer::~TestHttpServer()
{
    // Entries already removed by connectionEnded, or already deleted, are not touched here; a null
    // QPointer makes the delete a no-op.
    for (const QPointer<HttpConnection>& connection : std::as_const(m_connections))
        delete connection.data();
}

bool TestHttpServer::isListening() const
{
    return m_listener->isListening();
}

QString TestHttpServer::errorString() const
{
    return m_error;
}

quint16 TestHttpServer::port() const
{
    return m_listener->serverPort();
}

QUrl TestHttpServer::makeUrl(const QString& host, const QString& path) const
{
    const QString scheme = m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http");
    const QString slash = path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return QUrl(QStringLiteral("%1://%2:%3%4%5").arg(scheme, host).arg(port()).arg(slash, path));
}

QUrl TestHttpServer::url(const QString& path) const
{
    return makeUrl(QStringLiteral("127.0.0.1"), path);
}

QUrl TestHttpServer::localhostUrl(const QString& path) const
{
    return makeUrl(QStringLiteral("localhost"), path);
}

void TestHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // Keyed by exact method and decoded path, so assigning replaces an earlier route.
    m_routes[{method, path}] = std::move(handler);
}

void TestHttpServer::route(const QByteArray& method, const QString& path, const HttpResponse& response)
{
    // The response is captured by value, and each match returns a copy of it.
    route(method, path, [response](const HttpRequest&) { return response; });
}

void TestHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void TestHttpServer::release(const QString& gate)
{
    // The gate stays released for the server's lifetime, so later holds on it pass at once.
    m_released.insert(gate);
    for (const QPointer<HttpConnection>& connection : std::as_const(m_connections)) {
        if (connection && connection->isHeldOn(gate)) {
            HttpConnection* c = connection.data();
            // Queued, so a release from inside a signal of this server cannot re-enter it.
            QTimer::singleShot(0, c, [c] { c->resume(); });
        }
    }
}

bool TestHttpServer::anyRequestContains(QByteArrayView bytes) const
{
    return std::any_of(m_requests.begin(), m_requests.end(), [&](const HttpRequest& request) {
        // head holds the request line and header block, so the target and headers are searched
        // along with the body.
        return request.head.contains(bytes) || request.body.contains(bytes);
    });
}

int TestHttpServer::openConnectionCount() const
{
    // Counts live connections; ended ones have already been removed by connectionEnded.
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const QPointer<HttpConnection>& c) { return !c.isNull(); }));
}

void TestHttpServer::accept(QTcpSocket* socket)
{
    // Prunes connections already deleted before the new one is added.
    m_connections.removeIf([](const QPointer<HttpConnection>& c) { return c.isNull(); });
    m_connections.append(new HttpConnection(this, socket, ++m_connectionCount));
}

void TestHttpServer::record(const HttpRequest& request)
{
    m_requests.append(request);
    Q_EMIT requestReceived(request);
}

HttpResponse TestHttpServer::respond(const HttpRequest& request)
{
    // The exact method is tried first, then the empty-method wildcard: "GET /a" tries {"GET",
    // "/a"} and then {"", "/a"}.
    for (const QByteArray& method : {request.method, QByteArray()}) {
        const auto found = m_routes.find({method, request.path});
        if (found != m_routes.end())
            return found->second(request);
    }
    if (m_fallback)
        return m_fallback(request);
    // Without a route or a fallback, the 404 body names the method and path that failed to match.
    return HttpResponse::text(404, "no route for " + request.method + ' ' + request.path.toUtf8());
}

void TestHttpServer::connectionEnded(HttpConnection* connection, int id, bool byClient)
{
    // No longer open from now on, not from whenever the object goes away.
    m_connections.removeAll(QPointer<HttpConnection>(connection));
    // Only closes not started by the server are recorded and signalled.
    if (byClient) {
        m_closedByClient.insert(id);
        Q_EMIT connectionClosedByClient(id);
    }
}

} // namespace cw::test
