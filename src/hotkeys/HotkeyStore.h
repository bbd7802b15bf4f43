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

    // Reads what is stored; what cannot be read counts as the default. Writes nothing.
    explicit HotkeyStore(DefaultsStore& defaults, QObject* parent = nullptr);

    // Always all three modes.
    const Combos& combos() const { return m_combos; }
    const HotkeyCombo& toggleOverlay() const { return m_toggleOverlay; }
    HotkeyCombo combo(SuggestionMode mode) const;

    // True when the combo was accepted and stored. Refused (false, nothing changed) when
    // another action has it, or when it could not be stored.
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
};

} // namespace cw
