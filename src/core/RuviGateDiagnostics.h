#pragma once

#include "core/RuviGateEvent.h"
#include "support/Clock.h"

#include <QString>

#include <memory>

namespace cw {

// Process-wide counts of the question gate's events for the diagnostic report: how often
// each event happened since the listening session began, the last one and the 32 newest.
// Only event names and times are kept, never transcript text. Nothing is persisted.
// Every operation takes one lock, so any thread may record.
class RuviGateDiagnostics {
public:
    static constexpr int recentLimit = 32;

    // Opens a new counting period: counts and recent events are dropped.
    static void begin();
    static void record(RuviGateEvent event);
    // The report section; a fixed sentence when no period was begun in this process.
    static QString snapshot();

    // Where dates come from (the system clock unless a test sets another; null restores it).
    static void setClock(std::shared_ptr<Clock> clock);
};

} // namespace cw
