/*
 * Runs in-app updates as a phase machine fed from two sides. The engine's hooks decide whether a
 * check may run and which feed items count. The driver's interface events move the phase, the
 * progress and the stored replies. User actions are refused while the app is blocked or an update
 * is already in a working phase. Each state change goes through a setter that emits changed only
 * on a real difference. The last result is kept in the defaults store and read back at
 * construction.
 */
#include "updates/AppUpdateController.h"

#include "support/DateText.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"

#include <QStringDecoder>

#include <utility>

namespace cw {

// Receives the engine's user-interface events and turns them into the controller's state.
// It holds the controller weakly: an event after the controller is gone does nothing,
// except that acknowledgements are still given.
class AppUpdateDriver final : public UpdateUserDriver {
public:
    // m_owner is a QPointer, so each event checks it before it touches the controller.
    explicit AppUpdateDriver(AppUpdateController* owner) : m_owner(owner) {}

    void requestPermission(std::function<void(UpdatePermission)> reply) override
    {
        UpdatePermission permission;
        // With no controller, automatic checks stay on. Automatic downloads and the system profile
        // are always refused, so a download starts only when found answers install.
        permission.automaticChecks = m_owner ? m_owner->automaticChecks() : true;
        permission.automaticDownloads = false;
        permission.sendSystemProfile = false;
        reply(permission);
    }
    void userInitiatedCheckStarted(std::function<void()> cancel) override
    {
        if (!m_owner)
            return;
        // The engine's cancel is kept, so cancelDownload can also stop this check.
        m_owner->m_cancellation = std::move(cancel);
        m_owner->setPhase(AppUpdateController::Phase::checking);
    }
    void updateFound(const UpdateFeedItem& item, UpdateStage stage, std::function<void(UpdateChoice)> reply) override
    {
        if (m_owner)
            m_owner->found(item, stage, std::move(reply));
    }
    void releaseNotesDownloaded(const QByteArray& data) override
    {
        if (m_owner)
            m_owner->notes(data);
    }
    void releaseNotesFailed(const UpdateError&) override {}
    void updateNotFound(const UpdateError& error, std::function<void()> acknowledge) override
    {
        if (m_owner)
            m_owner->notFound(error);
        // The event is acknowledged even without a controller, so the engine is not left waiting.
        if (acknowledge)
            acknowledge();
    }
    void updaterError(const UpdateError&, std::function<void()> acknowledge) override
    {
        if (m_owner)
            m_owner->fail(AppUpdateController::updaterErrorMessage);
        // The engine's error text is not shown: every updater error becomes the same message.
        if (acknowledge)
            acknowledge();
    }
    void downloadInitiated(std::function<void()> cancel) override
    {
        if (m_owner)
            m_owner->downloading(std::move(cancel));
    }
    void expectedContentLength(quint64 length) override
    {
        if (m_owner)
            m_owner->m_expectedBytes = length;
    }
    void didReceiveData(quint64 length) override
    {
        if (m_owner)
            m_owner->receivedData(length);
    }
    void extractionStarted() override
    {
        if (m_owner)
            m_owner->extracting(std::nullopt);
    }
    void extractionProgress(double fraction) override
    {
        if (m_owner)
            m_owner->extracting(fraction);
    }
    void readyToInstall(std::function<void(UpdateChoice)> reply) override
    {
        if (m_owner)
            m_owner->ready(std::move(reply));
    }
    void installing(bool, std::function<void()>) override {}
    void installedAndRelaunched(bool, std::function<void()> acknowledge) override
    {
        if (acknowledge)
            acknowledge();
    }
    void dismissInstallation() override
    {
        if (m_owner)
            m_owner->dismissInstallation();
    }
    void showUpdateInFocus() override
    {
        if (m_owner)
            m_owner->requestManagement();
    }

private:
    QPointer<AppUpdateController> m_owner;
};

AppUpdateController::AppUpdateController(bool mock, const QString& version, DefaultsStore& defaults, UpdateHost host,
                                         std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_host(std::move(host)),
      m_clock(clock ? std::move(clock) : Clock::system())
{
    // Development builds, previews and mock runs never check for updates.
    m_published = !mock && m_host.bundleIdentifier == publishedIdentifier;
    m_enabled = m_published && m_host.origin == UpdateOrigin::feed;
    m_currentVersion = ReleaseVersion::parse(version);
    if (!m_enabled)
        return;
    m_automaticChecks = m_host.automaticChecks ? m_host.automaticChecks() : false;
    // A fresh cache can set the phase to available before start() runs.
    loadCache();
}

AppUpdateController::~AppUpdateController()
{
    // The engine may still hold callbacks into the driver: it goes first.
    m_updater.reset();
}

void AppUpdateController::start()
{
    // Start does nothing when the controller is disabled or already started, so it may be called
    // more than once.
    if (!m_enabled || m_updater)
        return;
    // The driver is made before the updater, because the factory is handed references to both the
    // driver and this controller.
    m_driver = std::make_unique<AppUpdateDriver>(this);
    if (m_host.makeUpdater)
        m_updater = m_host.makeUpdater(*m_driver, *this);
    // A missing factory or a null updater marks the controller failed with unavailableMessage.
    if (!m_updater) {
        fail(unavailableMessage);
        return;
    }
    connect(m_updater.get(), &UpdateFramework::canCheckChanged, this, &AppUpdateController::setCanCheck);
    connect(m_updater.get(), &UpdateFramework::automaticChecksChanged, this,
            &AppUpdateController::setAutomaticChecksValue);
    connect(m_updater.get(), &UpdateFramework::relaunchRequested, this, &AppUpdateController::relaunchRequested);
    connect(m_updater.get(), &UpdateFramework::lastCheckChanged, this, [this](std::optional<QDateTime> when) {
        if (when)
            setLastCheck(when);
    });
    // These calls seed the values from the updater, because the connections above report only
    // later changes.
    setCanCheck(m_updater->canCheck());
    setAutomaticChecksValue(m_updater->automaticChecks());
    if (const auto when = m_updater->lastCheck())
        setLastCheck(when);
    if (m_updater->start())
        fail(unavailableMessage);
}

bool AppUpdateController::checkForUpdates()
{
    // Returns false and changes nothing when the controller is disabled, the engine disallows
    // checks, a working phase is running or no updater exists. When blocked, it also shows the
    // busy message.
    if (!m_enabled || !m_canCheck || isWorking() || !m_updater)
        return false;
    if (isBlocked()) {
        setMessage(busyMessage);
        return false;
    }
    // A manual check turns a later abort, or a not-found that cannot be confirmed, into a failure
    // the user sees.
    m_manualCheck = true;
    setMessage(QString());
    setPhase(Phase::checking);
    m_updater->checkForUpdates();
    return true;
}

void AppUpdateController::downloadUpdate()
{
    if (!m_release || !isNewer(m_release->version))
        return;
    if (isBlocked() || isWorking() || m_installationCommitted)
        return;
    if (!m_release->supportsInAppInstall || !m_canCheck)
        return;
    // The wanted version is remembered and a fresh check is started. found() installs only if that
    // check finds this same version. A refused check drops the request.
    m_requestedInstall = m_release->version;
    if (!checkForUpdates())
        m_requestedInstall.reset();
}

void AppUpdateController::cancelDownload()
{
    // std::exchange empties the stored cancel before calling it, so the callback runs once and a
    // second cancel calls nothing.
    if (auto cancel = std::exchange(m_cancellation, {}))
        cancel();
    m_requestedInstall.reset();
    setPhase(hasUpdate() ? Phase::available : Phase::idle);
    setProgress(std::nullopt);
}

void AppUpdateController::restartToInstall()
{
    if (m_phase != Phase::readyToInstall)
        return;
    if (isBlocked()) {
        // Refused like a check: the user learns why nothing happens.
        setMessage(busyMessage);
        return;
    }
    if (!m_postponedRelaunch && !m_installReply) {
        // The engine closed its installation (dismissInstallation) after the update was
        // ready, so nobody would answer: going on to `installing` would stay there forever.
        setInstallationCommitted(false);
        if (hasUpdate())
            setPhase(Phase::available);
        else
            fail(QString());
        return;
    }
    // The install is committed before the reply, so shouldPostponeRelaunch, reached after the
    // install, relaunches at once instead of postponing again.
    setInstallationCommitted(true);
    setPhase(Phase::installing);
    // There are two ways on. Either the engine is waiting for an install reply stored by ready(),
    // or it has already installed and postponed its relaunch. Each callback is taken out, so it
    // runs once.
    if (!m_postponedRelaunch) {
        auto reply = std::exchange(m_installReply, {});
        reply(UpdateChoice::install);
    } else {
        auto relaunch = std::exchange(m_postponedRelaunch, {});
        finishRelaunch(this, std::move(relaunch));
    }
}

QCoro::Task<> AppUpdateController::finishRelaunch(QPointer<AppUpdateController> self, std::function<void()> relaunch)
{
    // The owner stops listening and every service and saves the session first, so the old
    // process has ended its work cleanly before the new version starts.
    if (self && self->prepareForRelaunch) {
        // The function is copied before the await, so it stays alive even if the controller is
        // destroyed during the wait.
        auto prepare = self->prepareForRelaunch;
        QCoro::Task<> preparing = prepare();
        co_await std::move(preparing);
    }
    // The relaunch runs even if the controller is gone by then.
    if (relaunch)
        relaunch();
}

void AppUpdateController::setAutomaticChecks(bool on)
{
    // This only forwards the choice to the engine. The stored value changes when
    // automaticChecksChanged comes back through setAutomaticChecksValue.
    if (m_enabled && m_updater)
        m_updater->setAutomaticChecks(on);
}

void AppUpdateController::remindLater()
{
    // Dismissing the banner lasts for this controller's lifetime; nothing here saves it or resets
    // it.
    if (m_bannerDismissed)
        return;
    m_bannerDismissed = true;
    Q_EMIT changed();
}

void AppUpdateController::viewUpdate() { requestManagement(); }

void AppUpdateController::requestManagement()
{
    // Each request gets a new id, so listeners can tell two requests apart.
    m_managementRequest = QUuid::createUuid();
    Q_EMIT managementRequested(m_managementRequest);
    if (openManagement)
        openManagement();
}

void AppUpdateController::activityDidChange()
{
    // changed fires only when the blocked state flips, but the deferred check is retried on every
    // call.
    const bool blocked = isBlocked();
    if (m_activityBlocked != blocked) {
        m_activityBlocked = blocked;
        Q_EMIT changed();
    }
    retryDeferredCheck();
}

void AppUpdateController::retryDeferredCheck()
{
    // The deferred background check runs once nothing blocks and automatic checks are on. The flag
    // is cleared first, so a second call does not repeat the check.
    if (!m_deferredCheck || !m_enabled || !m_automaticChecks || !m_canCheck || isBlocked() || !m_updater)
        return;
    m_deferredCheck = false;
    m_updater->checkForUpdatesInBackground();
}

// --- derived values ---

bool AppUpdateController::isNewer(const ReleaseVersion& version) const
{
    // Only stable versions above the parsed running version count. If the running version did not
    // parse, nothing is newer.
    return version.isStable() && m_currentVersion && *m_currentVersion < version;
}

std::optional<QString> AppUpdateController::updatesElsewhereText() const
{
    if (!m_published)
        return std::nullopt;
    switch (m_host.origin) {
    case UpdateOrigin::feed: return std::nullopt;
    case UpdateOrigin::installer: return fromInstallerText;
    case UpdateOrigin::system: return fromSystemText;
    case UpdateOrigin::invalidConfiguration: return invalidConfigurationText;
    }
    return std::nullopt;
}

bool AppUpdateController::hasUpdate() const { return m_release && isNewer(m_release->version); }

bool AppUpdateController::isWorking() const
{
    return m_phase == Phase::checking || m_phase == Phase::downloading || m_phase == Phase::extracting
           || m_phase == Phase::installing;
}

bool AppUpdateController::showsBanner() const
{
    return hasUpdate() && !m_bannerDismissed && !isBlocked() && !m_installationCommitted;
}

bool AppUpdateController::canInstall() const
{
    return hasUpdate() && !isBlocked() && !isWorking() && !m_installationCommitted;
}

QString AppUpdateController::currentDisplay() const
{
    return m_currentVersion ? m_currentVersion->display() : unknownVersionText;
}

QString AppUpdateController::statusText() const
{
    switch (m_phase) {
    case Phase::idle:
        if (m_enabled)
            return QStringLiteral("尚未检查更新");
        if (m_published && m_host.origin == UpdateOrigin::installer)
            return QStringLiteral("此版本的更新来自安装它的渠道（例如发行版的软件包）。");
        if (m_published && m_host.origin == UpdateOrigin::system)
            return QStringLiteral("此安装属于系统，由系统负责更新。");
        if (m_published && m_host.origin == UpdateOrigin::invalidConfiguration)
            return QStringLiteral("此版本的更新配置无效，因此不会检查更新。");
        return QStringLiteral("开发与预览版本不检查正式更新");
    case Phase::checking: return QStringLiteral("正在检查更新…");
    case Phase::upToDate: return QStringLiteral("当前已是最新版本 · ") + currentDisplay();
    case Phase::available:
        return m_release ? QStringLiteral("发现新版本 ") + m_release->display() : QString();
    case Phase::downloading: return QStringLiteral("正在下载更新…");
    case Phase::extracting: return QStringLiteral("正在验证并准备更新…");
    case Phase::readyToInstall:
        return isBlocked() ? QStringLiteral("更新已就绪，结束当前任务后可安装") : QStringLiteral("更新已就绪，可以重启并安装");
    case Phase::installing: return QStringLiteral("正在安装更新…");
    case Phase::failed: return m_message.isEmpty() ? QStringLiteral("更新失败，请稍后重试") : m_message;
    }
    return {};
}

bool AppUpdateController::counts(const UpdateFeedItem& item, bool anyVersion) const
{
    // An item counts when its signature is valid, it fits this system and its displayVersion
    // parses as a stable version. Unless anyVersion is set, it must also be newer than the running
    // version. Callers dereference the parsed version afterwards and rely on this check.
    if (!item.signatureValid || !item.fitsThisSystem())
        return false;
    const auto version = ReleaseVersion::parse(item.displayVersion);
    if (!version || !version->isStable())
        return false;
    return anyVersion || isNewer(*version);
}

// --- engine hooks ---

std::optional<UpdateError> AppUpdateController::mayPerformCheck(UpdateCheckKind kind)
{
    if (!isBlocked())
        return std::nullopt;
    // Repeated by activityDidChange() once nothing blocks.
    if (kind == UpdateCheckKind::background)
        m_deferredCheck = true;
    // Code 1 marks a check refused because the app is busy; shouldProceed uses code 2.
    return UpdateError{UpdateError::hookDomain, 1, busyMessage, std::nullopt};
}

void AppUpdateController::didLoadFeed(const UpdateFeed& feed)
{
    // Each feed load starts over. An unsigned feed leaves no verified release and a count of zero,
    // which notFound reads later.
    m_latestVerifiedRelease.reset();
    m_verifiedVersionCount = 0;
    if (!feed.signatureValid)
        return;
    for (UpdateFeedItem item : feed.items) {
        // The feed's own signature covers every item here; the rest of the rules apply.
        item.signatureValid = true;
        if (!counts(item, true))
            continue;
        const ReleaseVersion version = *ReleaseVersion::parse(item.displayVersion);
        ++m_verifiedVersionCount;
        // Keeps the highest counted version, even one that is not newer, with its notes as plain
        // text.
        if (!m_latestVerifiedRelease || m_latestVerifiedRelease->version < version)
            m_latestVerifiedRelease = UpdateRelease{version, UpdateRelease::plainNotes(item.notesHTML), false};
    }
    setLatestVersion(m_latestVerifiedRelease ? std::optional(m_latestVerifiedRelease->version) : std::nullopt);
}

std::optional<qsizetype> AppUpdateController::bestItem(const UpdateFeed& feed)
{
    std::optional<qsizetype> best;
    std::optional<ReleaseVersion> bestVersion;
    for (qsizetype index = 0; index < feed.items.size(); ++index) {
        const UpdateFeedItem& item = feed.items[index];
        if (!counts(item))
            continue;
        const ReleaseVersion version = *ReleaseVersion::parse(item.displayVersion);
        // Only a strictly higher version replaces the best, so among equal versions the first item
        // wins. If no item counts, the result is nullopt.
        if (!bestVersion || *bestVersion < version) {
            best = index;
            bestVersion = version;
        }
    }
    return best;
}

std::optional<UpdateError> AppUpdateController::shouldProceed(const UpdateFeedItem& item, UpdateCheckKind)
{
    if (counts(item))
        return std::nullopt;
    return UpdateError{UpdateError::hookDomain, 2, noNewerVersionMessage, std::nullopt};
}

void AppUpdateController::didNotFindUpdate(const UpdateError& error) { notFound(error); }

void AppUpdateController::didAbort(const UpdateError& error)
{
    // An abort with the no-update code is left to the not-found path.
    if (error.code == UpdateError::noUpdateCode)
        return;
    m_requestedInstall.reset();
    // Only a manual check, or an abort during download, extraction or install, becomes a visible
    // failure. An aborted background check falls back to available or idle.
    if (m_manualCheck || m_phase == Phase::downloading || m_phase == Phase::extracting || m_phase == Phase::installing)
        fail(abortedMessage);
    else if (m_phase == Phase::checking)
        setPhase(hasUpdate() ? Phase::available : Phase::idle);
    m_manualCheck = false;
}

bool AppUpdateController::shouldPostponeRelaunch(const UpdateFeedItem&, std::function<void()> relaunch)
{
    // The relaunch happens at once only when restartToInstall committed the install and nothing
    // blocks. Otherwise the relaunch is stored and the phase returns to readyToInstall. Both paths
    // return true.
    if (!isBlocked() && m_installationCommitted) {
        finishRelaunch(this, std::move(relaunch));
        return true;
    }
    // Not confirmed by the user, or something started meanwhile: wait for restartToInstall().
    setInstallationCommitted(false);
    setPhase(Phase::readyToInstall);
    m_postponedRelaunch = std::move(relaunch);
    return true;
}

// --- driver reactions ---

void AppUpdateController::found(const UpdateFeedItem& item, UpdateStage stage, std::function<void(UpdateChoice)> reply)
{
    if (!counts(item)) {
        // Items that do not count are dismissed at once, without any change of state.
        reply(UpdateChoice::dismiss);
        return;
    }
    const ReleaseVersion version = *ReleaseVersion::parse(item.displayVersion);
    recordAvailable(UpdateRelease{version, UpdateRelease::plainNotes(item.notesHTML), !item.informationOnly});
    // An update already staged for install skips the download choice and goes straight to the
    // stored reply.
    if (stage == UpdateStage::installing) {
        ready(std::move(reply));
        return;
    }
    // Example: downloadUpdate asked for 2.1. If the check finds an installable 2.1 and nothing
    // blocks, it installs. A found 2.2 would only be recorded and dismissed.
    const bool installNow = !item.informationOnly && m_requestedInstall == version && !isBlocked();
    m_requestedInstall.reset();
    m_manualCheck = false;
    if (installNow) {
        setPhase(Phase::downloading);
        reply(UpdateChoice::install);
    } else {
        reply(UpdateChoice::dismiss);
    }
}

void AppUpdateController::ready(std::function<void(UpdateChoice)> reply)
{
    m_installReply = std::move(reply);
    setPhase(Phase::readyToInstall);
    setProgress(std::nullopt);
}

void AppUpdateController::downloading(std::function<void()> cancel)
{
    m_cancellation = std::move(cancel);
    setPhase(Phase::downloading);
    // The byte counters restart with each download. Progress stays unknown until a length is
    // expected and data arrives.
    m_receivedBytes = 0;
    m_expectedBytes = 0;
    setProgress(std::nullopt);
}

void AppUpdateController::receivedData(quint64 length)
{
    m_receivedBytes += length;
    // Example: 3,000 bytes received of 12,000 expected gives 0.25. The value is capped at 1.0, and
    // with no expected length the progress is left unchanged.
    if (m_expectedBytes != 0)
        setProgress(std::min(double(m_receivedBytes) / double(m_expectedBytes), 1.0));
}

void AppUpdateController::extracting(std::optional<double> fraction)
{
    // A download that is being unpacked can no longer be cancelled.
    m_cancellation = {};
    setPhase(Phase::extracting);
    setProgress(fraction);
}

void AppUpdateController::dismissInstallation()
{
    m_cancellation = {};
    m_installReply = {};
    m_requestedInstall.reset();
    m_manualCheck = false;
    setProgress(std::nullopt);
    // Only an unfinished check, download or extraction falls back. Other phases keep their value,
    // even though the install reply is dropped.
    if (m_phase == Phase::checking || m_phase == Phase::downloading || m_phase == Phase::extracting)
        setPhase(hasUpdate() ? Phase::available : Phase::idle);
}

void AppUpdateController::notes(const QByteArray& data)
{
    if (!m_release)
        return;
    // The stateless decoder reports invalid UTF-8 through hasError, and notes that fail to decode
    // are ignored.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError() || !m_release)
        return;
    UpdateRelease release = *m_release;
    release.notes = UpdateRelease::plainNotes(text);
    setRelease(release);
    saveCache();
}

void AppUpdateController::notFound(const UpdateError& error)
{
    // Fallbacks run in order. First comes a newer release from the verified feed. Next comes one
    // from the report's latest item, offered only through the releases page. Next, up to date is
    // set when the feed verified a version or no updater exists. Failing all of these, only a
    // manual check fails.
    if (m_latestVerifiedRelease && isNewer(m_latestVerifiedRelease->version)) {
        recordAvailable(*m_latestVerifiedRelease);
    } else if (error.latestItem && counts(*error.latestItem)) {
        const ReleaseVersion version = *ReleaseVersion::parse(error.latestItem->displayVersion);
        // Known only from the not-found report: offered through the releases page.
        recordAvailable(UpdateRelease{version, UpdateRelease::plainNotes(error.latestItem->notesHTML), false});
    } else if (!m_updater || m_verifiedVersionCount > 0) {
        setRelease(std::nullopt);
        setPhase(Phase::upToDate);
        setMessage(QString());
        saveCache();
    } else if (m_manualCheck) {
        fail(unconfirmedMessage);
    }
    m_requestedInstall.reset();
    m_manualCheck = false;
}

void AppUpdateController::recordAvailable(const UpdateRelease& release)
{
    // A release that is not newer than the running version is ignored.
    if (!isNewer(release.version))
        return;
    setRelease(release);
    setLatestVersion(release.version);
    setPhase(Phase::available);
    setMessage(QString());
    saveCache();
}

void AppUpdateController::fail(const QString& message)
{
    // Failing also drops the commitment and any requested install, so a later restartToInstall or
    // found starts clean.
    setMessage(message);
    setPhase(Phase::failed);
    setInstallationCommitted(false);
    m_requestedInstall.reset();
}

// --- the cache ---

void AppUpdateController::saveCache()
{
    if (!m_enabled)
        return;
    // Saving stamps lastCheck with the clock's current time, so each saved result counts as a
    // check.
    const QDateTime now = m_clock->now();
    setLastCheck(now);
    // The time is stored as seconds since 2001. The release and the latest version are written
    // only when present.
    QJsonObject cache{{QStringLiteral("checked"), dates::secondsSince2001(now)}};
    if (m_release)
        cache.insert(QStringLiteral("release"), m_release->toJson());
    if (m_latestVersion)
        cache.insert(QStringLiteral("latestVersion"), m_latestVersion->toJson());
    m_defaults.setData(cacheKey, json::compact(cache));
    m_defaults.sync();
}

void AppUpdateController::loadCache()
{
    const auto bytes = m_defaults.data(cacheKey);
    if (!bytes)
        return;
    const auto object = json::parseObject(*bytes);
    // Any malformed part discards the whole cache.
    if (!object || !object->value(QStringLiteral("checked")).isDouble())
        return;
    std::optional<UpdateRelease> release;
    std::optional<ReleaseVersion> latest;
    if (object->contains(QStringLiteral("release"))) {
        release = UpdateRelease::fromJson(object->value(QStringLiteral("release")));
        if (!release)
            return;
    }
    if (object->contains(QStringLiteral("latestVersion"))) {
        latest = ReleaseVersion::fromJson(object->value(QStringLiteral("latestVersion")));
        if (!latest)
            return;
    }
    const QDateTime checked = dates::fromSecondsSince2001(object->value(QStringLiteral("checked")).toDouble());
    const double age = double(checked.msecsTo(m_clock->now())) / 1000.0;
    // A cache dated in the future (negative age), or at least cacheLifetimeSeconds old, is
    // ignored.
    if (!checked.isValid() || age < 0 || age >= double(cacheLifetimeSeconds))
        return;
    // The fields are assigned directly, without setters, so no signal fires from the constructor.
    // A cached release that is no longer newer is not restored.
    m_lastCheck = checked;
    m_latestVersion = latest;
    if (release && isNewer(release->version)) {
        m_release = release;
        m_phase = Phase::available;
    }
}

// --- setters: every published change announces itself ---

void AppUpdateController::setPhase(Phase phase)
{
    // Each setter returns on an equal value, so changed fires only on a real difference. setPhase
    // emits phaseChanged before changed.
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
    Q_EMIT changed();
}

void AppUpdateController::setProgress(std::optional<double> progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT changed();
}

void AppUpdateController::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT changed();
}

void AppUpdateController::setRelease(std::optional<UpdateRelease> release)
{
    if (m_release == release)
        return;
    m_release = std::move(release);
    Q_EMIT changed();
}

void AppUpdateController::setLatestVersion(std::optional<ReleaseVersion> version)
{
    if (m_latestVersion == version)
        return;
    m_latestVersion = std::move(version);
    Q_EMIT changed();
}

void AppUpdateController::setLastCheck(std::optional<QDateTime> when)
{
    if (m_lastCheck == when)
        return;
    m_lastCheck = std::move(when);
    Q_EMIT changed();
}

void AppUpdateController::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    Q_EMIT changed();
}

void AppUpdateController::setAutomaticChecksValue(bool value)
{
    if (m_automaticChecks == value)
        return;
    m_automaticChecks = value;
    Q_EMIT changed();
}

void AppUpdateController::setInstallationCommitted(bool value)
{
    if (m_installationCommitted == value)
        return;
    m_installationCommitted = value;
    Q_EMIT changed();
}

} // namespace cw
