/*
 * Gate keeps its state behind a shared_ptr, so copies share one gate. open() queues each waiter's
 * resumption on the application object, and wait() reads the error only after resuming.
 */
#include "Gate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace cw::test {

namespace {

struct GateAwaiter {
    bool* open;
    std::vector<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return *open; }
    void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

void Gate::open(std::exception_ptr error)
{
    // A second open() is ignored, including its error.
    if (m_state->open)
        return;
    m_state->open = true;
    m_state->error = std::move(error);
    for (std::coroutine_handle<> handle : std::exchange(m_state->waiters, {}))
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<> Gate::wait() const
{
    // The copy keeps the state alive if the Gate is destroyed while a waiter is suspended.
    const std::shared_ptr<State> state = m_state;
    GateAwaiter awaiter{&state->open, &state->waiters};
    co_await std::move(awaiter);
    if (state->error)
        std::rethrow_exception(state->error);
}

} // namespace cw::test
