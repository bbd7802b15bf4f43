#pragma once

#include "support/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cw {

// Turns the byte counts of one transfer into progress reports: at most one per 0.2 s (the
// report of the last byte always goes out), each with the fraction done and a detail text
// "12.3 MB · 4.56 MB/s" whose speed covers the time since the previous report.
class ModelDownloadObserver {
public:
    using Update = std::function<void(std::optional<double> fraction, const QString& detail)>;

    ModelDownloadObserver(Update update, std::shared_ptr<Clock> clock = Clock::system());

    // Starts a new transfer that already holds `bytes` (a resumed one).
    void begin(qint64 bytes = 0);
    // `expected` below 1 means unknown: the report then has no fraction.
    void didWrite(qint64 written, qint64 expected);

    // "%.1f MB · " + the speed: "%.2f MB/s" from 0.1 MB/s up, "%.0f KB/s" below.
    static QString transferDetail(qint64 bytesWritten, double megabytesPerSecond);

private:
    Update m_update;
    std::shared_ptr<Clock> m_clock;
    double m_previousTime = 0;
    qint64 m_previousBytes = 0;
};

} // namespace cw
