/*
 * Adapts the running AppCoordinator to the settings window's SettingsHost interface, mostly by
 * forwarding each query and action to the coordinator, its hotkey store or its Ruvi runtime
 * manager. The constructor funnels the relevant coordinator, hotkey and runtime signals into the
 * single changed signal, so the window re-reads its state after any of them fires. A detection
 * test runs as a coroutine task. Its outcome is posted back through the event loop and dropped
 * when the run was cancelled or the host is gone.
 */
#include "settings/CoordinatorSettingsHost.h"

#include "coordinator/AppCoordinator.h"
#include "hotkeys/HotkeyStore.h"
#include "updates/AppUpdateController.h"
#include "support/Cancellation.h"

#include <exception>

namespace cw {

namespace {

// A detection test run by the coordinator. Cancelling only silences it: the coordinator's
// test ends on its own, and its outcome is dropped.
class CoordinatorTestRun final : public DetectionTestRun {
public:
    // The flag is shared with the reporting lambda, which checks it just before calling done.
    explicit CoordinatorTestRun(std::shared_ptr<bool> cancelled) : m_cancelled(std::move(cancelled)) {}
    void cancel() override { *m_cancelled = true; }

private:
    std::shared_ptr<bool> m_cancelled;
};

} // namespace

CoordinatorSettingsHost::CoordinatorSettingsHost(AppCoordinator& coordinator, AppUpdateController* updates,
                                                 QObject* parent)
    : SettingsHost(parent), m_coordinator(coordinator), m_updates(updates)
{
    // Eight sources feed one signal, so a listener cannot tell which value changed and must
    // re-read everything.
    connect(&coordinator, &AppCoordinator::settingsChanged, this, &SettingsHost::changed);
    connect(&coordinator, &AppCoordinator::isRunningChanged, this, &SettingsHost::changed);
    connect(&coordinator, &AppCoordinator::isTransitioningChanged, this, &SettingsHost::changed);
    connect(&coordinator, &AppCoordinator::answerIsRunningChanged, this, &SettingsHost::changed);
    connect(&coordinator.hotkeys(), &HotkeyStore::combosChanged, this, &SettingsHost::changed);
    connect(&coordinator.hotkeys(), &HotkeyStore::toggleOverlayChanged, this, &SettingsHost::changed);
    connect(&coordinator.ruvi(), &RuviRuntimeManager::changed, this, &SettingsHost::changed);
    connect(&coordinator, &AppCoordinator::isTestingRuviChanged, this, &SettingsHost::changed);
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
    // The coordinator's hook may be unset; in that case the request is silently ignored.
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
    // Listeners hear of the change only when the store accepted the reset.
    const bool accepted = m_coordinator.hotkeys().reset(mode);
    if (accepted)
        hotkeysChanged();
    return accepted;
}

KibRuntimeSnapshot CoordinatorSettingsHost::ruviStatus() const { return KibRuntimeSnapshot::of(m_coordinator.ruvi()); }

bool CoordinatorSettingsHost::isTestingRuvi() const { return m_coordinator.isTestingRuvi(); }

void CoordinatorSettingsHost::prepareRuvi() { m_coordinator.ruvi().prepare(); }

void CoordinatorSettingsHost::checkRuvi()
{
    RuviRuntimeManager& ruvi = m_coordinator.ruvi();
    // There is nothing to check without an installation, and a busy runtime is left alone rather
    // than interrupted.
    if (!ruvi.isInstalled() || ruvi.isBusy())
        return;
    // A loaded runtime is let go first, so the installation is read and verified again.
    m_coordinator.cancelRuviRuntime();
    ruvi.prepare();
}

void CoordinatorSettingsHost::cancelRuvi() { m_coordinator.cancelRuviRuntime(); }

void CoordinatorSettingsHost::removeRuviFiles() { m_coordinator.ruvi().removeDownloadedFiles(); }

std::unique_ptr<DetectionTestRun> CoordinatorSettingsHost::testRuviTrigger(const QString& text, DetectionTestDone done)
{
    // The flag is shared by the run handle and the report lambda, so either may outlive the other.
    auto cancelled = std::make_shared<bool>(false);
    // Reported through the event loop, so the caller holds its run before the outcome comes.
    auto report = [self = QPointer<CoordinatorSettingsHost>(this), cancelled,
                   done = std::move(done)](std::optional<RuviDiagnosticResult> outcome) {
        // If the host was destroyed while the test ran, the outcome goes nowhere.
        if (!self)
            return;
        // The call is posted with the host as its context, so it is dropped if the host is deleted
        // before the event loop reaches it. The cancelled flag is read at that later moment, so a
        // cancel that arrives in between still silences the outcome.
        QMetaObject::invokeMethod(
            self.get(), [cancelled, done, outcome] { if (!*cancelled) done(outcome); }, Qt::QueuedConnection);
    };
    TaskHandle::start([coordinator = QPointer<AppCoordinator>(&m_coordinator), text,
                       report = std::move(report)](CancelToken) -> QCoro::Task<> {
        std::optional<RuviDiagnosticResult> outcome;
        try {
            // If the coordinator is gone before the task starts, the outcome stays empty and is
            // reported as a failure.
            if (coordinator) {
                QCoro::Task<RuviDiagnosticResult> testing = coordinator->testRuviTrigger(text);
                outcome = co_await std::move(testing);
            }
        } catch (...) {
            outcome.reset();
        }
        report(outcome);
    });
    return std::make_unique<CoordinatorTestRun>(std::move(cancelled));
}

} // namespace cw
