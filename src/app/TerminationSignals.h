#pragma once

#include <QObject>

class QSocketNotifier;

namespace cw {

// SIGTERM, SIGINT and SIGHUP arrive as a signal on the GUI thread: the handler only writes the signal
// number to a pipe that a socket notifier watches. The signals are caught, never ignored, so a
// child started later still gets the default disposition. SIGPIPE is ignored: a peer that goes
// away shows as a write error instead of ending the process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signal);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace cw
