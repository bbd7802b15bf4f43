#include "platform/x11/XkbKeymap.h"

#include <QChar>

// Xlib last: its macros (None, Bool, KeyPress, ...) collide with Qt names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>
#include <xkbcommon/xkbcommon.h>

namespace cw::x11 {

namespace {

QString nameOf(const XkbKeyNameRec& key)
{
    // XKB key names are up to four characters and not terminated when they use all four.
    QString name;
    for (int i = 0; i < XkbKeyNameLength && key.name[i] != '\0'; ++i)
        name += QLatin1Char(key.name[i]);
    return name;
}

} // namespace

std::unique_ptr<XkbKeymap> XkbKeymap::read(Display* display)
{
    if (!display)
        return nullptr;
    XkbDescPtr desc = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc)
        return nullptr;
    if (XkbGetNames(display, XkbKeyNamesMask, desc) != Success || !desc->names || !desc->names->keys) {
        XkbFreeKeyboard(desc, 0, True);
        return nullptr;
    }
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    return std::unique_ptr<XkbKeymap>(new XkbKeymap(desc, group));
}

XkbKeymap::~XkbKeymap() { XkbFreeKeyboard(m_desc, 0, True); }

std::optional<unsigned> XkbKeymap::keycode(const QString& positionName) const
{
    for (unsigned code = m_desc->min_key_code; code <= m_desc->max_key_code; ++code)
        if (nameOf(m_desc->names->keys[code]) == positionName)
            return code;
    return std::nullopt;
}

std::optional<QString> XkbKeymap::positionName(unsigned keycode) const
{
    if (keycode < m_desc->min_key_code || keycode > m_desc->max_key_code)
        return std::nullopt;
    const QString name = nameOf(m_desc->names->keys[keycode]);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> XkbKeymap::text(unsigned keycode) const
{
    if (keycode < m_desc->min_key_code || keycode > m_desc->max_key_code)
        return std::nullopt;
    const int groups = XkbKeyNumGroups(m_desc, keycode);
    if (groups <= 0)
        return std::nullopt;
    // A key with fewer groups than the active one wraps around, as the server does.
    const int group = m_group % groups;
    const KeySym symbol = XkbKeySymEntry(m_desc, keycode, 0, group);
    const char32_t code = xkb_keysym_to_utf32(xkb_keysym_t(symbol));
    if (code == 0 || !QChar::isPrint(code))
        return std::nullopt;
    return QString::fromUcs4(&code, 1);
}

} // namespace cw::x11
