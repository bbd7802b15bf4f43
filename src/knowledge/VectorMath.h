#pragma once

#include "core/RetrievedSource.h"
#include "core/SourceChunk.h"

#include <QList>

namespace cw::VectorMath {

// Cosine similarity, summed in double precision in element order. 0 when either vector is
// empty, the lengths differ, an element is not finite, or either vector is all zeros.
double cosine(const QList<float>& a, const QList<float>& b);

// Reciprocal-rank fusion: a passage at 1-based rank r of a list earns 1 / (60 + r); a
// passage in both lists keeps the vector list's copy. Best first, ties by ascending id,
// at most `limit` results (bounded to 1...12). Similarity and coverage are left unset.
QList<RetrievedSource> fuse(const QList<SourceChunk>& lexical, const QList<SourceChunk>& semantic, int limit);

} // namespace cw::VectorMath
