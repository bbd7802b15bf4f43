#pragma once

// An update engine that does nothing by itself: the test plays the engine's part, calling
// the controller's hooks and the driver's events in the order a real check would.
#include "updates/AppUpdateController.h"
#include "updates/UpdateFramework.h"

#include <QList>

#include <memory>
#include <optional>

namespace cw::test {

class FakeUpdateFramework final : public UpdateFramework {
public:
    FakeUpdateFramework(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate)
        : driver(driver), delegate(delegate)
    {
    }

    std::optional<UpdateError> start() override
    {
        assignCanCheck(true);
        assignAutomaticChecks(true);
        if (failStart)
            return UpdateError{UpdateError::engineDomain, 1, "no", std::nullopt};
        return std::nullopt;
    }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void setCanCheck(bool value) { assignCanCheck(value); }

    // The engine's side of one check: the feed is loaded, the best item is offered (the
    // driver's reply recorded) or nothing is found.
    std::optional<UpdateChoice> runCheck(const UpdateFeed& feed, UpdateCheckKind kind,
                                         UpdateStage stage = UpdateStage::notDownloaded)
    {
        lastChoice.reset();
        delegate.didLoadFeed(feed);
        const auto best = delegate.bestItem(feed);
        if (!best) {
            UpdateError error{UpdateError::engineDomain, UpdateError::noUpdateCode, "none", latestItem};
            delegate.didNotFindUpdate(error);
            if (kind == UpdateCheckKind::userInitiated)
                driver.updateNotFound(error, [this] { ++acknowledged; });
            driver.dismissInstallation();
            return std::nullopt;
        }
        if (delegate.shouldProceed(feed.items[*best], kind))
            return std::nullopt;
        driver.updateFound(feed.items[*best], stage, [this](UpdateChoice choice) { lastChoice = choice; });
        return lastChoice;
    }

    UpdateUserDriver& driver;
    UpdateFrameworkDelegate& delegate;
    bool failStart = false;
    int userChecks = 0;
    int backgroundChecks = 0;
    int acknowledged = 0;
    std::optional<UpdateFeedItem> latestItem;
    std::optional<UpdateChoice> lastChoice;
};

// A signed feed item for this system.
inline UpdateFeedItem feedItem(const QString& version)
{
    UpdateFeedItem item;
    item.displayVersion = version;
    item.notesHTML = QStringLiteral("<p>Version ") + version + QStringLiteral("</p>");
    item.operatingSystem = UpdateFeedItem::thisOperatingSystem;
    item.architecture = UpdateFeedItem::thisArchitecture();
    item.packageType = UpdateFeedItem::installablePackage;
    item.signatureValid = true;
    return item;
}

inline UpdateFeed signedFeed(QList<UpdateFeedItem> items)
{
    return UpdateFeed{true, std::move(items)};
}

// A feed whose signature failed: nothing in it is trusted.
inline UpdateFeed unsignedFeed(QList<UpdateFeedItem> items)
{
    for (UpdateFeedItem& item : items)
        item.signatureValid = false;
    return UpdateFeed{false, std::move(items)};
}

} // namespace cw::test
