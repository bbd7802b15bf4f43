// The settings window on each of its pages, with a stand-in application behind it: sample
// shortcuts, a listening state and an update controller that has checked and found nothing.
#include "Tour.h"

#include "core/AppPaths.h"

#include "hotkeys/HotkeyStore.h"
#include "settings/DetectionTestSection.h"
#include "settings/KeyRecorder.h"
#include "settings/KibSettingsView.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsView.h"
#include "support/Clock.h"
#include "support/DefaultsStore.h"
#include "ui/AppStyle.h"
#include "ui/Theme.h"
#include "updates/AppUpdateController.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using cw::AppSettings;
using cw::SettingsPage;

// Update engine that never contacts anything: start reports success and switches on manual and
// automatic checks, and both check calls do nothing. It keeps the driver and delegate so the tour
// can feed results by hand.
class QuietEngine final : public cw::UpdateFramework {
public:
    QuietEngine(cw::UpdateUserDriver& driver, cw::UpdateFrameworkDelegate& delegate)
        : driver(driver), delegate(delegate)
    {
    }
    std::optional<cw::UpdateError> start() override
    {
        assignCanCheck(true);
        assignAutomaticChecks(true);
        // nullopt means no start error, so the controller treats the updater as running.
        return std::nullopt;
    }
    void checkForUpdates() override {}
    void checkForUpdatesInBackground() override {}

    cw::UpdateUserDriver& driver;
    cw::UpdateFrameworkDelegate& delegate;
};

class TourHost final : public cw::SettingsHost {
public:
    // defaults is declared before store, clock and controller, so each is built after what it
    // uses, and controller is destroyed before them.
    explicit TourHost(const cw::tour::Context& context)
        : defaults(QStringLiteral("tour-settings")), store(defaults),
          clock(std::make_shared<cw::ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC)))
    {
        value.language = context.language;
        cw::UpdateHost host;
        host.bundleIdentifier = cw::AppUpdateController::publishedIdentifier;
        host.automaticChecks = [] { return true; };
        // The factory captures this and records a raw pointer to the engine. The controller owns
        // the engine, and engine stays null until the controller calls this factory.
        host.makeUpdater = [this](cw::UpdateUserDriver& driver, cw::UpdateFrameworkDelegate& delegate) {
            auto made = std::make_unique<QuietEngine>(driver, delegate);
            engine = made.get();
            return std::unique_ptr<cw::UpdateFramework>(std::move(made));
        };
        controller = std::make_unique<cw::AppUpdateController>(false, cw::AppInfo::version(), defaults, host, clock);
        controller->start();
    }

    AppSettings settings() const override { return value; }
    // Applies the change in place and then emits changed, so the view reloads from settings().
    // Without the signal the page would keep showing stale values.
    void updateSettings(const std::function<void(AppSettings&)>& change) override
    {
        change(value);
        Q_EMIT changed();
    }
    // A check that found a newer release.
    void offerUpdate()
    {
        cw::UpdateFeedItem item;
        item.displayVersion = QStringLiteral("1.4.0");
        // English gets English notes; every other language gets the Chinese text.
        item.notesHTML = value.language == cw::AppLanguage::english
            ? QStringLiteral("<ul><li>Drag to resize the floating window's height.</li>"
                             "<li>Knowledge imports are about 40% faster.</li></ul>")
            : QStringLiteral("<ul><li>悬浮窗支持按住拖动调整高度。</li><li>知识库导入速度提升约 40%。</li></ul>");
        // The item targets this system's OS and architecture with an installable package and a
        // valid signature, so none of those fields can disqualify it.
        item.operatingSystem = cw::UpdateFeedItem::thisOperatingSystem;
        item.architecture = cw::UpdateFeedItem::thisArchitecture();
        item.packageType = cw::UpdateFeedItem::installablePackage;
        item.signatureValid = true;
        // The feed is handed to the delegate first and then reported to the driver as found but
        // not downloaded. The callback ignores whatever choice is made.
        engine->delegate.didLoadFeed(cw::UpdateFeed{true, {item}});
        engine->driver.updateFound(item, cw::UpdateStage::notDownloaded, [](cw::UpdateChoice) {});
    }

    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return false; }
    bool isMock() const override { return false; }
    cw::HotkeyStore& hotkeys() const override { return const_cast<cw::HotkeyStore&>(store); }
    cw::AppUpdateController* updates() const override { return controller.get(); }
    void openOnboarding() override {}
    void showOverlayTips() override {}
    void hotkeysChanged() override {}
    void hotkeyRecordingChanged(bool) override {}
    bool resetHotkey(cw::SuggestionMode mode) override { return store.reset(mode); }
    cw::KibRuntimeSnapshot ruviStatus() const override { return ruvi; }
    // Completes at once by calling done with a fixed result, score 0.91 against threshold 0.8. It
    // returns no run object, as nothing is left in flight.
    std::unique_ptr<cw::DetectionTestRun> testRuviTrigger(const QString&, cw::DetectionTestDone done) override
    {
        cw::RuviDiagnosticResult result;
        result.score = 0.91;
        result.threshold = 0.8;
        result.decision = cw::RuviTriggerDecision::threshold;
        result.preparationMS = 412;
        result.predictionMS = 18.6;
        done(result);
        return nullptr;
    }

    cw::DefaultsStore defaults;
    cw::HotkeyStore store;
    std::shared_ptr<cw::ManualClock> clock;
    std::unique_ptr<cw::AppUpdateController> controller;
    QuietEngine* engine = nullptr;
    AppSettings value;
    bool running = false;
    cw::KibRuntimeSnapshot ruvi;
};

// Owns the stand-in application; the window goes first.
class Stage : public QWidget {
public:
    // The host is built in the initialiser so prepare can edit it before the view reads it.
    Stage(const cw::tour::Context& context, SettingsPage page, const std::function<void(TourHost&)>& prepare)
        : host(std::make_unique<TourHost>(context))
    {
        if (prepare)
            prepare(*host);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new cw::SettingsView(*host, page, 0, this);
        layout->addWidget(view);
        resize(860, 680);
    }
    // Deletes the view before host is destroyed; otherwise the QWidget destructor would delete it
    // only after host is gone.
    ~Stage() override { delete view; }

    std::unique_ptr<TourHost> host;
    cw::SettingsView* view = nullptr;
};

// Every shot from this helper is filed under "settings", with role 0 and optional prepare and
// settle steps.
cw::tour::Shot shot(const QString& state, SettingsPage page, std::function<void(TourHost&)> prepare = {},
                    std::function<void(QWidget*)> settle = {})
{
    return {QStringLiteral("settings"), state, false,
            [page, prepare](const cw::tour::Context& context) -> QWidget* { return new Stage(context, page, prepare); },
            settle};
}

// The session type the tour ran with, while a shot pretends a Wayland session.
QByteArray waylandSaved;

// Scrolls the General page down to its lower cards.
void scrollToEnd(QWidget* root)
{
    // Moves every visible scroll area to its maximum; hidden ones keep their position.
    for (QScrollArea* area : root->findChildren<QScrollArea*>())
        if (area->isVisible())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

const cw::tour::Registrar registrar{
    shot(QStringLiteral("general"), SettingsPage::general),
    shot(
        QStringLiteral("general-listening"), SettingsPage::general,
        [](TourHost& host) {
            // Marks the host as running and changes two settings, then scrolls a third of the way
            // down, so a maximum of 900 lands at 300.
            host.running = true;
            host.value.excludeOverlayFromCapture = true;
            host.value.recapEnabled = false;
        },
        [](QWidget* root) {
            for (QScrollArea* area : root->findChildren<QScrollArea*>())
                if (area->isVisible())
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 3);
        }),
    // A Wayland session with docking still on: the switch can turn it off, and says why it
    // has no effect here.
    shot(
        QStringLiteral("general-wayland"), SettingsPage::general,
        [](TourHost& host) {
            host.value.overlayEdgeHide = true;
            waylandSaved = qgetenv("XDG_SESSION_TYPE");
            // This must happen in prepare, before the view exists. Settle restores the saved value
            // afterwards, so later shots see the real session type.
            qputenv("XDG_SESSION_TYPE", "wayland"); // read while the page is built
        },
        [](QWidget* root) {
            // Restores the saved session type, then scrolls a third of the way down as
            // general-listening does.
            if (waylandSaved.isNull())
                qunsetenv("XDG_SESSION_TYPE");
            else
                qputenv("XDG_SESSION_TYPE", waylandSaved);
            for (QScrollArea* area : root->findChildren<QScrollArea*>())
                if (area->isVisible())
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 3);
        }),
    shot(QStringLiteral("general-end"), SettingsPage::general, {}, scrollToEnd),
    shot(QStringLiteral("general-update-banner"), SettingsPage::general, [](TourHost& host) { host.offerUpdate(); }),
    shot(QStringLiteral("shortcuts"), SettingsPage::shortcuts),
    shot(
        QStringLiteral("shortcuts-conflict"), SettingsPage::shortcuts,
        [](TourHost& host) { host.value.followUpEnabled = false; },
        [](QWidget* root) {
            // Both findChild results are used unchecked, so these object names must exist on the
            // shortcuts page.
            auto* recorder = root->findChild<cw::KeyRecorder*>(QStringLiteral("shortcut-reply"));
            // Records a combination on the reply shortcut, then starts recording on the overlay
            // toggle, while follow-up is switched off.
            recorder->onRecorded(cw::HotkeyCombo(4, cw::HotkeyCombo::option));
            auto* overlay = root->findChild<cw::KeyRecorder*>(QStringLiteral("shortcut-toggle-overlay"));
            overlay->beginRecording();
        }),
    shot(QStringLiteral("about"), SettingsPage::about),
    // The Services page is taken with its real content by SettingsServicesTour.cpp, never as an empty slot.
};

} // namespace

// The answer-trigger role's detection test, after a test that would start an answer.
namespace {

// A page of the services role on its own: `content` on white, at the top of `size`.
void whiteStage(QWidget* stage, QWidget* content, QSize size)
{
    // Margins of 26 on every side, and the trailing stretch keeps the content at the top of the
    // stage.
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(26, 26, 26, 26);
    layout->addWidget(content);
    layout->addStretch();
    stage->resize(size);
    stage->setAutoFillBackground(true);
    // These parts live in the settings window, which keeps its light look on any desktop.
    cw::AppStyle::setFixedPalette(stage, cw::Theme::lightPalette(Qt::white));
}

// Detection host that is idle, unlocked, not busy and installed, with a threshold of 0.8. Its test
// finishes at once.
class TourDetectionHost final : public cw::DetectionTestHost {
public:
    explicit TourDetectionHost(cw::AppLanguage language) : m_language(language) {}
    cw::AppLanguage language() const override { return m_language; }
    double threshold() const override { return 0.8; }
    bool isTesting() const override { return false; }
    bool isLocked() const override { return false; }
    bool runtimeBusy() const override { return false; }
    bool runtimeInstalled() const override { return true; }
    // Calls done synchronously with score 0.91 above threshold 0.8 and returns no run object, so
    // the section has nothing to wait on.
    std::unique_ptr<cw::DetectionTestRun> startTest(const QString&, Done done) override
    {
        cw::RuviDiagnosticResult result;
        result.score = 0.91;
        result.threshold = 0.8;
        result.decision = cw::RuviTriggerDecision::threshold;
        result.preparationMS = 412;
        result.predictionMS = 18.6;
        done(result);
        return nullptr;
    }

private:
    cw::AppLanguage m_language;
};

class DetectionStage : public QWidget {
public:
    // host is a by-value member built before the body runs, so the section receives a live host.
    explicit DetectionStage(const cw::tour::Context& context) : host(context.language)
    {
        section = new cw::DetectionTestSection(host, this);
        whiteStage(this, section, {600, 340});
    }
    // Deletes the section while host still exists; the QWidget destructor would run only after
    // host is destroyed.
    ~DetectionStage() override { delete section; }

    TourDetectionHost host;
    cw::DetectionTestSection* section = nullptr;
};

const cw::tour::Registrar detectionRegistrar{
    {QStringLiteral("settings"), QStringLiteral("detection-test"), false,
     [](const cw::tour::Context& context) -> QWidget* { return new DetectionStage(context); },
     [](QWidget* root) {
         // Fills the test text and presses run, so the fixed result lands in the section. Both
         // lookups are used unchecked.
         root->findChild<QPlainTextEdit*>(QStringLiteral("ruvi-test-text"))
             ->setPlainText(QStringLiteral("Could you walk me through the design of your last project?"));
         root->findChild<QPushButton*>(QStringLiteral("ruvi-test-run"))->click();
     }},
};

} // namespace

// The answer-trigger role: as on Linux (the model cannot run here), and with a runtime that
// downloads, is ready with a test result, or failed.
namespace {

class KibStage : public QWidget {
public:
    // host.ruvi is set before the view is built, so the view is created over the chosen runtime
    // state.
    KibStage(const cw::tour::Context& context, const cw::KibRuntimeSnapshot& ruvi) : host(context)
    {
        host.ruvi = ruvi;
        view = new cw::KibSettingsView(host, this);
        whiteStage(this, view, {640, 680});
    }
    // Deletes the view before the TourHost member it refers to is destroyed.
    ~KibStage() override { delete view; }

    TourHost host;
    cw::KibSettingsView* view = nullptr;
};

// The snapshot is copied into the factory, so each rebuild of the shot starts from the same
// runtime state.
cw::tour::Shot kibShot(const QString& state, cw::KibRuntimeSnapshot ruvi, std::function<void(QWidget*)> settle = {})
{
    return {QStringLiteral("settings"), state, false,
            [ruvi](const cw::tour::Context& context) -> QWidget* { return new KibStage(context, ruvi); }, settle};
}

// Only state and installed are set; every other snapshot field keeps its default.
cw::KibRuntimeSnapshot ruviIn(cw::KibRuntimeSnapshot::State state, bool installed)
{
    cw::KibRuntimeSnapshot status;
    status.state = state;
    status.installed = installed;
    return status;
}

cw::KibRuntimeSnapshot downloading()
{
    // An install that is still running, not yet installed, and 62 % through its transfer, with a
    // ready-made status line.
    cw::KibRuntimeSnapshot status = ruviIn(cw::KibRuntimeSnapshot::State::installing, false);
    status.transferProgress = 0.62;
    status.transferStatus = QStringLiteral("3/7 · 412.6 MB / 665.0 MB · 18.4 MB/s");
    return status;
}

const cw::tour::Registrar kibRegistrar{
    kibShot(QStringLiteral("answer-triggers"), {}),
    kibShot(QStringLiteral("answer-triggers-downloading"), downloading()),
    kibShot(QStringLiteral("answer-triggers-ready-test"), ruviIn(cw::KibRuntimeSnapshot::State::ready, true),
            [](QWidget* root) {
                // The test section toggle is clicked first; the text is then filled in and run is
                // pressed. All three lookups are used unchecked.
                root->findChild<QToolButton*>(QStringLiteral("ruvi-test-section"))->click();
                root->findChild<QPlainTextEdit*>(QStringLiteral("ruvi-test-text"))
                    ->setPlainText(QStringLiteral("Could you walk me through the design of your last project?"));
                root->findChild<QPushButton*>(QStringLiteral("ruvi-test-run"))->click();
            }),
    kibShot(QStringLiteral("answer-triggers-failed"), ruviIn(cw::KibRuntimeSnapshot::State::failed, true)),
};

} // namespace
