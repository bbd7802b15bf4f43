/*
 * Keeps the time and byte count of the previous report, so each report's speed covers only the
 * bytes written since then; begin resets that baseline, and didWrite reports through the stored
 * callback.
 */
#include "providers/ModelDownloadObserver.h"

#include <algorithm>

namespace cw {

ModelDownloadObserver::ModelDownloadObserver(Update update, std::shared_ptr<Clock> clock)
    : m_update(std::move(update)), m_clock(clock ? std::move(clock) : Clock::system())
{
    m_previousTime = m_clock->uptime();
}

void ModelDownloadObserver::begin(qint64 bytes)
{
    m_previousTime = m_clock->uptime();
    m_previousBytes = bytes;
}

void ModelDownloadObserver::didWrite(qint64 written, qint64 expected)
{
    const double now = m_clock->uptime();
    const double elapsed = now - m_previousTime;
    // A skipped call leaves the baseline unchanged, so its bytes count toward the next report's
    // speed.
    if (elapsed < 0.2 && written != expected)
        return;
    // For example, 2,000,000 bytes in 0.5 s gives 4.0 MB/s; a falling count reads as 0, and
    // elapsed is floored at 1 ms to avoid dividing by zero.
    const double speed = double(std::max<qint64>(written - m_previousBytes, 0)) / std::max(elapsed, 0.001) / 1e6;
    m_previousTime = now;
    m_previousBytes = written;
    std::optional<double> fraction;
    if (expected >= 1)
        fraction = std::clamp(double(written) / double(expected), 0.0, 1.0);
    if (m_update)
        m_update(fraction, transferDetail(written, speed));
}

QString ModelDownloadObserver::transferDetail(qint64 bytesWritten, double megabytesPerSecond)
{
    // For example, 0.05 MB/s is shown as "50 KB/s".
    const QString speed = megabytesPerSecond >= 0.1 ? QString::asprintf("%.2f MB/s", megabytesPerSecond)
                                                    : QString::asprintf("%.0f KB/s", megabytesPerSecond * 1000.0);
    return QString::asprintf("%.1f MB", double(bytesWritten) / 1e6) + QStringLiteral(" · ") + speed;
}

} // namespace cw
