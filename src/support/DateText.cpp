#include "support/DateText.h"
#include "support/LocalZoneCache.h"

#include <QRegularExpression>


#include <algorithm>
#include <cmath>

namespace cw::dates {

namespace {
constexpr qint64 kEpoch2001 = 978307200; // seconds from 1970 to 2001
constexpr qint64 kDayMSecs = 24 * 3600 * 1000;
// A stretch is kept at most this far on either side of the moment it was looked up for.
constexpr qint64 kReachMSecs = 366 * kDayMSecs;

thread_local LocalZoneCache* activeCache = nullptr;

// The wall-clock fields of a date as msecs since 1970 read as UTC (no zone involved).
qint64 wallFields(const QDateTime& dateTime)
{
    return QDateTime(dateTime.date(), dateTime.time(), Qt::UTC).toMSecsSinceEpoch();
}

qint64 localOffsetMSecs(qint64 utcMSecs)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime).offsetFromUtc()) * 1000;
}
} // namespace

LocalZoneCache::LocalZoneCache() : m_outer(activeCache)
{
    if (!m_outer)
        activeCache = this;
}

LocalZoneCache::~LocalZoneCache()
{
    if (!m_outer)
        activeCache = nullptr;
}

LocalZoneCache* LocalZoneCache::active()
{
    return activeCache;
}

const LocalZoneCache::Stretch* LocalZoneCache::stretchAt(qint64 utcMSecs) const
{
    for (const Stretch& stretch : m_stretches)
        if (utcMSecs >= stretch.from && utcMSecs < stretch.to)
            return &stretch;
    return nullptr;
}

void LocalZoneCache::learn(qint64 utcMSecs, qint64 offsetMSecs)
{
    if (!m_zoneLoaded) {
        m_zone = QTimeZone::systemTimeZone();
        m_zoneLoaded = true;
    }
    if (!m_zone.isValid())
        return;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::UTC);
    // The zone's table must agree with what Qt's local time said for this moment.
    if (qint64(m_zone.offsetFromUtc(at)) * 1000 != offsetMSecs)
        return;
    qint64 from = utcMSecs - kReachMSecs;
    qint64 to = utcMSecs + kReachMSecs;
    const QTimeZone::OffsetData before = m_zone.previousTransition(at.addMSecs(1));
    if (before.atUtc.isValid())
        from = std::max(from, before.atUtc.toMSecsSinceEpoch());
    const QTimeZone::OffsetData after = m_zone.nextTransition(at);
    if (after.atUtc.isValid())
        to = std::min(to, after.atUtc.toMSecsSinceEpoch());
    // And at both ends of the stretch, so nothing in it can differ from the slow answer.
    if (from >= to || localOffsetMSecs(from) != offsetMSecs || localOffsetMSecs(to - 1) != offsetMSecs)
        return;
    m_stretches.append(Stretch{from, to, offsetMSecs});
}

qint64 LocalZoneCache::utcMSecs(const QDateTime& local)
{
    if (m_outer)
        return m_outer->utcMSecs(local);
    const qint64 wall = wallFields(local);
    // A wall time a day or more inside a stretch (zones move by less than a day) is written
    // by no other moment: it is neither skipped nor repeated by a change, so its moment is
    // the only one there is.
    for (const Stretch& stretch : m_stretches)
        if (wall >= stretch.from + stretch.offsetMSecs + kDayMSecs && wall < stretch.to + stretch.offsetMSecs - kDayMSecs)
            return wall - stretch.offsetMSecs;
    const qint64 utc = local.toMSecsSinceEpoch();
    if (!stretchAt(utc))
        learn(utc, wall - utc);
    return utc;
}

qint64 LocalZoneCache::wallMSecs(qint64 utcMSecs)
{
    if (m_outer)
        return m_outer->wallMSecs(utcMSecs);
    if (const Stretch* stretch = stretchAt(utcMSecs))
        return utcMSecs + stretch->offsetMSecs;
    const qint64 offset = localOffsetMSecs(utcMSecs);
    learn(utcMSecs, offset);
    return utcMSecs + offset;
}

QString isoText(const QDateTime& dateTime)
{
    static const QString format = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
    if (dateTime.timeSpec() == Qt::LocalTime && dateTime.isValid())
        if (LocalZoneCache* cache = LocalZoneCache::active())
            return QDateTime::fromMSecsSinceEpoch(cache->utcMSecs(dateTime), Qt::UTC).toString(format);
    return dateTime.toUTC().toString(format);
}

std::optional<QDateTime> parseIso(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):?(\\d{2}))\\z"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(7) != QLatin1String("Z")) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    QDateTime result(date, time, Qt::OffsetFromUTC, offset);
    if (!result.isValid())
        return std::nullopt;
    // Every date read is written back in UTC with a four-digit year: an offset that moves it
    // outside those years would give a text this reader refuses.
    result = result.toUTC();
    if (result.date().year() < 1 || result.date().year() > 9999)
        return std::nullopt;
    return result;
}

double secondsSince2001(const QDateTime& dateTime)
{
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - double(kEpoch2001);
}

QDateTime fromSecondsSince2001(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + double(kEpoch2001)) * 1000.0)),
                                          Qt::UTC);
}

} // namespace cw::dates
