/*
 * Holds the coordinator's property setters and a few read-outs derived from several fields.
 * Setters store a value and emit its signal; the two key-presence setters also emit
 * answerCredentialStateChanged, since hasAnswerCredential reads either flag. When a transition
 * ends, setIsTransitioning hands work it held back to the event loop. setSettings passes the
 * previous settings to settingsDidChange after the new ones are announced. The runtime read-outs
 * report idle unless the state belongs to the current service and language.
 */
#include "coordinator/AppCoordinator.h"

#include "core/ProfessionalTerms.h"
#include "providers/LocalEmbeddingProvider.h"
#include "stores/LocalModelManager.h"

#include <QTimer>

namespace cw {

// Every assignment notifies, also of an equal value: views redraw on the signal, and the
// value is stored before the signal is emitted, so a slot reading it back sees the new one.

void AppCoordinator::setIsRunning(bool value)
{
    m_isRunning = value;
    Q_EMIT isRunningChanged(value);
}

void AppCoordinator::setIsTransitioning(bool value)
{
    // True only for a change from transitioning to not transitioning.
    const bool ended = m_isTransitioning && !value;
    m_isTransitioning = value;
    Q_EMIT isTransitioningChanged(value);
    // What the change held back gets its turn now, once the code that ended the change has
    // finished: first the questions the user asked behind it, then the one the gate held.
    if (ended)
        QTimer::singleShot(0, this, [this] {
            runAfterSessionWrite();
            // runAfterSessionWrite may start a new transition, in which case the gate's held
            // question waits for that one to end.
            if (!m_isTransitioning)
                retryGatePending();
        });
}

void AppCoordinator::setStatusMessage(const QString& value)
{
    m_statusMessage = value;
    Q_EMIT statusMessageChanged(value);
}

void AppCoordinator::setCaptureProtection(CaptureProtection value)
{
    // Unlike most setters here, an equal value returns early without a signal.
    if (value == m_captureProtection)
        return;
    m_captureProtection = value;
    Q_EMIT captureProtectionChanged();
}

void AppCoordinator::setQuestionState(const QString& value)
{
    m_questionState = value;
    Q_EMIT questionStateChanged(value);
}

void AppCoordinator::setSpeechRuntime(CapabilityRuntimeState value)
{
    m_speechRuntime = value;
    Q_EMIT speechRuntimeChanged(value);
}

void AppCoordinator::setMicEnabled(bool value)
{
    m_micEnabled = value;
    Q_EMIT micEnabledChanged(value);
}

void AppCoordinator::setIncludeConversation(bool value)
{
    m_includeConversation = value;
    Q_EMIT includeConversationChanged(value);
}

void AppCoordinator::setAnswerIsRunning(bool value)
{
    m_answerIsRunning = value;
    Q_EMIT answerIsRunningChanged(value);
}

void AppCoordinator::setQueuedQuestionCount(int value)
{
    m_queuedQuestionCount = value;
    Q_EMIT queuedQuestionCountChanged(value);
}

void AppCoordinator::setSkippedQuestionCount(int value)
{
    m_skippedQuestionCount = value;
    Q_EMIT skippedQuestionCountChanged(value);
}

void AppCoordinator::setKnowledgeDocuments(const QList<KnowledgeDocument>& value)
{
    m_knowledgeDocuments = value;
    Q_EMIT knowledgeDocumentsChanged();
}

void AppCoordinator::setKnowledgeMessage(const QString& value)
{
    m_knowledgeMessage = value;
    Q_EMIT knowledgeMessageChanged(value);
}

void AppCoordinator::setKnowledgeNotices(const QStringList& value)
{
    // An unchanged list emits nothing.
    if (m_knowledgeNotices == value)
        return;
    m_knowledgeNotices = value;
    Q_EMIT knowledgeNoticesChanged();
}

void AppCoordinator::setIsPreparingRetrieval(bool value)
{
    m_isPreparingRetrieval = value;
    Q_EMIT isPreparingRetrievalChanged(value);
}

void AppCoordinator::setRetrievalLoadFailed(bool value)
{
    m_retrievalLoadFailed = value;
    Q_EMIT retrievalLoadFailedChanged(value);
}

void AppCoordinator::setEmbeddingVerification(const ServiceVerification& value)
{
    m_embeddingVerification = value;
    Q_EMIT embeddingVerificationChanged();
}

// Also announces the combined answer-credential state that views read through hasAnswerCredential.
void AppCoordinator::setHasAPIKey(bool value)
{
    m_hasAPIKey = value;
    Q_EMIT hasAPIKeyChanged(value);
    Q_EMIT answerCredentialStateChanged();
}

void AppCoordinator::setIsCheckingKey(bool value)
{
    m_isCheckingKey = value;
    Q_EMIT isCheckingKeyChanged(value);
}

void AppCoordinator::setKeyNeedsAuthorization(bool value)
{
    m_keyNeedsAuthorization = value;
    Q_EMIT keyNeedsAuthorizationChanged(value);
}

void AppCoordinator::setKeyStatus(const QString& value)
{
    m_keyStatus = value;
    Q_EMIT keyStatusChanged(value);
}

void AppCoordinator::setHasAnalysisKey(bool value)
{
    m_hasAnalysisKey = value;
    Q_EMIT hasAnalysisKeyChanged(value);
    Q_EMIT answerCredentialStateChanged();
}

void AppCoordinator::setIsCheckingAnalysisKey(bool value)
{
    m_isCheckingAnalysisKey = value;
    Q_EMIT isCheckingAnalysisKeyChanged(value);
}

void AppCoordinator::setAnalysisKeyNeedsAuthorization(bool value)
{
    m_analysisKeyNeedsAuthorization = value;
    Q_EMIT analysisKeyNeedsAuthorizationChanged(value);
}

void AppCoordinator::setAnalysisKeyStatus(const QString& value)
{
    m_analysisKeyStatus = value;
    Q_EMIT analysisKeyStatusChanged(value);
}

void AppCoordinator::setLiveKeyCheckFeedback(const std::optional<CredentialCheckFeedback>& value)
{
    m_liveKeyCheckFeedback = value;
    Q_EMIT liveKeyCheckFeedbackChanged();
}

void AppCoordinator::setAnalysisKeyCheckFeedback(const std::optional<CredentialCheckFeedback>& value)
{
    m_analysisKeyCheckFeedback = value;
    Q_EMIT analysisKeyCheckFeedbackChanged();
}

void AppCoordinator::setHasUnsavedSession(bool value)
{
    m_hasUnsavedSession = value;
    Q_EMIT hasUnsavedSessionChanged(value);
}

// A fresh value on every call; the analysis test and isAnalysisConnectionVerified compare against
// it.
void AppCoordinator::drawAnswerCredentialRevision()
{
    m_answerCredentialRevision = QUuid::createUuid();
    Q_EMIT answerCredentialRevisionChanged();
}

void AppCoordinator::setSettings(const AppSettings& settings)
{
    // The old settings are copied before assignment so settingsDidChange can compare them with the
    // new ones.
    const AppSettings old = m_settings;
    m_settings = settings;
    Q_EMIT settingsChanged(m_settings);
    settingsDidChange(old);
}

// The change edits a copy; setSettings runs even if the change leaves every field as it was.
void AppCoordinator::updateSettings(const std::function<void(AppSettings&)>& change)
{
    AppSettings next = m_settings;
    change(next);
    setSettings(next);
}

// The stored runtime is reported only for the service it was recorded for, and for the apple
// service only for the same speech language. Example: ready recorded for one language reads as
// idle after switching language.
CapabilityRuntimeState AppCoordinator::currentSpeechRuntime() const
{
    if (!m_speechRuntimeService || *m_speechRuntimeService != m_settings.listeningService)
        return CapabilityRuntimeState::idle;
    if (m_settings.listeningService == ListeningService::apple
        && (!m_speechRuntimeLanguage || *m_speechRuntimeLanguage != m_settings.appleSpeechLanguage))
        return CapabilityRuntimeState::idle;
    return m_speechRuntime;
}

// Priority: loading, then a prepared local embedding (ready), then failed, else idle.
CapabilityRuntimeState AppCoordinator::currentKnowledgeRuntime() const
{
    if (m_isPreparingRetrieval)
        return CapabilityRuntimeState::loading;
    if (m_localEmbedding && m_localEmbedding->isPrepared())
        return CapabilityRuntimeState::ready;
    return m_retrievalLoadFailed ? CapabilityRuntimeState::failed : CapabilityRuntimeState::idle;
}

QStringList AppCoordinator::activeProfessionalTerms() const
{
    if (!m_settings.professionalTermsEnabled)
        return {};
    // Path is <models root>/<terminology speech directory>/tokens.txt.
    const QString tokens = m_localModels->root() + QLatin1Char('/') + directory(LocalModelKind::terminologySpeech)
                           + QStringLiteral("/tokens.txt");
    return ProfessionalTerms::recognitionTerms(m_settings.professionalTerms, tokens);
}

} // namespace cw
