#pragma once

#include "settings/SettingsHost.h"

#include "updates/AppUpdateController.h"

#include <QPointer>

namespace cw {

class AppCoordinator;

// The settings window's view of the running application's coordinator.
class CoordinatorSettingsHost final : public SettingsHost {
    Q_OBJECT

public:
    explicit CoordinatorSettingsHost(AppCoordinator& coordinator, AppUpdateController* updates = nullptr,
                                     QObject* parent = nullptr);

    AppSettings settings() const override;
    void updateSettings(const std::function<void(AppSettings&)>& change) override;
    bool isRunning() const override;
    bool isTransitioning() const override;
    bool isMock() const override;
    bool isAnswering() const override;
    HotkeyStore& hotkeys() const override;
    AppUpdateController* updates() const override { return m_updates; }
    void openOnboarding() override;
    void showOverlayTips() override;
    void hotkeysChanged() override;
    void hotkeyRecordingChanged(bool recording) override;
    bool resetHotkey(SuggestionMode mode) override;

private:
    AppCoordinator& m_coordinator;
    QPointer<AppUpdateController> m_updates;
};

} // namespace cw
