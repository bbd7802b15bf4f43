/*
 * Installs, checks and deletes local model files under m_root and publishes every step through
 * notifying setters. Requested kinds wait in m_queued, and one job at a time (a download or a
 * self-check) lives in m_task with its kind in m_downloading. endJob() clears the job and calls
 * installNext() to take the next kind. The embedding model also has a separate verification task
 * in m_verificationTask, and the queue waits while it runs. Every task starts through StartLater
 * and reaches the manager only through a QPointer, so its handle is stored before any of it runs
 * and it stops publishing once the manager is gone.
 */
#include "stores/LocalModelManager.h"

#include "core/LocalModelInstaller.h"
#include "core/SidekinError.h"
#include "providers/LocalModelSelfCheck.h"
#include "support/CancelledError.h"
#include "support/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <coroutine>

namespace cw {

namespace {

// A job starts from the event loop, like a task the GUI thread schedules, never inside the
// call that asked for it: so the caller has recorded the job's handle before any of the
// job runs, even a job that would finish without ever waiting.
struct StartLater {
    // Never ready, so every co_await of it suspends.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The resume is posted to the application object's event loop, so it runs only after the
        // starting call has returned.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

LocalModelManager::LocalModelManager(QString root, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_root(std::move(root)), m_dependencies(std::move(dependencies))
{
    // The default checker captures copies of the inference program and catalogue as they were at
    // construction time.
    if (!m_dependencies.checker) {
        const QString program = m_dependencies.inferenceProgram;
        const LocalModelCatalogue catalogue = m_dependencies.catalogue;
        m_dependencies.checker = [program, catalogue](LocalModelKind kind, QString root, CancelToken token) {
            return LocalModelSelfCheck::run(kind, std::move(root), program, std::move(token), catalogue);
        };
    }
    // Leftovers are swept before the first refresh, so the installed set is computed from what
    // remains afterwards.
    LocalModelInstaller::sweepLeftovers(m_root, m_dependencies.catalogue);
    refresh();
}

// Only cancels: the job coroutines hold QPointers and stop publishing once the manager is
// destroyed.
LocalModelManager::~LocalModelManager()
{
    if (m_task)
        m_task->cancel();
    if (m_verificationTask)
        m_verificationTask->cancel();
}

void LocalModelManager::refresh()
{
    // The set is rebuilt from disk on every call, and installedChanged is emitted even when
    // nothing changed.
    QSet<LocalModelKind> installed;
    for (LocalModelKind kind : allCases<LocalModelKind>())
        if (m_dependencies.catalogue.isInstalled(kind, m_root))
            installed.insert(kind);
    m_installed = installed;
    Q_EMIT installedChanged();
    if (!m_installed.contains(LocalModelKind::embedding))
        setEmbeddingVerification(ServiceVerification::idle());
}

void LocalModelManager::enqueue(const QList<LocalModelKind>& kinds)
{
    // Refreshing first skips kinds that are already on disk. Duplicates are dropped too: with a
    // downloading, enqueue({a, b, b}) queues only b.
    refresh();
    bool changed = false;
    for (LocalModelKind kind : kinds) {
        if (m_installed.contains(kind) || m_downloading == kind || m_queued.contains(kind))
            continue;
        m_queued.append(kind);
        changed = true;
    }
    if (changed)
        Q_EMIT queuedChanged();
    installNext();
}

void LocalModelManager::installNext()
{
    // While the embedding model is being verified the queue waits whole: taking a kind out
    // now would drop it, since install() refuses to start beside a verification.
    while (!hasTask() && !hasVerification() && !m_queued.isEmpty()) {
        // queuedChanged is emitted for each kind taken out, including one skipped because it was
        // installed in the meantime.
        const LocalModelKind kind = m_queued.takeFirst();
        Q_EMIT queuedChanged();
        if (m_installed.contains(kind))
            continue;
        // Once install() has started a job the loop is done; it continues only past kinds that
        // were skipped.
        install(kind);
        return;
    }
}

void LocalModelManager::install(LocalModelKind kind)
{
    // Refused silently. installNext() tests the same conditions first, so queued kinds are not
    // lost here.
    if (hasTask() || hasVerification())
        return;
    // The model is about to be replaced, so its earlier verification no longer applies.
    if (kind == LocalModelKind::embedding)
        setEmbeddingVerification(ServiceVerification::idle());
    // The kind's failure, health and progress are cleared, and downloading and the message are set
    // before the task exists, so views show the job at once.
    setFailure(kind, std::nullopt);
    setHealth(kind, std::nullopt);
    setProgress(std::nullopt, QString());
    setDownloading(kind);
    setMessageKind(kind);
    setMessage(kDownloadingLocalModel);
    QPointer<LocalModelManager> self(this);
    m_task = TaskHandle::start([self, kind](CancelToken token) -> QCoro::Task<> {
        co_await StartLater();
        // The manager may be destroyed before the event loop resumes the job.
        if (!self)
            co_return;
        QCoro::Task<> job = self->downloadJob(kind, token);
        co_await std::move(job);
    });
}

QCoro::Task<> LocalModelManager::downloadJob(LocalModelKind kind, CancelToken token)
{
    QPointer<LocalModelManager> self(this);
    bool installed = false;
    try {
        // An injected installation replaces the whole download-and-install and sends no progress
        // or status reports.
        if (m_dependencies.installation) {
            QCoro::Task<> installing = m_dependencies.installation(kind, m_root, token);
            co_await std::move(installing);
        } else {
            const ModelDownloader::Options options = m_dependencies.download;
            const auto downloader = [self, options](ModelDownload download, QString destination,
                                                    CancelToken t) -> QCoro::Task<bool> {
                // Late reports of a job already checking its model are stale; a check of the
                // embedding verification beside it changes nothing here.
                const auto progress = [self](std::optional<double> fraction, const QString& text) {
                    // m_jobChecking is set by check(), so progress arriving after the check has
                    // begun is ignored.
                    if (self && !self->m_jobChecking)
                        self->setProgress(fraction, text);
                };
                QCoro::Task<> fetching =
                    ModelDownloader::download(std::move(download), std::move(destination), progress, t, options);
                co_await std::move(fetching);
                co_return true; // the downloader delivers only a file with the catalogue's digest
            };
            const auto status = [self, kind](const QString& text) {
                if (self && !self->m_jobChecking) {
                    self->setMessageKind(kind);
                    self->setMessage(text);
                }
            };
            QCoro::Task<> installing =
                LocalModelInstaller::install(kind, m_root, downloader, status, token, m_dependencies.catalogue);
            co_await std::move(installing);
        }
        if (!self)
            co_return;
        // Set before refresh and the checks, so a cancellation from here on is treated as a
        // cut-short check and not as a failed download.
        installed = true;
        refresh();
        // The embedding model goes through verifyEmbedding, which runs its own task and forwards
        // this job's token to it; every other kind gets a plain self-check.
        if (kind == LocalModelKind::embedding) {
            QCoro::Task<> verifying = verifyEmbedding(token);
            co_await std::move(verifying);
            if (!self)
                co_return;
            // The status line takes the verification's resulting message.
            setMessage(m_embeddingVerification.message());
        } else {
            QCoro::Task<> checking = check(kind, token);
            co_await std::move(checking);
        }
    } catch (const CancelledError&) {
        if (self) {
            if (installed) {
                // The model is in place; only the check after it was cut short.
                setMessage(kSelfCheckCancelled);
            } else {
                setMessage(kModelDownloadCancelled);
                // A cancelled download is also recorded as the kind's failure, with the same text.
                setFailure(kind, kModelDownloadCancelled);
            }
        }
    } catch (const SidekinError& error) {
        if (self) {
            setMessage(error.message());
            setFailure(kind, error.message());
        }
    } catch (...) {
        if (self) {
            setMessage(kModelDownloadFailed);
            setFailure(kind, kModelDownloadFailed);
        }
    }
    // endJob runs after every outcome while the manager exists, and that is what starts the next
    // queued kind.
    if (self)
        endJob();
}

void LocalModelManager::endJob()
{
    // m_task must be reset before installNext(), which will not start another job while a task is
    // held.
    setDownloading(std::nullopt);
    setJobChecking(std::nullopt);
    m_task.reset();
    refresh();
    installNext();
}

// A verification check sets m_verificationChecking; a job check sets m_jobChecking and also clears
// the progress bar.
QCoro::Task<> LocalModelManager::check(LocalModelKind kind, CancelToken token, bool verification)
{
    QPointer<LocalModelManager> self(this);
    if (verification) {
        setVerificationChecking(true);
    } else {
        setJobChecking(kind);
        setProgress(std::nullopt, QString());
    }
    setHealth(kind, std::nullopt);
    // A verification may use the status line only when no job runs or the job is the embedding
    // download itself. This is tested again after the await, because a job may have started
    // meanwhile.
    const bool speaks = !verification || verificationMaySpeak();
    if (speaks) {
        setMessageKind(kind);
        setMessage(kCheckingLocalModel);
    }
    if (kind == LocalModelKind::embedding)
        setEmbeddingVerification(ServiceVerification::checking());

    QCoro::Task<LocalModelHealth> checking = m_dependencies.checker(kind, m_root, token);
    const LocalModelHealth result = co_await std::move(checking);
    // A vanished manager is reported as a cancellation, so callers take their cancellation path,
    // which tests self.
    if (!self)
        throw CancelledError();
    // A cancellation arriving after the checker returned discards its result.
    throwIfCancelled(token);
    setHealth(kind, result);
    // A model that is not ready records the raw name of its failing stage as the kind's failure.
    setFailure(kind, result.ready() ? std::nullopt : std::optional(rawValue(result.stage)));
    if (kind == LocalModelKind::embedding)
        setEmbeddingVerification(result.ready() ? ServiceVerification::ready()
                                                : ServiceVerification::failed(result.advice(true)));
    // The checking message is cleared only if this check may still speak. For example, if a
    // download of another kind started during a verification, the status line now belongs to that
    // download and is left alone.
    if (speaks && (!verification || verificationMaySpeak()))
        setMessage(QString());
}

bool LocalModelManager::verificationMaySpeak() const
{
    return !hasTask() || m_downloading == LocalModelKind::embedding;
}

// A job's check takes precedence over the embedding verification.
std::optional<LocalModelKind> LocalModelManager::checking() const
{
    if (m_jobChecking)
        return m_jobChecking;
    if (m_verificationChecking)
        return LocalModelKind::embedding;
    return std::nullopt;
}

bool LocalModelManager::isChecking(LocalModelKind kind) const
{
    return m_jobChecking == kind || (kind == LocalModelKind::embedding && m_verificationChecking);
}

// m_downloading marks the self-check's kind as the running job, although nothing is downloaded.
void LocalModelManager::runSelfCheck(LocalModelKind kind)
{
    if (hasTask() || hasVerification())
        return;
    setDownloading(kind);
    QPointer<LocalModelManager> self(this);
    m_task = TaskHandle::start([self, kind](CancelToken token) -> QCoro::Task<> {
        co_await StartLater();
        if (!self)
            co_return;
        QCoro::Task<> job = self->selfCheckJob(kind, token);
        co_await std::move(job);
    });
}

QCoro::Task<> LocalModelManager::selfCheckJob(LocalModelKind kind, CancelToken token)
{
    QPointer<LocalModelManager> self(this);
    bool failed = false;
    try {
        QCoro::Task<> checking = check(kind, token);
        co_await std::move(checking);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // check() had set the verification to checking, so it is returned to idle.
        if (kind == LocalModelKind::embedding)
            setEmbeddingVerification(ServiceVerification::idle());
        setMessage(kSelfCheckCancelled);
    }
    endJob();
}

QCoro::Task<> LocalModelManager::verifyEmbeddingIfNeeded()
{
    // Only an idle verification starts a new one; checking, ready and failed all return at once.
    if (m_embeddingVerification.state() != ServiceVerification::State::idle)
        co_return;
    QCoro::Task<> verifying = verifyEmbedding();
    co_await std::move(verifying);
}

QCoro::Task<> LocalModelManager::verifyEmbedding(CancelToken token)
{
    // Does nothing while a verification runs or when the embedding model is not installed.
    if (hasVerification() || !m_installed.contains(LocalModelKind::embedding))
        co_return;
    QPointer<LocalModelManager> self(this);
    setEmbeddingVerification(ServiceVerification::checking());
    setVerificationChecking(true);
    setHealth(LocalModelKind::embedding, std::nullopt);
    // The verification runs as its own task so that cancel() and shutdown() can reach it through
    // m_verificationTask. The caller's token is forwarded to it by the onCancel subscription,
    // which is kept in a local while the wait lasts.
    TaskHandle verification = TaskHandle::start([self](CancelToken t) -> QCoro::Task<> {
        co_await StartLater();
        if (!self)
            co_return;
        QCoro::Task<> job = self->verificationJob(t);
        co_await std::move(job);
    });
    m_verificationTask = verification;
    const auto forward = token.onCancel([verification]() mutable { verification.cancel(); });
    QCoro::Task<> ending = verification.finished();
    co_await std::move(ending);
    if (!self)
        co_return;
    // The stored handle is cleared only once it has stopped running.
    if (m_verificationTask && !m_verificationTask->isRunning())
        m_verificationTask.reset();
    setVerificationChecking(false);
    // The queue waited for the whole verification, so installNext() resumes it now.
    installNext();
}

QCoro::Task<> LocalModelManager::verificationJob(CancelToken token)
{
    QPointer<LocalModelManager> self(this);
    try {
        // An injected verifier replaces the self-check and reports ready simply by returning
        // without throwing.
        if (m_dependencies.embeddingVerifier) {
            QCoro::Task<> verifying =
                m_dependencies.embeddingVerifier(m_dependencies.catalogue.location(LocalModelKind::embedding, m_root), token);
            co_await std::move(verifying);
            // A cancellation that arrives after the verifier has returned discards the success.
            throwIfCancelled(token);
            if (self)
                setEmbeddingVerification(ServiceVerification::ready());
        } else {
            QCoro::Task<> checking = check(LocalModelKind::embedding, token, true);
            co_await std::move(checking);
        }
    } catch (const CancelledError&) {
        // A cancelled verification goes back to idle, so verifyEmbeddingIfNeeded will start it
        // again.
        if (self)
            setEmbeddingVerification(ServiceVerification::idle());
    } catch (const SidekinError& error) {
        if (self)
            setEmbeddingVerification(ServiceVerification::failed(error.message()));
    } catch (const SystemError& error) {
        if (self)
            setEmbeddingVerification(ServiceVerification::failed(error.description()));
    } catch (const std::exception& error) {
        if (self)
            setEmbeddingVerification(ServiceVerification::failed(QString::fromUtf8(error.what())));
    }
}

void LocalModelManager::cancel()
{
    // The queue is cleared first, so the installNext() that endJob calls after the cancellation
    // starts nothing.
    if (!m_queued.isEmpty()) {
        m_queued.clear();
        Q_EMIT queuedChanged();
    }
    if (m_task)
        m_task->cancel();
    if (m_verificationTask)
        m_verificationTask->cancel();
}

void LocalModelManager::remove(LocalModelKind kind)
{
    if (hasTask() || hasVerification())
        return;
    setMessageKind(kind);
    const QString folder = m_dependencies.catalogue.location(kind, m_root);
    const QFileInfo info(folder);
    bool removed = true;
    // A folder that does not exist counts as removed.
    if (info.isSymLink())
        removed = QFile::remove(folder); // the link goes, never what it points at
    else if (info.exists())
        removed = QDir(folder).removeRecursively();
    // On failure the kind's health and failure records are kept, and the refresh shows whatever
    // remained on disk.
    if (!removed) {
        setMessage(kModelFolderNotDeleted);
        refresh();
        return;
    }
    setProgress(std::nullopt, QString());
    setHealth(kind, std::nullopt);
    setFailure(kind, std::nullopt);
    setMessage(kLocalModelDeleted);
    refresh();
}

QCoro::Task<> LocalModelManager::shutdown()
{
    // After cancelling, the two tasks are awaited one after the other; the verification is looked
    // at last because the job may have started one.
    cancel();
    if (m_task) {
        QCoro::Task<> ending = m_task->finished();
        co_await std::move(ending);
    }
    if (m_verificationTask) {
        QCoro::Task<> ending = m_verificationTask->finished();
        co_await std::move(ending);
    }
}

// Like every setter below, this emits even when the value is unchanged.
void LocalModelManager::setMessage(const QString& message)
{
    m_message = message;
    Q_EMIT messageChanged();
}

void LocalModelManager::setMessageKind(LocalModelKind kind)
{
    m_messageKind = kind;
    Q_EMIT messageKindChanged();
}

void LocalModelManager::setDownloading(std::optional<LocalModelKind> kind)
{
    m_downloading = kind;
    Q_EMIT downloadingChanged();
}

void LocalModelManager::setJobChecking(std::optional<LocalModelKind> kind)
{
    m_jobChecking = kind;
    Q_EMIT checkingChanged();
}

void LocalModelManager::setVerificationChecking(bool checking)
{
    m_verificationChecking = checking;
    Q_EMIT checkingChanged();
}

// Both the fraction and the text are set, each with its own signal, the fraction first.
void LocalModelManager::setProgress(std::optional<double> fraction, const QString& status)
{
    m_downloadProgress = fraction;
    Q_EMIT downloadProgressChanged();
    m_transferStatus = status;
    Q_EMIT transferStatusChanged();
}

void LocalModelManager::setEmbeddingVerification(const ServiceVerification& verification)
{
    m_embeddingVerification = verification;
    Q_EMIT embeddingVerificationChanged();
}

// An empty failure erases the kind's entry instead of storing an empty text.
void LocalModelManager::setFailure(LocalModelKind kind, std::optional<QString> failure)
{
    if (failure)
        m_failures[kind] = *failure;
    else
        m_failures.erase(kind);
    Q_EMIT failuresChanged();
}

void LocalModelManager::setHealth(LocalModelKind kind, std::optional<LocalModelHealth> health)
{
    if (health)
        m_health[kind] = *health;
    else
        m_health.erase(kind);
    Q_EMIT healthChanged();
}

} // namespace cw
