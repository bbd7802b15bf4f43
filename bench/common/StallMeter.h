#pragma once

// Measures the interface thread's stalls as a user feels them. A heartbeat timer ticks every
// few milliseconds on the GUI thread; whenever anything keeps the thread busy (an event, a
// timer callback, a paint, several of them back to back, or work the benchmark calls
// directly), the next tick comes late, and the gap between two ticks is the time during
// which the interface (the overlay included) could not answer. Counting gaps rather than
// event-loop passes sees timer callbacks and splits nothing that the user feels as one stall.
//
// Only the stretches between start() and stop() count, so a benchmark's own bookkeeping does
// not. While running, drive the work through the event loop (spin(), or events the work
// posts); work called directly from the benchmark is counted through measure().

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace cw::bench {

class StallMeter {
public:
    explicit StallMeter(int periodMs = 2)
        : m_periodNs(qint64(periodMs) * 1000000)
    {
        m_heartbeat.setTimerType(Qt::PreciseTimer);
        m_heartbeat.setInterval(periodMs);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
    }

    void start()
    {
        m_last = m_clock.nsecsElapsed();
        m_lastCpu = threadCpuNs();
        m_heartbeat.start();
    }
    // The stretch since the last tick counts too: it ended with the thread free again.
    void stop()
    {
        if (!m_heartbeat.isActive())
            return;
        tick();
        m_heartbeat.stop();
    }
    void reset()
    {
        m_gaps.clear();
        m_cpu.clear();
    }

    // Work the benchmark calls itself: it holds the thread as long as it runs, together with
    // whatever the thread was doing since the last tick.
    template <typename F> void measure(F&& work)
    {
        const bool running = m_heartbeat.isActive();
        if (!running) {
            m_last = m_clock.nsecsElapsed();
            m_lastCpu = threadCpuNs();
        }
        work();
        tick();
        if (!running) {
            m_last = m_clock.nsecsElapsed();
            m_lastCpu = threadCpuNs();
        }
    }

    // Runs the event loop for `ms` milliseconds (the heartbeat counts when started).
    static void spin(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Runs the event loop until `done` holds or `timeoutMs` passed; whether it holds. It waits
    // idle between looks, as the program waits: a loop that polls would hold the thread, and
    // its polling would count as the measured turns' processor time.
    template <typename P> static bool spinUntil(P&& done, int timeoutMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > timeoutMs)
                return false;
            spin(2);
        }
        return true;
    }

    // A stall is the part of a gap beyond the heartbeat's own period.
    size_t count() const { return m_gaps.size(); }
    double longestMs() const { return m_gaps.empty() ? 0 : stallMs(*std::max_element(m_gaps.begin(), m_gaps.end())); }
    double percentileMs(double p) const
    {
        if (m_gaps.empty())
            return 0;
        std::vector<qint64> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, size_t(p / 100.0 * double(sorted.size())));
        return stallMs(sorted[at]);
    }
    // The interface thread's own processor time in its gaps: on a busy machine a gap can last
    // longer than the work in it, while the thread waits for a processor. The longest such
    // time and its 99th percentile tell the work apart from the wait.
    double longestCpuMs() const { return m_cpu.empty() ? 0 : double(*std::max_element(m_cpu.begin(), m_cpu.end())) / 1e6; }
    double percentileCpuMs(double p) const
    {
        if (m_cpu.empty())
            return 0;
        std::vector<qint64> sorted = m_cpu;
        std::sort(sorted.begin(), sorted.end());
        return double(sorted[std::min(sorted.size() - 1, size_t(p / 100.0 * double(sorted.size())))]) / 1e6;
    }

    // The thread's own processor time in the longest stall among the gaps from `from` to `to`
    // (all by default): how much of that stall was work rather than waiting for a processor.
    // Not the same as longestCpuMs(), the most processor time of any gap, which may be another.
    double longestStallCpuMs(size_t from = 0, size_t to = size_t(-1)) const
    {
        to = std::min(to, m_gaps.size());
        if (from >= to)
            return 0;
        const auto at = std::max_element(m_gaps.begin() + qsizetype(from), m_gaps.begin() + qsizetype(to));
        return double(m_cpu[size_t(at - m_gaps.begin())]) / 1e6;
    }

    // How many stalls exceeded `ms` (a frame is 16 ms).
    size_t over(double ms) const
    {
        return size_t(std::count_if(m_gaps.begin(), m_gaps.end(), [&](qint64 gap) { return stallMs(gap) > ms; }));
    }
    // How many gaps held more than `ms` of the thread's own processor time: the stalls the
    // work makes on its own, whatever else the machine runs.
    size_t overCpu(double ms) const
    {
        return size_t(std::count_if(m_cpu.begin(), m_cpu.end(), [&](qint64 cpu) { return double(cpu) / 1e6 > ms; }));
    }
    // The longest stall, and the longest processor time, among the gaps from `from` (a count()
    // taken earlier) to `to`: one stretch of a longer run, such as the first answer of a call.
    double longestMs(size_t from, size_t to) const
    {
        to = std::min(to, m_gaps.size());
        return from >= to ? 0 : stallMs(*std::max_element(m_gaps.begin() + qsizetype(from), m_gaps.begin() + qsizetype(to)));
    }
    double longestCpuMs(size_t from, size_t to) const
    {
        to = std::min(to, m_cpu.size());
        return from >= to ? 0 : double(*std::max_element(m_cpu.begin() + qsizetype(from), m_cpu.begin() + qsizetype(to))) / 1e6;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_gaps.push_back(now - m_last);
        m_cpu.push_back(cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }
    double stallMs(qint64 gap) const { return double(std::max<qint64>(0, gap - m_periodNs)) / 1e6; }

    qint64 m_periodNs;
    QTimer m_heartbeat;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    std::vector<qint64> m_gaps;
    std::vector<qint64> m_cpu; // the thread's processor time in each gap
};

// Resident memory of this process in MiB.
inline double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Memory the program holds on its heap in MiB, without what the allocator keeps free: what a
// view still holds after it let go, whatever glibc has not yet returned to the system.
inline double liveHeapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

} // namespace cw::bench
