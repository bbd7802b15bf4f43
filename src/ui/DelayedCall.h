#pragma once

#include "support/Cancellation.h"
#include "support/Clock.h"

#include <functional>
#include <memory>

namespace cw {

// One pending piece of work that runs after a delay on the injected clock, on the thread that
// started it. Starting again or cancelling drops the pending call; destroying the object
// cancels it too, so a callback never outlives its owner.
class DelayedCall {
public:
    explicit DelayedCall(std::shared_ptr<Clock> clock = Clock::system());
    ~DelayedCall();
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    void start(qint64 milliseconds, std::function<void()> callback);
    void cancel();
    bool isPending() const { return m_pending; }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }

private:
    std::shared_ptr<Clock> m_clock;
    TaskHandle m_task;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_pending = false;
};

} // namespace cw
