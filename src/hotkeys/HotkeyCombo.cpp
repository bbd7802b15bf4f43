/*
 * Turns a shortcut into the text shown to the user, converts its modifier mask to and from Qt's
 * flags, and reads and writes it as a JSON object of two numbers. A key's name is chosen in a
 * fixed order: HotkeyKeyTable's fixed name, then the layout's text for the key's place, then the
 * US-layout name, and last a plain number. fromJson accepts only objects whose two members are
 * whole numbers within the 32-bit unsigned range.
 */
#include "hotkeys/HotkeyCombo.h"

#include "hotkeys/HotkeyKeyTable.h"
#include "platform/KeyboardLayout.h"

#include <QJsonValue>

#include <cmath>

namespace cw {

// The temporary holding the system layout lives until the whole return expression ends, so the raw
// pointer stays valid for the call.
QString HotkeyCombo::display() const { return display(systemKeyboardLayout().get()); }

QString HotkeyCombo::display(KeyboardLayout* layout) const
{
    // Linux desktops write shortcuts as PC keyboards print them: "Ctrl+Alt+Space".
    QString text;
    // The order is fixed whatever the bit values are. For example, modifiers 0x1200 (control plus
    // shift) with key 49 give "Ctrl+Shift+Space". Bits outside the four add no text.
    if (modifiers & control)
        text += QStringLiteral("Ctrl+");
    if (modifiers & option)
        text += QStringLiteral("Alt+");
    if (modifiers & shift)
        text += QStringLiteral("Shift+");
    if (modifiers & command)
        text += QStringLiteral("Super+");
    return text + keyName(keyCode, layout);
}

QString HotkeyCombo::keyName(std::uint32_t keyCode) { return keyName(keyCode, systemKeyboardLayout().get()); }

QString HotkeyCombo::keyName(std::uint32_t keyCode, KeyboardLayout* layout)
{
    // Fixed names win over the layout, so Return or F5 read the same in every layout.
    if (auto name = HotkeyKeyTable::fixedName(keyCode))
        return *name;
    if (layout) {
        if (const auto position = HotkeyKeyTable::positionName(keyCode)) {
            // Layout text that is missing or empty falls through to the US name. Letters are
            // upper-cased, so a layout's "h" shows as "H".
            if (const auto text = layout->keyText(*position); text && !text->isEmpty())
                return text->toUpper();
        }
    }
    // Without a layout (or for a key the layout types nothing with) the key's name on a US
    // keyboard still tells the user which key it is; a bare number never would.
    if (auto name = HotkeyKeyTable::usName(keyCode))
        return *name;
    // Reached only for numbers outside the table. For example, 52 gives "Key 52".
    return QStringLiteral("Key ") + QString::number(keyCode);
}

std::uint32_t HotkeyCombo::storedModifiers(Qt::KeyboardModifiers flags)
{
    std::uint32_t mask = 0;
    if (flags & Qt::ControlModifier)
        mask |= control;
    if (flags & Qt::AltModifier)
        mask |= option;
    if (flags & Qt::ShiftModifier)
        mask |= shift;
    if (flags & Qt::MetaModifier)
        mask |= command;
    return mask;
}

Qt::KeyboardModifiers HotkeyCombo::qtModifiers() const
{
    Qt::KeyboardModifiers flags;
    if (modifiers & control)
        flags |= Qt::ControlModifier;
    if (modifiers & option)
        flags |= Qt::AltModifier;
    if (modifiers & shift)
        flags |= Qt::ShiftModifier;
    if (modifiers & command)
        flags |= Qt::MetaModifier;
    return flags;
}

QJsonObject HotkeyCombo::toJson() const
{
    // Both values are widened to qint64, so every 32-bit unsigned value keeps its value. A JSON
    // double holds it exactly.
    return QJsonObject{{QStringLiteral("keyCode"), qint64(keyCode)}, {QStringLiteral("modifiers"), qint64(modifiers)}};
}

namespace {

std::optional<std::uint32_t> unsigned32(const QJsonValue& value)
{
    // Strings such as "49" and booleans are rejected, not converted.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Rejects negatives, fractions such as 49.5, and anything above 4294967295 (the largest 32-bit
    // unsigned value). As a result, the cast below never truncates or wraps.
    if (number < 0 || number > 4294967295.0 || std::trunc(number) != number)
        return std::nullopt;
    return std::uint32_t(number);
}

} // namespace

std::optional<HotkeyCombo> HotkeyCombo::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto keyCode = unsigned32(object.value(QStringLiteral("keyCode")));
    const auto modifiers = unsigned32(object.value(QStringLiteral("modifiers")));
    // One bad member rejects the whole combo, so a caller never gets a half-read shortcut with a
    // default key or mask.
    if (!keyCode || !modifiers)
        return std::nullopt;
    return HotkeyCombo(*keyCode, *modifiers);
}

} // namespace cw
