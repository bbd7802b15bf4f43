#include "app/SingleInstance.h"

#include "core/AppPaths.h"
#include "core/DebugLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace cw {

namespace {

const QByteArray showMessage = QByteArrayLiteral("show\n");
// What the running instance answers: only a peer that says this has taken the message.
const QByteArray shownReply = QByteArrayLiteral("shown\n");

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : SingleInstance(name, Limits{}, parent) {}

SingleInstance::SingleInstance(const QString& name, Limits limits, QObject* parent)
    : QObject(parent), m_name(name), m_limits(limits)
{
}

QString SingleInstance::socketName(const QString& dataDirectory)
{
    // Qt checks that this folder belongs to the user and is private, and makes a private one
    // when XDG_RUNTIME_DIR is missing or unusable.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(QFileInfo(dataDirectory).absoluteFilePath()).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return runtime + QStringLiteral("/cuewright-") + QString::fromLatin1(digest);
}

QString SingleInstance::socketName(bool mock, bool onboardingPreview)
{
    QString folder = AppPaths::dataDirectory(mock);
    if (onboardingPreview)
        folder += QStringLiteral("#onboarding-preview");
    return socketName(folder);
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
    QByteArray reply;
    while (reply.size() < shownReply.size() && socket.waitForReadyRead(timeoutMs))
        reply += socket.read(shownReply.size() - reply.size());
    return reply == shownReply;
}

bool SingleInstance::listen()
{
    if (!listenNow())
        return false;
    // Qt's server stops for good when accepting fails (and removes its socket), and a socket
    // file someone removed leaves it listening where nobody can reach it: both are looked
    // after and the server opened again.
    m_watch = new QTimer(this);
    m_watch->setInterval(m_limits.watchIntervalMs);
    connect(m_watch, &QTimer::timeout, this, [this] {
        if (m_server && m_server->isListening() && QFileInfo::exists(m_server->fullServerName()))
            return;
        DebugLog::log(QStringLiteral("app.single_instance_relisten"));
        listenNow();
    });
    m_watch->start();
    return true;
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

bool SingleInstance::listenNow()
{
    // The old server is closed first: closing removes the socket file, which must not be
    // the new server's.
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(m_limits.maxConnections);
    if (!m_server->listen(m_name)) {
        // Nobody answered before, so the socket file is a leftover (in a folder only this
        // user can write).
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [self = QPointer(this)] {
            if (self)
                --self->m_connections;
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing is not waited for.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start(m_limits.idleTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < 64)
                return;
            // Only the one known message counts; anything else closes the connection.
            const QByteArray line = socket->readLine(64);
            if (line == showMessage) {
                socket->write(shownReply);
                socket->flush();
                Q_EMIT activated();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace cw
