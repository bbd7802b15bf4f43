/*
 * Runs the "test connection" checks for speech, answer analysis and embeddings. Each check copies
 * the settings and a credential revision, awaits a probe, then reads the coordinator again through
 * a QPointer. It throws if the coordinator is gone or if what it copied no longer matches. The
 * analysis test clears the recorded verified settings and revision, then stores them again on
 * success, and isAnalysisConnectionVerified compares them with the current settings field by
 * field. A second embedding check joins one that is already running instead of starting another,
 * and runEmbeddingCheck writes its result only while its epoch, key and model are still current.
 */
#include "coordinator/AppCoordinator.h"
#include "coordinator/ServiceText.h"

#include "core/EmbeddingProvider.h"
#include "core/MockEmbeddingProvider.h"
#include "core/SidekinError.h"
#include "providers/AnalysisConnectionProbe.h"
#include "providers/EmbeddingConnectionProbe.h"
#include "providers/LiveConnectionProbe.h"
#include "providers/OpenAIEmbeddingProvider.h"
#include "providers/OpenAILiveProvider.h"
#include "stores/LocalModelManager.h"
#include "support/CancelledError.h"

// The key editors' "test connection" buttons: one small real request per service, made with
// the key held in memory. A check that was overtaken by a key or settings change while it ran
// never reports a pass for what it did not test.

namespace cw {

namespace {

const QString stopListeningMessage = QStringLiteral("Stop listening before testing the speech connection.");
const QString speechChangedMessage = QStringLiteral("Speech configuration changed. Test the connection again.");
const QString analysisChangedMessage =
    QStringLiteral("Analysis service configuration changed. Test the connection again.");
const QString embeddingChangedMessage =
    QStringLiteral("Embedding configuration changed. Test the connection again.");
// Seconds passed to LiveConnectionProbe::run as the limit for opening the speech session.
constexpr double liveTimeoutSeconds = 25;

// isAnalysisConnectionVerified compares this preset's base URL, model and thinking flag.
std::optional<AnalysisConnection> selectedConnection(const AppSettings& settings)
{
    return settings.presetConnection();
}

// Settings for which analysisCredentialReference throws yield nullopt, so two such settings
// compare as equal references.
std::optional<CredentialReference> referenceOf(const AppSettings& settings)
{
    try {
        return settings.analysisCredentialReference();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<> AppCoordinator::testLiveConnection(CancelToken token)
{
    if (m_isRunning || m_isMock)
        throw SidekinError(stopListeningMessage);
    // These copies are what the check compares against after the await, so any change made while
    // the probe runs is detected.
    const AppSettings settings = m_settings;
    const QUuid revision = m_credentialRevision;
    if (!m_cachedKey)
        throw SidekinError(service_text::noCredential(m_keyNeedsAuthorization));

    // Becomes null if the coordinator is destroyed during the await, so every later access goes
    // through self.
    QPointer self(this);
    const auto endpoint = m_options.liveEndpoint.value_or(OpenAILiveProvider::Endpoint::official());
    auto provider = std::make_shared<OpenAILiveProvider>(*m_cachedKey, settings.liveModel, Speaker::them,
                                                         settings.scenario, settings.liveSpeechLanguage, endpoint,
                                                         m_clock);
    // The provider is held by the coroutine frame, so the reference given to the probe outlives
    // the await.
    co_await LiveConnectionProbe::run(*provider, liveTimeoutSeconds, m_clock, token);
    // A cancelled check reports cancellation rather than a configuration change.
    throwIfCancelled(token);
    if (!self)
        throw CancelledError();
    // The key or the model changed while the session opened: what passed is not what is set.
    if (self->m_credentialRevision != revision || self->m_settings.liveModel != settings.liveModel)
        throw SidekinError(speechChangedMessage);
}

QCoro::Task<> AppCoordinator::testAnalysisConnection(CancelToken token)
{
    const AppSettings settings = m_settings;
    const QUuid revision = m_answerCredentialRevision;
    // Clearing before the probe means isAnalysisConnectionVerified is false while the test runs
    // and stays false if it fails or is overtaken.
    m_verifiedCredentialRevision.reset();
    setVerifiedAnalysisSettings(std::nullopt);

    QPointer self(this);
    // Built from the copied settings and both cached keys.
    std::shared_ptr<ReasoningProvider> provider = answerProvider(settings, m_cachedKey, m_cachedAnalysisKey);
    co_await AnalysisConnectionProbe::run(provider, m_clock, AnalysisConnectionProbe::limitMs, token);
    throwIfCancelled(token);
    if (!self)
        throw CancelledError();
    // A key read, saved or removed meanwhile: what passed may not be the key in use now.
    if (self->m_answerCredentialRevision != revision)
        throw SidekinError(analysisChangedMessage);
    // The revision and settings recorded here are the ones isAnalysisConnectionVerified later
    // matches against the current state.
    self->m_verifiedCredentialRevision = revision;
    self->setVerifiedAnalysisSettings(settings);
}

QCoro::Task<> AppCoordinator::testEmbeddingConnection(CancelToken token)
{
    QPointer self(this);
    // Throws the stored message only for a failed verification; any other state falls through to
    // the caller's own handling.
    const auto outcome = [](AppCoordinator& coordinator) {
        const ServiceVerification& verification = coordinator.m_embeddingVerification;
        if (verification.state() == ServiceVerification::State::failed)
            throw SidekinError(verification.message());
    };

    // Joining path: this caller waits for the check already running and does not own its
    // cancellation.
    if (m_embeddingVerificationTask.isRunning()) {
        auto joining = m_embeddingVerificationTask.finished();
        co_await std::move(joining);
        throwIfCancelled(token);
        if (!self)
            throw CancelledError();
        // After the join, a ready state is success and a failed one throws its message. Any other
        // state, such as idle after the starter cancelled, is reported as cancellation.
        if (self->m_embeddingVerification.isReady())
            co_return;
        outcome(*self);
        throw CancelledError();
    }

    const QString model = m_settings.embeddingModel;
    QString key;
    if (m_isMock) {
        // The mock key is only a placeholder; runEmbeddingCheck builds a mock provider in mock
        // mode and never sends it.
        key = QStringLiteral("mock");
    } else {
        if (!m_cachedKey)
            throw SidekinError(service_text::noCredential(m_keyNeedsAuthorization));
        key = *m_cachedKey;
    }
    const std::optional<QString> cachedKey = m_cachedKey;
    // runEmbeddingCheck and this method accept the outcome only while m_embeddingVerificationEpoch
    // still holds this value.
    const QUuid epoch = QUuid::createUuid();
    m_embeddingVerificationEpoch = epoch;
    setEmbeddingVerification(ServiceVerification::checking());

    // The task gets copies and a QPointer, so it never keeps the coordinator alive.
    TaskHandle check = TaskHandle::start([self, epoch, key, model, cachedKey](CancelToken checkToken) {
        return runEmbeddingCheck(self, epoch, key, model, cachedKey, checkToken);
    });
    m_embeddingVerificationTask = check;
    // Only the caller that started the check stops it; callers that joined merely wait.
    const auto registration = token.onCancel([check]() mutable { check.cancel(); });
    auto finishing = check.finished();
    co_await std::move(finishing);
    if (!self)
        throw CancelledError();
    if (self->m_embeddingVerificationEpoch != epoch || self->m_cachedKey != cachedKey
        || self->m_settings.embeddingModel != model) {
        // Overtaken by a key or model change: the newer state is left as that change set it.
        throwIfCancelled(token);
        throw SidekinError(embeddingChangedMessage);
    }
    // Cleared so the next call starts a new check instead of joining a finished one.
    self->m_embeddingVerificationTask = TaskHandle();
    // runEmbeddingCheck writes nothing when cancelled, so the state is moved here from checking
    // back to idle.
    if (token.isCancelled()) {
        self->setEmbeddingVerification(ServiceVerification::idle());
        throw CancelledError();
    }
    outcome(*self);
}

// Runs the probe and stores ready or failed. It writes only if the coordinator survives, the check
// was not cancelled, and epoch, cached key, model and EmbeddingService::openAI are all still
// current.
QCoro::Task<> AppCoordinator::runEmbeddingCheck(QPointer<AppCoordinator> self, QUuid epoch, QString key,
                                                QString model, std::optional<QString> cachedKey, CancelToken token)
{
    if (!self)
        co_return;
    std::shared_ptr<EmbeddingProvider> provider;
    if (self->m_isMock)
        provider = self->m_options.mockEmbedding ? self->m_options.mockEmbedding
                                                 : std::make_shared<MockEmbeddingProvider>();
    else
        provider = std::make_shared<OpenAIEmbeddingProvider>(
            key, model, self->m_options.transport ? self->m_options.transport : HTTPTransport::standard());
    // Any std::exception from the probe becomes the failure text, so this task does not throw
    // probe errors.
    std::optional<QString> failure;
    try {
        co_await EmbeddingConnectionProbe::run(provider, token);
    } catch (const SidekinError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || token.isCancelled())
        co_return;
    if (self->m_embeddingVerificationEpoch != epoch || self->m_cachedKey != cachedKey
        || self->m_settings.embeddingModel != model || self->m_settings.embeddingService != EmbeddingService::openAI)
        co_return;
    self->setEmbeddingVerification(failure ? ServiceVerification::failed(*failure) : ServiceVerification::ready());
}

// True only while the last passed analysis test still describes the current configuration: same
// answer revision, service, model, credential reference, effort settings and preset connection.
bool AppCoordinator::isAnalysisConnectionVerified() const
{
    if (!m_verifiedAnalysisSettings || m_verifiedCredentialRevision != m_answerCredentialRevision)
        return false;
    const AppSettings& current = m_settings;
    const AppSettings& passed = *m_verifiedAnalysisSettings;
    if (current.reasoningService != passed.reasoningService || current.analysisModel() != passed.analysisModel())
        return false;
    if (referenceOf(current) != referenceOf(passed))
        return false;
    if (current.reasoningEffort != passed.reasoningEffort || current.analysisProcessing() != passed.analysisProcessing()
        || current.deepSeekEffort != passed.deepSeekEffort)
        return false;
    const auto a = selectedConnection(current);
    const auto b = selectedConnection(passed);
    // Example: a preset in only one of the two settings gives false; no preset in either gives
    // true through !a.
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->baseURL == b->baseURL && a->model == b->model && a->thinking == b->thinking);
}

// The local service defers to the local model manager; any other service needs a key present and a
// ready check.
bool AppCoordinator::isKnowledgeServiceVerified() const
{
    if (m_settings.embeddingService == EmbeddingService::local)
        return m_localModels->embeddingVerification().isReady();
    return m_hasAPIKey && m_embeddingVerification.isReady();
}

void AppCoordinator::setVerifiedAnalysisSettings(const std::optional<AppSettings>& value)
{
    m_verifiedAnalysisSettings = value;
    Q_EMIT verifiedAnalysisSettingsChanged();
}

} // namespace cw
