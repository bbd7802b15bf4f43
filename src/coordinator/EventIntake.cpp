/*
 * Routes events from the live speech providers into coordinator state. receive drops events
 * stamped with a stale epoch and dispatches each kind to a take* handler. These handlers update
 * the transcript and translation stores, question detection, the speech runtime and the status
 * line. Failures branch by service: local engines end listening, while a cloud failure is
 * re-examined on the next event-loop turn to see whether its provider gave up. Sources in m_gaveUp
 * keep their failure message in view over other sources' ready and status text.
 */
#include "coordinator/AppCoordinator.h"

#include "core/CaptureDiagnostics.h"
#include "core/DebugLog.h"
#include "core/LiveProvider.h"
#include "providers/OpenAILiveProvider.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"

#include <QTimer>

namespace cw {

namespace {

// Diagnostics details carrying only the speaker.
CaptureDiagnostics::Details speakerDetails(Speaker speaker)
{
    CaptureDiagnostics::Details details;
    details.speaker = rawValue(speaker);
    return details;
}

} // namespace

// Mock events are stamped with the current epoch, so they always pass the filter in receive;
// outside mock mode they are ignored.
void AppCoordinator::receiveMockEvent(const LiveEvent& event, Speaker speaker)
{
    if (m_isMock)
        receive(event, speaker, m_liveEpoch);
}

// Every provider reports here with the epoch of the start that built it; events of any
// other listening are dropped whole.
void AppCoordinator::receive(const LiveEvent& event, Speaker speaker, const QUuid& epoch)
{
    if (epoch != m_liveEpoch)
        return;
    switch (event.kind()) {
    case LiveEvent::Kind::transcript:
        takeTranscript(event.as<LiveEvent::Transcript>()->fragment, speaker);
        break;
    // A non-empty partial marks a question as forming and is fed to the gate; an empty one only
    // clears the preview.
    case LiveEvent::Kind::partialTranscript: {
        const QString& text = event.as<LiveEvent::PartialTranscript>()->text;
        m_transcript->setPartial(text, speaker);
        m_translation->updatePreview(text, speaker);
        if (!text.isEmpty()) {
            setQuestionState(displayText(QuestionPhase::forming));
            submitRuvi(speaker, text);
        }
        break;
    }
    case LiveEvent::Kind::delegation:
        takeDelegation(*event.as<LiveEvent::Delegation>(), speaker);
        break;
    case LiveEvent::Kind::speechActivity:
        takeSpeechActivity(event.as<LiveEvent::SpeechActivity>()->active, speaker);
        break;
    case LiveEvent::Kind::status:
        // A source whose engine gave up keeps its failure in view.
        setStatusMessage(m_gaveUp.isEmpty() ? event.as<LiveEvent::Status>()->text : m_gaveUpMessage);
        break;
    case LiveEvent::Kind::failed:
        takeFailure(event.as<LiveEvent::Failed>()->message, speaker);
        break;
    case LiveEvent::Kind::closed:
        takeClose(event.as<LiveEvent::Closed>()->finalized, speaker);
        break;
    case LiveEvent::Kind::ready:
        takeReady(speaker);
        break;
    }
}

void AppCoordinator::clearPartial(Speaker speaker)
{
    m_transcript->setPartial(QString(), speaker);
    m_translation->updatePreview(QString(), speaker);
}

void AppCoordinator::takeTranscript(const TranscriptFragment& fragment, Speaker speaker)
{
    // The partial is cleared first so the final text is not shown twice; a fragment that
    // m_conversation rejects stops here.
    clearPartial(speaker);
    if (!m_conversation.append(fragment))
        return;
    m_transcript->ingest(fragment);
    m_translation->update(m_transcript->lines());
    // The user's own speech is passed to the system-side provider as context.
    if (speaker == Speaker::you && m_systemLive)
        m_systemLive->appendContext(QStringLiteral("You said: ") + fragment.text, std::nullopt);
    setQuestionState(displayText(m_conversation.phase()));
    // With the cloud service, questions come from delegations, so a transcript only reschedules a
    // pending one; other services feed the gate.
    if (m_settings.listeningService == ListeningService::openAI) {
        if (m_pendingAutomatic)
            scheduleAutomatic();
    } else {
        submitRuvi(speaker, std::nullopt);
    }
}

void AppCoordinator::takeDelegation(const LiveEvent::Delegation& delegation, Speaker speaker)
{
    // Ignored unless cloud listening is running with automatic suggestions, the speaker is not the
    // user, and the id is new.
    if (m_settings.listeningService != ListeningService::openAI || !m_isRunning || !m_settings.automaticSuggestions
        || speaker == Speaker::you || m_activeDelegations.contains(delegation.id))
        return;
    m_activeDelegations.insert(delegation.id);
    // When the set grows past delegationMemory it is reset to only the newest id, so much older
    // ids would be accepted again.
    if (m_activeDelegations.size() > delegationMemory)
        m_activeDelegations = {delegation.id};
    // The pending question records its speaker, id and a deadline delegationDeadlineSeconds from
    // now.
    m_pendingAutomatic = PendingAutomatic{speaker, delegation.id, m_clock->now().addSecs(delegationDeadlineSeconds)};
    scheduleAutomatic();
}

void AppCoordinator::takeSpeechActivity(bool active, Speaker speaker)
{
    // Computed before the speaking set changes; only non-cloud services use the gate.
    const bool gateListens = m_settings.listeningService != ListeningService::openAI && m_isRunning;
    if (active) {
        m_speakingSources.insert(speaker);
        // The waiting speaker talking again cancels the question task under way for them.
        if (m_pendingAutomatic && m_pendingAutomatic->speaker == speaker)
            m_questionTask.cancel();
    } else {
        m_speakingSources.remove(speaker);
    }
    if (gateListens)
        recordSpeechForGate(active, speaker);
    if (!active) {
        // Under the complete policy each pause postpones pending questions until it is quiet.
        if (m_settings.continuousQuestionPolicy == ContinuousQuestionPolicy::complete)
            m_questions.postponeUntilQuiet(m_clock->now());
        speakerLeft(speaker);
    }
}

void AppCoordinator::takeFailure(const QString& message, Speaker speaker)
{
    if (!m_isMock)
        CaptureDiagnostics::record(CaptureDiagnostics::Stage::speechFailed, std::nullopt, speakerDetails(speaker));
    // The runtime shows failed and the gate is reset on every failure, before branching by
    // service.
    setSpeechRuntime(CapabilityRuntimeState::failed);
    resetRuviGate();
    clearPartial(speaker);
    setStatusMessage(message);

    if (m_settings.listeningService == ListeningService::openAI) {
        checkCloudGaveUp(speaker, message);
        return;
    }
    if (m_isRunning && m_isTransitioning) {
        // Reported from inside connect(): the start still holds the transition and ends itself.
        m_startFailure = message;
        return;
    }
    if (m_isRunning && !m_isTransitioning) {
        // Local and on-device engines do not recover: listening ends, the reason stays.
        TaskHandle::start([self = QPointer(this), message](CancelToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto stopping = self->stop(false);
            co_await std::move(stopping);
            if (self)
                self->setStatusMessage(message);
        });
    }
}

// The cloud provider reports every failure the same way, also those it will retry; once
// its failure report has run it is inactive only when it has given up for good. From then
// on the user sees the failure, not the other source's "ready" or status text.
void AppCoordinator::checkCloudGaveUp(Speaker speaker, const QString& message)
{
    // The epoch is captured so a failure from an earlier listening cannot mark the current one as
    // given up.
    const QUuid epoch = m_liveEpoch;
    QTimer::singleShot(0, this, [this, speaker, message, epoch] {
        if (epoch != m_liveEpoch || !m_isRunning)
            return;
        // them is the system-side provider, you the microphone one.
        LiveProvider* provider = speaker == Speaker::them ? m_systemLive.get() : m_micLive.get();
        const auto* cloud = dynamic_cast<const OpenAILiveProvider*>(provider);
        if (!cloud || cloud->isActive())
            return;
        sourceGaveUp(speaker, message);
    });
}

void AppCoordinator::sourceGaveUp(Speaker speaker, const QString& message)
{
    m_gaveUp.insert(speaker);
    m_gaveUpMessage = message;
    setSpeechRuntime(CapabilityRuntimeState::failed);
    setStatusMessage(message);
}

void AppCoordinator::takeClose(bool finalized, Speaker speaker)
{
    // Only the service can end a cloud session that listening still holds (a stop, or a
    // capture ending by itself, takes the provider away first): that source is now silent.
    const LiveProvider* current = speaker == Speaker::them ? m_systemLive.get() : m_micLive.get();
    // Only cloud sessions are considered, and only while listening runs outside a transition with
    // a cloud provider still in place.
    const bool endedByService = m_settings.listeningService == ListeningService::openAI && m_isRunning
                                && !m_isTransitioning && dynamic_cast<const OpenAILiveProvider*>(current);
    if (endedByService)
        sourceGaveUp(speaker, QStringLiteral("The live service ended the session. Stop and start listening to resume."));
    else if (m_speechRuntime != CapabilityRuntimeState::failed)
        setSpeechRuntime(CapabilityRuntimeState::idle);
    m_speakingSources.remove(speaker);
    resetRuviGate();
    configureAutomaticTrigger(false);
    clearPartial(speaker);
    speakerLeft(speaker);
    // A finalized close needs nothing more; otherwise the shortfall is logged, and a local engine
    // also marks the stop as incomplete.
    if (finalized)
        return;
    if (m_settings.listeningService == ListeningService::openAI) {
        DebugLog::log(QStringLiteral("live.close final_usage_unconfirmed speaker=") + rawValue(speaker));
    } else {
        m_incompleteLocalStop = true;
        DebugLog::log(QStringLiteral("local.close incomplete_flush"));
    }
}

void AppCoordinator::takeReady(Speaker speaker)
{
    if (!m_isMock)
        CaptureDiagnostics::record(CaptureDiagnostics::Stage::speechReady, std::nullopt, speakerDetails(speaker));
    // Any other source that gave up keeps the runtime failed and its message shown.
    if (!m_gaveUp.isEmpty() && !m_gaveUp.contains(speaker)) {
        // Another source's engine gave up: its failure stays in view.
        setSpeechRuntime(CapabilityRuntimeState::failed);
        setStatusMessage(m_gaveUpMessage);
        return;
    }
    // This source is working again, so it no longer counts as given up.
    m_gaveUp.remove(speaker);
    setSpeechRuntime(CapabilityRuntimeState::ready);
    setStatusMessage(QStringLiteral("Listening · ") + rawValue(m_settings.mode) + QStringLiteral(" · ")
                     + rawValue(speaker) + QStringLiteral(" ready"));
}

} // namespace cw
