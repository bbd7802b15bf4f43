#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace cw::test {

// Something a scripted operation waits for until the test opens it. Waiters resume on the
// event loop, never inside open(). Opening with an error makes every wait throw it.
class Gate {
public:
    Gate() : m_state(std::make_shared<State>()) {}

    void open(std::exception_ptr error = nullptr);
    bool isOpen() const { return m_state->open; }
    int waiting() const { return int(m_state->waiters.size()); }
    // Completes at once when open.
    QCoro::Task<> wait() const;

private:
    struct State {
        bool open = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> m_state;
};

} // namespace cw::test
