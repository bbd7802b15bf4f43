#include "coordinator/AppCoordinator.h"

#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "core/LiveProvider.h"
#include "providers/LocalEmbeddingProvider.h"
#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"

namespace cw {

namespace {

const QString unwritableMessage =
    QStringLiteral("Session history could not be saved. Check available disk space and permissions.");
const QString roomMicMessage =
    QStringLiteral("Room mode uses the microphone. Stop listening to disable it.");

// Cancels a task and completes when it has ended (at once when there is none).
QCoro::Task<> cancelled(TaskHandle& task)
{
    if (!task.isValid())
        return []() -> QCoro::Task<> { co_return; }();
    task.cancel();
    return task.finished();
}

} // namespace

QCoro::Task<> AppCoordinator::resetConversation()
{
    if (m_isTransitioning || m_isShuttingDown)
        co_return;
    QPointer self(this);
    const bool wasRunning = m_isRunning;
    if (wasRunning) {
        auto stopping = stop(false);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // Clearing needs to know the session is stored, not only that its write began. The reset
    // takes its turn behind what waited for the write before it (a question asked right after
    // a stop is answered and stored first), without holding this thread; a start, a stop or
    // another reset meanwhile is refused, and a question asked while it waits is taken up
    // once it is over, in the cleared conversation.
    setIsTransitioning(true);
    {
        auto storing = storeOpenSession();
        co_await std::move(storing);
        if (!self)
            co_return;
    }
    if (m_isShuttingDown || m_sessionStartedAt) {
        // Clearing now would lose the conversation the store could not take; a quit meanwhile
        // has stored or exported it and clears nothing.
        if (!m_isShuttingDown)
            setStatusMessage(m_sessions->lastError().value_or(unwritableMessage));
        setIsTransitioning(false);
        co_return;
    }
    clearConversation();
    setIsRunning(false);
    updateSettings([](AppSettings& settings) { settings.overlayAutoHeight = true; });
    setStatusMessage(QStringLiteral("Ready — type a question or start listening"));

    auto ending = endCapture();
    co_await std::move(ending);
    if (!self)
        co_return;
    setIsTransitioning(false);
    if (wasRunning && !m_isShuttingDown) {
        auto starting = start();
        co_await std::move(starting);
    }
}

void AppCoordinator::clearConversation()
{
    m_liveEpoch = QUuid::createUuid();
    invalidateAutomaticTrigger(true);
    cancelAnswer();
    m_answerTask = {};
    m_questionTask.cancel();
    m_questionTask = {};
    m_pendingAutomatic.reset();
    m_mockTask.cancel();
    m_mockTask = {};

    m_translation->resetSession();
    m_conversation = ConversationState();
    m_transcript->clear();
    m_suggestion->reset();
    // The session holding these answers is closed; the new conversation starts without them.
    m_answers.clear();
    setSelectedAnswerID(std::nullopt);
    setAnswerRevision(m_answerRevision + 1);
    m_activeDelegations.clear();
    m_speakingSources.clear();
    setQuestionState(QStringLiteral("Listening"));
    m_conversationGeneration = QUuid::createUuid();
    Q_EMIT conversationGenerationChanged(m_conversationGeneration);
}

QCoro::Task<> AppCoordinator::toggle()
{
    auto next = m_isRunning ? stop(false) : start();
    co_await std::move(next);
}

void AppCoordinator::toggleMic()
{
    if (m_isShuttingDown || m_isTransitioning)
        return;
    if (m_settings.mode == OperatingMode::inPerson) {
        setStatusMessage(roomMicMessage);
        return;
    }
    setMicEnabled(!m_micEnabled);
    // A muted microphone is a silent one, whether or not its engine reports the end of speech.
    if (!m_micEnabled)
        speakerLeft(Speaker::you);
    if (!m_isRunning || m_isMock)
        return;
    TaskHandle::start([self = QPointer(this), epoch = m_liveEpoch](CancelToken) { return micToggled(self, epoch); });
}

QCoro::Task<> AppCoordinator::micToggled(QPointer<AppCoordinator> self, QUuid epoch)
{
    if (!self)
        co_return;
    if (!self->m_micEnabled) {
        self->m_mic->stop();
        if (auto provider = std::exchange(self->m_micLive, nullptr)) {
            auto ending = provider->disconnect();
            co_await std::move(ending);
            provider->onEvent = nullptr;
        }
        co_return;
    }
    // The microphone joins the engine the system-audio side already runs, with that engine's
    // rate and checks: a service switched in Settings meanwhile takes effect at the next start.
    const ListeningService service = self->m_speechRuntimeService.value_or(self->m_settings.listeningService);
    const AppleSpeechLanguage language =
        self->m_speechRuntimeLanguage.value_or(self->m_settings.appleSpeechLanguage);
    QString key;
    auto checking = self->startRefusal(service, language, key);
    const auto refusal = co_await std::move(checking);
    if (!self)
        co_return;
    if (refusal) {
        if (self->m_liveEpoch == epoch && self->m_isRunning)
            self->setStatusMessage(*refusal);
        co_return;
    }
    if (self->m_liveEpoch != epoch || !self->m_isRunning || self->m_isShuttingDown || !self->m_micEnabled)
        co_return;
    self->m_mic->configure(sampleRate(service));
    auto starting = self->m_mic->start();
    co_await std::move(starting);
    if (!self)
        co_return;
    if (!self->m_mic->isCapturing() || self->m_liveEpoch != epoch || !self->m_isRunning || self->m_isShuttingDown
        || !self->m_micEnabled)
        co_return;
    self->retire(std::exchange(self->m_micLive, self->makeLive(key, Speaker::you, epoch, service)));
    self->m_micLive->connect(self->m_conversation.context(7000));
}

QCoro::Task<> AppCoordinator::shutdown()
{
    QPointer self(this);
    m_translation->stop();
    {
        auto ending = cancelled(m_embeddingVerificationTask);
        co_await std::move(ending);
        if (!self)
            co_return;
    }
    m_isShuttingDown = true;
    {
        auto ending = cancelled(m_retrievalPreparationTask);
        co_await std::move(ending);
        if (!self)
            co_return;
    }
    cancelAnswer();
    {
        auto ending = cancelled(m_startupTask);
        co_await std::move(ending);
        if (!self)
            co_return;
    }
    {
        auto ending = cancelled(m_startupCheckTask);
        co_await std::move(ending);
        if (!self)
            co_return;
    }
    auto stopping = stop(true);
    co_await std::move(stopping);
    if (!self)
        co_return;
    // A session the store could not take is not lost with the program.
    exportUnsavedSessionOnQuit();
    if (auto embedding = std::exchange(m_localEmbedding, nullptr))
        embedding->close();
    auto models = m_localModels->shutdown();
    co_await std::move(models);
    if (!self)
        co_return;
    auto speech = m_appleSpeech->shutdown();
    co_await std::move(speech);
    if (!self)
        co_return;
    auto detection = m_ruvi->shutdown();
    co_await std::move(detection);
}

} // namespace cw
