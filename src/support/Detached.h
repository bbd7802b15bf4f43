#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace cw {

namespace detail {

template <typename R>
struct DetachedOutcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
};

template <typename R>
QCoro::Task<R> awaitDetached(QFuture<void> future, std::shared_ptr<DetachedOutcome<R>> outcome)
{
    co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

} // namespace detail

// Runs a blocking function on the global thread pool and resumes the awaiting coroutine on
// its own thread with the result, rethrowing whatever the function threw. The function runs
// to its end even when nobody awaits it any more, so it must own everything it touches.
// (Not a coroutine itself: the function is moved to the pool before anything suspends.)
template <typename F>
auto runDetached(F function) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto outcome = std::make_shared<detail::DetachedOutcome<R>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([function = std::move(function), outcome, promise]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                function();
            else
                outcome->value.emplace(function());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->finish();
    });
    return detail::awaitDetached<R>(std::move(future), std::move(outcome));
}

} // namespace cw
