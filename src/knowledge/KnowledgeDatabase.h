#pragma once

#include "core/RetrievalQuery.h"
#include "core/RetrievedSource.h"
#include "core/SourceChunk.h"
#include "knowledge/ChunkVectorCache.h"
#include "knowledge/KnowledgeDocument.h"
#include "knowledge/SqliteDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cw {

// The knowledge base's SQLite store: document and passage records as JSON, one full-text
// row per passage, and the private copies of imported files beside it. Blocking and not
// thread-safe: KnowledgeIndex runs every call on its one worker thread. Failures throw
// SidekinError with the messages below, or the file system's error.
class KnowledgeDatabase {
public:
    static inline const QString fileName = QStringLiteral("knowledge.sqlite");
    static inline const QString openFailure = QStringLiteral("Cannot open local knowledge database.");
    static inline const QString schemaFailure = QStringLiteral("Cannot initialize SQLite/FTS5 knowledge database.");
    static inline const QString operationFailure =
        QStringLiteral("Local knowledge database operation failed. Check disk space and access permissions.");
    static inline const QString invalidEmbedding =
        QStringLiteral("Invalid embedding response; the previous index was preserved.");
    static inline const QString interrupted = QStringLiteral("Indexing was interrupted. Re-index this document to retry.");
    static inline const QString cancelled = QStringLiteral("Indexing was cancelled.");
    static inline const QString unreadableRecord =
        QStringLiteral("This document's record could not be read. Delete it and import the file again.");

    // Where the folders of stored copies set aside are recorded until the user has been told.
    static inline const QString setAsideFileName = QStringLiteral("set-aside.json");

    // Opens or creates "knowledge.sqlite" in `directory` (created 0700 with its parents;
    // the database file 0600), creates the tables, marks documents an earlier run left
    // "Indexing" as "Failed" with the interrupted message, and settles the stored copies:
    // those of deleted documents (their removal recorded with the deletion) are removed, and
    // every other copy that no record lists (the file replaced by an older one, rows or its
    // log lost, an import cut short) is moved, untouched, to a new dated "Set aside" folder
    // among the originals. The folder is recorded beside the database until clearNotices().
    // Copies that cannot be moved (the originals folder or the record cannot be written, the
    // disk is full) stay where they are, and notices() says so and why at every opening
    // until they can be.
    explicit KnowledgeDatabase(const QString& directory);
    ~KnowledgeDatabase();
    KnowledgeDatabase(const KnowledgeDatabase&) = delete;
    KnowledgeDatabase& operator=(const KnowledgeDatabase&) = delete;

    const QString& directory() const { return m_directory; }
    // What the user should hear, as this opening found it: one sentence per folder of copies
    // set aside by this or an earlier opening that the user has not been told of and that is
    // still there, oldest first; then, where copies could not be set aside, why they stay.
    const QStringList& notices() const { return m_notices; }
    // The user has been told: later openings say nothing of these folders (this one's notices()
    // stays as it is). Never throws.
    void clearNotices() noexcept;

    // Every document record, latest import first. A record that does not read is logged and
    // listed as "Failed" with the unreadable-record message (its name when that much reads,
    // else its id), so that it can be seen and deleted: its passages stay searchable until
    // then.
    QList<KnowledgeDocument> documents();
    bool containsDocument(const QString& id);
    // Inserts or updates the record in place (its passages stay).
    void saveDocument(const KnowledgeDocument& document);
    // Replaces the document's passages and full-text rows and saves its record, all in one
    // transaction; refuses (invalid embedding, nothing written) an empty list, a passage
    // without a vector or of another document, a non-finite element, or mixed lengths.
    void replaceChunks(const QList<SourceChunk>& chunks, const KnowledgeDocument& document);
    // The same for a finished indexing run, which must not bring back a record deleted
    // while it ran: then it writes nothing and throws the cancellation message.
    void storeIndexed(const QList<SourceChunk>& chunks, const KnowledgeDocument& document);
    // Marks a failed indexing run on the record, if it still exists: "Failed" when the
    // document had no passages, else "Ready (re-index failed)" (its earlier passages stay
    // searchable); everything else keeps the values of `document`. Never throws.
    void recordFailure(const KnowledgeDocument& document, const QString& message) noexcept;
    // Removes the record, its passages and full-text rows, and records the removal of its
    // stored copy, in one transaction; then removes its originals folder. An id that matches
    // nothing succeeds. Once the rows are gone the deletion counts as done: a copy that cannot
    // be removed then is logged and removed at the next opening.
    void deleteDocument(const QString& id);
    // Every passage record in table order; unreadable ones are logged and left out.
    QList<SourceChunk> allChunks();

    // Full-text search in bm25 order, best first.
    QList<SourceChunk> lexical(const QString& text, int limit = 24);
    // Keyword and vector hits fused by rank; see KnowledgeIndex::retrieve.
    QList<RetrievedSource> retrieve(const RetrievalQuery& query, const std::optional<QList<float>>& vector,
                                    const QString& model, int limit);

    // Decodes up to `rows` more passage records into memory, ahead of the first question.
    // True while records remain. Never throws.
    bool warmVectorCache(qsizetype rows);
    // With the cache off, every vector search decodes every record again. For comparisons.
    void setVectorCacheEnabled(bool enabled);

private:
    [[noreturn]] void fail() const;
    void begin();
    void rollback() noexcept;
    void commit();
    // Runs `work` in one write transaction: committed when it returns, rolled back when it throws.
    void transaction(const std::function<void()>& work);
    void execute(SqliteStatement& statement);
    void removeChunks(const QString& id);
    void settleOriginals() noexcept;
    QStringList finishRecordedRemovals();
    void setAside(const QStringList& ids);
    QStringList recordedSetAside() const;
    bool recordSetAside(const QStringList& folders) const;
    void replace(const QList<SourceChunk>& chunks, const KnowledgeDocument& document, bool requireRecord);
    enum class CacheState { empty, filling, complete };

    qint64 dataVersion();
    bool fillVectorCache(qsizetype rows); // rows < 0: all that remain
    void ensureVectorCache();
    void dropVectorCache();
    QList<SourceChunk> lexicalSearch(const QString& text, int limit, bool fromCache);

    QString m_directory;
    SqliteDatabase m_db;
    QStringList m_notices;
    QString m_keptInPlace; // why copies no record lists stay among the originals, this opening
    ChunkVectorCache m_cache;
    bool m_cacheEnabled = true;
    CacheState m_cacheState = CacheState::empty;
    qint64 m_filledThrough = 0;     // last rowid read while filling
    qint64 m_cacheDataVersion = -1; // when filling began
};

} // namespace cw
