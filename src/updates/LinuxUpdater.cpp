/*
 * Runs the Linux update flow as one session at a time. start() clears the staging folder, reads
 * the stored settings and starts schedule(), which from time to time calls begin(). begin() opens
 * a Session, and check() fetches the feed and its detached signature, asks the delegate for a
 * candidate and hands it to the driver. The driver's reply leads through replyFound to download()
 * (fetch, verify on a worker, unpack and stage) or straight to install(). readyToInstall,
 * replyReady, install() and relaunch() then activate the staged version and emit
 * relaunchRequested. m_session is the shared state: each continuation first checks that its
 * session is still current and not ended.
 */
#include "updates/LinuxUpdater.h"

#include "core/AppPaths.h"
#include "core/BuildConfig.h"
#include "core/DebugLog.h"
#include "core/ReleaseVersion.h"
#include "support/CancelledError.h"
#include "support/DateText.h"
#include "support/DefaultsStore.h"
#include "support/Detached.h"
#include "support/PrivateFiles.h"
#include "support/SystemError.h"
#include "updates/AppUpdateController.h"
#include "updates/SecureFetch.h"
#include "updates/UpdateFeedReader.h"
#include "updates/UpdateSource.h"
#include "updates/UpdateSignatures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cw {

// One check from begin() to end(). It is held by shared_ptr in every coroutine and driver
// callback, so a cancel or an end seen by one is seen by all.
struct LinuxUpdater::Session {
    UpdateCheckKind kind = UpdateCheckKind::background;
    CancelToken token;
    UpdateFeedItem item;
    bool userWaiting = false; // a user check, or a download the user asked for
    // True only between extractionStarted and readyToInstall; late progress relays check it and
    // drop out.
    bool extracting = false;
    // Set by end(); coroutines that resume after it return without touching the driver.
    bool ended = false;
};

namespace {

// Anything a download left behind (a crash or a power cut mid-download): nothing in the
// staging folder belongs to a session at start.
void sweepStaging(const UpdateInstallation& installation)
{
    // Called only from start(), before any session exists, so every entry here counts as left
    // over.
    const QDir staging(installation.stagingFolder());
    if (!staging.exists())
        return;
    const auto entries = staging.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // A link to a folder is removed as a file, so the folder it points to is never emptied.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace

LoopbackTrustNetwork::LoopbackTrustNetwork(QList<QSslCertificate> authorities, QObject* parent)
    : QNetworkAccessManager(parent), m_authorities(std::move(authorities))
{
}

bool LoopbackTrustNetwork::isLoopback(const QUrl& url)
{
    // Only the literal name "localhost" or a literal loopback address (127.x, ::1) qualifies; any
    // other name makes a null QHostAddress and returns false.
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QNetworkReply* LoopbackTrustNetwork::createRequest(Operation operation, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    // Requests to other hosts keep the default trust unchanged.
    if (!isLoopback(request.url()))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    QNetworkRequest trusted(request);
    QSslConfiguration configuration = trusted.sslConfiguration();
    // The extra authorities are added to this request's configuration only, on top of the system
    // ones.
    configuration.addCaCertificates(m_authorities);
    trusted.setSslConfiguration(configuration);
    return QNetworkAccessManager::createRequest(operation, trusted, outgoingData);
}

LinuxUpdaterOptions LinuxUpdaterOptions::standard()
{
    LinuxUpdaterOptions options;
    const UpdateSource source = UpdateSource::forProgram(QCoreApplication::applicationDirPath());
    options.feedURL = source.feedURL;
    options.publicKeys = source.publicKeys;
    options.installation = UpdateInstallation::running();
    options.runningVersion = ReleaseVersion::parse(AppInfo::version());
    options.automaticChecksByDefault = source.automaticChecks;
    options.relaunchArguments = RelaunchRequest::currentArguments();
    // Test-only: the end-to-end test of an installed program serves its releases from a
    // loopback HTTPS server whose certificate a throwaway authority signed, and names that
    // authority's PEM file here. It is trusted for this machine's own addresses only, and
    // whatever the connection trusted, the feed and the archive are checked against the
    // installation's own keys before anything is used.
    if (const QString authority = qEnvironmentVariable("CUEWRIGHT_TEST_UPDATE_CA"); !authority.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(authority);
        // A path with no readable certificate leaves the default network in place.
        if (!authorities.isEmpty())
            options.makeNetwork = [authorities] { return std::make_unique<LoopbackTrustNetwork>(authorities); };
    }
    return options;
}

UpdateHost UpdateHost::standard(DefaultsStore& defaults)
{
    return forProgram(defaults, QCoreApplication::applicationFilePath());
}

UpdateHost UpdateHost::forProgram(DefaultsStore& defaults, const QString& programPath)
{
    UpdateHost host;
    host.bundleIdentifier = QString::fromLatin1(build::kBundleIdentifier);
    const UpdateSource source = UpdateSource::forProgram(QFileInfo(programPath).absolutePath());
    // The order sets precedence: a program owned by the system reports system even if its source
    // is invalid, and origin stays feed only when none of the three tests match.
    if (UpdateInstallation::isSystemProgram(programPath))
        host.origin = UpdateOrigin::system;
    else if (source.state == UpdateSource::State::invalid)
        host.origin = UpdateOrigin::invalidConfiguration;
    else if (!source.isConfigured())
        host.origin = UpdateOrigin::installer;
    // Both lambdas hold defaults by reference, so the DefaultsStore must outlive the host and any
    // updater it makes.
    host.automaticChecks = [&defaults, byDefault = source.automaticChecks] {
        return LinuxUpdater::storedAutomaticChecks(defaults, byDefault);
    };
    host.makeUpdater = [&defaults](UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) {
        return std::unique_ptr<UpdateFramework>(
            new LinuxUpdater(driver, delegate, defaults, LinuxUpdaterOptions::standard()));
    };
    return host;
}

LinuxUpdater::LinuxUpdater(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate, DefaultsStore& defaults,
                           LinuxUpdaterOptions options, QObject* parent)
    : UpdateFramework(parent), m_driver(driver), m_delegate(delegate), m_defaults(defaults), m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = Clock::system();
}

LinuxUpdater::~LinuxUpdater()
{
    // Cancelling both tokens stops the schedule loop and any running fetch, sleep or verification;
    // coroutines still waiting hold a QPointer and find it null when they resume.
    m_stop.cancel();
    if (m_session)
        m_session->token.cancel();
}

bool LinuxUpdater::storedAutomaticChecks(DefaultsStore& defaults, bool byDefault)
{
    // A stored value always wins; byDefault applies only while nothing is stored.
    return defaults.boolean(automaticChecksKey).value_or(byDefault);
}

std::optional<UpdateError> LinuxUpdater::start()
{
    if (m_started)
        return std::nullopt;
    // Refused with code 1 before m_started is set, so a later start() call tries again.
    if (m_options.publicKeys.isEmpty() || !m_options.feedURL.isValid())
        return UpdateError{UpdateError::engineDomain, 1, QStringLiteral("The updater has no feed or keys."), std::nullopt};
    m_started = true;
    if (m_options.installation)
        sweepStaging(*m_options.installation);
    assignAutomaticChecks(storedAutomaticChecks(m_defaults, m_options.automaticChecksByDefault));
    if (const auto text = m_defaults.string(lastCheckKey))
        assignLastCheck(dates::parseIso(*text));
    assignCanCheck(true);
    // The schedule coroutine runs on its own and stops when m_stop is cancelled.
    schedule(this, m_stop);
    return std::nullopt;
}

void LinuxUpdater::checkForUpdates() { begin(UpdateCheckKind::userInitiated); }

void LinuxUpdater::checkForUpdatesInBackground() { begin(UpdateCheckKind::background); }

void LinuxUpdater::setAutomaticChecks(bool on)
{
    // Saved and synced before the published value changes, so storedAutomaticChecks agrees with it
    // at once.
    m_defaults.setBoolean(automaticChecksKey, on);
    m_defaults.sync();
    assignAutomaticChecks(on);
    if (m_started) {
        // Start the schedule again from the new setting.
        m_stop.cancel();
        // A fresh token, because the old one stays cancelled; the old loop returns when it next
        // wakes, and the new loop starts from the current setting.
        m_stop = CancelToken();
        schedule(this, m_stop);
    }
}

std::unique_ptr<QNetworkAccessManager> LinuxUpdater::network() const
{
    // Each call makes a new manager, which the calling coroutine owns for its fetches.
    return m_options.makeNetwork ? m_options.makeNetwork() : std::make_unique<QNetworkAccessManager>();
}

void LinuxUpdater::recordCheck()
{
    const QDateTime now = m_options.clock->now();
    // Stored as ISO text, which start() parses back on the next run.
    m_defaults.setString(lastCheckKey, dates::isoText(now));
    m_defaults.sync();
    assignLastCheck(now);
}

bool LinuxUpdater::isUpgrade(const ReleaseVersion& version) const
{
    // The version must be above both the running version and the installation's current one; a
    // version that cannot be parsed skips its test. With 1.2.0 running and 1.3.0 already
    // activated, 1.3.0 is not an upgrade.
    if (m_options.runningVersion && version <= *m_options.runningVersion)
        return false;
    if (m_options.installation) {
        const auto installed = ReleaseVersion::parse(m_options.installation->currentVersionName());
        if (installed && version <= *installed)
            return false;
    }
    return true;
}

void LinuxUpdater::begin(UpdateCheckKind kind)
{
    // Calls before start() or during a session are dropped with no feedback.
    if (!m_started || m_session)
        return;
    auto session = std::make_shared<Session>();
    session->kind = kind;
    session->userWaiting = kind == UpdateCheckKind::userInitiated;
    m_session = session;
    // Checks stay disabled until end() runs for this session.
    assignCanCheck(false);
    // The caller finishes its own state change before the first hook runs.
    QPointer<LinuxUpdater> self(this);
    // A QPointer, so an updater destroyed before the queued call runs ends the check silently.
    QMetaObject::invokeMethod(this, [self, session] { check(self, session); }, Qt::QueuedConnection);
}

void LinuxUpdater::end(const std::shared_ptr<Session>& session, bool dismiss)
{
    // A stale session is ignored, so a late continuation cannot close a newer session.
    if (session != m_session)
        return;
    session->ended = true;
    m_session.reset();
    assignCanCheck(true);
    if (dismiss)
        m_driver.dismissInstallation();
}

void LinuxUpdater::failSession(const std::shared_ptr<Session>& session, const QString& reason)
{
    if (session != m_session)
        return;
    DebugLog::log(QStringLiteral("update.failed reason=") + reason);
    const UpdateError error{UpdateError::engineDomain, 1, reason, std::nullopt};
    m_delegate.didAbort(error);
    // Background failures go only to the delegate; the driver shows an error only while the user
    // is waiting.
    if (session->userWaiting)
        m_driver.updaterError(error, {});
    end(session);
}

QCoro::Task<bool> LinuxUpdater::step(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session, QCoro::Task<> work)
{
    try {
        // Converts what the work throws: CancelledError ends quietly, SystemError fails the
        // session, and any other exception goes to the caller. It returns true only if the updater
        // still exists and the session is still open.
        co_await std::move(work);
    } catch (const CancelledError&) {
        if (self)
            self->end(session);
        co_return false;
    } catch (const SystemError& error) {
        if (self)
            self->failSession(session, error.description());
        co_return false;
    }
    co_return self && !session->ended;
}

QCoro::Task<> LinuxUpdater::check(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session)
{
    if (!self || session->ended)
        co_return;
    // A veto from the delegate ends the session with no driver error; the delegate is told through
    // didAbort.
    if (auto refusal = self->m_delegate.mayPerformCheck(session->kind)) {
        self->m_delegate.didAbort(*refusal);
        self->end(session);
        co_return;
    }
    if (session->kind == UpdateCheckKind::userInitiated)
        self->m_driver.userInitiatedCheckStarted([session] { session->token.cancel(); });

    // Copied by value, so the coroutine uses the same options across its awaits.
    const LinuxUpdaterOptions options = self->m_options;
    std::unique_ptr<QNetworkAccessManager> network = self->network();
    QUrl signatureURL = options.feedURL;
    // The signature sits beside the feed: a feed path "/feed.xml" gives "/feed.xml.sig", with host
    // and query kept.
    signatureURL.setPath(signatureURL.path() + QStringLiteral(".sig"));
    auto feedBytes = std::make_shared<QByteArray>();
    auto signature = std::make_shared<QByteArray>();
    // Builds a sink that appends each chunk to the shared buffer and always returns true to
    // continue.
    const auto keep = [](std::shared_ptr<QByteArray> into) {
        return [into](QByteArrayView chunk) {
            into->append(chunk);
            return true;
        };
    };
    // Feed first, then signature, each with its own byte limit and the same idle timeout; a false
    // result means step already ended or failed the session.
    QCoro::Task<bool> fetchingFeed = step(self, session, SecureFetch::get(
        *network, {options.feedURL, options.feedLimit, options.idleTimeoutMs}, keep(feedBytes), session->token));
    if (!co_await std::move(fetchingFeed))
        co_return;
    QCoro::Task<bool> fetchingSignature = step(self, session, SecureFetch::get(
        *network, {signatureURL, options.signatureLimit, options.idleTimeoutMs}, keep(signature), session->token));
    if (!co_await std::move(fetchingSignature))
        co_return;

    // A failed signature is logged and passed to the reader rather than stopping the check;
    // download() separately refuses any item without signatureValid.
    const bool feedSigned = UpdateSignatures::verifyDetached(*feedBytes, *signature, options.publicKeys);
    std::optional<UpdateFeed> feed = UpdateFeedReader::read(*feedBytes, feedSigned);
    if (!feed) {
        self->failSession(session, QStringLiteral("The update feed cannot be read."));
        co_return;
    }
    if (!feedSigned)
        DebugLog::log(QStringLiteral("update.feed signature=invalid"));
    if (!options.installation) {
        // This copy cannot replace itself (a build tree, a distribution package): releases
        // are shown with the releases page instead of an install.
        for (UpdateFeedItem& item : feed->items)
            item.informationOnly = true;
    }
    // Recorded only after a feed was read, so failed fetches leave lastCheck unchanged and the
    // schedule's retry delay decides the next try.
    self->recordCheck();
    self->m_delegate.didLoadFeed(*feed);

    const std::optional<qsizetype> best = self->m_delegate.bestItem(*feed);
    // An index outside the feed counts as no update. The error carries the newest item so the
    // delegate can still show the latest version.
    if (!best || *best < 0 || *best >= feed->items.size()) {
        UpdateError error{UpdateError::engineDomain, UpdateError::noUpdateCode, QStringLiteral("No update is available."),
                          UpdateFeedReader::newest(*feed)};
        self->m_delegate.didNotFindUpdate(error);
        if (session->kind == UpdateCheckKind::userInitiated)
            self->m_driver.updateNotFound(error, {});
        self->end(session);
        co_return;
    }
    session->item = feed->items[*best];
    if (auto refusal = self->m_delegate.shouldProceed(session->item, session->kind)) {
        self->m_delegate.didAbort(*refusal);
        self->end(session);
        co_return;
    }
    UpdateStage stage = UpdateStage::notDownloaded;
    const auto version = ReleaseVersion::parse(session->item.displayVersion);
    if (options.installation && version && !session->item.informationOnly
        && options.installation->isStaged(*version, session->item.sha256))
        stage = UpdateStage::installing;
    self->m_driver.updateFound(session->item, stage, [self, session, stage](UpdateChoice choice) {
        if (!self)
            return;
        // The reply is queued, so the driver's call returns before any download or install starts.
        QMetaObject::invokeMethod(self.data(), [self, session, stage, choice] {
            if (self)
                self->replyFound(session, stage, choice);
        }, Qt::QueuedConnection);
    });
}

void LinuxUpdater::replyFound(const std::shared_ptr<Session>& session, UpdateStage stage, UpdateChoice choice)
{
    if (session != m_session)
        return;
    if (choice != UpdateChoice::install) {
        end(session);
        return;
    }
    // From here, failures reach the driver even in a session that began as a background check.
    session->userWaiting = true;
    if (stage == UpdateStage::installing)
        install(this, session);
    else
        download(this, session);
}

QCoro::Task<> LinuxUpdater::download(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session)
{
    const LinuxUpdaterOptions options = self->m_options;
    const UpdateFeedItem item = session->item;
    const auto version = ReleaseVersion::parse(item.displayVersion);
    // The engine's own rules, whatever the delegate decided.
    if (!options.installation || item.informationOnly || !item.signatureValid || !item.fitsThisSystem() || !version
        || !version->isStable() || item.length <= 0 || item.length > options.archiveLimit) {
        self->failSession(session, QStringLiteral("This update cannot be installed here."));
        co_return;
    }
    if (!self->isUpgrade(*version)) {
        self->failSession(session, QStringLiteral("This update is not newer than the installed version."));
        co_return;
    }
    const UpdateInstallation installation = *options.installation;
    if (!files::makePrivateFolder(installation.stagingFolder())) {
        self->failSession(session, QStringLiteral("The staging folder cannot be created."));
        co_return;
    }
    // One UUID names both outputs: "<uuid>.zip" for the download and "<uuid>" for the unpacked
    // folder.
    const QString base = installation.stagingFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString archivePath = base + QStringLiteral(".zip");
    const QString unpacked = base;
    // Whatever happens, nothing half-made stays in the staging folder.
    const auto cleanup = std::shared_ptr<void>(nullptr, [archivePath, unpacked](void*) {
        QFile::remove(archivePath);
        if (QFileInfo::exists(unpacked))
            QDir(unpacked).removeRecursively();
    });

    // O_EXCL with a fresh name means nothing already there is reused; 0600 keeps the download
    // private.
    const int fd = ::open(QFile::encodeName(archivePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    auto file = std::make_shared<QFile>();
    // AutoCloseHandle hands the descriptor to QFile, which closes it in close(); before the
    // handover it is closed by hand.
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        self->failSession(session, QStringLiteral("The download cannot be stored."));
        co_return;
    }
    self->m_driver.downloadInitiated([session] { session->token.cancel(); });
    self->m_driver.expectedContentLength(quint64(item.length));
    std::unique_ptr<QNetworkAccessManager> network = self->network();
    // The announced length is the fetch's byte limit. A short write makes the sink return false,
    // which stops the fetch.
    QCoro::Task<bool> fetching = step(self, session, SecureFetch::get(
        *network, {item.archiveURL, item.length, options.idleTimeoutMs},
        [file, self](QByteArrayView chunk) {
            if (file->write(chunk.data(), chunk.size()) != chunk.size())
                return false;
            if (self)
                self->m_driver.didReceiveData(quint64(chunk.size()));
            return true;
        },
        session->token));
    if (!co_await std::move(fetching))
        co_return;
    // Flushed and synced before the size is compared, so an archive shorter than announced fails
    // here.
    const bool flushed = file->flush() && ::fsync(file->handle()) == 0;
    const qint64 size = file->size();
    file->close();
    if (!flushed || size != item.length) {
        self->failSession(session, QStringLiteral("The download does not have its announced length."));
        co_return;
    }

    // Nothing is unpacked before both the digest and the signature hold. Cancelling (the
    // download's cancel stays offered while the archive is checked) stops the check, and
    // nothing is staged.
    if (options.verificationStarted)
        options.verificationStarted();
    const QList<QByteArray> keys = options.publicKeys;
    const CancelToken token = session->token;
    // Runs on a worker and returns an empty string when the digest and signature both hold,
    // otherwise the reason; the callback lets it stop early once the token is cancelled.
    QCoro::Task<QString> verifying = runDetached([archivePath, item, keys, token] {
        return UpdateSignatures::verifyArchive(archivePath, item.sha256, item.signature, keys,
                                               [token] { return token.isCancelled(); });
    });
    const QString problem = co_await std::move(verifying);
    if (!self || session->ended)
        co_return;
    // A cancel during verification ends the session quietly rather than failing it.
    if (session->token.isCancelled()) {
        DebugLog::log(QStringLiteral("update.cancelled while=verifying"));
        self->end(session);
        co_return;
    }
    if (!problem.isEmpty()) {
        self->failSession(session, problem);
        co_return;
    }

    session->extracting = true;
    self->m_driver.extractionStarted();
    const auto relay = [self, session](double fraction) {
        // Called on the worker: hand the figure to the GUI thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, session, fraction] {
            if (self && session->extracting && !session->ended)
                self->m_driver.extractionProgress(fraction);
        }, Qt::QueuedConnection);
    };
    const ArchiveUnpacker::Limits limits = options.unpackLimits;
    const ReleaseVersion target = *version;
    const QByteArray digest = item.sha256;
    QCoro::Task<bool> unpacking = step(self, session, runDetached([archivePath, unpacked, limits, relay, installation,
                                                                   target, digest, token] {
        // Cancellation is checked before unpacking and before staging; the thrown CancelledError
        // reaches step, which ends the session without an error.
        throwIfCancelled(token);
        ArchiveUnpacker::unpack(archivePath, unpacked, limits, relay);
        const QFileInfo program(unpacked + QLatin1Char('/') + UpdateInstallation::programPath);
        // An archive without a regular file at the program's path is refused before it is staged.
        if (!program.isFile() || program.isSymLink())
            throw SystemError(QStringLiteral("The update archive holds no program."));
        throwIfCancelled(token);
        installation.stage(target, unpacked, digest);
    }));
    if (!co_await std::move(unpacking))
        co_return;
    // Cleared before readyToInstall so queued progress that arrives late is dropped.
    session->extracting = false;
    self->m_driver.readyToInstall([self, session](UpdateChoice choice) {
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), [self, session, choice] {
            if (self)
                self->replyReady(session, choice);
        }, Qt::QueuedConnection);
    });
}

void LinuxUpdater::replyReady(const std::shared_ptr<Session>& session, UpdateChoice choice)
{
    if (session != m_session)
        return;
    // Dismissed: the unpacked version stays staged, and the next check offers it as ready.
    if (choice != UpdateChoice::install)
        end(session);
    else
        install(this, session);
}

QCoro::Task<> LinuxUpdater::install(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session)
{
    // install() is also reached straight from a staged offer, so the upgrade and staging checks
    // run again here, just before activate.
    const auto version = ReleaseVersion::parse(session->item.displayVersion);
    if (!self->m_options.installation || !version) {
        self->failSession(session, QStringLiteral("This update cannot be installed here."));
        co_return;
    }
    const UpdateInstallation installation = *self->m_options.installation;
    if (!self->isUpgrade(*version)) {
        self->failSession(session, QStringLiteral("This update is not newer than the installed version."));
        co_return;
    }
    if (!installation.isStaged(*version, session->item.sha256)) {
        self->failSession(session, QStringLiteral("The prepared update is missing."));
        co_return;
    }
    QString previous;
    try {
        // activate returns the version it replaced, or empty text if there was none; a failure
        // ends the session with its reason.
        previous = installation.activate(*version);
    } catch (const SystemError& error) {
        self->failSession(session, error.description());
        co_return;
    }
    DebugLog::log(QStringLiteral("update.installed version=") + version->description() + QStringLiteral(" previous=")
                  + previous);
    // The version before stays for rolling back; older ones go.
    QStringList keep{version->description()};
    if (!previous.isEmpty())
        keep.append(previous);
    // Awaited, so the relaunch only happens once pruning has finished.
    QCoro::Task<> pruning = runDetached([installation, keep] { installation.prune(keep); });
    co_await std::move(pruning);
    if (!self || session->ended)
        co_return;
    const auto relaunch = [self, session] {
        if (self)
            self->relaunch(session);
    };
    // The delegate may keep relaunch and call it later, returning true; false relaunches at once.
    if (!self->m_delegate.shouldPostponeRelaunch(session->item, relaunch))
        relaunch();
}

void LinuxUpdater::relaunch(const std::shared_ptr<Session>& session)
{
    if (session != m_session || !m_options.installation)
        return;
    // The session stays open: no new check starts while the application shuts down.
    m_relaunch = RelaunchRequest{m_options.installation->program(), m_options.relaunchArguments};
    DebugLog::log(QStringLiteral("update.relaunch requested"));
    Q_EMIT relaunchRequested(*m_relaunch);
}

QCoro::Task<> LinuxUpdater::schedule(QPointer<LinuxUpdater> self, CancelToken stop)
{
    for (;;) {
        if (!self || stop.isCancelled())
            co_return;
        const auto clock = self->m_options.clock;
        const LinuxUpdaterOptions& options = self->m_options;
        // Without a recorded check, the first check waits firstCheckDelayMs.
        qint64 wait = options.firstCheckDelayMs;
        if (const auto last = self->lastCheck())
            wait = std::max<qint64>(0, clock->now().msecsTo(last->addMSecs(options.checkIntervalMs)));
        if (self->m_lastAttempt >= 0)
            wait = std::max<qint64>(wait, qint64((self->m_lastAttempt - clock->uptime()) * 1000.0) + options.retryDelayMs);
        if (!self->automaticChecks())
            co_return; // setAutomaticChecks(true) starts a new schedule
        // At least one second, so a check that is already due does not spin the loop; false means
        // the stop token was cancelled.
        QCoro::Task<bool> sleeping = clock->sleep(std::max<qint64>(wait, 1000), stop);
        const bool slept = co_await std::move(sleeping);
        if (!slept || !self || stop.isCancelled())
            co_return;
        // Set before the check begins, so a check that fails still holds off the next try by
        // retryDelayMs.
        self->m_lastAttempt = clock->uptime();
        // Skipped while a session runs; the loop then works out the next wait again.
        if (self->automaticChecks() && self->canCheck())
            self->checkForUpdatesInBackground();
    }
}

} // namespace cw
