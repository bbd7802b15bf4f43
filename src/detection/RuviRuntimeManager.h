#pragma once

#include "detection/RuviBootstrap.h"
#include "detection/RuviWorker.h"
#include "support/Cancellation.h"
#include "support/Clock.h"
#include "support/RawEnum.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace cw {

// Whether this machine can run the question-detection model at all: it runs on Apple's MLX,
// which needs Apple Silicon and macOS 14 or newer, so never on Linux.
bool isRuviPlatformSupported();

// What the manager builds its runtime from; tests put fakes here.
struct RuviRuntimeEnvironment {
    std::function<bool()> platformSupported = isRuviPlatformSupported;
    // The scoring worker on an installation folder.
    std::function<std::shared_ptr<RuviWorker>(const QString& installation, const QString& resources)> makeWorker;
    // The worker that fills an installation folder, run by the bootstrapped interpreter.
    std::function<std::shared_ptr<RuviWorker>(const QString& interpreter, const QString& installation,
                                              const QString& resources, RuviWorker::Transfer transfer,
                                              RuviWorker::File file, RuviWorker::Status status)>
        makeInstaller;
    // The pinned Python runtime (RuviBootstrap::prepare unless replaced).
    std::function<QCoro::Task<QString>(QString root, QString resources, RuviBootstrap::Progress progress,
                                       RuviBootstrap::FileCallback file, CancelToken token)>
        bootstrap;
    std::shared_ptr<Clock> clock = Clock::system();
    double predictTimeout = 15;
    double loadTimeout = 120;
    double installTimeout = 3600;
};

// The one owner of the question-detection runtime: the downloaded Python runtime and model
// under `root`, and the worker processes that run them. It publishes the runtime's state,
// a message for the user, transfer progress and a short event log, scores texts for the
// question gate and stops, shuts down and deletes the runtime.
//
// On a platform that cannot run the model the manager is inert and says so: its state is
// `unsupported` after construction, after every stop and after its files are deleted, and
// every prediction or wait for readiness fails with RuviRuntimeError(unavailable).
//
// GUI thread only. Every stop() opens a new epoch; work begun in an older epoch never
// changes the state when it ends.
class RuviRuntimeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QStringList diagnosticEvents READ diagnosticEvents NOTIFY diagnosticEventsChanged)
public:
    enum class State { unsupported, notInstalled, installed, installing, loading, ready, failed };
    Q_ENUM(State)

    static constexpr int diagnosticEventLimit = 20;

    // Without `resources`, the runtime folder shipped with the application.
    explicit RuviRuntimeManager(QString root, std::optional<QString> resources = std::nullopt,
                                RuviRuntimeEnvironment environment = {}, QObject* parent = nullptr);
    ~RuviRuntimeManager() override;

    const QString& root() const { return m_root; }
    const QString& resources() const { return m_resources; }
    QString installationFolder() const { return m_root + QStringLiteral("/current"); }

    State state() const { return m_state; }
    const QString& message() const { return m_message; }
    std::optional<double> progress() const { return m_progress; }
    std::optional<double> transferProgress() const { return m_transferProgress; }
    const QString& transferStatus() const { return m_transferStatus; }
    std::optional<int> downloadFileIndex() const { return m_downloadFileIndex; }
    std::optional<int> downloadFileTotal() const { return m_downloadFileTotal; }
    const QStringList& diagnosticEvents() const { return m_diagnosticEvents; }
    quint64 epoch() const { return m_epoch; }

    bool isReady() const { return m_state == State::ready; }
    bool isBusy() const { return m_state == State::installing || m_state == State::loading; }
    bool isInstalled() const;
    std::optional<qint64> downloadByteCount() const;
    std::optional<QString> checkpointID() const;
    QString technicalDetails() const;

    // Resets to the idle state: ends the preparation and the workers.
    void stop();
    void cancel() { stop(); }
    // Stops and waits for the running preparation to end (its error is ignored).
    QCoro::Task<> shutdown();

    // Installs the runtime when it is missing, then loads it, as one cancellable task.
    // Does nothing on a platform that cannot run it, while busy, or when already ready.
    void prepare();
    // Returns once the runtime is ready; throws the preparation's error, CancelledError, or
    // RuviRuntimeError(unavailable) when nothing is preparing or it did not end ready.
    QCoro::Task<> prepareAndWait(CancelToken token = {});
    // The model's question score for a text, asked of the loaded worker with a 15 s limit.
    // A failure of the runtime leaves it `failed`; a cancellation by the caller or input the
    // worker refuses does not.
    QCoro::Task<double> predict(QString text, QString context, CancelToken token = {});
    // Deletes the whole runtime root. Refused while busy.
    void removeDownloadedFiles();

    // Whether `installation` holds a complete installation of the pins in `resources`.
    static bool hasInstallation(const QString& installation, const QString& resources);

Q_SIGNALS:
    void stateChanged();
    void messageChanged();
    void progressChanged();
    void diagnosticEventsChanged();
    // Any published value changed.
    void changed();

private:
    QCoro::Task<> runPreparation(quint64 epoch, CancelToken token);
    State idleState() const;
    void setState(State state);
    void setMessage(const QString& message);
    void record(const QString& text);
    void publishProgress();
    // Runs `apply` on the GUI thread if the epoch is still `epoch` (callbacks of other threads).
    static void onMainThread(QPointer<RuviRuntimeManager> self, quint64 epoch, std::function<void()> apply);

    QString m_root;
    QString m_resources;
    RuviRuntimeEnvironment m_environment;

    State m_state = State::notInstalled;
    QString m_message;
    std::optional<double> m_progress;
    std::optional<double> m_transferProgress;
    QString m_transferStatus;
    std::optional<int> m_downloadFileIndex;
    std::optional<int> m_downloadFileTotal;
    TaskHandle m_task;
    std::shared_ptr<std::exception_ptr> m_taskError;
    std::shared_ptr<RuviWorker> m_worker;
    std::shared_ptr<RuviWorker> m_installer;
    quint64 m_epoch = 0;
    QStringList m_diagnosticEvents;
};

template <>
struct RawValues<RuviRuntimeManager::State> {
    using S = RuviRuntimeManager::State;
    static constexpr std::array table{
        std::pair{S::unsupported, std::string_view("unsupported")},
        std::pair{S::notInstalled, std::string_view("notInstalled")},
        std::pair{S::installed, std::string_view("installed")},
        std::pair{S::installing, std::string_view("installing")},
        std::pair{S::loading, std::string_view("loading")},
        std::pair{S::ready, std::string_view("ready")},
        std::pair{S::failed, std::string_view("failed")},
    };
};

inline const QString kRuviDownloadPrompt = QStringLiteral("Download Ruvi to enable offline question detection.");
inline const QString kRuviUnsupported = QStringLiteral("Ruvi requires Apple Silicon and macOS 14 or newer.");
inline const QString kRuviPredictionStopped =
    QStringLiteral("Ruvi stopped. Reload the model; manual generation remains available.");
inline const QString kRuviFilesDeleted = QStringLiteral("Ruvi model, runtime and download cache deleted.");
inline const QString kRuviFilesNotDeleted =
    QStringLiteral("Ruvi files could not be deleted. Check the folder's permissions and retry.");

} // namespace cw
