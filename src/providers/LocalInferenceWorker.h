#pragma once

#include "core/CaptureDiagnostics.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace cw {

// The client of one cuewright-inference child: one JSON request line in, one reply line
// out. The child starts on the first call, stays up between calls (starting it loads a
// model) and is killed after any failure, time-out, cancellation or close; the next call
// starts a fresh one. Calls are served one at a time, in the order they arrive.
//
// Lives on the GUI thread; cancel tokens may be cancelled from any thread.
class LocalInferenceWorker : public QObject {
    Q_OBJECT
public:
    // Where the worker's lifecycle events go: the capture-diagnostics journal unless a test
    // listens instead. Events carry the worker's mode, the child's pid, how it ended and
    // the failure code; never requests or replies.
    using Journal = std::function<void(CaptureDiagnostics::Stage stage, std::optional<qint64> code,
                                       const CaptureDiagnostics::Details& details)>;

    // An empty executable means defaultExecutable().
    LocalInferenceWorker(QString mode, QString modelDirectory, QString executable = {},
                         std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~LocalInferenceWorker() override;

    // cuewright-inference beside the application's own executable.
    static QString defaultExecutable();
    // The mode as the journal names it: one of the known modes, else "other".
    static QString diagnosticMode(const QString& mode);

    // Sends `request` (its "id" is replaced) and returns the matching reply. Throws
    // SidekinError with a user sentence (also for an unreadable reply line, whose parser words
    // go to the debug log), or CancelledError when `token` is cancelled or the worker closed.
    // The time-out covers starting the child when the call has to.
    QCoro::Task<QJsonObject> call(QJsonObject request, double timeoutSeconds = 90, CancelToken token = {});

    // Kills the child; every later call fails with CancelledError. Not reopened.
    void close();
    bool isClosed() const { return m_closed; }
    // The last failure code ("unknown" until one is recorded).
    QString failureCode() const { return m_diagnosticCode; }
    void setJournal(Journal journal) { m_journal = std::move(journal); }
    // The running child's process id, 0 when there is none.
    qint64 childProcessId() const;

private:
    struct TurnAwaiter;
    struct WakeAwaiter;
    friend struct TurnAwaiter;
    friend struct WakeAwaiter;

    QCoro::Task<QJsonObject> serve(QUuid id, QJsonObject request);
    QCoro::Task<> ensureStarted();
    QCoro::Task<QJsonObject> readMessage();
    void interrupt(const QUuid& id, bool timeout);
    void discardProcess();
    void takeOutput();
    void recordFailure(const QString& code);
    void record(CaptureDiagnostics::Stage stage, std::optional<qint64> code,
                const CaptureDiagnostics::Details& details) const;
    void wake();
    void releaseTurn();
    static QCoro::Task<> timeoutLater(QPointer<LocalInferenceWorker> worker, std::shared_ptr<Clock> clock, QUuid id,
                                      qint64 milliseconds, CancelToken stop);

    QString m_mode;
    QString m_executable;
    QStringList m_arguments;
    std::shared_ptr<Clock> m_clock;
    Journal m_journal;

    QProcess* m_process = nullptr;
    QList<QPointer<QProcess>> m_dying; // killed children not yet reaped
    bool m_ended = false;        // the current child's output has ended (or it was killed)
    QByteArray m_buffer;
    bool m_overflowed = false;   // the current child sent more than the reply cap
    std::optional<QUuid> m_activeID;
    QSet<QUuid> m_cancelled;
    QSet<QUuid> m_timedOut;
    bool m_closed = false;
    QString m_diagnosticCode = QStringLiteral("unknown");

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_turns;
    std::coroutine_handle<> m_reader;
};

inline const QString kLocalRuntimeMissing = QStringLiteral("Local runtime is missing. Reinstall the complete Cuewright app.");
inline const QString kLocalRuntimeCouldNotStart =
    QStringLiteral("Local runtime could not start. Reinstall the complete Cuewright app.");
inline const QString kLocalModelNoMemory = QStringLiteral(
    "Local model could not allocate inference memory, including on CPU. Close other apps and retry.");
inline const QString kLocalModelCouldNotLoad = QStringLiteral(
    "Local model could not load. Model files, available memory or runtime compatibility may be responsible. Restart "
    "the app and retry; if it persists, contact support.");
inline const QString kLocalModelInputTooLarge = QStringLiteral("Local model input is too large.");
inline const QString kLocalModelInvalidResponse = QStringLiteral("Local model returned an invalid response.");
inline const QString kLocalModelCouldNotProcess =
    QStringLiteral("Local model could not process this input. Check model files and input length.");
inline const QString kLocalModelStopped =
    QStringLiteral("Local model stopped unexpectedly or timed out. Retry after checking model files.");

} // namespace cw
