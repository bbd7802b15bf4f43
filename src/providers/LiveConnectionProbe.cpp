/*
 * Probes a live provider by installing its own onEvent handler and connecting. It then polls every
 * 50 ms until the handler records readiness or a failure, or until the deadline passes. Finally it
 * clears the handler, disconnects, and turns what it saw into a return or an exception.
 */
#include "providers/LiveConnectionProbe.h"

#include "core/SidekinError.h"
#include "providers/LiveProtocol.h"
#include "support/CancelledError.h"

#include <cmath>
#include <optional>

namespace cw::LiveConnectionProbe {

namespace {

constexpr qint64 pollMs = 50;

struct Observed {
    bool ready = false;
    std::optional<QString> failure;
};

} // namespace

QCoro::Task<> run(LiveProvider& provider, double timeoutSeconds, std::shared_ptr<Clock> clock, CancelToken token)
{
    if (!clock)
        clock = Clock::system();
    // Held by a shared pointer so that the handler closure and the coroutine share one record.
    auto observed = std::make_shared<Observed>();
    provider.onEvent = [observed](const LiveEvent& event) {
        // The branch order matters: a Closed after Ready is ignored, while a Failed counts even
        // after Ready and still makes run() throw.
        if (const auto* failed = event.as<LiveEvent::Failed>())
            observed->failure = failed->message;
        else if (event.as<LiveEvent::Closed>() && !observed->ready)
            observed->failure = closedBeforeReadyMessage;
        else if (event.as<LiveEvent::Ready>())
            observed->ready = true;
    };
    provider.connect(QString());

    // A non-finite timeout becomes 0, so the loop ends on its first check unless connect() already
    // produced Ready or a failure.
    const double deadline = clock->uptime() + (std::isfinite(timeoutSeconds) ? timeoutSeconds : 0);
    bool cancelled = false;
    while (!observed->ready && !observed->failure && clock->uptime() < deadline) {
        const bool slept = co_await clock->sleep(pollMs, token);
        if (!slept) {
            cancelled = true;
            break;
        }
    }

    // Cleared first, so the events of the closing itself never count.
    provider.onEvent = nullptr;
    co_await provider.disconnect();
    if (cancelled || token.isCancelled())
        throw CancelledError();
    if (observed->ready && !observed->failure)
        co_return;
    throw SidekinError(observed->failure.value_or(LiveProtocol::startupTimeoutMessage));
}

} // namespace cw::LiveConnectionProbe
