#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace cw {

// The few X11 window-manager hints Qt has no interface for, set on the panel's own window.
namespace X11WindowState {

// Whether the application runs on the X11 platform plugin.
bool isX11();
// Whether a compositing manager runs on the default screen (translucency and fades work).
bool compositorRunning();
// Before the window is mapped: on all desktops (sticky), skipped by task bars and pagers.
// Qt adds its own states (above, for the stays-on-top flag) to the ones set here.
void prepareUnmapped(QWidget* window);
// The atom names in the window's _NET_WM_STATE, as the X server has them now.
QStringList netWmState(WId window);

} // namespace X11WindowState

} // namespace cw
