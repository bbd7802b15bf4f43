#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace cw {

// One running Cuewright per user (and per data folder: a mock run is separate). The running
// one listens on a local socket only its user may open; a later launch sends it "show" and
// exits, which is the way back to the overlay where there is no tray and no global shortcut.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // The socket name for this user and data folder (a mock run and the guide preview each
    // have their own).
    static QString socketName(bool mock, bool onboardingPreview = false);

    // True when a running instance took the message.
    bool notifyRunning(int timeoutMs = 2000) const;
    // Starts listening; a socket left behind by a crashed run is replaced. False when it
    // cannot listen at all (the app still runs, only unreachable for later launches).
    bool listen();

Q_SIGNALS:
    void activated();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace cw
