/*
 * Keeps one process-wide State behind a mutex. The State holds a count per event name, the last
 * event name, the time the session started, and a list of timestamped recent events. begin clears
 * the counts and the recent list and stamps the start time. record increments a count and appends
 * a recent line, dropping lines past recentLimit. snapshot turns the State into report text.
 * setClock replaces the time source that begin and record read.
 */
#include "core/RuviGateDiagnostics.h"

#include "support/DateText.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <mutex>
#include <optional>

namespace cw {

namespace {

struct State {
    std::mutex lock;
    QHash<QString, qint64> counts;
    QString last = QStringLiteral("idle");
    std::optional<QDateTime> started;
    QStringList recent;
    std::shared_ptr<Clock> clock = Clock::system();
};

State& state()
{
    // A function-local static is built once, on first use, and shared by every call that follows.
    static State instance;
    return instance;
}

} // namespace

void RuviGateDiagnostics::begin()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.counts.clear();
    s.last = QStringLiteral("idle");
    s.started = s.clock->now();
    s.recent.clear();
}

void RuviGateDiagnostics::record(RuviGateEvent event)
{
    State& s = state();
    // The raw name is computed before the lock is taken, so the lock is held only while the State
    // is changed.
    const QString raw = rawValue(event);
    std::lock_guard guard(s.lock);
    s.counts[raw] += 1;
    s.last = raw;
    s.recent.append(dates::isoText(s.clock->now()) + QLatin1Char(' ') + raw);
    // Trimming from the front drops the oldest line first, so the list always holds the
    // recentLimit newest events.
    while (s.recent.size() > recentLimit)
        s.recent.removeFirst();
}

QString RuviGateDiagnostics::snapshot()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // Only begin sets started. Events recorded before any begin are counted, but this sentence is
    // all that is reported.
    if (!s.started)
        return QStringLiteral("No listening session in this process. Counters are not persisted across restarts.");
    QStringList countLines;
    // Walking every case lists events that never happened with a count of 0, in declaration order.
    for (const RuviGateEvent event : allCases<RuviGateEvent>()) {
        const QString raw = rawValue(event);
        countLines.append(raw + QStringLiteral(": ") + QString::number(s.counts.value(raw, 0)));
    }
    return QStringLiteral("Session started: ") + dates::isoText(*s.started) + QLatin1Char('\n')
        + QStringLiteral("Last event: ") + s.last + QLatin1Char('\n') + countLines.join(QLatin1Char('\n'))
        + QStringLiteral("\nRecent events (maximum 32):\n") + s.recent.join(QLatin1Char('\n'))
        + QStringLiteral("\nCounts are events/state transitions, not unique questions; no transcript content is "
                         "collected.");
}

void RuviGateDiagnostics::setClock(std::shared_ptr<Clock> clock)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // A null clock falls back to the system clock.
    s.clock = clock ? std::move(clock) : Clock::system();
}

} // namespace cw
