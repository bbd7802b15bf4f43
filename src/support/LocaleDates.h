#pragma once

#include <QDateTime>
#include <QString>

namespace cw::dates {

// Date and time styles of the locale's own formats (ICU): `abbreviated` is the medium date
// ("Jan 5, 2026"), `shortTime` hours and minutes, `standardTime` hours, minutes and seconds.
enum class DateStyle { none, abbreviated, complete };
enum class TimeStyle { none, shortTime, standardTime };

// `dateTime` in the local time zone (as Qt sees it), written in the styles of the
// application's default locale (QLocale()).
QString localized(const QDateTime& dateTime, DateStyle date, TimeStyle time);
// The same in the styles of the locale named by a BCP 47 tag ("zh-Hant", "en") or a Qt
// locale name ("en_US").
QString localized(const QDateTime& dateTime, DateStyle date, TimeStyle time, const QString& localeTag);

} // namespace cw::dates
