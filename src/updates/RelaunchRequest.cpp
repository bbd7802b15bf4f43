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
    static const QString waiter = QStringLiteral(
        "pid=\"$1\"; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; done; exec \"$@\"");
    QStringList words{QStringLiteral("-c"), waiter, QStringLiteral("cuewright-relaunch"), QString::number(oldProcess),
                      program};
    words += arguments;
    return QProcess::startDetached(QStringLiteral("/bin/sh"), words);
}

bool RelaunchRequest::perform() const { return perform(QCoreApplication::applicationPid()); }

} // namespace cw
