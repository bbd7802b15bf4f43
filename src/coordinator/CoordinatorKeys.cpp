/*
 * Keeps the live key and the answer service's key in memory and tracks their keyring state.
 * refreshKeyState and refreshAnalysisKeyState do their bookkeeping synchronously: revision, busy
 * flag and feedback. They then start a TaskHandle whose coroutine reads through readCredential and
 * applies the result if its revision is still current. saveCredential and removeCredential go to
 * the vault directly, then replace the revision so that earlier reads are dropped. Every path that
 * touches a key draws a new answer-credential revision, which makes a passed analysis test count
 * as unverified.
 */
#include "coordinator/AppCoordinator.h"
#include "coordinator/ServiceText.h"

#include "core/CredentialVault.h"
#include "core/DebugLog.h"
#include "core/SidekinError.h"

// The two keys the coordinator keeps in memory: the live key (cloud speech, OpenAI
// embeddings, the shared OpenAI answer service) and the answer service's own key. Every read
// draws a revision and applies its result only while that revision is current, so a late
// answer of a superseded read changes nothing. The keys themselves never leave this file
// except to the providers that send them: no log line, status or message carries one.

namespace cw {

namespace {

using service_text::describe;

// Key status shown while a keyring read is in flight.
const QString checkingMessage = QStringLiteral("Checking keyring…");
const QString savedMessage = QStringLiteral("Saved in the system keyring.");
const QString noKeyMessage = QStringLiteral("No key available — open Settings to configure the keyring.");

// Text for the availability flag in debug log lines; the key itself is never logged.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// nullopt when the settings cannot name a reference; saveCredential and removeCredential then
// treat the analysis target as no longer current.
std::optional<CredentialReference> analysisReference(const AppSettings& settings)
{
    try {
        return settings.analysisCredentialReference();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// An injected credentialReader from the options takes precedence over any vault; otherwise the
// options' vault is used, or the shared one.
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

// Returns the handle of the read it starts, or nullopt when no read starts (a read already in
// flight, or mock mode).
std::optional<TaskHandle> AppCoordinator::refreshKeyState(bool interactive)
{
    if (m_isCheckingKey) {
        // The user's check waits for the read in flight (usually the one made at start-up)
        // and then asks again, this time allowed to prompt; meanwhile it shows as checking.
        if (interactive) {
            m_interactiveKeyCheckQueued = true;
            setLiveKeyCheckFeedback(CredentialCheckFeedback::checking);
        }
        return std::nullopt;
    }
    // An interactive check shows checking; a background read clears any old feedback.
    setLiveKeyCheckFeedback(interactive ? std::optional(CredentialCheckFeedback::checking) : std::nullopt);
    // Mock without an injected reader reports a key without reading one; m_cachedKey is left
    // untouched.
    if (m_isMock && !m_options.credentialReader) {
        setHasAPIKey(true);
        if (interactive)
            setLiveKeyCheckFeedback(CredentialCheckFeedback::found);
        return std::nullopt;
    }
    // Drawn before reading so any analysis result verified with the previous key stops counting as
    // verified.
    drawAnswerCredentialRevision();
    setIsCheckingKey(true);
    // A background read forgets the key first; an interactive one keeps the key in use until the
    // answer arrives.
    if (!interactive) {
        m_cachedKey.reset();
        setHasAPIKey(false);
        setKeyNeedsAuthorization(false);
    }
    setKeyStatus(checkingMessage);
    // readLiveKey applies its result only while this value is current; a save, a removal or a
    // newer read replaces it.
    const QUuid revision = QUuid::createUuid();
    m_credentialRevision = revision;
    return TaskHandle::start([self = QPointer(this), revision, interactive](CancelToken token) {
        return readLiveKey(self, revision, interactive, token);
    });
}

// Applies one keyring read for the live key, then runs an interactive check that was queued behind
// it.
QCoro::Task<> AppCoordinator::readLiveKey(QPointer<AppCoordinator> self, QUuid revision, bool interactive,
                                          CancelToken token)
{
    std::optional<CredentialState> state;
    QString failure;
    // A read error becomes status text and leaves state empty, which selects the failure branch
    // below.
    try {
        auto reading = self->readCredential(CredentialReference::live, interactive);
        state = co_await std::move(reading);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self || token.isCancelled())
        co_return;
    if (self->m_credentialRevision != revision) {
        // A save, removal or settings change took over; a check queued behind this read has
        // nothing left to wait for unless a newer read is in flight.
        if (self->m_interactiveKeyCheckQueued && !self->m_isCheckingKey) {
            self->m_interactiveKeyCheckQueued = false;
            if (self->m_liveKeyCheckFeedback == CredentialCheckFeedback::checking)
                self->setLiveKeyCheckFeedback(std::nullopt);
        }
        co_return;
    }
    // Failure: no key is cached and the error text replaces both status lines.
    if (!state) {
        self->m_cachedKey.reset();
        self->setHasAPIKey(false);
        self->setStatusMessage(failure);
        self->setKeyStatus(failure);
        if (interactive)
            self->setLiveKeyCheckFeedback(CredentialCheckFeedback::failed);
    } else {
        // Any difference, including key versus no key, resets the embedding check, because it was
        // made with another key; re-reading the same key keeps it.
        if (state->key != self->m_cachedKey)
            self->resetEmbeddingVerification();
        self->m_cachedKey = state->key;
        self->setHasAPIKey(state->key.has_value());
        DebugLog::log(QStringLiteral("credential.ready role=live available=") + boolText(self->m_hasAPIKey));
        self->setKeyNeedsAuthorization(state->needsAuthorization);
        self->setKeyStatus(state->message());
        if (interactive)
            self->setLiveKeyCheckFeedback(
                resolveCredentialCheck(false, self->m_hasAPIKey, self->m_keyNeedsAuthorization, self->m_keyStatus));
        // Without a key, the status says whether authorization or configuration is missing. With
        // one, only a background read (as at start-up) runs the start-up check.
        if (!state->key)
            self->setStatusMessage(state->needsAuthorization ? CredentialState::needsAuthorizationMessage
                                                             : noKeyMessage);
        else if (!interactive)
            self->runStartupCheckIfRequested(*state->key);
    }
    // The busy flag is cleared first so the queued refreshKeyState(true) starts a read instead of
    // queuing again; exchange ensures it runs once.
    self->setIsCheckingKey(false);
    if (std::exchange(self->m_interactiveKeyCheckQueued, false))
        self->refreshKeyState(true);
}

// Unlike the live refresh, this never queues: each call draws a new revision, which drops any read
// still in flight.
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
    // Cleared here and set again only if a keyring read actually starts below.
    setIsCheckingAnalysisKey(false);

    // The shared service has no key of its own, so an interactive check re-reads the live key and
    // returns that read's handle.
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
    // When the settings cannot name a reference, the error text becomes the status and no read
    // starts.
    CredentialReference reference;
    try {
        reference = m_settings.analysisCredentialReference();
    } catch (const std::exception& error) {
        setAnalysisKeyStatus(describe(error));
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
        failure = describe(error);
    }
    // Superseded by a newer refresh, cancelled, or the coordinator is gone: nothing is applied.
    if (!self || token.isCancelled() || self->m_analysisCredentialRevision != revision)
        co_return;
    if (!state) {
        self->m_cachedAnalysisKey.reset();
        self->setHasAnalysisKey(false);
        self->setAnalysisKeyStatus(failure);
        if (interactive)
            self->setAnalysisKeyCheckFeedback(CredentialCheckFeedback::failed);
    } else {
        self->m_cachedAnalysisKey = state->key;
        self->setHasAnalysisKey(state->key.has_value());
        DebugLog::log(QStringLiteral("credential.ready role=analysis available=")
                      + boolText(self->m_hasAnalysisKey));
        self->setAnalysisKeyNeedsAuthorization(state->needsAuthorization);
        self->setAnalysisKeyStatus(state->message());
        if (interactive)
            self->setAnalysisKeyCheckFeedback(resolveCredentialCheck(false, self->m_hasAnalysisKey,
                                                                     self->m_analysisKeyNeedsAuthorization,
                                                                     self->m_analysisKeyStatus));
    }
    self->setIsCheckingAnalysisKey(false);
}

// Saves a key to the keyring and adopts it in memory; mock mode does nothing. The key is trimmed,
// so "  abc\n" is stored and cached as "abc".
QCoro::Task<> AppCoordinator::saveCredential(QString key, bool analysis)
{
    if (m_isMock)
        co_return;
    // The target is fixed before the await; the analysis branch below checks whether it is still
    // the one in use.
    const CredentialReference target = analysis ? m_settings.analysisCredentialReference() : CredentialReference::live;
    const QString trimmed = key.trimmed();
    if (analysis)
        setAnalysisKeyCheckFeedback(std::nullopt);
    else
        setLiveKeyCheckFeedback(std::nullopt);

    QPointer self(this);
    CredentialVault& vault = m_options.vault ? *m_options.vault : CredentialVault::shared();
    auto saving = vault.save(trimmed, target, true);
    co_await std::move(saving);
    if (!self)
        co_return;

    // A new answer revision invalidates any analysis test made with the old key.
    drawAnswerCredentialRevision();
    if (target == CredentialReference::live) {
        // A new revision drops any read in flight, and a queued interactive check is dropped too,
        // since the saved key is now known.
        m_credentialRevision = QUuid::createUuid();
        m_interactiveKeyCheckQueued = false;
        setIsCheckingKey(false);
        m_cachedKey = trimmed;
        setHasAPIKey(true);
        setKeyNeedsAuthorization(false);
        setKeyStatus(savedMessage);
        // Every save is a fresh start for the check, also of the same key: the user saves
        // again precisely when the last check failed.
        resetEmbeddingVerification();
        // Re-verification runs in the background only for the cloud embedding service; the task
        // ignores its token.
        if (m_settings.embeddingService == EmbeddingService::openAI)
            TaskHandle::start([self](CancelToken) -> QCoro::Task<> {
                if (!self)
                    co_return;
                auto verifying = self->verifyEmbeddingIfNeeded();
                co_await std::move(verifying);
            });
        co_return;
    }
    // The settings may have moved to another answer service while the keyring worked.
    const std::optional<CredentialReference> current = analysisReference(m_settings);
    // The saved key is adopted only if the settings still use this reference; otherwise it stays
    // in the keyring without being cached.
    if (current && *current == target) {
        m_analysisCredentialRevision = QUuid::createUuid();
        setIsCheckingAnalysisKey(false);
        m_cachedAnalysisKey = trimmed;
        setHasAnalysisKey(true);
        setAnalysisKeyNeedsAuthorization(false);
        setAnalysisKeyStatus(savedMessage);
    }
}

// Removes a key from the keyring, then lets a background read report the resulting state; mock
// mode does nothing.
QCoro::Task<> AppCoordinator::removeCredential(bool analysis)
{
    if (m_isMock)
        co_return;
    const CredentialReference target = analysis ? m_settings.analysisCredentialReference() : CredentialReference::live;
    QPointer self(this);
    CredentialVault& vault = m_options.vault ? *m_options.vault : CredentialVault::shared();
    auto removing = vault.remove(target);
    co_await std::move(removing);
    if (!self)
        co_return;

    drawAnswerCredentialRevision();
    if (target == CredentialReference::live) {
        resetEmbeddingVerification();
        // A new revision and a cleared busy flag make refreshKeyState(false) start a fresh read
        // instead of waiting behind an old one; that read clears the cached key.
        m_credentialRevision = QUuid::createUuid();
        setIsCheckingKey(false);
        refreshKeyState(false);
        co_return;
    }
    const std::optional<CredentialReference> current = analysisReference(m_settings);
    // Re-read only if the removed key is the one the current settings use.
    if (current && *current == target)
        refreshAnalysisKeyState(false);
}

void AppCoordinator::clearCredentialCheckFeedback(bool analysis)
{
    if (analysis)
        setAnalysisKeyCheckFeedback(std::nullopt);
    else
        setLiveKeyCheckFeedback(std::nullopt);
}

// Which flag counts depends on whether the answer service shares the live key.
bool AppCoordinator::hasAnswerCredential() const
{
    return m_settings.reasoningService == ReasoningService::sharedOpenAI ? m_hasAPIKey : m_hasAnalysisKey;
}

} // namespace cw
