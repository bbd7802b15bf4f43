#pragma once

#include "settings/SettingsHost.h"

#include "updates/AppUpdateController.h"

#include <QPointer>

#include <memory>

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
    // The layout the shortcut fields read keys in: the application passes the one its global
    // shortcuts use, so a recorded key means the same place on the keyboard.
    void setKeyboardLayout(std::shared_ptr<KeyboardLayout> layout) { m_layout = std::move(layout); }
    KeyboardLayout* keyboardLayout() const override { return m_layout.get(); }
    AppUpdateController* updates() const override { return m_updates; }
    void openOnboarding() override;
    void showOverlayTips() override;
    void hotkeysChanged() override;
    void hotkeyRecordingChanged(bool recording) override;
    bool resetHotkey(SuggestionMode mode) override;

    KibRuntimeSnapshot ruviStatus() const override;
    bool isTestingRuvi() const override;
    void prepareRuvi() override;
    void checkRuvi() override;
    void cancelRuvi() override;
    void removeRuviFiles() override;
    // The outcome arrives on a later turn of the event loop, never inside this call.
    std::unique_ptr<DetectionTestRun> testRuviTrigger(const QString& text, DetectionTestDone done) override;

private:
    AppCoordinator& m_coordinator;
    QPointer<AppUpdateController> m_updates;
    std::shared_ptr<KeyboardLayout> m_layout;
};

} // namespace cw
