/*
 * Converts a document record to and from the JSON object the database stores. toJson writes each
 * field under its own name. fromJson checks every key's type before building anything, so a record
 * either reads whole or yields nullopt.
 */
#include "knowledge/KnowledgeDocument.h"

#include <QJsonValue>

namespace cw {

QJsonObject KnowledgeDocument::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("importedAt"), importedAt},
        {QStringLiteral("localPath"), localPath},
        {QStringLiteral("status"), status},
        {QStringLiteral("chunkCount"), chunkCount},
        {QStringLiteral("embeddingModel"), embeddingModel},
    };
    // An absent error writes no key at all, never a null, and fromJson reads the missing key back
    // as absent.
    if (error)
        object.insert(QStringLiteral("error"), *error);
    return object;
}

std::optional<KnowledgeDocument> KnowledgeDocument::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue importedAt = object.value(QStringLiteral("importedAt"));
    const QJsonValue localPath = object.value(QStringLiteral("localPath"));
    const QJsonValue status = object.value(QStringLiteral("status"));
    const QJsonValue chunkCount = object.value(QStringLiteral("chunkCount"));
    const QJsonValue embeddingModel = object.value(QStringLiteral("embeddingModel"));
    const QJsonValue error = object.value(QStringLiteral("error"));
    // JSON numbers are doubles, so importedAt and chunkCount pass with isDouble; the check that
    // chunkCount is a whole number follows below.
    if (!id.isString() || !name.isString() || !importedAt.isDouble() || !localPath.isString() || !status.isString()
        || !chunkCount.isDouble() || !embeddingModel.isString())
        return std::nullopt;
    if (!error.isUndefined() && !error.isNull() && !error.isString())
        return std::nullopt;
    // toInteger() gives the default for fractions and values out of range.
    const qint64 count = chunkCount.toInteger(-1);
    if (count == -1 && chunkCount.toDouble() != -1)
        return std::nullopt;

    KnowledgeDocument document;
    document.id = id.toString();
    document.name = name.toString();
    document.importedAt = importedAt.toDouble();
    document.localPath = localPath.toString();
    document.status = status.toString();
    document.chunkCount = count;
    document.embeddingModel = embeddingModel.toString();
    if (error.isString())
        document.error = error.toString();
    return document;
}

} // namespace cw
