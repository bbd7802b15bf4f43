#pragma once

#include "coordinator/AppCoordinator.h"
#include "core/SuggestionMode.h"
#include "app/TrayMenuModel.h"
#include "hotkeys/HotkeyManager.h"
#include "overlay/OverlayWindow.h"
#include "settings/SettingsRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace cw {

class AppWindows;
class OnboardingHost;
class AppUpdateController;
class UpdateMenuEntry;
struct RelaunchRequest;
class SingleInstance;
class TerminationSignals;
class TrayHostWatch;
class UpdateActivityGate;

// The running application: owns the coordinator, the global shortcuts, the overlay panel and
// the tray icon for the life of the process, and ends it through one path — the tray's quit,
// the settings window's quit, SIGTERM, SIGINT or SIGHUP, logging out, an update's relaunch —
// which lets the coordinator save the session first, and ends the process at the deadline
// when a step of that end hangs.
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
        // Changes what the coordinator is built with (tests put their platform parts in).
        std::function<void(AppCoordinator::Options&)> configureCoordinator;
    };

    // The panel's status line while the tray host is gone.
    static QString trayLostMessage();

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

    HotkeyManager& hotkeys() { return m_hotkeys; }
    AppUpdateController* updates() const { return m_updates.get(); }
    UpdateActivityGate* updateGate() const { return m_updateGate.get(); }

    // The callbacks the pieces offer that the program must assign, by name, that are not
    // assigned. Launch refuses to go on with any of them missing in a development build and
    // under tests, so a forgotten link fails there instead of silently doing nothing.
    QStringList missingLinks() const;
    // The new version to start once this process has ended, when an update asked for it.
    const std::optional<RelaunchRequest>& relaunch() const;

Q_SIGNALS:
    // The orderly end has finished, or its deadline passed (and the session was then saved
    // directly).
    void shutdownEnded(bool deadlinePassed);

private:
    // Starts the orderly end once: the coordinator's shutdown against the deadline.
    void beginShutdown();
    void endShutdown(bool deadlinePassed);
    void checkLinks() const;
    void buildTrayMenu(const QList<TrayMenuItem>& items);
    void runTrayAction(TrayAction action);
    // The coordinator's setup-guide host; null while it has none.
    OnboardingHost* onboardingHost() const;
    void showOverlayTips();
    void refreshTray();
    void applySettings();
    // Whether the tray shows the icon and its menu now (the setting is on and a host is there).
    bool trayShown() const;
    // A tray host came or went while running: the settings window offers what the tray menu
    // no longer can, and the panel says so.
    void trayHostChanged();
    void linkOverlay();
    // The width and height the user last gave the panel by hand, from earlier launches.
    void restoreOverlaySize();
    void suggest(SuggestionMode mode);
    void finishQuit();
    void connectUpdates();

    Options m_options;
    std::unique_ptr<AppCoordinator> m_coordinator;
    HotkeyManager m_hotkeys;
    QPointer<OverlayWindow> m_overlay;
    std::unique_ptr<AppWindows> m_windows;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<TrayHostWatch> m_trayWatch;
    bool m_trayHost = false;
    // The status line the tray's loss replaced, put back when a host returns.
    std::optional<QString> m_statusBeforeTrayLoss;
    std::unique_ptr<QMenu> m_menu;
    // The tray menu's entries as built; later changes update them in place.
    QList<std::pair<TrayMenuItem::Kind, TrayAction>> m_trayShape;
    QList<QAction*> m_trayActions;
    std::pair<bool, bool> m_trayLook{false, false}; // listening, update available
    bool m_trayIconSet = false;
    TerminationSignals* m_signals = nullptr;
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<UpdateMenuEntry> m_updateEntry;
    std::unique_ptr<UpdateActivityGate> m_updateGate;
    std::unique_ptr<std::optional<RelaunchRequest>> m_relaunch;
    bool m_quitting = false;
    bool m_shutdownStarted = false;
    bool m_shutdownEnded = false;
    bool m_finished = false;
    bool m_transcriptLogged = false;
};

} // namespace cw
