/*
 * One indexed passage of a document, with labels for display and a JSON form for storage. toJson
 * refuses a vector with a NaN or infinite element, which JSON cannot hold. fromJson accepts an
 * object only when every required field has the right type and ordinal, and page where present,
 * are whole numbers. Any other object gives nullopt rather than a partial chunk.
 */
#include "core/SourceChunk.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace cw {

// The ordinal is zero-based but shown one-based: page 3, ordinal 0 gives "Name · p.3 · chunk 1".
QString SourceChunk::sourceLabel() const
{
    QString label = documentName + QStringLiteral(" · ");
    if (page)
        label += QStringLiteral("p.") + QString::number(*page) + QStringLiteral(" · ");
    return label + QStringLiteral("chunk ") + QString::number(ordinal + 1);
}

QString SourceChunk::displayLabel(AppLanguage language) const
{
    return displayLabel(language, language == AppLanguage::system ? systemPreferredLanguages() : QStringList());
}

QString SourceChunk::displayLabel(AppLanguage language, const QStringList& preferredLanguages) const
{
    if (!usesChinese(language, preferredLanguages))
        return sourceLabel();
    // Same layout as sourceLabel, with Chinese words for page and passage.
    QString label = documentName + QStringLiteral(" · ");
    if (page) {
        QString segment = QStringLiteral("第 ") + QString::number(*page) + QStringLiteral(" 页 · ");
        if (usesTraditionalChinese(language, preferredLanguages)) {
            // Only the page word has a Traditional form; names and the passage word stay.
            const std::optional<QString> traditional = traditionalFromSimplified(segment);
            // A missing or empty conversion keeps the Simplified page segment.
            if (traditional && !traditional->isEmpty())
                segment = *traditional;
        }
        label += segment;
    }
    return label + QStringLiteral("片段 ") + QString::number(ordinal + 1);
}

std::optional<QJsonObject> SourceChunk::toJson() const
{
    QJsonArray numbers;
    // One non-finite element rejects the whole chunk, so no invalid number is written.
    for (float element : vector) {
        if (!std::isfinite(element))
            return std::nullopt;
        numbers.append(double(element));
    }
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("documentID"), documentID},
        {QStringLiteral("documentName"), documentName},
        {QStringLiteral("ordinal"), ordinal},
        {QStringLiteral("text"), text},
        {QStringLiteral("vector"), numbers},
        {QStringLiteral("embeddingModel"), embeddingModel},
    };
    // page is written only when present; fromJson reads an absent or null page as none.
    if (page)
        object.insert(QStringLiteral("page"), *page);
    return object;
}

namespace {

// Accepts only JSON numbers with a whole value in the 64-bit range: 2.0 gives 2, while 2.5 and the
// string "2" give nothing.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // toInteger() gives the default for fractions and out-of-range values.
    const qint64 whole = value.toInteger(0);
    // A zero result is rejected unless the number itself is zero, so 0.5 fails and 0 passes.
    if (whole == 0 && number != 0)
        return std::nullopt;
    return whole;
}

} // namespace

std::optional<SourceChunk> SourceChunk::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue documentID = object.value(QStringLiteral("documentID"));
    const QJsonValue documentName = object.value(QStringLiteral("documentName"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue vector = object.value(QStringLiteral("vector"));
    const QJsonValue embeddingModel = object.value(QStringLiteral("embeddingModel"));
    if (!id.isString() || !documentID.isString() || !documentName.isString() || !text.isString()
        || !vector.isArray() || !embeddingModel.isString())
        return std::nullopt;
    const std::optional<qint64> ordinal = integer(object.value(QStringLiteral("ordinal")));
    if (!ordinal)
        return std::nullopt;

    SourceChunk chunk;
    const QJsonValue page = object.value(QStringLiteral("page"));
    // A page that is present but not a whole number rejects the object; it is not silently
    // dropped.
    if (!page.isUndefined() && !page.isNull()) {
        chunk.page = integer(page);
        if (!chunk.page)
            return std::nullopt;
    }
    // Any element that is not a number rejects the chunk; each value is narrowed to float for
    // storage.
    for (const QJsonValue& element : vector.toArray()) {
        if (!element.isDouble())
            return std::nullopt;
        chunk.vector.append(float(element.toDouble()));
    }
    chunk.id = id.toString();
    chunk.documentID = documentID.toString();
    chunk.documentName = documentName.toString();
    chunk.ordinal = *ordinal;
    chunk.text = text.toString();
    chunk.embeddingModel = embeddingModel.toString();
    return chunk;
}

} // namespace cw
