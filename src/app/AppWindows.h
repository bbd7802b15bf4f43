#pragma once

#include "core/AppLanguage.h"
#include "core/OverlayTourState.h"
#include "settings/SettingsRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace cw {

class AppCoordinator;
class AppUpdateController;
class CoordinatorAnswerHost;
class CoordinatorHistoryActions;
class CoordinatorServicesHost;
class CoordinatorSettingsHost;
class KeyboardLayout;
class OnboardingHost;
class OnboardingView;
class OverlayWindow;
struct AppSettings;

// The application's ordinary windows: settings, history and the setup guide. Settings and
// history are built on first use and kept, so closing one only hides it and the next opening
// shows the same page, search and selection. The guide is built on each opening and gone once
// closed (its progress lives in the guide store); while it is on screen the panel steps aside.
class AppWindows : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The guide preview: the command line's look options for the guide apply.
        bool onboardingPreview = false;
        QStringList arguments;
    };

    AppWindows(AppCoordinator& coordinator, Options options, QObject* parent = nullptr);
    ~AppWindows() override;

    // Wired once the pieces exist; each may stay null (no guide host: the guide cannot open).
    void setOverlay(OverlayWindow* overlay);
    void setUpdates(AppUpdateController* updates);
    void setKeyboardLayout(std::shared_ptr<KeyboardLayout> layout);
    void setOnboardingHost(OnboardingHost* host);

    // Opens the window, or brings the existing one forward as it is (the page is then kept).
    void openSettings(SettingsPage initialPage = SettingsPage::general);
    void openHistory();
    void openOnboarding();

    // Whether the settings window offers Quit (no tray menu to offer it).
    void setQuitOffered(bool offered);
    // Titles and languages after a settings change.
    void applySettings(const AppSettings& settings);
    // The panel's part in the guide's presentation: out of the way while the guide is on
    // screen, brought out for a first-use tip.
    void syncGuidancePresentation();
    // What a second launch shows: the guide when it is on screen, otherwise the panel.
    void reopen();

    QWidget* settingsWindow() const { return m_settings; }
    QWidget* historyWindow() const { return m_history; }
    // The history browser on the settings window's History page, once that window exists.
    QWidget* settingsHistory() const { return m_settingsHistory; }
    QWidget* onboardingWindow() const;

    // Un-minimises, shows, raises and activates `window`.
    static void bringForward(QWidget* window);

Q_SIGNALS:
    // The settings window's Quit was chosen.
    void quitRequested();

private:
    void guideClosed();
    void describeGuideLater();
    void describeUpdatesLater();
    void centre(QWidget* window) const;
    // The services and answer hosts the settings window and the guide share, made on first use.
    CoordinatorServicesHost& servicesHost();
    CoordinatorAnswerHost& answerHost();
    CoordinatorHistoryActions& historyActions();

    AppCoordinator& m_coordinator;
    Options m_options;
    QPointer<OverlayWindow> m_overlay;
    QPointer<AppUpdateController> m_updates;
    std::shared_ptr<KeyboardLayout> m_layout;
    OnboardingHost* m_onboardingHost = nullptr;

    std::unique_ptr<CoordinatorSettingsHost> m_settingsHost;
    std::unique_ptr<CoordinatorServicesHost> m_servicesHost;
    std::unique_ptr<CoordinatorAnswerHost> m_answerHost;
    std::unique_ptr<CoordinatorHistoryActions> m_historyActions;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_history;
    QPointer<QWidget> m_settingsHistory;
    bool m_quitOffered = false;
    QPointer<OnboardingView> m_guide;
    QString m_updatesDescribed;
    // The first-use tip the panel was last brought out for.
    std::optional<OverlayTourState::Step> m_revealedTip;
};

} // namespace cw
