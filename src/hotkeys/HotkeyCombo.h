#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <qnamespace.h>

#include <cstdint>
#include <optional>

namespace cw {

class KeyboardLayout;

// One keyboard shortcut. `keyCode` names a key by its place on the keyboard, in the
// numbering of the stored format (Space 49, S 1, X 7, H 4: see HotkeyKeyTable), and
// `modifiers` is a mask of the bits below. Other bits are kept as read, but no key grab can
// hold them: normalized() drops them.
struct HotkeyCombo {
    static constexpr std::uint32_t command = 0x0100; // the Super key here
    static constexpr std::uint32_t shift = 0x0200;
    static constexpr std::uint32_t option = 0x0800; // Alt
    static constexpr std::uint32_t control = 0x1000;
    static constexpr std::uint32_t modifierMask = command | shift | option | control;

    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    HotkeyCombo() = default;
    HotkeyCombo(std::uint32_t keyCode, std::uint32_t modifiers) : keyCode(keyCode), modifiers(modifiers) {}
    bool operator==(const HotkeyCombo&) const = default;

    // The combo the keyboard can actually press: only the four modifier bits kept.
    HotkeyCombo normalized() const { return HotkeyCombo(keyCode, modifiers & modifierMask); }

    // The modifier names (Ctrl, Alt, Shift, Super, in that order) and the key's name, joined
    // by "+", as Linux desktops write shortcuts.
    QString display() const;
    QString display(KeyboardLayout* layout) const;

    // The key's name in the layout active now; its US-keyboard name when the layout types
    // nothing with it or no layout is known.
    static QString keyName(std::uint32_t keyCode);
    static QString keyName(std::uint32_t keyCode, KeyboardLayout* layout);

    // The stored mask (the bits above) of Qt's modifier flags; keypad and group-switch flags
    // are ignored.
    static std::uint32_t storedModifiers(Qt::KeyboardModifiers flags);
    // The Qt flags of this combo's modifiers.
    Qt::KeyboardModifiers qtModifiers() const;

    QJsonObject toJson() const;
    // Both members required, both integers within 32 bits; other members are ignored.
    static std::optional<HotkeyCombo> fromJson(const QJsonValue& value);
};

} // namespace cw
