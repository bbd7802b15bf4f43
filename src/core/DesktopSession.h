#pragma once

#include <QString>

namespace cw {

// What kind of desktop session the program runs in. Under Wayland (natively, or through
// XWayland, where the program's X11 connection sees only its own windows and the pointer only
// over them) the global pointer cannot be followed and windows cannot place themselves.
namespace DesktopSession {

// From the Qt platform name and the session's XDG_SESSION_TYPE and WAYLAND_DISPLAY.
bool isWayland(const QString& platformName, const QString& sessionType, const QString& waylandDisplay);
// The same for this process (the platform name as QGuiApplication reports it).
bool isWayland(const QString& platformName);

// Why the floating window cannot dock at the screen edge here (English, a key of the text
// table); empty where it can.
QString dockingUnavailableText(bool wayland);

} // namespace DesktopSession

} // namespace cw
