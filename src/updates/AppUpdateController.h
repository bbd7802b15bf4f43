#pragma once

#include "core/ReleaseVersion.h"
#include "core/UpdateRelease.h"
#include "support/Clock.h"
#include "updates/UpdateFramework.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace cw {

class DefaultsStore;
class AppUpdateDriver;

// Where the running copy gets its updates: from the signed feed its build was configured
// with, from wherever it was installed (a build without a feed, e.g. a distribution's
// package), or from the system (an installation owned by root). `invalidConfiguration`: its
// build tried to configure a feed that cannot be used, so it gets none until that is fixed.
enum class UpdateOrigin { feed, installer, system, invalidConfiguration };

// Who the controller updates and with which engine. The defaults are the running build's
// identifier and the Linux engine for this installation.
struct UpdateHost {
    QString bundleIdentifier;
    // Anything but `feed`: no updater is made and nothing is ever fetched.
    UpdateOrigin origin = UpdateOrigin::feed;
    // Makes the updater; called once, by start().
    std::function<std::unique_ptr<UpdateFramework>(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate)>
        makeUpdater;
    // The engine's stored automatic-check setting, read before any updater exists.
    std::function<bool()> automaticChecks;

    static UpdateHost standard(DefaultsStore& defaults);
    // The same for the program at `programPath`, which reads its update source beside it.
    static UpdateHost forProgram(DefaultsStore& defaults, const QString& programPath);
};

// The single owner of the in-application update flow: wraps the update engine, keeps the
// state the update section, the banner and the menu entry show, remembers the last check
// for seven days, and refuses to check, download or install while the application is busy.
// It only ever offers stable releases above the running version that fit this system.
// GUI thread only.
class AppUpdateController : public QObject, public UpdateFrameworkDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(bool automaticChecks READ automaticChecks NOTIFY changed)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool bannerDismissed READ bannerDismissed NOTIFY changed)
    Q_PROPERTY(QUuid managementRequest READ managementRequest NOTIFY managementRequested)
    Q_PROPERTY(bool installationCommitted READ installationCommitted NOTIFY changed)
    Q_PROPERTY(bool activityBlocked READ activityBlocked NOTIFY changed)

public:
    enum class Phase { idle, checking, upToDate, available, downloading, extracting, readyToInstall, installing, failed };
    Q_ENUM(Phase)

    static inline const QString cacheKey = QStringLiteral("cuewright.update-cache.v1");
    static inline const QString publishedIdentifier = QStringLiteral("com.cuewright.app");
    static constexpr qint64 cacheLifetimeSeconds = 604800;

    // Messages (shown as they stand; the views convert them for Traditional Chinese).
    static inline const QString unavailableMessage = QStringLiteral("更新服务暂不可用，请前往官方发布页。");
    static inline const QString busyMessage = QStringLiteral("请先结束监听、索引或模型准备，再检查更新。");
    static inline const QString unconfirmedMessage = QStringLiteral("暂时无法确认最新正式版本，请稍后重试。");
    static inline const QString abortedMessage = QStringLiteral("检查或更新失败，请检查网络后重试。");
    static inline const QString updaterErrorMessage = QStringLiteral("更新失败，请检查网络或稍后重试。");
    static inline const QString noNewerVersionMessage = QStringLiteral("未发现更新的正式版本。");
    static inline const QString unknownVersionText = QStringLiteral("版本未知");
    // Shown in place of a status when updates come from elsewhere (English keys of the
    // interface tables; the Simplified Chinese is what statusText() returns).
    static inline const QString fromInstallerText = QStringLiteral(
        "This build gets its updates from where it was installed (a distribution package, for example).");
    static inline const QString fromSystemText =
        QStringLiteral("This installation belongs to the system: it gets its updates from the system.");
    static inline const QString invalidConfigurationText =
        QStringLiteral("This build's update configuration is invalid, so it does not check for updates.");

    AppUpdateController(bool mock, const QString& version, DefaultsStore& defaults, UpdateHost host,
                        std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~AppUpdateController() override;

    // Creates the updater once and starts it; later calls do nothing.
    void start();

    // The user's operations (the views and the menu).
    // Starts a user check; false when it was refused or could not start.
    bool checkForUpdates();
    void downloadUpdate();
    void cancelDownload();
    void restartToInstall();
    void setAutomaticChecks(bool on);
    void remindLater();
    void viewUpdate();

    // The owner's side.
    void activityDidChange();
    std::function<std::optional<QString>()> blockingReason = [] { return std::optional<QString>(); };
    std::function<QCoro::Task<>()> prepareForRelaunch;
    std::function<void()> openManagement;

    // Published state.
    bool canCheck() const { return m_canCheck; }
    bool automaticChecks() const { return m_automaticChecks; }
    std::optional<QDateTime> lastCheck() const { return m_lastCheck; }
    Phase phase() const { return m_phase; }
    const std::optional<UpdateRelease>& release() const { return m_release; }
    const std::optional<ReleaseVersion>& latestVersion() const { return m_latestVersion; }
    std::optional<double> progress() const { return m_progress; }
    const QString& message() const { return m_message; }
    bool bannerDismissed() const { return m_bannerDismissed; }
    QUuid managementRequest() const { return m_managementRequest; }
    bool installationCommitted() const { return m_installationCommitted; }
    bool activityBlocked() const { return m_activityBlocked; }

    bool enabled() const { return m_enabled; }
    // The published build's updates come from its installer or the system, not a feed, or
    // its feed is configured wrongly: the English text that says so, nullopt otherwise.
    std::optional<QString> updatesElsewhereText() const;
    // The published build's update configuration cannot be used (a fault, shown as one).
    bool configurationInvalid() const { return m_published && m_host.origin == UpdateOrigin::invalidConfiguration; }
    const std::optional<ReleaseVersion>& currentVersion() const { return m_currentVersion; }
    bool isBlocked() const { return blockingReason && blockingReason().has_value(); }

    // Derived values.
    bool isNewer(const ReleaseVersion& version) const;
    bool hasUpdate() const;
    bool isWorking() const;
    bool showsBanner() const;
    bool canInstall() const;
    QString currentDisplay() const;
    QString statusText() const;

    // Whether a feed item counts in the hooks: signed, stable, for this system and, unless
    // `anyVersion`, above the running version.
    bool counts(const UpdateFeedItem& item, bool anyVersion = false) const;

    // The engine's hooks.
    std::optional<UpdateError> mayPerformCheck(UpdateCheckKind kind) override;
    void didLoadFeed(const UpdateFeed& feed) override;
    std::optional<qsizetype> bestItem(const UpdateFeed& feed) override;
    std::optional<UpdateError> shouldProceed(const UpdateFeedItem& item, UpdateCheckKind kind) override;
    void didNotFindUpdate(const UpdateError& error) override;
    void didAbort(const UpdateError& error) override;
    bool shouldPostponeRelaunch(const UpdateFeedItem& item, std::function<void()> relaunch) override;

    UpdateFramework* updater() const { return m_updater.get(); }
    bool deferredCheck() const { return m_deferredCheck; }

Q_SIGNALS:
    // Any published value changed.
    void changed();
    // managementRequest was replaced: hosts bring the update page into view.
    void managementRequested(QUuid request);
    // The phase moved (the menu entry follows the outcome of its check).
    void phaseChanged(cw::AppUpdateController::Phase phase);
    // The update is installed and prepareForRelaunch has finished: the application shell
    // quits its event loop and, once the process has shut down, calls request.perform(),
    // which starts the new version after this process has ended.
    void relaunchRequested(const cw::RelaunchRequest& request);

private:
    friend class AppUpdateDriver;

    // Driver reactions.
    void found(const UpdateFeedItem& item, UpdateStage stage, std::function<void(UpdateChoice)> reply);
    void ready(std::function<void(UpdateChoice)> reply);
    void downloading(std::function<void()> cancel);
    void dismissInstallation();
    void notes(const QByteArray& data);
    void notFound(const UpdateError& error);
    void receivedData(quint64 length);
    void extracting(std::optional<double> fraction);

    void recordAvailable(const UpdateRelease& release);
    void saveCache();
    void loadCache();
    void fail(const QString& message);
    void retryDeferredCheck();
    void requestManagement();
    static QCoro::Task<> finishRelaunch(QPointer<AppUpdateController> self, std::function<void()> relaunch);

    void setPhase(Phase phase);
    void setProgress(std::optional<double> progress);
    void setMessage(const QString& message);
    void setRelease(std::optional<UpdateRelease> release);
    void setLatestVersion(std::optional<ReleaseVersion> version);
    void setLastCheck(std::optional<QDateTime> when);
    void setCanCheck(bool value);
    void setAutomaticChecksValue(bool value);
    void setInstallationCommitted(bool value);

    DefaultsStore& m_defaults;
    UpdateHost m_host;
    std::shared_ptr<Clock> m_clock;
    bool m_enabled = false;
    bool m_published = false;
    std::optional<ReleaseVersion> m_currentVersion;

    bool m_canCheck = false;
    bool m_automaticChecks = false;
    std::optional<QDateTime> m_lastCheck;
    Phase m_phase = Phase::idle;
    std::optional<UpdateRelease> m_release;
    std::optional<ReleaseVersion> m_latestVersion;
    std::optional<double> m_progress;
    QString m_message;
    bool m_bannerDismissed = false;
    QUuid m_managementRequest = QUuid::createUuid();
    bool m_installationCommitted = false;
    bool m_activityBlocked = false;

    std::unique_ptr<AppUpdateDriver> m_driver;
    std::unique_ptr<UpdateFramework> m_updater;
    std::optional<UpdateRelease> m_latestVerifiedRelease;
    int m_verifiedVersionCount = 0;
    std::optional<ReleaseVersion> m_requestedInstall;
    std::function<void(UpdateChoice)> m_installReply;
    std::function<void()> m_postponedRelaunch;
    std::function<void()> m_cancellation;
    bool m_manualCheck = false;
    bool m_deferredCheck = false;
    quint64 m_expectedBytes = 0;
    quint64 m_receivedBytes = 0;
};

} // namespace cw
