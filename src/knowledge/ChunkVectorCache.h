#pragma once

#include "core/SourceChunk.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <vector>

namespace cw {

// The stored passage records, decoded once and kept in memory so that a question decodes
// none of them: the vectors for the similarity scan, the rest of each record for the hits.
// Rows keep table (rowid) order; removed rows become gaps until a quarter of the rows are gaps. Each (model, dimension) group keeps its vectors
// interleaved in blocks of 16 rows, so one pass over memory scores 16 rows at a time.
//
// Similarities are bit-for-bit those of VectorMath::cosine(chunk vector, query): every
// product of two floats is exact in double precision, and each row's sums are formed in
// element order exactly as there. Large groups are scanned on a few threads.
class ChunkVectorCache {
public:
    static constexpr int lanes = 16;

    struct Hit {
        qsizetype row = 0; // for chunk()
        double similarity = 0;
    };

    // The similarities of one query against every row of its group: the rows of the query's
    // model whose vectors have the query's length.
    class Scan {
    public:
        // Rows whose similarity is at least `threshold`, highest first; equal similarities
        // keep table order. At most `count`.
        std::vector<Hit> best(double threshold, qsizetype count) const;
        // The similarity of a row of the group; nullopt for any other passage.
        std::optional<double> similarity(const QString& id) const;

    private:
        friend class ChunkVectorCache;
        const ChunkVectorCache* m_cache = nullptr;
        int m_group = -1;
        std::vector<double> m_similarity; // per slot of the group
    };

    ChunkVectorCache();
    ~ChunkVectorCache();
    ChunkVectorCache(const ChunkVectorCache&) = delete;
    ChunkVectorCache& operator=(const ChunkVectorCache&) = delete;

    // Appends a row; rows must come in ascending rowid order. False (and the cache is left
    // unchanged) when `rowid` is not above every live row's: the caller then rebuilds.
    bool append(qint64 rowid, const SourceChunk& chunk);
    void removeDocument(const QString& documentID);
    void clear();
    qsizetype size() const { return m_live; }

    // The row holding the passage stored under `rowid`, if the cache has it.
    std::optional<qsizetype> rowOfRowid(qint64 rowid) const;
    // The passage of a row, vector included, exactly as its record decoded.
    SourceChunk chunk(qsizetype row) const;

    // Valid until the cache changes.
    Scan scan(const QString& model, const QList<float>& query) const;

private:
    struct Group;
    struct Row {
        qint64 rowid;
        SourceChunk record; // without its vector, which lives in the group
        int group;          // -1 once removed
        qsizetype slot;     // position inside the group
    };

    void compact();

    std::vector<std::unique_ptr<Group>> m_groups;
    std::vector<Row> m_rows; // live rows in rowid order
    QHash<QString, qsizetype> m_rowOfId;
    QHash<qint64, qsizetype> m_rowOfRowid;
    qsizetype m_live = 0;
    qint64 m_lastRowid = 0;
    mutable QThreadPool m_scanPool;
};

} // namespace cw
