#pragma once

#include "core/LocalModelCatalogue.h"
#include "core/LocalModelHealth.h"
#include "core/LocalModelKind.h"
#include "core/ServiceVerification.h"
#include "providers/ModelDownloader.h"
#include "support/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace cw {

// What the manager runs its jobs with. Every member has a working default; tests replace
// them to hold jobs at chosen moments or to download from loopback.
struct LocalModelManagerDependencies {
    // The self-check of one kind. Default: LocalModelSelfCheck::run with `inferenceProgram`.
    std::function<QCoro::Task<LocalModelHealth>(LocalModelKind kind, QString root, CancelToken token)> checker;
    // Replaces the self-check in the embedding verification when set.
    std::function<QCoro::Task<>(QString folder, CancelToken token)> embeddingVerifier;
    // Replaces the installer (and so its progress and status texts) when set.
    std::function<QCoro::Task<>(LocalModelKind kind, QString root, CancelToken token)> installation;
    ModelDownloader::Options download;
    LocalModelCatalogue catalogue = LocalModelCatalogue::standard();
    QString inferenceProgram; // empty: the worker's default
};

// The one place the interface and the coordinator see and change the downloadable local
// models: which are installed, which one is being downloaded or checked and which wait,
// the running download's progress, the last failure and health of each kind, and whether
// the embedding model has been shown to work. One long job (a download-and-install or a
// self-check) runs at a time; further downloads wait in a first-in, first-out queue.
//
// Lives on the GUI thread. Messages are English; views translate them when shown.
class LocalModelManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString transferStatus READ transferStatus NOTIFY transferStatusChanged)
public:
    using Dependencies = LocalModelManagerDependencies;

    // Sweeps what an interrupted installation left in `root`, then reads what is installed.
    explicit LocalModelManager(QString root, Dependencies dependencies = {}, QObject* parent = nullptr);
    ~LocalModelManager() override;

    QString root() const { return m_root; }
    const QSet<LocalModelKind>& installed() const { return m_installed; }
    std::optional<LocalModelKind> downloading() const { return m_downloading; }
    const QList<LocalModelKind>& queued() const { return m_queued; }
    const std::map<LocalModelKind, QString>& failures() const { return m_failures; }
    QString message() const { return m_message; }
    std::optional<LocalModelKind> messageKind() const { return m_messageKind; }
    std::optional<double> downloadProgress() const { return m_downloadProgress; }
    QString transferStatus() const { return m_transferStatus; }
    ServiceVerification embeddingVerification() const { return m_embeddingVerification; }
    // The kind whose check runs: the running job's own, else the embedding verification's.
    std::optional<LocalModelKind> checking() const;
    // The running job's check and the embedding verification are kept apart: either may
    // run beside the other's download or check without hiding it.
    bool isChecking(LocalModelKind kind) const;
    const std::map<LocalModelKind, LocalModelHealth>& health() const { return m_health; }
    bool isBusy() const { return hasTask() || hasVerification(); }

    void refresh();
    void enqueue(const QList<LocalModelKind>& kinds);
    void install(LocalModelKind kind);
    void runSelfCheck(LocalModelKind kind);
    void cancel();
    void remove(LocalModelKind kind);
    QCoro::Task<> verifyEmbeddingIfNeeded();
    // Cancelling `token` cancels the verification.
    QCoro::Task<> verifyEmbedding(CancelToken token = {});
    // Cancels both jobs and returns once they have ended.
    QCoro::Task<> shutdown();

Q_SIGNALS:
    void installedChanged();
    void downloadingChanged();
    void queuedChanged();
    void failuresChanged();
    void messageChanged();
    void messageKindChanged();
    void downloadProgressChanged();
    void transferStatusChanged();
    void embeddingVerificationChanged();
    void checkingChanged();
    void healthChanged();

private:
    bool hasTask() const { return m_task && m_task->isRunning(); }
    bool hasVerification() const { return m_verificationTask && m_verificationTask->isRunning(); }
    void installNext();
    // `verification`: run by the embedding verification rather than by the job.
    QCoro::Task<> check(LocalModelKind kind, CancelToken token, bool verification = false);
    QCoro::Task<> downloadJob(LocalModelKind kind, CancelToken token);
    QCoro::Task<> selfCheckJob(LocalModelKind kind, CancelToken token);
    QCoro::Task<> verificationJob(CancelToken token);
    void endJob();

    void setMessage(const QString& message);
    void setMessageKind(LocalModelKind kind);
    void setDownloading(std::optional<LocalModelKind> kind);
    void setJobChecking(std::optional<LocalModelKind> kind);
    void setVerificationChecking(bool checking);
    // The one-line message belongs to the job while a download of another kind runs.
    bool verificationMaySpeak() const;
    void setProgress(std::optional<double> fraction, const QString& status);
    void setEmbeddingVerification(const ServiceVerification& verification);
    void setFailure(LocalModelKind kind, std::optional<QString> failure);
    void setHealth(LocalModelKind kind, std::optional<LocalModelHealth> health);

    QString m_root;
    Dependencies m_dependencies;
    QSet<LocalModelKind> m_installed;
    std::optional<LocalModelKind> m_downloading;
    QList<LocalModelKind> m_queued;
    std::map<LocalModelKind, QString> m_failures;
    QString m_message;
    std::optional<LocalModelKind> m_messageKind;
    std::optional<double> m_downloadProgress;
    QString m_transferStatus;
    ServiceVerification m_embeddingVerification;
    std::optional<LocalModelKind> m_jobChecking;
    bool m_verificationChecking = false;
    std::map<LocalModelKind, LocalModelHealth> m_health;
    std::optional<TaskHandle> m_task;
    std::optional<TaskHandle> m_verificationTask;
};

inline const QString kCheckingLocalModel = QStringLiteral("Checking the local model…");
inline const QString kModelDownloadCancelled = QStringLiteral("Model download cancelled. The previous model was preserved.");
inline const QString kModelDownloadFailed = QStringLiteral("Model download failed. Check the network and retry.");
inline const QString kSelfCheckCancelled = QStringLiteral("Self-check cancelled. Downloaded files are kept.");
inline const QString kLocalModelDeleted = QStringLiteral("Local model deleted. Download it again to use it.");
inline const QString kModelFolderNotDeleted = QStringLiteral("The model folder could not be deleted.");

} // namespace cw
