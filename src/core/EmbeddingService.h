#pragma once

#include "support/RawEnum.h"

namespace cw {

// The engine that turns knowledge-base text into vectors.
enum class EmbeddingService { openAI, local };

template <>
struct RawValues<EmbeddingService> {
    static constexpr std::array table{
        std::pair{EmbeddingService::openAI, std::string_view("openAI")},
        std::pair{EmbeddingService::local, std::string_view("local")},
    };
};

inline QString label(EmbeddingService service)
{
    return service == EmbeddingService::openAI ? QStringLiteral("OpenAI Embeddings") : QStringLiteral("Local · BGE-M3");
}

// The name a person reads for the identity stored with a document's vectors: the local
// embedder's identity (model, quantisation, digest, pooling) is for matching vectors, not for
// reading, so it shows as the local engine's label; a cloud model's name is its own.
inline QString embeddingModelName(const QString& identity)
{
    if (identity.startsWith(QLatin1String("local:")))
        return label(EmbeddingService::local);
    return identity;
}

} // namespace cw
