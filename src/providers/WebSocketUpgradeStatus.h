#pragma once

#include <QAbstractSocket>
#include <QString>

#include <optional>

class QWebSocket;

namespace cw {

// The HTTP status a server answered a WebSocket upgrade with. Qt 6.4's QWebSocket has no
// accessor for it, and reports a refused upgrade only as ConnectionRefusedError with a
// translatable text: "Unknown error condition" for a 400, "Unhandled http status code: 401
// (Unauthorized)." for most others. So the answer is kept on the transport socket QWebSocket
// drives (the TLS socket it owns): once that socket is ready for the upgrade request, a read
// transaction starts on it, which QWebSocket's own reading of the answer does not disturb;
// an accepted upgrade commits it, a refused one rolls it back and the status line is read
// again.
//
// Call keepUpgradeAnswer() right after QWebSocket::open(); false when the transport could not
// be found (the text fallback below then still applies).
bool keepUpgradeAnswer(QWebSocket* socket);
// From the socket's error handler: the status of the refused upgrade's answer, if one came.
std::optional<int> refusedUpgradeStatus(QWebSocket* socket);

// The status read back from Qt's English error text: the fallback when the answer itself
// could not be watched. nullopt for any other error (a refused TCP connection is also
// ConnectionRefusedError, without a status).
std::optional<int> webSocketUpgradeStatus(QAbstractSocket::SocketError error, const QString& errorString);

// The status of an HTTP status line ("HTTP/1.1 403 Forbidden"), or nullopt.
std::optional<int> httpStatusLineCode(const QByteArray& line);

} // namespace cw
