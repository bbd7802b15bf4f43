/*
 * Runs the given embedder once on probeText and accepts the reply only as exactly one non-empty
 * vector whose values are all finite. For example, two vectors, an empty vector, or one holding
 * NaN or infinity each throw incompatibleMessage.
 */
#include "providers/EmbeddingConnectionProbe.h"

#include "core/SidekinError.h"
#include "providers/OpenAIEmbeddingProvider.h"
#include "support/CancelledError.h"

#include <cmath>

namespace cw::EmbeddingConnectionProbe {

QCoro::Task<> run(std::shared_ptr<EmbeddingProvider> provider, CancelToken token)
{
    auto embedding = provider->embed(QStringList{probeText}, token);
    const QList<EmbeddingProvider::Vector> vectors = co_await embedding;
    throwIfCancelled(token);
    const bool sound = vectors.size() == 1 && !vectors.front().isEmpty()
                       && std::all_of(vectors.front().begin(), vectors.front().end(),
                                      [](float value) { return std::isfinite(value); });
    if (!sound)
        throw SidekinError(OpenAIEmbeddingProvider::incompatibleMessage);
}

} // namespace cw::EmbeddingConnectionProbe
