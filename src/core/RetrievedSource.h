#pragma once

#include "core/SourceChunk.h"

#include <optional>

namespace cw {

// One item of evidence found for a question: a passage and how well it matched.
struct RetrievedSource {
    SourceChunk chunk;
    double score = 0;                         // the index's ranking score
    std::optional<double> semanticSimilarity; // absent when the passage had no vector score
    double lexicalCoverage = 0;               // share of the question's terms the passage holds

    bool operator==(const RetrievedSource&) const = default;

    const QString& id() const { return chunk.id; }

    // "strong" when similarity is present and at least 0.58, or coverage is at least 0.6;
    // otherwise "partial". Answer prompts label each evidence block with it.
    QString relevance() const;
};

} // namespace cw
