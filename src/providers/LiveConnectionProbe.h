#pragma once

#include "core/LiveProvider.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace cw {

// Tests a live service key by opening one real session and closing it again.
namespace LiveConnectionProbe {

inline const QString closedBeforeReadyMessage = QStringLiteral("Speech connection closed before the session was ready.");

// Connects `provider` with an empty context and waits, up to `timeoutSeconds`, until it is
// ready or has failed. Returns when the session was ready and nothing failed; otherwise
// throws SidekinError with the provider's failure (or the start-up time-out message), or
// CancelledError when `token` is cancelled. The provider's onEvent belongs to the probe for
// the whole run and is cleared, and the provider disconnected, before it returns or throws.
QCoro::Task<> run(LiveProvider& provider, double timeoutSeconds = 25,
                  std::shared_ptr<Clock> clock = Clock::system(), CancelToken token = {});

} // namespace LiveConnectionProbe

} // namespace cw
