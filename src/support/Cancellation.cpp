/*
 * CancelToken copies share one state: an atomic flag plus callbacks keyed by increasing id.
 * cancel() sets the flag under the mutex, then runs the callbacks outside it. A Registration
 * erases its callback by id through a weak pointer. TaskHandle::run awaits the task, logs any
 * exception, marks it done and resumes the coroutines that awaited finished().
 */
#include "support/Cancellation.h"

#include <QDebug>

#include <map>

namespace cw {

struct CancelToken::Registration::State {
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};

CancelToken::CancelToken() : m_state(std::make_shared<Registration::State>()) {}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled.load(std::memory_order_acquire);
}

void CancelToken::cancel()
{
    std::map<quint64, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        // The exchange makes a second cancel() return at once, so callbacks run only once.
        if (m_state->cancelled.exchange(true))
            return;
        // Callbacks are taken out and run unlocked: one that calls onCancel() or reset() on this
        // token would otherwise lock the non-recursive mutex twice.
        callbacks.swap(m_state->callbacks);
    }
    for (auto& [id, callback] : callbacks)
        callback();
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const
{
    Registration registration;
    {
        std::lock_guard lock(m_state->mutex);
        // Checked under the lock, so a callback is either stored before cancel() takes the list or
        // run here, never lost.
        if (!m_state->cancelled.load()) {
            registration.m_state = m_state;
            registration.m_id = m_state->nextId++;
            m_state->callbacks.emplace(registration.m_id, std::move(callback));
            return registration;
        }
    }
    // The returned registration is empty: no state and id 0.
    callback();
    return registration;
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id)
{
    other.m_id = 0;
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancelToken::Registration::~Registration() { reset(); }

void CancelToken::Registration::reset()
{
    // Once cancel() has taken the list, erasing finds nothing and cannot stop a callback already
    // running.
    if (auto state = m_state.lock()) {
        std::lock_guard lock(state->mutex);
        state->callbacks.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}

void TaskHandle::cancel()
{
    if (m_state)
        m_state->token.cancel();
}

bool TaskHandle::isRunning() const { return m_state && !m_state->done; }

CancelToken TaskHandle::token() const { return m_state ? m_state->token : CancelToken(); }

void TaskHandle::launch(QCoro::Task<> task)
{
    // The wrapper runs detached; QCoro keeps its frame alive until it finishes.
    run(m_state, std::move(task));
}

QCoro::Task<> TaskHandle::run(std::shared_ptr<State> state, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning("task ended with an exception: %s", error.what());
    } catch (...) {
        qWarning("task ended with an unknown exception");
    }
    // Waiters are moved out first, so a resumed coroutine that awaits finished() again sees done
    // and does not suspend.
    state->done = true;
    auto waiters = std::move(state->waiters);
    for (auto waiter : waiters)
        waiter.resume();
}

namespace {
struct FinishAwaiter {
    // Keeps the state alive while suspended, so the done and waiters pointers stay valid.
    std::shared_ptr<void> keep;
    bool* done;
    std::vector<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<> TaskHandle::finished() const
{
    if (!m_state)
        co_return;
    auto state = m_state;
    // A named awaiter: g++ 12 destroys a brace-initialised temporary in co_await twice.
    FinishAwaiter awaiter{state, &state->done, &state->waiters};
    co_await std::move(awaiter);
}

} // namespace cw
