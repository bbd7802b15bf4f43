/*
 * Restores hotkeys to HotkeyStore's defaults through the same update paths as user edits, so
 * listeners are told only when the store accepts the combination.
 */
#include "coordinator/AppCoordinator.h"

#include "hotkeys/HotkeyStore.h"

namespace cw {

bool AppCoordinator::resetHotkey(SuggestionMode mode)
{
    return updateHotkey(HotkeyStore::defaultCombos.at(mode), mode);
}

bool AppCoordinator::updateOverlayHotkey(const HotkeyCombo& combo)
{
    const bool accepted = m_hotkeys->setToggleOverlay(combo);
    if (accepted && onHotkeysChanged)
        onHotkeysChanged();
    return accepted;
}

bool AppCoordinator::resetOverlayHotkey() { return updateOverlayHotkey(HotkeyStore::defaultToggleOverlay); }

} // namespace cw
