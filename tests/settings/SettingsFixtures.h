#pragma once

#include "hotkeys/HotkeyStore.h"
#include "settings/SettingsHost.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QStringList>
#include <QWidget>

namespace cw::test {

// The application as the settings window sees it, with every call recorded.
class FakeSettingsHost final : public SettingsHost {
public:
    // A detection test the test finishes by hand.
    struct Run final : DetectionTestRun {
        // The run only holds a pointer into the host's counter, so the host must outlive every run
        // it hands out.
        explicit Run(int* cancelled) : cancelled(cancelled) {}
        void cancel() override { ++*cancelled; }
        int* cancelled;
    };

    explicit FakeSettingsHost(AppUpdateController* updateController = nullptr)
        : defaults(QStringLiteral("settings-window-test")), store(defaults), updateController(updateController)
    {
    }

    AppSettings settings() const override { return value; }
    void updateSettings(const std::function<void(AppSettings&)>& change) override
    {
        // The change is applied before `changed` is emitted, so listeners that re-read
        // `settings()` see the new value; `writes` counts one per call whatever the change did.
        change(value);
        ++writes;
        Q_EMIT changed();
    }
    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return transitioning; }
    bool isMock() const override { return mock; }
    bool isAnswering() const override { return answering; }
    // The interface method is const but callers edit hotkeys through it, hence the const_cast on
    // the owned store.
    HotkeyStore& hotkeys() const override { return const_cast<HotkeyStore&>(store); }
    AppUpdateController* updates() const override { return updateController; }
    void openOnboarding() override { ++onboardingCalls; }
    void showOverlayTips() override { ++tipsCalls; }
    void hotkeysChanged() override { ++registrations; }
    void hotkeyRecordingChanged(bool recording) override { recordingEvents.append(recording); }
    bool resetHotkey(SuggestionMode mode) override
    {
        // A registration is counted only when the store accepts the reset, matching what the
        // application would re-register.
        const bool accepted = store.reset(mode);
        if (accepted)
            hotkeysChanged();
        return accepted;
    }

    KibRuntimeSnapshot ruviStatus() const override { return ruvi; }
    bool isTestingRuvi() const override { return testing; }
    void prepareRuvi() override { calls.append(QStringLiteral("prepare")); }
    void checkRuvi() override { calls.append(QStringLiteral("check")); }
    void cancelRuvi() override { calls.append(QStringLiteral("cancel")); }
    void removeRuviFiles() override { calls.append(QStringLiteral("remove")); }
    std::unique_ptr<DetectionTestRun> testRuviTrigger(const QString& text, DetectionTestDone done) override
    {
        // With `failWithoutRuntime` set the base class decides the outcome, and nothing is
        // recorded in `testTexts` or `pendingTest`.
        if (failWithoutRuntime)
            return SettingsHost::testRuviTrigger(text, std::move(done));
        testTexts.append(text);
        // Only the latest callback is kept; a second test replaces the first one's `done` without
        // calling it.
        pendingTest = std::move(done);
        return std::make_unique<Run>(&cancelledTests);
    }

    // Changes one of the published values and says so, as the application would.
    template <typename T>
    void set(T& field, T to)
    {
        field = to;
        Q_EMIT changed();
    }
    void setRunning(bool on) { set(running, on); }

    // Members are initialized in declaration order: `home` first, then `defaults`, then `store`,
    // which the constructor builds from `defaults`, so this order must stay.
    TempHome home;
    DefaultsStore defaults;
    HotkeyStore store;
    AppUpdateController* updateController = nullptr;
    AppSettings value;
    bool running = false;
    bool transitioning = false;
    bool mock = false;
    bool answering = false;
    int writes = 0;
    int onboardingCalls = 0;
    int tipsCalls = 0;
    int registrations = 0;
    QList<bool> recordingEvents;

    KibRuntimeSnapshot ruvi;
    bool testing = false;
    bool failWithoutRuntime = false;
    QStringList calls;
    QStringList testTexts;
    DetectionTestDone pendingTest;
    int cancelledTests = 0;
};

// The child of `root` with this object name; the test ends at once without one.
template <typename T>
T* find(QWidget& root, const QString& name)
{
    T* widget = root.findChild<T*>(name);
    // qFatal aborts the whole test process, so callers can dereference the result without a null
    // check.
    if (!widget)
        qFatal("no %s", qPrintable(name));
    return widget;
}

} // namespace cw::test
