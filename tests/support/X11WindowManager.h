#pragma once

// A window manager on the harness's X server, as users meet one: openbox in the configuration
// it ships (click to focus and raise), started when none runs and ended with its owner.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace cw::test {

// Whether a window manager runs: the root's check window must still exist (one that has ended
// leaves the property behind).
inline bool windowManagerRunning()
{
    const auto xprop = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xprop"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    };
    const QString root = xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    const auto id = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)")).match(root);
    return id.hasMatch()
           && xprop({QStringLiteral("-id"), id.captured(1), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                  .contains(QLatin1String("window id"));
}

class X11WindowManager {
public:
    X11WindowManager() = default;
    X11WindowManager(const X11WindowManager&) = delete;
    X11WindowManager& operator=(const X11WindowManager&) = delete;
    ~X11WindowManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts openbox unless a window manager already runs. Empty when one runs afterwards,
    // otherwise why not (openbox missing or not starting).
    QString ensure()
    {
        if (windowManagerRunning())
            return {};
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        // Its shipped configuration, not a trimmed one: a user's own starts from it.
        const QString rc = QStringLiteral("/etc/xdg/openbox/rc.xml");
        if (openbox.isEmpty() || !QFile::exists(rc))
            return QStringLiteral("openbox is missing (scripts/setup installs it)");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path()); // no user file read
        m_process.setProcessEnvironment(environment);
        m_process.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), rc});
        if (!m_process.waitForStarted())
            return QStringLiteral("openbox did not start");
        QDeadlineTimer deadline(10000);
        while (!windowManagerRunning() && m_process.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(50);
        return windowManagerRunning() ? QString() : QStringLiteral("openbox did not start");
    }

private:
    QProcess m_process;
    QTemporaryDir m_config;
};

} // namespace cw::test
