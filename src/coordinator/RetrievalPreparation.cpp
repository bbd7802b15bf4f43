#include "coordinator/AppCoordinator.h"

#include "core/DebugLog.h"
#include "core/EmbeddingProvider.h"
#include "core/LocalEmbeddingPreparing.h"
#include "core/MockEmbeddingProvider.h"
#include "core/SidekinError.h"
#include "providers/LocalEmbeddingProvider.h"
#include "providers/OpenAIEmbeddingProvider.h"
#include "stores/LocalModelManager.h"
#include "support/CancelledError.h"
#include "support/TextUnits.h"

#include <cmath>

// Which embedder serves retrieval and indexing, the background warm-up of the local model,
// and keeping the embedding service's check current.

namespace cw {

namespace {

const QString modelMissingMessage = QStringLiteral("Download the local embedding model in Services first.");
// Typing a model name changes the setting on every keystroke; the check waits this long
// after the last change, so one paid request is made for the name the user settled on.
constexpr qint64 settleMs = 800;

} // namespace

std::shared_ptr<EmbeddingProvider> AppCoordinator::embeddingProvider(bool requireReady)
{
    if (m_isMock)
        return m_options.mockEmbedding ? m_options.mockEmbedding : std::make_shared<MockEmbeddingProvider>();
    if (m_settings.embeddingService == EmbeddingService::local) {
        if (requireReady && !isInstalled(LocalModelKind::embedding, m_localModels->root()))
            throw SidekinError(modelMissingMessage);
        if (!m_localEmbedding)
            m_localEmbedding = std::make_shared<LocalEmbeddingProvider>(
                location(LocalModelKind::embedding, m_localModels->root()), m_options.inferenceProgram, m_clock);
        return m_localEmbedding;
    }
    return std::make_shared<OpenAIEmbeddingProvider>(
        m_cachedKey.value_or(QString()), m_settings.embeddingModel,
        m_options.transport ? m_options.transport : HTTPTransport::standard());
}

std::shared_ptr<EmbeddingProvider> AppCoordinator::answerEmbeddingProvider()
{
    // The same embedder as imports: in mock runs the injected one, else the mock model.
    if (m_isMock)
        return embeddingProvider(false);
    // The cloud embedder without a key can only fail; keyword search serves instead.
    if (m_settings.embeddingService == EmbeddingService::openAI && (!m_cachedKey || text::isBlank(*m_cachedKey)))
        return nullptr;
    try {
        return embeddingProvider(false);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void AppCoordinator::prepareLocalRetrieval()
{
    if (m_isShuttingDown || m_settings.knowledgeMode == KnowledgeMode::general
        || m_settings.embeddingService != EmbeddingService::local || m_retrievalPreparationTask.isRunning())
        return;
    const auto indexed = [this](const std::function<bool(const KnowledgeDocument&)>& also) {
        return std::any_of(m_knowledgeDocuments.cbegin(), m_knowledgeDocuments.cend(),
                           [&](const KnowledgeDocument& document) { return document.chunkCount > 0 && also(document); });
    };
    if (!indexed([](const KnowledgeDocument&) { return true; }))
        return;
    std::shared_ptr<LocalEmbeddingPreparing> provider;
    try {
        provider = std::dynamic_pointer_cast<LocalEmbeddingPreparing>(embeddingProvider(true));
    } catch (const std::exception&) {
        return;
    }
    if (!provider)
        return;
    const QString identity = provider->model();
    if (!indexed([&](const KnowledgeDocument& document) { return document.embeddingModel == identity; }))
        return;
    if (provider->isPrepared())
        return;
    setIsPreparingRetrieval(true);
    setRetrievalLoadFailed(false);
    m_retrievalPreparationTask = TaskHandle::start([self = QPointer(this), provider](CancelToken token) {
        return warmRetrieval(self, provider, token);
    });
}

QCoro::Task<> AppCoordinator::warmRetrieval(QPointer<AppCoordinator> self,
                                            std::shared_ptr<LocalEmbeddingPreparing> provider, CancelToken token)
{
    const double started = systemUptime();
    bool failed = false;
    try {
        // The provider's own calls cannot be interrupted; closing it (removal, shutdown) ends them.
        co_await provider->prepare();
        throwIfCancelled(token);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!failed) {
        DebugLog::log(QStringLiteral("retrieval.prepare ready elapsed_ms=")
                      + QString::number(qint64(std::llround((systemUptime() - started) * 1000.0))));
    } else {
        const bool cancelled = token.isCancelled();
        if (self && !cancelled)
            self->setRetrievalLoadFailed(true);
        DebugLog::log(QStringLiteral("retrieval.prepare ") + (cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed")));
    }
    if (!self)
        co_return;
    self->setIsPreparingRetrieval(false);
    self->m_retrievalPreparationTask = TaskHandle();
}

QCoro::Task<> AppCoordinator::verifyEmbeddingIfNeeded()
{
    QPointer self(this);
    if (m_settings.embeddingService == EmbeddingService::local) {
        auto verifying = m_localModels->verifyEmbeddingIfNeeded();
        co_await std::move(verifying);
        co_return;
    }
    const auto needed = [](const AppCoordinator& c) {
        return c.m_settings.embeddingService == EmbeddingService::openAI && c.m_hasAPIKey
               && c.m_embeddingVerification.state() == ServiceVerification::State::idle;
    };
    if (!needed(*this))
        co_return;
    // Wait until the model setting has stood still for a moment; a later call that finds it
    // still moving waits in its turn, and only the one after the last change goes ahead.
    while (self && self->m_embeddingSettingChangedAt) {
        const qint64 quietMs = qint64((self->m_clock->uptime() - *self->m_embeddingSettingChangedAt) * 1000.0);
        if (quietMs >= settleMs)
            break;
        const QString model = self->m_settings.embeddingModel;
        auto waiting = self->m_clock->sleep(settleMs - quietMs);
        co_await std::move(waiting);
        if (self && self->m_settings.embeddingModel != model)
            co_return;
    }
    if (!self || !needed(*self))
        co_return;
    try {
        auto testing = self->testEmbeddingConnection();
        co_await std::move(testing);
    } catch (const std::exception&) {
        // The outcome is in embeddingVerification.
    }
}

void AppCoordinator::resetEmbeddingVerification()
{
    m_embeddingVerificationEpoch = QUuid::createUuid();
    m_embeddingVerificationTask.cancel();
    m_embeddingVerificationTask = TaskHandle();
    setEmbeddingVerification(ServiceVerification::idle());
}

QString AppCoordinator::embeddingIdentity() const
{
    // Mock runs embed with the mock model whatever the settings name: that is what their
    // documents are stamped with.
    if (m_isMock)
        return m_options.mockEmbedding ? m_options.mockEmbedding->model() : MockEmbeddingProvider().model();
    return m_settings.selectedEmbeddingIdentity();
}

bool AppCoordinator::knowledgeNeedsReindex() const
{
    const QString identity = embeddingIdentity();
    return std::any_of(m_knowledgeDocuments.cbegin(), m_knowledgeDocuments.cend(),
                       [&](const KnowledgeDocument& document) { return document.embeddingModel != identity; });
}

void AppCoordinator::removeLocalModel(LocalModelKind kind)
{
    if (m_isRunning || m_isTransitioning || m_isIndexing || m_answerIsRunning)
        return;
    if (kind == LocalModelKind::embedding) {
        m_retrievalPreparationTask.cancel();
        if (auto embedding = std::exchange(m_localEmbedding, nullptr))
            embedding->close();
        setRetrievalLoadFailed(false);
    }
    m_localModels->remove(kind);
}

} // namespace cw
