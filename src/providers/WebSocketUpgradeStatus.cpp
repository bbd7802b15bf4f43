#include "providers/WebSocketUpgradeStatus.h"

#include <QRegularExpression>

namespace cw {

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
