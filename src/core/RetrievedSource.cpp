/*
 * Rates how strongly one retrieved passage matches, from its semantic and lexical scores.
 */
#include "core/RetrievedSource.h"

namespace cw {

QString RetrievedSource::relevance() const
{
    // With no semantic score, only coverage counts: coverage 0.5 gives "partial".
    const bool strong = (semanticSimilarity && *semanticSimilarity >= 0.58) || lexicalCoverage >= 0.6;
    return strong ? QStringLiteral("strong") : QStringLiteral("partial");
}

} // namespace cw
