#include "providers/WebSocketUpgradeStatus.h"

#include <QRegularExpression>
#include <QSslSocket>
#include <QWebSocket>
#include <QDebug>


namespace cw {

namespace {

// The status line is short; a server sending more than this before a line feed is not
// answering HTTP.
constexpr qint64 statusLineLimit = 1024;

} // namespace

std::optional<int> httpStatusLineCode(const QByteArray& line)
{
    static const QRegularExpression pattern(QStringLiteral("^HTTP/1\\.[01] ([1-5][0-9]{2})(?: |\\r?$)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

namespace {

QAbstractSocket* transportOf(QWebSocket* socket)
{
    return socket->findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

bool keepUpgradeAnswer(QWebSocket* socket)
{
    QAbstractSocket* transport = transportOf(socket);
    if (!transport)
        return false;
    // QWebSocket writes its request when the transport is ready (encrypted, or connected
    // without TLS); the answer can only come after that.
    const auto begin = [transport] {
        if (transport->isOpen() && !transport->isTransactionStarted())
            transport->startTransaction();
    };
    if (auto* tls = qobject_cast<QSslSocket*>(transport))
        QObject::connect(tls, &QSslSocket::encrypted, socket, begin);
    else
        QObject::connect(transport, &QAbstractSocket::connected, socket, begin);
    // Accepted: from here on the socket carries frames, which need no keeping.
    QObject::connect(socket, &QWebSocket::connected, transport, [transport] {
        if (transport->isTransactionStarted())
            transport->commitTransaction();
    });
    return true;
}

std::optional<int> refusedUpgradeStatus(QWebSocket* socket)
{
    QAbstractSocket* transport = transportOf(socket);
    if (!transport || !transport->isTransactionStarted())
        return std::nullopt;
    transport->rollbackTransaction();
    const QByteArray head = transport->peek(statusLineLimit);
    const qsizetype end = head.indexOf('\n');
    return httpStatusLineCode(end < 0 ? head : head.left(end));
}

std::optional<int> webSocketUpgradeStatus(QAbstractSocket::SocketError error, const QString& errorString)
{
    if (error != QAbstractSocket::ConnectionRefusedError)
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("http status code: ([1-5][0-9]{2})\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(errorString);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

} // namespace cw
