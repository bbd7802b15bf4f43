/*
 * Drives the local runtime's lifecycle on the GUI thread. It installs the runtime when missing
 * (the bootstrap interpreter first, then an installer process that fills the installation folder),
 * loads a worker process, serves predictions and removes downloaded files, publishing state,
 * message, progress and a short diagnostic log through signals. One epoch counter ties each
 * asynchronous step to the run that started it: stop() and the destructor increment it, and
 * callbacks or resumed coroutines carrying an older epoch drop their results. The clock, platform
 * test, worker, installer and bootstrap come from the environment, with defaults filled in.
 * Whether the runtime is installed is judged from the receipt and pins files on disk, which are
 * read again on each call.
 */
#include "detection/RuviRuntimeManager.h"

#include "detection/RuviDownloadSize.h"
#include "detection/RuviRuntimeError.h"
#include "support/CancelledError.h"
#include "support/LocaleDates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace cw {

namespace {

using Code = RuviRuntimeError::Code;

// A failure to open or parse the file, or a top-level array, yields an empty optional, which
// callers treat as missing.
std::optional<QJsonObject> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

const QStringList& requiredFiles()
{
    // These files must exist and have a 64-character digest entry in the receipt for an
    // installation to count; their contents are not hashed here.
    static const QStringList files{QStringLiteral("source/ruvi_mlx/agent.py"), QStringLiteral("model/model.safetensors"),
                                   QStringLiteral("model/rl_agent_config.json"),
                                   QStringLiteral("model/encoder/config.json"),
                                   QStringLiteral("model/tokenizer/tokenizer.json")};
    return files;
}

// The six installation stages the installer reports, with the line shown for each and the
// share of the whole preparation reached when it begins.
struct Stage {
    const char* name;
    const char* text;
    double start;
};
// The start values rise stage by stage, so each stage's span ends where the next one begins, and
// "complete" runs to 1.0.
constexpr Stage kStages[] = {
    {"python", "Creating the isolated Python environment…", 0.10},
    {"dependencies", "Downloading pinned runtime dependencies…", 0.25},
    {"source", "Installing the verified Ruvi runtime…", 0.45},
    {"model", "Downloading the multilingual model…", 0.55},
    {"verifying", "Checking the local model…", 0.85},
    {"complete", "Local installation verified.", 0.90},
};

std::shared_ptr<RuviWorker> defaultWorker(const QString& installation, const QString& resources)
{
    return std::make_shared<RuviWorker>(installation, resources, std::function<void()>{});
}

std::shared_ptr<RuviWorker> defaultInstaller(const QString& interpreter, const QString& installation,
                                             const QString& resources, RuviWorker::Transfer transfer,
                                             RuviWorker::File file, RuviWorker::Status status)
{
    // -I runs the interpreter in isolated mode, ignoring user site packages and Python environment
    // variables, and -B stops it from writing bytecode files.
    return std::make_shared<RuviWorker>(
        interpreter,
        QStringList{QStringLiteral("-I"), QStringLiteral("-B"), resources + QStringLiteral("/worker.py"),
                    QStringLiteral("--install"), QStringLiteral("--installation"), installation,
                    QStringLiteral("--pins"), resources + QStringLiteral("/pins.json")},
        std::move(transfer), std::move(file), std::move(status));
}

QCoro::Task<QString> defaultBootstrap(QString root, QString resources, RuviBootstrap::Progress progress,
                                      RuviBootstrap::FileCallback file, CancelToken token)
{
    return RuviBootstrap::prepare(std::move(root), std::move(resources), std::move(progress), std::move(file),
                                  std::move(token));
}

} // namespace

bool isRuviPlatformSupported() { return false; }

RuviRuntimeManager::RuviRuntimeManager(QString root, std::optional<QString> resources,
                                       RuviRuntimeEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_resources(resources.value_or(defaultRuviResources()))
    , m_environment(std::move(environment))
    , m_message(kRuviDownloadPrompt)
{
    // Each missing hook is replaced by its default before first use, so platformSupported can be
    // called a few lines below.
    if (!m_environment.platformSupported)
        m_environment.platformSupported = isRuviPlatformSupported;
    if (!m_environment.makeWorker)
        m_environment.makeWorker = defaultWorker;
    if (!m_environment.makeInstaller)
        m_environment.makeInstaller = defaultInstaller;
    if (!m_environment.bootstrap)
        m_environment.bootstrap = defaultBootstrap;
    if (!m_environment.clock)
        m_environment.clock = Clock::system();
    // Unsupported takes precedence over installed; otherwise the initial state and the download
    // prompt from the initializer remain.
    if (!m_environment.platformSupported()) {
        m_state = State::unsupported;
        m_message = kRuviUnsupported;
    } else if (isInstalled()) {
        m_state = State::installed;
        m_message = QStringLiteral("Ruvi is installed. Load it to enable offline detection.");
    }
}

RuviRuntimeManager::~RuviRuntimeManager()
{
    // The epoch is incremented first, so queued callbacks and coroutines that resume later drop
    // their work before the processes are stopped.
    ++m_epoch;
    m_task.cancel();
    if (m_worker)
        m_worker->stop();
    if (m_installer)
        m_installer->stop();
}

// ---- Publishing

RuviRuntimeManager::State RuviRuntimeManager::idleState() const
{
    if (!m_environment.platformSupported())
        return State::unsupported;
    return isInstalled() ? State::installed : State::notInstalled;
}

void RuviRuntimeManager::setState(State state)
{
    // An unchanged value emits nothing; the same holds for the message below.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
    Q_EMIT changed();
}

void RuviRuntimeManager::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
    Q_EMIT changed();
}

void RuviRuntimeManager::publishProgress()
{
    Q_EMIT progressChanged();
    Q_EMIT changed();
}

void RuviRuntimeManager::record(const QString& text)
{
    const QString time = dates::localized(m_environment.clock->now(), dates::DateStyle::none,
                                          dates::TimeStyle::standardTime);
    m_diagnosticEvents.append(time + QStringLiteral(" · ") + text);
    // Only the newest diagnosticEventLimit entries are kept, and the oldest go first.
    while (m_diagnosticEvents.size() > diagnosticEventLimit)
        m_diagnosticEvents.removeFirst();
    Q_EMIT diagnosticEventsChanged();
    Q_EMIT changed();
}

void RuviRuntimeManager::onMainThread(QPointer<RuviRuntimeManager> self, quint64 epoch, std::function<void()> apply)
{
    // Posted to the application object, which outlives the manager: the manager itself may
    // be going away on the GUI thread while a worker thread reports.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, epoch, apply = std::move(apply)] {
        // The QPointer is null once the manager is destroyed, and the epoch check drops updates
        // from a stopped run; both are read only when the posted call runs on the main thread.
        if (self && self->m_epoch == epoch)
            apply();
    }, Qt::QueuedConnection);
}

// ---- Lifecycle

void RuviRuntimeManager::stop()
{
    record(QStringLiteral("stopped"));
    // The event is recorded before the epoch changes, and the handle is cleared after cancelling,
    // so prepareAndWait then finds no task and reports unavailable.
    ++m_epoch;
    m_task.cancel();
    m_task = {};
    if (auto worker = std::exchange(m_worker, nullptr))
        worker->stop();
    if (auto installer = std::exchange(m_installer, nullptr))
        installer->stop();
    m_progress.reset();
    m_downloadFileIndex.reset();
    m_downloadFileTotal.reset();
    publishProgress();
    setState(idleState());
}

QCoro::Task<> RuviRuntimeManager::shutdown()
{
    // The handle is copied before stop() clears m_task, so this coroutine can still await the
    // cancelled run's end.
    const TaskHandle running = m_task;
    stop();
    if (running.isValid()) {
        QCoro::Task<> ending = running.finished();
        co_await std::move(ending);
    }
}

void RuviRuntimeManager::prepare()
{
    // Nothing starts when isBusy() is true or the runtime is already ready; a failed or
    // not-installed manager begins a new run.
    if (!m_environment.platformSupported() || isBusy() || m_state == State::ready)
        return;
    const quint64 epoch = m_epoch;
    // The lambda and prepareAndWait share this error slot: the lambda stores whatever
    // runPreparation threw, including CancelledError, and a waiter rethrows it once the task has
    // finished.
    auto error = std::make_shared<std::exception_ptr>();
    m_taskError = error;
    QPointer<RuviRuntimeManager> self(this);
    m_task = TaskHandle::start([self, epoch, error](CancelToken token) -> QCoro::Task<> {
        try {
            QCoro::Task<> preparing = self->runPreparation(epoch, token);
            co_await std::move(preparing);
        } catch (...) {
            *error = std::current_exception();
        }
    });
}

QCoro::Task<> RuviRuntimeManager::runPreparation(quint64 epoch, CancelToken token)
{
    QPointer<RuviRuntimeManager> self(this);
    const QString installation = installationFolder();
    const QString resources = m_resources;
    // current() follows each await: after a stop(), the manager's destruction or cancellation, the
    // rest of the run ends in CancelledError.
    auto current = [&] {
        if (!self || self->m_epoch != epoch || token.isCancelled())
            throw CancelledError();
    };
    // The catch block uses this flag to pick its message and diagnostic; it turns false only after
    // the installation checks pass.
    bool installing = false;
    try {
        if (!isInstalled()) {
            installing = true;
            setState(State::installing);
            setMessage(QStringLiteral("Preparing the isolated Ruvi runtime…"));
            record(QStringLiteral("install_started"));
            m_progress = 0;
            publishProgress();
            // These three callbacks may report from another thread, so each one only posts its
            // update through onMainThread with this run's epoch, which drops reports from a
            // stopped run.
            auto transfer = [self, epoch](std::optional<double> fraction, const QString& text) {
                onMainThread(self, epoch, [self, fraction, text] {
                        self->m_transferProgress = fraction;
                        self->m_transferStatus = text;
                        self->publishProgress();
                    });
            };
            auto file = [self, epoch](int index, int total) {
                onMainThread(self, epoch, [self, index, total] {
                        self->m_downloadFileIndex = index;
                        self->m_downloadFileTotal = total;
                        self->publishProgress();
                    });
            };
            auto status = [self, epoch](const QString& stage, std::optional<double> progress) {
                onMainThread(self, epoch, [self, stage, progress] {
                    for (std::size_t i = 0; i < std::size(kStages); ++i) {
                        if (stage != QLatin1String(kStages[i].name))
                            continue;
                        // For "model" at progress 0.5 the bar reads 0.55 + (0.85 − 0.55) × 0.5 =
                        // 0.70; an absent progress puts it at the stage's start.
                        const double end = i + 1 < std::size(kStages) ? kStages[i + 1].start : 1.0;
                        self->m_progress = kStages[i].start + (end - kStages[i].start) * progress.value_or(0);
                        self->setMessage(QString::fromUtf8(kStages[i].text));
                        self->publishProgress();
                    }
                });
            };
            QCoro::Task<QString> bootstrapping = m_environment.bootstrap(m_root, resources, transfer, file, token);
            const QString interpreter = co_await std::move(bootstrapping);
            current();
            // The bootstrap covers 0 to 0.1, and the installer's first stage begins at 0.10, so
            // the bar continues from there.
            m_progress = 0.1;
            publishProgress();
            m_installer = m_environment.makeInstaller(interpreter, installation, resources, transfer, file, status);
            // The local copy keeps the installer alive across the await, even if the member is
            // reset meanwhile.
            const std::shared_ptr<RuviWorker> installer = m_installer;
            QCoro::Task<> filling = installer->prepare(m_environment.installTimeout, token);
            co_await std::move(filling);
            current();
            installer->stop();
            m_installer.reset();
            // Finishing is not enough: the receipt and required files must pass hasInstallation,
            // or the run counts as an installation failure.
            if (!isInstalled())
                throw RuviRuntimeError(Code::installationFailed);
            record(QStringLiteral("installed"));
            installing = false;
        }

        setState(State::loading);
        setMessage(QStringLiteral("Loading Ruvi locally…"));
        m_progress = 0.95;
        publishProgress();
        // The worker is stored before loading, so stop() can end it while the load is in progress.
        const std::shared_ptr<RuviWorker> worker = m_environment.makeWorker(installation, resources);
        m_worker = worker;
        QCoro::Task<> loading = worker->prepare(m_environment.loadTimeout, token);
        co_await std::move(loading);
        current();
        m_progress.reset();
        m_transferProgress.reset();
        m_transferStatus.clear();
        m_downloadFileIndex.reset();
        m_downloadFileTotal.reset();
        // The handle is cleared before the ready state is published, so listeners see the run as
        // over.
        m_task = {};
        publishProgress();
        record(QStringLiteral("ready"));
        setMessage(QStringLiteral("Ruvi is ready. Detection runs offline."));
        setState(State::ready);
    } catch (...) {
        // A stop() or the manager's end made this preparation stale: nothing to report.
        if (!self || self->m_epoch != epoch)
            throw;
        // The exception is captured before cleanup so it can be rethrown unchanged into the task's
        // error slot after the failed state is published.
        const std::exception_ptr failure = std::current_exception();
        if (auto worker = std::exchange(m_worker, nullptr))
            worker->stop();
        if (auto installer = std::exchange(m_installer, nullptr))
            installer->stop();
        m_task = {};
        m_progress.reset();
        publishProgress();
        record(installing ? QStringLiteral("install_failed") : QStringLiteral("load_failed"));
        setMessage(installing ? RuviRuntimeError::message(Code::installationFailed)
                              : QStringLiteral("Ruvi could not start. Check the installation and retry; manual "
                                               "generation remains available."));
        setState(State::failed);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> RuviRuntimeManager::prepareAndWait(CancelToken token)
{
    throwIfCancelled(token);
    if (m_state == State::ready)
        co_return;
    // Waiting requires a run in progress; when the runtime is neither ready nor preparing, this
    // reports unavailable and does not start a run.
    if (!m_task.isValid())
        throw RuviRuntimeError(Code::unavailable);
    QPointer<RuviRuntimeManager> self(this);
    const TaskHandle running = m_task;
    // The error slot is copied along with the handle, so a later prepare() that replaces
    // m_taskError cannot hide this run's failure.
    const std::shared_ptr<std::exception_ptr> error = m_taskError;
    QCoro::Task<> ending = running.finished();
    co_await std::move(ending);
    // A failure stored by the run surfaces here with its own type; otherwise the state decides,
    // and any end other than ready, such as a stop(), is reported as unavailable.
    if (error && *error)
        std::rethrow_exception(*error);
    throwIfCancelled(token);
    if (!self || self->m_state != State::ready)
        throw RuviRuntimeError(Code::unavailable);
}

QCoro::Task<double> RuviRuntimeManager::predict(QString text, QString context, CancelToken token)
{
    if (m_state != State::ready || !m_worker)
        throw RuviRuntimeError(Code::unavailable);
    // Input the worker refuses never reaches it and says nothing about the runtime.
    RuviWorker::validateInput(text, context);
    QPointer<RuviRuntimeManager> self(this);
    const quint64 epoch = m_epoch;
    const std::shared_ptr<RuviWorker> worker = m_worker;
    std::exception_ptr failure;
    try {
        // The caller's cancellation is not passed on: killing the child would throw the loaded
        // model away for a question nobody waits for any more. The request ends within its
        // own time limit and its score is dropped below.
        QCoro::Task<double> predicting = worker->predict(text, context, m_environment.predictTimeout);
        const double score = co_await std::move(predicting);
        // A score that arrives after a stop(), after the caller cancelled or after the state left
        // ready is turned into CancelledError and dropped.
        if (!self || self->m_epoch != epoch || token.isCancelled())
            throw CancelledError();
        if (self->m_state != State::ready)
            throw CancelledError();
        co_return score;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure counts against the runtime only when the run is still current and the caller did
    // not cancel; then the worker is stopped, dropped if it is still the current one, and the
    // state becomes failed. Stale or cancelled requests leave the state as it was.
    const bool stale = !self || self->m_epoch != epoch;
    bool callerCancelled = token.isCancelled();
    if (!stale && !callerCancelled) {
        worker->stop();
        if (m_worker == worker)
            m_worker.reset();
        record(QStringLiteral("prediction_failed"));
        setState(State::failed);
        setMessage(kRuviPredictionStopped);
    }
    std::rethrow_exception(failure);
}

void RuviRuntimeManager::removeDownloadedFiles()
{
    if (isBusy())
        return;
    stop();
    if (QFileInfo::exists(m_root) || QFileInfo(m_root).isSymLink()) {
        const QFileInfo info(m_root);
        // A link or a plain file at the root is removed as one entry, so a link is never followed
        // into the folder it points to; only a real folder is removed recursively.
        const bool removed = info.isSymLink() || !info.isDir() ? QFile::remove(m_root) : QDir(m_root).removeRecursively();
        if (!removed) {
            // On a partial removal the manager stays failed with this message and returns before
            // clearing the transfer fields.
            setState(State::failed);
            setMessage(kRuviFilesNotDeleted);
            return;
        }
    }
    // stop() leaves the transfer progress and status in place, so they are cleared here.
    m_progress.reset();
    m_transferProgress.reset();
    m_downloadFileIndex.reset();
    m_downloadFileTotal.reset();
    m_transferStatus.clear();
    publishProgress();
    // Deleting files does not make this machine able to run the model: offering a download
    // here would lead nowhere.
    setState(m_environment.platformSupported() ? State::notInstalled : State::unsupported);
    setMessage(kRuviFilesDeleted);
}

// ---- Reading the installation and the resources

bool RuviRuntimeManager::isInstalled() const { return hasInstallation(installationFolder(), m_resources); }

// Every check reads the disk again: the pins need a string id; the receipt must have schema 1,
// name that same id and hold a non-empty object of string digests; the venv interpreter must be
// runnable; and each required file must exist with a 64-character digest. A new pin id therefore
// makes an existing installation count as missing.
bool RuviRuntimeManager::hasInstallation(const QString& installation, const QString& resources)
{
    const std::optional<QJsonObject> pins = readObject(resources + QStringLiteral("/pins.json"));
    if (!pins || !pins->value(QStringLiteral("id")).isString())
        return false;
    const std::optional<QJsonObject> receipt = readObject(installation + QStringLiteral("/receipt.json"));
    if (!receipt)
        return false;
    const QJsonValue schema = receipt->value(QStringLiteral("schema"));
    const QJsonValue pinID = receipt->value(QStringLiteral("pin_id"));
    const QJsonValue files = receipt->value(QStringLiteral("files"));
    if (!schema.isDouble() || schema.toDouble() != 1 || !pinID.isString()
        || pinID.toString() != pins->value(QStringLiteral("id")).toString() || !files.isObject()
        || files.toObject().isEmpty())
        return false;
    const QJsonObject fileDigests = files.toObject();
    for (auto it = fileDigests.begin(); it != fileDigests.end(); ++it)
        if (!it.value().isString())
            return false;
    if (!RuviBootstrap::isExecutableFile(installation + QStringLiteral("/venv/bin/python3")))
        return false;
    for (const QString& required : requiredFiles()) {
        const QJsonValue digest = fileDigests.value(required);
        if (!digest.isString() || digest.toString().size() != 64
            || !QFileInfo::exists(installation + QLatin1Char('/') + required))
            return false;
    }
    return true;
}

std::optional<qint64> RuviRuntimeManager::downloadByteCount() const
{
    const std::optional<RuviDownloadSize> size = RuviDownloadSize::load(m_resources);
    // Absent when the pins file is missing or malformed, or when totalBytes refuses its sizes.
    return size ? size->totalBytes() : std::nullopt;
}

std::optional<QString> RuviRuntimeManager::checkpointID() const
{
    // The id in response-model.json takes precedence; when that file parses but has no string id,
    // the result is absent and the pins id is not used.
    if (const auto model = readObject(m_resources + QStringLiteral("/response-model.json"))) {
        const QJsonValue id = model->value(QStringLiteral("id"));
        return id.isString() ? std::optional(id.toString()) : std::nullopt;
    }
    const auto pins = readObject(m_resources + QStringLiteral("/pins.json"));
    if (pins && pins->value(QStringLiteral("id")).isString())
        return pins->value(QStringLiteral("id")).toString();
    return std::nullopt;
}

QString RuviRuntimeManager::technicalDetails() const
{
    const auto pins = readObject(m_resources + QStringLiteral("/pins.json"));
    if (!pins)
        return {};
    const QString dash = QStringLiteral("\u2014");
    // Missing or non-string values are shown as an em dash.
    auto text = [&](const QJsonValue& value) { return value.isString() ? value.toString() : dash; };
    qint64 modelBytes = 0;
    // Model sizes are summed leniently here: entries without an integral numeric size are skipped
    // instead of making the total absent.
    for (const QJsonValue& entry : pins->value(QStringLiteral("model")).toArray()) {
        const QJsonValue size = entry.toObject().value(QStringLiteral("size"));
        if (size.isDouble() && std::floor(size.toDouble()) == size.toDouble())
            modelBytes += qint64(size.toDouble());
    }
    const QStringList lines{
        QStringLiteral("Ruvi MLX · FP16 · multilingual"),
        QStringLiteral("Runtime: ") + text(pins->value(QStringLiteral("source")).toObject().value(QStringLiteral("revision"))),
        QStringLiteral("Model: ") + text(pins->value(QStringLiteral("model_revision"))),
        QStringLiteral("Checkpoint: ") + checkpointID().value_or(dash),
        QStringLiteral("Model files: ") + QLocale().formattedDataSize(modelBytes, 1, QLocale::DataSizeSIFormat),
        QDir::toNativeSeparators(installationFolder()),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace cw
