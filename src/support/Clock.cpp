#include "support/Clock.h"

#include <QPointer>
#include <QTimer>

#include <ctime>

namespace cw {

double systemUptime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

namespace {

// Suspends until a single-shot timer fires or the token is cancelled, whichever is first.
struct TimerSleepAwaiter {
    qint64 milliseconds;
    CancelToken token;
    bool completed = false;
    std::unique_ptr<QTimer> timer{};
    CancelToken::Registration registration{};

    bool await_ready() const noexcept { return milliseconds <= 0 || token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        auto fired = std::make_shared<bool>(false);
        QObject::connect(timer.get(), &QTimer::timeout, [this, handle, fired] {
            if (*fired)
                return;
            *fired = true;
            completed = true;
            handle.resume();
        });
        QPointer<QTimer> guard(timer.get());
        // Cancellation may come from another thread: hop to the timer's thread to resume.
        registration = token.onCancel([guard, handle, fired] {
            if (!guard)
                return;
            QMetaObject::invokeMethod(guard.data(), [guard, handle, fired] {
                if (!guard || *fired)
                    return;
                *fired = true;
                guard->stop();
                handle.resume();
            }, Qt::QueuedConnection);
        });
        timer->start(int(std::min<qint64>(milliseconds, INT_MAX)));
    }

    bool await_resume()
    {
        registration.reset();
        if (milliseconds <= 0)
            return !token.isCancelled();
        return completed;
    }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    double uptime() const override { return systemUptime(); }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancelToken token) override
    {
        // A named awaiter: g++ 12 destroys a temporary in "co_return co_await T{...}" twice.
        TimerSleepAwaiter awaiter{milliseconds, token};
        const bool completed = co_await std::move(awaiter);
        co_return completed;
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

struct ManualSleepAwaiter {
    ManualClock* clock;
    qint64 deadline;
    CancelToken token;
    bool result = false;
    CancelToken::Registration registration{};
    std::multimap<std::pair<qint64, quint64>, ManualClock::Sleeper>::iterator entry{};

    bool await_ready() const noexcept { return token.isCancelled() || deadline <= clock->m_elapsedMs; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        entry = clock->m_sleepers.emplace(std::pair(deadline, clock->m_sequence++),
                                          ManualClock::Sleeper{handle, &result});
        auto* self = this;
        registration = token.onCancel([self, handle] {
            // Tests cancel on the thread that drives the clock, so resuming here is safe.
            self->clock->m_sleepers.erase(self->entry);
            self->result = false;
            handle.resume();
        });
    }

    bool await_resume()
    {
        registration.reset();
        if (token.isCancelled())
            return false;
        return deadline <= clock->m_elapsedMs;
    }
};

ManualClock::ManualClock(QDateTime start, double uptime) : m_start(std::move(start)), m_startUptime(uptime) {}

ManualClock::~ManualClock()
{
    // Sleepers still waiting are abandoned; their frames belong to detached tasks.
    m_sleepers.clear();
}

QDateTime ManualClock::now() const { return m_start.addMSecs(m_elapsedMs); }

double ManualClock::uptime() const { return m_startUptime + double(m_elapsedMs) / 1000.0; }

QCoro::Task<bool> ManualClock::sleep(qint64 milliseconds, CancelToken token)
{
    // A named awaiter: g++ 12 destroys a temporary in "co_return co_await T{...}" twice.
    ManualSleepAwaiter awaiter{this, m_elapsedMs + std::max<qint64>(milliseconds, 0), token};
    const bool completed = co_await std::move(awaiter);
    co_return completed;
}

void ManualClock::advance(qint64 milliseconds)
{
    const qint64 target = m_elapsedMs + std::max<qint64>(milliseconds, 0);
    // Wake sleepers one at a time, moving time to each deadline, so a woken task that
    // sleeps again within the same advance is woken at the right moment too.
    while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= target) {
        auto it = m_sleepers.begin();
        m_elapsedMs = std::max(m_elapsedMs, it->first.first);
        auto sleeper = it->second;
        m_sleepers.erase(it);
        *sleeper.result = true;
        sleeper.handle.resume();
    }
    m_elapsedMs = target;
}

} // namespace cw
