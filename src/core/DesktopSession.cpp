/*
 * Detects a Wayland session from three independent signs and words why docking is unavailable
 * there.
 */
#include "core/DesktopSession.h"

#include <QtGlobal>

namespace cw::DesktopSession {

bool isWayland(const QString& platformName, const QString& sessionType, const QString& waylandDisplay)
{
    // Any one sign suffices: "wayland-egl" matches by prefix, the session type ignores case and
    // spaces, and a non-blank WAYLAND_DISPLAY counts even on the xcb platform.
    return platformName.startsWith(QLatin1String("wayland"))
           || sessionType.trimmed().compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
           || !waylandDisplay.trimmed().isEmpty();
}

bool isWayland(const QString& platformName)
{
    return isWayland(platformName, qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"));
}

QString dockingUnavailableText(bool wayland)
{
    if (!wayland)
        return {};
    return QStringLiteral("Hiding at the screen edge needs an X11 session; the floating window stays in place.");
}

} // namespace cw::DesktopSession
