#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace cw::dates {

// "2026-03-01T09:30:00Z": UTC, whole seconds, the form every stored date takes.
QString isoText(const QDateTime& dateTime);

// Strict ISO 8601 internet date-time: whole seconds and a zone ("Z", "+hh:mm" or "+hhmm")
// are required; fractions, missing zones, impossible dates, anything after the zone (a line
// feed too) and a moment whose UTC year is not 1 to 9999 (which isoText could not write
// back in this form) give nullopt.
std::optional<QDateTime> parseIso(const QString& text);

// Seconds since 2001-01-01T00:00:00Z, the reference date of the stored journal format.
double secondsSince2001(const QDateTime& dateTime);
QDateTime fromSecondsSince2001(double seconds);

} // namespace cw::dates
