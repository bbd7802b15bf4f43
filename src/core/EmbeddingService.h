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

} // namespace cw
