/*
 * Holds the single table of keys a shortcut can use and answers lookups on it in each direction:
 * stored number to XKB place, place to number, number to display name, and Qt key to number. Every
 * lookup is a linear scan of the array. combo() builds a HotkeyCombo from a key event. It prefers
 * the layout's place for the event's native scan code and uses the Qt key only when the event has
 * no scan code or no layout is given.
 */
#include "hotkeys/HotkeyKeyTable.h"

#include "platform/KeyboardLayout.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <array>

namespace cw {

namespace {

// One key. `key` 0 marks a key with no Qt key on a US layout. `shifted` lets a shifted character
// such as Key_Exclam still find its key. A non-null `fixedName` gives a label that no layout
// changes.
struct Row {
    std::uint32_t code;
    const char* position;
    int key = 0;     // Qt::Key on a US layout, unshifted
    int shifted = 0; // the same key with Shift held
    bool keypad = false;
    const char* fixedName = nullptr;
};

using namespace Qt;

// Numbers of the stored format by key place. Keys of a Mac keyboard that PC keyboards lack
// (Fn, the JIS Eisu and Kana keys, the keypad Clear key) are left out.
constexpr std::array rows{
    Row{0, "AC01", Key_A},
    Row{1, "AC02", Key_S},
    Row{2, "AC03", Key_D},
    Row{3, "AC04", Key_F},
    Row{4, "AC06", Key_H},
    Row{5, "AC05", Key_G},
    Row{6, "AB01", Key_Z},
    Row{7, "AB02", Key_X},
    Row{8, "AB03", Key_C},
    Row{9, "AB04", Key_V},
    Row{10, "LSGT"}, // the extra key of ISO keyboards
    Row{11, "AB05", Key_B},
    Row{12, "AD01", Key_Q},
    Row{13, "AD02", Key_W},
    Row{14, "AD03", Key_E},
    Row{15, "AD04", Key_R},
    Row{16, "AD06", Key_Y},
    Row{17, "AD05", Key_T},
    Row{18, "AE01", Key_1, Key_Exclam},
    Row{19, "AE02", Key_2, Key_At},
    Row{20, "AE03", Key_3, Key_NumberSign},
    Row{21, "AE04", Key_4, Key_Dollar},
    Row{22, "AE06", Key_6, Key_AsciiCircum},
    Row{23, "AE05", Key_5, Key_Percent},
    Row{24, "AE12", Key_Equal, Key_Plus},
    Row{25, "AE09", Key_9, Key_ParenLeft},
    Row{26, "AE07", Key_7, Key_Ampersand},
    Row{27, "AE11", Key_Minus, Key_Underscore},
    Row{28, "AE08", Key_8, Key_Asterisk},
    Row{29, "AE10", Key_0, Key_ParenRight},
    Row{30, "AD12", Key_BracketRight, Key_BraceRight},
    Row{31, "AD09", Key_O},
    Row{32, "AD07", Key_U},
    Row{33, "AD11", Key_BracketLeft, Key_BraceLeft},
    Row{34, "AD08", Key_I},
    Row{35, "AD10", Key_P},
    Row{36, "RTRN", Key_Return, 0, false, "Return"},
    Row{37, "AC09", Key_L},
    Row{38, "AC07", Key_J},
    Row{39, "AC11", Key_Apostrophe, Key_QuoteDbl},
    Row{40, "AC08", Key_K},
    Row{41, "AC10", Key_Semicolon, Key_Colon},
    Row{42, "BKSL", Key_Backslash, Key_Bar},
    Row{43, "AB08", Key_Comma, Key_Less},
    Row{44, "AB10", Key_Slash, Key_Question},
    Row{45, "AB06", Key_N},
    Row{46, "AB07", Key_M},
    Row{47, "AB09", Key_Period, Key_Greater},
    Row{48, "TAB", Key_Tab, Key_Backtab, false, "Tab"},
    Row{49, "SPCE", Key_Space, 0, false, "Space"},
    Row{50, "TLDE", Key_QuoteLeft, Key_AsciiTilde},
    Row{51, "BKSP", Key_Backspace},
    Row{53, "ESC", Key_Escape, 0, false, "Esc"},
    Row{64, "FK17", Key_F17},
    Row{65, "KPDL", Key_Period, 0, true},
    Row{67, "KPMU", Key_Asterisk, 0, true},
    Row{69, "KPAD", Key_Plus, 0, true},
    Row{75, "KPDV", Key_Slash, 0, true},
    Row{76, "KPEN", Key_Enter, 0, true},
    Row{78, "KPSU", Key_Minus, 0, true},
    Row{79, "FK18", Key_F18},
    Row{80, "FK19", Key_F19},
    Row{81, "KPEQ", Key_Equal, 0, true},
    Row{82, "KP0", Key_0, 0, true},
    Row{83, "KP1", Key_1, 0, true},
    Row{84, "KP2", Key_2, 0, true},
    Row{85, "KP3", Key_3, 0, true},
    Row{86, "KP4", Key_4, 0, true},
    Row{87, "KP5", Key_5, 0, true},
    Row{88, "KP6", Key_6, 0, true},
    Row{89, "KP7", Key_7, 0, true},
    Row{90, "FK20", Key_F20},
    Row{91, "KP8", Key_8, 0, true},
    Row{92, "KP9", Key_9, 0, true},
    Row{93, "AE13", Key_yen}, // JIS ¥
    Row{94, "AB11"},          // JIS ろ
    Row{96, "FK05", Key_F5, 0, false, "F5"},
    Row{97, "FK06", Key_F6, 0, false, "F6"},
    Row{98, "FK07", Key_F7, 0, false, "F7"},
    Row{99, "FK03", Key_F3, 0, false, "F3"},
    Row{100, "FK08", Key_F8, 0, false, "F8"},
    Row{101, "FK09", Key_F9, 0, false, "F9"},
    Row{103, "FK11", Key_F11, 0, false, "F11"},
    Row{105, "FK13", Key_F13},
    Row{106, "FK16", Key_F16},
    Row{107, "FK14", Key_F14},
    Row{109, "FK10", Key_F10, 0, false, "F10"},
    Row{111, "FK12", Key_F12, 0, false, "F12"},
    Row{113, "FK15", Key_F15},
    Row{114, "INS", Key_Insert, Key_Help}, // Help sits where PC keyboards have Insert
    Row{115, "HOME", Key_Home},
    Row{116, "PGUP", Key_PageUp},
    Row{117, "DELE", Key_Delete},
    Row{118, "FK04", Key_F4, 0, false, "F4"},
    Row{119, "END", Key_End},
    Row{120, "FK02", Key_F2, 0, false, "F2"},
    Row{121, "PGDN", Key_PageDown},
    Row{122, "FK01", Key_F1, 0, false, "F1"},
    Row{123, "LEFT", Key_Left},
    Row{124, "RGHT", Key_Right},
    Row{125, "DOWN", Key_Down},
    Row{126, "UP", Key_Up},
};

// Stored numbers are unique in the table, so the first match is the only one. Returns nullptr for
// numbers the table lacks, such as 52.
const Row* rowOf(std::uint32_t code)
{
    for (const Row& row : rows)
        if (row.code == code)
            return &row;
    return nullptr;
}

} // namespace

std::optional<QString> HotkeyKeyTable::positionName(std::uint32_t keyCode)
{
    if (const Row* row = rowOf(keyCode))
        return QString::fromLatin1(row->position);
    return std::nullopt;
}

// This is an exact, case-sensitive match on the place name; places are unique too, so "SPCE" gives
// 49.
std::optional<std::uint32_t> HotkeyKeyTable::keyCode(const QString& positionName)
{
    for (const Row& row : rows)
        if (positionName == QLatin1String(row.position))
            return row.code;
    return std::nullopt;
}

std::optional<QString> HotkeyKeyTable::fixedName(std::uint32_t keyCode)
{
    // Returns nullopt both for numbers outside the table and for rows without a fixed name.
    if (const Row* row = rowOf(keyCode); row && row->fixedName)
        return QString::fromUtf8(row->fixedName);
    return std::nullopt;
}

std::optional<QString> HotkeyKeyTable::usName(std::uint32_t keyCode)
{
    const Row* row = rowOf(keyCode);
    if (!row)
        return std::nullopt;
    if (row->fixedName)
        return QString::fromUtf8(row->fixedName);
    // Only codes 10 and 94 have `key` 0, so the choice is between those two.
    if (row->key == 0) // keys a US keyboard lacks: the names PC keyboard tables give them
        return row->code == 10 ? QStringLiteral("<") : QStringLiteral("Ro");
    // The keypad modifier makes Qt name the keypad variant. For example, code 87 (Key_5 with the
    // keypad flag) gives "Num+5", which keeps it apart from code 23's "5".
    const int modifiers = row->keypad ? int(Qt::KeypadModifier) : 0;
    return QKeySequence(row->key | modifiers).toString(QKeySequence::PortableText);
}

std::optional<std::uint32_t> HotkeyKeyTable::keyCode(Qt::Key key, bool keypad)
{
    // Without this check, a key 0 would match the rows whose `key` is 0: with `keypad` false it
    // would return code 10.
    if (key == 0)
        return std::nullopt;
    const Row* fallback = nullptr;
    for (const Row& row : rows) {
        // Matching `shifted` lets the event carry the shifted character, so Key_Exclam still finds
        // code 18.
        if (row.key != key && row.shifted != key)
            continue;
        if (row.keypad == keypad)
            return row.code;
        // Only the first mismatched row is kept, and it is used only when no row matches the flag
        // exactly. For example, Key_Plus with the keypad flag passes code 24 (its shifted key) and
        // returns 69.
        fallback = fallback ? fallback : &row;
    }
    // Enter exists only on the keypad; the keypad flag of a Plus may be missing.
    if (fallback)
        return fallback->code;
    return std::nullopt;
}

std::optional<HotkeyCombo> HotkeyKeyTable::combo(const QKeyEvent& event, KeyboardLayout* layout)
{
    std::optional<std::uint32_t> code;
    // A scan code with a layout decides the key by place. If the layout knows no place for it, or
    // the place is not in the table, the result is nullopt and the Qt key is not tried.
    if (event.nativeScanCode() != 0 && layout) {
        if (const auto position = layout->positionName(event.nativeScanCode()))
            code = keyCode(*position);
    } else {
        // Here the typed character's Qt key is matched against the US-layout columns of the table.
        code = keyCode(Qt::Key(event.key()), event.modifiers().testFlag(Qt::KeypadModifier));
    }
    if (!code)
        return std::nullopt;
    // All of the event's modifiers go through storedModifiers, so the keypad flag that picked the
    // key above does not enter the mask.
    return HotkeyCombo(*code, HotkeyCombo::storedModifiers(event.modifiers()));
}

} // namespace cw
