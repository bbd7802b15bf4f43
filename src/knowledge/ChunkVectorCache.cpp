/*
 * Keeps passage vectors in memory, grouped by (embedding model, vector length), and scores a query
 * against every vector of its group in a single pass. append copies each vector into its group's
 * interleaved blocks and keeps the rest of the record in m_rows; m_rowOfId and m_rowOfRowid map
 * ids and rowids to row indices. removeDocument marks rows as gaps and calls compact once gaps
 * make up more than a quarter of the rows. scan fills a Scan with one similarity per group slot;
 * Scan::best and Scan::similarity read that array and the cache, so a Scan must not outlive any
 * change to the cache.
 */
#include "knowledge/ChunkVectorCache.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cw {

// Element e of slot s is at blocks[(s / lanes) * dimension * lanes + e * lanes + s % lanes]. For
// example, with dimension 3, slot 17 is in block 1, so its element 2 is at 48 + 32 + 1 = 81. Every
// per-slot vector has count entries.
struct ChunkVectorCache::Group {
    QString model;
    qsizetype dimension = 0;
    qsizetype count = 0;        // slots used, live or not
    std::vector<float> blocks;  // [block][element][lane]
    std::vector<double> norms;  // squared norm per slot, summed in element order
    std::vector<char> finite;   // whether every element of the slot is finite
    std::vector<char> alive;
    std::vector<qsizetype> row; // index into m_rows per slot
};

namespace {

// The dot products of one block's 16 rows with the query. Each lane adds its products in
// element order; the lanes are independent, which lets the compiler use vector registers.
// A product of two floats is exact in double precision, so a fused multiply-add rounds
// exactly as the separate multiply and add of VectorMath::cosine do.
template <bool Fused>
inline __attribute__((always_inline)) void dots(const float* block, const double* query, qsizetype dimension,
                                                double* out)
{
    constexpr int lanes = ChunkVectorCache::lanes;
    // Slots not yet filled in the last block hold zeros, so their lanes sum to 0 and the caller
    // ignores them.
    double sums[lanes] = {};
    for (qsizetype e = 0; e < dimension; ++e) {
        const double q = query[e];
        const float* values = block + e * lanes;
        for (int l = 0; l < lanes; ++l) {
            if constexpr (Fused)
                sums[l] = __builtin_fma(double(values[l]), q, sums[l]);
            else
                sums[l] += double(values[l]) * q;
        }
    }
    std::memcpy(out, sums, sizeof sums);
}

using Dots = void (*)(const float*, const double*, qsizetype, double*);

// Portable kernel without fused multiply-add; it is used where neither x86 kernel qualifies.
void plainDots(const float* block, const double* query, qsizetype dimension, double* out)
{
    dots<false>(block, query, dimension, out);
}

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512vl,avx2,fma,prefer-vector-width=512"))) void avx512Dots(
    const float* block, const double* query, qsizetype dimension, double* out)
{
    dots<true>(block, query, dimension, out);
}

__attribute__((target("avx2,fma"))) void avx2Dots(const float* block, const double* query, qsizetype dimension,
                                                  double* out)
{
    dots<true>(block, query, dimension, out);
}
#endif

// Picks the widest kernel this CPU supports. scan calls it once and keeps the result in a static.
Dots bestDots()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return avx512Dots;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return avx2Dots;
#endif
    return plainDots;
}

// Rows below this are scored on the calling thread; above it the blocks are shared out.
constexpr qsizetype parallelRows = 4096;

} // namespace

ChunkVectorCache::ChunkVectorCache()
{
    // A scan is bound by memory bandwidth, which a few cores share well; more add little.
    m_scanPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

ChunkVectorCache::~ChunkVectorCache() = default;

void ChunkVectorCache::clear()
{
    m_groups.clear();
    m_rows.clear();
    m_rowOfId.clear();
    m_rowOfRowid.clear();
    m_live = 0;
    m_lastRowid = 0;
}

bool ChunkVectorCache::append(qint64 rowid, const SourceChunk& chunk)
{
    // With no live rows any rowid is accepted, even one below the rowids of earlier removed rows,
    // because only live rows must stay in ascending order.
    if (m_live > 0 && rowid <= m_lastRowid)
        return false;
    const qsizetype dimension = chunk.vector.size();
    int groupIndex = -1;
    // A group is found by exact model and length. A new group is created only when no match
    // exists, so each pair has at most one group.
    for (size_t g = 0; g < m_groups.size() && groupIndex < 0; ++g)
        if (m_groups[g]->dimension == dimension && m_groups[g]->model == chunk.embeddingModel)
            groupIndex = int(g);
    if (groupIndex < 0) {
        auto group = std::make_unique<Group>();
        group->model = chunk.embeddingModel;
        group->dimension = dimension;
        m_groups.push_back(std::move(group));
        groupIndex = int(m_groups.size() - 1);
    }
    Group& group = *m_groups[size_t(groupIndex)];
    const qsizetype slot = group.count++;
    // The first slot of a block grows the storage by a whole zero-filled block of dimension *
    // lanes floats.
    if (slot % lanes == 0)
        group.blocks.resize(group.blocks.size() + size_t(dimension * lanes), 0.0f);
    float* block = group.blocks.data() + (slot / lanes) * dimension * lanes;
    double norm = 0;
    bool allFinite = true;
    for (qsizetype e = 0; e < dimension; ++e) {
        const float value = chunk.vector[e];
        block[e * lanes + slot % lanes] = value;
        allFinite = allFinite && std::isfinite(value);
        // The squared norm is summed in element order, the same order the kernel uses for the dot
        // products.
        norm += double(value) * double(value);
    }
    group.norms.push_back(norm);
    group.finite.push_back(allFinite);
    group.alive.push_back(1);
    group.row.push_back(qsizetype(m_rows.size()));
    m_rowOfId.insert(chunk.id, qsizetype(m_rows.size()));
    m_rowOfRowid.insert(rowid, qsizetype(m_rows.size()));
    SourceChunk record = chunk;
    // The vector lives only in the group, so the row record is kept without it.
    record.vector = {};
    m_rows.push_back(Row{rowid, std::move(record), groupIndex, slot});
    m_lastRowid = rowid;
    ++m_live;
    return true;
}

void ChunkVectorCache::removeDocument(const QString& documentID)
{
    qsizetype removed = 0;
    for (Row& row : m_rows) {
        if (row.group < 0 || row.record.documentID != documentID)
            continue;
        // The slot stays in the group and is only skipped by best. Its id and rowid lookups are
        // dropped so that similarity and rowOfRowid no longer find it.
        m_groups[size_t(row.group)]->alive[size_t(row.slot)] = 0;
        m_rowOfId.remove(row.record.id);
        m_rowOfRowid.remove(row.rowid);
        row.group = -1;
        ++removed;
    }
    m_live -= removed;
    // New rows only have to follow the live ones: SQLite gives a new row the largest rowid
    // in the table plus one.
    m_lastRowid = 0;
    // The last live row in m_rows has the largest live rowid, because live rows are in ascending
    // order. With none left, m_lastRowid is 0 and append accepts any rowid.
    for (auto it = m_rows.crbegin(); it != m_rows.crend(); ++it)
        if (it->group >= 0) {
            m_lastRowid = it->rowid;
            break;
        }
    // Gaps cost scan time and memory; close them once they are a quarter of the rows.
    if (removed > 0 && (qsizetype(m_rows.size()) - m_live) * 4 > qsizetype(m_rows.size()))
        compact();
}

// Rebuilds everything by re-appending each live row in its old order, which keeps append's
// ascending-rowid rule. Row indices, slots and group indices all change, so earlier Hits and Scans
// no longer apply. A group left with no live rows is not recreated.
void ChunkVectorCache::compact()
{
    std::vector<Row> rows;
    rows.swap(m_rows);
    std::vector<std::unique_ptr<Group>> groups;
    groups.swap(m_groups);
    m_rowOfId.clear();
    m_rowOfRowid.clear();
    m_live = 0;
    m_lastRowid = 0;
    for (Row& row : rows) {
        if (row.group < 0)
            continue;
        const Group& group = *groups[size_t(row.group)];
        SourceChunk chunk = std::move(row.record);
        chunk.vector.resize(group.dimension);
        // The vector is read back from the old group before append copies it into the new one.
        const float* block = group.blocks.data() + (row.slot / lanes) * group.dimension * lanes;
        for (qsizetype e = 0; e < group.dimension; ++e)
            chunk.vector[e] = block[e * lanes + row.slot % lanes];
        append(row.rowid, chunk);
    }
}

std::optional<qsizetype> ChunkVectorCache::rowOfRowid(qint64 rowid) const
{
    const auto it = m_rowOfRowid.constFind(rowid);
    if (it == m_rowOfRowid.cend())
        return std::nullopt;
    return *it;
}

SourceChunk ChunkVectorCache::chunk(qsizetype row) const
{
    const Row& entry = m_rows[size_t(row)];
    SourceChunk chunk = entry.record;
    // A removed row keeps its record but has no vector to restore.
    if (entry.group < 0)
        return chunk;
    const Group& group = *m_groups[size_t(entry.group)];
    chunk.vector.resize(group.dimension);
    const float* block = group.blocks.data() + (entry.slot / lanes) * group.dimension * lanes;
    for (qsizetype e = 0; e < group.dimension; ++e)
        chunk.vector[e] = block[e * lanes + entry.slot % lanes];
    return chunk;
}

ChunkVectorCache::Scan ChunkVectorCache::scan(const QString& model, const QList<float>& query) const
{
    Scan result;
    result.m_cache = this;
    const qsizetype dimension = query.size();
    for (size_t g = 0; g < m_groups.size(); ++g)
        if (m_groups[g]->dimension == dimension && m_groups[g]->model == model)
            result.m_group = int(g);
    // When no group matches, m_group is -1 and the similarity array is empty, so best returns
    // nothing and similarity returns nullopt.
    if (result.m_group < 0)
        return result;
    const Group& group = *m_groups[size_t(result.m_group)];

    bool queryFinite = true;
    double queryNorm = 0;
    std::vector<double> widened(static_cast<size_t>(dimension));
    for (qsizetype e = 0; e < dimension; ++e) {
        const float value = query[e];
        queryFinite = queryFinite && std::isfinite(value);
        widened[size_t(e)] = value;
        queryNorm += double(value) * double(value);
    }

    result.m_similarity.assign(size_t(group.count), 0.0);
    // A non-finite, empty or zero-norm query scores every slot 0. The negated comparison also
    // treats a NaN norm as unusable.
    if (!queryFinite || dimension == 0 || !(queryNorm > 0))
        return result;

    static const Dots kernel = bestDots();
    double* similarity = result.m_similarity.data();
    // Each block is scored on its own, so sharing blocks between threads changes no result.
    const auto scoreBlocks = [&](std::pair<qsizetype, qsizetype> range) {
        double products[lanes];
        for (qsizetype first = range.first; first < range.second; first += lanes) {
            // first is a multiple of lanes, so first * dimension equals (first / lanes) *
            // dimension * lanes, the start of that block.
            kernel(group.blocks.data() + first * dimension, widened.data(), dimension, products);
            const qsizetype end = std::min(first + lanes, group.count);
            for (qsizetype slot = first; slot < end; ++slot) {
                const double norm = group.norms[size_t(slot)];
                // Slots with a non-finite element or a zero norm keep similarity 0.
                if (group.finite[size_t(slot)] && norm > 0)
                    similarity[slot] = products[slot - first] / std::sqrt(norm * queryNorm);
            }
        }
    };
    if (group.count < parallelRows) {
        scoreBlocks({0, group.count});
        return result;
    }
    // Four parts per thread even out uneven progress across threads.
    const qsizetype parts = qsizetype(m_scanPool.maxThreadCount()) * 4;
    const qsizetype blocks = (group.count + lanes - 1) / lanes;
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype part = 0; part < parts; ++part) {
        // The division happens in blocks before multiplying by lanes, so every range starts on a
        // block edge and no block is split between tasks. For example, with 4 threads (16 parts)
        // and 10000 rows (625 blocks), part 0 covers 0 to 624 and part 1 covers 624 to 1248. The
        // last part's end is clipped to count.
        const qsizetype begin = blocks * part / parts * lanes;
        const qsizetype end = std::min(blocks * (part + 1) / parts * lanes, group.count);
        if (begin < end)
            ranges.emplace_back(begin, end);
    }
    QtConcurrent::blockingMap(&m_scanPool, ranges, scoreBlocks);
    return result;
}

std::vector<ChunkVectorCache::Hit> ChunkVectorCache::Scan::best(double threshold, qsizetype count) const
{
    // A count of zero or less returns no hits.
    if (m_group < 0 || count <= 0)
        return {};
    const Group& group = *m_cache->m_groups[size_t(m_group)];
    std::vector<qsizetype> passing;
    for (qsizetype slot = 0; slot < group.count; ++slot)
        if (group.alive[size_t(slot)] && m_similarity[size_t(slot)] >= threshold)
            passing.push_back(slot);
    // Slots are in rowid order (rows are only appended), so the slot breaks ties as a
    // stable sort of the table order would.
    const auto higher = [&](qsizetype a, qsizetype b) {
        const double x = m_similarity[size_t(a)];
        const double y = m_similarity[size_t(b)];
        return x != y ? x > y : a < b;
    };
    // Only the first keep entries are ordered; the rest of passing is left unsorted.
    const size_t keep = std::min(passing.size(), size_t(count));
    std::partial_sort(passing.begin(), passing.begin() + ptrdiff_t(keep), passing.end(), higher);
    std::vector<Hit> hits;
    hits.reserve(keep);
    for (size_t i = 0; i < keep; ++i) {
        const qsizetype slot = passing[i];
        // group.row turns the slot back into an index into m_rows, which is what chunk expects.
        hits.push_back(Hit{group.row[size_t(slot)], m_similarity[size_t(slot)]});
    }
    return hits;
}

std::optional<double> ChunkVectorCache::Scan::similarity(const QString& id) const
{
    if (m_group < 0)
        return std::nullopt;
    // Removed passages are no longer in m_rowOfId, so they give nullopt.
    const auto it = m_cache->m_rowOfId.constFind(id);
    if (it == m_cache->m_rowOfId.cend())
        return std::nullopt;
    const Row& row = m_cache->m_rows[size_t(*it)];
    // A live passage whose vector belongs to another model or length gives nullopt.
    if (row.group != m_group)
        return std::nullopt;
    return m_similarity[size_t(row.slot)];
}

} // namespace cw
