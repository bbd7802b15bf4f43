#include "coordinator/AppCoordinator.h"

#include "core/EmbeddingProvider.h"
#include "core/LocalEmbeddingPreparing.h"
#include "providers/LocalEmbeddingProvider.h"
#include "providers/OpenAIEmbeddingProvider.h"
#include "support/TextUnits.h"

namespace cw {

std::shared_ptr<EmbeddingProvider> AppCoordinator::embeddingProvider(bool requireReady)
{
    Q_UNUSED(requireReady);
    return answerEmbeddingProvider();
}

std::shared_ptr<EmbeddingProvider> AppCoordinator::answerEmbeddingProvider()
{
    if (m_isMock)
        return m_options.mockEmbedding;
    if (m_settings.embeddingService == EmbeddingService::local)
        return m_localEmbedding;
    // The cloud embedder without a key can only fail; keyword search serves instead.
    if (!m_cachedKey || text::isBlank(*m_cachedKey))
        return nullptr;
    return std::make_shared<OpenAIEmbeddingProvider>(
        *m_cachedKey, m_settings.embeddingModel, m_options.transport ? m_options.transport : HTTPTransport::standard());
}

void AppCoordinator::prepareLocalRetrieval() {}

QCoro::Task<> AppCoordinator::warmRetrieval(QPointer<AppCoordinator> self,
                                            std::shared_ptr<LocalEmbeddingPreparing> provider, CancelToken token)
{
    Q_UNUSED(self);
    Q_UNUSED(provider);
    Q_UNUSED(token);
    co_return;
}

QCoro::Task<> AppCoordinator::verifyEmbeddingIfNeeded() { co_return; }

QCoro::Task<> AppCoordinator::runEmbeddingCheck(QPointer<AppCoordinator> self, QUuid epoch, QString key,
                                                QString model, std::optional<QString> cachedKey, CancelToken token)
{
    Q_UNUSED(self);
    Q_UNUSED(epoch);
    Q_UNUSED(key);
    Q_UNUSED(model);
    Q_UNUSED(cachedKey);
    Q_UNUSED(token);
    co_return;
}

void AppCoordinator::resetEmbeddingVerification()
{
    m_embeddingVerificationEpoch = QUuid::createUuid();
    m_embeddingVerificationTask.cancel();
    m_embeddingVerificationTask = TaskHandle();
    setEmbeddingVerification(ServiceVerification::idle());
}

bool AppCoordinator::knowledgeNeedsReindex() const { return false; }

void AppCoordinator::removeLocalModel(LocalModelKind kind) { Q_UNUSED(kind); }

} // namespace cw
