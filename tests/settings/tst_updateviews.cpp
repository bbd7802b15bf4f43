/*
 * Tests the update user interface against a real AppUpdateController whose framework is a
 * FakeUpdateFramework. The three views covered are the settings section's buttons, the standalone
 * banner, and the settings window that hosts that banner. Each test builds a Rig, then acts as the
 * framework through the captured engine (runCheck, the driver's readyToInstall) and checks what
 * the widgets show and what the controller records. The engine pointer is written only by the
 * makeUpdater hook, so it stays null until the controller has built its updater.
 */
#include "SettingsFixtures.h"
#include "settings/SettingsView.h"
#include "settings/UpdateBanner.h"
#include "settings/UpdateSettingsView.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"
#include "ui/Switch.h"
#include "ui/TrailingSwitch.h"
#include "updates/FakeUpdateFramework.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace cw;
using namespace cw::test;
using Phase = AppUpdateController::Phase;

namespace {

// Member order matters: home is constructed before defaults and destroyed after it, and
// controller, declared last, is destroyed first.
struct Rig {
    Rig() : defaults("update-views-test")
    {
        UpdateHost host;
        host.bundleIdentifier = AppUpdateController::publishedIdentifier;
        host.automaticChecks = [] { return true; };
        // Captures this to record the engine, so a Rig must stay where it was built.
        host.makeUpdater = [this](UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) {
            auto made = std::make_unique<FakeUpdateFramework>(driver, delegate);
            // Ownership leaves with the returned pointer; engine is only a raw, non-owning view of
            // that object.
            engine = made.get();
            return std::unique_ptr<UpdateFramework>(std::move(made));
        };
        // A ManualClock keeps the controller's notion of time still unless a test moves it.
        controller = std::make_unique<AppUpdateController>(false, "1.2.0", defaults, host,
                                                           std::make_shared<ManualClock>());
        controller->start();
    }

    // The user starts a check and the engine answers with a signed feed offering 1.3.0. That is
    // newer than the running 1.2.0, so the controller ends up with an offer the views can show.
    void offer()
    {
        controller->checkForUpdates();
        engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
    }

    TempHome home;
    DefaultsStore defaults;
    std::unique_ptr<AppUpdateController> controller;
    FakeUpdateFramework* engine = nullptr;
};

} // namespace

class UpdateViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sectionButtonsCallTheController()
    {
        Rig rig;
        UpdateSettingsView view(*rig.controller, AppLanguage::english);
        view.show();
        auto* check = find<QPushButton>(view, "check-for-updates");
        QVERIFY(check->isEnabled());
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(rig.engine->userChecks, 1);
        // While the check runs, the button is disabled, so a second click cannot start another
        // check.
        QVERIFY(!check->isEnabled()); // checking
        rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
        QCOMPARE(find<QLabel>(view, "update-status")->text(), QStringLiteral("New version available: v1.3.0"));

        auto* download = find<QPushButton>(view, "download-update");
        QVERIFY(download->isVisible() && download->isEnabled());
        QTest::mouseClick(download, Qt::LeftButton);
        // The download button works by starting another user check. The engine's answer to that
        // check shows the controller chose install.
        QCOMPARE(rig.engine->userChecks, 2);
        QCOMPARE(rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated),
                 UpdateChoice::install);
        // A no-op reply stands in for the framework reporting that the download is ready, which
        // swaps the download button for the install button.
        rig.engine->driver.readyToInstall([](UpdateChoice) {});
        auto* install = find<QPushButton>(view, "install-update");
        QVERIFY(install->isVisible() && !download->isVisible());
        QTest::mouseClick(install, Qt::LeftButton);
        QCOMPARE(rig.controller->phase(), Phase::installing);

        // The notes are plain text, even when they look like markup.
        auto* notes = find<QLabel>(view, "update-notes");
        QCOMPARE(notes->textFormat(), Qt::PlainText);

        auto* automatic = find<TrailingSwitch>(view, "automatic-update-checks");
        QVERIFY(automatic->isChecked());
        // The click goes to the inner control. Both the controller's setting and the wrapper's
        // checked state must follow it.
        automatic->control()->click();
        QVERIFY(!rig.controller->automaticChecks());
        QVERIFY(!automatic->isChecked());
    }

    void bannerActions()
    {
        Rig rig;
        QWidget host;
        auto* banner = new UpdateBanner(*rig.controller, AppLanguage::english, &host);
        host.show();
        // With no offer yet, the banner stays hidden even though its parent is shown.
        QVERIFY(!banner->isVisible());
        rig.offer();
        QVERIFY(banner->isVisible());
        // Busy hides the banner even while an offer stands; clearing busy lets the clicks below
        // reach visible buttons.
        banner->setBusy(true);
        QVERIFY(!banner->isVisible());
        banner->setBusy(false);

        int opened = 0;
        rig.controller->openManagement = [&] { ++opened; };
        const auto buttons = banner->findChildren<QPushButton*>();
        // Exactly two buttons are expected: the first asks the controller to open management, and
        // the second dismisses the banner.
        QCOMPARE(buttons.size(), 2);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QCOMPARE(opened, 1);
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QVERIFY(rig.controller->bannerDismissed());
        QVERIFY(!banner->isVisible());
    }

    void settingsWindowShowsTheBannerAndOpensAbout()
    {
        Rig rig;
        FakeSettingsHost host(rig.controller.get());
        SettingsView view(host, SettingsPage::shortcuts);
        view.show();
        auto* banner = find<UpdateBanner>(view, "update-banner");
        // The window places its banner as the first item of bannerSlot.
        QCOMPARE(view.bannerSlot()->itemAt(0)->widget(), banner);
        QVERIFY(!banner->isVisible());
        rig.offer();
        QVERIFY(banner->isVisible());

        // Listening or answering hides it until both end.
        host.set(host.running, true);
        QVERIFY(!banner->isVisible());
        host.set(host.answering, true);
        host.set(host.running, false);
        QVERIFY(!banner->isVisible());
        host.set(host.answering, false);
        QVERIFY(banner->isVisible());

        // Every request to manage the update ends on About, also after leaving it.
        rig.controller->viewUpdate();
        QCOMPARE(view.page(), SettingsPage::about);
        // Leaving About first shows that a later viewUpdate still switches the page.
        view.setPage(SettingsPage::general);
        rig.controller->viewUpdate();
        QCOMPARE(view.page(), SettingsPage::about);
    }
};

QTEST_MAIN(UpdateViewsTest)
#include "tst_updateviews.moc"
