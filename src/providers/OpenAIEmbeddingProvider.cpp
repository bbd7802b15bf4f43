/*
 * Requests one vector per input text from an OpenAI-style embeddings endpoint and returns them
 * only when the answer matches the request. embed builds the JSON body with float encoding, sends
 * it through OpenAIHTTP and the shared transport, passes the status and body to OpenAIHTTP::check,
 * and then hands the body and the input count to decode. decode rejects any malformed item, orders
 * items by their index, requires exactly the indexes 0 to count−1, and requires every vector to
 * have the same non-zero length with all components finite as float.
 */
#include "providers/OpenAIEmbeddingProvider.h"

#include "core/SidekinError.h"
#include "providers/OpenAIHTTP.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace cw {

OpenAIEmbeddingProvider::OpenAIEmbeddingProvider(QString key, QString model, std::shared_ptr<HTTPTransport> transport)
    : key(std::move(key)), embeddingModel(std::move(model)), transport(std::move(transport))
{
}

QCoro::Task<QList<EmbeddingProvider::Vector>> OpenAIEmbeddingProvider::embed(QStringList texts, CancelToken token)
{
    // No texts means no request at all and an empty result.
    if (texts.isEmpty())
        co_return {};
    // The number of vectors decode must return, one for each input text in order.
    const qsizetype count = texts.size();
    const QJsonObject body{
        {QStringLiteral("model"), embeddingModel},
        {QStringLiteral("input"), QJsonArray::fromStringList(texts)},
        {QStringLiteral("encoding_format"), QStringLiteral("float")},
    };
    HTTPRequest request = OpenAIHTTP::request(QStringLiteral("embeddings"), key, body);
    // Keep the transport alive across the wait even if this provider goes away.
    const std::shared_ptr<HTTPTransport> sender = transport;
    auto sending = sender->data(std::move(request), token);
    const HTTPResponse response = co_await sending;
    // The status and body go to OpenAIHTTP::check before any attempt to decode the body.
    OpenAIHTTP::check(response.status, response.body);
    co_return decode(response.body, count);
}

QList<EmbeddingProvider::Vector> OpenAIEmbeddingProvider::decode(const QByteArray& body, qsizetype count)
{
    struct Item {
        qint64 index;
        QJsonArray embedding;
    };
    // Invalid JSON gives a null document whose object() is empty, so data is undefined and the
    // check below throws malformedMessage.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!document.isObject() || !data.isArray())
        throw SidekinError(malformedMessage);
    QList<Item> items;
    const QJsonArray array = data.toArray();
    items.reserve(array.size());
    for (const QJsonValue& value : array) {
        const QJsonObject item = value.toObject();
        const QJsonValue index = item.value(QLatin1String("index"));
        const QJsonValue embedding = item.value(QLatin1String("embedding"));
        // index must be a JSON number without a fractional part: 2.0 passes, 2.5 throws. Every
        // embedding component must also be a number.
        if (!value.isObject() || !index.isDouble() || std::trunc(index.toDouble()) != index.toDouble()
            || !embedding.isArray())
            throw SidekinError(malformedMessage);
        const QJsonArray numbers = embedding.toArray();
        for (const QJsonValue& number : numbers) {
            if (!number.isDouble())
                throw SidekinError(malformedMessage);
        }
        // An index beyond the 64-bit range cannot be any input's position: keep it as one
        // that matches none (toInteger() would make it 0).
        const double position = index.toDouble();
        const bool representable = position >= -9223372036854775808.0 && position < 9223372036854775808.0;
        items.append(Item{representable ? qint64(position) : qint64(-1), numbers});
    }

    // After this sort, position i must hold index i. For example, indexes {1, 0} become {0, 1} and
    // pass, {0, 0} fails at i = 1, and {0, 2} fails at i = 1.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.index < b.index; });
    if (items.size() != count)
        throw SidekinError(incompatibleMessage);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].index != i)
            throw SidekinError(incompatibleMessage);
    }

    // The first vector sets the length every other vector must match; an empty first vector is
    // rejected.
    const qsizetype dimension = items.isEmpty() ? 0 : items.front().embedding.size();
    if (dimension == 0)
        throw SidekinError(incompatibleMessage);
    QList<Vector> vectors;
    vectors.reserve(items.size());
    for (const Item& item : items) {
        if (item.embedding.size() != dimension)
            throw SidekinError(incompatibleMessage);
        Vector vector;
        vector.reserve(dimension);
        for (const QJsonValue& number : item.embedding) {
            // Narrowing to float turns a finite double beyond the float range, such as 1e300, into
            // infinity, which is rejected here.
            const float component = float(number.toDouble());
            if (!std::isfinite(component))
                throw SidekinError(incompatibleMessage);
            vector.append(component);
        }
        vectors.append(std::move(vector));
    }
    return vectors;
}

} // namespace cw
