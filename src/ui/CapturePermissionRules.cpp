#include "ui/CapturePermissionRules.h"

#include "core/ServiceGuide.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

namespace cw {

CapturePermissionRules::CapturePermissionRules(AppLanguage language, QString appName, QString applicationPath,
                                               QString home)
    : m_language(language)
    , m_appName(appName.trimmed().isEmpty() ? QStringLiteral("Cuewright") : std::move(appName))
    , m_path(abbreviated(applicationPath, home))
{
}

CapturePermissionRules CapturePermissionRules::current(AppLanguage language)
{
    return CapturePermissionRules(language, QGuiApplication::applicationDisplayName(),
                                  QCoreApplication::applicationFilePath(), QDir::homePath());
}

QString CapturePermissionRules::abbreviated(const QString& path, const QString& home)
{
    QString root = QDir::cleanPath(home);
    if (root.isEmpty() || root == QLatin1String("/"))
        return path;
    if (path == root)
        return QStringLiteral("~");
    if (path.startsWith(root + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(root.size());
    return path;
}

QString CapturePermissionRules::title() const
{
    return ServiceGuide::text(QStringLiteral("System audio permission"), QStringLiteral("系统音频权限"), m_language);
}

QString CapturePermissionRules::status() const
{
    return ServiceGuide::text(
        QStringLiteral("No permission is needed on Linux: system audio is recorded from the sound server's monitor of "
                       "your output. In-Person mode only needs the microphone."),
        QStringLiteral("Linux 无需授予权限：系统音频取自声音服务器对输出设备的监听源。现场模式仅需麦克风。"),
        m_language);
}

QString CapturePermissionRules::note() const
{
    return ServiceGuide::text(
        QStringLiteral("%1 runs from %2. If the other side stays silent, check in the sound settings that PipeWire or "
                       "PulseAudio offers a monitor of the output you listen on.")
            .arg(m_appName, m_path),
        QStringLiteral("%1 的运行位置为 %2。若听不到对方声音，请在声音设置中确认 PipeWire 或 PulseAudio 为你使用的输出设备提供了监听源。")
            .arg(m_appName, m_path),
        m_language);
}

} // namespace cw
