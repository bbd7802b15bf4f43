#include "support/LocaleDates.h"

#include "support/LocalZoneCache.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace cw::dates {

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style)
{
    switch (style) {
    case DateStyle::none: return icu::DateFormat::kNone;
    case DateStyle::abbreviated: return icu::DateFormat::kMedium;
    case DateStyle::complete: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

icu::DateFormat::EStyle icuStyle(TimeStyle style)
{
    switch (style) {
    case TimeStyle::none: return icu::DateFormat::kNone;
    case TimeStyle::shortTime: return icu::DateFormat::kShort;
    case TimeStyle::standardTime: return icu::DateFormat::kMedium;
    }
    return icu::DateFormat::kNone;
}

QString format(const QDateTime& dateTime, DateStyle date, TimeStyle time, const icu::Locale& locale)
{
    if (!dateTime.isValid() || (date == DateStyle::none && time == TimeStyle::none))
        return {};
    // Qt decides the local wall-clock time; ICU only writes it. Handing ICU that wall time
    // as a UTC instant keeps both libraries agreeing on the zone, whatever TZ says.
    QDateTime wall;
    if (LocalZoneCache* cache = LocalZoneCache::active()) {
        const qint64 fields = dateTime.timeSpec() == Qt::LocalTime
                                  ? QDateTime(dateTime.date(), dateTime.time(), Qt::UTC).toMSecsSinceEpoch()
                                  : cache->wallMSecs(dateTime.toMSecsSinceEpoch());
        wall = QDateTime::fromMSecsSinceEpoch(fields, Qt::UTC);
    } else {
        const QDateTime local = dateTime.toLocalTime();
        wall = QDateTime(local.date(), local.time(), Qt::UTC);
    }
    // Making a formatter loads the locale's patterns, which costs far more than writing a
    // date: a long list writes hundreds. One is kept per locale and style.
    thread_local std::map<std::tuple<std::string, int, int>, std::unique_ptr<icu::DateFormat>> formats;
    std::unique_ptr<icu::DateFormat>& format = formats[{locale.getName(), int(date), int(time)}];
    if (!format) {
        format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), locale));
        if (format)
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    }
    if (!format)
        return QLocale().toString(dateTime.toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString out;
    format->format(UDate(double(wall.toMSecsSinceEpoch())), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

QString localized(const QDateTime& dateTime, DateStyle date, TimeStyle time)
{
    return format(dateTime, date, time, icu::Locale(QLocale().name().toLatin1().constData()));
}

QString localized(const QDateTime& dateTime, DateStyle date, TimeStyle time, const QString& localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    // Qt's names ("en_US") are read as the language tags they stand for ("en-US").
    QString tag = localeTag;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    icu::Locale locale = icu::Locale::forLanguageTag(tag.toStdString(), status);
    if (U_FAILURE(status))
        locale = icu::Locale(QLocale().name().toLatin1().constData());
    return format(dateTime, date, time, locale);
}

} // namespace cw::dates
