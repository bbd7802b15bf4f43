#include "platform/KeyboardLayout.h"
#include "platform/x11/XkbKeymap.h"

#include <QtGlobal>

#include <mutex>

#include <X11/Xlib.h>

namespace cw {

namespace {

// Reads the layout through a connection of its own, so it answers whatever toolkit
// platform the application runs on (also offscreen), as long as an X server is there.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(Display* display) : m_display(display) {}
    ~X11KeyboardLayout() override { XCloseDisplay(m_display); }

    std::optional<QString> keyText(const QString& positionName) override
    {
        const auto keymap = x11::XkbKeymap::read(m_display);
        if (!keymap)
            return std::nullopt;
        const auto code = keymap->keycode(positionName);
        return code ? keymap->text(*code) : std::nullopt;
    }

    std::optional<QString> positionName(std::uint32_t nativeKeyCode) override
    {
        const auto keymap = x11::XkbKeymap::read(m_display);
        return keymap ? keymap->positionName(nativeKeyCode) : std::nullopt;
    }

private:
    Display* m_display;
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
