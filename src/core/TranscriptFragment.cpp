/*
 * Writes a fragment as a JSON object and reads one back. The whole record is rejected when any
 * field is missing or of the wrong type, a time is fractional, or the timestamp does not parse.
 */
#include "core/TranscriptFragment.h"

#include "support/DateText.h"

namespace cw {

QJsonObject TranscriptFragment::toJson() const
{
    // The speaker is written as its raw value ("Them", "You", "Room"). The millisecond times go
    // into JSON numbers, which are doubles.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("speaker"), rawValue(speaker)},
        {QStringLiteral("text"), text},
        {QStringLiteral("startMS"), startMS},
        {QStringLiteral("endMS"), endMS},
        {QStringLiteral("receivedAt"), dates::isoText(receivedAt)},
    };
}

std::optional<TranscriptFragment> TranscriptFragment::fromJson(const QJsonObject& object)
{
    const auto id = object.value(QStringLiteral("id"));
    // An absent key or an unknown raw speaker value yields no speaker, which rejects the record
    // below.
    const auto speaker = fromRawValue<Speaker>(object.value(QStringLiteral("speaker")));
    const auto text = object.value(QStringLiteral("text"));
    const auto start = object.value(QStringLiteral("startMS"));
    const auto end = object.value(QStringLiteral("endMS"));
    const auto received = object.value(QStringLiteral("receivedAt"));
    if (!id.isString() || !speaker || !text.isString() || !start.isDouble() || !end.isDouble()
        || !received.isString())
        return std::nullopt;
    // Integers only: a fractional millisecond value is a malformed record.
    if (start.toDouble() != double(start.toInteger()) || end.toDouble() != double(end.toInteger()))
        return std::nullopt;
    // A time text that does not parse as ISO 8601 makes the record unreadable, even when every
    // other field is valid.
    const auto at = dates::parseIso(received.toString());
    if (!at)
        return std::nullopt;
    return TranscriptFragment{id.toString(), *speaker, text.toString(), start.toInteger(), end.toInteger(), *at};
}

} // namespace cw
