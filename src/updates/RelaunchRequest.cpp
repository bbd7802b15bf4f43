#include "updates/RelaunchRequest.h"

#include <QCoreApplication>
#include <QProcess>

namespace cw {

QStringList RelaunchRequest::currentArguments()
{
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

bool RelaunchRequest::perform(qint64 oldProcess) const
{
    if (program.isEmpty() || oldProcess <= 0)
        return false;
    // Waits while the process exists and is not a zombie (a parent that has not reaped it
    // yet must not hold the new version back).
    static const QString waiter = QStringLiteral(
        "pid=\"$1\"; shift; "
        "alive() { s=$(cat \"/proc/$pid/stat\" 2>/dev/null) || return 1; s=${s##*) }; [ \"${s%% *}\" != Z ]; }; "
        "while alive; do sleep 0.2; done; exec \"$@\"");
    QStringList words{QStringLiteral("-c"), waiter, QStringLiteral("cuewright-relaunch"), QString::number(oldProcess),
                      program};
    words += arguments;
    return QProcess::startDetached(QStringLiteral("/bin/sh"), words);
}

bool RelaunchRequest::perform() const { return perform(QCoreApplication::applicationPid()); }

} // namespace cw
