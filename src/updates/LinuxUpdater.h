#pragma once

#include "support/Cancellation.h"
#include "support/Clock.h"
#include "updates/ArchiveUnpacker.h"
#include "updates/RelaunchRequest.h"
#include "updates/UpdateFramework.h"
#include "updates/UpdateInstallation.h"
#include "core/ReleaseVersion.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <QNetworkAccessManager>
#include <QSslCertificate>

namespace cw {

class DefaultsStore;

struct LinuxUpdaterOptions {
    QUrl feedURL;                  // none: the updater does not start
    QList<QByteArray> publicKeys;
    // The installation to update; nullopt: it cannot update itself, and every release is
    // offered through the releases page.
    std::optional<UpdateInstallation> installation;
    // A fresh manager per check (no shared cookies or cache). Default: a plain one.
    std::function<std::unique_ptr<QNetworkAccessManager>()> makeNetwork;
    std::shared_ptr<Clock> clock = Clock::system();
    qint64 feedLimit = 1024 * 1024;
    qint64 signatureLimit = 1024;
    qint64 archiveLimit = qint64(1024) * 1024 * 1024;
    ArchiveUnpacker::Limits unpackLimits;
    qint64 idleTimeoutMs = 30000;
    qint64 checkIntervalMs = qint64(24) * 3600 * 1000; // automatic checks
    qint64 firstCheckDelayMs = 60 * 1000;              // after start, when never checked
    qint64 retryDelayMs = qint64(3600) * 1000;         // after an automatic attempt that failed
    QStringList relaunchArguments;
    bool automaticChecksByDefault = false; // until the user sets it
    // The version this process runs: nothing at or below it (or below the installed one)
    // is ever staged or switched on.
    std::optional<ReleaseVersion> runningVersion;
    // Called on the GUI thread as the check of a downloaded archive begins.
    std::function<void()> verificationStarted;

    // The product's settings: the feed and keys this build was configured with (UpdateSource),
    // this installation, this version, this process's arguments.
    static LinuxUpdaterOptions standard();
};

// A network manager that also trusts `authorities`, for requests to this machine's own
// addresses only (localhost, 127.0.0.0/8, ::1); every other address keeps the system's trust.
class LoopbackTrustNetwork final : public QNetworkAccessManager {
    Q_OBJECT

public:
    explicit LoopbackTrustNetwork(QList<QSslCertificate> authorities, QObject* parent = nullptr);
    static bool isLoopback(const QUrl& url);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    QList<QSslCertificate> m_authorities;
};

// The update engine: fetches the feed and its detached signature over HTTPS and verifies
// them against the configured keys, lets the delegate choose, downloads the archive with its
// declared length enforced, verifies its SHA-256 and Ed25519 signature before unpacking,
// unpacks it safely beside the installed versions and, on the user's word, switches
// `current` to it and hands the relaunch to the application. Its settings (automatic checks,
// the last check) live in the defaults store. GUI thread only.
class LinuxUpdater final : public UpdateFramework {
    Q_OBJECT

public:
    static inline const QString automaticChecksKey = QStringLiteral("cuewright.updates.automatic-checks");
    static inline const QString lastCheckKey = QStringLiteral("cuewright.updates.last-check");

    LinuxUpdater(UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate, DefaultsStore& defaults,
                 LinuxUpdaterOptions options, QObject* parent = nullptr);
    ~LinuxUpdater() override;

    // The user's setting; until there is one, what the build was configured with.
    static bool storedAutomaticChecks(DefaultsStore& defaults, bool byDefault = false);

    std::optional<UpdateError> start() override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    void setAutomaticChecks(bool on) override;

    // Set once the new version is switched on and the delegate let the relaunch go.
    const std::optional<RelaunchRequest>& relaunchRequest() const { return m_relaunch; }

private:
    struct Session;

    void begin(UpdateCheckKind kind);
    void end(const std::shared_ptr<Session>& session, bool dismiss = true);
    void failSession(const std::shared_ptr<Session>& session, const QString& reason);
    void replyFound(const std::shared_ptr<Session>& session, UpdateStage stage, UpdateChoice choice);
    void replyReady(const std::shared_ptr<Session>& session, UpdateChoice choice);
    void relaunch(const std::shared_ptr<Session>& session);
    void recordCheck();
    // Above the running version and the installed one.
    bool isUpgrade(const ReleaseVersion& version) const;
    std::unique_ptr<QNetworkAccessManager> network() const;

    // Awaits one step of a session: a cancellation ends the session quietly, a failure ends
    // it with the reason. True when the step finished and the session goes on.
    static QCoro::Task<bool> step(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session, QCoro::Task<> work);
    static QCoro::Task<> check(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session);
    static QCoro::Task<> download(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session);
    static QCoro::Task<> install(QPointer<LinuxUpdater> self, std::shared_ptr<Session> session);
    static QCoro::Task<> schedule(QPointer<LinuxUpdater> self, CancelToken stop);

    UpdateUserDriver& m_driver;
    UpdateFrameworkDelegate& m_delegate;
    DefaultsStore& m_defaults;
    LinuxUpdaterOptions m_options;
    bool m_started = false;
    std::shared_ptr<Session> m_session;
    std::optional<RelaunchRequest> m_relaunch;
    CancelToken m_stop;
    double m_lastAttempt = -1; // uptime of the last automatic attempt
};

} // namespace cw
