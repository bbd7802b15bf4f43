#pragma once

#include <QCoroTask>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace cw {

// A shared cancellation flag. Copies share one state, so whoever holds a copy can cancel
// and every holder sees it. Callbacks registered with onCancel run once, on the thread
// that cancels (or at once when the token is already cancelled).
class CancelToken {
public:
    CancelToken();

    bool isCancelled() const;
    void cancel();

    class Registration {
    public:
        Registration() = default;
        Registration(Registration&&) noexcept;
        Registration& operator=(Registration&&) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancelToken;
        struct State;
        std::weak_ptr<State> m_state;
        quint64 m_id = 0;
    };

    // Keep the returned registration alive as long as the callback may run.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    bool operator==(const CancelToken& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<Registration::State> m_state;
};

// Owns one running coroutine and its cancellation token. The coroutine receives the token
// and is expected to check it after every co_await; cancel() only sets it (registered
// callbacks abort in-flight replies, processes and timers). Destroying the handle does not
// stop the task: call cancel() first when that is what you mean.
class TaskHandle {
public:
    TaskHandle() = default;

    // The body (a lambda, usually) is kept alive until its coroutine finishes: a coroutine
    // lambda reads its captures through the lambda object, even after its first suspension.
    template <typename F>
    static TaskHandle start(F&& body)
    {
        TaskHandle handle;
        handle.m_state = std::make_shared<State>();
        handle.launch(keepAlive(std::decay_t<F>(std::forward<F>(body)), handle.m_state->token));
        return handle;
    }

    void cancel();
    bool isValid() const { return m_state != nullptr; }
    bool isRunning() const;
    CancelToken token() const;

    // Completes when the task has finished (at once when it already has or never ran).
    QCoro::Task<> finished() const;

private:
    struct State {
        CancelToken token;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    template <typename F>
    static QCoro::Task<> keepAlive(F body, CancelToken token)
    {
        co_await body(std::move(token));
    }
    void launch(QCoro::Task<> task);
    static QCoro::Task<> run(std::shared_ptr<State> state, QCoro::Task<> task);

    std::shared_ptr<State> m_state;
};

} // namespace cw
