#include "platform/KeyboardLayout.h"
#include "platform/x11/XkbKeymap.h"

#include <QtGlobal>

#include <mutex>

// Xlib last: its macros (None, Bool, KeyPress, ...) collide with Qt names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace cw {

namespace {

// Reads the layout through a connection of its own, so it answers whatever toolkit
// platform the application runs on (also offscreen), as long as an X server is there.
// The map is read once and kept: every shortcut label asks for it (the overlay names its
// shortcuts on every change it shows), and a reading costs several round trips to the
// server. The connection listens for the server's reports of a new keyboard, a changed map
// or another layout group, and the next question after one reads the map again.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(Display* display) : m_display(display)
    {
        int opcode = 0;
        int error = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        m_watching = XkbQueryExtension(m_display, &opcode, &m_xkbEvent, &error, &major, &minor);
        if (m_watching) {
            const unsigned long maps = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
            m_watching = XkbSelectEvents(m_display, XkbUseCoreKbd, maps, maps)
                         && XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                                                  XkbGroupStateMask);
        }
        // The selection reaches the server now, before any change it is to report.
        XFlush(m_display);
    }
    ~X11KeyboardLayout() override { XCloseDisplay(m_display); }

    std::optional<QString> keyText(const QString& positionName) override
    {
        std::lock_guard lock(m_mutex);
        const x11::XkbKeymap* keymap = current();
        if (!keymap)
            return std::nullopt;
        const auto code = keymap->keycode(positionName);
        return code ? keymap->text(*code) : std::nullopt;
    }

    std::optional<QString> positionName(std::uint32_t nativeKeyCode) override
    {
        std::lock_guard lock(m_mutex);
        const x11::XkbKeymap* keymap = current();
        return keymap ? keymap->positionName(nativeKeyCode) : std::nullopt;
    }

private:
    const x11::XkbKeymap* current()
    {
        if (!m_watching) {
            // Nothing would say when a kept map is out of date.
            m_keymap = x11::XkbKeymap::read(m_display);
            return m_keymap.get();
        }
        // Reads what the server sent without waiting for anything.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            // XKB's reports, and the core MappingNotify every client gets for the same change.
            if (event.type == MappingNotify || event.type == m_xkbEvent)
                m_keymap.reset();
        }
        if (!m_keymap)
            m_keymap = x11::XkbKeymap::read(m_display);
        return m_keymap.get();
    }

    Display* m_display;
    std::mutex m_mutex;
    bool m_watching = false;
    int m_xkbEvent = -1;
    std::unique_ptr<x11::XkbKeymap> m_keymap;
};

} // namespace

std::shared_ptr<KeyboardLayout> systemKeyboardLayout()
{
    static std::mutex mutex;
    static std::shared_ptr<KeyboardLayout> layout;
    std::lock_guard lock(mutex);
    if (!layout && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (Display* display = XOpenDisplay(nullptr))
            layout = std::make_shared<X11KeyboardLayout>(display);
    }
    return layout;
}

} // namespace cw
