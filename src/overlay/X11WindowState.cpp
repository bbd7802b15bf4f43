/*
 * Talks to the X server through Qt's Xlib display to set window-manager hints on the panel, move
 * keyboard focus, and read the root window's active-window, stacking and state properties. Every
 * function first gets the display through display(). Off X11 it does nothing and returns false or
 * 0. The temporary error handler and g_badWindow are shared by returnFocus and
 * activeWindowIsFullScreen, which install them around requests that may name a window that has
 * vanished. The header notes that prepareUnmapped must run before the window is mapped.
 */
#include "overlay/X11WindowState.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cw::X11WindowState {

namespace {

// Returns null on other platforms or when Qt offers no X11 interface.
Display* display()
{
    if (!isX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool g_badWindow = false;
// Swallows errors by returning 0 instead of passing them to Xlib's default handler, which ends the
// program.
int recordError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadMatch)
        g_badWindow = true;
    return 0;
}

} // namespace

bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool compositorRunning()
{
    Display* dpy = display();
    if (!dpy)
        return false;
    // Per EWMH, a compositing manager owns the selection named after the screen number, for
    // example _NET_WM_CM_S0 on screen 0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.constData(), False);
    return XGetSelectionOwner(dpy, selection) != None;
}

void prepareUnmapped(QWidget* window)
{
    Display* dpy = display();
    if (!dpy || !window)
        return;
    const Window id = Window(window->winId());
    const Atom stateAtom = XInternAtom(dpy, "_NET_WM_STATE", False);
    // The current states are read back and merged in so that the replacing write below keeps the
    // states Qt has already set. Wanted states already present are not added twice.
    const QStringList existing = netWmState(window->winId());
    QList<Atom> states;
    for (const QString& name : existing)
        states.append(XInternAtom(dpy, name.toLatin1().constData(), False));
    for (const char* wanted : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const Atom atom = XInternAtom(dpy, wanted, False);
        if (!states.contains(atom))
            states.append(atom);
    }
    XChangeProperty(dpy, id, stateAtom, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.constData()), int(states.size()));
    // All desktops.
    const unsigned long everyDesktop = 0xFFFFFFFFul;
    XChangeProperty(dpy, id, XInternAtom(dpy, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    // A click on the panel must leave the keyboard with the meeting application: with the input
    // hint off (and WM_TAKE_FOCUS, which Qt announces and answers only for modal dialogs) the
    // window manager does not move the focus here.
    XWMHints* hints = XGetWMHints(dpy, id);
    // When the window has no hints yet, a zeroed structure is filled in. Otherwise the existing
    // hints are modified so their other fields survive.
    XWMHints fresh{};
    XWMHints* target = hints ? hints : &fresh;
    target->flags |= InputHint;
    target->input = False;
    XSetWMHints(dpy, id, target);
    if (hints)
        XFree(hints);
    // The requests are flushed so they reach the server before Qt maps the window.
    XFlush(dpy);
}

WId focusedWindow()
{
    Display* dpy = display();
    if (!dpy)
        return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // None is already 0, so both "no focus" and the pointer root come out as 0.
    return focus == PointerRoot ? 0 : WId(focus);
}

WId takeFocus(QWidget* window)
{
    Display* dpy = display();
    if (!dpy || !window)
        return 0;
    // The previous holder is read before the focus moves. It is reported as 0 when it is the
    // window itself, so returnFocus never hands focus back to the panel.
    const WId previous = focusedWindow();
    XSetInputFocus(dpy, Window(window->winId()), RevertToParent, CurrentTime);
    XFlush(dpy);
    return previous == window->winId() ? 0 : previous;
}

void returnFocus(WId previous)
{
    Display* dpy = display();
    if (!dpy || !previous)
        return;
    // The window may be gone (or unmapped) by now: the error is expected, not reported.
    XSync(dpy, False);
    g_badWindow = false;
    auto* old = XSetErrorHandler(recordError);
    XWindowAttributes attributes;
    // Focus goes back only to a viewable window, because focusing an unmapped one fails. A window
    // that vanishes between the two requests only raises an error the temporary handler swallows.
    if (XGetWindowAttributes(dpy, Window(previous), &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(dpy, Window(previous), RevertToPointerRoot, CurrentTime);
    // A second sync delivers any error from these requests while the temporary handler is still
    // installed.
    XSync(dpy, False);
    XSetErrorHandler(old);
}

namespace {

QList<unsigned long> rootWindows(Display* dpy, const char* property)
{
    QList<unsigned long> list;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 window IDs. Xlib returns format-32 data as an array of longs, hence the
    // unsigned long view. A missing property, a wrong type or a failure gives an empty list.
    const int result = XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, property, False), 0, 4096,
                                          False, XA_WINDOW, &type, &format, &count, &remaining, &data);
    if (result == Success && data && format == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            list.append(windows[i]);
    }
    if (data)
        XFree(data);
    return list;
}

} // namespace

bool activeWindowIsFullScreen()
{
    Display* dpy = display();
    if (!dpy)
        return false;
    const QList<unsigned long> active = rootWindows(dpy, "_NET_ACTIVE_WINDOW");
    // An active window of 0 means none.
    if (active.isEmpty() || !active.first())
        return false;
    // The active window may be destroyed at any moment, so its state is read under the
    // error-swallowing handler. A vanished window simply reads as not full screen.
    XSync(dpy, False);
    auto* old = XSetErrorHandler(recordError);
    const bool fullScreen = netWmState(WId(active.first())).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN"));
    XSync(dpy, False);
    XSetErrorHandler(old);
    return fullScreen;
}

bool pointerButtonsDown()
{
    Display* dpy = display();
    if (!dpy)
        return false;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    // The query fails when the pointer is on another screen, which counts as no button held.
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    // The mask includes buttons 4 and 5, so wheel presses also count.
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

WId topmostClient()
{
    Display* dpy = display();
    if (!dpy)
        return 0;
    const QList<unsigned long> stacking = rootWindows(dpy, "_NET_CLIENT_LIST_STACKING");
    // EWMH lists the stacking order from bottom to top, so the last entry is the topmost client.
    return stacking.isEmpty() ? 0 : WId(stacking.last());
}

void watchRootProperties()
{
    Display* dpy = display();
    if (!dpy)
        return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &attributes))
        return;
    // XSelectInput replaces this client's whole mask, so Qt's existing bits are kept by ORing them
    // in. Nothing is sent when property changes are already selected.
    if (!(attributes.your_event_mask & PropertyChangeMask))
        XSelectInput(dpy, DefaultRootWindow(dpy), attributes.your_event_mask | PropertyChangeMask);
    XFlush(dpy);
}

bool isStackingChange(const void* xcbEvent)
{
    Display* dpy = display();
    if (!dpy || !xcbEvent)
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The top bit only marks an event sent by another client and is masked off.
    if ((generic->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* event = static_cast<const xcb_property_notify_event_t*>(xcbEvent);
    if (event->window != DefaultRootWindow(dpy))
        return false;
    // The atoms are interned once, on the first call that has a display.
    static const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    static const Atom stacking = XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False);
    return event->atom == active || event->atom == stacking;
}

QStringList netWmState(WId window)
{
    QStringList names;
    Display* dpy = display();
    if (!dpy || !window)
        return names;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads up to 1024 atoms. Each name Xlib returns is copied and then freed, and atoms without a
    // name are skipped.
    const int result = XGetWindowProperty(dpy, Window(window), XInternAtom(dpy, "_NET_WM_STATE", False), 0, 1024,
                                          False, XA_ATOM, &type, &format, &count, &remaining, &data);
    if (result == Success && data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(dpy, atoms[i]);
            if (name) {
                names.append(QString::fromLatin1(name));
                XFree(name);
            }
        }
    }
    if (data)
        XFree(data);
    return names;
}

} // namespace cw::X11WindowState
