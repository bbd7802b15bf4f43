#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace cw {

// Runs blocking `work` on `pool` and resumes the awaiting coroutine on its own thread with
// the result, or rethrows there what `work` threw (any exception type, unlike QFuture).
// `work` must not own anything whose destruction waits for `pool`.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> blockingCall(QThreadPool* pool, Work work)
{
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        // Named before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
        QFuture<std::exception_ptr> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            try {
                work();
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await future;
        if (error)
            std::rethrow_exception(error);
    } else {
        using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
        QFuture<Outcome> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            try {
                return Outcome(work(), nullptr);
            } catch (...) {
                return Outcome(std::nullopt, std::current_exception());
            }
        });
        Outcome outcome = co_await future;
        if (outcome.second)
            std::rethrow_exception(outcome.second);
        co_return std::move(*outcome.first);
    }
}

} // namespace cw
