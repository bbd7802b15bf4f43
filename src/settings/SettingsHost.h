#pragma once

#include "core/AppSettings.h"
#include "core/SuggestionMode.h"
#include "settings/DetectionTestRun.h"
#include "settings/KibSettingsRules.h"

#include <QObject>

#include <functional>
#include <memory>

namespace cw {

class AppUpdateController;
class HotkeyStore;
class KeyboardLayout;

// What the settings window needs of the application: the settings, the listening state, the
// shortcut store and the few actions its pages start. The window sees nothing else of the
// coordinator, so its pages can be shown and tested against a stand-in.
class SettingsHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual AppSettings settings() const = 0;
    virtual void updateSettings(const std::function<void(AppSettings&)>& change) = 0;
    virtual bool isRunning() const = 0;
    virtual bool isTransitioning() const = 0;
    virtual bool isMock() const = 0;
    // An answer is being generated.
    virtual bool isAnswering() const { return false; }
    virtual HotkeyStore& hotkeys() const = 0;
    // The layout key presses are read in; null reads them by their Qt key.
    virtual KeyboardLayout* keyboardLayout() const { return nullptr; }
    // Null when the application has no update controller (tests of pages without it).
    virtual AppUpdateController* updates() const { return nullptr; }

    virtual void openOnboarding() = 0;
    virtual void showOverlayTips() = 0;
    // Registers the global shortcuts again from the store.
    virtual void hotkeysChanged() = 0;
    // True while a shortcut field records: the global shortcuts are given back until false.
    virtual void hotkeyRecordingChanged(bool recording) = 0;
    // Stores the mode's default combination; false when another action has it.
    virtual bool resetHotkey(SuggestionMode mode) = 0;

    // The question-detection runtime. An application without one reports a machine that
    // cannot run it, and its operations do nothing.
    virtual KibRuntimeSnapshot ruviStatus() const { return {}; }
    virtual bool isTestingRuvi() const { return false; }
    // Downloads and installs the runtime when none is installed, else loads the installation.
    virtual void prepareRuvi() {}
    // Loads the installed runtime again, which checks it on the way.
    virtual void checkRuvi() {}
    // Ends a download or loading: the automatic trigger lets go without releasing the
    // runtime, the runtime stops, and the trigger is set up again without preparing.
    virtual void cancelRuvi() {}
    virtual void removeRuviFiles() {}
    // Scores one sample question. Without a runtime to ask the run fails once control
    // returns to the event loop.
    virtual std::unique_ptr<DetectionTestRun> testRuviTrigger(const QString& text, DetectionTestDone done);

Q_SIGNALS:
    // Any of the values above may have changed.
    void changed();
};

} // namespace cw
