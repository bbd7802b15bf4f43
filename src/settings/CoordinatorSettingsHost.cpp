#include "settings/CoordinatorSettingsHost.h"

#include "coordinator/AppCoordinator.h"
#include "hotkeys/HotkeyStore.h"
#include "updates/AppUpdateController.h"

namespace cw {

CoordinatorSettingsHost::CoordinatorSettingsHost(AppCoordinator& coordinator, AppUpdateController* updates,
                                                 QObject* parent)
    : SettingsHost(parent), m_coordinator(coordinator), m_updates(updates)
{
    connect(&coordinator, &AppCoordinator::settingsChanged, this, &SettingsHost::changed);
    connect(&coordinator, &AppCoordinator::isRunningChanged, this, &SettingsHost::changed);
    connect(&coordinator, &AppCoordinator::isTransitioningChanged, this, &SettingsHost::changed);
    connect(&coordinator, &AppCoordinator::answerIsRunningChanged, this, &SettingsHost::changed);
    connect(&coordinator.hotkeys(), &HotkeyStore::combosChanged, this, &SettingsHost::changed);
    connect(&coordinator.hotkeys(), &HotkeyStore::toggleOverlayChanged, this, &SettingsHost::changed);
}

AppSettings CoordinatorSettingsHost::settings() const { return m_coordinator.settings(); }

void CoordinatorSettingsHost::updateSettings(const std::function<void(AppSettings&)>& change)
{
    m_coordinator.updateSettings(change);
}

bool CoordinatorSettingsHost::isRunning() const { return m_coordinator.isRunning(); }
bool CoordinatorSettingsHost::isTransitioning() const { return m_coordinator.isTransitioning(); }
bool CoordinatorSettingsHost::isMock() const { return m_coordinator.isMock(); }
bool CoordinatorSettingsHost::isAnswering() const { return m_coordinator.answerIsRunning(); }
HotkeyStore& CoordinatorSettingsHost::hotkeys() const { return m_coordinator.hotkeys(); }

void CoordinatorSettingsHost::openOnboarding()
{
    if (m_coordinator.onOpenOnboarding)
        m_coordinator.onOpenOnboarding();
}

void CoordinatorSettingsHost::showOverlayTips()
{
    if (m_coordinator.onShowOverlayTips)
        m_coordinator.onShowOverlayTips();
}

void CoordinatorSettingsHost::hotkeysChanged()
{
    if (m_coordinator.onHotkeysChanged)
        m_coordinator.onHotkeysChanged();
}

void CoordinatorSettingsHost::hotkeyRecordingChanged(bool recording)
{
    if (m_coordinator.onHotkeyRecordingChanged)
        m_coordinator.onHotkeyRecordingChanged(recording);
}

bool CoordinatorSettingsHost::resetHotkey(SuggestionMode mode)
{
    const bool accepted = m_coordinator.hotkeys().reset(mode);
    if (accepted)
        hotkeysChanged();
    return accepted;
}

} // namespace cw
