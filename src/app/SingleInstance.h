#pragma once

#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QLocalServer;
class QTimer;

namespace cw {

// One running Cuewright per data folder. The running one holds a lock file inside its data
// folder and listens on a local socket in the user's private runtime folder, named after the
// data folder, so another session of the same user with its own home runs its own Cuewright
// and no other user can take the name first. A later launch sends "show", waits for the answer
// and exits: the way back to the overlay where there is no tray and no global shortcut.
// Connections that say nothing are closed after a short while and only a few are served at
// once; when the server fails (out of descriptors, say) it listens again.
//
// The lock, not the socket, says who runs, and it lives with the data it guards: launches
// whose environments differ (no XDG_RUNTIME_DIR after su or in cron, another state folder,
// the home reached through a link) find different runtime folders, or none, but the same lock.
// Both names come from the data folder's resolved path. A running instance that is slow to
// answer (a stopped or busy process), or that listens where this launch does not look, keeps
// its lock, so a later launch never takes its socket away and never becomes a second instance
// beside it; the lock of a process that died is free, and its socket file is a leftover to
// replace.
//
// A data folder can be unable to hold a lock without anyone holding it: a read-only mount, a
// folder the user may not write, a home on a file system without locks (NFS without a lock
// manager). The launch then runs on a lock named after the data folder in its private runtime
// folders (the runtime folder, and the short one in /tmp, which every launch of this user on
// this computer finds whatever its environment). Every launch takes those as well where it
// can, so a copy running on them and a copy that could lock the data folder (it was made
// writable meanwhile, say) never run side by side; a lock any other copy holds, wherever, ends
// the launch.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int idleTimeoutMs = 2000;
        int maxConnections = 8;
        // How often a server that stopped listening is looked for.
        int watchIntervalMs = 2000;
    };

    // What keeps a folder from holding this user's socket and locks, for the user to put right.
    struct FolderProblem {
        enum class Kind {
            link,
            notAFolder,
            anotherUsers,
            // Others may enter it (`mode`).
            openToOthers,
            // This user may not make files in it (`mode`).
            notWritable,
            // The system's reason, `error`.
            other,
        };
        QString folder;
        Kind kind = Kind::other;
        int mode = 0;  // its permission bits
        int error = 0; // errno
        bool operator==(const FolderProblem&) const = default;
    };

    // Where an instance listens and what it locks; a name is empty where no usable place exists.
    struct Names {
        QString socket;
        QString lock;
        // The locks in the private runtime folders: what runs where the data folder cannot
        // hold `lock`.
        QStringList runtimeLocks;
        // The private runtime folders that could not be used, so hold no lock: why, for a
        // launch that finds nothing to lock or cannot reach the running copy.
        QList<FolderProblem> unusableFolders;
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
    // folder's resolved path, in runtimeFolder() when a socket's address has room for it there,
    // otherwise in shortRuntimeFolder(); empty when there is no private folder to put it in.
    static QString socketName(const QString& dataDirectory, const QString& sharedTemporary = QStringLiteral("/tmp"));
    // The lock file inside the data folder `dataDirectory`, by its resolved path.
    static QString lockName(const QString& dataDirectory);
    // The locks for `dataDirectory` in runtimeFolder() and shortRuntimeFolder(), each named
    // after the folder's resolved path, as the socket is; none where neither folder is usable.
    static QStringList runtimeLockNames(const QString& dataDirectory,
                                        const QString& sharedTemporary = QStringLiteral("/tmp"));
    // Why `folder` is not a folder of this user's that nobody else may enter and this user may
    // make files in; nothing when it is one.
    static std::optional<FolderProblem> folderProblem(const QString& folder);
    // All of them, for the data folder `dataDirectory`, which is made (0700) when missing: its
    // resolved path is the same for every launch only once it exists.
    static Names names(const QString& dataDirectory, const QString& sharedTemporary = QStringLiteral("/tmp"));

    // True when a running instance answered the message.
    bool notifyRunning(int timeoutMs = 2000) const;
    // After notifyRunning() failed: the folders that keep the socket from being reached (its
    // folder, which the running copy could not listen in or this launch cannot enter, or where
    // there is no socket name, the runtime folders that could not be used); none when a
    // folder is not why (the running copy is slow, stopped, or listens elsewhere).
    QList<FolderProblem> unreachableBecause() const;
    // Takes the locks and starts listening; a socket left behind by a run that ended is
    // replaced. False when another instance holds a lock (heldByAnother(): this launch must
    // not run beside it), when no lock can be taken at all (lockProblem() says why: nothing
    // shows that no other instance runs, so this launch must not run either) or when it
    // cannot listen (holdsLock(): the app still runs, only unreachable for later launches).
    bool listen();
    bool isListening() const;
    // The last listen() found a lock held by a live instance.
    bool heldByAnother() const { return m_heldByAnother; }
    bool holdsLock() const { return !m_locks.empty(); }
    // Holds only runtime-folder locks: the data folder could not hold its own (lockProblem()
    // says why).
    bool runsOnRuntimeLock() const { return holdsLock() && !m_lockProblem.isEmpty(); }
    // Why the data folder could not hold the lock, when no other instance held it.
    QString lockProblem() const { return m_lockProblem; }
    // Why the private runtime folders hold none of this launch's locks, as far as they do not.
    QList<FolderProblem> runtimeProblems() const { return m_runtimeProblems; }
    int connectionCount() const { return m_connections; }

Q_SIGNALS:
    void activated();

private:
    static bool isPrivateFolder(const QString& path);
    static QString shortRuntimePath(const QString& sharedTemporary);
    bool lock();
    bool listenNow();
    void accept();

    static QString resolved(const QString& dataDirectory);
    static QString baseName(const QString& dataDirectory);

    QString m_name;
    QString m_lockName;
    QStringList m_runtimeLocks;
    QList<FolderProblem> m_unusableFolders;
    QList<FolderProblem> m_runtimeProblems;
    std::vector<int> m_locks; // the lock files, held while this instance runs
    bool m_heldByAnother = false;
    QString m_lockProblem;
    Limits m_limits;
    QLocalServer* m_server = nullptr;
    QTimer* m_watch = nullptr;
    int m_connections = 0;
};

} // namespace cw
