/*
 * Gives the progress overload its default: embed everything through the other overload, then
 * report once.
 */
#include "core/EmbeddingProvider.h"

namespace cw {

QCoro::Task<QList<EmbeddingProvider::Vector>> EmbeddingProvider::embed(QStringList texts, Progress progress,
                                                                        CancelToken token)
{
    QList<Vector> vectors = co_await embed(std::move(texts), token);
    // Skipped when no progress callback was given.
    if (progress)
        co_await progress(int(vectors.size()));
    co_return vectors;
}

} // namespace cw
