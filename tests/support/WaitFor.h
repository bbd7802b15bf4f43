#pragma once

// QCoro::waitFor (0.8) never returns when the task throws: its helper coroutine ends with
// the exception and the nested event loop is never told to quit. This one catches inside
// the coroutine and rethrows in the caller, so a test sees the exception.

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace cw::test {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& value,
                      std::exception_ptr& error)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace(true);
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace detail

template <typename T>
T waitFor(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    QCoro::waitFor(detail::capture<T>(std::move(task), value, error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace cw::test
