#pragma once

#include "support/Cancellation.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cw {

// One child process of the question-detection worker, spoken to in JSON lines over its
// standard input and output. The child starts on first use and must send zero or more
// progress lines and then {"ready": true, "protocol": 1}; after that every request gets
// exactly one reply line. Requests run one at a time on the worker's own thread, each under
// a deadline (queue wait and start-up included) and cancellable by its caller; any failed,
// cancelled or timed-out request kills the child, and the next request starts a new one.
//
// The child gets exactly the environment of childEnvironment() (no key of ours reaches it),
// only its two pipes (every other descriptor is closed on exec), its own process group
// (killed as a whole on stop) and standard error on the null device.
//
// Callable from any thread; results resume the awaiting coroutine on its own thread.
class RuviWorker {
public:
    using Transfer = std::function<void(std::optional<double> fraction, const QString& text)>;
    using File = std::function<void(int index, int total)>;
    using Status = std::function<void(const QString& stage, std::optional<double> progress)>;

    static constexpr int maxLine = 131072;          // request line, newline included
    static constexpr int maxReplyLine = 4096;       // reply or progress line, newline excluded
    static constexpr int maxBuffered = 8192;        // unconsumed output after a read
    static constexpr int maxPending = 8;            // requests registered at once
    static constexpr int maxProgressLines = 9999;   // before the handshake
    static constexpr int maxTextBytes = 65536;      // predict text and context, each

    RuviWorker(QString executable, QStringList arguments, Transfer transfer = {}, File file = {},
               Status status = {});
    // The installation's "venv/bin/python3" running the resources' "worker.py".
    RuviWorker(const QString& installation, const QString& resources, std::function<void()> onExit);
    ~RuviWorker();
    RuviWorker(const RuviWorker&) = delete;
    RuviWorker& operator=(const RuviWorker&) = delete;

    // Called on a background thread whenever a child of this worker ends (exit, crash, kill).
    void setOnExit(std::function<void()> onExit);

    // Starts the child when needed and waits for its handshake.
    QCoro::Task<> prepare(double timeout = 120, CancelToken token = {});
    // The model's question score (0...1) for a text.
    QCoro::Task<double> predict(QString text, QString context, double timeout = 15, CancelToken token = {});
    // Kills the child; every request registered before the call fails with CancelledError.
    // Requests made afterwards start a new child.
    void stop();

    // The running child's process id, 0 when there is none.
    qint64 processId() const;
    // The nine variables every child gets, and nothing else.
    static QStringList childEnvironment();

    // Throws RuviRuntimeError(invalidInput) unless the text has something besides white space
    // and the text and the context have at most 65536 UTF-8 bytes each.
    static void validateInput(const QString& text, const QString& context);

private:
    struct Core;
    QCoro::Task<QJsonObject> perform(std::optional<QJsonObject> request, double timeout, CancelToken token);

    std::shared_ptr<Core> m_core;
};

} // namespace cw
