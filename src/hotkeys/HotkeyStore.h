#pragma once

#include "core/SuggestionMode.h"
#include "hotkeys/HotkeyCombo.h"

#include <QObject>
#include <QString>

#include <map>

namespace cw {

class DefaultsStore;

// The shortcut of each answer mode and of the overlay toggle. No two actions share one;
// every accepted change is stored at once in the user defaults the store was given, which
// must outlive it. GUI thread only.
class HotkeyStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(cw::HotkeyStore::Combos combos READ combos NOTIFY combosChanged)
    Q_PROPERTY(cw::HotkeyCombo toggleOverlay READ toggleOverlay NOTIFY toggleOverlayChanged)

public:
    using Combos = std::map<SuggestionMode, HotkeyCombo>;

    static inline const QString combosKey = QStringLiteral("hotkeyCombos.v1");
    static inline const QString toggleOverlayKey = QStringLiteral("overlayHotkey.v1");

    // Control+Option+Space, Control+Option+S, Control+Option+X; Option+H.
    static const Combos defaultCombos;
    static const HotkeyCombo defaultToggleOverlay;

    // What the user is told when the stored shortcuts were refused at load.
    static inline const QString refusedMessage = QStringLiteral(
        "The saved shortcuts could not be used, so the default shortcuts are active. Choose others in Settings → Shortcuts.");

    // Reads what is stored; what cannot be read counts as the default, and bits that are no
    // modifier are dropped before anything is compared. The stored set must keep the
    // recorder's rules (every shortcut on a key of the key table, with Shift, Control, Alt
    // or Super, and no two actions on one): a set that breaks them is not used at all, all
    // four take their defaults, and storedSetRefused() says so. Writes nothing.
    explicit HotkeyStore(DefaultsStore& defaults, QObject* parent = nullptr);

    // Whether the stored set was refused at load (the defaults are in use instead).
    bool storedSetRefused() const { return m_storedSetRefused; }
    // Whether a combination keeps the recorder's rules by itself.
    static bool isUsable(const HotkeyCombo& combo);

    // Always all three modes.
    const Combos& combos() const { return m_combos; }
    const HotkeyCombo& toggleOverlay() const { return m_toggleOverlay; }
    HotkeyCombo combo(SuggestionMode mode) const;

    // True when the combo was accepted and stored, as normalized() leaves it. Refused (false,
    // nothing changed) when another action has it, or when it could not be stored.
    bool set(const HotkeyCombo& combo, SuggestionMode mode);
    bool setToggleOverlay(const HotkeyCombo& combo);
    bool reset(SuggestionMode mode);
    bool resetToggleOverlay();

Q_SIGNALS:
    void combosChanged();
    void toggleOverlayChanged();

private:
    bool store(const QString& key, const QByteArray& document);

    DefaultsStore& m_defaults;
    Combos m_combos;
    HotkeyCombo m_toggleOverlay;
    bool m_storedSetRefused = false;
};

} // namespace cw
