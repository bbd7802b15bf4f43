// The update section, banner and tray-menu entry in their notable states. The controller is
// driven through a stand-in engine, the way the real one reports a check, a download and a
// prepared update.
#include "Tour.h"

#include "ui/Theme.h"
#include "ui/AppStyle.h"
#include "core/AppPaths.h"

#include "settings/UpdateBanner.h"
#include "settings/UpdateSettingsView.h"
#include "settings/UpdateViewStyle.h"
#include "support/Clock.h"
#include "support/DefaultsStore.h"
#include "updates/AppUpdateController.h"
#include "updates/UpdateMenuEntry.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSysInfo>
#include <QVBoxLayout>

#include <memory>

namespace {

using cw::AppUpdateController;
using cw::UpdateChoice;
using cw::UpdateFeedItem;

// Stands in for the update framework: start() reports that checks can run and that automatic
// checks are on, and both check calls do nothing, so nothing arrives on its own; Stage instead
// calls the driver and delegate this engine holds to play out what a check, a download or a
// prepared update would report.
class TourEngine final : public cw::UpdateFramework {
public:
    // Both references come from the controller through host.makeUpdater; the engine keeps them so
    // Stage can call them.
    TourEngine(cw::UpdateUserDriver& driver, cw::UpdateFrameworkDelegate& delegate) : driver(driver), delegate(delegate) {}
    std::optional<cw::UpdateError> start() override
    {
        assignCanCheck(true);
        assignAutomaticChecks(true);
        return std::nullopt;
    }
    void checkForUpdates() override {}
    void checkForUpdatesInBackground() override {}

    cw::UpdateUserDriver& driver;
    cw::UpdateFrameworkDelegate& delegate;
};

// The release notes as a feed written for the reader's language would carry them.
UpdateFeedItem release(bool installable, cw::AppLanguage language)
{
    // Builds the sample release item: English notes for English and the Chinese notes for either
    // Chinese language, this machine's operating system and architecture, an installable package
    // and a valid signature. With installable false the item is marked information only, which the
    // notInstallable state uses for its release-page shot.
    UpdateFeedItem item;
    item.displayVersion = QStringLiteral("1.4.0");
    item.notesHTML = language == cw::AppLanguage::english
        ? QStringLiteral("<h3>What's new</h3><ul><li>Drag to resize the floating window's height.</li>"
                         "<li>Knowledge imports are about 40% faster.</li></ul>"
                         "<p>Fixed: the last transcript line was occasionally lost after long listening.</p>")
        : QStringLiteral("<h3>新功能</h3><ul><li>悬浮窗支持按住拖动调整高度。</li><li>知识库导入速度提升约 40%。</li></ul>"
                         "<p>修复：长时间监听后偶尔丢失最后一句转写。</p>");
    item.operatingSystem = UpdateFeedItem::thisOperatingSystem;
    item.architecture = UpdateFeedItem::thisArchitecture();
    item.packageType = UpdateFeedItem::installablePackage;
    item.informationOnly = !installable;
    item.signatureValid = true;
    return item;
}

// One value per state shown; the registrar at the bottom maps each to a shot name, e.g.
// notInstallable to "section-release-page".
enum class State { pending, upToDate, available, notInstallable, downloading, ready, failed, busy, development, fromInstaller,
                   fromSystem, invalidConfiguration };

// Owns the defaults, the clock and the controller of one shot.
class Stage : public QWidget {
public:
    // Everything is set up in the constructor, so the view built afterwards finds the controller
    // already in the wanted state. The manual clock stands still at a fixed moment, and the
    // defaults store is created while main points the XDG folders at a fresh temporary directory
    // for the shot.
    explicit Stage(State state, cw::AppLanguage language)
        : clock(std::make_shared<cw::ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC))),
          defaults(std::make_unique<cw::DefaultsStore>(QStringLiteral("tour-updates")))
    {
        cw::UpdateHost host;
        // Only the development state uses an identifier other than the published one.
        host.bundleIdentifier = state == State::development ? QStringLiteral("com.cuewright.development")
                                                            : AppUpdateController::publishedIdentifier;
        host.automaticChecks = [] { return true; };
        // These three states differ from pending only in the origin given to the host.
        if (state == State::fromInstaller)
            host.origin = cw::UpdateOrigin::installer;
        else if (state == State::fromSystem)
            host.origin = cw::UpdateOrigin::system;
        else if (state == State::invalidConfiguration)
            host.origin = cw::UpdateOrigin::invalidConfiguration;
        // The controller calls this to make its engine; the stage keeps a raw pointer to it while
        // the returned unique_ptr hands ownership to the caller.
        host.makeUpdater = [this](cw::UpdateUserDriver& driver, cw::UpdateFrameworkDelegate& delegate) {
            auto made = std::make_unique<TourEngine>(driver, delegate);
            engine = made.get();
            return std::unique_ptr<cw::UpdateFramework>(std::move(made));
        };
        controller = std::make_unique<AppUpdateController>(false, cw::AppInfo::version(), *defaults, host, clock);
        controller->start();
        // For the busy state the controller is told that something blocks it, with the reason
        // "listening".
        if (state == State::busy)
            controller->blockingReason = [] { return std::optional<QString>(QStringLiteral("listening")); };
        // If start() never called makeUpdater, engine stays null, no driver calls can be made and
        // the shot shows the controller as start() left it.
        if (!engine)
            return;
        const auto reply = [](UpdateChoice) {};
        // Pending, development and the three origin states need no events; every other state
        // begins with checkForUpdates() and then plays the engine's answer.
        switch (state) {
        case State::pending:
        case State::development:
        case State::fromInstaller:
        case State::fromSystem:
        case State::invalidConfiguration:
            break;
        case State::upToDate:
            controller->checkForUpdates();
            // Up to date: a feed holding only the running version, then no update found.
            offer(UpdateFeedItem{}, false);
            break;
        case State::failed:
            controller->checkForUpdates();
            // Failed: the driver reports a default-constructed error.
            engine->driver.updaterError(cw::UpdateError{}, {});
            break;
        // Available, notInstallable, downloading, ready and busy: an update is found and the
        // installation prompt dismissed; downloading and ready then start a download that has
        // received 42 of an expected 100, and ready is also handed over as ready to install.
        default: {
            controller->checkForUpdates();
            offer(release(state != State::notInstallable, language), true);
            engine->driver.dismissInstallation();
            if (state == State::downloading || state == State::ready) {
                controller->downloadUpdate();
                // The download is started through the controller and the found update reported
                // again, this time installable whatever the state.
                offer(release(true, language), true);
                engine->driver.downloadInitiated([] {});
                engine->driver.expectedContentLength(100);
                engine->driver.didReceiveData(42);
                if (state == State::ready)
                    engine->driver.readyToInstall(reply);
            }
            // The controller hears of an activity change after the driver calls; for busy the
            // blocking reason was set before any of them.
            controller->activityDidChange();
        }
        }
    }

    // Plays a check's answer through the engine, which must be set: the delegate gets a feed, then
    // either the driver gets updateFound for `item`, not yet downloaded, or the delegate gets
    // didNotFindUpdate with the no-update code and the driver dismisses its installation. With
    // found false the feed carries `current`, an item at the running version, in place of `item`.
    void offer(const UpdateFeedItem& item, bool found)
    {
        UpdateFeedItem current = release(true, cw::AppLanguage::english);
        current.displayVersion = cw::AppInfo::version();
        const cw::UpdateFeed feed{true, found ? QList<UpdateFeedItem>{item} : QList<UpdateFeedItem>{current}};
        engine->delegate.didLoadFeed(feed);
        if (found) {
            engine->driver.updateFound(item, cw::UpdateStage::notDownloaded, [](UpdateChoice) {});
        } else {
            cw::UpdateError none;
            none.code = cw::UpdateError::noUpdateCode;
            engine->delegate.didNotFindUpdate(none);
            engine->driver.dismissInstallation();
        }
    }

    // Members are destroyed in reverse order, so the controller goes before the defaults store and
    // the clock that were passed to it; engine owns nothing.
    std::shared_ptr<cw::ManualClock> clock;
    std::unique_ptr<cw::DefaultsStore> defaults;
    std::unique_ptr<AppUpdateController> controller;
    TourEngine* engine = nullptr;
};

// The settings section for one state on a white surface; only the available shot passes expanded,
// opening the release notes. The width is set to 560 before and after adjustSize(), and the height
// is taken from the size hint, so the grab is 560 wide and as tall as the stage asks.
QWidget* section(const cw::tour::Context& context, State state, bool expanded = false)
{
    auto* stage = new Stage(state, context.language);
    stage->setAutoFillBackground(true);
    // The section lives in the settings window, which keeps its light look on any desktop.
    cw::AppStyle::setFixedPalette(stage, cw::Theme::lightPalette(Qt::white));
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* view = new cw::UpdateSettingsView(*stage->controller, context.language, stage);
    view->setNotesExpanded(expanded);
    layout->addWidget(view);
    layout->addStretch(1);
    stage->resize(560, 10);
    stage->adjustSize();
    stage->resize(560, stage->sizeHint().height());
    return stage;
}

QWidget* banner(const cw::tour::Context& context)
{
    // The banner is built on the available state, 640 wide and as tall as its size hint.
    auto* stage = new Stage(State::available, context.language);
    stage->setAutoFillBackground(true);
    // The banner heads the settings window's pages: the settings window's light look.
    cw::AppStyle::setFixedPalette(stage, cw::Theme::lightPalette(Qt::white));
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new cw::UpdateBanner(*stage->controller, context.language, stage));
    stage->resize(640, stage->sizeHint().height());
    return stage;
}

// The tray shows the entry as one action; here it sits in a menu of its own.
QWidget* menu(const cw::tour::Context& context, State state)
{
    auto* stage = new Stage(state, context.language);
    // The entry reads the controller for its title, enabled state and symbol, which are copied
    // onto a single QAction below.
    auto* entry = new cw::UpdateMenuEntry(*stage->controller, context.language, stage);
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QMenu(stage);
    // With the plain widget flag the menu is embedded in the stage and drawn in place instead of
    // opening as a popup.
    list->setWindowFlags(Qt::Widget);
    list->setMinimumWidth(240);
    QAction* action = list->addAction(entry->title());
    // The action carries the entry's identifier as its object name.
    action->setObjectName(cw::UpdateMenuEntry::identifier);
    action->setEnabled(entry->enabled());
    if (entry->showsUpdateSymbol())
        action->setIcon(QIcon(cw::updateview::downloadSymbol(true, 16, list->devicePixelRatioF())));
    layout->addWidget(list);
    stage->resize(260, list->sizeHint().height());
    return stage;
}

// The result alert as the tray entry produces it: on a pending stage the entry is triggered,
// offer() then answers with no update, and the entry's result title, message and button fill a
// message box embedded in the stage. The entry lives on the stack; only the strings it returns
// outlive this function, held by the box.
QWidget* result(const cw::tour::Context& context)
{
    auto* stage = new Stage(State::pending, context.language);
    cw::UpdateMenuEntry entry(*stage->controller, context.language);
    entry.trigger();
    stage->offer(UpdateFeedItem{}, false);
    // The alert's title sits in its frame, which a grab does not show: repeat it as the text.
    auto* box = new QMessageBox(QMessageBox::NoIcon, entry.resultTitle(), entry.resultTitle(), QMessageBox::NoButton,
                                stage);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(entry.resultMessage());
    box->addButton(entry.resultButton(), QMessageBox::RejectRole);
    // As with the menu, the plain widget flag keeps the box inside the stage instead of a dialog
    // window of its own.
    box->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    stage->resize(360, box->sizeHint().height());
    return stage;
}

using cw::tour::Context;
// Seventeen "updates" shots, none taken per background and none with a settle step; each builds a
// fresh Stage, so no controller state carries from one shot to the next.
const cw::tour::Registrar registrar{
    {"updates", "section-pending", false, [](const Context& c) { return section(c, State::pending); }, {}},
    {"updates", "section-up-to-date", false, [](const Context& c) { return section(c, State::upToDate); }, {}},
    {"updates", "section-available", false, [](const Context& c) { return section(c, State::available, true); }, {}},
    {"updates", "section-release-page", false, [](const Context& c) { return section(c, State::notInstallable); }, {}},
    {"updates", "section-downloading", false, [](const Context& c) { return section(c, State::downloading); }, {}},
    {"updates", "section-ready", false, [](const Context& c) { return section(c, State::ready); }, {}},
    {"updates", "section-failed", false, [](const Context& c) { return section(c, State::failed); }, {}},
    {"updates", "section-busy", false, [](const Context& c) { return section(c, State::busy); }, {}},
    {"updates", "section-development", false, [](const Context& c) { return section(c, State::development); }, {}},
    {"updates", "section-from-installer", false, [](const Context& c) { return section(c, State::fromInstaller); }, {}},
    {"updates", "section-from-system", false, [](const Context& c) { return section(c, State::fromSystem); }, {}},
    {"updates", "section-invalid-configuration", false,
     [](const Context& c) { return section(c, State::invalidConfiguration); }, {}},
    {"updates", "banner", false, [](const Context& c) { return banner(c); }, {}},
    {"updates", "menu-check", false, [](const Context& c) { return menu(c, State::pending); }, {}},
    {"updates", "menu-download", false, [](const Context& c) { return menu(c, State::available); }, {}},
    {"updates", "menu-restart", false, [](const Context& c) { return menu(c, State::ready); }, {}},
    {"updates", "menu-result", false, [](const Context& c) { return result(c); }, {}},
};

} // namespace
