#pragma once

#include "hotkeys/HotkeyCombo.h"

#include <QString>
#include <qnamespace.h>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace cw {

class KeyboardLayout;

// The one table of keys a shortcut can use. Each row ties together a key's number in the
// stored shortcut settings (HotkeyStore's "keyCode"), its XKB key name (the place, which is
// what X grabs) and the Qt key it gives on a US layout (used only when a key event carries no
// native key number, e.g. on the offscreen platform). Keys outside the table, and the
// modifier keys themselves, cannot be a shortcut.
//
// The stored numbers name places on the keyboard, not characters and not X key codes: A 0,
// S 1, D 2, H 4, X 7, Space 49 and so on, a numbering fixed by the settings' format (the
// default shortcuts are written in it). They stay as the format has them so that shortcuts
// already saved keep meaning the same keys; here they are only ever turned into an XKB place,
// never handed to X as numbers.
class HotkeyKeyTable {
public:
    // The XKB name of the key's place; nullopt for a number outside the table.
    static std::optional<QString> positionName(std::uint32_t keyCode);
    static std::optional<std::uint32_t> keyCode(const QString& positionName);

    // The fixed name of keys whose name does not depend on the layout (Return, Tab,
    // Space, Escape, F1–F12).
    static std::optional<QString> fixedName(std::uint32_t keyCode);

    // The key's name on a US keyboard ("H", "=", "Left", "Num+5"); nullopt outside the table.
    static std::optional<QString> usName(std::uint32_t keyCode);

    // The key by Qt's key number; `keypad` picks the numeric-pad key where both exist.
    static std::optional<std::uint32_t> keyCode(Qt::Key key, bool keypad);

    // The shortcut a key press means: the key by its place when the event says which key
    // it is (its native scan code, looked up in `layout`), else by its Qt key; the Qt
    // modifiers as the mask. nullopt for a key no shortcut can use.
    static std::optional<HotkeyCombo> combo(const QKeyEvent& event, KeyboardLayout* layout);
};

} // namespace cw
