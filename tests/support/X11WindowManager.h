#pragma once

// A window manager for tests on the harness's X server: the one running, or else openbox in
// the configuration it ships (mouse bindings that focus and raise on click), the way users
// meet it. Tests that need one (focus on click, moving a window by its own request) hold this.

#include "support/ProcessEnd.h"
#include "support/Services.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace cw::test {

// Whether a window manager runs now. The root's check window must still exist: a window
// manager that has ended leaves the property behind.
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
    // Starts openbox unless a window manager runs. Fails the calling test where one is
    // required (CI) and cannot be had; elsewhere running() tells.
    void start()
    {
        if ((m_running = windowManagerRunning()))
            return;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            if (servicesRequired())
                QFAIL("openbox is missing (scripts/setup installs it)");
            qWarning("openbox is not installed: going on without a window manager");
            return;
        }
        // The configuration openbox ships, not a trimmed one: a user's own starts from it.
        const QString rc = QStringLiteral("/etc/xdg/openbox/rc.xml");
        if (!QFile::exists(rc))
            QFAIL("openbox's default configuration is missing (scripts/setup installs openbox)");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path()); // no user file read
        m_process.setProcessEnvironment(environment);
        m_process.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), rc});
        QVERIFY(m_process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning() || m_process.state() != QProcess::Running, 10000);
        m_running = windowManagerRunning();
        if (!m_running)
            qWarning("openbox did not start: going on without a window manager");
    }

    // Ends the window manager this object started (one that ran before is left alone).
    void stop() { endProcess(m_process); }

    ~X11WindowManager() { stop(); }

    bool running() const { return m_running; }

private:
    QProcess m_process;
    QTemporaryDir m_config;
    bool m_running = false;
};

} // namespace cw::test
