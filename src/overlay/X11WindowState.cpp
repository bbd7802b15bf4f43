#include "overlay/X11WindowState.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace cw::X11WindowState {

namespace {

Display* display()
{
    if (!isX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool compositorRunning()
{
    Display* dpy = display();
    if (!dpy)
        return false;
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
    XFlush(dpy);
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
