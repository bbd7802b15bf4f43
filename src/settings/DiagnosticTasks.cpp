#include "settings/DiagnosticTasks.h"

#include "support/Detached.h"

namespace cw {

QCoro::Task<DiagnosticBundle::Scan> scanInBackground(std::function<DiagnosticBundle::Scan()> scan)
{
    // Temporaries inside a co_await expression are destroyed twice by GCC 12: every
    // awaited task is made in a statement of its own.
    auto task = runDetached(std::move(scan));
    co_return co_await task;
}

QCoro::Task<QString> textInBackground(std::function<QString()> make)
{
    auto task = runDetached(std::move(make));
    co_return co_await task;
}

QCoro::Task<bool> succeedsInBackground(std::function<void()> work)
{
    auto task = runDetached(std::move(work));
    try {
        co_await task;
    } catch (...) {
        co_return false;
    }
    co_return true;
}

} // namespace cw
