/*
 * Drives one child inference program over its stdin and stdout, one compact JSON object per line
 * in each direction. Calls take turns: call queues behind TurnAwaiter, then serve starts the child
 * if needed, waits for its ready line, writes the request tagged with a fresh id, and waits
 * through WakeAwaiter for the matching reply. Output handlers append to m_buffer and wake the
 * single waiting reader. Cancellation and timeouts mark the id and kill the child. A failed call
 * discards the child, and the next call starts a new one. Killed children are kept in m_dying
 * until they have exited.
 */
#include "providers/LocalInferenceWorker.h"

#include "core/DebugLog.h"
#include "core/SidekinError.h"
#include "support/BrokenPipes.h"
#include "support/CancelledError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>


namespace cw {

namespace {

// One byte under kMaxBufferedBytes, so the request plus its appended newline is at most 4 MiB.
constexpr qsizetype kMaxRequestBytes = 4194303;
// The longest reply line, without its line feed; the buffer never holds more than one.
constexpr qsizetype kMaxBufferedBytes = 4194304;
// Output is pulled in 64 KiB blocks, so the cap check runs at least every 64 KiB.
constexpr qint64 kReadBlock = 65536;

// Resumes a suspended coroutine from the event loop rather than from inside whatever
// signal emission noticed the event: the resumed code may delete the emitter.
void resumeLater(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

// Serialises calls. A free worker is claimed without suspending. Otherwise the call's handle is
// queued, and releaseTurn later resumes it with m_busy still set, handing the turn over directly.
struct LocalInferenceWorker::TurnAwaiter {
    LocalInferenceWorker* worker;
    bool await_ready()
    {
        if (worker->m_busy)
            return false;
        worker->m_busy = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { worker->m_turns.push_back(handle); }
    void await_resume() {}
};

// Always suspends, parking the one reader in m_reader until wake(). Only the call holding the turn
// reads, so one slot is enough.
struct LocalInferenceWorker::WakeAwaiter {
    LocalInferenceWorker* worker;
    bool await_ready() { return false; }
    void await_suspend(std::coroutine_handle<> handle) { worker->m_reader = handle; }
    void await_resume() {}
};

LocalInferenceWorker::LocalInferenceWorker(QString mode, QString modelDirectory, QString executable,
                                           std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_mode(std::move(mode))
    , m_executable(executable.isEmpty() ? defaultExecutable() : std::move(executable))
    , m_arguments{m_mode, modelDirectory}
    , m_clock(clock ? std::move(clock) : Clock::system())
{
    ignoreBrokenPipes();
    // Default journal, sending records to CaptureDiagnostics; setJournal can replace it.
    m_journal = [](CaptureDiagnostics::Stage stage, std::optional<qint64> code, const CaptureDiagnostics::Details& details) {
        CaptureDiagnostics::record(stage, code, details);
    };
}

LocalInferenceWorker::~LocalInferenceWorker()
{
    // Set first so anything still consulting the worker during teardown sees it as closed.
    m_closed = true;
    if (m_process) {
        // Connections to this worker are cut before the kill, so the output and finish handlers do
        // not run mid-destruction. The exit-journalling connection is tied to the process itself
        // and stays.
        disconnect(m_process, nullptr, this, nullptr);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            // Blocks for up to five seconds while the child is reaped.
            m_process->waitForFinished(5000);
        }
        delete m_process;
        m_process = nullptr;
    }
    // Children killed earlier are reaped here rather than left to an event loop that may
    // not run again.
    for (const QPointer<QProcess>& dying : std::as_const(m_dying)) {
        if (!dying)
            continue;
        if (dying->state() != QProcess::NotRunning)
            dying->waitForFinished(5000);
        delete dying.data();
    }
    // Waiting calls find the worker gone and fail with CancelledError.
    if (m_reader)
        resumeLater(std::exchange(m_reader, {}));
    for (auto handle : m_turns)
        resumeLater(handle);
    m_turns.clear();
}

QString LocalInferenceWorker::defaultExecutable()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cuewright-inference");
}

QString LocalInferenceWorker::diagnosticMode(const QString& mode)
{
    static const QStringList known{QStringLiteral("embedding"), QStringLiteral("asr"), QStringLiteral("streaming"),
                                   QStringLiteral("zipformer"), QStringLiteral("paraformer")};
    // Unknown modes are journalled as "other", so diagnostics only ever carry one of the listed
    // names.
    return known.contains(mode) ? mode : QStringLiteral("other");
}

qint64 LocalInferenceWorker::childProcessId() const
{
    // 0 when there is no child or it is not running.
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

QCoro::Task<QJsonObject> LocalInferenceWorker::call(QJsonObject request, double timeoutSeconds, CancelToken token)
{
    const QUuid id = QUuid::createUuid();
    QPointer<LocalInferenceWorker> self(this);
    // The cancel callback may run on another thread; it is then queued onto the worker's thread.
    // It only marks the id, so a call still waiting for its turn finds the mark at the check after
    // the turn.
    const auto registration = token.onCancel([self, id] {
        if (!self)
            return;
        if (QThread::currentThread() == self->thread()) {
            self->interrupt(id, false);
            return;
        }
        QMetaObject::invokeMethod(self.data(), [self, id] {
            if (self)
                self->interrupt(id, false);
        }, Qt::QueuedConnection);
    });
    if (token.isCancelled()) {
        // Drops the id from m_cancelled so the set does not keep ids of calls that never ran.
        m_cancelled.remove(id);
        throw CancelledError();
    }

    co_await TurnAwaiter{this};
    if (!self)
        throw CancelledError();
    // Gives the turn back on every exit from here on, throws included, unless the worker is gone.
    struct TurnRelease {
        QPointer<LocalInferenceWorker> worker;
        ~TurnRelease()
        {
            if (worker)
                worker->releaseTurn();
        }
    } turn{self};

    if (m_closed || m_cancelled.contains(id)) {
        m_cancelled.remove(id);
        throw CancelledError();
    }
    m_activeID = id;
    CancelToken stopTimer;
    // The timer task runs on its own and is stopped through stopTimer. Example: 90 seconds becomes
    // 90,000 ms.
    timeoutLater(self, m_clock, id, qint64(timeoutSeconds * 1000.0), stopTimer);

    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> serving = serve(id, std::move(request));
        QJsonObject reply = co_await std::move(serving);
        stopTimer.cancel();
        if (!self)
            throw CancelledError();
        m_activeID.reset();
        m_cancelled.remove(id);
        m_timedOut.remove(id);
        co_return reply;
    } catch (...) {
        failure = std::current_exception();
    }

    stopTimer.cancel();
    if (!self)
        throw CancelledError();
    // Any failure kills and drops the child, so the next call starts a fresh one.
    discardProcess();
    const bool cancelledOrClosed = m_cancelled.contains(id) || m_closed;
    const bool timedOut = m_timedOut.contains(id);
    m_activeID.reset();
    m_cancelled.remove(id);
    m_timedOut.remove(id);
    // A timeout is recorded even when the call was also cancelled; in that case the caller still
    // sees CancelledError rather than the stopped-model error.
    if (timedOut) {
        recordFailure(QStringLiteral("timeout"));
        if (cancelledOrClosed)
            throw CancelledError();
        throw SidekinError(kLocalModelStopped);
    }
    if (cancelledOrClosed)
        throw CancelledError();
    // readMessage only notes that the child ended; the failure is recorded here, once, after the
    // timeout and cancel cases are ruled out.
    if (m_diagnosticCode == QLatin1String("process_ended"))
        recordFailure(QStringLiteral("process_ended"));
    std::rethrow_exception(failure);
}

QCoro::Task<QJsonObject> LocalInferenceWorker::serve(QUuid id, QJsonObject request)
{
    QPointer<LocalInferenceWorker> self(this);
    QCoro::Task<> starting = ensureStarted();
    co_await std::move(starting);
    // Starting can take a while (waitForStarted and the ready line), so cancellation and close are
    // checked again before writing.
    if (!self || m_closed || m_cancelled.contains(id))
        throw CancelledError();

    const QString text = idText(id);
    // The id is the uppercase UUID without braces; the reply must carry back exactly this text.
    request.insert(QStringLiteral("id"), text);
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    // Measured before the newline is appended; see kMaxRequestBytes.
    if (line.size() > kMaxRequestBytes)
        throw SidekinError(kLocalModelInputTooLarge);
    line.append('\n');
    if (m_process->write(line) != line.size()) {
        // The child no longer takes input; Qt's English words are for support.
        DebugLog::log(QStringLiteral("inference.write_failed: ") + m_process->errorString());
        throw SidekinError(kLocalModelStopped);
    }

    QCoro::Task<QJsonObject> reading = readMessage();
    QJsonObject reply = co_await std::move(reading);
    if (!self)
        throw CancelledError();
    if (!reply.value(QStringLiteral("id")).isString() || reply.value(QStringLiteral("id")).toString() != text)
        throw SidekinError(kLocalModelInvalidResponse);
    if (reply.contains(QStringLiteral("error"))) {
        // An embedding_context error maps to the out-of-memory message; any other error value maps
        // to the generic could-not-process message.
        if (reply.value(QStringLiteral("error")) == QJsonValue(QStringLiteral("embedding_context"))) {
            recordFailure(QStringLiteral("embedding_context"));
            throw SidekinError(kLocalModelNoMemory);
        }
        recordFailure(QStringLiteral("inference_failed"));
        throw SidekinError(kLocalModelCouldNotProcess);
    }
    // A cancel that arrived while the reply was in flight still wins over the reply.
    if (m_cancelled.contains(id))
        throw CancelledError();
    co_return reply;
}

QCoro::Task<> LocalInferenceWorker::ensureStarted()
{
    // A running child is reused unless its exit was seen or its output overflowed, in which case
    // it is replaced.
    if (m_process && m_process->state() == QProcess::Running && !m_ended && !m_overflowed)
        co_return;
    discardProcess(); // a child that died since the last call

    const QFileInfo program(m_executable);
    if (!program.isFile() || !program.isExecutable()) {
        recordFailure(QStringLiteral("runtime_missing"));
        throw SidekinError(kLocalRuntimeMissing);
    }
    // Only reached from serve, inside a call that owns m_activeID; a cancel or close before the
    // launch stops it here.
    if (m_closed || !m_activeID || m_cancelled.contains(*m_activeID))
        throw CancelledError();

    auto* process = new QProcess;
    process->setProgram(m_executable);
    process->setArguments(m_arguments);
    // The environment starts empty: the child sees only the variables set below.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    // Where the program leaves a crash record, beside the application's own.
    if (const QString state = qEnvironmentVariable("XDG_STATE_HOME"); state.startsWith(QLatin1Char('/')))
        environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());

    // The exit is journalled even for a child we already gave up on.
    const Journal journal = m_journal;
    const QString mode = diagnosticMode(m_mode);
    connect(process, &QProcess::finished, process, [process, journal, mode](int code, QProcess::ExitStatus status) {
        if (!journal)
            return;
        CaptureDiagnostics::Details details;
        details.workerMode = mode;
        // The pid is read from the stored property because processId() gives 0 once the process
        // has exited.
        details.workerPID = qint32(process->property("cw_pid").toLongLong());
        details.terminationReason = status == QProcess::NormalExit ? 1 : 2;
        journal(CaptureDiagnostics::Stage::workerExit, code, details);
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        // Signals from a process that is no longer current are ignored.
        if (process != m_process)
            return;
        takeOutput();
        wake();
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process != m_process)
            return;
        takeOutput();
        // Output is drained before m_ended is set, so a reply written just before exit is still
        // readable.
        m_ended = true;
        wake();
    });

    m_process = process;
    m_ended = false;
    m_buffer.clear();
    process->start(QIODevice::ReadWrite);
    // Blocks this thread for up to 30 seconds. On failure the process goes to m_dying and is no
    // longer current.
    if (!process->waitForStarted(30000)) {
        m_process = nullptr;
        disconnect(process, nullptr, this, nullptr);
        m_dying.append(process);
        process->deleteLater();
        m_diagnosticCode = QStringLiteral("runtime_start");
        recordFailure(QStringLiteral("runtime_start"));
        throw SidekinError(kLocalRuntimeCouldNotStart);
    }
    process->setProperty("cw_pid", process->processId());
    CaptureDiagnostics::Details started;
    started.workerMode = mode;
    started.workerPID = qint32(process->processId());
    record(CaptureDiagnostics::Stage::workerStart, std::nullopt, started);

    QPointer<LocalInferenceWorker> self(this);
    QCoro::Task<QJsonObject> reading = readMessage();
    const QJsonObject ready = co_await std::move(reading);
    if (!self)
        throw CancelledError();
    // The first line from a new child must contain "ready": true. An error value picks the
    // journalled code, and only embedding_context gives the out-of-memory message.
    if (ready.value(QStringLiteral("ready")) == QJsonValue(true))
        co_return;
    const QJsonValue error = ready.value(QStringLiteral("error"));
    const bool noMemory = error == QJsonValue(QStringLiteral("embedding_context"));
    recordFailure(noMemory ? QStringLiteral("embedding_context")
                  : error == QJsonValue(QStringLiteral("embedding_load")) ? QStringLiteral("embedding_load")
                                                                          : QStringLiteral("model_load_failed"));
    throw SidekinError(noMemory ? kLocalModelNoMemory : kLocalModelCouldNotLoad);
}

QCoro::Task<QJsonObject> LocalInferenceWorker::readMessage()
{
    QPointer<LocalInferenceWorker> self(this);
    for (;;) {
        if (m_overflowed)
            throw SidekinError(kLocalModelInvalidResponse);
        const qsizetype newline = m_buffer.indexOf('\n');
        // A newline past the cap means the line itself is longer than allowed.
        if (newline > kMaxBufferedBytes)
            throw SidekinError(kLocalModelInvalidResponse);
        if (newline >= 0) {
            const QByteArray line = m_buffer.left(newline);
            // The line and its newline are removed; any following bytes stay for the next read.
            m_buffer.remove(0, newline + 1);
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            // An empty or malformed line fails the call, as does valid JSON that is not an object.
            if (error.error != QJsonParseError::NoError) {
                // The parser's English words go to the debug log, never the line itself.
                DebugLog::log(QStringLiteral("inference.unreadable_line: ") + error.errorString());
                throw SidekinError(kLocalModelInvalidResponse);
            }
            if (!document.isObject())
                throw SidekinError(kLocalModelInvalidResponse);
            co_return document.object();
        }
        if (!m_process)
            throw SidekinError(kLocalModelInvalidResponse);
        if (m_buffer.size() > kMaxBufferedBytes)
            throw SidekinError(kLocalModelInvalidResponse);
        // A child that has ended with no complete line buffered cannot answer. A timeout's code is
        // kept so call reports the timeout, not process_ended.
        if (m_ended) {
            if (m_diagnosticCode != QLatin1String("timeout"))
                m_diagnosticCode = QStringLiteral("process_ended");
            throw SidekinError(kLocalModelStopped);
        }
        // Suspends until output arrives, the child finishes, or a cancel or close wakes the
        // reader; then the buffer is checked again.
        co_await WakeAwaiter{this};
        if (!self)
            throw CancelledError();
    }
}

QCoro::Task<> LocalInferenceWorker::timeoutLater(QPointer<LocalInferenceWorker> worker, std::shared_ptr<Clock> clock,
                                                 QUuid id, qint64 milliseconds, CancelToken stop)
{
    QCoro::Task<bool> sleeping = clock->sleep(milliseconds, stop);
    // elapsed is false when stop was cancelled, that is, when the call finished first.
    const bool elapsed = co_await std::move(sleeping);
    if (elapsed && worker)
        worker->interrupt(id, true);
}

void LocalInferenceWorker::interrupt(const QUuid& id, bool timeout)
{
    // A cancel marks the id whether or not it is active, so a queued call finds the mark later. A
    // timeout counts only for the active call, so a late timer for a finished call does nothing.
    if (!timeout) {
        m_cancelled.insert(id);
    } else if (m_activeID == id) {
        m_timedOut.insert(id);
        m_diagnosticCode = QStringLiteral("timeout");
    }
    // The kill marks the child ended and wakes the reader, whose readMessage then throws; call
    // maps that to cancellation or timeout.
    if (m_activeID == id && m_process && !m_ended) {
        m_process->kill();
        m_ended = true;
        wake();
    }
}

void LocalInferenceWorker::close()
{
    m_closed = true;
    // With a call in progress, its own failure path discards the child; otherwise the child is
    // dropped here. m_closed makes every later call fail with CancelledError.
    if (m_activeID) {
        if (m_process && !m_ended) {
            m_process->kill();
            m_ended = true;
        }
        wake();
    } else {
        discardProcess();
    }
}

void LocalInferenceWorker::takeOutput()
{
    // The cap holds on every read, between calls too: a child that talks more than one
    // reply's worth is stopped rather than buffered without end.
    while (!m_overflowed) {
        const QByteArray block = m_process->read(kReadBlock);
        if (block.isEmpty())
            return;
        m_buffer += block;
        // The buffer may hold one full maximum line plus its newline, 4,194,305 bytes. One byte
        // more marks an overflow, frees the buffer and kills the child.
        if (m_buffer.size() > kMaxBufferedBytes + 1) {
            m_overflowed = true;
            m_buffer.clear();
            m_buffer.squeeze();
            m_process->kill();
        }
    }
    // Whatever it still sends is dropped unread.
    m_process->readAll();
}

void LocalInferenceWorker::discardProcess()
{
    m_buffer.clear();
    m_ended = false;
    m_overflowed = false;
    QProcess* process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    // Entries for processes already deleted are pruned before the new one is added.
    m_dying.removeAll(nullptr);
    m_dying.append(process);
    // A process that has already stopped is deleted on the next event-loop pass; a running one is
    // deleted when its finished signal arrives after the kill.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Reaped when it has gone; the exit is journalled then.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

void LocalInferenceWorker::recordFailure(const QString& code)
{
    // Also kept as m_diagnosticCode, which readMessage and call consult. Codes without a matching
    // Failure value are journalled as unknown.
    m_diagnosticCode = code;
    CaptureDiagnostics::Details details;
    details.workerMode = diagnosticMode(m_mode);
    details.failure = fromRawValue<CaptureDiagnostics::Failure>(code).value_or(CaptureDiagnostics::Failure::unknown);
    record(CaptureDiagnostics::Stage::workerFailure, std::nullopt, details);
}

void LocalInferenceWorker::record(CaptureDiagnostics::Stage stage, std::optional<qint64> code,
                                  const CaptureDiagnostics::Details& details) const
{
    if (m_journal)
        m_journal(stage, code, details);
}

void LocalInferenceWorker::wake()
{
    // The handle is cleared before resuming, so a second wake before the reader runs again does
    // nothing.
    if (m_reader)
        resumeLater(std::exchange(m_reader, {}));
}

void LocalInferenceWorker::releaseTurn()
{
    // With no waiter the worker becomes free. Otherwise m_busy stays true and the next queued call
    // is resumed from the event loop, already holding the turn.
    if (m_turns.empty()) {
        m_busy = false;
        return;
    }
    const auto next = m_turns.front();
    m_turns.pop_front();
    resumeLater(next);
}

} // namespace cw
