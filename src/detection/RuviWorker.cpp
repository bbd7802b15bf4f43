/*
 * Runs a Python worker as a child process and exchanges newline-terminated JSON objects with it
 * over its stdin and stdout. Each call to perform gets a fresh UUID and is recorded as pending.
 * Its body then runs on the core's single queue thread while the caller's coroutine awaits a
 * detached future. A body starts the child if needed, reads start-up progress lines until a ready
 * line arrives, writes the request and reads one reply that must echo the id. Cancellation works
 * through two things: stop() bumps a generation counter, and cancel tokens add ids to a cancelled
 * set. Bodies poll in short steps and notice either one, and any failure discards the child so the
 * next request relaunches it.
 */
#include "detection/RuviWorker.h"

#include "detection/RuviRuntimeError.h"
#include "support/BrokenPipes.h"
#include "support/CancelledError.h"
#include "support/Clock.h"
#include "support/Detached.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPromise>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cw {

namespace {

// Length of one poll step, which bounds how late a body notices a stop, a cancellation or a passed
// deadline.
constexpr int kWaitStepMs = 50;
constexpr int kReadBytes = 4096;
// Largest file_total accepted in a start-up progress line.
constexpr int kMaxFileTotal = 1000;
// Largest transfer text accepted, counted in UTF-8 bytes.
constexpr int kMaxTransferBytes = 1024;
// Largest input_tokens count accepted in a predict reply.
constexpr int kMaxReplyTokens = 1024;

using Code = RuviRuntimeError::Code;

[[noreturn]] void fail(Code code) { throw RuviRuntimeError(code); }

// Jobs run one after another on one thread of their own. The thread outlives the queue
// object: it finishes the jobs already queued and then ends, so nobody ever joins it.
class SerialQueue {
public:
    SerialQueue() : m_state(std::make_shared<State>())
    {
        // The thread captures only the shared state, never `this`, so destroying the queue never
        // waits for it.
        std::thread([state = m_state] {
            pthread_setname_np(pthread_self(), "ruvi-worker");
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(state->mutex);
                    // Once closed, the thread keeps draining queued jobs and returns only when the
                    // deque is empty.
                    state->wake.wait(lock, [&] { return state->closed || !state->jobs.empty(); });
                    if (state->jobs.empty())
                        return;
                    job = std::move(state->jobs.front());
                    state->jobs.pop_front();
                }
                // The job runs outside the mutex, so async() can enqueue more work while it runs.
                job();
            }
        }).detach();
    }
    ~SerialQueue()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        m_state->wake.notify_all();
    }
    void async(std::function<void()> job)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        m_state->wake.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool closed = false;
    };
    std::shared_ptr<State> m_state;
};

// A launched child. Its process id stays reserved until `reaped`: the reaper waits for the
// exit without collecting it, marks the child under `mutex` and only then collects it, so a
// kill under the same mutex can never reach a recycled process id.
struct Child {
    pid_t pid = 0;
    std::mutex mutex;
    bool reaped = false;

    // The child was spawned with process group 0, so it leads its own group. The group is killed
    // only while getpgid still shows that, and then the pid itself is killed. Holding the mutex
    // keeps the reaper from collecting the pid in between.
    void kill()
    {
        std::lock_guard guard(mutex);
        if (reaped || pid <= 0)
            return;
        if (::getpgid(pid) == pid)
            ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    bool running()
    {
        std::lock_guard guard(mutex);
        return !reaped;
    }
};

// Idempotent: it leaves the descriptor at -1, so a second call on the same variable does nothing.
void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A boolean maps true to 1.0 and false to 0.0, and a missing or non-numeric value gives nullopt. A
// number outside [0, 1] is a protocol error: 0.5 gives 0.5, while 1.2 throws invalidResponse.
std::optional<double> unitFraction(const QJsonObject& line, const QString& key)
{
    const QJsonValue value = line.value(key);
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > 1)
        fail(Code::invalidResponse);
    return number;
}

// Accepts only finite whole numbers of magnitude up to 1e15, which doubles represent exactly. For
// example, 3.0 gives 3, while 2.5 or a string gives nullopt.
std::optional<qint64> integral(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 1e15)
        return std::nullopt;
    return qint64(number);
}

} // namespace

// Shared between the worker and every queued job, so it outlives a destroyed RuviWorker until its
// last job has finished.
struct RuviWorker::Core {
    QString executable;
    QStringList arguments;
    Transfer transfer;
    File file;
    Status status;
    // Kept as byte arrays so the envp pointers built at launch stay valid through posix_spawn.
    std::vector<QByteArray> environment;

    std::mutex lock;  // guards the fields below it up to `child`, and launching and killing
    std::function<void()> onExit;
    // Bumped by stop(). A request remembers the value it saw in perform, and any mismatch turns it
    // into a cancellation.
    quint64 generation = 0;
    QSet<QUuid> pending;
    QSet<QUuid> cancelled;
    // Only the request currently running its body may kill the child on interrupt.
    std::optional<QUuid> active;
    std::shared_ptr<Child> child;

    // Touched only by request bodies, which run one at a time on `queue`.
    int input = -1;
    int output = -1;
    QByteArray buffer;
    bool ready = false;

    SerialQueue queue;

    ~Core()
    {
        if (child)
            child->kill();
        closeQuietly(input);
        closeQuietly(output);
    }

    // ---- Bookkeeping under the lock

    void check(const QUuid& id, quint64 epoch, double deadline)
    {
        std::lock_guard guard(lock);
        // Cancellation is tested before the deadline, so a request that is both cancelled and late
        // reports CancelledError.
        if (epoch != generation || cancelled.contains(id))
            throw CancelledError();
        if (systemUptime() >= deadline)
            fail(Code::timedOut);
    }

    void checkCancelled(const QUuid& id, quint64 epoch)
    {
        std::lock_guard guard(lock);
        if (epoch != generation || cancelled.contains(id))
            throw CancelledError();
    }

    // A cancellation always wins over the actual error. A RuviRuntimeError passes through
    // unchanged, and anything else becomes stopped.
    std::exception_ptr normalized(std::exception_ptr error, const QUuid& id, quint64 epoch)
    {
        {
            std::lock_guard guard(lock);
            if (epoch != generation || cancelled.contains(id))
                return std::make_exception_ptr(CancelledError());
        }
        try {
            std::rethrow_exception(error);
        } catch (const RuviRuntimeError&) {
            return std::current_exception();
        } catch (...) {
            return std::make_exception_ptr(RuviRuntimeError(Code::stopped));
        }
    }

    void finish(const QUuid& id)
    {
        std::lock_guard guard(lock);
        pending.remove(id);
        cancelled.remove(id);
        if (active == id)
            active.reset();
    }

    // Ids that are no longer pending are ignored. A queued request only gets marked and fails at
    // its first check, while the active one also has the child killed, which unblocks its pipe
    // I/O.
    void interrupt(const QUuid& id)
    {
        std::lock_guard guard(lock);
        if (!pending.contains(id))
            return;
        cancelled.insert(id);
        if (active == id && child)
            child->kill();
    }

    void stop()
    {
        std::lock_guard guard(lock);
        ++generation;
        if (child)
            child->kill();
    }

    // Leaves the core with no child and no pipes, so the next ensureStarted relaunches. Resetting
    // the child under the lock makes processId report 0 at once.
    void discard()
    {
        {
            std::lock_guard guard(lock);
            if (child)
                child->kill();
            child.reset();
        }
        closeQuietly(input);
        closeQuietly(output);
        buffer.clear();
        ready = false;
    }

    // ---- Start-up

    void launch(const QUuid& id, quint64 epoch)
    {
        // The pipes are close-on-exec so the parent's ends never leak into the child. The dup2
        // actions give the child plain stdin and stdout copies.
        int toChild[2] = {-1, -1};
        int fromChild[2] = {-1, -1};
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            fail(Code::unavailable);
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            closeQuietly(toChild[0]);
            closeQuietly(toChild[1]);
            fail(Code::unavailable);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        // The child's stderr is discarded.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Whatever the application has open (sockets, databases) stays out of the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        // Every signal is reset to default and nothing is masked in the child, so dispositions and
        // masks set in the application are not inherited. The new process group lets kill() reach
        // anything the child spawns.
        sigfillset(&defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        // argv[0] uses the filesystem encoding of the path; the other arguments are passed as
        // UTF-8.
        const QByteArray program = QFile::encodeName(executable);
        std::vector<QByteArray> argumentBytes{program};
        for (const QString& argument : arguments)
            argumentBytes.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& argument : argumentBytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (QByteArray& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        // Closes only the child's pipe ends and the spawn structures. The parent's ends are closed
        // separately on the failure paths.
        auto cleanUp = [&] {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
            closeQuietly(toChild[0]);
            closeQuietly(fromChild[1]);
        };

        {
            // Spawning under the lock means a concurrent stop or interrupt either comes first and
            // is caught here, or sees `child` afterwards and kills it.
            std::lock_guard guard(lock);
            if (epoch != generation || cancelled.contains(id)) {
                cleanUp();
                closeQuietly(toChild[1]);
                closeQuietly(fromChild[0]);
                throw CancelledError();
            }
            pid_t pid = 0;
            const int error = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
            if (error != 0) {
                cleanUp();
                closeQuietly(toChild[1]);
                closeQuietly(fromChild[0]);
                fail(Code::unavailable);
            }
            child = std::make_shared<Child>();
            child->pid = pid;
            startReaper(child);
            input = toChild[1];
            output = fromChild[0];
        }
        cleanUp();
        buffer.clear();

        // Non-blocking pipes let reads and writes be driven by poll steps, so no call can block
        // past the deadline.
        if (::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK) != 0
            || ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK) != 0)
            fail(Code::stopped);
        ignoreBrokenPipes();
    }

    // onExit is copied at launch time, so a later setOnExit only affects later children. The
    // callback runs on the reaper thread.
    void startReaper(std::shared_ptr<Child> launched)
    {
        std::function<void()> exited = onExit;
        std::thread([launched, exited] {
            siginfo_t info{};
            // WNOWAIT waits for the exit without collecting it, which keeps the pid reserved until
            // it is marked reaped under the mutex.
            while (::waitid(P_PID, id_t(launched->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
            {
                std::lock_guard guard(launched->mutex);
                int status = 0;
                while (::waitpid(launched->pid, &status, 0) < 0 && errno == EINTR) {
                }
                launched->reaped = true;
            }
            if (exited)
                exited();
        }).detach();
    }

    // A ready, still-running child is reused. Otherwise the state is discarded, the process is
    // relaunched and start-up lines are read until a ready line arrives. Every progress line
    // counts toward maxProgressLines.
    void ensureStarted(const QUuid& id, quint64 epoch, double deadline)
    {
        {
            std::lock_guard guard(lock);
            if (ready && child && child->running())
                return;
        }
        discard();
        const QFileInfo program(executable);
        if (!program.isFile() || !program.isExecutable())
            fail(Code::unavailable);
        launch(id, epoch);

        int progressLines = 0;
        for (;;) {
            const QJsonObject line = read(id, epoch, deadline);
            if (line.contains(QStringLiteral("file_index")) || line.contains(QStringLiteral("file_total"))) {
                const auto index = integral(line.value(QStringLiteral("file_index")));
                const auto total = integral(line.value(QStringLiteral("file_total")));
                // For example, index 3 with total 10 passes, while index 0, index 11 of 10, or a
                // total of 1001 fails.
                if (!index || !total || *index < 1 || *index > *total || *total > kMaxFileTotal)
                    fail(Code::invalidResponse);
                countProgress(progressLines);
                if (file)
                    file(int(*index), int(*total));
            } else if (line.value(QStringLiteral("transfer")).isString()) {
                const QString text = line.value(QStringLiteral("transfer")).toString();
                if (text.toUtf8().size() > kMaxTransferBytes)
                    fail(Code::invalidResponse);
                const std::optional<double> fraction = unitFraction(line, QStringLiteral("fraction"));
                countProgress(progressLines);
                if (transfer)
                    transfer(fraction, text);
            } else if (line.value(QStringLiteral("stage")).isString()) {
                static const QStringList stages{QStringLiteral("python"), QStringLiteral("dependencies"),
                                                QStringLiteral("source"), QStringLiteral("model"),
                                                QStringLiteral("verifying"), QStringLiteral("complete")};
                const QString stage = line.value(QStringLiteral("stage")).toString();
                if (!stages.contains(stage))
                    fail(Code::invalidResponse);
                const std::optional<double> progress = unitFraction(line, QStringLiteral("progress"));
                countProgress(progressLines);
                if (status)
                    status(stage, progress);
            } else if (line.value(QStringLiteral("ready")) == QJsonValue(true)
                       && line.value(QStringLiteral("protocol")) == QJsonValue(1)) {
                ready = true;
                return;
            } else {
                fail(Code::unavailable);
            }
        }
    }

    static void countProgress(int& lines)
    {
        if (++lines > maxProgressLines)
            fail(Code::invalidResponse);
    }

    // ---- Pipes

    // Waits up to one step for the descriptor; false when the step passed without it.
    bool waitFor(int fd, short events, const QUuid& id, quint64 epoch, double deadline)
    {
        checkCancelled(id, epoch);
        if (systemUptime() >= deadline)
            fail(Code::timedOut);
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, kWaitStepMs);
        if (result < 0) {
            if (errno == EINTR)
                return false;
            fail(Code::stopped);
        }
        return result > 0;
    }

    // Writes in pieces until the whole line is sent. Each wait step rechecks cancellation and the
    // deadline, and a zero-byte write counts as a dead pipe.
    void write(const QByteArray& line, const QUuid& id, quint64 epoch, double deadline)
    {
        if (input < 0)
            fail(Code::stopped);
        qsizetype written = 0;
        while (written < line.size()) {
            if (!waitFor(input, POLLOUT, id, epoch, deadline))
                continue;
            const ssize_t count = ::write(input, line.constData() + written, size_t(line.size() - written));
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                fail(Code::stopped);
            }
            if (count == 0)
                fail(Code::stopped);
            written += count;
        }
    }

    // Returns the next complete line as a JSON object. Bytes after the newline stay in `buffer`
    // for the next call, and the maxBuffered cap bounds data that never contains a newline.
    QJsonObject read(const QUuid& id, quint64 epoch, double deadline)
    {
        check(id, epoch, deadline);
        for (;;) {
            const qsizetype newline = buffer.indexOf('\n');
            if (newline >= 0) {
                const QByteArray line = buffer.left(newline);
                buffer.remove(0, newline + 1);
                if (line.size() > maxReplyLine)
                    fail(Code::invalidResponse);
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(line, &error);
                if (error.error != QJsonParseError::NoError || !document.isObject())
                    fail(Code::invalidResponse);
                return document.object();
            }
            if (output < 0)
                fail(Code::stopped);
            // Each unsuccessful step passes through waitFor's cancellation and deadline checks, so
            // this loop cannot spin past the deadline.
            while (!waitFor(output, POLLIN, id, epoch, deadline)) {
            }
            char bytes[kReadBytes];
            const ssize_t count = ::read(output, bytes, sizeof bytes);
            // End of file means the child closed its stdout, usually because it exited.
            if (count == 0)
                fail(Code::stopped);
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                fail(Code::stopped);
            }
            buffer.append(bytes, count);
            if (buffer.size() > maxBuffered)
                fail(Code::invalidResponse);
            check(id, epoch, deadline);
        }
    }

    // ---- One request

    QJsonObject body(const QUuid& id, quint64 epoch, double deadline, const std::optional<QJsonObject>& request)
    {
        check(id, epoch, deadline);
        {
            std::lock_guard guard(lock);
            active = id;
        }
        ensureStarted(id, epoch, deadline);
        if (!request) {
            check(id, epoch, deadline);
            return {};
        }
        QJsonObject object = *request;
        const QString idText = uuidText(id);
        object.insert(QStringLiteral("id"), idText);
        QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
        line.append('\n');
        // The size limit includes the trailing newline.
        if (line.size() > maxLine)
            fail(Code::invalidInput);
        write(line, id, epoch, deadline);
        const QJsonObject reply = read(id, epoch, deadline);
        const QJsonValue replyID = reply.value(QStringLiteral("id"));
        if (!replyID.isString() || replyID.toString() != idText || reply.contains(QStringLiteral("error")))
            fail(Code::invalidResponse);
        check(id, epoch, deadline);
        return reply;
    }
};

// The child's environment is fixed here from childEnvironment and never inherits the
// application's.
RuviWorker::RuviWorker(QString executable, QStringList arguments, Transfer transfer, File file, Status status)
    : m_core(std::make_shared<Core>())
{
    m_core->executable = std::move(executable);
    m_core->arguments = std::move(arguments);
    m_core->transfer = std::move(transfer);
    m_core->file = std::move(file);
    m_core->status = std::move(status);
    for (const QString& variable : childEnvironment())
        m_core->environment.push_back(variable.toUtf8());
}

// Runs the installation's virtual-environment interpreter in isolated mode (-I) without writing
// bytecode (-B).
RuviWorker::RuviWorker(const QString& installation, const QString& resources, std::function<void()> onExit)
    : RuviWorker(installation + QStringLiteral("/venv/bin/python3"),
                 {QStringLiteral("-I"), QStringLiteral("-B"), resources + QStringLiteral("/worker.py"),
                  QStringLiteral("--installation"), installation})
{
    setOnExit(std::move(onExit));
}

RuviWorker::~RuviWorker()
{
    // Queued and running bodies see the new generation within one wait step, fail with a
    // cancellation and close the pipes; the last of them releases the core.
    m_core->stop();
}

void RuviWorker::setOnExit(std::function<void()> onExit)
{
    std::lock_guard guard(m_core->lock);
    m_core->onExit = std::move(onExit);
}

void RuviWorker::stop() { m_core->stop(); }

// Returns 0 when there is no child or when it has already been reaped.
qint64 RuviWorker::processId() const
{
    std::lock_guard guard(m_core->lock);
    if (!m_core->child || !m_core->child->running())
        return 0;
    return m_core->child->pid;
}

// A fixed minimal environment; the HF_HUB settings keep the Hugging Face hub offline and without
// telemetry.
QStringList RuviWorker::childEnvironment()
{
    return {QStringLiteral("PATH=/usr/bin:/bin"),
            QStringLiteral("HOME=") + QDir::homePath(),
            QStringLiteral("TMPDIR=") + QDir::tempPath(),
            QStringLiteral("LANG=en_US.UTF-8"),
            QStringLiteral("PYTHONNOUSERSITE=1"),
            QStringLiteral("PYTHONDONTWRITEBYTECODE=1"),
            QStringLiteral("HF_HUB_OFFLINE=1"),
            QStringLiteral("HF_HUB_DISABLE_TELEMETRY=1"),
            QStringLiteral("TOKENIZERS_PARALLELISM=false")};
}

// Refuses blank text and any text or context longer than maxTextBytes in UTF-8.
void RuviWorker::validateInput(const QString& text, const QString& context)
{
    if (text.trimmed().isEmpty() || text.toUtf8().size() > maxTextBytes || context.toUtf8().size() > maxTextBytes)
        fail(Code::invalidInput);
}

QCoro::Task<QJsonObject> RuviWorker::perform(std::optional<QJsonObject> request, double timeout, CancelToken token)
{
    // The timeout must lie in (0, 3600] seconds and is measured on systemUptime.
    if (!std::isfinite(timeout) || timeout <= 0 || timeout > 3600)
        fail(Code::invalidInput);
    const QUuid id = QUuid::createUuid();
    quint64 epoch = 0;
    {
        std::lock_guard guard(m_core->lock);
        // The id is registered as pending before the job is queued, so a cancellation arriving
        // while it waits in the queue is still honoured.
        if (m_core->pending.size() >= maxPending)
            fail(Code::unavailable);
        m_core->pending.insert(id);
        epoch = m_core->generation;
    }
    const double deadline = systemUptime() + timeout;

    std::shared_ptr<Core> core = m_core;
    const auto registration = token.onCancel([core, id] { core->interrupt(id); });

    auto outcome = std::make_shared<detail::DetachedOutcome<QJsonObject>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // Every job calls finish and then releases the future, whatever the outcome. Any failure,
    // including a cancellation, discards the child.
    core->queue.async([core, id, epoch, deadline, request = std::move(request), outcome, promise] {
        try {
            outcome->value = core->body(id, epoch, deadline, request);
        } catch (...) {
            core->discard();
            outcome->error = core->normalized(std::current_exception(), id, epoch);
        }
        core->finish(id);
        promise->finish();
    });
    QCoro::Task<QJsonObject> waiting = detail::awaitDetached<QJsonObject>(std::move(future), std::move(outcome));
    QJsonObject reply = co_await std::move(waiting);
    co_return reply;
}

// Runs an empty request, which only starts the child and waits until it reports ready.
QCoro::Task<> RuviWorker::prepare(double timeout, CancelToken token)
{
    QCoro::Task<QJsonObject> performing = perform(std::nullopt, timeout, std::move(token));
    co_await std::move(performing);
}

// The reply must hold a score in [0, 1] and an integer input_tokens between 1 and kMaxReplyTokens.
// Otherwise the worker is stopped, which bumps the generation and cancels other pending requests,
// and invalidResponse is thrown.
QCoro::Task<double> RuviWorker::predict(QString text, QString context, double timeout, CancelToken token)
{
    validateInput(text, context);
    QJsonObject request{{QStringLiteral("op"), QStringLiteral("predict")},
                        {QStringLiteral("text"), text},
                        {QStringLiteral("context"), context}};
    QCoro::Task<QJsonObject> performing = perform(std::move(request), timeout, std::move(token));
    const QJsonObject reply = co_await std::move(performing);
    const QJsonValue score = reply.value(QStringLiteral("score"));
    const std::optional<qint64> tokens = integral(reply.value(QStringLiteral("input_tokens")));
    const bool validScore = score.isDouble() && std::isfinite(score.toDouble()) && score.toDouble() >= 0
        && score.toDouble() <= 1;
    if (!validScore || !tokens || *tokens < 1 || *tokens > kMaxReplyTokens) {
        stop();
        fail(Code::invalidResponse);
    }
    co_return score.toDouble();
}

} // namespace cw
