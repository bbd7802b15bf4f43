/*
 * Starts and stops listening. A start waits for the previous session to be stored, opens a new
 * one, checks that the chosen speech service can run, starts system audio and/or the microphone,
 * and then attaches one live speech provider to each capture that runs. Every run gets a fresh
 * m_liveEpoch UUID. Each await in start is followed by an epoch check, and stop replaces the
 * epoch, so a start overtaken by a stop gives up. Providers are also tagged with their epoch, so
 * their events can be matched to their run. m_isTransitioning is held for the whole change of
 * state, and a plain stop is refused while it is set.
 */
#include "coordinator/AppCoordinator.h"

#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "coordinator/ServiceText.h"
#include "core/CaptureDiagnostics.h"
#include "core/LiveProvider.h"
#include "core/LocalModelKind.h"
#include "platform/OnDeviceSpeech.h"
#include "providers/AppleLiveProvider.h"
#include "providers/AppleSpeechSupport.h"
#include "providers/LocalLiveProvider.h"
#include "providers/OpenAILiveProvider.h"
#include "stores/LocalModelManager.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"

namespace cw {

namespace {

// Refusal texts returned by startRefusal.
const QString missingModelMessage = QStringLiteral("Download the selected speech model and VAD in Services first.");
const QString missingLanguageMessage =
    QStringLiteral("Download the selected Apple speech language in Services first.");
const QString unsavedMessage = QStringLiteral("Session history could not be saved.");

} // namespace

// In person, the microphone stands for the whole room rather than the user.
Speaker AppCoordinator::micSpeaker() const
{
    return m_settings.mode == OperatingMode::inPerson ? Speaker::room : Speaker::you;
}

// Clearing m_sessionStartedAt keeps a failed start from leaving a session open, which the next
// start would otherwise refuse as unwritten.
void AppCoordinator::failStart(const QString& message)
{
    setStatusMessage(message);
    m_sessionStartedAt.reset();
    setIsTransitioning(false);
}

// Returns at once while already running, mid-transition, shutting down, or once
// updateInstallationCommitted() reports true.
QCoro::Task<> AppCoordinator::start()
{
    if (m_isRunning || m_isTransitioning || m_isShuttingDown || updateInstallationCommitted())
        co_return;
    setIsTransitioning(true);

    beginGateDiagnostics();
    if (!m_isMock) {
        CaptureDiagnostics::Details details;
        details.listeningService = rawValue(m_settings.listeningService);
        details.captureMode = rawValue(m_settings.mode);
        details.automatic = m_settings.automaticSuggestions;
        CaptureDiagnostics::record(CaptureDiagnostics::Stage::listeningStart, std::nullopt, details);
    }
    prepareLocalRetrieval();
    invalidateAutomaticTrigger(false);

    // Any await below that finds a different epoch means a stop came in meanwhile.
    const QUuid epoch = QUuid::createUuid();
    m_liveEpoch = epoch;

    // A conversation an earlier run left, which the disk would not take at the time, is
    // stored first if it can be now.
    retryKeptCheckpoints();
    // A new session may begin only once the previous one is stored: one still being written
    // (the stop just began its write) is waited for here, without holding this thread. A
    // second start or a stop meanwhile is refused, as during any change of state.
    {
        QPointer self(this);
        auto storing = storeOpenSession();
        co_await std::move(storing);
        if (!self)
            co_return;
        if (m_liveEpoch != epoch || m_isShuttingDown) {
            setIsTransitioning(false);
            co_return;
        }
    }
    if (m_sessionStartedAt) {
        // The previous session is still unwritten: the user chooses what becomes of it
        // (retry, export or discard) before a new one may begin.
        setStatusMessage(m_sessions->lastError().value_or(unsavedMessage));
        setIsTransitioning(false);
        co_return;
    }

    // From here a new session is open. Any early exit further on goes through failStart, or
    // through stop for an engine failure, so it does not stay open.
    m_translation->resetSession();
    m_conversation = ConversationState();
    m_transcript->clear();
    m_activeDelegations.clear();
    m_speakingSources.clear();
    m_gaveUp.clear();
    m_sessionStartedAt = m_clock->now();
    m_sessionWasVoice = true;
    m_sessionAnswerIDs.clear();
    sessionOpened();

    // The mock path starts no capture and no engine; the scripted task feeds events straight into
    // receive under this epoch.
    if (m_isMock) {
        setIsRunning(true);
        setStatusMessage(QStringLiteral("MOCK listening — sample conversation"));
        configureAutomaticTrigger(true);
        if (m_options.emitMockConversation) {
            const Speaker speaker = m_settings.mode == OperatingMode::inPerson ? Speaker::room : Speaker::them;
            m_mockTask.cancel();
            m_mockTask = TaskHandle::start([self = QPointer(this), clock = m_clock, epoch, speaker](CancelToken token) {
                return playMockConversation(self, clock, epoch, speaker, token);
            });
        }
        setIsTransitioning(false);
        co_return;
    }

    const ListeningService service = m_settings.listeningService;
    QString key;
    {
        QPointer self(this);
        auto checking = startRefusal(service, m_settings.appleSpeechLanguage, key);
        const auto refusal = co_await std::move(checking);
        if (!self)
            co_return;
        if (m_liveEpoch != epoch) {
            setIsTransitioning(false);
            co_return;
        }
        if (refusal) {
            failStart(*refusal);
            co_return;
        }
    }

    // Both captures get the service's sample rate before either starts.
    const double rate = sampleRate(service);
    m_systemAudio->configure(rate);
    m_mic->configure(rate);
    setStatusMessage(QStringLiteral("Starting audio capture…"));

    // System audio only for a remote meeting; the microphone when switched on or in person.
    // Each start is a wait: a stop meanwhile (a new epoch) leaves everything to that stop.
    QPointer self(this);
    const bool remote = m_settings.mode == OperatingMode::remote;
    // The first pass is system audio, the second the microphone. Remote: system audio always, the
    // microphone only when switched on. In person: the microphone only. The epoch is checked after
    // each pass, even a pass that started nothing.
    for (const bool system : {true, false}) {
        if (system ? remote : (m_micEnabled || !remote)) {
            auto starting = system ? m_systemAudio->start() : m_mic->start();
            co_await std::move(starting);
            if (!self)
                co_return;
        }
        if (m_liveEpoch != epoch) {
            setIsTransitioning(false);
            co_return;
        }
    }

    const bool systemCaptures = m_systemAudio->isCapturing();
    const bool micCaptures = m_mic->isCapturing();
    // The start goes on if at least one source captures. Otherwise the microphone's error is
    // preferred, then the system audio's, then a generic line.
    if (!systemCaptures && !micCaptures) {
        failStart(m_mic->lastError().value_or(
            m_systemAudio->lastError().value_or(QStringLiteral("No audio capture source available."))));
        co_return;
    }

    CaptureDiagnostics::record(CaptureDiagnostics::Stage::speechConnecting);
    setIsRunning(true);
    configureAutomaticTrigger(true);
    // Cleared before the providers connect, so only a failure recorded while these connect calls
    // run ends this start. If the system side records one, no microphone provider is made.
    m_startFailure.reset();
    // A provider a previous listening left behind is ended before it is replaced, so it
    // neither keeps a connection open nor reports into this listening.
    if (systemCaptures) {
        // System audio is always attributed to the other side.
        retire(std::exchange(m_systemLive, makeLive(key, Speaker::them, epoch)));
        m_systemLive->connect(QString());
    }
    if (micCaptures && self && !m_startFailure) {
        retire(std::exchange(m_micLive, makeLive(key, micSpeaker(), epoch)));
        m_micLive->connect(QString());
    }
    if (!self)
        co_return;
    if (const auto failure = std::exchange(m_startFailure, std::nullopt)) {
        // An engine that could not even begin (its runtime missing, say) ends this start:
        // no capture keeps running into nothing, and its reason stays in view.
        auto stopping = stop(true);
        co_await std::move(stopping);
        if (self)
            setStatusMessage(*failure);
        co_return;
    }
    // A capture warning outranks the connecting text; every service but OpenAI is reported as
    // loading a local model.
    setStatusMessage(m_systemAudio->lastError().value_or(m_mic->lastError().value_or(
        service == ListeningService::openAI ? QStringLiteral("Connecting Live…")
                                            : QStringLiteral("Loading local speech model…"))));
    setIsTransitioning(false);
}

// An injected factory replaces every built-in engine. OpenAI leaves the switch and is built after
// it, with the configured endpoint or the official one.
std::shared_ptr<LiveProvider> AppCoordinator::buildEngine(const LiveRequest& request)
{
    if (m_options.liveProviderFactory)
        return m_options.liveProviderFactory(request);
    switch (request.service) {
    case ListeningService::apple:
        // Where the on-device transcriber is missing (every Linux system) this provider
        // fails locally with the reason: the audio never goes to a service the user did
        // not choose.
        return std::make_shared<AppleLiveProvider>(
            request.speaker, request.settings.appleSpeechLanguage, request.sessionStart,
            m_options.onDeviceSpeech ? m_options.onDeviceSpeech : onDeviceSpeech(), m_clock);
    case ListeningService::zipformer:
    case ListeningService::paraformer: {
        // Zipformer uses the terminology model and receives the active terms. The display list is
        // empty whenever professional terms are switched off.
        const bool contextual = request.service == ListeningService::zipformer;
        const LocalModelKind kind = contextual ? LocalModelKind::terminologySpeech : LocalModelKind::streamingSpeech;
        const QStringList display =
            request.settings.professionalTermsEnabled ? request.settings.professionalTerms : QStringList();
        return std::make_shared<LocalLiveProvider>(m_localModels->root() + QLatin1Char('/') + directory(kind),
                                                   request.speaker, request.sessionStart,
                                                   m_options.inferenceProgram, contextual, request.terms, display,
                                                   m_clock);
    }
    case ListeningService::openAI:
        break;
    }
    const auto endpoint = m_options.liveEndpoint.value_or(OpenAILiveProvider::Endpoint::official());
    return std::make_shared<OpenAILiveProvider>(request.key, request.settings.liveModel, request.speaker,
                                                request.settings.scenario, request.settings.liveSpeechLanguage,
                                                endpoint, m_clock);
}

// Returns the refusal text, or nullopt when the service can run. key is cleared first and filled
// only for OpenAI with a non-empty cached key. Local models must be installed. Apple speech must
// be available, and then its language is checked with an await.
QCoro::Task<std::optional<QString>> AppCoordinator::startRefusal(ListeningService service,
                                                                AppleSpeechLanguage language, QString& key)
{
    key.clear();
    if (service == ListeningService::openAI) {
        if (!m_cachedKey || m_cachedKey->isEmpty())
            co_return service_text::noCredential(m_keyNeedsAuthorization);
        key = *m_cachedKey;
    }
    if (const auto model = localModel(service)) {
        if (!isInstalled(*model, m_localModels->root()))
            co_return missingModelMessage;
    } else if (service == ListeningService::apple) {
        const auto speech = m_options.onDeviceSpeech ? m_options.onDeviceSpeech : onDeviceSpeech();
        if (!AppleSpeechSupport::available(speech))
            co_return OnDeviceSpeech::requirementMessage;
        auto checking = AppleSpeechSupport::installed(language, speech);
        if (!co_await std::move(checking))
            co_return missingLanguageMessage;
    }
    co_return std::nullopt;
}

// An explicit service (a microphone joining a running engine) also takes the runtime language;
// otherwise both come from settings. The choice is recorded in m_speechRuntimeService/Language for
// a later microphone join. sessionStart falls back to the current time when no session is open.
std::shared_ptr<LiveProvider> AppCoordinator::makeLive(const QString& key, Speaker speaker, const QUuid& epoch,
                                                       std::optional<ListeningService> service)
{
    LiveRequest request;
    request.settings = m_settings;
    request.service = service.value_or(m_settings.listeningService);
    if (service && m_speechRuntimeLanguage)
        request.settings.appleSpeechLanguage = *m_speechRuntimeLanguage;
    request.speaker = speaker;
    request.key = key;
    request.sessionStart = m_sessionStartedAt.value_or(m_clock->now());
    request.terms = activeProfessionalTerms();
    auto provider = buildEngine(request);

    m_speechRuntimeService = request.service;
    m_speechRuntimeLanguage = request.settings.appleSpeechLanguage;
    setSpeechRuntime(CapabilityRuntimeState::loading);

    // Events reach receive with this provider's speaker and epoch, and only while the coordinator
    // exists.
    provider->onEvent = [self = QPointer(this), speaker, epoch](const LiveEvent& event) {
        if (self)
            self->receive(event, speaker, epoch);
    };
    return provider;
}

// Fire and forget: nothing waits for the old provider, and its handler is dropped only after its
// disconnect finishes.
void AppCoordinator::retire(std::shared_ptr<LiveProvider> provider)
{
    if (!provider)
        return;
    // Its events still count while it disconnects (its close in particular); the task
    // keeps it alive until it has stopped.
    TaskHandle::start([provider](CancelToken) -> QCoro::Task<> {
        auto ending = provider->disconnect();
        co_await std::move(ending);
        provider->onEvent = nullptr;
    });
}

// A sleep that returns false or a cancelled token ends the script. Otherwise it sends one
// transcript fragment spanning 0 to 1800, then a delegation at 1800. The coordinator and token are
// checked again between the two because receive runs coordinator code.
QCoro::Task<> AppCoordinator::playMockConversation(QPointer<AppCoordinator> self, std::shared_ptr<Clock> clock,
                                                   QUuid epoch, Speaker speaker, CancelToken token)
{
    auto sleeping = clock->sleep(mockConversationDelayMs, token);
    const bool slept = co_await std::move(sleeping);
    if (!slept || token.isCancelled() || !self)
        co_return;
    TranscriptFragment fragment{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), speaker,
                                QStringLiteral("What is the latency of method B?"), 0, 1800, clock->now()};
    self->receive(LiveEvent::transcript(std::move(fragment)), speaker, epoch);
    if (!self || token.isCancelled())
        co_return;
    self->receive(LiveEvent::delegation(QStringLiteral("mock-delegation"), 1800), speaker, epoch);
}

// System audio stop is awaited, while the microphone stops at once. The providers are taken out of
// their members before the waits, so a start that follows never finds them.
QCoro::Task<> AppCoordinator::endCapture()
{
    QPointer self(this);
    auto stopping = m_systemAudio->stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    m_mic->stop();

    auto system = std::exchange(m_systemLive, nullptr);
    auto microphone = std::exchange(m_micLive, nullptr);
    // Both disconnect side by side; the stop waits for the two.
    std::optional<TaskHandle> first, second;
    if (system)
        first = TaskHandle::start([system](CancelToken) { return system->disconnect(); });
    if (microphone)
        second = TaskHandle::start([microphone](CancelToken) { return microphone->disconnect(); });
    // Handlers are cleared only after both disconnects finish, so the providers' closing events
    // are still delivered.
    for (auto* handle : {&first, &second}) {
        if (*handle) {
            auto finishing = (*handle)->finished();
            co_await std::move(finishing);
        }
    }
    for (const auto& provider : {system, microphone})
        if (provider)
            provider->onEvent = nullptr;
}

// Forced stops (shutdown, a failed start) pass even mid-transition. m_incompleteLocalStop is reset
// before capture ends, so its value afterwards describes this stop.
QCoro::Task<> AppCoordinator::stop(bool force)
{
    if (!force && m_isTransitioning)
        co_return;
    if (!m_isMock)
        CaptureDiagnostics::record(CaptureDiagnostics::Stage::listeningStop);
    setIsTransitioning(true);
    m_incompleteLocalStop = false;
    setIsRunning(false);

    invalidateAutomaticTrigger(true);
    m_speakingSources.clear();
    m_questionTask.cancel();
    m_pendingAutomatic.reset();
    m_mockTask.cancel();

    QPointer self(this);
    auto ending = endCapture();
    co_await std::move(ending);
    if (!self)
        co_return;

    // The epoch is replaced only after capture has ended, then the session is saved. When saving
    // leaves an unsaved session, the status line is left as it is.
    m_liveEpoch = QUuid::createUuid();
    saveSession();
    if (!m_hasUnsavedSession)
        setStatusMessage(m_incompleteLocalStop
                             ? QStringLiteral("Listening stopped. The final local speech segment could not be completed.")
                             : QStringLiteral("Listening stopped — manual questions remain available"));
    setIsTransitioning(false);
}

} // namespace cw
