/*
 * Builds the coordinator and wires it up. It chooses the settings store, drops the mock-only
 * injections from the options, creates the stores and capture managers, stores checkpoints an
 * earlier run left, loads settings and sets the key state for the mode. It then connects capture
 * callbacks and signals and starts a task that opens the knowledge index. Capture buffers reach
 * the GUI thread through a shared relay, which the destructor detaches first so late audio never
 * reaches a coordinator being taken apart. The start-up task holds only a QPointer and checks it
 * and its cancel token after each await.
 */
#include "coordinator/AppCoordinator.h"

#include "audio/AudioCaptureManager.h"
#include "audio/MainThreadRelay.h"
#include "audio/MicCaptureManager.h"
#include "core/AppPaths.h"
#include "core/LiveProvider.h"
#include "core/RuviGateDiagnostics.h"
#include "diagnostics/DiagnosticReport.h"
#include "hotkeys/HotkeyStore.h"
#include "knowledge/KnowledgeIndex.h"
#include "platform/OnDeviceSpeech.h"
#include "providers/LocalEmbeddingProvider.h"
#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionCheckpoint.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"
#include "support/DefaultsStore.h"
#include "support/IcuRegex.h"


namespace cw {

namespace {

// Outside mock mode this is always the standard suite. In mock mode an injected store wins;
// otherwise the onboarding-preview suite is used when previewing, else the mock suite.
std::shared_ptr<DefaultsStore> settingsStore(const AppCoordinator::Options& options)
{
    if (!options.mock)
        return std::make_shared<DefaultsStore>(DefaultsStore::standardSuite);
    if (options.mockDefaults)
        return options.mockDefaults;
    return std::make_shared<DefaultsStore>(AppPaths::isOnboardingPreview() ? DefaultsStore::onboardingPreviewSuite
                                                                          : DefaultsStore::mockSuite);
}

// Outside mock mode the injections for mock runs are not kept.
AppCoordinator::Options keptOptions(AppCoordinator::Options options)
{
    if (!options.mock) {
        options.ruviPredictor = nullptr;
        options.mockReasoning.reset();
        options.mockEmbedding.reset();
        options.mockKnowledgeDirectory.reset();
        options.credentialReader = nullptr;
        options.mockDefaults.reset();
    }
    return options;
}

} // namespace

// The initializer list reads m_options and m_clock while building later members; this only works
// because those fields are declared before the stores in the class, so their declaration order
// must stay.
AppCoordinator::AppCoordinator(Options options, QObject* parent)
    : QObject(parent),
      m_options(keptOptions(std::move(options))),
      m_clock(m_options.clock ? m_options.clock : Clock::system()),
      m_isMock(m_options.mock),
      m_transcript(std::make_unique<TranscriptStore>()),
      m_translation(std::make_unique<TranscriptTranslationStore>(m_clock)),
      m_suggestion(std::make_unique<SuggestionStore>(m_clock)),
      m_appleSpeech(std::make_unique<AppleSpeechManager>(m_options.onDeviceSpeech ? m_options.onDeviceSpeech
                                                                                 : onDeviceSpeech())),
      m_systemAudio(std::make_unique<AudioCaptureManager>(
          m_options.systemAudioConnector ? m_options.systemAudioConnector : audioServerConnector())),
      m_mic(std::make_unique<MicCaptureManager>(m_options.micConnector ? m_options.micConnector
                                                                       : audioServerConnector())),
      m_audioRelay(std::make_shared<MainThreadRelay>(this))
{
    // Sessions, the runtime folder and (unless a mock directory is injected) knowledge all live
    // under this directory, which differs between mock and real runs.
    const QString dataDirectory = AppPaths::dataDirectory(m_isMock);

    m_sessions = std::make_unique<SessionStore>(dataDirectory + QStringLiteral("/sessions"));
    // A conversation the last run never closed (it crashed or was killed) becomes a saved session.
    m_checkpoint = std::make_unique<SessionCheckpoint>(m_sessions->root());
    // Recovery needs only the session store, so it runs before any settings are loaded;
    // checkpoints that cannot be stored yet are kept aside for later retries.
    recoverCheckpoints(SessionCheckpoint::leftBehind(m_sessions->root()));
    LocalModelManager::Dependencies modelDependencies;
    modelDependencies.inferenceProgram = m_options.inferenceProgram;
    modelDependencies.installation = m_options.localModelInstallation;
    m_localModels = std::make_unique<LocalModelManager>(AppPaths::modelsDirectory(m_isMock), modelDependencies);
    // Without an injected ruviRoot the runtime lives in the data directory's Ruvi folder.
    m_ruvi = std::make_unique<RuviRuntimeManager>(m_options.ruviRoot.value_or(dataDirectory + QStringLiteral("/Ruvi")),
                                                  std::nullopt, m_options.ruviEnvironment);
    m_settingsDefaults = settingsStore(m_options);
    // Judges a new installation before anything of this run writes the settings.
    m_onboarding = std::make_unique<OnboardingStore>(*m_settingsDefaults, dataDirectory);
    m_hotkeys = std::make_unique<HotkeyStore>(*m_settingsDefaults);

    // Loading the settings is a write: the observer runs once against the defaults.
    setSettings(AppSettings::load(*m_settingsDefaults));
    // The first-run rewrite happens only for a new installation in a real run or in onboarding
    // preview; other mock runs keep the settings they loaded.
    if (m_onboarding->isNewInstall() && (!m_isMock || AppPaths::isOnboardingPreview()))
        rewriteFirstRunSettings();

    const QString knowledgeDirectory = m_isMock && m_options.mockKnowledgeDirectory
                                           ? *m_options.mockKnowledgeDirectory
                                           : dataDirectory + QStringLiteral("/knowledge");

    // A mock run pretends a key is present. A real run reads the live key only when the settings
    // need OpenAI; otherwise it just says no key is required.
    if (m_isMock) {
        setHasAPIKey(true);
        setKeyStatus(QStringLiteral("Mock providers — no credential needed."));
        setStatusMessage(QStringLiteral("MOCK MODE — no API calls"));
    } else if (m_settings.requiresOpenAIKey()) {
        refreshKeyState(false);
    } else {
        setKeyStatus(QStringLiteral("OpenAI is not required by the selected local services."));
    }
    // The answer service's key is asked for in every branch; refreshAnalysisKeyState itself starts
    // nothing when there is nothing to read.
    refreshAnalysisKeyState(false);

    connectCaptures();
    text::IcuRegex::prepareShared();
    // A runtime that becomes ready, fails or stops changes what the gate can do.
    QObject::connect(m_ruvi.get(), &RuviRuntimeManager::stateChanged, this,
                     [this] { configureAutomaticTrigger(false); }, Qt::QueuedConnection);
    DiagnosticReport::setTriggerSnapshot([] { return RuviGateDiagnostics::snapshot(); });

    // The index opens on its own thread, so it is opened by the start-up task rather than
    // here; until then (or when it cannot be opened) every knowledge operation finds none.
    m_startupTask = TaskHandle::start([self = QPointer(this), knowledgeDirectory](CancelToken token) {
        return startup(self, knowledgeDirectory, token);
    });
}

AppCoordinator::~AppCoordinator()
{
    // Late audio and notices must not reach a coordinator being taken apart.
    m_audioRelay->detach();
    // Clearing the capture callbacks stops capture threads posting new buffers; anything already
    // posted is dropped by the detached relay.
    m_systemAudio->setOnPCM16(nullptr);
    m_mic->setOnPCM16(nullptr);
    // The providers are shared pointers that may be held elsewhere, so their event callbacks into
    // this object are cleared too.
    for (auto* provider : {m_systemLive.get(), m_micLive.get()})
        if (provider)
            provider->onEvent = nullptr;
    // Each task is cancelled so that coroutines holding a QPointer stop at their next check
    // instead of carrying on.
    for (auto& task : m_namingTasks)
        task.cancel();
    m_startupTask.cancel();
    m_mockTask.cancel();
    m_checkpointTask.cancel();
    m_checkpointRetryTask.cancel();
}

void AppCoordinator::rewriteFirstRunSettings()
{
    // Each call is a separate write, so the settings observer handles one field change at a time.
    updateSettings([](AppSettings& s) { s.listeningService = ListeningService::zipformer; });
    updateSettings([](AppSettings& s) { s.embeddingService = EmbeddingService::local; });
    updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::separateOpenAI; });
    // Automatic suggestions are turned on only when this processor can run question detection.
    const bool supported = questionDetectionSupported();
    updateSettings([supported](AppSettings& s) { s.automaticSuggestions = supported; });
    m_settings.save(*m_settingsDefaults);
}

void AppCoordinator::connectCaptures()
{
    // Capture threads hand each buffer to the GUI thread; the relay drops what arrives
    // after the coordinator is gone, and a buffer without a provider is dropped there.
    const std::weak_ptr<MainThreadRelay> relay = m_audioRelay;
    m_systemAudio->setOnPCM16([relay, self = this](const QByteArray& pcm) {
        if (const auto target = relay.lock())
            target->post([self, pcm] {
                // The provider is read when the posted step runs, not when the buffer arrived, so
                // audio goes to whichever provider is current then, or nowhere.
                if (self->m_systemLive)
                    self->m_systemLive->sendAudio(pcm);
            });
    });
    m_mic->setOnPCM16([relay, self = this](const QByteArray& pcm) {
        if (const auto target = relay.lock())
            target->post([self, pcm] {
                if (self->m_micLive)
                    self->m_micLive->sendAudio(pcm);
            });
    });

    QObject::connect(m_systemAudio.get(), &CaptureManagerBase::lastErrorChanged, this, [this] {
        // Only a present error reaches the status line; clearing the error leaves the status as it
        // was.
        if (m_systemAudio->lastError())
            setStatusMessage(*m_systemAudio->lastError());
    });
    QObject::connect(m_mic.get(), &CaptureManagerBase::lastErrorChanged, this, [this] {
        if (m_mic->lastError())
            setStatusMessage(*m_mic->lastError());
    });
    QObject::connect(m_systemAudio.get(), &CaptureManagerBase::isCapturingChanged, this, [this](bool capturing) {
        // Only a change to "not capturing" counts, and captureStoppedByItself ignores stops the
        // coordinator itself is carrying out.
        if (!capturing)
            captureStoppedByItself(Speaker::them);
    });
    QObject::connect(m_mic.get(), &CaptureManagerBase::isCapturingChanged, this, [this](bool capturing) {
        // The microphone's speaker comes from micSpeaker() rather than a fixed value.
        if (!capturing)
            captureStoppedByItself(micSpeaker());
    });
    QObject::connect(m_sessions.get(), &SessionStore::lastErrorChanged, this, [this] {
        if (m_sessions->lastError())
            setStatusMessage(*m_sessions->lastError());
    });
    // Installing or removing a local model prepares retrieval again.
    QObject::connect(m_localModels.get(), &LocalModelManager::installedChanged, this,
                     [this] { prepareLocalRetrieval(); });
}

// For example, if system audio stops while the mic still captures, only the system provider is
// retired and listening goes on. If the mic had already stopped, listening ends, the trigger is
// invalidated with its runtime released, and the session is saved.
void AppCoordinator::captureStoppedByItself(Speaker speaker)
{
    // A stop the coordinator runs itself is transitioning and handled there.
    if (!m_isRunning || m_isTransitioning)
        return;
    const bool system = speaker == Speaker::them;
    // std::exchange empties the field before retire, so audio posted afterwards finds no provider.
    retire(std::exchange(system ? m_systemLive : m_micLive, nullptr));
    m_speakingSources.remove(speaker);
    resetRuviGate();
    configureAutomaticTrigger(false);
    speakerLeft(speaker);
    const bool otherCaptures = system ? m_mic->isCapturing() : m_systemAudio->isCapturing();
    if (!otherCaptures) {
        setIsRunning(false);
        invalidateAutomaticTrigger(true);
        saveSession();
    }
}

QCoro::Task<> AppCoordinator::startup(QPointer<AppCoordinator> self, QString knowledgeDirectory, CancelToken token)
{
    QString failure;
    try {
        auto opening = KnowledgeIndex::open(knowledgeDirectory);
        // If the coordinator has gone or the task was cancelled, the opened index is discarded
        // rather than stored.
        auto index = co_await std::move(opening);
        if (!self || token.isCancelled())
            co_return;
        self->m_knowledge = std::move(index);
        // Apart from the one-line message, which the next command's replaces: the notice
        // stays until the Knowledge page has shown it, in this run or a later one.
        self->setKnowledgeNotices(self->m_knowledge->notices());
    } catch (const std::exception& error) {
        // A failure to open leaves m_knowledge empty and becomes the knowledge message, and the
        // document list is not refreshed.
        failure = QString::fromUtf8(error.what());
    }
    // This check also covers the path where opening threw.
    if (!self || token.isCancelled())
        co_return;
    if (!failure.isEmpty()) {
        self->setKnowledgeMessage(failure);
        co_return;
    }
    // The list is loaded only after the index opened successfully.
    auto refresh = self->refreshKnowledge();
    co_await std::move(refresh);
}

bool AppCoordinator::updateHotkey(const HotkeyCombo& combo, SuggestionMode mode)
{
    const bool accepted = m_hotkeys->set(combo, mode);
    // The shell is told to register shortcuts again only when the store accepted the change.
    if (accepted && onHotkeysChanged)
        onHotkeysChanged();
    return accepted;
}

QCoro::Task<> AppCoordinator::startupFinished() const { return m_startupTask.finished(); }

} // namespace cw
