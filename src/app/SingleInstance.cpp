#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace cw {

namespace {

const QByteArray showMessage = QByteArrayLiteral("show\n");

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

QString SingleInstance::socketName(bool mock, bool onboardingPreview)
{
    const QString folder = !mock ? QString() : onboardingPreview ? QStringLiteral("-onboarding-preview") : QStringLiteral("-mock");
    return QStringLiteral("cuewright-%1%2").arg(::getuid()).arg(folder);
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    // Runs before the event loop, at launch only: a short wait for a peer that answers at once.
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The peer closes after reading: that is the acknowledgement.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered before, so the socket file is a leftover.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine() && socket->bytesAvailable() < 64)
                    return;
                // Only the one known message counts; anything else closes the connection.
                const QByteArray line = socket->readLine(64);
                if (line == showMessage)
                    Q_EMIT activated();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace cw
