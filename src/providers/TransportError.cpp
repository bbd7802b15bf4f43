/*
 * Maps Qt reply errors to the fixed set of transport codes, and maps each code to a fixed user
 * message. The text shown depends only on the code, never on wording from Qt or the server.
 */
#include "providers/TransportError.h"

namespace cw {

QString TransportError::messageFor(Code code)
{
    switch (code) {
    case Code::timedOut: return QStringLiteral("The request timed out.");
    case Code::cannotConnect: return QStringLiteral("Could not connect to the server.");
    case Code::hostNotFound: return QStringLiteral("A server with the specified hostname could not be found.");
    case Code::connectionLost: return QStringLiteral("The network connection was lost.");
    case Code::secureConnectionFailed:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case Code::other: break;
    }
    // Code::other, and any value outside the enum, falls through to the generic message.
    return QStringLiteral("The network request failed.");
}

TransportError::Code TransportError::codeFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return Code::cannotConnect;
    case QNetworkReply::HostNotFoundError: return Code::hostNotFound;
    case QNetworkReply::TimeoutError: return Code::timedOut;
    case QNetworkReply::SslHandshakeFailedError: return Code::secureConnectionFailed;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return Code::connectionLost;
    default: break;
    }
    // The proxy's errors: the server was not reached.
    const int code = int(error);
    // Qt numbers its proxy errors from 101 to 199 (ProxyConnectionRefusedError is 101). All of
    // them count as cannotConnect, and any other unlisted error counts as other.
    return code >= 101 && code <= 199 ? Code::cannotConnect : Code::other;
}

} // namespace cw
