/*
 * Runs a loopback WebSocket server whose behaviour tests script. The listener accepts TCP, and
 * does TLS for wss, then passes each socket to accept(), which numbers the connection and takes a
 * copy of the current policy. Accepted sockets go to a QWebSocketServer for the upgrade, and
 * adopt() matches the upgraded socket back to its number by peer port. Ignored and refused sockets
 * have their request head parsed by readUnanswered(). All per-connection state sits in
 * m_connections by number, and every scripted action passes through later(), which requires the
 * connection to still be open when the action runs.
 */
#include "support/TestWebSocketServer.h"

#include "support/TestHttpServer.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace cw::test {

TestWebSocketServer::TestWebSocketServer(Scheme scheme, QObject* parent)
    : QObject(parent)
    , m_scheme(scheme)
    , m_listener(new LoopbackTcpServer(scheme == Scheme::Wss, this))
    // Only does the upgrade on sockets handed to it (TLS already done by the listener), so
    // it never listens itself and its own mode does not matter.
    , m_upgrader(new QWebSocketServer(QStringLiteral("cw-test"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_listener, &LoopbackTcpServer::socketReady, this, &TestWebSocketServer::accept);
    connect(m_upgrader, &QWebSocketServer::newConnection, this, &TestWebSocketServer::adopt);
    // A failed start does not throw; the reason stays in m_error, so tests check isListening() or
    // errorString().
    if (const QString error = m_listener->start(); !error.isEmpty())
        m_error = QStringLiteral("test WebSocket server cannot listen: ") + error;
}

TestWebSocketServer::~TestWebSocketServer()
{
    // Quietly, so nothing calls back into a half-destroyed server.
    m_upgrader->disconnect(this);
    // An upgraded connection holds both pointers, so both are aborted; the QPointers are null for
    // sockets already deleted.
    for (auto& [id, connection] : m_connections) {
        if (connection.socket) {
            connection.socket->disconnect(this);
            connection.socket->abort();
        }
        if (connection.raw) {
            connection.raw->disconnect(this);
            connection.raw->abort();
        }
    }
}

bool TestWebSocketServer::isListening() const
{
    return m_listener->isListening();
}

QString TestWebSocketServer::errorString() const
{
    return m_error;
}

quint16 TestWebSocketServer::port() const
{
    return m_listener->serverPort();
}

QUrl TestWebSocketServer::makeUrl(const QString& host, const QString& path) const
{
    const QString scheme = m_scheme == Scheme::Wss ? QStringLiteral("wss") : QStringLiteral("ws");
    // "chat" becomes "/chat", "/chat" is kept as is, and an empty path becomes "/".
    const QString slash = path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return QUrl(QStringLiteral("%1://%2:%3%4%5").arg(scheme, host).arg(port()).arg(slash, path));
}

QUrl TestWebSocketServer::url(const QString& path) const
{
    return makeUrl(QStringLiteral("127.0.0.1"), path);
}

QUrl TestWebSocketServer::localhostUrl(const QString& path) const
{
    return makeUrl(QStringLiteral("localhost"), path);
}

void TestWebSocketServer::acceptUpgrades()
{
    m_policy = Policy::Accept;
}

void TestWebSocketServer::ignoreUpgrades()
{
    m_policy = Policy::Ignore;
}

void TestWebSocketServer::refuseUpgrades(int status, const QByteArray& body)
{
    // Only connections accepted after this call are affected, because accept() copies the policy
    // into each connection.
    m_policy = Policy::Refuse;
    m_refuseStatus = status;
    m_refuseBody = body;
}

QNetworkRequest TestWebSocketServer::upgradeRequest(int connection) const
{
    const auto found = m_connections.find(connection);
    // An unknown number gives a default request whose url() is empty, the same as a request whose
    // headers have not arrived.
    return found == m_connections.end() ? QNetworkRequest() : found->second.request;
}

bool TestWebSocketServer::isUpgraded(int connection) const
{
    const auto found = m_connections.find(connection);
    return found != m_connections.end() && found->second.upgraded;
}

bool TestWebSocketServer::isOpen(int connection) const
{
    const auto found = m_connections.find(connection);
    return found != m_connections.end() && found->second.open;
}

bool TestWebSocketServer::wasClosedByClient(int connection) const
{
    const auto found = m_connections.find(connection);
    return found != m_connections.end() && found->second.closedByClient;
}

int TestWebSocketServer::closeCodeFromClient(int connection) const
{
    const auto found = m_connections.find(connection);
    // An unknown number reports 1006, the same code as a connection that was dropped without a
    // close frame.
    return found == m_connections.end() ? int(QWebSocketProtocol::CloseCodeAbnormalDisconnection)
                                        : found->second.closeCode;
}

QString TestWebSocketServer::closeReasonFromClient(int connection) const
{
    const auto found = m_connections.find(connection);
    return found == m_connections.end() ? QString() : found->second.closeReason;
}

QStringList TestWebSocketServer::textMessages(int connection) const
{
    QStringList texts;
    // Messages are kept in arrival order across all connections, so this filters by number and
    // skips binary ones.
    for (const WebSocketMessage& message : m_messages) {
        if (message.connection == connection && !message.binary)
            texts.append(message.text());
    }
    return texts;
}

void TestWebSocketServer::accept(QTcpSocket* socket)
{
    // Numbers start at 1 and are never reused, which is what lets connectionCount() be m_nextId -
    // 1.
    const int id = m_nextId++;
    Connection& connection = m_connections[id];
    // The policy fields are copied here, so a later acceptUpgrades() or refuseUpgrades() cannot
    // change this connection.
    connection.policy = m_policy;
    connection.refuseStatus = m_refuseStatus;
    connection.refuseBody = m_refuseBody;
    connection.raw = socket;
    socket->setParent(this);
    connect(socket, &QAbstractSocket::disconnected, this, [this, id] {
        // Once upgraded, the WebSocket reports the end itself, with its close code.
        if (!m_connections[id].upgraded)
            ended(id);
    });
    if (m_policy == Policy::Accept) {
        // The upgrader hands back a new QWebSocket, and the client's port is the only link back to
        // this number.
        m_byPeerPort[socket->peerPort()] = id;
        m_upgrader->handleConnection(socket);
        return;
    }
    // Ignore and Refuse both read the request head; only Refuse ever writes an answer.
    connect(socket, &QIODevice::readyRead, this, [this, id] { readUnanswered(id); });
    // Bytes may have arrived with the end of the TLS handshake.
    QTimer::singleShot(0, socket, [this, id] { readUnanswered(id); });
}

void TestWebSocketServer::adopt()
{
    // The loop drains every pending socket, since one newConnection signal may stand for several.
    while (QWebSocket* socket = m_upgrader->nextPendingConnection()) {
        const auto found = m_byPeerPort.find(socket->peerPort());
        if (found == m_byPeerPort.end()) {
            qWarning() << "TestWebSocketServer: upgraded socket of unknown origin";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int id = found->second;
        // Erasing the entry lets a later connection that reuses the same client port map to its
        // own number.
        m_byPeerPort.erase(found);
        Connection& connection = m_connections[id];
        socket->setParent(this);
        connection.socket = socket;
        connection.upgraded = true;
        connection.request = socket->request();

        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
            // Text is stored as UTF-8 so that WebSocketMessage::text() gives back the same string.
            m_messages.append({id, false, text.toUtf8()});
            Q_EMIT messageReceived(m_messages.last());
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray& data) {
            m_messages.append({id, true, data});
            Q_EMIT messageReceived(m_messages.last());
        });
        // Qt reports code 1000 even when the peer just vanished; only a close frame, which
        // comes with aboutToClose(), carries a real code.
        connect(socket, &QWebSocket::aboutToClose, this, [this, id] {
            Connection& c = m_connections[id];
            // aboutToClose also fires when the server itself closes, so serverClosing tells which
            // side sent the frame.
            c.closeFrameFromClient = !c.serverClosing;
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
            Connection& c = m_connections[id];
            // Without a client close frame, closeCode keeps its default of 1006 and closeReason
            // stays empty.
            if (c.closeFrameFromClient) {
                c.closeCode = int(socket->closeCode());
                c.closeReason = socket->closeReason();
            }
            ended(id);
        });
        // The order matches refused connections: the request signal first, then the connect
        // signal.
        Q_EMIT upgradeRequestReceived(id);
        Q_EMIT clientConnected(id);
    }
}

void TestWebSocketServer::readUnanswered(int id)
{
    Connection& connection = m_connections[id];
    // Once the url is set the head is not read again, so later bytes stay unread on the socket.
    if (!connection.raw || !connection.request.url().isEmpty())
        return;
    connection.head += connection.raw->readAll();
    // For "GET /chat HTTP/1.1\r\nHost: h\r\n\r\n", end points at the blank line that closes the
    // head.
    const qsizetype end = connection.head.indexOf("\r\n\r\n");
    if (end < 0)
        return;

    // Splitting on '\n' leaves a trailing '\r' on each line, which the trimmed() calls remove.
    const QList<QByteArray> lines = connection.head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    const QString scheme = m_scheme == Scheme::Wss ? QStringLiteral("wss") : QStringLiteral("ws");
    connection.request.setUrl(QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port())
                                   + QString::fromLatin1(requestLine.value(1))));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            connection.request.setRawHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }

    if (connection.policy == Policy::Refuse) {
        const QByteArray& body = connection.refuseBody;
        // Status 401 with body "no" gives "HTTP/1.1 401 <phrase>" with Content-Length: 2, using
        // the phrase table from TestHttpServer.h.
        connection.raw->write("HTTP/1.1 " + QByteArray::number(connection.refuseStatus) + ' '
                              + httpReasonPhrase(connection.refuseStatus)
                              + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // This is set before disconnecting, so ended() records the close as made by the server.
        connection.serverClosing = true;
        connection.raw->disconnectFromHost(); // after the answer has gone out
    }
    Q_EMIT upgradeRequestReceived(id);
}

void TestWebSocketServer::ended(int id)
{
    Connection& connection = m_connections[id];
    // Both the raw and the WebSocket disconnect paths lead here, and this guard lets
    // connectionClosed fire only once per connection.
    if (!connection.open)
        return;
    connection.open = false;
    connection.closedByClient = !connection.serverClosing;
    Q_EMIT connectionClosed(id);
}

void TestWebSocketServer::later(int id, int delayMs, std::function<void(Connection&)> action)
{
    auto run = [this, id, action = std::move(action)] {
        const auto found = m_connections.find(id);
        // The check happens when the action runs, so a delayed action on a connection that has
        // closed since is warned about and dropped.
        if (found == m_connections.end() || !found->second.open) {
            qWarning() << "TestWebSocketServer: no open connection" << id;
            return;
        }
        action(found->second);
    };
    // With a delay of 0 the action runs before this returns; a timer with this as context never
    // fires after the server is destroyed.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, this, std::move(run));
    else
        run();
}

void TestWebSocketServer::sendText(int connection, const QString& text, int delayMs)
{
    later(connection, delayMs, [text](Connection& c) {
        // Ignored and refused connections have no WebSocket, so sending on them does nothing.
        if (c.socket)
            c.socket->sendTextMessage(text);
    });
}

void TestWebSocketServer::sendBinary(int connection, const QByteArray& data, int delayMs)
{
    later(connection, delayMs, [data](Connection& c) {
        if (c.socket)
            c.socket->sendBinaryMessage(data);
    });
}

void TestWebSocketServer::close(int connection, int code,
                                const QString& reason, int delayMs)
{
    later(connection, delayMs, [code, reason](Connection& c) {
        c.serverClosing = true;
        if (c.socket)
            c.socket->close(QWebSocketProtocol::CloseCode(code), reason);
        else if (c.raw)
            c.raw->disconnectFromHost();
    });
}

void TestWebSocketServer::drop(int connection, int delayMs)
{
    later(connection, delayMs, [](Connection& c) {
        c.serverClosing = true;
        if (c.socket) {
            // Flushing first lets frames already queued by earlier sends reach the client before
            // the abort.
            c.socket->flush();
            c.socket->abort();
        } else if (c.raw) {
            c.raw->abort();
        }
    });
}

} // namespace cw::test
