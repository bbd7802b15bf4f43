#include "knowledge/KnowledgeDatabase.h"

#include "core/DebugLog.h"
#include "core/FileError.h"
#include "core/LexicalTokenizer.h"
#include "core/LocalModelKind.h"
#include "core/SetAsideNotice.h"
#include "core/SidekinError.h"
#include "knowledge/KnowledgeFolder.h"
#include "knowledge/VectorMath.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cw {

namespace {

constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr int busyTimeoutMs = 5000;
constexpr int keywordRows = 24;
constexpr qint64 setAsideRecordLimit = 1 << 20;
constexpr qsizetype semanticHitCap = 24;
constexpr double leastCoverage = 0.25;
constexpr double localThreshold = 0.38;
constexpr double otherThreshold = 0.30;

// The record's "status" and "error" keys are read and written by the last statement, so
// their names are part of the stored format.
constexpr const char* schema =
    "PRAGMA journal_mode=WAL;\n"
    "PRAGMA foreign_keys=ON;\n"
    "CREATE TABLE IF NOT EXISTS documents(id TEXT PRIMARY KEY, record BLOB NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS chunks(id TEXT PRIMARY KEY, document_id TEXT NOT NULL REFERENCES documents(id) ON "
    "DELETE CASCADE, record BLOB NOT NULL);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS chunks_fts USING fts5(chunk_id UNINDEXED, terms, tokenize='unicode61');\n"
    // Documents deleted whose stored copies may still be there: written with the deletion,
    // emptied by the next opening once each copy is gone. Only these copies are ever removed
    // at an opening.
    "CREATE TABLE IF NOT EXISTS deleted_originals(id TEXT PRIMARY KEY);\n"
    "UPDATE documents SET record=json_set(CAST(record AS TEXT),'$.status','Failed','$.error','Indexing was "
    "interrupted. Re-index this document to retry.') WHERE json_extract(CAST(record AS TEXT),'$.status')='Indexing';";

std::optional<KnowledgeDocument> decodeDocument(QByteArrayView bytes)
{
    const std::optional<QJsonObject> object = json::parseObject(bytes.toByteArray());
    return object ? KnowledgeDocument::fromJson(*object) : std::nullopt;
}

std::optional<SourceChunk> decodeChunk(QByteArrayView bytes)
{
    const std::optional<QJsonObject> object = json::parseObject(bytes.toByteArray());
    return object ? SourceChunk::fromJson(*object) : std::nullopt;
}

// Only the table and row number reach the log: records hold the user's documents.
void logUnreadable(const char* table, qint64 rowid)
{
    DebugLog::log(QStringLiteral("KNOWLEDGE skipped unreadable %1 record (row %2)").arg(QLatin1String(table)).arg(rowid));
}

// What the list shows for a record that does not read: enough to recognise and delete it.
KnowledgeDocument unreadableDocument(const QString& id, QByteArrayView bytes)
{
    const QJsonObject object = json::parseObject(bytes.toByteArray()).value_or(QJsonObject());
    KnowledgeDocument document;
    document.id = id;
    const QString name = object.value(QStringLiteral("name")).toString();
    document.name = name.isEmpty() ? id : name;
    document.importedAt = object.value(QStringLiteral("importedAt")).toDouble();
    document.status = KnowledgeDocument::failed;
    document.error = KnowledgeDatabase::unreadableRecord;
    return document;
}

bool validChunks(const QList<SourceChunk>& chunks, const QString& documentID)
{
    if (chunks.isEmpty())
        return false;
    const qsizetype length = chunks.first().vector.size();
    for (const SourceChunk& chunk : chunks) {
        if (chunk.vector.isEmpty() || chunk.vector.size() != length || chunk.documentID != documentID)
            return false;
        for (float value : chunk.vector)
            if (!std::isfinite(value))
                return false;
    }
    return true;
}

QSet<QString> termSet(const QString& text)
{
    const QStringList terms = LexicalTokenizer::retrievalTerms(text);
    return QSet<QString>(terms.cbegin(), terms.cend());
}

double coverage(const QSet<QString>& queryTerms, const QString& text)
{
    if (queryTerms.isEmpty())
        return 0;
    const QSet<QString> chunkTerms = termSet(text);
    qsizetype found = 0;
    for (const QString& term : queryTerms)
        if (chunkTerms.contains(term))
            ++found;
    return double(found) / double(queryTerms.size());
}

// Creates the database file with mode 0600 before SQLite writes its first byte to it.
void createPrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

KnowledgeDatabase::KnowledgeDatabase(const QString& directory) : m_directory(directory)
{
    KnowledgeFolder::createPrivateDirectory(directory);
    const QString path = directory + QLatin1Char('/') + fileName;
    createPrivateFile(path);
    if (!m_db.open(path, openFlags))
        throw SidekinError(openFailure);
    m_db.setBusyTimeout(busyTimeoutMs);
    if (!m_db.executeFixed(schema)) {
        m_db.close();
        throw SidekinError(schemaFailure);
    }
    // The log and shared-memory files take this mode from the database file.
    ::chmod(QFile::encodeName(path).constData(), 0600);
    settleOriginals();
    const QString originals = m_directory + QStringLiteral("/originals/");
    for (const QString& folder : recordedSetAside())
        m_notices.append(SetAsideNotice::text(originals + folder));
    if (!m_keptInPlace.isEmpty())
        m_notices.append(m_keptInPlace);
}

// A copy no record lists is removed only when this program recorded its document's deletion.
// Any other may be the only one the user has: the file replaced by an older copy of itself,
// rows or its log lost, an import cut short before its record was written. It is set aside.
void KnowledgeDatabase::settleOriginals() noexcept
{
    try {
        const QStringList recorded = finishRecordedRemovals();
        QStringList unlisted;
        const QString originals = m_directory + QStringLiteral("/originals");
        for (const QString& name : QDir(originals).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            // Only folders named like a document's: anything else here is not ours to move.
            if (KnowledgeFolder::originalsFolder(m_directory, name) && !recorded.contains(name) && !containsDocument(name))
                unlisted.append(name);
        if (!unlisted.isEmpty())
            setAside(unlisted);
    } catch (...) {
        // Opening goes on; the copies stay where they are until the next opening.
        DebugLog::log(QStringLiteral("KNOWLEDGE could not settle the stored copies; retried at next open"));
    }
}

// Removes the copies of deleted documents that are still there (a copy that could not be
// removed, a run that ended first) and forgets each removal done. Returns every recorded id.
QStringList KnowledgeDatabase::finishRecordedRemovals()
{
    QStringList recorded;
    {
        SqliteStatement select = m_db.prepare("SELECT id FROM deleted_originals");
        if (!select.isValid())
            fail();
        int step;
        while ((step = select.step()) == SQLITE_ROW)
            recorded.append(QString::fromUtf8(select.bytes(0)));
        if (step != SQLITE_DONE)
            fail();
    }
    QStringList done;
    for (const QString& id : std::as_const(recorded)) {
        // A record that lists the id again keeps its copy.
        if (!containsDocument(id)) {
            try {
                KnowledgeFolder::removeOriginal(m_directory, id);
            } catch (const std::exception&) {
                DebugLog::log(QStringLiteral("KNOWLEDGE could not remove a deleted document's stored copy; retried at next open"));
                continue;
            }
        }
        done.append(id);
    }
    if (done.isEmpty())
        return recorded;
    try {
        transaction([&] {
            SqliteStatement forget = m_db.prepare("DELETE FROM deleted_originals WHERE id=?");
            for (const QString& id : std::as_const(done)) {
                if (!forget.reset() || !forget.bind(1, id))
                    fail();
                execute(forget);
            }
        });
    } catch (const std::exception&) {
        // Removing them again next time finds nothing to remove.
        DebugLog::log(QStringLiteral("KNOWLEDGE could not forget finished removals; retried at next open"));
    }
    DebugLog::log(QStringLiteral("KNOWLEDGE removed %1 stored copies of deleted documents").arg(done.size()));
    return recorded;
}

void KnowledgeDatabase::setAside(const QStringList& ids)
{
    const QString originals = m_directory + QStringLiteral("/originals/");
    // Copies that cannot be moved stay where they are, and the list is shorter than the user
    // remembers it: every opening says why, until they can be moved.
    const auto keptInPlace = [this](const QString& unwritable, int error) {
        m_keptInPlace = SetAsideNotice::keptInPlaceText(unwritable, fileReason(error));
    };
    // Inside the originals folder, so the copies never leave their file system, and under a
    // name no document has, so nothing the store does removes them.
    const QString stem =
        QStringLiteral("Set aside ") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString name = stem;
    for (int copy = 2; QFileInfo::exists(originals + name) || QFileInfo(originals + name).isSymLink(); ++copy)
        name = stem + QStringLiteral(" (%1)").arg(copy);
    const QString aside = originals + name;
    if (::mkdir(QFile::encodeName(aside).constData(), 0700) != 0) {
        const int error = errno;
        keptInPlace(originals.chopped(1), error);
        DebugLog::log(QStringLiteral("KNOWLEDGE could not make a folder to set stored copies aside (errno %1)").arg(error));
        return;
    }
    // Recorded before anything moves, so that no copy is ever set aside in a folder the user
    // is not told of; without the record nothing moves now.
    QStringList folders = recordedSetAside();
    folders.removeAll(name);
    if (!recordSetAside(folders + QStringList{name})) {
        const int error = errno;
        keptInPlace(m_directory + QLatin1Char('/') + setAsideFileName, error);
        ::rmdir(QFile::encodeName(aside).constData());
        DebugLog::log(QStringLiteral("KNOWLEDGE could not record a folder of stored copies set aside; retried at next open"));
        return;
    }
    qsizetype moved = 0;
    for (const QString& id : ids) {
        const QByteArray from = QFile::encodeName(originals + id);
        const QByteArray to = QFile::encodeName(aside + QLatin1Char('/') + id);
        if (::rename(from.constData(), to.constData()) == 0) {
            ++moved;
            continue;
        }
        const int error = errno;
        if (m_keptInPlace.isEmpty())
            keptInPlace(originals + id, error);
        DebugLog::log(QStringLiteral("KNOWLEDGE could not set a stored copy aside (errno %1)").arg(error));
    }
    if (moved == 0) {
        ::rmdir(QFile::encodeName(aside).constData());
        recordSetAside(folders);
        return;
    }
    // The folder's own name only: the path holds the user's name.
    DebugLog::log(QStringLiteral("KNOWLEDGE %1 stored copies no record lists set aside in \"%2\"").arg(moved).arg(name));
}

QStringList KnowledgeDatabase::recordedSetAside() const
{
    const std::optional<QByteArray> bytes =
        files::readRegularFile(m_directory + QLatin1Char('/') + setAsideFileName, setAsideRecordLimit);
    const std::optional<QJsonObject> record = bytes ? json::parseObject(*bytes) : std::nullopt;
    QStringList folders;
    if (!record)
        return folders;
    const QString originals = m_directory + QStringLiteral("/originals/");
    for (const QJsonValue& value : record->value(QStringLiteral("folders")).toArray()) {
        const QString folder = value.toString();
        // A folder's own name among the originals, nothing that reaches elsewhere; and one that
        // is still there: the user may have removed it, and a record that could not be
        // rewritten since must not send them looking for it.
        struct stat info {};
        if (!folder.isEmpty() && !folder.contains(QLatin1Char('/')) && folder != QStringLiteral(".")
            && folder != QStringLiteral("..")
            && ::lstat(QFile::encodeName(originals + folder).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            folders.append(folder);
    }
    return folders;
}

bool KnowledgeDatabase::recordSetAside(const QStringList& folders) const
{
    const QString path = m_directory + QLatin1Char('/') + setAsideFileName;
    if (folders.isEmpty())
        return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
    QJsonObject record;
    record.insert(QStringLiteral("folders"), QJsonArray::fromStringList(folders));
    return files::writePrivateAtomically(path, json::compact(record));
}

void KnowledgeDatabase::clearNotices() noexcept
{
    try {
        if (!recordSetAside({}))
            DebugLog::log(QStringLiteral("KNOWLEDGE could not clear the record of stored copies set aside (errno %1)").arg(errno));
    } catch (...) {
    }
}

KnowledgeDatabase::~KnowledgeDatabase() = default;

void KnowledgeDatabase::fail() const { throw SidekinError(operationFailure); }

void KnowledgeDatabase::execute(SqliteStatement& statement)
{
    if (statement.step() != SQLITE_DONE)
        fail();
}

void KnowledgeDatabase::begin()
{
    SqliteStatement statement = m_db.prepare("BEGIN IMMEDIATE");
    execute(statement);
}

void KnowledgeDatabase::commit()
{
    SqliteStatement statement = m_db.prepare("COMMIT");
    execute(statement);
}

void KnowledgeDatabase::rollback() noexcept { m_db.executeFixed("ROLLBACK"); }

void KnowledgeDatabase::transaction(const std::function<void()>& work)
{
    begin();
    try {
        work();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

QList<KnowledgeDocument> KnowledgeDatabase::documents()
{
    SqliteStatement statement = m_db.prepare("SELECT rowid, id, record FROM documents");
    if (!statement.isValid())
        fail();
    QList<KnowledgeDocument> result;
    int step;
    while ((step = statement.step()) == SQLITE_ROW) {
        if (std::optional<KnowledgeDocument> document = decodeDocument(statement.bytes(2))) {
            result.append(std::move(*document));
            continue;
        }
        logUnreadable("document", statement.integer(0));
        result.append(unreadableDocument(QString::fromUtf8(statement.bytes(1)), statement.bytes(2)));
    }
    if (step != SQLITE_DONE)
        fail();
    std::stable_sort(result.begin(), result.end(), [](const KnowledgeDocument& a, const KnowledgeDocument& b) {
        return a.importedAt > b.importedAt;
    });
    return result;
}

bool KnowledgeDatabase::containsDocument(const QString& id)
{
    SqliteStatement statement = m_db.prepare("SELECT 1 FROM documents WHERE id=?");
    if (!statement.bind(1, id))
        fail();
    const int step = statement.step();
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        fail();
    return step == SQLITE_ROW;
}

void KnowledgeDatabase::saveDocument(const KnowledgeDocument& document)
{
    SqliteStatement statement =
        m_db.prepare("INSERT INTO documents(id,record) VALUES(?,?) ON CONFLICT(id) DO UPDATE SET record=excluded.record");
    if (!statement.bind(1, document.id) || !statement.bindBlob(2, json::compact(document.toJson())))
        fail();
    execute(statement);
}

void KnowledgeDatabase::removeChunks(const QString& id)
{
    // Full-text rows first: they are found through the passage rows.
    SqliteStatement text = m_db.prepare("DELETE FROM chunks_fts WHERE chunk_id IN (SELECT id FROM chunks WHERE document_id=?)");
    if (!text.bind(1, id))
        fail();
    execute(text);
    SqliteStatement rows = m_db.prepare("DELETE FROM chunks WHERE document_id=?");
    if (!rows.bind(1, id))
        fail();
    execute(rows);
}

void KnowledgeDatabase::replaceChunks(const QList<SourceChunk>& chunks, const KnowledgeDocument& document)
{
    replace(chunks, document, false);
}

void KnowledgeDatabase::storeIndexed(const QList<SourceChunk>& chunks, const KnowledgeDocument& document)
{
    replace(chunks, document, true);
}

void KnowledgeDatabase::replace(const QList<SourceChunk>& chunks, const KnowledgeDocument& document, bool requireRecord)
{
    if (!validChunks(chunks, document.id))
        throw SidekinError(invalidEmbedding);
    QList<qint64> rowids;
    transaction([&] {
        // Checked inside the write transaction, so a deletion cannot slip in between.
        if (requireRecord && !containsDocument(document.id))
            throw SidekinError(cancelled);
        saveDocument(document);
        removeChunks(document.id);
        SqliteStatement insertChunk = m_db.prepare("INSERT INTO chunks(id,document_id,record) VALUES(?,?,?)");
        SqliteStatement insertText = m_db.prepare("INSERT INTO chunks_fts(chunk_id,terms) VALUES(?,?)");
        if (!insertChunk.isValid() || !insertText.isValid())
            fail();
        rowids.reserve(chunks.size());
        for (const SourceChunk& chunk : chunks) {
            const std::optional<QJsonObject> record = chunk.toJson();
            if (!record)
                throw SidekinError(invalidEmbedding);
            if (!insertChunk.reset() || !insertChunk.bind(1, chunk.id) || !insertChunk.bind(2, chunk.documentID)
                || !insertChunk.bindBlob(3, json::compact(*record)))
                fail();
            execute(insertChunk);
            rowids.append(m_db.lastInsertRowId());
            if (!insertText.reset() || !insertText.bind(1, chunk.id)
                || !insertText.bind(2, LexicalTokenizer::indexedText(chunk.text)))
                fail();
            execute(insertText);
        }
    });

    if (m_cacheState == CacheState::empty)
        return;
    m_cache.removeDocument(document.id);
    if (m_cacheState == CacheState::filling) {
        // Filling goes on from the last row it read; new rows lie beyond it, unless SQLite
        // ran out of rowids and reused a smaller one.
        if (std::any_of(rowids.cbegin(), rowids.cend(), [&](qint64 rowid) { return rowid <= m_filledThrough; }))
            dropVectorCache();
        return;
    }
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (!m_cache.append(rowids[i], chunks[i])) {
            dropVectorCache(); // out of order: read everything again on next use
            return;
        }
    }
}

void KnowledgeDatabase::dropVectorCache()
{
    m_cache.clear();
    m_cacheState = CacheState::empty;
}

void KnowledgeDatabase::recordFailure(const KnowledgeDocument& document, const QString& message) noexcept
{
    try {
        if (!containsDocument(document.id))
            return;
        KnowledgeDocument marked = document;
        marked.status = document.chunkCount < 1 ? KnowledgeDocument::failed : KnowledgeDocument::readyReindexFailed;
        marked.error = message;
        saveDocument(marked);
    } catch (...) {
        // The failure that led here is what the caller reports.
    }
}

void KnowledgeDatabase::deleteDocument(const QString& id)
{
    transaction([&] {
        removeChunks(id);
        SqliteStatement statement = m_db.prepare("DELETE FROM documents WHERE id=?");
        if (!statement.bind(1, id))
            fail();
        execute(statement);
        // With the rows, so that whatever ends this run before the copy goes, the next
        // opening knows the copy is to be removed.
        SqliteStatement removal = m_db.prepare("INSERT OR IGNORE INTO deleted_originals(id) VALUES(?)");
        if (!removal.bind(1, id))
            fail();
        execute(removal);
    });
    if (m_cacheState != CacheState::empty)
        m_cache.removeDocument(id);
    try {
        KnowledgeFolder::removeOriginal(m_directory, id);
    } catch (const std::exception&) {
        // The document is gone; reporting failure now would offer to delete what no longer
        // exists. Its copy goes at the next opening.
        DebugLog::log(QStringLiteral("KNOWLEDGE could not remove a deleted document's stored copy; retried at next open"));
    }
}

QList<SourceChunk> KnowledgeDatabase::allChunks()
{
    SqliteStatement statement = m_db.prepare("SELECT rowid, record FROM chunks ORDER BY rowid");
    if (!statement.isValid())
        fail();
    QList<SourceChunk> result;
    int step;
    while ((step = statement.step()) == SQLITE_ROW) {
        if (std::optional<SourceChunk> chunk = decodeChunk(statement.bytes(1)))
            result.append(std::move(*chunk));
        else
            logUnreadable("chunk", statement.integer(0));
    }
    if (step != SQLITE_DONE)
        fail();
    return result;
}

QList<SourceChunk> KnowledgeDatabase::lexical(const QString& text, int limit)
{
    return lexicalSearch(text, limit, m_cacheState == CacheState::complete && dataVersion() == m_cacheDataVersion);
}

QList<SourceChunk> KnowledgeDatabase::lexicalSearch(const QString& text, int limit, bool fromCache)
{
    const QString match = LexicalTokenizer::matchQuery(text);
    if (match.isEmpty())
        return {};
    // From the cache only the row numbers are needed; reading records costs their pages.
    SqliteStatement statement = m_db.prepare(
        fromCache ? "SELECT c.rowid FROM chunks_fts JOIN chunks c ON c.id=chunks_fts.chunk_id WHERE chunks_fts MATCH ? "
                    "ORDER BY bm25(chunks_fts) LIMIT ?"
                  : "SELECT c.rowid, c.record FROM chunks_fts JOIN chunks c ON c.id=chunks_fts.chunk_id WHERE "
                    "chunks_fts MATCH ? ORDER BY bm25(chunks_fts) LIMIT ?");
    if (!statement.bind(1, match) || !statement.bindInt32(2, limit))
        fail();
    QList<SourceChunk> result;
    int step;
    while ((step = statement.step()) == SQLITE_ROW) {
        const qint64 rowid = statement.integer(0);
        if (fromCache) {
            // A row missing from the cache did not decode when the cache was filled.
            if (const std::optional<qsizetype> row = m_cache.rowOfRowid(rowid))
                result.append(m_cache.chunk(*row));
            else
                logUnreadable("chunk", rowid);
        } else if (std::optional<SourceChunk> chunk = decodeChunk(statement.bytes(1))) {
            result.append(std::move(*chunk));
        } else {
            logUnreadable("chunk", rowid);
        }
    }
    if (step != SQLITE_DONE)
        fail();
    return result;
}

void KnowledgeDatabase::setVectorCacheEnabled(bool enabled)
{
    m_cacheEnabled = enabled;
    dropVectorCache();
}

qint64 KnowledgeDatabase::dataVersion()
{
    SqliteStatement version = m_db.prepare("PRAGMA data_version");
    if (version.step() != SQLITE_ROW)
        fail();
    return version.integer(0);
}

bool KnowledgeDatabase::fillVectorCache(qsizetype rows)
{
    if (!m_cacheEnabled)
        return true;
    // Another connection's commit changes the data version; our own writes keep the cache
    // current themselves.
    const qint64 version = dataVersion();
    if (m_cacheState != CacheState::empty && version != m_cacheDataVersion)
        dropVectorCache();
    if (m_cacheState == CacheState::complete)
        return true;
    if (m_cacheState == CacheState::empty) {
        m_cache.clear();
        m_filledThrough = std::numeric_limits<qint64>::min();
        m_cacheDataVersion = version;
        m_cacheState = CacheState::filling;
    }

    SqliteStatement statement = m_db.prepare("SELECT rowid, record FROM chunks WHERE rowid>? ORDER BY rowid LIMIT ?");
    if (!statement.bind(1, m_filledThrough) || !statement.bind(2, qint64(rows)))
        fail();
    // Decoding dominates filling the cache; batches are decoded on every core and appended
    // in table order.
    struct Stored {
        qint64 rowid = 0;
        QByteArray record;
    };
    QList<Stored> batch;
    const auto decodeBatch = [&] {
        const QList<std::optional<SourceChunk>> decoded =
            QtConcurrent::blockingMapped(batch, [](const Stored& stored) { return decodeChunk(stored.record); });
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (decoded[i])
                m_cache.append(batch[i].rowid, *decoded[i]);
            else
                logUnreadable("chunk", batch[i].rowid);
            m_filledThrough = batch[i].rowid;
        }
        batch.clear();
    };
    qsizetype read = 0;
    int step;
    while ((step = statement.step()) == SQLITE_ROW) {
        batch.append(Stored{statement.integer(0), statement.bytes(1).toByteArray()});
        ++read;
        if (batch.size() == 1024)
            decodeBatch();
    }
    if (step != SQLITE_DONE) {
        dropVectorCache();
        fail();
    }
    decodeBatch();
    if (rows < 0 || read < rows)
        m_cacheState = CacheState::complete;
    return m_cacheState == CacheState::complete;
}

void KnowledgeDatabase::ensureVectorCache() { fillVectorCache(-1); }

bool KnowledgeDatabase::warmVectorCache(qsizetype rows)
{
    try {
        return !fillVectorCache(rows);
    } catch (...) {
        return false; // the first search tries again and reports what goes wrong
    }
}

QList<RetrievedSource> KnowledgeDatabase::retrieve(const RetrievalQuery& query, const std::optional<QList<float>>& vector,
                                                   const QString& model, int limit)
{
    // A vector search needs every passage's vector: fill the cache first, and let the
    // keyword side read its hits from it too.
    if (vector)
        ensureVectorCache();
    const QSet<QString> queryTerms = termSet(query.lexical);
    QHash<QString, double> coverages;
    QList<SourceChunk> keyword;
    const QList<SourceChunk> keywordHits =
        vector ? lexicalSearch(query.lexical, keywordRows, m_cacheState == CacheState::complete)
               : lexical(query.lexical, keywordRows);
    for (const SourceChunk& chunk : keywordHits) {
        const double share = coverage(queryTerms, chunk.text);
        if (queryTerms.isEmpty() || !(share >= leastCoverage))
            continue;
        coverages.insert(chunk.id, share);
        keyword.append(chunk);
    }

    QList<SourceChunk> semantic;
    QHash<QString, double> similarities; // every candidate's, without the cache
    std::optional<ChunkVectorCache::Scan> scan;
    if (vector) {
        const double threshold = model == embeddingIdentity() ? localThreshold : otherThreshold;
        if (m_cacheEnabled) {
            scan = m_cache.scan(model, *vector);
            for (const ChunkVectorCache::Hit& hit : scan->best(threshold, semanticHitCap))
                semantic.append(m_cache.chunk(hit.row));
        } else {
            struct Candidate {
                SourceChunk chunk;
                double similarity;
            };
            QList<Candidate> passing;
            for (SourceChunk& chunk : allChunks()) {
                if (chunk.embeddingModel != model || chunk.vector.size() != vector->size())
                    continue;
                const double similarity = VectorMath::cosine(chunk.vector, *vector);
                similarities.insert(chunk.id, similarity);
                if (similarity >= threshold)
                    passing.append(Candidate{std::move(chunk), similarity});
            }
            std::stable_sort(passing.begin(), passing.end(),
                             [](const Candidate& a, const Candidate& b) { return a.similarity > b.similarity; });
            for (qsizetype i = 0; i < std::min(passing.size(), semanticHitCap); ++i)
                semantic.append(std::move(passing[i].chunk));
        }
    }

    QList<RetrievedSource> results = VectorMath::fuse(keyword, semantic, limit);
    for (RetrievedSource& source : results) {
        const QString& id = source.chunk.id;
        if (scan)
            source.semanticSimilarity = scan->similarity(id);
        else if (const auto it = similarities.constFind(id); it != similarities.cend())
            source.semanticSimilarity = *it;
        const auto covered = coverages.constFind(id);
        source.lexicalCoverage = covered != coverages.cend() ? *covered : coverage(queryTerms, source.chunk.text);
    }
    return results;
}

} // namespace cw
