#include "core/MockEmbeddingProvider.h"

#include "core/LexicalTokenizer.h"

namespace cw {

MockEmbeddingProvider::MockEmbeddingProvider(QString model) : m_model(std::move(model)) {}

EmbeddingProvider::Vector MockEmbeddingProvider::vector(QStringView text)
{
    // A multiplicative byte hash in the manner of FNV-1a; the offset basis differs from the
    // published one on purpose, and stored mock vectors depend on it staying as it is.
    constexpr quint64 start = 1469598103934665603ULL;
    constexpr quint64 prime = 1099511628211ULL;
    Vector result(64, 0.0f);
    for (const QString& term : LexicalTokenizer::terms(text)) {
        quint64 hash = start;
        for (char byte : term.toUtf8()) {
            hash ^= quint64(quint8(byte));
            hash *= prime;
        }
        result[qsizetype(hash % 64)] += 1.0f;
    }
    return result;
}

QCoro::Task<QList<EmbeddingProvider::Vector>> MockEmbeddingProvider::embed(QStringList texts, CancelToken)
{
    QList<Vector> vectors;
    vectors.reserve(texts.size());
    for (const QString& text : texts)
        vectors.append(vector(text));
    co_return vectors;
}

} // namespace cw
