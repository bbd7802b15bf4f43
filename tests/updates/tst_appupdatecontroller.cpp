/*
 * Qt Test cases that drive `AppUpdateController` from both sides: as the user, through its actions
 * and the section, banner and menu-entry states, and as the update engine, through the fake's
 * `runCheck` and the driver and delegate calls it would make. `Rig` rebuilds a controller over a
 * temporary home, a defaults store and a manual clock, and keeps a pointer to the fake engine only
 * when the controller asks for one. The cases check phases, status and localized texts, the cache
 * read at construction, the filtering of feed items, busy-application deferral and the held-back
 * relaunch. Each event is fed in the order a real check would produce it.
 */
#include "FakeUpdateFramework.h"
#include "support/DateText.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"
#include "updates/AppUpdateController.h"
#include "updates/UpdateMenuEntry.h"
#include "updates/UpdateText.h"
#include "updates/UpdateViewState.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;
using Phase = AppUpdateController::Phase;

namespace {

// One controller on a temporary home with the fake engine and a manual clock.
struct Rig {
    // Construction order matters: `home` is set up before the defaults store and the controller
    // that use it.
    explicit Rig(const QString& version = "1.2.0", bool mock = false,
                 const QString& identifier = AppUpdateController::publishedIdentifier)
        : clock(std::make_shared<ManualClock>()), defaults(std::make_unique<DefaultsStore>("updates-test"))
    {
        build(version, mock, identifier);
    }

    // Deletes the old controller before making a new one; `engine` is cleared first and set only
    // if the new controller calls `makeUpdater`, so it stays null when no updater is made.
    void build(const QString& version, bool mock = false,
               const QString& identifier = AppUpdateController::publishedIdentifier,
               UpdateOrigin origin = UpdateOrigin::feed)
    {
        controller.reset();
        engine = nullptr;
        UpdateHost host;
        host.bundleIdentifier = identifier;
        host.origin = origin;
        host.automaticChecks = [] { return true; };
        host.makeUpdater = [this](UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) {
            auto made = std::make_unique<FakeUpdateFramework>(driver, delegate);
            // `failStart` is copied when the fake is made, so it must be set before `build` for a
            // failing start to happen.
            made->failStart = failStart;
            engine = made.get();
            return std::unique_ptr<UpdateFramework>(std::move(made));
        };
        // The controller reads the cache from `defaults` here, so a `writeCache` takes effect only
        // on the next `build`.
        controller = std::make_unique<AppUpdateController>(mock, version, *defaults, host, clock);
    }

    void writeCache(const QJsonObject& cache)
    {
        // Stored as compact JSON under the controller's own key, replacing anything the controller
        // wrote.
        defaults->setData(AppUpdateController::cacheKey, json::compact(cache));
    }

    AppUpdateController& operator*() { return *controller; }
    AppUpdateController* operator->() { return controller.get(); }

    TempHome home;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppUpdateController> controller;
    FakeUpdateFramework* engine = nullptr;
    bool failStart = false;
};

// `checked` is the check time in seconds since 2001, so a negative `seconds` dates the check in
// the future; for example age 60 sets it one minute before `now`.
QJsonObject cacheAged(double seconds, const QDateTime& now, std::optional<UpdateRelease> release,
                      std::optional<ReleaseVersion> latest)
{
    QJsonObject cache{{"checked", dates::secondsSince2001(now) - seconds}};
    if (release)
        cache.insert("release", release->toJson());
    if (latest)
        cache.insert("latestVersion", latest->toJson());
    return cache;
}

// Dereferences the parse result, so `text` must be a version that parses.
ReleaseVersion version(const QString& text) { return *ReleaseVersion::parse(text); }

} // namespace

class AppUpdateControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // check → found → download → progress → ready → restart → the relaunch waits for the
    // owner's shutdown.
    void wholeRoad()
    {
        // A fresh `Rig` has no cache, so the status starts at the not-yet-checked text.
        Rig rig;
        rig->start();
        QVERIFY(rig.engine);
        QVERIFY(rig->canCheck());
        QCOMPARE(rig->statusText(), QStringLiteral("尚未检查更新"));

        // The controller asks the engine for a user check and waits in `checking`; the fake only
        // counts it until the test plays the rest.
        QVERIFY(rig->checkForUpdates());
        QCOMPARE(rig->phase(), Phase::checking);
        QCOMPARE(rig.engine->userChecks, 1);
        rig.engine->driver.userInitiatedCheckStarted([] {});
        const UpdateFeed feed = signedFeed({feedItem("1.1.0"), feedItem("1.3.0")});
        // Not asked for yet: recorded and dismissed.
        QCOMPARE(rig.engine->runCheck(feed, UpdateCheckKind::userInitiated), UpdateChoice::dismiss);
        // Closing the engine's installation after the offer leaves the controller in `available`.
        rig.engine->driver.dismissInstallation();
        QCOMPARE(rig->phase(), Phase::available);
        QCOMPARE(rig->release()->version, version("1.3.0"));
        // The notes come from the feed's HTML with the tags stripped.
        QCOMPARE(rig->release()->notes, QStringLiteral("Version 1.3.0"));
        QVERIFY(rig->release()->supportsInAppInstall);
        QCOMPARE(rig->latestVersion(), version("1.3.0"));
        QCOMPARE(rig->statusText(), QStringLiteral("发现新版本 v1.3.0"));
        QVERIFY(rig->showsBanner());
        QCOMPARE(rig->lastCheck(), rig.clock->now());

        // Taking the offer starts a second user check, whose offer of the same item is now
        // answered with install.
        rig->downloadUpdate();
        QCOMPARE(rig.engine->userChecks, 2);
        QCOMPARE(rig->phase(), Phase::checking);
        QCOMPARE(rig.engine->runCheck(feed, UpdateCheckKind::userInitiated), UpdateChoice::install);
        QCOMPARE(rig->phase(), Phase::downloading);

        bool cancelled = false;
        rig.engine->driver.downloadInitiated([&] { cancelled = true; });
        rig.engine->driver.expectedContentLength(200);
        QCOMPARE(rig->progress(), std::nullopt);
        rig.engine->driver.didReceiveData(50);
        // Progress is received over expected length: 50 / 200 = 0.25.
        QCOMPARE(rig->progress(), 0.25);
        rig.engine->driver.didReceiveData(250);
        // A total of 300 bytes exceeds the 200 expected; progress stops at 1.0.
        QCOMPARE(rig->progress(), 1.0);
        rig.engine->driver.extractionStarted();
        QCOMPARE(rig->phase(), Phase::extracting);
        // Extraction starts with an unknown progress of its own rather than carrying over the
        // download's.
        QCOMPARE(rig->progress(), std::nullopt);
        rig.engine->driver.extractionProgress(0.5);
        QCOMPARE(rig->progress(), 0.5);
        // Unpacking can no longer be cancelled.
        rig->cancelDownload();
        QVERIFY(!cancelled);
        rig.engine->driver.extractionProgress(0.75);

        std::optional<UpdateChoice> installChoice;
        rig.engine->driver.readyToInstall([&](UpdateChoice choice) { installChoice = choice; });
        QCOMPARE(rig->phase(), Phase::readyToInstall);
        QCOMPARE(rig->statusText(), QStringLiteral("更新已就绪，可以重启并安装"));

        // The owner's shutdown takes a while; the relaunch waits for it.
        bool prepared = false;
        int relaunches = 0;
        auto clock = rig.clock;
        // Runs on the manual clock, so it finishes only when the test advances the clock by 5000
        // ms.
        rig->prepareForRelaunch = [clock, &prepared]() -> QCoro::Task<> {
            co_await clock->sleep(5000);
            prepared = true;
        };
        // Restarting answers the ready-to-install reply with install and hides the banner.
        rig->restartToInstall();
        QCOMPARE(rig->phase(), Phase::installing);
        QVERIFY(rig->installationCommitted());
        QCOMPARE(installChoice, UpdateChoice::install);
        QVERIFY(!rig->showsBanner());
        // The engine's relaunch is postponed, and the callback is kept until `prepareForRelaunch`
        // completes.
        QVERIFY(rig.engine->delegate.shouldPostponeRelaunch(feed.items[1], [&] { ++relaunches; }));
        QCOMPARE(relaunches, 0);
        // One millisecond short of the sleep, the relaunch still waits.
        rig.clock->advance(4999);
        QCOMPARE(relaunches, 0);
        rig.clock->advance(1);
        QVERIFY(prepared);
        QCOMPARE(relaunches, 1);
    }

    void cancelReturnsToOffer()
    {
        Rig rig;
        rig->start();
        rig->checkForUpdates();
        rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
        rig->downloadUpdate();
        rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
        bool cancelled = false;
        rig.engine->driver.downloadInitiated([&] { cancelled = true; });
        // Cancelling during the download calls the engine's cancel callback and goes back to the
        // offer.
        rig->cancelDownload();
        QVERIFY(cancelled);
        QCOMPARE(rig->phase(), Phase::available);
    }

    // The engine closed its installation while the update was ready: restarting must not
    // leave the controller in `installing` with nobody to answer.
    void restartAfterDismissedInstallation()
    {
        Rig rig;
        rig->start();
        rig->checkForUpdates();
        // The `installing` stage means the update is already unpacked, so the offer goes straight
        // to `readyToInstall`.
        rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated, UpdateStage::installing);
        QCOMPARE(rig->phase(), Phase::readyToInstall);
        rig.engine->driver.dismissInstallation();
        QCOMPARE(rig->phase(), Phase::readyToInstall);
        // With no engine installation to answer, the restart falls back to the offer instead of
        // entering `installing`.
        rig->restartToInstall();
        QCOMPARE(rig->phase(), Phase::available);
        QVERIFY(!rig->installationCommitted());
        QVERIFY(!rig->isWorking());
        // The offer can be taken again.
        rig->downloadUpdate();
        QCOMPARE(rig->phase(), Phase::checking);
    }

    void cache_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<QString>("cachedRelease");
        QTest::addColumn<bool>("used");
        QTest::addColumn<Phase>("phase");
        // 604800 seconds is seven days; the cache is used only when strictly younger than that.
        QTest::newRow("one second short of seven days") << 604799.0 << "1.3.0" << true << Phase::available;
        QTest::newRow("exactly seven days") << 604800.0 << "1.3.0" << false << Phase::idle;
        // A check time after the clock's now is rejected like an expired one.
        QTest::newRow("dated in the future") << -10.0 << "1.3.0" << false << Phase::idle;
        // A cached release equal to the running version keeps the last check and latest version
        // but offers nothing.
        QTest::newRow("release now running") << 60.0 << "1.2.0" << true << Phase::idle;
        // A pre-release newer than the running version is also kept but not offered.
        QTest::newRow("pre-release") << 60.0 << "1.3.0-beta.1" << true << Phase::idle;
    }
    void cache()
    {
        QFETCH(double, age);
        QFETCH(QString, cachedRelease);
        QFETCH(bool, used);
        QFETCH(Phase, phase);
        Rig rig;
        const UpdateRelease release{version(cachedRelease), "notes", true};
        rig.writeCache(cacheAged(age, rig.clock->now(), release, release.version));
        // Rebuilding reads the cache written just above; `start` is not needed for it.
        rig.build("1.2.0");
        QCOMPARE(rig->phase(), phase);
        QCOMPARE(rig->latestVersion().has_value(), used);
        QCOMPARE(rig->lastCheck().has_value(), used);
        // A release is restored only when the phase is `available`.
        QCOMPARE(rig->release().has_value(), phase == Phase::available);
    }

    void cacheRoundTripAndBadData()
    {
        Rig rig;
        rig->start();
        rig->checkForUpdates();
        rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
        const QByteArray stored = *rig.defaults->data(AppUpdateController::cacheKey);
        const auto object = *json::parseObject(stored);
        // The stored check time is the clock's now, in the same seconds-since-2001 form that
        // `cacheAged` writes.
        QCOMPARE(object.value("checked").toDouble(), dates::secondsSince2001(rig.clock->now()));
        // One hour later, in milliseconds, is well inside the seven-day limit, so the rebuilt
        // controller restores the offer.
        rig.clock->advance(3600 * 1000);
        rig.build("1.2.0");
        QCOMPARE(rig->phase(), Phase::available);
        QCOMPARE(rig->release()->notes, QStringLiteral("Version 1.3.0"));

        // A release that does not decode spoils the whole cache, and it stays as it was.
        QJsonObject broken = object;
        // A numeric version does not decode as a release, so the whole cache is dropped: no last
        // check, idle phase.
        broken.insert("release", QJsonObject{{"version", 1}});
        rig.writeCache(broken);
        rig.build("1.2.0");
        QCOMPARE(rig->phase(), Phase::idle);
        QVERIFY(!rig->lastCheck());
        // The unusable cache is left as stored, not rewritten or removed.
        QCOMPARE(*json::parseObject(*rig.defaults->data(AppUpdateController::cacheKey)), broken);
    }

    // Channel, operating system, architecture and package type count in every hook, not
    // only when the feed is loaded.
    void everyHookFilters()
    {
        Rig rig;
        rig->start();
        UpdateFeedItem beta = feedItem("1.4.0-beta.1");
        UpdateFeedItem channel = feedItem("1.4.0");
        channel.channel = "beta";
        UpdateFeedItem foreign = feedItem("1.5.0");
        foreign.architecture = "sparc64";
        UpdateFeedItem otherSystem = feedItem("1.6.0");
        otherSystem.operatingSystem = "macos";
        UpdateFeedItem package = feedItem("1.7.0");
        package.packageType = "deb";
        UpdateFeedItem unsigned_ = feedItem("1.8.0");
        unsigned_.signatureValid = false;
        // The feed's signature covers every item when it is loaded; the other hooks also
        // want the item's own (an item without digest or signature cannot be installed).
        const QList<UpdateFeedItem> refused{beta, channel, foreign, otherSystem, package, unsigned_};
        // The unsigned item is left out here, because the signed feed's signature covers every
        // item when it is loaded; the other five are refused even so, leaving 1.3.0 as latest.
        rig->didLoadFeed(signedFeed(QList<UpdateFeedItem>{feedItem("1.3.0")} + refused.mid(0, 5)));
        QCOMPARE(rig->latestVersion(), version("1.3.0"));
        const UpdateFeed feed = signedFeed(QList<UpdateFeedItem>{feedItem("1.3.0")} + refused);
        // Index 0 is the only item of the seven that passes every filter.
        QCOMPARE(rig->bestItem(feed), 0);
        for (const UpdateFeedItem& item : refused) {
            const auto refusal = rig->shouldProceed(item, UpdateCheckKind::userInitiated);
            // Every refused item gives a hook-domain error with code 2 from `shouldProceed`.
            QVERIFY2(refusal && refusal->code == 2, qPrintable(item.displayVersion));
            QCOMPARE(refusal->domain, UpdateError::hookDomain);
            std::optional<UpdateChoice> choice;
            // Even offered directly to the driver, a refused item is dismissed and never becomes
            // the release.
            rig.engine->driver.updateFound(item, UpdateStage::notDownloaded, [&](UpdateChoice c) { choice = c; });
            QCOMPARE(choice, UpdateChoice::dismiss);
            QVERIFY(!rig->release());
        }
        // An unsigned feed publishes nothing and leaves the known version alone.
        rig->didLoadFeed(unsignedFeed({feedItem("2.0.0")}));
        QCOMPARE(rig->latestVersion(), version("1.3.0"));
        // On equal versions the earlier item wins.
        UpdateFeedItem first = feedItem("1.3.0");
        first.notesHTML = "first";
        // 1.2.5 is older, and of the two 1.3.0 items the one at index 1 comes first.
        QCOMPARE(rig->bestItem(signedFeed({feedItem("1.2.5"), first, feedItem("1.3.0")})), 1);
    }

    void notFoundOutcomes()
    {
        Rig rig;
        rig->start();
        // A user check against a feed with no verified release cannot confirm anything.
        rig->checkForUpdates();
        // With nothing verified, `bestItem` finds nothing, so the fake reports not-found, and for
        // a user check the driver's acknowledgement is counted once.
        rig.engine->runCheck(unsignedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
        QCOMPARE(rig->phase(), Phase::failed);
        QCOMPARE(rig->statusText(), AppUpdateController::unconfirmedMessage);
        QCOMPARE(rig.engine->acknowledged, 1);

        // A background check in the same case leaves everything as it was.
        rig.engine->runCheck(UpdateFeed{false, {}}, UpdateCheckKind::background);
        QCOMPARE(rig->phase(), Phase::failed);

        // A verified feed with nothing newer: up to date.
        rig->checkForUpdates();
        // The only item equals the running version, so the result is up to date with no message.
        rig.engine->runCheck(signedFeed({feedItem("1.2.0")}), UpdateCheckKind::userInitiated);
        QCOMPARE(rig->phase(), Phase::upToDate);
        QCOMPARE(rig->statusText(), QStringLiteral("当前已是最新版本 · v1.2.0"));
        QVERIFY(rig->message().isEmpty());

        // Only the not-found report names a newer release: offered through the releases page.
        rig.engine->latestItem = feedItem("1.5.0");
        rig->checkForUpdates();
        // The not-found error carries `latestItem`, which the controller turns into an offer that
        // can only be taken on the releases page.
        rig.engine->runCheck(UpdateFeed{false, {}}, UpdateCheckKind::userInitiated);
        QCOMPARE(rig->phase(), Phase::available);
        QVERIFY(!rig->release()->supportsInAppInstall);
        // Without in-app install, taking the offer starts no check and the phase stays
        // `available`.
        rig->downloadUpdate();
        QCOMPARE(rig->phase(), Phase::available);
    }

    void informationOnlyAndStagedUpdates()
    {
        Rig rig;
        rig->start();
        UpdateFeedItem info = feedItem("1.3.0");
        info.informationOnly = true;
        info.packageType.clear();
        rig->checkForUpdates();
        // An information-only item with no package type is recorded, then dismissed like any first
        // offer.
        QCOMPARE(rig.engine->runCheck(signedFeed({info}), UpdateCheckKind::userInitiated), UpdateChoice::dismiss);
        QVERIFY(!rig->release()->supportsInAppInstall);
        const int checks = rig.engine->userChecks;
        // The release is not installable in the app, so downloading starts no new engine check.
        rig->downloadUpdate();
        QCOMPARE(rig.engine->userChecks, checks);

        // An update already unpacked goes straight to ready, without download events.
        rig->checkForUpdates();
        // A staged update counts even from a background check.
        rig.engine->runCheck(signedFeed({feedItem("1.3.1")}), UpdateCheckKind::background, UpdateStage::installing);
        QCOMPARE(rig->phase(), Phase::readyToInstall);
    }

    void abortsAndErrors()
    {
        Rig rig;
        rig->start();
        rig->checkForUpdates();
        // A no-update abort does not end the user's check; any other code makes it a failure.
        rig->didAbort(UpdateError{UpdateError::engineDomain, UpdateError::noUpdateCode, "", std::nullopt});
        QCOMPARE(rig->phase(), Phase::checking);
        rig->didAbort(UpdateError{UpdateError::engineDomain, 7, "", std::nullopt});
        QCOMPARE(rig->phase(), Phase::failed);
        QCOMPARE(rig->statusText(), AppUpdateController::abortedMessage);
        int acknowledged = 0;
        // An engine error replaces the status and is acknowledged exactly once.
        rig.engine->driver.updaterError(UpdateError{}, [&] { ++acknowledged; });
        QCOMPARE(rig->statusText(), AppUpdateController::updaterErrorMessage);
        QCOMPARE(acknowledged, 1);

        // A failing start offers the releases page.
        Rig failing;
        failing.failStart = true;
        // Rebuilt after setting `failStart`, so the new fake fails its start.
        failing.build("1.2.0");
        failing->start();
        QCOMPARE(failing->phase(), Phase::failed);
        QCOMPARE(failing->message(), AppUpdateController::unavailableMessage);
        QVERIFY(UpdateSectionState::of(*failing, AppLanguage::english).showsReleasePage);
    }

    void busyApplication()
    {
        Rig rig;
        bool busy = true;
        // Set before `start`, so the application is busy from the first check on.
        rig->blockingReason = [&busy]() -> std::optional<QString> {
            return busy ? std::optional<QString>("listening") : std::nullopt;
        };
        rig->start();
        UpdateMenuEntry entry(*rig, AppLanguage::english);
        // The menu entry's check is refused up front: the busy message, no engine call, no pending
        // result.
        entry.trigger();
        QCOMPARE(rig->message(), AppUpdateController::busyMessage);
        QCOMPARE(rig->phase(), Phase::idle);
        QCOMPARE(rig.engine->userChecks, 0);
        // The refused check has no outcome to wait for.
        QVERIFY(!entry.awaitingResult());

        // A background check refused while busy runs once when the application is free.
        const auto refusal = rig->mayPerformCheck(UpdateCheckKind::background);
        QVERIFY(refusal && refusal->code == 1);
        QVERIFY(rig->deferredCheck());
        // Still busy: the deferred check stays pending and nothing runs.
        rig->activityDidChange();
        QVERIFY(rig->activityBlocked());
        QCOMPARE(rig.engine->backgroundChecks, 0);
        busy = false;
        // Free now: the deferred check runs exactly once and is cleared, so a further activity
        // change runs no second check.
        rig->activityDidChange();
        QVERIFY(!rig->activityBlocked());
        QCOMPARE(rig.engine->backgroundChecks, 1);
        QVERIFY(!rig->deferredCheck());
        rig->activityDidChange();
        QCOMPARE(rig.engine->backgroundChecks, 1);

        // A user check now goes through, and the busy message is cleared.
        QVERIFY(rig->checkForUpdates());
        QVERIFY(rig->message().isEmpty());
        QCOMPARE(rig.engine->userChecks, 1);
    }

    // The engine wants to relaunch before the user said restart: held back until they do.
    void heldBackRelaunch()
    {
        Rig rig;
        rig->start();
        int relaunches = 0;
        // The postpone request alone, with no check before it, moves the controller to
        // `readyToInstall` and holds the relaunch.
        QVERIFY(rig->shouldPostponeRelaunch(feedItem("1.3.0"), [&] { ++relaunches; }));
        QCOMPARE(rig->phase(), Phase::readyToInstall);
        QCOMPARE(relaunches, 0);
        // While the application is busy the restart is refused with the busy message.
        rig->blockingReason = [] { return std::optional<QString>(QStringLiteral("busy")); };
        rig->restartToInstall();
        QCOMPARE(relaunches, 0);
        QCOMPARE(rig->phase(), Phase::readyToInstall);
        QCOMPARE(rig->message(), AppUpdateController::busyMessage);
        rig->blockingReason = [] { return std::optional<QString>(); };
        bool prepared = false;
        // Completes without suspending, so the held relaunch runs within the `restartToInstall`
        // call below.
        rig->prepareForRelaunch = [&prepared]() -> QCoro::Task<> {
            prepared = true;
            co_return;
        };
        rig->restartToInstall();
        QVERIFY(prepared);
        QCOMPARE(relaunches, 1);
    }

    void offInMockAndDevelopmentBuilds_data()
    {
        QTest::addColumn<bool>("mock");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("mock") << true << AppUpdateController::publishedIdentifier;
        QTest::newRow("development") << false << QStringLiteral("com.cuewright.development");
    }
    void offInMockAndDevelopmentBuilds()
    {
        QFETCH(bool, mock);
        QFETCH(QString, identifier);
        Rig rig("1.2.0", mock, identifier);
        // An offer is cached so that the rebuild can show it is ignored as well.
        rig.writeCache(cacheAged(60, rig.clock->now(), UpdateRelease{version("1.3.0"), "", true}, version("1.3.0")));
        rig.build("1.2.0", mock, identifier);
        rig->start();
        // Neither a mock run nor a non-published identifier makes an updater, and the cached offer
        // is not restored.
        QVERIFY(!rig.engine);
        QVERIFY(!rig->enabled());
        QCOMPARE(rig->phase(), Phase::idle);
        QCOMPARE(rig->statusText(), QStringLiteral("开发与预览版本不检查正式更新"));
        QVERIFY(!rig->checkForUpdates());
        const auto state = UpdateSectionState::of(*rig, AppLanguage::english);
        QVERIFY(!state.checkEnabled);
        QVERIFY(!state.automaticEnabled);
        QVERIFY(!UpdateMenuEntry(*rig, AppLanguage::english).enabled());
    }

    // A published build without a feed (or a system installation) makes no updater, so it
    // never asks the network, and its update section says where its updates come from.
    void updatesFromElsewhere_data()
    {
        QTest::addColumn<UpdateOrigin>("origin");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("no feed configured")
            << UpdateOrigin::installer
            << "This build gets its updates from where it was installed (a distribution package, for example)."
            << QStringLiteral("此版本的更新来自安装它的渠道（例如发行版的软件包）。");
        QTest::newRow("owned by root") << UpdateOrigin::system
                                       << "This installation belongs to the system: it gets its updates from the system."
                                       << QStringLiteral("此安装属于系统，由系统负责更新。");
        QTest::newRow("feed configured wrongly")
            << UpdateOrigin::invalidConfiguration
            << "This build's update configuration is invalid, so it does not check for updates."
            << QStringLiteral("此版本的更新配置无效，因此不会检查更新。");
    }
    void updatesFromElsewhere()
    {
        QFETCH(UpdateOrigin, origin);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        Rig rig;
        rig.writeCache(cacheAged(60, rig.clock->now(), UpdateRelease{version("1.3.0"), "", true}, version("1.3.0")));
        // Each non-feed origin makes no updater even with a cached offer present.
        rig.build("1.2.0", false, AppUpdateController::publishedIdentifier, origin);
        rig->start();
        QVERIFY(!rig.engine);
        QVERIFY(!rig->enabled());
        QVERIFY(!rig->checkForUpdates());
        QVERIFY(!rig->hasUpdate());
        QCOMPARE(rig->updatesElsewhereText(), english);
        QCOMPARE(rig->statusText(), chinese);
        // The section's status in each language comes from the same line as the controller's own
        // texts.
        QCOMPARE(UpdateSectionState::of(*rig, AppLanguage::english).statusText, english);
        QCOMPARE(UpdateSectionState::of(*rig, AppLanguage::simplifiedChinese).statusText, chinese);
        const auto state = UpdateSectionState::of(*rig, AppLanguage::english);
        QVERIFY(!state.checkEnabled);
        QVERIFY(!state.automaticEnabled);
        // A configuration that cannot be used is a fault, shown as one; the others are choices.
        QCOMPARE(state.statusIsFailure, origin == UpdateOrigin::invalidConfiguration);
        // A mock run or a development build keeps its own line.
        rig.build("1.2.0", true, AppUpdateController::publishedIdentifier, origin);
        QVERIFY(!rig->updatesElsewhereText());
    }

    void sectionAndBanner()
    {
        Rig rig;
        rig->start();
        auto state = UpdateSectionState::of(*rig, AppLanguage::english);
        QCOMPARE(state.title, QStringLiteral("Software Update"));
        // Before any check the latest version reads as not checked yet, in both languages.
        QCOMPARE(state.latestVersionText, QStringLiteral("Latest version: Not checked yet"));
        QCOMPARE(state.currentVersionText, QStringLiteral("Current version: v1.2.0"));
        QCOMPARE(UpdateSectionState::of(*rig, AppLanguage::simplifiedChinese).latestVersionText,
                 QStringLiteral("最新版本：待检查"));
        QVERIFY(state.checkEnabled);
        QVERIFY(!state.showsRelease);

        rig->checkForUpdates();
        // The feed's only item is older than the running version: up to date, yet the section
        // shows v1.1.0 as latest.
        rig.engine->runCheck(signedFeed({feedItem("1.1.0")}), UpdateCheckKind::userInitiated);
        QCOMPARE(rig->phase(), Phase::upToDate);
        QCOMPARE(UpdateSectionState::of(*rig, AppLanguage::english).latestVersionText, QStringLiteral("Latest version: v1.1.0"));
        // An empty verified feed makes the section report the running version as latest.
        rig->didLoadFeed(UpdateFeed{true, {}});
        state = UpdateSectionState::of(*rig, AppLanguage::english);
        QCOMPARE(state.latestVersionText, QStringLiteral("Latest version: v1.2.0"));
        // The date in the interface language's own form.
        const QDate local = rig.clock->now().toLocalTime().date();
        QVERIFY(state.lastCheckText && state.lastCheckText->startsWith(QStringLiteral("Last checked: ")));
        // English shows the month by its short name, as `QLocale` spells it for the local date of
        // the check.
        QVERIFY(state.lastCheckText->contains(QLocale(QLocale::English).monthName(local.month(), QLocale::ShortFormat)));
        const auto chinese = UpdateSectionState::of(*rig, AppLanguage::simplifiedChinese).lastCheckText;
        QVERIFY(chinese && chinese->contains(QStringLiteral("%1年%2月%3日").arg(local.year()).arg(local.month()).arg(local.day())));

        rig->checkForUpdates();
        UpdateFeedItem item = feedItem("1.3.0");
        item.notesHTML = "<p>修复了问题</p>";
        rig.engine->runCheck(signedFeed({item}), UpdateCheckKind::userInitiated);
        state = UpdateSectionState::of(*rig, AppLanguage::traditionalChinese);
        // Traditional Chinese status text goes through `interfaceText`, so it differs from the
        // simplified key it comes from.
        QCOMPARE(state.statusText, interfaceText(AppLanguage::traditionalChinese, "发现新版本 v1.3.0"));
        QVERIFY(state.statusText != QStringLiteral("发现新版本 v1.3.0"));
        QCOMPARE(state.notes, QStringLiteral("修复了问题")); // notes keep their own text
        QVERIFY(state.showsDownload && state.downloadEnabled);
        QCOMPARE(state.releasePageText, interfaceText(AppLanguage::traditionalChinese, "官方发布页"));
        auto banner = UpdateBannerState::of(*rig, AppLanguage::english, false);
        QVERIFY(banner.visible);
        QCOMPARE(banner.title, QStringLiteral("New version available: v1.3.0"));
        QCOMPARE(banner.viewText, QStringLiteral("View Update"));
        // The third argument set to true hides the banner even with an offer.
        QVERIFY(!UpdateBannerState::of(*rig, AppLanguage::english, true).visible);

        // While the application is busy: hidden banner, disabled buttons, the note.
        rig->blockingReason = [] { return std::optional<QString>("busy"); };
        state = UpdateSectionState::of(*rig, AppLanguage::english);
        QVERIFY(!state.checkEnabled && !state.downloadEnabled);
        QVERIFY(state.busyNote);
        QVERIFY(!UpdateBannerState::of(*rig, AppLanguage::english, false).visible);
        rig->blockingReason = [] { return std::optional<QString>(); };

        // Reminding later hides only the banner; the section still offers the download.
        rig->remindLater();
        QVERIFY(!UpdateBannerState::of(*rig, AppLanguage::english, false).visible);
        QVERIFY(UpdateSectionState::of(*rig, AppLanguage::english).showsDownload);

        // Not installable here: no download button, the releases page instead.
        item.informationOnly = true;
        rig->checkForUpdates();
        rig.engine->runCheck(signedFeed({item}), UpdateCheckKind::userInitiated);
        state = UpdateSectionState::of(*rig, AppLanguage::simplifiedChinese);
        QVERIFY(!state.showsDownload && !state.showsInstall);
        QCOMPARE(state.releasePageText, QStringLiteral("前往官方发布页下载"));
    }

    // Every message the controller can publish reads in English in the English interface.
    void messagesInEveryLanguage()
    {
        // These strings are simplified-Chinese keys; the English interface translates each one.
        const QStringList messages{AppUpdateController::unavailableMessage, AppUpdateController::busyMessage,
                                   AppUpdateController::unconfirmedMessage, AppUpdateController::abortedMessage,
                                   AppUpdateController::updaterErrorMessage, AppUpdateController::noNewerVersionMessage,
                                   AppUpdateController::unknownVersionText};
        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString& message : messages) {
            QVERIFY2(!updateText(AppLanguage::english, message).contains(han), qPrintable(message));
            // Simplified Chinese returns each key unchanged, and traditional Chinese matches the
            // general interface conversion.
            QCOMPARE(updateText(AppLanguage::simplifiedChinese, message), message);
            QCOMPARE(updateText(AppLanguage::traditionalChinese, message),
                     interfaceText(AppLanguage::traditionalChinese, message));
        }
        // A composed line, a label joined with the unknown-version text, is translated as a whole.
        QCOMPARE(updateText(AppLanguage::english, QStringLiteral("当前版本：版本未知")),
                 QStringLiteral("Current version: Unknown version"));
    }

    void menuEntryFollowsItsCheck()
    {
        Rig rig;
        rig->start();
        UpdateMenuEntry entry(*rig, AppLanguage::english);
        int opened = 0;
        rig->openManagement = [&] { ++opened; };
        QCOMPARE(entry.title(), QStringLiteral("Check for Updates…"));
        QVERIFY(entry.enabled());

        // Triggering from the menu starts a user check and waits for its outcome.
        entry.trigger();
        QVERIFY(entry.awaitingResult());
        rig.engine->runCheck(signedFeed({feedItem("1.2.0")}), UpdateCheckKind::userInitiated);
        QVERIFY(!entry.awaitingResult());
        QVERIFY(entry.showsResult());
        QCOMPARE(entry.resultTitle(), QStringLiteral("Software Update"));
        QCOMPARE(entry.resultMessage(), QStringLiteral("Up to date · v1.2.0"));
        QCOMPARE(UpdateMenuEntry(*rig, AppLanguage::simplifiedChinese).resultMessage(),
                 QStringLiteral("当前已是最新版本 · v1.2.0"));
        entry.closeResult();
        QVERIFY(!entry.showsResult());

        QSignalSpy requests(rig.controller.get(), &AppUpdateController::managementRequested);
        // A newer release shows no result dialog; instead it requests the management page once,
        // through the signal and through `openManagement`.
        entry.trigger();
        rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
        QVERIFY(!entry.showsResult());
        QCOMPARE(requests.size(), 1);
        QCOMPARE(opened, 1);
        QCOMPARE(entry.title(), QStringLiteral("Download New Version"));
        QVERIFY(entry.showsUpdateSymbol());

        // With an offer, the entry opens the page and starts the download.
        rig.engine->driver.dismissInstallation();
        // With an offer, triggering opens the management page again and starts the check that
        // leads to install.
        entry.trigger();
        QCOMPARE(opened, 2);
        QCOMPARE(rig->phase(), Phase::checking);
        QCOMPARE(rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated),
                 UpdateChoice::install);
        // Once the update is ready, the entry turns into the restart action.
        rig.engine->driver.readyToInstall([](UpdateChoice) {});
        QCOMPARE(entry.title(), QStringLiteral("Restart and Update"));
    }

    void releaseNotesDownloaded()
    {
        Rig rig;
        rig->start();
        rig->checkForUpdates();
        rig.engine->runCheck(signedFeed({feedItem("1.3.0")}), UpdateCheckKind::userInitiated);
        // Tags are stripped and entities are decoded only once, so the doubly escaped text keeps a
        // single level of escaping in the notes.
        rig.engine->driver.releaseNotesDownloaded("<p>Fixed &amp;lt;things&amp;gt;</p>");
        QCOMPARE(rig->release()->notes, QStringLiteral("Fixed &lt;things&gt;"));
        // Two bytes that are not taken as notes leave the previous notes in place.
        rig.engine->driver.releaseNotesDownloaded(QByteArray("\xff\xfe", 2));
        QCOMPARE(rig->release()->notes, QStringLiteral("Fixed &lt;things&gt;"));
    }
};

// Runs the cases without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(AppUpdateControllerTest)
#include "tst_appupdatecontroller.moc"
