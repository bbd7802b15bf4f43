/*
 * Converts a SessionAnswer to and from the JSON object kept in session files. toJson encodes ids
 * with uuidText and dates with dates::isoText, and it nests each citation's own object. It adds an
 * optional key only when that field is set. fromJson reads every field through one RecordReader
 * and returns nullopt if any read failed, so a half-read answer is never returned.
 */
#include "stores/SessionAnswer.h"

#include "stores/RecordReader.h"
#include "support/DateText.h"
#include "support/Uuid.h"

#include <QJsonArray>

namespace cw {

QJsonObject SessionAnswer::toJson() const
{
    // Citations are written in list order, so a round trip keeps their order.
    QJsonArray citations;
    for (const SessionCitation& citation : sources)
        citations.append(citation.toJson());
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("questionID"), uuidText(questionID)},
        {QStringLiteral("automatic"), automatic},
        {QStringLiteral("createdAt"), dates::isoText(createdAt)},
        {QStringLiteral("question"), question},
        {QStringLiteral("text"), text},
        {QStringLiteral("state"), state},
        {QStringLiteral("sources"), citations},
    };
    // Unset optionals are left out rather than written as null; the reader treats missing and null
    // alike, so both read back as absent.
    if (answeredAt)
        object.insert(QStringLiteral("answeredAt"), dates::isoText(*answeredAt));
    if (completedAt)
        object.insert(QStringLiteral("completedAt"), dates::isoText(*completedAt));
    if (warning)
        object.insert(QStringLiteral("warning"), *warning);
    if (error)
        object.insert(QStringLiteral("error"), *error);
    if (sourceFragmentID)
        object.insert(QStringLiteral("sourceFragmentID"), *sourceFragmentID);
    return object;
}

std::optional<SessionAnswer> SessionAnswer::fromJson(const QJsonObject& object)
{
    RecordReader in(object);
    SessionAnswer answer;
    answer.id = in.uuid(QStringLiteral("id"));
    answer.questionID = in.uuid(QStringLiteral("questionID"));
    answer.automatic = in.boolean(QStringLiteral("automatic"));
    answer.createdAt = in.date(QStringLiteral("createdAt"));
    answer.answeredAt = in.optionalDate(QStringLiteral("answeredAt"));
    answer.completedAt = in.optionalDate(QStringLiteral("completedAt"));
    answer.question = in.string(QStringLiteral("question"));
    answer.text = in.string(QStringLiteral("text"));
    answer.state = in.string(QStringLiteral("state"));
    answer.warning = in.optionalString(QStringLiteral("warning"));
    answer.error = in.optionalString(QStringLiteral("error"));
    // A missing or non-array "sources" fails the reader and yields an empty array, and a citation
    // that SessionCitation::fromJson rejects clears ok() inside objects().
    answer.sources = in.objects<SessionCitation>(in.array(QStringLiteral("sources")), SessionCitation::fromJson);
    answer.sourceFragmentID = in.optionalString(QStringLiteral("sourceFragmentID"));
    // Fields after the first failure are still read, but the answer is discarded here.
    if (!in.ok())
        return std::nullopt;
    return answer;
}

} // namespace cw
