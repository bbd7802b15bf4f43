#pragma once

#include "core/EmbeddingProvider.h"
#include "core/RetrievalQuery.h"
#include "core/RetrievedSource.h"
#include "core/SourceChunk.h"
#include "knowledge/DocumentSection.h"
#include "knowledge/KnowledgeDocument.h"
#include "support/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cw {

class KnowledgeDatabase;

// The local knowledge base: imports, indexes, lists, deletes and searches the user's
// documents. Call it from the GUI thread; every database call runs, one at a time, on the
// index's own worker thread, and parsing and copying run on the global thread pool. An
// import or re-index waits for the embedder on the calling thread, and other calls
// (searches, deletions) run meanwhile. The index may be destroyed while calls are in
// flight: they finish against the database they started with.
class KnowledgeIndex {
public:
    // Awaited with the document's id and the share done, 0 to 1 (exactly 1 when finished).
    using Progress = std::function<QCoro::Task<>(QString documentID, double fraction)>;

    static inline const QString chunkLimitMessage =
        QStringLiteral("Document exceeds the V1 limit of 4,000 chunks; split it into smaller documents.");
    static inline const QString incompleteBatchMessage = QStringLiteral("Embedding API returned an incomplete batch.");
    static constexpr qsizetype maxChunks = 4000;
    static constexpr qsizetype embeddingBatch = 24;

    // "<data directory>/knowledge", in the mock data folder in mock mode.
    static QString defaultDirectory(bool mock);

    // Reads a file's text; blocking. Default: DocumentParser::extract.
    using Parser = std::function<QList<DocumentSection>(const QString& path)>;

    // Opens or creates the database in `directory`; throws SidekinError (or the file
    // system's error) when it cannot.
    static QCoro::Task<std::unique_ptr<KnowledgeIndex>> open(QString directory, Parser parser = {});
    ~KnowledgeIndex();

    const QString& directory() const;
    // What the opening has to tell the user: where stored copies that no record listed were
    // set aside, by this or an earlier opening, one sentence per folder (see KnowledgeDatabase).
    const QStringList& notices() const;
    // The user has been told: later openings say nothing of those folders. Never fails.
    QCoro::Task<> clearNotices();

    QCoro::Task<QList<KnowledgeDocument>> documents();
    QCoro::Task<> saveDocument(KnowledgeDocument document);
    QCoro::Task<> replaceChunks(QList<SourceChunk> chunks, KnowledgeDocument document);
    // Also stops an import or re-index of the document that is under way.
    QCoro::Task<> deleteDocument(QString id);
    QCoro::Task<QList<SourceChunk>> allChunks();

    // Full-text search, best bm25 match first.
    QCoro::Task<QList<SourceChunk>> lexical(QString text, int limit = 24);

    // Evidence for a question: keyword hits holding at least a quarter of the question's
    // retrieval terms, and (given a vector) the 24 passages of `model` most similar to it
    // (at least 0.38 for the local model, 0.30 for any other), fused by rank. Best first,
    // at most `limit` (bounded to 1...12), each with its similarity (when it was compared)
    // and its term coverage. Only `query.lexical` is read.
    QCoro::Task<QList<RetrievedSource>> retrieve(RetrievalQuery query, std::optional<QList<float>> vector,
                                                 QString model, int limit);

    // Parses the file, keeps a private copy, and indexes it with `provider`. Returns the
    // stored record ("Ready"). A file that cannot be parsed leaves no record; a failure after
    // parsing leaves the record "Failed" with the message.
    // Cancelling `token` ends the call at once even while a parser cannot be interrupted:
    // that parse finishes on its own thread and is thrown away.
    QCoro::Task<KnowledgeDocument> importDocument(QString path, std::shared_ptr<EmbeddingProvider> provider,
                                                  Progress progress = {}, CancelToken token = {});
    // Parses the stored copy again and replaces the document's passages. On failure after
    // parsing the earlier passages stay searchable and the record says so.
    QCoro::Task<KnowledgeDocument> reindex(KnowledgeDocument document, std::shared_ptr<EmbeddingProvider> provider,
                                           Progress progress = {}, CancelToken token = {});

    // For comparisons only: search without the in-memory vector cache.
    QCoro::Task<> setVectorCacheEnabled(bool enabled);

private:
    struct Shared;
    explicit KnowledgeIndex(std::shared_ptr<Shared> shared);

    static QCoro::Task<KnowledgeDocument> index(std::shared_ptr<Shared> shared, KnowledgeDocument document,
                                                QList<DocumentSection> sections,
                                                std::shared_ptr<EmbeddingProvider> provider, Progress progress,
                                                CancelToken token);

    std::shared_ptr<Shared> m_shared;
};

} // namespace cw
