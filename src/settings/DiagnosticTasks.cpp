#include "settings/DiagnosticTasks.h"

#include "support/Detached.h"

namespace cw {

QCoro::Task<DiagnosticBundle::Scan> scanInBackground(std::function<DiagnosticBundle::Scan()> scan)
{
    co_return co_await runDetached([scan = std::move(scan)] { return scan(); });
}

QCoro::Task<QString> textInBackground(std::function<QString()> make)
{
    co_return co_await runDetached([make = std::move(make)] { return make(); });
}

QCoro::Task<bool> succeedsInBackground(std::function<void()> work)
{
    try {
        co_await runDetached([work = std::move(work)] { work(); });
    } catch (...) {
        co_return false;
    }
    co_return true;
}

} // namespace cw
