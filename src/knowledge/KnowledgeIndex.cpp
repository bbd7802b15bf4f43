/*
 * Runs the knowledge base's database work and its import and re-index pipeline as coroutines.
 * Every database call is a lambda queued through Shared::run onto a single-thread pool, so the
 * database is used from one thread; copying and chunking go to the global pool. An import parses
 * the file, stores a private copy and saves an "Indexing" record; index() then chunks, embeds in
 * batches, and stores passages and record together. Each run registers a cancel token in
 * Shared::running so deleteDocument can stop it, and a failure is written to the record before it
 * is rethrown.
 */
#include "knowledge/KnowledgeIndex.h"

#include "core/AppPaths.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "knowledge/BlockingCall.h"
#include "knowledge/DocumentChunker.h"
#include "knowledge/DocumentParser.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/KnowledgeFolder.h"
#include "support/DateText.h"
#include "support/Uuid.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <map>

namespace cw {

// The worker thread and the database it alone touches. Calls in flight hold this, so it
// outlives the index object when they do; jobs on the pool get a plain pointer, so the
// pool is never destroyed from one of its own threads.
struct KnowledgeIndex::Shared {
    QString directory;
    QThreadPool worker;
    std::unique_ptr<KnowledgeDatabase> database;
    KnowledgeIndex::Parser parser;
    // Imports and re-indexes under way, by document id; touched on the calling thread only.
    std::multimap<QString, CancelToken> running;

    Shared()
    {
        // One thread that never expires, so every database call, the opening included, runs on the
        // same thread in the order queued.
        worker.setMaxThreadCount(1);
        worker.setExpiryTimeout(-1);
    }
    ~Shared()
    {
        // Set first, so a warming slice still queued returns without queueing another; then all
        // queued work drains, and the database is closed once the worker is idle.
        closing = true;
        worker.waitForDone();
        database.reset();
    }

    // Fills the passage cache a slice at a time, so calls queued meanwhile wait for one
    // slice at most, not for every record of a large index.
    void warmSlice()
    {
        constexpr qsizetype sliceRows = 1024;
        // warmVectorCache returns true while records remain; the next slice is queued as a new
        // job, behind the calls that arrived meanwhile.
        if (closing || !database->warmVectorCache(sliceRows))
            return;
        worker.start([this] { warmSlice(); });
    }

    // Atomic because the thread destroying Shared writes it while the worker reads it.
    std::atomic<bool> closing = false;

    template <typename Work>
    auto run(Work work)
    {
        return blockingCall(&worker, std::move(work));
    }
};

namespace {

const QString indexingFailed = QStringLiteral("Indexing failed. Re-index this document to retry.");

// Turns a failure into the text stored on the record: the message of the project's own error
// types, else what(), else the generic retry message when that text is empty or the type is
// unknown.
QString userMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SidekinError& failure) {
        return failure.message();
    } catch (const ServiceHTTPFailure& failure) {
        return failure.errorDescription();
    } catch (const std::exception& failure) {
        const QString text = QString::fromUtf8(failure.what());
        return text.isEmpty() ? indexingFailed : text;
    } catch (...) {
        return indexingFailed;
    }
}

QCoro::Task<> report(KnowledgeIndex::Progress progress, QString documentID, double fraction)
{
    // With no progress callback, reporting does nothing.
    if (!progress)
        co_return;
    const QCoro::Task<> reporting = progress(std::move(documentID), fraction);
    co_await reporting;
}

// Copying and chunking run here, not on the database worker, so they do not hold up queries.
QThreadPool* background() { return QThreadPool::globalInstance(); }

// A parse the caller can walk away from (a cancelled import answers at once).
QCoro::Task<QList<DocumentSection>> parse(KnowledgeIndex::Parser parser, std::function<QString()> path, CancelToken token)
{
    // The path is computed inside the call, so a throw from confinedOriginal in reindex comes back
    // as the parse's own error; a cancelled token ends the wait with the cancellation message.
    QCoro::Task<QList<DocumentSection>> parsing = abandonableCall(
        [parser, path] { return parser(path()); }, token,
        std::make_exception_ptr(SidekinError(KnowledgeDatabase::cancelled)));
    co_return co_await std::move(parsing);
}

} // namespace

KnowledgeIndex::KnowledgeIndex(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

KnowledgeIndex::~KnowledgeIndex() = default;

QString KnowledgeIndex::defaultDirectory(bool mock) { return AppPaths::dataDirectory(mock) + QStringLiteral("/knowledge"); }

// Every awaited task below is named first: g++ 12 can destroy temporaries of a co_await
// expression twice, and these calls take lambdas and texts by value.

QCoro::Task<std::unique_ptr<KnowledgeIndex>> KnowledgeIndex::open(QString directory, Parser parser)
{
    auto shared = std::make_shared<Shared>();
    shared->directory = directory;
    shared->parser = parser ? std::move(parser) : Parser(&DocumentParser::extract);
    Shared* raw = shared.get();
    // The database is opened on the worker, the thread that runs every later call; the local
    // shared_ptr keeps Shared alive while the raw pointer is in use.
    const QCoro::Task<> opening = shared->run([raw, directory] { raw->database = std::make_unique<KnowledgeDatabase>(directory); });
    co_await opening;
    // Decode the stored passages before the first question needs them.
    shared->worker.start([raw] { raw->warmSlice(); });
    co_return std::unique_ptr<KnowledgeIndex>(new KnowledgeIndex(std::move(shared)));
}

const QString& KnowledgeIndex::directory() const { return m_shared->directory; }

// Set once while the database opens, before the index exists.
const QStringList& KnowledgeIndex::notices() const { return m_shared->database->notices(); }

QCoro::Task<> KnowledgeIndex::clearNotices()
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<> clearing = shared->run([db] { db->clearNotices(); });
    co_await clearing;
}

QCoro::Task<QList<KnowledgeDocument>> KnowledgeIndex::documents()
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<QList<KnowledgeDocument>> reading = shared->run([db] { return db->documents(); });
    co_return co_await reading;
}

QCoro::Task<> KnowledgeIndex::saveDocument(KnowledgeDocument document)
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<> saving = shared->run([db, document] { db->saveDocument(document); });
    co_await saving;
}

QCoro::Task<> KnowledgeIndex::replaceChunks(QList<SourceChunk> chunks, KnowledgeDocument document)
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<> replacing = shared->run([db, chunks, document] { db->replaceChunks(chunks, document); });
    co_await replacing;
}

QCoro::Task<> KnowledgeIndex::deleteDocument(QString id)
{
    const std::shared_ptr<Shared> shared = m_shared;
    // The import's own work (waiting for the embedder above all) stops now, not when the
    // caller next looks at its token.
    const auto [first, last] = shared->running.equal_range(id);
    // The multimap can hold several runs for one id, such as a re-index started twice; each one is
    // cancelled.
    for (auto it = first; it != last; ++it)
        it->second.cancel();
    KnowledgeDatabase* db = shared->database.get();
    // A cancelled run that still reaches its final store finds the record gone and writes nothing.
    const QCoro::Task<> deleting = shared->run([db, id] { db->deleteDocument(id); });
    co_await deleting;
}

QCoro::Task<QList<SourceChunk>> KnowledgeIndex::allChunks()
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<QList<SourceChunk>> reading = shared->run([db] { return db->allChunks(); });
    co_return co_await reading;
}

QCoro::Task<QList<SourceChunk>> KnowledgeIndex::lexical(QString text, int limit)
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<QList<SourceChunk>> searching = shared->run([db, text, limit] { return db->lexical(text, limit); });
    co_return co_await searching;
}

QCoro::Task<QList<RetrievedSource>> KnowledgeIndex::retrieve(RetrievalQuery query, std::optional<QList<float>> vector,
                                                             QString model, int limit)
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<QList<RetrievedSource>> searching =
        shared->run([db, query, vector, model, limit] { return db->retrieve(query, vector, model, limit); });
    co_return co_await searching;
}

QCoro::Task<> KnowledgeIndex::setVectorCacheEnabled(bool enabled)
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QCoro::Task<> setting = shared->run([db, enabled] { db->setVectorCacheEnabled(enabled); });
    co_await setting;
}

QCoro::Task<KnowledgeDocument> KnowledgeIndex::importDocument(QString path, std::shared_ptr<EmbeddingProvider> provider,
                                                              Progress progress, CancelToken token)
{
    const std::shared_ptr<Shared> shared = m_shared;
    KnowledgeDatabase* db = shared->database.get();
    const QString directory = shared->directory;

    // Parsing comes before the copy and the record, so a file that fails to parse, or a cancel
    // during parsing, leaves nothing stored.
    QCoro::Task<QList<DocumentSection>> parsing = parse(shared->parser, [path] { return path; }, token);
    QList<DocumentSection> sections = co_await std::move(parsing);
    if (token.isCancelled())
        throw SidekinError(KnowledgeDatabase::cancelled);

    const QString id = newUuidText();
    const QCoro::Task<QString> copying =
        blockingCall(background(), [directory, id, path] { return KnowledgeFolder::storeOriginal(directory, id, path); });
    const QString copy = co_await copying;

    KnowledgeDocument document;
    document.id = id;
    document.name = QFileInfo(path).fileName();
    document.importedAt = dates::secondsSince2001(QDateTime::currentDateTimeUtc());
    document.localPath = copy;
    // Saved as Indexing with no passages until index() stores them, under the provider's model
    // that the passages will carry.
    document.status = KnowledgeDocument::indexing;
    document.chunkCount = 0;
    document.embeddingModel = provider->model();

    // The failure is kept and handled after the catch block because co_await is not allowed inside
    // a handler.
    std::exception_ptr failure;
    try {
        const QCoro::Task<> saving = shared->run([db, document] { db->saveDocument(document); });
        co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Without its record the copy could never be found or deleted again.
        try {
            // A failed removal is swallowed, so the caller gets the save's error rather than the
            // removal's.
            const QCoro::Task<> removing =
                blockingCall(background(), [directory, id] { KnowledgeFolder::removeOriginal(directory, id); });
            co_await removing;
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    const QCoro::Task<KnowledgeDocument> indexing =
        index(shared, document, std::move(sections), std::move(provider), std::move(progress), std::move(token));
    co_return co_await indexing;
}

QCoro::Task<KnowledgeDocument> KnowledgeIndex::reindex(KnowledgeDocument document,
                                                       std::shared_ptr<EmbeddingProvider> provider, Progress progress,
                                                       CancelToken token)
{
    const std::shared_ptr<Shared> shared = m_shared;
    const QString directory = shared->directory;
    // Only the document's own stored copy is read, whatever its record says.
    QCoro::Task<QList<DocumentSection>> parsing = parse(
        shared->parser, [directory, document] { return KnowledgeFolder::confinedOriginal(directory, document); }, token);
    QList<DocumentSection> sections = co_await std::move(parsing);
    const QCoro::Task<KnowledgeDocument> indexing =
        index(shared, document, std::move(sections), std::move(provider), std::move(progress), std::move(token));
    co_return co_await indexing;
}

QCoro::Task<KnowledgeDocument> KnowledgeIndex::index(std::shared_ptr<Shared> shared, KnowledgeDocument document,
                                                     QList<DocumentSection> sections,
                                                     std::shared_ptr<EmbeddingProvider> provider, Progress progress,
                                                     CancelToken token)
{
    KnowledgeDatabase* db = shared->database.get();
    const SidekinError cancelled(KnowledgeDatabase::cancelled);
    const QString id = document.id;
    const QString name = document.name;
    // Cancelled by the caller's token or by deleting the document meanwhile.
    CancelToken stop;
    // Both the caller's token and deleteDocument cancel `stop`; from here on `token` is `stop`, so
    // the batch checks and the embedder see either one.
    const CancelToken::Registration forwarding = token.onCancel([stop]() mutable { stop.cancel(); });
    const auto entry = shared->running.emplace(id, stop);
    // Erases this run's entry on every exit from the coroutine (success, failure or destruction of
    // its frame), so running keeps no finished runs.
    struct Unregister {
        Shared* shared;
        std::multimap<QString, CancelToken>::iterator entry;
        ~Unregister() { shared->running.erase(entry); }
    } unregister{shared.get(), entry};
    token = stop;
    KnowledgeDocument stored = document;
    std::exception_ptr failure;
    try {
        // Chunked on the global pool; the count is checked against maxChunks before any embedding
        // is requested.
        const QCoro::Task<QList<SourceChunk>> chunking = blockingCall(
            background(), [sections, id, name] { return DocumentChunker::chunk(sections, id, name, 1600, 180); });
        QList<SourceChunk> chunks = co_await chunking;
        const qsizetype n = chunks.size();
        if (n > maxChunks)
            throw SidekinError(chunkLimitMessage);
        const QCoro::Task<> starting = report(progress, id, 0);
        co_await starting;

        const QString model = provider->model();
        // Cancellation is checked before each batch, so a cancel during an embedding call takes
        // effect at the next batch, or at the check after the loop, unless the embedder stops on
        // the token itself.
        for (qsizetype start = 0; start < n; start += embeddingBatch) {
            if (token.isCancelled())
                throw cancelled;
            const qsizetype end = std::min(start + embeddingBatch, n);
            QStringList texts;
            for (qsizetype i = start; i < end; ++i)
                texts.append(chunks[i].text);
            // Maps the embedder's count within this batch to a fraction of the whole run, clamped
            // to the batch and scaled to 0.95 so the rest is left for storing. With n = 100, start
            // = 64, end = 96 and done = 16, counted is 80 and the fraction 0.76. max(n, 1) keeps n
            // = 0 from dividing by zero.
            const EmbeddingProvider::Progress batchProgress = [progress, id, start, end, n](int done) {
                const qsizetype counted = start + std::min<qsizetype>(std::max(done, 0), end - start);
                return report(progress, id, double(counted) * 0.95 / double(std::max<qsizetype>(n, 1)));
            };
            const QCoro::Task<QList<EmbeddingProvider::Vector>> embedding = provider->embed(texts, batchProgress, token);
            const QList<EmbeddingProvider::Vector> vectors = co_await embedding;
            // A reply with more or fewer vectors than texts fails the run rather than pairing
            // passages with the wrong vectors.
            if (vectors.size() != end - start)
                throw SidekinError(incompleteBatchMessage);
            for (qsizetype i = start; i < end; ++i) {
                chunks[i].vector = vectors[i - start];
                chunks[i].embeddingModel = model;
            }
        }
        // Checked again because the last batch may return after a cancel.
        if (token.isCancelled())
            throw cancelled;

        stored.status = KnowledgeDocument::ready;
        stored.chunkCount = n;
        stored.embeddingModel = model;
        stored.error.reset();
        // storeIndexed writes passages and record in one transaction, refuses an empty passage
        // list, and throws the cancellation message if the record was deleted meanwhile.
        const QCoro::Task<> storing = shared->run([db, chunks, stored] { db->storeIndexed(chunks, stored); });
        co_await storing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The record keeps the passage count and model of what is still stored.
        const QString message = userMessage(failure);
        // Awaited outside the catch block for the same reason as in importDocument; the caller
        // then gets the original exception, not just its message.
        const QCoro::Task<> marking = shared->run([db, document, message] { db->recordFailure(document, message); });
        co_await marking;
        std::rethrow_exception(failure);
    }
    // Reached only on success; a failed run's last report is at most 0.95.
    const QCoro::Task<> finishing = report(progress, id, 1);
    co_await finishing;
    co_return stored;
}

} // namespace cw
