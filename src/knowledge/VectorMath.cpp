/*
 * Numeric helpers for hybrid retrieval. cosine scores one embedding against another. fuse merges a
 * keyword ranking with a vector ranking by rank position alone, ignoring the raw scores of either
 * list.
 */
#include "knowledge/VectorMath.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace cw::VectorMath {

double cosine(const QList<float>& a, const QList<float>& b)
{
    if (a.isEmpty() || a.size() != b.size())
        return 0;
    double dot = 0;
    double normA = 0;
    double normB = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // A NaN or infinity anywhere makes the whole comparison 0 rather than poisoning the sum.
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]))
            return 0;
        const double x = a[i];
        const double y = b[i];
        dot += x * y;
        normA += x * x;
        normB += y * y;
    }
    if (normA > 0 && normB > 0)
        return dot / std::sqrt(normA * normB);
    return 0;
}

QList<RetrievedSource> fuse(const QList<SourceChunk>& lexical, const QList<SourceChunk>& semantic, int limit)
{
    constexpr double rankConstant = 60;
    constexpr int resultCap = 12;
    QHash<QString, double> scores;
    QHash<QString, SourceChunk> passages;
    for (const QList<SourceChunk>* ranking : {&lexical, &semantic}) {
        for (qsizetype i = 0; i < ranking->size(); ++i) {
            const SourceChunk& chunk = ranking->at(i);
            // Example: a passage first in the keyword list and third in the vector list scores
            // 1/61 + 1/63 ≈ 0.0323, ahead of a passage that is first in only one list (1/61 ≈
            // 0.0164).
            scores[chunk.id] += 1.0 / (rankConstant + double(i + 1));
            // insert replaces the stored copy, and the vector list is walked second, which is how
            // a shared passage ends up with the vector list's copy.
            passages.insert(chunk.id, chunk);
        }
    }
    QList<RetrievedSource> fused;
    fused.reserve(passages.size());
    for (auto it = passages.cbegin(); it != passages.cend(); ++it)
        fused.append(RetrievedSource{it.value(), scores.value(it.key()), std::nullopt, 0});
    std::sort(fused.begin(), fused.end(), [](const RetrievedSource& a, const RetrievedSource& b) {
        if (a.score != b.score)
            return a.score > b.score;
        // The id tie-break keeps the order deterministic even though QHash iterates in no fixed
        // order.
        return a.chunk.id < b.chunk.id;
    });
    // Example: a limit of 0 keeps 1 result, and a limit of 30 keeps 12.
    const qsizetype keep = std::clamp(limit, 1, resultCap);
    if (fused.size() > keep)
        fused.resize(keep);
    return fused;
}

} // namespace cw::VectorMath
