#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>
#include <map>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace cw::test {

class LoopbackTcpServer;

struct WebSocketMessage {
    int connection = 0;
    bool binary = false;
    QByteArray payload; // UTF-8 for text messages

    QString text() const { return QString::fromUtf8(payload); }
};

// A scripted WebSocket server on loopback (ws, or wss with the test certificate). Tests see
// every upgrade request as sent (headers included, so "which key did the client present" is
// checkable), every message, and can make the server talk, close, drop, refuse or stay
// silent at any point, to exercise the client's error paths as well as its happy path.
//
// Connections are numbered 1, 2, ... in the order they arrive. Script replies from the
// signals, e.g.
//     connect(&server, &TestWebSocketServer::messageReceived, [&](const WebSocketMessage& m) {
//         server.sendText(m.connection, QStringLiteral("{\"type\":\"ack\"}"));
//     });
class TestWebSocketServer : public QObject {
    Q_OBJECT
public:
    enum class Scheme { Ws, Wss };

    explicit TestWebSocketServer(Scheme scheme = Scheme::Ws, QObject* parent = nullptr);
    ~TestWebSocketServer() override;

    bool isListening() const;
    QString errorString() const;
    quint16 port() const;
    // ws(s)://127.0.0.1:PORT/path
    QUrl url(const QString& path = QStringLiteral("/")) const;
    // The same with host "localhost", the name the test certificate is issued to.
    QUrl localhostUrl(const QString& path = QStringLiteral("/")) const;

    // What happens to the upgrade request of connections that arrive from now on.
    void acceptUpgrades(); // the default
    // Keep the connection (and TLS) open but never answer, so the client has to time out.
    void ignoreUpgrades();
    // Answer with a plain HTTP status (401, 503, ...) and close, as a server refusing the key.
    void refuseUpgrades(int status, const QByteArray& body = {});

    // Every connection that reached the server, refused and ignored ones included.
    int connectionCount() const { return m_nextId - 1; }
    // The upgrade request as received (rawHeader() is case-insensitive); empty until its
    // headers have arrived.
    QNetworkRequest upgradeRequest(int connection) const;
    bool isUpgraded(int connection) const;
    bool isOpen(int connection) const;
    // True once the client closed or dropped the connection (not when the server did).
    bool wasClosedByClient(int connection) const;
    // The close code and reason from the client's close frame (1006, abnormal, when it just
    // dropped the connection). Plain ints: application codes 4000-4999 lie outside Qt's enum.
    int closeCodeFromClient(int connection) const;
    QString closeReasonFromClient(int connection) const;

    QList<WebSocketMessage> messages() const { return m_messages; }
    QStringList textMessages(int connection) const;

    // Scripted actions on an upgraded connection; delayMs > 0 runs them later on a real
    // timer (keep it short), in the order they were asked for when the delays are equal.
    void sendText(int connection, const QString& text, int delayMs = 0);
    void sendBinary(int connection, const QByteArray& data, int delayMs = 0);
    void close(int connection, int code = QWebSocketProtocol::CloseCodeNormal,
               const QString& reason = {}, int delayMs = 0);
    // Cut the TCP connection without a close frame, after what was sent so far has gone out.
    void drop(int connection, int delayMs = 0);

Q_SIGNALS:
    // The upgrade request of a connection has arrived (whatever the server does with it).
    void upgradeRequestReceived(int connection);
    // The upgrade succeeded; the connection can carry messages.
    void clientConnected(int connection);
    void messageReceived(const cw::test::WebSocketMessage& message);
    // The connection ended, whichever side ended it.
    void connectionClosed(int connection);

private:
    enum class Policy { Accept, Ignore, Refuse };
    struct Connection {
        Policy policy = Policy::Accept;
        int refuseStatus = 0;
        QByteArray refuseBody;
        QPointer<QTcpSocket> raw;
        QPointer<QWebSocket> socket;
        QNetworkRequest request;
        QByteArray head; // what arrived of an ignored or refused upgrade request
        bool upgraded = false;
        bool open = true;
        bool serverClosing = false;
        bool closedByClient = false;
        bool closeFrameFromClient = false;
        int closeCode = QWebSocketProtocol::CloseCodeAbnormalDisconnection;
        QString closeReason;
    };

    QUrl makeUrl(const QString& host, const QString& path) const;
    void accept(QTcpSocket* socket);
    void adopt();
    void readUnanswered(int id);
    void ended(int id);
    void later(int id, int delayMs, std::function<void(Connection&)> action);

    Scheme m_scheme;
    LoopbackTcpServer* m_listener = nullptr;
    QWebSocketServer* m_upgrader = nullptr;
    QString m_error;
    Policy m_policy = Policy::Accept;
    int m_refuseStatus = 0;
    QByteArray m_refuseBody;
    std::map<int, Connection> m_connections;
    std::map<quint16, int> m_byPeerPort; // handed to the upgrader, not yet upgraded
    QList<WebSocketMessage> m_messages;
    int m_nextId = 1;
};

} // namespace cw::test
