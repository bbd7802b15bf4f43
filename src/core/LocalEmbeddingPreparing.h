#pragma once

#include "core/EmbeddingProvider.h"

namespace cw {

// An embedder that must load its model before it can answer (the local embedding model);
// it is prepared before indexing or answering with local retrieval.
class LocalEmbeddingPreparing : public EmbeddingProvider {
public:
    virtual bool isPrepared() const = 0;
    // Throws when the model cannot be made ready.
    virtual QCoro::Task<> prepare() = 0;
};

} // namespace cw
