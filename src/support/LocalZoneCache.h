#pragma once

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace cw::dates {

// Asking Qt for the local time of a date asks the C library, which checks the system's zone
// file again on every call: thousands of dates written in one go (a long session's record
// and its text) spend most of their time there. While one of these lives on a thread,
// isoText() and localized() on that thread take the zone's offset from the stretches between
// zone changes it has already looked up, and give exactly what they give without it.
//
// Held for one job (one record written), so a change of the system's zone reaches the next
// one. An inner one on the same thread leaves the work to the outer one.
class LocalZoneCache {
public:
    LocalZoneCache();
    ~LocalZoneCache();
    LocalZoneCache(const LocalZoneCache&) = delete;
    LocalZoneCache& operator=(const LocalZoneCache&) = delete;

    // The cache active on this thread, if any.
    static LocalZoneCache* active();

    // The moment a local-time date stands for (msecs since 1970, UTC), as toMSecsSinceEpoch.
    qint64 utcMSecs(const QDateTime& local);
    // The local wall-clock time of a moment, as msecs since 1970 read as UTC.
    qint64 wallMSecs(qint64 utcMSecs);

private:
    // Moments [from, to) at one offset from UTC.
    struct Stretch {
        qint64 from;
        qint64 to;
        qint64 offsetMSecs;
    };
    const Stretch* stretchAt(qint64 utcMSecs) const;
    // Looks up and keeps the stretch around a moment whose offset Qt gave as `offsetMSecs`.
    void learn(qint64 utcMSecs, qint64 offsetMSecs);

    LocalZoneCache* m_outer = nullptr;
    bool m_zoneLoaded = false;
    QTimeZone m_zone;
    QList<Stretch> m_stretches;
};

} // namespace cw::dates
