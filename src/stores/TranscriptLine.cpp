/*
 * Formats a line's start time as local hours and minutes.
 */
#include "stores/TranscriptLine.h"

namespace cw {

QString TranscriptLine::clock() const
{
    return at.toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace cw
