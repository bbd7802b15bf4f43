#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QTimer;

namespace cw {

// One running Cuewright per data folder. The running one holds a lock file in the user's
// private runtime folder and listens on a local socket, both named after its data folder, so
// another session of the same user with its own home runs its own Cuewright and no other user
// can take the name first. A later launch sends "show", waits for the answer and exits: the
// way back to the overlay where there is no tray and no global shortcut. Connections that say
// nothing are closed after a short while and only a few are served at once; when the server
// fails (out of descriptors, say) it listens again.
//
// The lock, not the socket, says who runs: a running instance that is slow to answer (a
// stopped or busy process) keeps its lock, so a later launch never takes its socket away
// and never becomes a second instance beside it; the lock of a process that died is free,
// and its socket file is a leftover to replace. The lock never follows the socket into the
// shared temporary folder: a name there can be made first by anyone, and a launch that could
// not use it would have nothing to lock and run beside the first.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int idleTimeoutMs = 2000;
        int maxConnections = 8;
        // How often a server that stopped listening is looked for.
        int watchIntervalMs = 2000;
    };

    // Where an instance listens and what it locks; a name is empty where no usable place exists.
    struct Names {
        QString socket;
        QString lock;
    };

    explicit SingleInstance(Names names, QObject* parent = nullptr);
    SingleInstance(Names names, Limits limits, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR when it is a folder of this user's that nobody else may enter;
    // otherwise "runtime" in the application's state folder, made 0700 (a fixed name in the
    // shared temporary folder could be made first by another user). Empty when neither is
    // usable.
    static QString runtimeFolder();
    // "<sharedTemporary>/cuewright-<uid>", made 0700 when missing; empty unless it is a folder
    // this user owns and nobody else may enter. For a socket that runtimeFolder() has no room
    // for. The shared temporary folder is /tmp: TMPDIR may be as deep as the runtime folder.
    static QString shortRuntimeFolder(const QString& sharedTemporary = QStringLiteral("/tmp"));
    // The socket for the data folder `dataDirectory`: a full path, the name derived from the
    // folder, in runtimeFolder() when a socket's address has room for it there, otherwise in
    // shortRuntimeFolder(); empty when there is no private folder to put it in.
    static QString socketName(const QString& dataDirectory, const QString& sharedTemporary = QStringLiteral("/tmp"));
    // The lock for the data folder `dataDirectory`, in runtimeFolder() whatever the socket's
    // place (a file's path has room); empty when there is no runtime folder.
    static QString lockName(const QString& dataDirectory);
    static Names names(const QString& dataDirectory, const QString& sharedTemporary = QStringLiteral("/tmp"));
    // The same for this run's data folder (a mock run and the guide preview each have their own).
    static Names names(bool mock, bool onboardingPreview);

    // True when a running instance answered the message.
    bool notifyRunning(int timeoutMs = 2000) const;
    // Takes the lock and starts listening; a socket left behind by a run that ended is
    // replaced. False when another instance holds the lock (heldByAnother(): this launch
    // must not run beside it) or when it cannot listen at all (the app still runs, only
    // unreachable for later launches).
    bool listen();
    bool isListening() const;
    // The last listen() found the lock held by a live instance.
    bool heldByAnother() const { return m_heldByAnother; }
    int connectionCount() const { return m_connections; }

Q_SIGNALS:
    void activated();

private:
    static bool isPrivateFolder(const QString& path);
    bool lock();
    bool listenNow();
    void accept();

    static QString baseName(const QString& dataDirectory);

    QString m_name;
    QString m_lockName;
    int m_lock = -1; // the lock file, held while this instance runs
    bool m_heldByAnother = false;
    Limits m_limits;
    QLocalServer* m_server = nullptr;
    QTimer* m_watch = nullptr;
    int m_connections = 0;
};

} // namespace cw
