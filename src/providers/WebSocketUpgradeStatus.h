#pragma once

#include <QAbstractSocket>
#include <QString>

#include <optional>

namespace cw {

// The HTTP status a server answered a WebSocket upgrade with, when it refused it. Qt 6.4's
// QWebSocket has no accessor for it: a refused upgrade surfaces only as ConnectionRefusedError
// whose errorString() reads "...Unhandled http status code: 401 (Unauthorized).", so the
// status is read back from that text. nullopt for any other error (a refused TCP connection
// is also ConnectionRefusedError, without a status).
std::optional<int> webSocketUpgradeStatus(QAbstractSocket::SocketError error, const QString& errorString);

} // namespace cw
