#pragma once

#include <QProcess>

namespace cw::test {

// Ends a helper process a test started: asked to end first, killed when it does not within
// five seconds; nothing when it is not running.
inline void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace cw::test
