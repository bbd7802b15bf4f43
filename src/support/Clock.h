#pragma once

#include "support/Cancellation.h"

#include <QCoroTask>
#include <QDateTime>

#include <coroutine>
#include <map>
#include <memory>

namespace cw {

// Seconds on the monotonic clock (time since boot, excluding nothing we can control).
double systemUptime();

// The time source every component takes by injection, so tests can drive long time-outs
// in milliseconds without sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;  // wall-clock time, UTC
    virtual double uptime() const = 0;  // seconds, monotonic

    // Completes after `milliseconds`, or earlier when `token` is cancelled.
    // Returns true when the whole time passed, false when cancelled.
    virtual QCoro::Task<bool> sleep(qint64 milliseconds, CancelToken token = {}) = 0;

    // The real clock, shared by the whole process.
    static std::shared_ptr<Clock> system();
};

// A clock that only moves when told to. Sleepers wake, in deadline order, inside advance().
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC),
                         double uptime = 1000.0);
    ~ManualClock() override;

    QDateTime now() const override;
    double uptime() const override;
    QCoro::Task<bool> sleep(qint64 milliseconds, CancelToken token = {}) override;

    void advance(qint64 milliseconds);
    int pendingSleepers() const { return int(m_sleepers.size()); }

private:
    struct Sleeper {
        std::coroutine_handle<> handle;
        bool* result;
    };
    friend struct ManualSleepAwaiter;

    qint64 m_elapsedMs = 0;
    QDateTime m_start;
    double m_startUptime;
    quint64 m_sequence = 0;
    std::multimap<std::pair<qint64, quint64>, Sleeper> m_sleepers;
};

} // namespace cw
