/*
 * Formats a citation's display label and converts the citation to and from its stored JSON object.
 * fromJson accepts only whole numbers for index, page and ordinal, and returns nullopt when any
 * required field is missing or mistyped.
 */
#include "stores/SessionCitation.h"

#include "stores/RecordReader.h"

#include <limits>

namespace cw {

QString SessionCitation::label() const
{
    // For example, index 2, "Handbook", page 14 and ordinal 2 give "[S2] Handbook · p.14 · 3".
    QString out = QStringLiteral("[S%1] ").arg(index) + documentName;
    if (page)
        out += QStringLiteral(" · p.%1").arg(*page);
    // Stored files are outside input: the largest ordinal must not overflow.
    out += QStringLiteral(" · ")
           + (ordinal == std::numeric_limits<qint64>::max() ? QStringLiteral("9223372036854775808")
                                                           : QString::number(ordinal + 1));
    return out;
}

QJsonObject SessionCitation::toJson() const
{
    QJsonObject object{
        {QStringLiteral("index"), index},
        {QStringLiteral("documentID"), documentID},
        {QStringLiteral("documentName"), documentName},
        {QStringLiteral("ordinal"), ordinal},
        {QStringLiteral("excerpt"), excerpt},
    };
    // An absent page is left out and reads back as absent.
    if (page)
        object.insert(QStringLiteral("page"), *page);
    return object;
}

std::optional<SessionCitation> SessionCitation::fromJson(const QJsonObject& object)
{
    RecordReader in(object);
    SessionCitation citation;
    citation.index = in.integer(QStringLiteral("index"));
    citation.documentID = in.string(QStringLiteral("documentID"));
    citation.documentName = in.string(QStringLiteral("documentName"));
    // The page may be missing, but a present non-whole value such as 14.5 spoils the whole
    // citation.
    citation.page = in.optionalInteger(QStringLiteral("page"));
    citation.ordinal = in.integer(QStringLiteral("ordinal"));
    citation.excerpt = in.string(QStringLiteral("excerpt"));
    if (!in.ok())
        return std::nullopt;
    return citation;
}

} // namespace cw
