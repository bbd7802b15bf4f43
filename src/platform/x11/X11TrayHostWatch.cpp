#include "platform/TrayHostWatch.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace cw {

namespace {

// A tray host owns the selection _NET_SYSTEM_TRAY_S<screen>: it announces itself with a
// MANAGER message to the root window, and when it ends its selection window is destroyed.
// Both arrive on the application's own X connection, among Qt's events; the check for a host
// runs on the next turn of the event loop, once Qt's tray icon has seen the same event.
class X11TrayHostWatch final : public TrayHostWatch, public QAbstractNativeEventFilter {
public:
    explicit X11TrayHostWatch(Display* display)
        : m_display(display),
          m_selection(XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display))).constData(),
                                  False)),
          m_manager(XInternAtom(display, "MANAGER", False))
    {
        // The announcement goes to the root window's structure listeners.
        addStructureEvents(DefaultRootWindow(m_display));
        followOwner();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11TrayHostWatch() override
    {
        if (auto* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_DESTROY_NOTIFY:
            if (m_owner && reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_owner)
                checkSoon();
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (client->type == m_manager && client->format == 32 && client->data.data32[1] == m_selection)
                checkSoon();
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    // Keeps the events this client already asks for on `window`; false when it is gone.
    bool addStructureEvents(Window window)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return false;
        if (!(attributes.your_event_mask & StructureNotifyMask))
            XSelectInput(m_display, window, attributes.your_event_mask | StructureNotifyMask);
        XFlush(m_display);
        return true;
    }

    void followOwner()
    {
        const Window owner = XGetSelectionOwner(m_display, m_selection);
        m_owner = owner != None && addStructureEvents(owner) ? owner : 0;
    }

    void checkSoon()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            followOwner();
            Q_EMIT changed();
        });
    }

    Display* m_display;
    Atom m_selection;
    Atom m_manager;
    unsigned long m_owner = 0;
    bool m_pending = false;
};

} // namespace

std::unique_ptr<TrayHostWatch> makeTrayHostWatch()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return std::make_unique<TrayHostWatch>();
    return std::make_unique<X11TrayHostWatch>(x11->display());
}

} // namespace cw
