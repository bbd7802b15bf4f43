#pragma once

#include "updates/RelaunchRequest.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace cw {

// The contract between AppUpdateController and the engine that fetches the feed, downloads,
// unpacks, installs and relaunches. The engine calls the delegate's hooks and the user
// driver's events on the GUI thread; the controller answers them. Tests drive the
// controller through a scripted engine; the product uses LinuxUpdater.

// One release in the feed, as the engine read it.
struct UpdateFeedItem {
    QString displayVersion;
    std::optional<QString> notesHTML;
    std::optional<QString> channel;   // absent: the stable channel
    QString operatingSystem;          // "linux"
    QString architecture;             // as QSysInfo::currentCpuArchitecture() names it
    QString packageType;              // "zip": the user-level archive the engine installs
    bool informationOnly = false;     // nothing to install here: the releases page offers it
    bool signatureValid = false;      // covered by a verified feed signature and complete
    // The archive (absent on information-only items).
    QUrl archiveURL;
    qint64 length = 0;
    QByteArray sha256;    // 32 bytes
    QByteArray signature; // 64 bytes, Ed25519 over the archive

    static inline const QString thisOperatingSystem = QStringLiteral("linux");
    static inline const QString installablePackage = QStringLiteral("zip");
    static QString thisArchitecture();
    // Channel, operating system, architecture and package type fit this program.
    bool fitsThisSystem() const;
};

struct UpdateFeed {
    bool signatureValid = false;
    QList<UpdateFeedItem> items;
};

struct UpdateError {
    static inline const QString hookDomain = QStringLiteral("com.cuewright.updates");
    static inline const QString engineDomain = QStringLiteral("com.cuewright.updater");
    // The engine's code that comes with a check that found nothing to offer.
    static constexpr int noUpdateCode = 1001;

    QString domain = engineDomain;
    int code = 0;
    QString description;
    std::optional<UpdateFeedItem> latestItem; // with noUpdateCode: the newest item of the feed
};

enum class UpdateCheckKind { userInitiated, background };
enum class UpdateChoice { skip, install, dismiss };
// How far a found update already is: not downloaded, downloaded, or installation begun.
enum class UpdateStage { notDownloaded, downloaded, installing };

struct UpdatePermission {
    bool automaticChecks = false;
    std::optional<bool> automaticDownloads;
    bool sendSystemProfile = false;
};

class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;
    // nullopt allows the check.
    virtual std::optional<UpdateError> mayPerformCheck(UpdateCheckKind kind) = 0;
    virtual void didLoadFeed(const UpdateFeed& feed) = 0;
    // The index of the item to offer; nullopt when none is a valid update.
    virtual std::optional<qsizetype> bestItem(const UpdateFeed& feed) = 0;
    virtual std::optional<UpdateError> shouldProceed(const UpdateFeedItem& item, UpdateCheckKind kind) = 0;
    virtual void didNotFindUpdate(const UpdateError& error) = 0;
    virtual void didAbort(const UpdateError& error) = 0;
    // True: the delegate calls `relaunch` itself, later.
    virtual bool shouldPostponeRelaunch(const UpdateFeedItem& item, std::function<void()> relaunch) = 0;
};

class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void requestPermission(std::function<void(UpdatePermission)> reply) = 0;
    virtual void userInitiatedCheckStarted(std::function<void()> cancel) = 0;
    virtual void updateFound(const UpdateFeedItem& item, UpdateStage stage, std::function<void(UpdateChoice)> reply) = 0;
    virtual void releaseNotesDownloaded(const QByteArray& data) = 0;
    virtual void releaseNotesFailed(const UpdateError& error) = 0;
    virtual void updateNotFound(const UpdateError& error, std::function<void()> acknowledge) = 0;
    virtual void updaterError(const UpdateError& error, std::function<void()> acknowledge) = 0;
    virtual void downloadInitiated(std::function<void()> cancel) = 0;
    virtual void expectedContentLength(quint64 length) = 0;
    virtual void didReceiveData(quint64 length) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    virtual void readyToInstall(std::function<void(UpdateChoice)> reply) = 0;
    virtual void installing(bool applicationTerminated, std::function<void()> retryTerminating) = 0;
    virtual void installedAndRelaunched(bool relaunched, std::function<void()> acknowledge) = 0;
    virtual void dismissInstallation() = 0;
    virtual void showUpdateInFocus() = 0;
};

// The updater object: its three observable properties and the checks it starts.
class UpdateFramework : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)

public:
    explicit UpdateFramework(QObject* parent = nullptr) : QObject(parent) {}

    bool canCheck() const { return m_canCheck; }
    bool automaticChecks() const { return m_automaticChecks; }
    std::optional<QDateTime> lastCheck() const { return m_lastCheck; }
    virtual void setAutomaticChecks(bool on) { assignAutomaticChecks(on); }

    // nullopt once started; the reason when the updater cannot run.
    virtual std::optional<UpdateError> start() = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;

Q_SIGNALS:
    void canCheckChanged(bool canCheck);
    void automaticChecksChanged(bool automaticChecks);
    void lastCheckChanged(std::optional<QDateTime> lastCheck);
    // The new version is in place and the relaunch may go: the application shell ends
    // through its shutdown path and then performs the request.
    void relaunchRequested(const cw::RelaunchRequest& request);

protected:
    void assignCanCheck(bool value)
    {
        if (m_canCheck == value)
            return;
        m_canCheck = value;
        Q_EMIT canCheckChanged(value);
    }
    void assignAutomaticChecks(bool value)
    {
        if (m_automaticChecks == value)
            return;
        m_automaticChecks = value;
        Q_EMIT automaticChecksChanged(value);
    }
    void assignLastCheck(std::optional<QDateTime> value)
    {
        if (m_lastCheck == value)
            return;
        m_lastCheck = value;
        Q_EMIT lastCheckChanged(value);
    }

private:
    bool m_canCheck = false;
    bool m_automaticChecks = false;
    std::optional<QDateTime> m_lastCheck;
};

} // namespace cw
