#pragma once

// Reading back what the harness's X server shows, for tests of what the user sees on it, and
// closing a window there as its user would.
// Include it after Qt's headers: Xlib's macros (None, Bool, KeyPress...) would rename theirs.

#include <QImage>
#include <QRect>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cw::test {

// The screen's pixels in `rect` as the X server holds them.
inline QImage screenPixels(QRect rect)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display);
    rect &= QRect(0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    QImage out;
    if (XImage* image = rect.isEmpty() ? nullptr
                                       : XGetImage(display, root, rect.x(), rect.y(), unsigned(rect.width()),
                                                   unsigned(rect.height()), AllPlanes, ZPixmap)) {
        out = QImage(rect.size(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                out.setPixel(x, y, 0xff000000u | QRgb(XGetPixel(image, x, y)));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

// Asks the X window `window` (its id in decimal, as xdotool prints it) to close, as the window
// manager's close button does.
inline void askToClose(const QString& window)
{
    bool isId = false;
    const ::Window id = ::Window(window.trimmed().toULong(&isId));
    if (!isId || !id)
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    // The window may be gone by now (it was closing): Xlib's own handler would end the test.
    XSync(display, False);
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

} // namespace cw::test
