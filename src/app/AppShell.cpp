#include "app/AppShell.h"

#include "app/AppLayout.h"
#include "app/AppWindows.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/TrayIcons.h"
#include "app/TrayMenuModel.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "core/CaptureDiagnostics.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "hotkeys/HotkeyStore.h"
#include "platform/KeyboardLayout.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "stores/TranscriptStore.h"
#include "support/Cancellation.h"
#include "updates/AppUpdateController.h"
#include "updates/RelaunchRequest.h"
#include "updates/UpdateMenuEntry.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace cw {

namespace {

AppCoordinator::Options coordinatorOptions(const AppShell::Options& options)
{
    AppCoordinator::Options built;
    built.mock = options.mock;
    built.emitMockConversation = options.mock;
    if (!options.programDirectory.isEmpty())
        built.inferenceProgram = AppLayout::inferenceProgram(options.programDirectory);
    return built;
}

} // namespace

AppShell::AppShell(Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_coordinator(std::make_unique<AppCoordinator>(coordinatorOptions(m_options))),
      m_windows(std::make_unique<AppWindows>(*m_coordinator,
                                             AppWindows::Options{m_options.onboardingPreview, m_options.arguments})),
      m_relaunch(std::make_unique<std::optional<RelaunchRequest>>())
{
}

const std::optional<RelaunchRequest>& AppShell::relaunch() const { return *m_relaunch; }

void AppShell::connectUpdates()
{
    m_updates = std::make_unique<AppUpdateController>(m_options.mock, AppInfo::version(),
                                                      m_coordinator->settingsDefaults(),
                                                      UpdateHost::standard(m_coordinator->settingsDefaults()));
    QPointer<AppCoordinator> coordinator(m_coordinator.get());
    m_updates->blockingReason = [coordinator]() -> std::optional<QString> {
        if (coordinator && (coordinator->isRunning() || coordinator->isTransitioning()))
            return AppUpdateController::busyMessage;
        return std::nullopt;
    };
    // An update relaunches only after the same orderly end as any quit.
    m_updates->prepareForRelaunch = [self = QPointer(this)]() -> QCoro::Task<> {
        if (!self || self->m_quitting)
            co_return;
        self->m_quitting = true;
        self->m_hotkeys.unregisterAll();
        auto ending = self->m_coordinator->shutdown();
        co_await std::move(ending);
    };
    connect(m_updates.get(), &AppUpdateController::relaunchRequested, this, [this](const RelaunchRequest& request) {
        // The coordinator's shutdown already ran in prepareForRelaunch: only the process ends.
        *m_relaunch = request;
        DebugLog::log(QStringLiteral("app.quit reason=update"));
        finishQuit(false);
    });
    for (const auto signal : {&AppCoordinator::isRunningChanged, &AppCoordinator::isTransitioningChanged})
        connect(m_coordinator.get(), signal, m_updates.get(), [this] { m_updates->activityDidChange(); });
    m_updateEntry = std::make_unique<UpdateMenuEntry>(*m_updates, m_coordinator->settings().language);
    connect(m_updateEntry.get(), &UpdateMenuEntry::changed, this, [this] {
        if (m_updateEntry->showsResult()) {
            if (m_tray && m_tray->isVisible())
                m_tray->showMessage(m_updateEntry->resultTitle(), m_updateEntry->resultMessage());
            m_updateEntry->closeResult();
        }
        refreshTray();
    });
    m_updates->openManagement = [self = QPointer(this)] {
        if (self)
            self->openSettings(SettingsPage::about);
    };
    m_windows->setUpdates(m_updates.get());
    m_coordinator->isUpdateInstallationCommitted = [updates = QPointer(m_updates.get())] {
        return updates && updates->installationCommitted();
    };
    m_updates->start();
}

AppShell::~AppShell()
{
    m_hotkeys.unregisterAll();
    if (m_tray)
        m_tray->hide();
    m_windows.reset();
    delete m_overlay.data();
}

void AppShell::launch(SingleInstance* instance)
{
    if (!m_options.mock)
        CaptureDiagnostics::record(CaptureDiagnostics::Stage::appLaunch);
    DebugLog::log(QStringLiteral("app.launch mock=%1").arg(m_options.mock ? 1 : 0));

    m_signals = new TerminationSignals(this);
    connect(m_signals, &TerminationSignals::received, this, [this](int signal) {
        requestQuit(QStringLiteral("signal=%1").arg(signal));
    });
    // Logging out: the session manager asks for the data first, then the application quits.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        m_coordinator->saveSession();
        requestQuit(QStringLiteral("logout"));
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Quitting by a path that bypassed requestQuit still writes the session.
        if (!m_finished)
            m_coordinator->saveSession();
    });
    if (instance)
        connect(instance, &SingleInstance::activated, this, [this] {
            DebugLog::log(QStringLiteral("app.activated_by_second_launch"));
            m_windows->reopen();
        });

    m_overlay = new OverlayWindow();
    m_overlay->setWindowTitle(QStringLiteral("Cuewright"));
    OverlayView::install(*m_overlay, *m_coordinator);
    applySettings();
    m_windows->setOverlay(m_overlay);
    OnboardingHost* guide = onboardingHost();
    m_windows->setOnboardingHost(guide);
    const bool guideInProgress =
        guide && guide->onboarding().state().disposition == OnboardingState::Disposition::inProgress;
    // A new installation meets the setup guide first; the panel follows when it closes.
    if (!guideInProgress || m_options.mock) {
        if (guide)
            guide->onboarding().enterOverlay();
        m_overlay->reveal();
    }
    if (m_options.onboardingPreview && m_options.arguments.contains(QStringLiteral("--onboarding-compact")))
        m_overlay->setFrame(QRect(m_overlay->geometry().topLeft(), QSize(400, 280)));
    if (QWindow* window = m_overlay->windowHandle())
        window->installEventFilter(&m_hotkeys);

    m_coordinator->onHotkeysChanged = [this] { m_hotkeys.reload(); };
    m_coordinator->onHotkeyRecordingChanged = [this](bool recording) { m_hotkeys.setRecording(recording); };
    m_coordinator->onOpenSettings = [this] { openSettings(SettingsPage::general); };
    m_coordinator->onOpenOnboarding = [this] { openOnboarding(); };
    m_coordinator->onShowOverlayTips = [this] { showOverlayTips(); };
    if (guide) {
        OnboardingStore* store = &guide->onboarding();
        for (const auto signal : {&OnboardingStore::stateChanged, &OnboardingStore::tourChanged,
                                  &OnboardingStore::visibleTipChanged})
            connect(store, signal, this, [this] { m_windows->syncGuidancePresentation(); }, Qt::QueuedConnection);
        connect(store, &OnboardingStore::isPresentingGuideChanged, this, [this] { m_windows->syncGuidancePresentation(); },
                Qt::QueuedConnection);
        m_windows->syncGuidancePresentation();
    }
    m_coordinator->onShowOverlay = [this](bool automatic) {
        if (m_overlay)
            m_overlay->showForAnswer(automatic);
    };
    connect(m_coordinator.get(), &AppCoordinator::settingsChanged, this, [this] { applySettings(); });
    for (const auto signal : {&AppCoordinator::isRunningChanged, &AppCoordinator::isTransitioningChanged,
                              &AppCoordinator::micEnabledChanged})
        connect(m_coordinator.get(), signal, this, &AppShell::refreshTray);
    connect(m_coordinator.get(), &AppCoordinator::statusMessageChanged, this, &AppShell::refreshTray);
    connect(&m_coordinator->transcript(), &TranscriptStore::linesChanged, this, &AppShell::refreshTray);
    connect(&m_coordinator->hotkeys(), &HotkeyStore::combosChanged, this, &AppShell::refreshTray);
    connect(&m_coordinator->hotkeys(), &HotkeyStore::toggleOverlayChanged, this, &AppShell::refreshTray);

    connectUpdates();
    m_menu = std::make_unique<QMenu>();
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggleOverlay();
    });
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        DebugLog::log(QStringLiteral("tray.unavailable"));
    refreshTray();
    applySettings();

    m_hotkeys.onError = [this](const QString& message) {
        const QString text = L10n::text(message, m_coordinator->settings().language);
        m_coordinator->setStatusMessage(message);
        if (m_tray && m_tray->isVisible())
            m_tray->showMessage(QStringLiteral("Cuewright"), text, QSystemTrayIcon::Warning);
    };
    m_hotkeys.registerHotkeys(&m_coordinator->hotkeys(), [this](SuggestionMode mode) { suggest(mode); },
                              [this] { toggleOverlay(); });
    // Said once, at start: the defaults are in use until the user chooses other shortcuts.
    if (m_coordinator->hotkeys().storedSetRefused())
        m_hotkeys.onError(HotkeyStore::refusedMessage);
    DebugLog::log(QStringLiteral("app.ready"));
    if ((guideInProgress && !m_options.mock) || m_options.onboardingPreview)
        openOnboarding();
}

OnboardingHost* AppShell::onboardingHost() const { return m_coordinator.get(); }

void AppShell::showOverlayTips()
{
    if (QWidget* guide = m_windows->onboardingWindow())
        guide->close();
    if (QWidget* settings = m_windows->settingsWindow())
        settings->hide();
    if (OnboardingHost* guide = onboardingHost())
        guide->onboarding().replayTips();
    m_windows->syncGuidancePresentation();
    if (m_overlay) {
        m_overlay->reveal();
        m_overlay->raise();
    }
}

void AppShell::applySettings()
{
    const AppSettings& settings = m_coordinator->settings();
    if (m_overlay)
        m_overlay->applySettings(settings);
    m_windows->applySettings(settings);
    if (m_tray) {
        m_tray->setVisible(settings.showMenuBarIcon);
        refreshTray();
    }
}

void AppShell::refreshTray()
{
    if (!m_tray || !m_menu)
        return;
    const AppCoordinator& coordinator = *m_coordinator;
    TrayMenuState state;
    state.statusMessage = coordinator.statusMessage();
    state.isRunning = coordinator.isRunning();
    state.isTransitioning = coordinator.isTransitioning();
    state.hasTranscript = !coordinator.transcript().lines().isEmpty();
    state.micEnabled = coordinator.micEnabled();
    state.replyShortcut = coordinator.hotkeys().combo(SuggestionMode::reply).display();
    state.overlayShortcut = coordinator.hotkeys().toggleOverlay().display();
    if (m_updateEntry) {
        m_updateEntry->setLanguage(coordinator.settings().language);
        state.updateLabel = m_updateEntry->title();
        state.updateEnabled = m_updateEntry->enabled();
    }
    state.version = AppInfo::version();
    state.language = coordinator.settings().language;

    const bool update = m_updateEntry && m_updateEntry->showsUpdateSymbol();
    m_tray->setIcon(trayIcon(state.isRunning, update));
    QString tip = L10n::text(QStringLiteral("Cuewright"), state.language);
    m_tray->setToolTip(tip);

    m_menu->clear();
    for (const TrayMenuItem& item : trayMenuItems(state)) {
        if (item.kind == TrayMenuItem::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.label);
        action->setEnabled(item.enabled);
        if (item.kind == TrayMenuItem::Kind::version) {
            QFont font = action->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            action->setFont(font);
        }
        const TrayAction which = item.action;
        connect(action, &QAction::triggered, this, [this, which] {
            switch (which) {
            case TrayAction::toggleListening:
                TaskHandle::start([coordinator = QPointer(m_coordinator.get())](CancelToken) -> QCoro::Task<> {
                    if (coordinator) {
                        auto toggling = coordinator->toggle();
                        co_await std::move(toggling);
                    }
                });
                break;
            case TrayAction::generateAnswer: suggest(SuggestionMode::reply); break;
            case TrayAction::toggleMic: m_coordinator->toggleMic(); break;
            case TrayAction::toggleOverlay: toggleOverlay(); break;
            case TrayAction::openHistory: openHistory(); break;
            case TrayAction::openSettings: openSettings(); break;
            case TrayAction::checkForUpdates:
                if (m_updateEntry)
                    m_updateEntry->trigger();
                break;
            case TrayAction::quit: requestQuit(QStringLiteral("menu")); break;
            case TrayAction::none: break;
            }
        });
    }
}

void AppShell::suggest(SuggestionMode mode)
{
    DebugLog::log(QStringLiteral("app.suggest mode=%1").arg(label(mode)));
    // The panel comes forward so the user sees where the answer appears.
    if (m_overlay)
        m_overlay->showForAnswer(false);
    m_coordinator->requestSuggestion(mode);
}

void AppShell::showOverlay()
{
    if (m_overlay)
        m_overlay->reveal();
}

void AppShell::toggleOverlay()
{
    DebugLog::log(QStringLiteral("app.toggle_overlay"));
    if (m_overlay)
        m_overlay->toggleVisibility();
}

void AppShell::openSettings(SettingsPage initialPage)
{
    m_windows->setKeyboardLayout(systemKeyboardLayout());
    m_windows->openSettings(initialPage);
}

void AppShell::openHistory() { m_windows->openHistory(); }

void AppShell::openOnboarding() { m_windows->openOnboarding(); }

void AppShell::requestQuit(const QString& reason)
{
    if (m_quitting) {
        DebugLog::log(QStringLiteral("app.quit_ignored reason=%1").arg(reason));
        return;
    }
    m_quitting = true;
    DebugLog::log(QStringLiteral("app.quit reason=%1").arg(reason));
    m_hotkeys.unregisterAll();
    QTimer::singleShot(m_options.shutdownDeadlineMs, this, [this] { finishQuit(true); });
    TaskHandle::start([self = QPointer(this)](CancelToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto ending = self->m_coordinator->shutdown();
        co_await std::move(ending);
        if (self)
            self->finishQuit(false);
    });
}

void AppShell::finishQuit(bool deadlinePassed)
{
    if (m_finished)
        return;
    m_finished = true;
    if (deadlinePassed) {
        // A step hung: the conversation is written directly, the rest ends with the process.
        DebugLog::log(QStringLiteral("app.shutdown_deadline"));
        m_coordinator->saveSession();
    }
    if (!m_options.mock)
        CaptureDiagnostics::record(CaptureDiagnostics::Stage::cleanExit);
    DebugLog::log(QStringLiteral("app.exit saved=%1").arg(m_coordinator->hasUnsavedSession() ? 0 : 1));
    DebugLog::flush();
    QCoreApplication::exit(0);
}

} // namespace cw
