#pragma once

#include "support/Cancellation.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <mutex>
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

// Threads for work that may be abandoned: one that is left running does not take a thread
// that the next piece of work needs.
QThreadPool* abandonablePool();

// Runs blocking `work` on a thread of its own and resumes the awaiting coroutine with its
// result, or with `onCancel` thrown as soon as `token` is cancelled. Work that cannot be
// interrupted (a parser deep in a hostile file) then runs to its end unobserved and its
// result is dropped. `work` must own everything it touches.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> abandonableCall(Work work, CancelToken token, std::exception_ptr onCancel)
{
    using Result = std::invoke_result_t<Work>;
    struct State {
        std::mutex mutex;
        bool settled = false;
        bool cancelled = false;
        std::optional<Result> value;
        std::exception_ptr error;
        QPromise<void> promise;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<void> future = state->promise.future();
    abandonablePool()->start([state, work = std::move(work)]() mutable {
        std::optional<Result> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(state->mutex);
        if (state->settled)
            return;
        state->settled = true;
        state->value = std::move(value);
        state->error = error;
        state->promise.finish();
    });
    const CancelToken::Registration registration = token.onCancel([state] {
        const std::lock_guard lock(state->mutex);
        if (state->settled)
            return;
        state->settled = true;
        state->cancelled = true;
        state->promise.finish();
    });
    co_await future;
    if (state->cancelled)
        std::rethrow_exception(onCancel);
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

} // namespace cw
