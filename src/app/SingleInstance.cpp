#include "app/SingleInstance.h"

#include "core/AppPaths.h"
#include "core/DebugLog.h"
#include "support/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cw {

namespace {

const QByteArray showMessage = QByteArrayLiteral("show\n");
// What the running instance answers: only a peer that says this has taken the message.
const QByteArray shownReply = QByteArrayLiteral("shown\n");

// Opens and locks the lock file `path`: its descriptor, or -1 with errno saying why.
int takeLock(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Close-on-exec: a child (the inference program, a relaunch) must not keep it held.
    // Opened for writing where it can be: NFS grants an exclusive lock only then.
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // A folder this launch cannot write (a read-only mount) may still hold the file an
        // earlier run made, and a lock on it meets every copy that runs on this folder.
        const int refused = errno;
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            errno = refused;
    }
    if (fd < 0)
        return -1;
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int refused = errno;
        ::close(fd);
        errno = refused;
        return -1;
    }
    return fd;
}

} // namespace

SingleInstance::SingleInstance(Names names, QObject* parent) : SingleInstance(std::move(names), Limits{}, parent) {}

SingleInstance::SingleInstance(Names names, Limits limits, QObject* parent)
    : QObject(parent), m_name(std::move(names.socket)), m_lockName(std::move(names.lock)),
      m_runtimeLocks(std::move(names.runtimeLocks)), m_unusableFolders(std::move(names.unusableFolders)),
      m_limits(limits)
{
}

SingleInstance::~SingleInstance()
{
    // The server first: closing it removes the socket file by name, which must not be the
    // file of a launch that took the lock a moment later.
    delete m_server;
    m_server = nullptr;
    // Closing releases the lock. The lock file stays: removing it could let two launches
    // lock two different files of the same name.
    for (const int lock : m_locks)
        ::close(lock);
}

QString SingleInstance::runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    const QString own = AppPaths::logsDirectory() + QStringLiteral("/runtime");
    if (files::makePrivateFolder(own) && isPrivateFolder(own))
        return own;
    return {};
}

QString SingleInstance::shortRuntimeFolder(const QString& sharedTemporary)
{
    // Anyone may make a name in /tmp: the folder is ours only when it is a folder (not a link)
    // that this user owns and nobody else may enter, whoever made it.
    const QString folder = shortRuntimePath(sharedTemporary);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(folder) ? folder : QString();
}

QString SingleInstance::shortRuntimePath(const QString& sharedTemporary)
{
    return sharedTemporary + QStringLiteral("/cuewright-%1").arg(::geteuid());
}

bool SingleInstance::isPrivateFolder(const QString& path)
{
    struct stat info {};
    return path.startsWith(QLatin1Char('/')) && ::lstat(QFile::encodeName(path).constData(), &info) == 0
           && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<SingleInstance::FolderProblem> SingleInstance::folderProblem(const QString& folder)
{
    using Kind = FolderProblem::Kind;
    FolderProblem problem{folder};
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        problem.error = errno;
        return problem;
    }
    problem.mode = int(info.st_mode & 07777);
    if (S_ISLNK(info.st_mode)) {
        problem.kind = Kind::link;
    } else if (!S_ISDIR(info.st_mode)) {
        problem.kind = Kind::notAFolder;
    } else if (info.st_uid != ::geteuid()) {
        problem.kind = Kind::anotherUsers;
    } else if ((info.st_mode & 077) != 0) {
        problem.kind = Kind::openToOthers;
    } else if (::access(native.constData(), W_OK | X_OK) != 0) {
        // Its mode, where that is why; anything else (a read-only mount) in the system's words.
        problem.error = errno;
        if (problem.error == EACCES)
            problem.kind = Kind::notWritable;
    } else {
        return std::nullopt;
    }
    return problem;
}

QString SingleInstance::resolved(const QString& dataDirectory)
{
    // The same folder reached through a link is the same data: one name for both. A folder
    // that cannot be made keeps its path as written (and gets no lock).
    const QString canonical = QFileInfo(dataDirectory).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(dataDirectory).absoluteFilePath()) : canonical;
}

QString SingleInstance::baseName(const QString& dataDirectory)
{
    const QByteArray digest =
        QCryptographicHash::hash(resolved(dataDirectory).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("/cuewright-") + QString::fromLatin1(digest);
}

QString SingleInstance::socketName(const QString& dataDirectory, const QString& sharedTemporary)
{
    const QString name = baseName(dataDirectory);
    // A local socket's address holds 108 bytes, and a private socket needs a few more for
    // itself (Qt refuses such a path past 102): a runtime folder in a deep home (no
    // XDG_RUNTIME_DIR, a long user or home name) leaves no room for the name, and a later
    // launch could then never reach this one. The short folder in /tmp takes over then.
    const auto fits = [&name](const QString& folder) {
        return !folder.isEmpty()
               && QFile::encodeName(folder + name).size() + 8 <= qsizetype(sizeof(sockaddr_un::sun_path));
    };
    const QString runtime = runtimeFolder();
    if (fits(runtime))
        return runtime + name;
    const QString fallback = shortRuntimeFolder(sharedTemporary);
    if (fits(fallback))
        return fallback + name;
    return {};
}

QString SingleInstance::lockName(const QString& dataDirectory)
{
    return resolved(dataDirectory) + QStringLiteral("/cuewright.lock");
}

QStringList SingleInstance::runtimeLockNames(const QString& dataDirectory, const QString& sharedTemporary)
{
    const QString name = baseName(dataDirectory) + QStringLiteral(".lock");
    QStringList locks;
    for (const QString& folder : {runtimeFolder(), shortRuntimeFolder(sharedTemporary)})
        if (!folder.isEmpty() && !locks.contains(folder + name))
            locks.append(folder + name);
    return locks;
}

SingleInstance::Names SingleInstance::names(const QString& dataDirectory, const QString& sharedTemporary)
{
    files::makePrivateFolder(dataDirectory);
    Names names{socketName(dataDirectory, sharedTemporary), lockName(dataDirectory),
                runtimeLockNames(dataDirectory, sharedTemporary), {}};
    // The runtime folder named is the one in the state folder, which Cuewright makes itself
    // where the session gives none it can use.
    const QStringList unusable{runtimeFolder().isEmpty() ? AppPaths::logsDirectory() + QStringLiteral("/runtime")
                                                         : QString(),
                               shortRuntimeFolder(sharedTemporary).isEmpty() ? shortRuntimePath(sharedTemporary)
                                                                             : QString()};
    for (const QString& folder : unusable)
        if (!folder.isEmpty())
            if (const auto problem = folderProblem(folder))
                names.unusableFolders.append(*problem);
    return names;
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    // Runs before the event loop, at launch only: a short wait for a peer that answers at once.
    if (m_name.isEmpty())
        return false;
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

QList<SingleInstance::FolderProblem> SingleInstance::unreachableBecause() const
{
    if (m_name.isEmpty())
        return m_unusableFolders;
    // A socket this launch can see: the running copy listened, and is slow or stopped.
    struct stat info {};
    if (::stat(QFile::encodeName(m_name).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        return {};
    const auto problem = folderProblem(QFileInfo(m_name).absolutePath());
    return problem ? QList<FolderProblem>{*problem} : QList<FolderProblem>{};
}

bool SingleInstance::lock()
{
    if (!m_locks.empty())
        return true;
    m_heldByAnother = false;
    m_lockProblem.clear();
    m_runtimeProblems.clear();
    if (m_lockName.isEmpty())
        m_lockProblem = QStringLiteral("no data folder");
    QStringList paths = m_runtimeLocks;
    if (!m_lockName.isEmpty())
        paths.prepend(m_lockName);
    for (const QString& path : paths) {
        const int fd = takeLock(path);
        if (fd >= 0) {
            m_locks.push_back(fd);
            continue;
        }
        if (errno == EWOULDBLOCK) {
            // Another copy runs on this folder, whichever lock it holds.
            m_heldByAnother = true;
            m_lockProblem.clear();
            m_runtimeProblems.clear();
            for (const int lock : std::exchange(m_locks, {}))
                ::close(lock);
            return false;
        }
        const int error = errno;
        if (path == m_lockName) {
            m_lockProblem = QString::fromLocal8Bit(std::strerror(error));
            continue;
        }
        // The folder, where it is why; else the system's reason (no locks on its file system).
        const QString folder = QFileInfo(path).absolutePath();
        m_runtimeProblems.append(folderProblem(folder).value_or(FolderProblem{folder, FolderProblem::Kind::other, 0, error}));
    }
    m_runtimeProblems += m_unusableFolders;
    return !m_locks.empty();
}

bool SingleInstance::listen()
{
    if (!lock()) {
        if (m_heldByAnother)
            DebugLog::log(QStringLiteral("app.single_instance_held"));
        return false;
    }
    if (runsOnRuntimeLock())
        DebugLog::log(QStringLiteral("app.single_instance_runtime_lock reason=%1").arg(m_lockProblem));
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
    m_server = nullptr;
    if (m_name.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(m_limits.maxConnections);
    if (!m_server->listen(m_name)) {
        // This instance holds the lock, so no live Cuewright owns the socket file: it is a
        // leftover (in a folder only this user can write).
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
