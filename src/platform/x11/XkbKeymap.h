#pragma once

#include <QString>

#include <memory>
#include <optional>

typedef struct _XDisplay Display;
struct _XkbDesc;

namespace cw::x11 {

// One reading of the server's keyboard map: key names by place (XKB key names), the symbols
// each key gives and the active layout group at the time of reading. Whoever keeps a reading
// reads it again when the server reports a new map or another group.
class XkbKeymap {
public:
    static std::unique_ptr<XkbKeymap> read(Display* display);
    ~XkbKeymap();
    XkbKeymap(const XkbKeymap&) = delete;
    XkbKeymap& operator=(const XkbKeymap&) = delete;

    std::optional<unsigned> keycode(const QString& positionName) const;
    std::optional<QString> positionName(unsigned keycode) const;
    // The text the key types without modifiers in the group active when the map was read;
    // nullopt for a key that types nothing visible (a function key, a dead key, a control
    // character).
    std::optional<QString> text(unsigned keycode) const;

private:
    XkbKeymap(_XkbDesc* desc, int group) : m_desc(desc), m_group(group) {}
    _XkbDesc* m_desc;
    int m_group;
};

} // namespace cw::x11
