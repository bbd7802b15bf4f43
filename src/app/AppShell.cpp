/*
 * Wires the whole application together around one coordinator. The constructor builds the
 * coordinator and the window set from the start options. launch then creates the overlay panel,
 * termination and session hooks, update controller, tray icon and menu, and global hotkeys, and
 * routes their callbacks and signals into the coordinator. The tray menu is recomputed from
 * coordinator state on every relevant signal but rebuilt only when its list of entries changes.
 * Every quit runs the same shutdown: requestQuit (or an update's prepareForRelaunch) calls
 * beginShutdown, which races the coordinator's shutdown against a deadline timer. endShutdown acts
 * once for whichever finishes first, and finishQuit ends the process once.
 */
#include "app/AppShell.h"

#include "app/AppLayout.h"
#include "app/AppWindows.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/TrayIcons.h"
#include "app/TrayMenuModel.h"
#include "app/UpdateActivityGate.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "core/CaptureDiagnostics.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "hotkeys/HotkeyStore.h"
#include "platform/KeyboardLayout.h"
#include "platform/TrayHostWatch.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "stores/TranscriptStore.h"
#include "support/Cancellation.h"
#include "support/DefaultsStore.h"
#include "updates/AppUpdateController.h"
#include "updates/LinuxUpdater.h"
#include "updates/RelaunchRequest.h"
#include "updates/UpdateMenuEntry.h"
#include "ui/Fonts.h"
#include "ui/SymbolText.h"

#include <QAction>
#include <QCoroSignal>
#include <QApplication>
#include <QMenu>
#include <QSslCertificate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace cw {

namespace {

// Test-only: the test of the real program's start-up live check talks to a scripted live
// service on this machine. CUEWRIGHT_TEST_LIVE_ENDPOINT names its address and
// CUEWRIGHT_TEST_LIVE_CA the PEM file of the throwaway authority its certificate comes from,
// which is then the only one trusted. An address off this machine is ignored, so the variables
// can never send a key anywhere else.
std::optional<OpenAILiveProvider::Endpoint> testLiveEndpoint()
{
    // An unset variable gives an empty, invalid URL, so an ordinary launch returns nullopt here
    // and liveEndpoint stays empty.
    const QUrl url(qEnvironmentVariable("CUEWRIGHT_TEST_LIVE_ENDPOINT"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("wss") || !LoopbackTrustNetwork::isLoopback(url))
        return std::nullopt;
    // A missing or unreadable PEM file yields no certificates, and the override is dropped
    // entirely.
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(qEnvironmentVariable("CUEWRIGHT_TEST_LIVE_CA"));
    if (authorities.isEmpty())
        return std::nullopt;
    // The override starts from the official endpoint, so only the address and the authorities
    // change. setCaCertificates replaces the CA list, so the system authorities are not consulted
    // for this connection.
    OpenAILiveProvider::Endpoint endpoint = OpenAILiveProvider::Endpoint::official();
    endpoint.url = url;
    endpoint.tls.setCaCertificates(authorities);
    return endpoint;
}

AppCoordinator::Options coordinatorOptions(const AppShell::Options& options)
{
    AppCoordinator::Options built;
    built.mock = options.mock;
    built.emitMockConversation = options.mock;
    // An empty program directory leaves inferenceProgram at whatever the Options type holds by
    // default.
    if (!options.programDirectory.isEmpty())
        built.inferenceProgram = AppLayout::inferenceProgram(options.programDirectory);
    // The start-up live check reads the command line the program was started with.
    if (!options.arguments.isEmpty())
        built.processArguments = options.arguments;
    built.liveEndpoint = testLiveEndpoint();
    // The caller's hook runs last, so it can override anything chosen above, the test endpoint
    // included.
    if (options.configureCoordinator)
        options.configureCoordinator(built);
    return built;
}

} // namespace

// The initializers read m_options after it has been moved in and hand *m_coordinator to
// AppWindows. Both rely on those members being initialized first, which follows their declaration
// order.
AppShell::AppShell(Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_coordinator(std::make_unique<AppCoordinator>(coordinatorOptions(m_options))),
      m_windows(std::make_unique<AppWindows>(*m_coordinator,
                                             AppWindows::Options{m_options.onboardingPreview, m_options.arguments})),
      m_relaunch(std::make_unique<std::optional<RelaunchRequest>>())
{
}

// Stays empty until relaunchRequested stores a request.
const std::optional<RelaunchRequest>& AppShell::relaunch() const { return *m_relaunch; }

QString AppShell::trayLostMessage() { return QStringLiteral("The system tray is gone: Quit and History are in Settings."); }

void AppShell::connectUpdates()
{
    m_updates = std::make_unique<AppUpdateController>(m_options.mock, AppInfo::version(),
                                                      m_coordinator->settingsDefaults(),
                                                      UpdateHost::standard(m_coordinator->settingsDefaults()));
    m_updateGate = std::make_unique<UpdateActivityGate>(*m_coordinator, *m_updates);
    // An update relaunches only after the same orderly end as any quit, under the same deadline.
    m_updates->prepareForRelaunch = [self = QPointer(this)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        DebugLog::log(QStringLiteral("app.quit reason=update"));
        self->m_quitting = true;
        self->beginShutdown();
        // The wait happens only while m_shutdownEnded is false, because shutdownEnded is emitted
        // once and would never come again. Re-checking self covers the shell being destroyed
        // during beginShutdown.
        if (self && !self->m_shutdownEnded)
            co_await qCoro(self.data(), &AppShell::shutdownEnded);
    };
    connect(m_updates.get(), &AppUpdateController::relaunchRequested, this, [this](const RelaunchRequest& request) {
        // The orderly end already ran in prepareForRelaunch: only the process ends.
        *m_relaunch = request;
        // finishQuit is guarded by m_finished, so the exit happens once even if a quit request
        // races this.
        finishQuit();
    });
    m_updateEntry = std::make_unique<UpdateMenuEntry>(*m_updates, m_coordinator->settings().language);
    connect(m_updateEntry.get(), &UpdateMenuEntry::changed, this, [this] {
        // A finished check's result is shown once as a balloon, and only while the icon is
        // visible. closeResult then clears it so the next change does not repeat it.
        if (m_updateEntry->showsResult()) {
            if (m_tray && m_tray->isVisible())
                m_tray->showMessage(m_updateEntry->resultTitle(), m_updateEntry->resultMessage());
            m_updateEntry->closeResult();
        }
        refreshTray();
    });
    connect(m_updates.get(), &AppUpdateController::changed, this, &AppShell::refreshTray);
    m_updates->openManagement = [self = QPointer(this)] {
        if (self)
            self->openSettings(SettingsPage::about);
    };
    m_windows->setUpdates(m_updates.get());
    // The lookup goes through a QPointer, so once the controller is gone the coordinator is told
    // false.
    m_coordinator->isUpdateInstallationCommitted = [updates = QPointer(m_updates.get())] {
        return updates && updates->installationCommitted();
    };
    // start comes after every hook and connection above, so anything the controller signals from
    // here on finds them in place.
    m_updates->start();
}

AppShell::~AppShell()
{
    // Teardown order: the gate goes first, the global combinations go back to the system, and the
    // tray is hidden. The windows, which were given the overlay, are destroyed before the
    // parentless overlay is deleted by hand; deleting a null QPointer's data does nothing.
    m_updateGate.reset();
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
    DebugLog::log(QStringLiteral("app.launch mock=%1 version=%2").arg(m_options.mock ? 1 : 0).arg(AppInfo::version()));

    m_signals = new TerminationSignals(this);
    connect(m_signals, &TerminationSignals::received, this, [this](int signal) {
        requestQuit(QStringLiteral("signal=%1").arg(signal));
    });
    // Logging out: the session manager asks for the data first, then the application quits.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        // The data is to be safe when this returns: the write is waited for.
        m_coordinator->saveSession();
        m_coordinator->finishSavingSession();
        requestQuit(QStringLiteral("logout"));
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Quitting by a path that bypassed requestQuit still writes the session.
        if (!m_finished) {
            m_coordinator->saveSession();
            m_coordinator->finishSavingSession();
        }
    });
    if (instance)
        connect(instance, &SingleInstance::activated, this, [this] {
            DebugLog::log(QStringLiteral("app.activated_by_second_launch"));
            m_windows->reopen();
        });

    // The panel has no parent; the destructor deletes it.
    m_overlay = new OverlayWindow();
    m_overlay->setWindowTitle(QStringLiteral("Cuewright"));
    OverlayView::install(*m_overlay, *m_coordinator);
    linkOverlay();
    applySettings();
    restoreOverlaySize();
    m_windows->setOverlay(m_overlay);
    OnboardingHost* guide = onboardingHost();
    m_windows->setOnboardingHost(guide);
    // True only while onboarding is in progress; without a host the guide is treated as finished.
    const bool guideInProgress =
        guide && guide->onboarding().state().disposition == OnboardingState::Disposition::inProgress;
    // A new installation meets the setup guide first; the panel follows when it closes.
    if (!guideInProgress || m_options.mock) {
        if (guide)
            guide->onboarding().enterOverlay();
        m_overlay->reveal();
    }
    // The compact preview keeps the panel's top-left corner and sets it to 400 by 280.
    if (m_options.onboardingPreview && m_options.arguments.contains(QStringLiteral("--onboarding-compact")))
        m_overlay->setFrame(QRect(m_overlay->geometry().topLeft(), QSize(400, 280)));
    // The filter is installed only if the native window already exists; otherwise the hotkey
    // object sees no key events from the panel.
    if (QWindow* window = m_overlay->windowHandle())
        window->installEventFilter(&m_hotkeys);

    // Each coordinator callback assigned here is checked by checkLinks further on.
    m_coordinator->onHotkeysChanged = [this] { m_hotkeys.reload(); };
    m_coordinator->onHotkeyRecordingChanged = [this](bool recording) { m_hotkeys.setRecording(recording); };
    m_coordinator->onOpenSettings = [this] { openSettings(SettingsPage::general); };
    m_coordinator->onOpenOnboarding = [this] { openOnboarding(); };
    m_coordinator->onShowOverlayTips = [this] { showOverlayTips(); };
    if (guide) {
        OnboardingStore* store = &guide->onboarding();
        // These connections are queued, so the presentation sync runs from the event loop after
        // the store's signal emission returns, not inside it.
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
    connect(&m_coordinator->transcript(), &TranscriptStore::linesChanged, this, [this] {
        // For the log reader: the conversation has begun (its text never reaches the log).
        const bool has = !m_coordinator->transcript().lines().isEmpty();
        // std::exchange logs once per conversation: the first non-empty transcript sets the flag,
        // and an emptied transcript clears it so the next conversation logs again.
        if (has && !std::exchange(m_transcriptLogged, true))
            DebugLog::log(QStringLiteral("app.transcript_started"));
        else if (!has)
            m_transcriptLogged = false;
    });
    connect(&m_coordinator->hotkeys(), &HotkeyStore::combosChanged, this, &AppShell::refreshTray);
    connect(&m_coordinator->hotkeys(), &HotkeyStore::toggleOverlayChanged, this, &AppShell::refreshTray);

    // Updates are connected before the tray exists; their refreshTray calls return early until
    // both m_tray and m_menu are set.
    connectUpdates();
    m_menu = std::make_unique<QMenu>();
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggleOverlay();
    });
    // The host state is read after m_tray is set, so trayHostChanged compares against a real value
    // from here on.
    m_trayHost = QSystemTrayIcon::isSystemTrayAvailable();
    if (!m_trayHost)
        DebugLog::log(QStringLiteral("tray.unavailable"));
    m_trayWatch = makeTrayHostWatch();
    connect(m_trayWatch.get(), &TrayHostWatch::changed, this, &AppShell::trayHostChanged);
    refreshTray();
    // This second call sets the icon's visibility and the settings window's Quit offer. On the
    // earlier call m_tray was null, so trayShown was false and Quit was offered regardless.
    applySettings();

    // The balloon shows the localized text, the status line gets the untranslated message, and the
    // log records only a fixed event name.
    m_hotkeys.onError = [this](const QString& message) {
        const QString text = L10n::text(message, m_coordinator->settings().language);
        DebugLog::log(QStringLiteral("app.hotkey_notice"));
        m_coordinator->setStatusMessage(message);
        if (m_tray && m_tray->isVisible())
            m_tray->showMessage(QStringLiteral("Cuewright"), text, QSystemTrayIcon::Warning);
    };
    // Registration comes after onError is set, so a combination refused here is reported.
    m_hotkeys.registerHotkeys(&m_coordinator->hotkeys(), [this](SuggestionMode mode) { suggest(mode); },
                              [this] { toggleOverlay(); });
    connect(m_windows.get(), &AppWindows::quitRequested, this, [this] { requestQuit(QStringLiteral("settings")); });
    // All links are checked only after every hook above has been assigned.
    checkLinks();
    // Said once, at start: the defaults are in use until the user chooses other shortcuts.
    if (m_coordinator->hotkeys().storedSetRefused())
        m_hotkeys.onError(HotkeyStore::refusedMessage);
    DebugLog::log(QStringLiteral("app.ready"));
    // The guide opens last, once the panel, tray and hotkeys are all set up.
    if ((guideInProgress && !m_options.mock) || m_options.onboardingPreview)
        openOnboarding();
}

namespace {
const QString manualHeightKey = QStringLiteral("overlayManualHeight");
const QString manualWidthKey = QStringLiteral("overlayManualWidth");
} // namespace

void AppShell::linkOverlay()
{
    m_overlay->onCaptureProtectionChanged = [coordinator = m_coordinator.get(),
                                             overlay = m_overlay.data()](WindowCaptureProtection::Status status) {
        // An error code is passed only when protection failed; otherwise 0 is passed.
        coordinator->setCaptureProtection({overlay->captureProtectionInForce(), status.isFailed() ? status.code : 0});
    };
    // A height set by hand stays: the setting stops the height following the content, and the
    // height itself is kept for the next launch.
    m_overlay->onManualHeight = [this] {
        // The height is kept as a decimal string in the defaults store under its own key.
        m_coordinator->settingsDefaults().setString(manualHeightKey, QString::number(m_overlay->height()));
        m_coordinator->updateSettings([](AppSettings& settings) { settings.overlayAutoHeight = false; });
    };
    // So is a width: the panel keeps it from one launch to the next.
    m_overlay->onManualWidth = [this] {
        m_coordinator->settingsDefaults().setString(manualWidthKey, QString::number(m_overlay->width()));
    };
}

void AppShell::restoreOverlaySize()
{
    // A value counts only when it parses and is positive. For example, "320" gives 320, while "0",
    // "abc" or a missing key give nullopt and leave the panel as it is.
    const auto stored = [this](const QString& key) {
        bool ok = false;
        const int value = m_coordinator->settingsDefaults().string(key).value_or(QString()).toInt(&ok);
        return ok && value > 0 ? std::optional(value) : std::nullopt;
    };
    if (const auto width = stored(manualWidthKey))
        m_overlay->setManualWidth(*width);
    // Width is always restored. Height is restored only when auto height is off, since otherwise
    // the height follows the content.
    if (m_coordinator->settings().overlayAutoHeight)
        return;
    if (const auto height = stored(manualHeightKey))
        m_overlay->setManualHeight(*height);
}

OnboardingHost* AppShell::onboardingHost() const { return m_coordinator.get(); }

void AppShell::showOverlayTips()
{
    // The guide and settings windows are cleared away first. replayTips then runs before the sync,
    // so the sync sees the replayed tips.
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
    Fonts::setInterfaceLanguage(settings.language);
    // A switched-off mode's combination goes back to the other applications.
    m_hotkeys.setEnabledModes(settings.enabledSuggestionModes());
    if (m_overlay)
        m_overlay->applySettings(settings);
    m_windows->applySettings(settings);
    if (m_tray) {
        m_tray->setVisible(settings.showMenuBarIcon);
        refreshTray();
    }
    // Without a tray host, or with the icon off, the settings window is where Quit is found
    // (History is its own page there). A host's change no event told of is caught here too.
    trayHostChanged();
    m_windows->setQuitOffered(!trayShown());
}

// The tray counts as shown only when the icon exists, the setting asks for it, and a tray host is
// present.
bool AppShell::trayShown() const { return m_tray && m_coordinator->settings().showMenuBarIcon && m_trayHost; }

void AppShell::trayHostChanged()
{
    if (!m_tray)
        return; // not made yet: launch reads the host when it makes the icon
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // No change since the last reading means nothing to do, which keeps repeated applySettings
    // calls cheap.
    if (available == m_trayHost)
        return;
    const bool wasShown = trayShown();
    m_trayHost = available;
    DebugLog::log(available ? QStringLiteral("tray.host_back") : QStringLiteral("tray.host_lost"));
    m_windows->setQuitOffered(!trayShown());
    // The notice appears only when a tray that was actually on screen disappears, and the previous
    // status is saved first. The panel is not revealed over a guide being presented.
    if (wasShown && !available) {
        // The tray menu was the way to Quit and History: the panel, the one window left on
        // screen, says where they are now.
        m_statusBeforeTrayLoss = m_coordinator->statusMessage();
        m_coordinator->setStatusMessage(trayLostMessage());
        const OnboardingHost* guide = onboardingHost();
        if (m_overlay && !(guide && guide->onboarding().isPresentingGuide()))
            m_overlay->reveal();
    } else if (available && m_statusBeforeTrayLoss) {
        // On return, the old status comes back only if the tray-lost notice still stands, so a
        // newer status is not overwritten. The saved value is dropped either way.
        if (m_coordinator->statusMessage() == trayLostMessage())
            m_coordinator->setStatusMessage(*m_statusBeforeTrayLoss);
        m_statusBeforeTrayLoss.reset();
    }
}

QStringList AppShell::missingLinks() const
{
    QStringList missing;
    const auto need = [&missing](bool assigned, const char* name) {
        if (!assigned)
            missing.append(QString::fromLatin1(name));
    };
    const AppCoordinator& c = *m_coordinator;
    need(bool(c.onHotkeysChanged), "coordinator.onHotkeysChanged");
    need(bool(c.onHotkeyRecordingChanged), "coordinator.onHotkeyRecordingChanged");
    need(bool(c.onOpenSettings), "coordinator.onOpenSettings");
    need(bool(c.onOpenOnboarding), "coordinator.onOpenOnboarding");
    need(bool(c.onShowOverlayTips), "coordinator.onShowOverlayTips");
    need(bool(c.onShowOverlay), "coordinator.onShowOverlay");
    need(bool(c.isUpdateInstallationCommitted), "coordinator.isUpdateInstallationCommitted");
    need(bool(m_hotkeys.onError), "hotkeys.onError");
    need(m_overlay && m_overlay->onManualHeight, "overlay.onManualHeight");
    need(m_overlay && m_overlay->onManualWidth, "overlay.onManualWidth");
    need(m_overlay && m_overlay->onCaptureProtectionChanged, "overlay.onCaptureProtectionChanged");
    need(m_updates && m_updates->prepareForRelaunch, "updates.prepareForRelaunch");
    need(m_updates && m_updates->openManagement, "updates.openManagement");
    // The gate's existence stands in for the blocking-reason link.
    need(m_updates && m_updateGate, "updates.blockingReason");
    return missing;
}

void AppShell::checkLinks() const
{
    const QStringList missing = missingLinks();
    for (const QString& name : missing)
        DebugLog::log(QStringLiteral("app.missing_link name=%1").arg(name));
    if (missing.isEmpty())
        return;
    // Released builds go on (a missing link costs one feature, not the program); debug builds
    // and tests stop here.
#ifdef NDEBUG
    const bool strict = qEnvironmentVariableIsSet("CUEWRIGHT_TEST_HOST");
#else
    // In release builds, only a set CUEWRIGHT_TEST_HOST makes a missing link fatal.
    const bool strict = true;
#endif
    if (strict) {
        // The flush comes before qFatal so the missing names logged above reach the log before the
        // process aborts.
        DebugLog::flush();
        qFatal("unassigned callbacks: %s", qPrintable(missing.join(QStringLiteral(", "))));
    }
}

void AppShell::refreshTray()
{
    if (!m_tray || !m_menu)
        return;
    const AppCoordinator& coordinator = *m_coordinator;
    // Every field is refilled from the coordinator each time, so the menu never depends on an
    // earlier state.
    TrayMenuState state;
    state.statusMessage = coordinator.statusMessage();
    state.isRunning = coordinator.isRunning();
    state.isTransitioning = coordinator.isTransitioning();
    state.hasTranscript = !coordinator.transcript().lines().isEmpty();
    state.micEnabled = coordinator.micEnabled();
    state.replyShortcut = coordinator.hotkeys().combo(SuggestionMode::reply).display();
    state.overlayShortcut = coordinator.hotkeys().toggleOverlay().display();
    if (m_updateEntry && m_updates) {
        m_updateEntry->setLanguage(coordinator.settings().language);
        // No update gives check, an update ready to install gives restart, and any other update
        // phase gives download.
        state.update = !m_updates->hasUpdate() ? TrayUpdateEntry::check
                       : m_updates->phase() == AppUpdateController::Phase::readyToInstall ? TrayUpdateEntry::restart
                                                                                          : TrayUpdateEntry::download;
        state.updateEnabled = m_updateEntry->enabled();
    }
    state.version = AppInfo::version();
    state.language = coordinator.settings().language;

    const bool update = m_updateEntry && m_updateEntry->showsUpdateSymbol();
    const QString tip = trayToolTip(update, state.language);
    // Tooltip and icon are set only on a real change. The icon tracks the pair of running and
    // update state, plus a first-time flag.
    if (m_tray->toolTip() != tip)
        m_tray->setToolTip(tip);
    const std::pair<bool, bool> look{state.isRunning, update};
    if (!m_trayIconSet || m_trayLook != look) {
        m_tray->setIcon(trayIcon(state.isRunning, update));
        m_trayLook = look;
        m_trayIconSet = true;
    }

    // The entries stay the same objects (an open menu keeps working while the status line
    // and the transcript change); only when the list itself changes is the menu rebuilt.
    const QList<TrayMenuItem> items = trayMenuItems(state);
    // The shape keeps only each entry's kind and action, so a changed label or enabled flag does
    // not count. For example, a new status text keeps the shape, and the existing actions are
    // relabeled in place.
    QList<std::pair<TrayMenuItem::Kind, TrayAction>> shape;
    for (const TrayMenuItem& item : items)
        shape.append({item.kind, item.action});
    if (shape != m_trayShape)
        buildTrayMenu(items);
    // After any rebuild m_trayActions holds one slot per item, and an equal shape implies an equal
    // length, so the indices line up; separators hold null.
    for (qsizetype i = 0; i < items.size(); ++i) {
        QAction* action = m_trayActions.at(i);
        if (!action)
            continue;
        if (action->text() != items[i].label)
            action->setText(items[i].label);
        if (action->isEnabled() != items[i].enabled)
            action->setEnabled(items[i].enabled);
    }
}

void AppShell::buildTrayMenu(const QList<TrayMenuItem>& items)
{
    m_menu->clear();
    m_trayShape.clear();
    m_trayActions.clear();
    for (const TrayMenuItem& item : items) {
        m_trayShape.append({item.kind, item.action});
        if (item.kind == TrayMenuItem::Kind::separator) {
            m_menu->addSeparator();
            // A null slot keeps the indices of m_trayActions aligned with the item list.
            m_trayActions.append(nullptr);
            continue;
        }
        QAction* action = m_menu->addAction(item.label);
        action->setEnabled(item.enabled);
        if (item.kind == TrayMenuItem::Kind::version) {
            action->setFont(captionFont(action->font()));
        }
        const TrayAction which = item.action;
        // The action is copied into the lambda, so the slot runs whatever the entry held when the
        // menu was built.
        connect(action, &QAction::triggered, this, [this, which] { runTrayAction(which); });
        m_trayActions.append(action);
    }
    DebugLog::log(QStringLiteral("tray.menu_built items=%1").arg(items.size()));
}

void AppShell::runTrayAction(TrayAction which)
{
    switch (which) {
    case TrayAction::toggleListening:
        // The toggle runs as a detached task; the QPointer stops it from using a coordinator
        // destroyed before it runs.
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
    if (m_overlay)
        m_overlay->toggleVisibility();
    // What the toggle left, not that it was asked for: a panel still fading out counts as shown.
    DebugLog::log(QStringLiteral("overlay.visibility visible=%1")
                      .arg(m_overlay && m_overlay->isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
}

void AppShell::openSettings(SettingsPage initialPage)
{
    // The keyboard layout is read again each time, so settings show combinations in the current
    // layout.
    m_windows->setKeyboardLayout(systemKeyboardLayout());
    m_windows->openSettings(initialPage);
}

void AppShell::openHistory() { m_windows->openHistory(); }

void AppShell::openOnboarding() { m_windows->openOnboarding(); }

void AppShell::requestQuit(const QString& reason)
{
    if (m_quitting) {
        // An update prepared its relaunch and then did not go on with it: the orderly end has
        // run, so this quit ends the process instead of leaving it unable to quit.
        if (m_shutdownEnded && !m_finished) {
            DebugLog::log(QStringLiteral("app.quit reason=%1 after_prepared_relaunch").arg(reason));
            finishQuit();
            return;
        }
        // Any other repeated quit is only logged.
        DebugLog::log(QStringLiteral("app.quit_ignored reason=%1").arg(reason));
        return;
    }
    m_quitting = true;
    DebugLog::log(QStringLiteral("app.quit reason=%1").arg(reason));
    // Only this path connects finishQuit to shutdownEnded. The update path waits for the signal
    // itself and reaches finishQuit through relaunchRequested.
    connect(this, &AppShell::shutdownEnded, this, [this] { finishQuit(); });
    beginShutdown();
}

void AppShell::beginShutdown()
{
    // std::exchange makes a second call a no-op, whichever path reached it first.
    if (std::exchange(m_shutdownStarted, true))
        return;
    m_hotkeys.unregisterAll();
    // The timer and the coordinator's shutdown race each other. If shutdown finishes first,
    // endShutdown(false) runs, and the timer's later endShutdown(true) returns at once; if it
    // hangs, the timer wins.
    QTimer::singleShot(m_options.shutdownDeadlineMs, this, [this] { endShutdown(true); });
    TaskHandle::start([self = QPointer(this)](CancelToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto ending = self->m_coordinator->shutdown();
        co_await std::move(ending);
        if (self)
            self->endShutdown(false);
    });
}

void AppShell::endShutdown(bool deadlinePassed)
{
    // Only the first caller gets past this point, so the export and the signal happen once.
    if (std::exchange(m_shutdownEnded, true))
        return;
    if (deadlinePassed) {
        // A step hung: the conversation is written directly, the rest ends with the process.
        DebugLog::log(QStringLiteral("app.shutdown_deadline"));
        // Saved, or, where the store cannot take it, exported beside the user's documents.
        m_coordinator->exportUnsavedSessionOnQuit();
    }
    Q_EMIT shutdownEnded(deadlinePassed);
}

void AppShell::finishQuit()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_options.mock)
        CaptureDiagnostics::record(CaptureDiagnostics::Stage::cleanExit);
    // saved=1 means the coordinator reports no unsaved session left.
    DebugLog::log(QStringLiteral("app.exit saved=%1").arg(m_coordinator->hasUnsavedSession() ? 0 : 1));
    DebugLog::flush();
    // The exit code is always 0, whether the orderly end finished or the deadline cut it short.
    QCoreApplication::exit(0);
}

} // namespace cw
