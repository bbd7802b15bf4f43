#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace cw {

// The keyboard as the desktop maps it right now. Keys are named by their place on the
// keyboard, as XKB names them ("AC02" is the second key of the home row, "SPCE" the space
// bar), so a stored shortcut means the same key whatever layout is active.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // What the key types without modifiers in the active layout group, when it types text.
    virtual std::optional<QString> keyText(const QString& positionName) = 0;

    // The place of a key given by the window system's own number for it (the native scan
    // code of a key event); nullopt when the desktop knows no such key.
    virtual std::optional<QString> positionName(std::uint32_t nativeKeyCode) = 0;
};

// The desktop's layout, following its changes (a new keyboard map, another layout group);
// nullptr when there is no display to ask.
std::shared_ptr<KeyboardLayout> systemKeyboardLayout();

} // namespace cw
