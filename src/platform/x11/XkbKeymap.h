#pragma once

#include <QString>

#include <memory>
#include <optional>

typedef struct _XDisplay Display;
struct _XkbDesc;

namespace cw::x11 {

// One reading of the server's keyboard map: key names by place (XKB key names) and the
// symbols each key gives. Read anew when needed, so a layout switched meanwhile counts.
class XkbKeymap {
public:
    static std::unique_ptr<XkbKeymap> read(Display* display);
    ~XkbKeymap();
    XkbKeymap(const XkbKeymap&) = delete;
    XkbKeymap& operator=(const XkbKeymap&) = delete;

    std::optional<unsigned> keycode(const QString& positionName) const;
    std::optional<QString> positionName(unsigned keycode) const;
    // The text the key types without modifiers in the active group; nullopt for a key that
    // types nothing visible (a function key, a dead key, a control character).
    std::optional<QString> text(unsigned keycode) const;

private:
    XkbKeymap(Display* display, _XkbDesc* desc) : m_display(display), m_desc(desc) {}
    Display* m_display;
    _XkbDesc* m_desc;
};

} // namespace cw::x11
