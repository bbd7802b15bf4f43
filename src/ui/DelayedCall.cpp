/*
 * Runs a callback once after a delay on the injected Clock through a coroutine task; the coroutine
 * checks the token and a shared alive flag, so nothing runs after cancel() or destruction.
 */
#include "ui/DelayedCall.h"

namespace cw {

DelayedCall::DelayedCall(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

DelayedCall::~DelayedCall()
{
    *m_alive = false;
    m_task.cancel();
}

void DelayedCall::start(qint64 milliseconds, std::function<void()> callback)
{
    cancel();
    m_pending = true;
    std::weak_ptr<bool> alive = m_alive;
    DelayedCall* self = this;
    m_task = TaskHandle::start([clock = m_clock, milliseconds, callback = std::move(callback), alive,
                                self](CancelToken token) -> QCoro::Task<> {
        const bool elapsed = co_await clock->sleep(milliseconds, token);
        if (!elapsed || token.isCancelled())
            co_return;
        auto stillThere = alive.lock();
        if (!stillThere || !*stillThere)
            co_return;
        // Cleared before the callback, so a callback that calls start() again leaves isPending()
        // true.
        self->m_pending = false;
        callback();
    });
}

void DelayedCall::cancel()
{
    m_pending = false;
    if (m_task.isValid())
        m_task.cancel();
    m_task = {};
}

} // namespace cw
