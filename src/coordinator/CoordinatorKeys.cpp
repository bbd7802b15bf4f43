#include "coordinator/AppCoordinator.h"

#include "core/CredentialVault.h"
#include "core/DebugLog.h"

// The key reads that listening and titles need: the live key (the cloud engine) and the
// answer service's key, each read without user interaction at construction and when the
// settings change what is needed. Saving, removing and interactive checks extend this.

namespace cw {

namespace {

const QString checkingMessage = QStringLiteral("Checking keyring…");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QCoro::Task<CredentialState> AppCoordinator::readCredential(CredentialReference reference, bool interactive)
{
    if (m_options.credentialReader) {
        auto reading = m_options.credentialReader(std::move(reference), interactive);
        co_return co_await std::move(reading);
    }
    CredentialVault& vault = m_options.vault ? *m_options.vault : CredentialVault::shared();
    auto reading = vault.read(std::move(reference), interactive);
    co_return co_await std::move(reading);
}

std::optional<TaskHandle> AppCoordinator::refreshKeyState(bool interactive)
{
    if (m_isCheckingKey)
        return std::nullopt;
    setLiveKeyCheckFeedback(interactive ? std::optional(CredentialCheckFeedback::checking) : std::nullopt);
    if (m_isMock && !m_options.credentialReader) {
        setHasAPIKey(true);
        if (interactive)
            setLiveKeyCheckFeedback(CredentialCheckFeedback::found);
        return std::nullopt;
    }
    drawAnswerCredentialRevision();
    setIsCheckingKey(true);
    if (!interactive) {
        m_cachedKey.reset();
        setHasAPIKey(false);
        setKeyNeedsAuthorization(false);
    }
    setKeyStatus(checkingMessage);
    const QUuid revision = QUuid::createUuid();
    m_credentialRevision = revision;
    return TaskHandle::start([self = QPointer(this), revision, interactive](CancelToken token) {
        return readLiveKey(self, revision, interactive, token);
    });
}

QCoro::Task<> AppCoordinator::readLiveKey(QPointer<AppCoordinator> self, QUuid revision, bool interactive,
                                          CancelToken token)
{
    std::optional<CredentialState> state;
    QString failure;
    try {
        auto reading = self->readCredential(CredentialReference::live, interactive);
        state = co_await std::move(reading);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || token.isCancelled() || self->m_credentialRevision != revision)
        co_return;
    self->setIsCheckingKey(false);
    if (!state) {
        self->setKeyStatus(failure);
        if (interactive)
            self->setLiveKeyCheckFeedback(CredentialCheckFeedback::failed);
        co_return;
    }
    self->m_cachedKey = state->key;
    self->setHasAPIKey(state->key.has_value());
    self->setKeyNeedsAuthorization(state->needsAuthorization);
    self->setKeyStatus(state->message());
    DebugLog::log(QStringLiteral("credential.ready role=live available=") + boolText(self->m_hasAPIKey));
    if (interactive)
        self->setLiveKeyCheckFeedback(
            resolveCredentialCheck(false, self->m_hasAPIKey, self->m_keyNeedsAuthorization, self->m_keyStatus));
}

std::optional<TaskHandle> AppCoordinator::refreshAnalysisKeyState(bool interactive)
{
    setAnalysisKeyCheckFeedback(interactive ? std::optional(CredentialCheckFeedback::checking) : std::nullopt);
    drawAnswerCredentialRevision();
    const QUuid revision = QUuid::createUuid();
    m_analysisCredentialRevision = revision;
    if (!interactive) {
        m_cachedAnalysisKey.reset();
        setHasAnalysisKey(false);
        setAnalysisKeyNeedsAuthorization(false);
    }
    setIsCheckingAnalysisKey(false);

    if (m_settings.reasoningService == ReasoningService::sharedOpenAI) {
        setAnalysisKeyStatus(QStringLiteral("Using the Live service credential."));
        setAnalysisKeyCheckFeedback(std::nullopt);
        return interactive ? refreshKeyState(true) : std::nullopt;
    }
    if (m_isMock && !m_options.credentialReader) {
        setHasAnalysisKey(true);
        setAnalysisKeyStatus(QStringLiteral("Mock providers — no credential needed."));
        if (interactive)
            setAnalysisKeyCheckFeedback(CredentialCheckFeedback::found);
        return std::nullopt;
    }
    CredentialReference reference;
    try {
        reference = m_settings.analysisCredentialReference();
    } catch (const std::exception& error) {
        setAnalysisKeyStatus(QString::fromUtf8(error.what()));
        if (interactive)
            setAnalysisKeyCheckFeedback(CredentialCheckFeedback::failed);
        return std::nullopt;
    }
    m_analysisCredentialReference = reference;
    setIsCheckingAnalysisKey(true);
    setAnalysisKeyStatus(checkingMessage);
    return TaskHandle::start([self = QPointer(this), revision, reference, interactive](CancelToken token) {
        return readAnalysisKey(self, revision, reference, interactive, token);
    });
}

QCoro::Task<> AppCoordinator::readAnalysisKey(QPointer<AppCoordinator> self, QUuid revision,
                                              CredentialReference reference, bool interactive, CancelToken token)
{
    std::optional<CredentialState> state;
    QString failure;
    try {
        auto reading = self->readCredential(std::move(reference), interactive);
        state = co_await std::move(reading);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || token.isCancelled() || self->m_analysisCredentialRevision != revision)
        co_return;
    self->setIsCheckingAnalysisKey(false);
    if (!state) {
        self->setAnalysisKeyStatus(failure);
        if (interactive)
            self->setAnalysisKeyCheckFeedback(CredentialCheckFeedback::failed);
        co_return;
    }
    self->m_cachedAnalysisKey = state->key;
    self->setHasAnalysisKey(state->key.has_value());
    self->setAnalysisKeyNeedsAuthorization(state->needsAuthorization);
    self->setAnalysisKeyStatus(state->message());
    DebugLog::log(QStringLiteral("credential.ready role=analysis available=") + boolText(self->m_hasAnalysisKey));
    if (interactive)
        self->setAnalysisKeyCheckFeedback(resolveCredentialCheck(false, self->m_hasAnalysisKey,
                                                                 self->m_analysisKeyNeedsAuthorization,
                                                                 self->m_analysisKeyStatus));
}

} // namespace cw
