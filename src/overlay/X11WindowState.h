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
// Before the window is mapped: on all desktops (sticky), skipped by task bars and pagers, and
// never given the keyboard by the window manager (the input hint is off; the window takes the
// focus itself, see takeFocus). Qt adds its own states (above, for the stays-on-top flag).
void prepareUnmapped(QWidget* window);
// Gives the keyboard focus to the window and returns the window that had it (0: none).
WId takeFocus(QWidget* window);
// Hands the keyboard focus back to a window takeFocus returned, if it still exists.
void returnFocus(WId previous);
// The window holding the keyboard focus now (0: none or the pointer root).
WId focusedWindow();
// Whether a pointer button is held now, as the X server sees it: also while the window
// manager has the pointer (moving a window), when no button event reaches the application.
bool pointerButtonsDown();

// Full-screen windows: whether the window manager's active window is full screen now, and the
// client the window manager stacks topmost (0: unknown).
bool activeWindowIsFullScreen();
WId topmostClient();
// Asks for property changes on the root window (Qt's own selection is kept), and tells whether
// a native event is a change of the active window or of the stacking order, which is how a
// window going full screen or taking the focus shows on the root window.
void watchRootProperties();
bool isStackingChange(const void* xcbEvent);
// The atom names in the window's _NET_WM_STATE, as the X server has them now.
QStringList netWmState(WId window);

} // namespace X11WindowState

} // namespace cw
