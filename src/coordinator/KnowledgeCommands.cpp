#include "coordinator/AppCoordinator.h"

namespace cw {

void AppCoordinator::importDocuments(const QList<QUrl>& urls) { Q_UNUSED(urls); }

void AppCoordinator::reindex(const KnowledgeDocument& document) { Q_UNUSED(document); }

void AppCoordinator::deleteDocument(const KnowledgeDocument& document) { Q_UNUSED(document); }

void AppCoordinator::reindexAll() {}

void AppCoordinator::beginIndexing(int count) { Q_UNUSED(count); }

void AppCoordinator::endIndexing() {}

KnowledgeIndex::Progress AppCoordinator::indexingCallback(int offset, int count)
{
    Q_UNUSED(offset);
    Q_UNUSED(count);
    return {};
}

std::shared_ptr<EmbeddingProvider> AppCoordinator::indexingProvider(QString& failure)
{
    Q_UNUSED(failure);
    return nullptr;
}

QCoro::Task<> AppCoordinator::runImport(QPointer<AppCoordinator> self, QList<QUrl> files, CancelToken token)
{
    Q_UNUSED(self);
    Q_UNUSED(files);
    Q_UNUSED(token);
    co_return;
}

QCoro::Task<> AppCoordinator::runReindex(QPointer<AppCoordinator> self, QList<KnowledgeDocument> documents, bool all,
                                         CancelToken token)
{
    Q_UNUSED(self);
    Q_UNUSED(documents);
    Q_UNUSED(all);
    Q_UNUSED(token);
    co_return;
}

QCoro::Task<> AppCoordinator::runDelete(QPointer<AppCoordinator> self, QString id, CancelToken token)
{
    Q_UNUSED(self);
    Q_UNUSED(id);
    Q_UNUSED(token);
    co_return;
}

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
