#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QTimer;

namespace cw {

// One running Cuewright per data folder. The running one listens on a local socket in the
// user's private runtime folder, named after its data folder, so another session of the same
// user with its own home runs its own Cuewright and no other user can take the name first.
// A later launch sends "show", waits for the answer and exits: the way back to the overlay
// where there is no tray and no global shortcut. Connections that say nothing are closed
// after a short while and only a few are served at once; when the server fails (out of
// descriptors, say) it listens again.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int idleTimeoutMs = 2000;
        int maxConnections = 8;
        // How often a server that stopped listening is looked for.
        int watchIntervalMs = 2000;
    };

    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    SingleInstance(const QString& name, Limits limits, QObject* parent = nullptr);

    // The socket for the data folder `dataDirectory`: a full path in the private runtime
    // folder ($XDG_RUNTIME_DIR, or Qt's private fallback), the name derived from the folder.
    static QString socketName(const QString& dataDirectory);
    // The same for this run's data folder (a mock run and the guide preview each have their own).
    static QString socketName(bool mock, bool onboardingPreview = false);

    // True when a running instance answered the message.
    bool notifyRunning(int timeoutMs = 2000) const;
    // Starts listening; a socket left behind by a crashed run is replaced. False when it
    // cannot listen at all (the app still runs, only unreachable for later launches).
    bool listen();
    bool isListening() const;
    int connectionCount() const { return m_connections; }

Q_SIGNALS:
    void activated();

private:
    bool listenNow();
    void accept();

    QString m_name;
    Limits m_limits;
    QLocalServer* m_server = nullptr;
    QTimer* m_watch = nullptr;
    int m_connections = 0;
};

} // namespace cw
