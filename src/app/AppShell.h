#pragma once

#include "core/SuggestionMode.h"
#include "hotkeys/HotkeyManager.h"
#include "overlay/OverlayWindow.h"
#include "settings/SettingsRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace cw {

class AppCoordinator;
class AppWindows;
class OnboardingHost;
class AppUpdateController;
class UpdateMenuEntry;
struct RelaunchRequest;
class SingleInstance;
class TerminationSignals;

// The running application: owns the coordinator, the global shortcuts, the overlay panel and
// the tray icon for the life of the process, and ends it through one path — the tray's quit,
// SIGTERM or SIGINT, logging out — which lets the coordinator save the session first.
class AppShell : public QObject {
    Q_OBJECT

public:
    // The longest the orderly end may take before the session is saved directly and the
    // process ends anyway.
    static constexpr int shutdownDeadlineMs = 30000;

    struct Options {
        bool mock = false;
        // The setup guide's preview: a mock run that opens the guide at launch.
        bool onboardingPreview = false;
        QStringList arguments;
        QString programDirectory;
        int shutdownDeadlineMs = AppShell::shutdownDeadlineMs;
    };

    explicit AppShell(Options options, QObject* parent = nullptr);
    ~AppShell() override;

    // Builds and shows everything; `instance` (may be null) brings later launches here.
    void launch(SingleInstance* instance);

    // The one way out. A second request while shutting down is ignored.
    void requestQuit(const QString& reason);
    bool isQuitting() const { return m_quitting; }

    void showOverlay();
    void toggleOverlay();
    void openSettings(SettingsPage initialPage = SettingsPage::general);
    void openHistory();
    void openOnboarding();

    AppCoordinator& coordinator() const { return *m_coordinator; }
    OverlayWindow* overlay() const { return m_overlay.data(); }
    QSystemTrayIcon* tray() const { return m_tray; }
    AppWindows& windows() const { return *m_windows; }

    AppUpdateController* updates() const { return m_updates.get(); }
    // The new version to start once this process has ended, when an update asked for it.
    const std::optional<RelaunchRequest>& relaunch() const;

private:
    // The coordinator's setup-guide host; null while it has none.
    OnboardingHost* onboardingHost() const;
    void showOverlayTips();
    void refreshTray();
    void applySettings();
    void linkOverlay();
    void restoreOverlayHeight();
    void suggest(SuggestionMode mode);
    void finishQuit(bool deadlinePassed);
    void connectUpdates();

    Options m_options;
    std::unique_ptr<AppCoordinator> m_coordinator;
    HotkeyManager m_hotkeys;
    QPointer<OverlayWindow> m_overlay;
    std::unique_ptr<AppWindows> m_windows;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_menu;
    TerminationSignals* m_signals = nullptr;
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<UpdateMenuEntry> m_updateEntry;
    std::unique_ptr<std::optional<RelaunchRequest>> m_relaunch;
    bool m_quitting = false;
    bool m_finished = false;
};

} // namespace cw
