/*
 * Each command first checks the indexing flag and the knowledge store, then hands its work to a
 * coroutine started through TaskHandle::start. That coroutine holds only a QPointer to the
 * coordinator and checks it after every await before touching any state. The import and re-index
 * coroutines get an embedding provider and walk their list in order, reporting each document
 * through indexingCallback. On every path where the coordinator still exists, they finish with
 * endIndexing. A delete never sets the indexing counters and only posts its message and refreshes
 * the list.
 */
#include "coordinator/AppCoordinator.h"
#include "coordinator/ServiceText.h"

#include "core/EmbeddingProvider.h"
#include "core/SidekinError.h"
#include "knowledge/DocumentImport.h"

#include <QFileInfo>

// The knowledge page's commands: import, re-index one, re-index all, delete. One batch runs
// at a time (isIndexing is the lock, taken on the GUI thread before the batch's task starts);
// each publishes its progress and a one-line message and refreshes the document list.

namespace cw {

namespace {

using service_text::describe;

// Final status lines, each set only when its batch or delete ends without an error.
const QString importedMessage = QStringLiteral("Indexing complete. Retrieval is local.");
const QString reindexedMessage = QStringLiteral("Re-indexing complete.");
const QString deletedMessage = QStringLiteral("Deleted local document and index.");

// The name is followed by an ellipsis; runImport passes the file name without its directories.
QString indexingText(const QString& name) { return QStringLiteral("Indexing ") + name + QChar(0x2026); }
QString reindexingText(const QString& name) { return QStringLiteral("Re-indexing ") + name + QChar(0x2026); }

} // namespace

// A validation failure is shown as the knowledge message and nothing starts. A list that validates
// to empty starts nothing and leaves the message as it was.
void AppCoordinator::importDocuments(const QList<QUrl>& urls)
{
    if (m_isIndexing || !m_knowledge)
        return;
    QList<QUrl> files;
    try {
        files = DocumentImport::validate(urls);
    } catch (const std::exception& error) {
        setKnowledgeMessage(describe(error));
        return;
    }
    if (files.isEmpty())
        return;
    beginIndexing(int(files.size()));
    TaskHandle::start([self = QPointer(this), files](CancelToken token) { return runImport(self, files, token); });
}

// The document goes in as a one-element list with all=false. runReindex therefore shows its
// message before the provider is built and skips the check that it is still listed.
void AppCoordinator::reindex(const KnowledgeDocument& document)
{
    if (m_isIndexing || !m_knowledge)
        return;
    beginIndexing(1);
    TaskHandle::start([self = QPointer(this), document](CancelToken token) {
        return runReindex(self, {document}, false, token);
    });
}

// The task gets a copy of the current list. A document deleted after this point is still in the
// copy, and runReindex deals with it. With no documents the flag is never taken.
void AppCoordinator::reindexAll()
{
    if (m_isIndexing || !m_knowledge || m_knowledgeDocuments.isEmpty())
        return;
    beginIndexing(int(m_knowledgeDocuments.size()));
    TaskHandle::start([self = QPointer(this), documents = m_knowledgeDocuments](CancelToken token) {
        return runReindex(self, documents, true, token);
    });
}

// No beginIndexing here, so a pending delete does not set isIndexing; only an indexing batch
// already running refuses it.
void AppCoordinator::deleteDocument(const KnowledgeDocument& document)
{
    if (m_isIndexing || !m_knowledge)
        return;
    TaskHandle::start([self = QPointer(this), id = document.id](CancelToken token) { return runDelete(self, id, token); });
}

// The cleared flag is set before the await, so a second call made while clearNotices runs returns
// at once.
QCoro::Task<> AppCoordinator::knowledgeNoticesShown()
{
    if (m_knowledgeNotices.isEmpty() || m_knowledgeNoticesCleared || !m_knowledge)
        co_return;
    m_knowledgeNoticesCleared = true;
    auto clearing = m_knowledge->clearNotices();
    co_await std::move(clearing);
}

// All counters are reset before isIndexing turns true, so anything reacting to that signal reads
// the new batch's values.
void AppCoordinator::beginIndexing(int count)
{
    setIndexingDocumentCount(count);
    setIndexingCompletedDocumentCount(0);
    setIndexingProgress(0);
    setIndexingSucceeded(false);
    setIndexingDocumentID(std::nullopt);
    setIsIndexing(true);
}

// Count, progress and the succeeded flag are left as they are, so the finished batch's result
// stays readable.
void AppCoordinator::endIndexing()
{
    setIsIndexing(false);
    setIndexingDocumentID(std::nullopt);
}

// offset is the document's index in the batch and count is the batch size. For count 4, offset 2
// and fraction 0.5, progress is 2.5/4 = 0.625 with 2 completed; at fraction 1.0 it is 0.75 with 3
// completed. A count below 2 divides by 1, so one document's progress is its own fraction.
KnowledgeIndex::Progress AppCoordinator::indexingCallback(int offset, int count)
{
    return [self = QPointer(this), offset, count](QString documentID, double fraction) -> QCoro::Task<> {
        if (!self)
            co_return;
        self->setIndexingDocumentID(documentID);
        self->setIndexingCompletedDocumentCount(offset + (fraction == 1.0 ? 1 : 0));
        self->setIndexingProgress((double(offset) + fraction) / double(count < 2 ? 1 : count));
        // The list shows a document as soon as its indexing starts, and again when it ends.
        if (fraction == 0.0 || fraction == 1.0) {
            auto refreshing = self->refreshKnowledge();
            co_await std::move(refreshing);
        }
    };
}

// Returns null and fills failure when no provider can be had. With OpenAI embeddings and no cached
// key (outside mock mode) it refuses before building anything, and an exception from
// embeddingProvider becomes text. On success failure is left untouched.
std::shared_ptr<EmbeddingProvider> AppCoordinator::indexingProvider(QString& failure)
{
    if (!m_isMock && m_settings.embeddingService == EmbeddingService::openAI && !m_cachedKey) {
        failure = service_text::noCredential(m_keyNeedsAuthorization);
        return nullptr;
    }
    try {
        return embeddingProvider(true);
    } catch (const std::exception& error) {
        failure = describe(error);
        return nullptr;
    }
}

// The token is ignored, so an import cannot be cancelled once begun. Files are imported one at a
// time and the batch stops at the first one that throws; files before it stay imported. The
// succeeded flag and the completion message are set only when every file got through.
QCoro::Task<> AppCoordinator::runImport(QPointer<AppCoordinator> self, QList<QUrl> files, CancelToken token)
{
    Q_UNUSED(token);
    if (!self)
        co_return;
    QString failure;
    const std::shared_ptr<EmbeddingProvider> provider = self->indexingProvider(failure);
    if (!provider) {
        self->setKnowledgeMessage(failure);
        self->endIndexing();
        co_return;
    }
    const int count = int(files.size());
    for (int i = 0; i < count; ++i) {
        const QString path = files[i].toLocalFile();
        self->setKnowledgeMessage(indexingText(QFileInfo(path).fileName()));
        std::optional<QString> error;
        try {
            auto importing = self->m_knowledge->importDocument(path, provider, self->indexingCallback(i, count));
            co_await std::move(importing);
        } catch (const std::exception& thrown) {
            error = describe(thrown);
        }
        // The coordinator may have been destroyed during the import's await.
        if (!self)
            co_return;
        if (error)
            self->setKnowledgeMessage(*error);
        // The list is refreshed after every file, failed or not, so a stopped batch still shows
        // what it finished.
        auto refreshing = self->refreshKnowledge();
        co_await std::move(refreshing);
        if (!self)
            co_return;
        if (error) {
            self->endIndexing();
            co_return;
        }
    }
    self->setIndexingSucceeded(true);
    self->setKnowledgeMessage(importedMessage);
    self->endIndexing();
}

// A provider failure becomes the batch error, so the loop never runs and the code goes straight to
// the final message, refresh and endIndexing. With all=false there is no refresh inside the loop;
// the final one covers the single document.
QCoro::Task<> AppCoordinator::runReindex(QPointer<AppCoordinator> self, QList<KnowledgeDocument> documents, bool all,
                                         CancelToken token)
{
    Q_UNUSED(token);
    if (!self)
        co_return;
    if (!all)
        self->setKnowledgeMessage(reindexingText(documents.first().name));
    QString failure;
    const std::shared_ptr<EmbeddingProvider> provider = self->indexingProvider(failure);
    std::optional<QString> error;
    if (!provider)
        error = failure;
    const int count = int(documents.size());
    // The loop ends at the first error that is kept; a skipped or deleted document does not stop
    // it.
    for (int i = 0; i < count && !error; ++i) {
        const KnowledgeDocument& document = documents[i];
        if (all) {
            // A document deleted since the batch took its list is not an error of the batch.
            if (!std::any_of(self->m_knowledgeDocuments.cbegin(), self->m_knowledgeDocuments.cend(),
                             [&](const KnowledgeDocument& known) { return known.id == document.id; }))
                continue;
            self->setKnowledgeMessage(reindexingText(document.name));
        }
        try {
            auto reindexing = self->m_knowledge->reindex(document, provider, self->indexingCallback(i, count));
            co_await std::move(reindexing);
        } catch (const std::exception& thrown) {
            error = describe(thrown);
        }
        if (!self)
            co_return;
        // For a full re-index a failure is dropped if the refreshed list no longer holds the
        // document; the loop then goes on with the next one. With all=false the error always
        // stands.
        if (error && all) {
            // The document may have been deleted while it was being re-indexed: skip it.
            auto refreshing = self->refreshKnowledge();
            co_await std::move(refreshing);
            if (!self)
                co_return;
            if (!std::any_of(self->m_knowledgeDocuments.cbegin(), self->m_knowledgeDocuments.cend(),
                             [&](const KnowledgeDocument& known) { return known.id == document.id; }))
                error.reset();
        } else if (!error && all) {
            auto refreshing = self->refreshKnowledge();
            co_await std::move(refreshing);
            if (!self)
                co_return;
        }
    }
    // The last error kept, if any, replaces the completion message, and the succeeded flag stays
    // false from beginIndexing.
    if (error) {
        self->setKnowledgeMessage(*error);
    } else {
        self->setIndexingSucceeded(true);
        self->setKnowledgeMessage(reindexedMessage);
    }
    auto refreshing = self->refreshKnowledge();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    self->endIndexing();
}

// The outcome is only the one-line message and a refreshed list; there is no progress state and no
// indexing flag.
QCoro::Task<> AppCoordinator::runDelete(QPointer<AppCoordinator> self, QString id, CancelToken token)
{
    Q_UNUSED(token);
    if (!self || !self->m_knowledge)
        co_return;
    std::optional<QString> error;
    try {
        auto deleting = self->m_knowledge->deleteDocument(id);
        co_await std::move(deleting);
    } catch (const std::exception& thrown) {
        error = describe(thrown);
    }
    if (!self)
        co_return;
    self->setKnowledgeMessage(error ? *error : deletedMessage);
    auto refreshing = self->refreshKnowledge();
    co_await std::move(refreshing);
}

// Each setter stores its value and emits its signal even when the value has not changed.
void AppCoordinator::setIsIndexing(bool value)
{
    m_isIndexing = value;
    Q_EMIT isIndexingChanged(value);
}

void AppCoordinator::setIndexingDocumentCount(int value)
{
    m_indexingDocumentCount = value;
    Q_EMIT indexingDocumentCountChanged(value);
}

void AppCoordinator::setIndexingCompletedDocumentCount(int value)
{
    m_indexingCompletedDocumentCount = value;
    Q_EMIT indexingCompletedDocumentCountChanged(value);
}

void AppCoordinator::setIndexingProgress(double value)
{
    m_indexingProgress = value;
    Q_EMIT indexingProgressChanged(value);
}

// This signal carries no value; receivers read the optional ID back from the coordinator.
void AppCoordinator::setIndexingDocumentID(const std::optional<QString>& value)
{
    m_indexingDocumentID = value;
    Q_EMIT indexingDocumentIDChanged();
}

void AppCoordinator::setIndexingSucceeded(bool value)
{
    m_indexingSucceeded = value;
    Q_EMIT indexingSucceededChanged(value);
}

} // namespace cw
