#pragma once

#include <QString>
#include <QStringList>

namespace cw {

// Starting the new version once the old process has ended. The updater makes one when the
// installed update is switched on; the application shell performs it after its own shutdown
// (stop listening, save the session, quit the event loop), so the two never run together.
struct RelaunchRequest {
    QString program;
    QStringList arguments;

    // The arguments this process was started with, for the new one.
    static QStringList currentArguments();

    // Starts, detached, a small waiter that polls until process `oldProcess` is gone (or only a
    // zombie) and then
    // executes `program` with `arguments`. Nothing is interpolated into a command line: the
    // pid, the program and each argument are passed as separate words. False when the waiter
    // could not start.
    bool perform(qint64 oldProcess) const;
    bool perform() const;
};

} // namespace cw
