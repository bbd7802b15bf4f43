/*
 * Builds a stored transcript line from a live one, formats its time, and converts it to and from
 * JSON. The speaker is stored by its raw value, and a speaker that does not map back to a Speaker
 * rejects the line.
 */
#include "stores/SessionLine.h"

#include "stores/RecordReader.h"
#include "support/DateText.h"
#include "support/LocaleDates.h"
#include "support/Uuid.h"

#include <QJsonArray>

namespace cw {

SessionLine SessionLine::from(const TranscriptLine& line, const QStringList& fragmentIDs)
{
    // A line taken this way always has a fragment list, even an empty one; absence comes only from
    // older records on disk.
    return SessionLine{line.id, line.speaker, line.at, line.content, fragmentIDs};
}

QString SessionLine::clock() const
{
    return dates::localized(at, dates::DateStyle::none, dates::TimeStyle::shortTime);
}

QJsonObject SessionLine::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("speaker"), rawValue(speaker)},
        {QStringLiteral("at"), dates::isoText(at)},
        {QStringLiteral("content"), content},
    };
    // An absent list is left out, while an empty list is written as [] and reads back as an empty
    // list rather than absent.
    if (fragmentIDs)
        object.insert(QStringLiteral("fragmentIDs"), QJsonArray::fromStringList(*fragmentIDs));
    return object;
}

std::optional<SessionLine> SessionLine::fromJson(const QJsonObject& object)
{
    RecordReader in(object);
    SessionLine line;
    line.id = in.uuid(QStringLiteral("id"));
    // The speaker is read outside the RecordReader, so a bad value does not clear ok() and is
    // checked separately below.
    const auto speaker = fromRawValue<Speaker>(object.value(QStringLiteral("speaker")));
    line.at = in.date(QStringLiteral("at"));
    line.content = in.string(QStringLiteral("content"));
    line.fragmentIDs = in.optionalStrings(QStringLiteral("fragmentIDs"));
    // Either a failed field or an unrecognized speaker rejects the whole line.
    if (!in.ok() || !speaker)
        return std::nullopt;
    line.speaker = *speaker;
    return line;
}

} // namespace cw
