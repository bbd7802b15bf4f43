#include "platform/GlobalKeyGrabber.h"
#include "platform/x11/XkbKeymap.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace cw {

namespace {

class UnavailableKeyGrabber final : public GlobalKeyGrabber {
public:
    explicit UnavailableKeyGrabber(QString reason) : m_reason(std::move(reason)) {}
    int grab(int, const QString&, Qt::KeyboardModifiers) override { return unavailable; }
    void releaseAll() override {}
    std::optional<QString> unavailableReason() const override { return m_reason; }

private:
    QString m_reason;
};

// The first X error met while a grab is checked. Xlib has one error handler per process,
// so it is swapped in only around the requests being checked, on the GUI thread.
class ScopedErrorTrap {
public:
    explicit ScopedErrorTrap(Display* display) : m_display(display)
    {
        // Errors of earlier requests belong to whoever made them, not to this check.
        XSync(m_display, False);
        s_error = 0;
        s_display = display;
        m_previous = XSetErrorHandler(&ScopedErrorTrap::handle);
    }
    ~ScopedErrorTrap()
    {
        XSetErrorHandler(m_previous);
        s_display = nullptr;
    }
    // Waits until the server has answered every request made so far; the first error.
    int check()
    {
        XSync(m_display, False);
        return s_error;
    }

private:
    static int handle(Display* display, XErrorEvent* event)
    {
        if (display == s_display && s_error == 0)
            s_error = event->error_code;
        return 0;
    }

    Display* m_display;
    XErrorHandler m_previous = nullptr;
    static inline Display* s_display = nullptr;
    static inline int s_error = 0;
};

// Passive grabs on the root window of the application's own X connection, so the presses
// arrive among Qt's events and are picked out by a native event filter. A grab is made for
// each state of Caps Lock and Num Lock: X matches the modifier state exactly.
class X11KeyGrabber final : public GlobalKeyGrabber, public QAbstractNativeEventFilter {
public:
    explicit X11KeyGrabber(Display* display) : m_display(display), m_root(DefaultRootWindow(display))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11KeyGrabber() override
    {
        // The connection is the application's: once it is gone, so are the grabs.
        if (auto* app = QCoreApplication::instance()) {
            releaseAll();
            app->removeNativeEventFilter(this);
        }
    }

    int grab(int id, const QString& positionName, Qt::KeyboardModifiers modifiers) override
    {
        const auto keymap = x11::XkbKeymap::read(m_display);
        const auto keycode = keymap ? keymap->keycode(positionName) : std::nullopt;
        if (!keycode)
            return unknownKey;
        readLockMasks();
        const Grab grab{id, *keycode, xModifiers(modifiers)};
        ScopedErrorTrap trap(m_display);
        for (unsigned locks : lockVariants())
            XGrabKey(m_display, int(grab.keycode), grab.modifiers | locks, m_root, False, GrabModeAsync,
                     GrabModeAsync);
        if (const int error = trap.check()) {
            // Another client holds at least one variant: give back the ones we got, so the
            // combination is ours entirely or not at all. (X releases only our own grabs.)
            ungrab(grab);
            trap.check();
            return error;
        }
        m_grabs.push_back(grab);
        return 0;
    }

    void releaseAll() override
    {
        for (const Grab& grab : m_grabs)
            ungrab(grab);
        m_grabs.clear();
        XFlush(m_display);
    }

    std::optional<QString> unavailableReason() const override { return std::nullopt; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (m_grabs.empty() || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (press->event != m_root)
            return false;
        const unsigned state = press->state & ~(LockMask | m_numLockMask) & 0xff;
        for (const Grab& grab : m_grabs) {
            if (grab.keycode == press->detail && grab.modifiers == state) {
                const int id = grab.id;
                Q_EMIT activated(id);
                return true;
            }
        }
        return false;
    }

private:
    struct Grab {
        int id;
        unsigned keycode;
        unsigned modifiers;
    };

    std::vector<unsigned> lockVariants() const
    {
        return {0u, unsigned(LockMask), m_numLockMask, unsigned(LockMask) | m_numLockMask};
    }

    void ungrab(const Grab& grab)
    {
        for (unsigned locks : lockVariants())
            XUngrabKey(m_display, int(grab.keycode), grab.modifiers | locks, m_root);
    }

    // Which modifier bits Num Lock, Alt and Super occupy is the server's mapping.
    void readLockMasks()
    {
        const auto maskOf = [this](KeySym symbol, unsigned fallback) {
            const unsigned mask = XkbKeysymToModifiers(m_display, symbol);
            return mask ? mask : fallback;
        };
        // Only the first reading counts while grabs are held, or they could not be matched
        // and given back.
        if (m_grabs.empty()) {
            m_numLockMask = maskOf(XK_Num_Lock, Mod2Mask);
            m_altMask = maskOf(XK_Alt_L, Mod1Mask);
            m_superMask = maskOf(XK_Super_L, Mod4Mask);
        }
    }

    unsigned xModifiers(Qt::KeyboardModifiers modifiers) const
    {
        unsigned mask = 0;
        if (modifiers & Qt::ShiftModifier)
            mask |= ShiftMask;
        if (modifiers & Qt::ControlModifier)
            mask |= ControlMask;
        if (modifiers & Qt::AltModifier)
            mask |= m_altMask;
        if (modifiers & Qt::MetaModifier)
            mask |= m_superMask;
        return mask;
    }

    Display* m_display;
    unsigned long m_root;
    std::vector<Grab> m_grabs;
    unsigned m_numLockMask = Mod2Mask;
    unsigned m_altMask = Mod1Mask;
    unsigned m_superMask = Mod4Mask;
};

bool waylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

std::unique_ptr<GlobalKeyGrabber> makeGlobalKeyGrabber()
{
    // Under Wayland an X client sees keys only while one of its own windows has the focus
    // (XWayland), so a grab would look taken and never fire.
    if (waylandSession())
        return std::make_unique<UnavailableKeyGrabber>(QStringLiteral("wayland"));
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return std::make_unique<UnavailableKeyGrabber>(
            QStringLiteral("no_x11 platform=%1").arg(qGuiApp ? QGuiApplication::platformName() : QStringLiteral("none")));
    return std::make_unique<X11KeyGrabber>(x11->display());
}

} // namespace cw
