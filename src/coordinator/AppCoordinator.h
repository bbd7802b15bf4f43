#pragma once

#include "core/AppSettings.h"
#include "core/CapabilityRuntimeState.h"
#include "core/ConversationState.h"
#include "core/CredentialCheckFeedback.h"
#include "core/CredentialReference.h"
#include "core/CredentialState.h"
#include "core/LiveEvent.h"
#include "core/LocalModelKind.h"
#include "core/PipelineTrace.h"
#include "core/QuestionCoordinator.h"
#include "core/RuviGateEvent.h"
#include "core/RuviTriggerController.h"
#include "core/ReasoningProvider.h"
#include "core/ServiceVerification.h"
#include "core/Speaker.h"
#include "core/SuggestionMode.h"
#include "detection/RuviRuntimeManager.h"
#include "hotkeys/HotkeyCombo.h"
#include "knowledge/KnowledgeDocument.h"
#include "knowledge/KnowledgeIndex.h"
#include "platform/AudioServerConnection.h"
#include "providers/HTTPTransport.h"
#include "providers/OpenAILiveProvider.h"
#include "stores/OnboardingHost.h"
#include "stores/SessionAnswer.h"
#include "stores/SessionRecord.h"
#include "stores/TranscriptTranslationStore.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace cw {

class AppleSpeechManager;
class AudioCaptureManager;
class CredentialVault;
class DefaultsStore;
class EmbeddingProvider;
class HotkeyStore;
class LiveProvider;
class LocalEmbeddingPreparing;
class LocalEmbeddingProvider;
class LocalModelManager;
class MainThreadRelay;
class MicCaptureManager;
class OnboardingStore;
class OnDeviceSpeech;
class ReasoningProvider;
class SessionCheckpoint;
class SessionStore;
class SuggestionStore;
class TranscriptStore;
class TranscriptTranslationStore;

// What a live provider is built for; handed to AppCoordinatorOptions::liveProviderFactory.
struct LiveProviderRequest {
    ListeningService service = ListeningService::zipformer;
    Speaker speaker = Speaker::them;
    QString key; // empty for engines that need none
    QDateTime sessionStart;
    AppSettings settings;
    QStringList terms;
};

// Everything the coordinator can be given. The application passes `mock`,
// `emitMockConversation` and `inferenceProgram` (the one installed beside it); the rest
// serves mock runs and tests.
struct AppCoordinatorOptions {
    // Scores a question candidate (its text and the detection context as JSON).
    using RuviPredictor = std::function<QCoro::Task<double>(QString text, QString contextJSON)>;
    // Reads a key in place of the system keyring (mock runs and tests).
    using CredentialReader =
        std::function<QCoro::Task<CredentialState>(CredentialReference reference, bool interactive)>;
    using LiveProviderFactory = std::function<std::shared_ptr<LiveProvider>(const LiveProviderRequest& request)>;

    bool mock = false;
    std::optional<QString> ruviRoot;                      // default: "Ruvi" in the data folder
    RuviPredictor ruviPredictor;                          // kept in mock mode only
    std::shared_ptr<ReasoningProvider> mockReasoning;     // kept in mock mode only
    bool emitMockConversation = false;
    std::shared_ptr<DefaultsStore> mockDefaults;          // used in mock mode only
    std::shared_ptr<EmbeddingProvider> mockEmbedding;     // kept in mock mode only
    std::optional<QString> mockKnowledgeDirectory;        // used in mock mode only
    CredentialReader credentialReader;                    // kept in mock mode only

    // The platform's parts, replaceable for tests; empty means the real one.
    AudioServerConnector systemAudioConnector;
    AudioServerConnector micConnector;
    std::shared_ptr<OnDeviceSpeech> onDeviceSpeech;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<HTTPTransport> transport;             // session titles
    CredentialVault* vault = nullptr;                     // the keyring's vault when null
    std::optional<OpenAILiveProvider::Endpoint> liveEndpoint;
    QString inferenceProgram;                             // cuewright-inference; empty: installed one
    // Builds every live provider instead of the real engines (headless tests).
    LiveProviderFactory liveProviderFactory;
    // What the question-detection runtime is built from (tests pretend a supported machine).
    RuviRuntimeEnvironment ruviEnvironment;
    // Installs one local model in place of the download (tests hold or fail it); empty: the real one.
    std::function<QCoro::Task<>(LocalModelKind kind, QString root, CancelToken token)> localModelInstallation;
    // The command line the start-up live check reads; none: the process's own arguments.
    std::optional<QStringList> processArguments;
};


// The one controller of the running application: it owns the stores, the capture managers,
// the live providers and the long-running tasks, starts and stops listening, turns live
// events into transcript and question state, saves each session when listening stops and
// has it named. Views observe its properties and call its operations; nothing else changes
// its state. GUI thread only.
//
// The behaviour lives in files by concern:
//   AppCoordinator.cpp        construction and subscriptions
//   CoordinatorState.cpp      published state
//   SettingsObserver.cpp      settings propagation
//   Lifecycle.cpp             the start/stop toggle, the microphone, conversation reset, shutdown
//   Listening.cpp             listening start and stop
//   EventIntake.cpp           live-event intake
//   Sessions.cpp              sessions, their records and titles
//   CoordinatorKeys.cpp       key state
//   ConnectionChecks.cpp      the key editors' "Test connection" checks of each service
//   ShortcutResets.cpp        shortcut changes and resets
//   AnswerList.cpp            the answer list
//   QuestionQueue.cpp         the question queue and the request entry
//   ManualRequests.cpp        reply, recap, follow-up and typed questions
//   AnswerScheduling.cpp      when an automatic answer starts
//   AnswerGeneration.cpp      one answer: retrieval, stream, time-out
//   QuestionGate.cpp          the question gate
//   RetrievalPreparation.cpp  retrieval's embedder and its warm-up
//   KnowledgeCommands.cpp     the knowledge page's commands
//   TranslationSwitch.cpp     live translation
//   StartupCheck.cpp          the command line's start-up check
//   OnboardingHosting.cpp     what the setup guide reads and changes
//   PracticeAnswer.cpp        the setup guide's practice answer
//   Updates.cpp               what it asks of updates
class AppCoordinator : public QObject, public OnboardingHost {
    Q_OBJECT
    Q_PROPERTY(cw::AppSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isTransitioning READ isTransitioning NOTIFY isTransitioningChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString questionState READ questionState NOTIFY questionStateChanged)
    Q_PROPERTY(cw::CapabilityRuntimeState speechRuntime READ speechRuntime NOTIFY speechRuntimeChanged)
    Q_PROPERTY(bool micEnabled READ micEnabled WRITE setMicEnabled NOTIFY micEnabledChanged)
    Q_PROPERTY(bool includeConversation READ includeConversation WRITE setIncludeConversation
                   NOTIFY includeConversationChanged)
    Q_PROPERTY(QUuid conversationGeneration READ conversationGeneration NOTIFY conversationGenerationChanged)
    Q_PROPERTY(bool answerIsRunning READ answerIsRunning NOTIFY answerIsRunningChanged)
    Q_PROPERTY(int queuedQuestionCount READ queuedQuestionCount NOTIFY queuedQuestionCountChanged)
    Q_PROPERTY(int skippedQuestionCount READ skippedQuestionCount NOTIFY skippedQuestionCountChanged)
    Q_PROPERTY(QList<cw::KnowledgeDocument> knowledgeDocuments READ knowledgeDocuments
                   NOTIFY knowledgeDocumentsChanged)
    Q_PROPERTY(QString knowledgeMessage READ knowledgeMessage NOTIFY knowledgeMessageChanged)
    Q_PROPERTY(QStringList knowledgeNotices READ knowledgeNotices NOTIFY knowledgeNoticesChanged)
    Q_PROPERTY(bool isPreparingRetrieval READ isPreparingRetrieval NOTIFY isPreparingRetrievalChanged)
    Q_PROPERTY(bool retrievalLoadFailed READ retrievalLoadFailed NOTIFY retrievalLoadFailedChanged)
    Q_PROPERTY(cw::ServiceVerification embeddingVerification READ embeddingVerification
                   NOTIFY embeddingVerificationChanged)
    Q_PROPERTY(bool hasAPIKey READ hasAPIKey NOTIFY hasAPIKeyChanged)
    Q_PROPERTY(bool isCheckingKey READ isCheckingKey NOTIFY isCheckingKeyChanged)
    Q_PROPERTY(bool keyNeedsAuthorization READ keyNeedsAuthorization NOTIFY keyNeedsAuthorizationChanged)
    Q_PROPERTY(QString keyStatus READ keyStatus NOTIFY keyStatusChanged)
    Q_PROPERTY(bool hasAnalysisKey READ hasAnalysisKey NOTIFY hasAnalysisKeyChanged)
    Q_PROPERTY(bool isCheckingAnalysisKey READ isCheckingAnalysisKey NOTIFY isCheckingAnalysisKeyChanged)
    Q_PROPERTY(bool analysisKeyNeedsAuthorization READ analysisKeyNeedsAuthorization
                   NOTIFY analysisKeyNeedsAuthorizationChanged)
    Q_PROPERTY(QString analysisKeyStatus READ analysisKeyStatus NOTIFY analysisKeyStatusChanged)
    Q_PROPERTY(QUuid answerCredentialRevision READ answerCredentialRevision NOTIFY answerCredentialRevisionChanged)
    Q_PROPERTY(std::optional<cw::CredentialCheckFeedback> liveKeyCheckFeedback READ liveKeyCheckFeedback
                   NOTIFY liveKeyCheckFeedbackChanged)
    Q_PROPERTY(std::optional<cw::CredentialCheckFeedback> analysisKeyCheckFeedback READ analysisKeyCheckFeedback
                   NOTIFY analysisKeyCheckFeedbackChanged)
    Q_PROPERTY(bool hasUnsavedSession READ hasUnsavedSession NOTIFY hasUnsavedSessionChanged)
    Q_PROPERTY(std::optional<QString> recoveryNotice READ recoveryNotice NOTIFY recoveryNoticeChanged)
    // The question gate's published state (QuestionGate.cpp).
    Q_PROPERTY(cw::RuviGateEvent ruviGateStatus READ ruviGateStatus NOTIFY ruviGateStatusChanged)
    Q_PROPERTY(std::optional<double> ruviLastScore READ ruviLastScore NOTIFY ruviLastScoreChanged)
    Q_PROPERTY(bool isTestingRuvi READ isTestingRuvi NOTIFY isTestingRuviChanged)
    // Service side: key editors, connection tests, knowledge commands (ServiceSide block below).
    Q_PROPERTY(bool hasAnswerCredential READ hasAnswerCredential NOTIFY answerCredentialStateChanged)
    Q_PROPERTY(std::optional<cw::AppSettings> verifiedAnalysisSettings READ verifiedAnalysisSettings
                   NOTIFY verifiedAnalysisSettingsChanged)
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY isIndexingChanged)
    Q_PROPERTY(int indexingDocumentCount READ indexingDocumentCount NOTIFY indexingDocumentCountChanged)
    Q_PROPERTY(int indexingCompletedDocumentCount READ indexingCompletedDocumentCount
                   NOTIFY indexingCompletedDocumentCountChanged)
    Q_PROPERTY(double indexingProgress READ indexingProgress NOTIFY indexingProgressChanged)
    Q_PROPERTY(std::optional<QString> indexingDocumentID READ indexingDocumentID NOTIFY indexingDocumentIDChanged)
    Q_PROPERTY(bool indexingSucceeded READ indexingSucceeded NOTIFY indexingSucceededChanged)

public:
    using RuviPredictor = AppCoordinatorOptions::RuviPredictor;
    using CredentialReader = AppCoordinatorOptions::CredentialReader;
    using LiveRequest = LiveProviderRequest;
    using LiveProviderFactory = AppCoordinatorOptions::LiveProviderFactory;
    using Options = AppCoordinatorOptions;

    // A question the cloud service delegated that waits to be answered automatically.
    struct PendingAutomatic {
        Speaker speaker = Speaker::them;
        QString id;
        QDateTime deadline;
    };

    static constexpr qint64 mockConversationDelayMs = 200;
    static constexpr qint64 delegationDeadlineSeconds = 25;
    static constexpr int delegationMemory = 400;
    static constexpr quint64 titleTimeoutNanoseconds = 30'000'000'000ULL;
    // How often the open conversation is written to its crash-recovery checkpoint.
    static constexpr qint64 checkpointIntervalMs = 5000;
    // How often a checkpoint an earlier run left, which could not be stored, is tried again.
    static constexpr qint64 checkpointRetryIntervalMs = 30000;
    // What recoveryNotice says about the conversations an earlier run left unsaved.
    static inline const QString recoveredNotice =
        QStringLiteral("A conversation from the last run was recovered and saved to History.");
    static inline const QString keptNotice =
        QStringLiteral("A conversation from the last run could not be saved to History yet. It is kept, and "
                       "Cuewright saves it as soon as it can be written.");

    explicit AppCoordinator(Options options = {}, QObject* parent = nullptr);
    ~AppCoordinator() override;

    // --- Owned parts ------------------------------------------------------------------------
    TranscriptStore& transcript() const { return *m_transcript; }
    TranscriptTranslationStore& translation() const { return *m_translation; }
    SuggestionStore& suggestion() const { return *m_suggestion; }
    SessionStore& sessions() const { return *m_sessions; }
    SessionCheckpoint& checkpoint() const { return *m_checkpoint; }
    HotkeyStore& hotkeys() const { return *m_hotkeys; }
    LocalModelManager& localModels() const { return *m_localModels; }
    AppleSpeechManager& appleSpeech() const { return *m_appleSpeech; }
    AudioCaptureManager& systemAudio() const { return *m_systemAudio; }
    MicCaptureManager& mic() const { return *m_mic; }
    DefaultsStore& settingsDefaults() const { return *m_settingsDefaults; }
    KnowledgeIndex* knowledge() const { return m_knowledge.get(); }
    LiveProvider* systemLive() const { return m_systemLive.get(); }
    LiveProvider* micLive() const { return m_micLive.get(); }
    bool isMock() const override { return m_isMock; }

    // --- Published state --------------------------------------------------------------------
    AppSettings settings() const override { return m_settings; }
    // Stores the value and propagates what changed; every write saves the settings.
    void setSettings(const AppSettings& settings) override;
    // An in-place change of some fields: one write.
    void updateSettings(const std::function<void(AppSettings&)>& change);

    bool isRunning() const override { return m_isRunning; }
    bool isTransitioning() const override { return m_isTransitioning; }
    const QString& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString& message);
    const QString& questionState() const { return m_questionState; }
    // Whether the floating window is kept out of screen captures, as the panel last reported
    // after applying the user's wish: in force, or not (with the failure code when it was
    // wanted and failed; 0 when it was not wanted).
    struct CaptureProtection {
        bool inForce = false;
        qint32 failure = 0;
        bool operator==(const CaptureProtection&) const = default;
    };
    CaptureProtection captureProtection() const { return m_captureProtection; }
    void setCaptureProtection(CaptureProtection value);
    CapabilityRuntimeState speechRuntime() const { return m_speechRuntime; }
    bool micEnabled() const { return m_micEnabled; }
    void setMicEnabled(bool enabled);
    bool includeConversation() const { return m_includeConversation; }
    void setIncludeConversation(bool include);
    const QUuid& conversationGeneration() const { return m_conversationGeneration; }
    bool answerIsRunning() const { return m_answerIsRunning; }
    int queuedQuestionCount() const { return m_queuedQuestionCount; }
    int skippedQuestionCount() const { return m_skippedQuestionCount; }
    const QList<KnowledgeDocument>& knowledgeDocuments() const { return m_knowledgeDocuments; }
    const QString& knowledgeMessage() const { return m_knowledgeMessage; }
    // Where stored copies of documents that the knowledge database no longer listed were set
    // aside, one sentence per folder, kept across runs until the Knowledge page has shown them.
    const QStringList& knowledgeNotices() const { return m_knowledgeNotices; }
    bool isPreparingRetrieval() const { return m_isPreparingRetrieval; }
    bool retrievalLoadFailed() const { return m_retrievalLoadFailed; }
    const ServiceVerification& embeddingVerification() const { return m_embeddingVerification; }
    bool hasAPIKey() const { return m_hasAPIKey; }
    bool isCheckingKey() const { return m_isCheckingKey; }
    bool keyNeedsAuthorization() const { return m_keyNeedsAuthorization; }
    const QString& keyStatus() const { return m_keyStatus; }
    bool hasAnalysisKey() const { return m_hasAnalysisKey; }
    bool isCheckingAnalysisKey() const { return m_isCheckingAnalysisKey; }
    bool analysisKeyNeedsAuthorization() const { return m_analysisKeyNeedsAuthorization; }
    const QString& analysisKeyStatus() const { return m_analysisKeyStatus; }
    const QUuid& answerCredentialRevision() const { return m_answerCredentialRevision; }
    const std::optional<CredentialCheckFeedback>& liveKeyCheckFeedback() const { return m_liveKeyCheckFeedback; }
    const std::optional<CredentialCheckFeedback>& analysisKeyCheckFeedback() const
    {
        return m_analysisKeyCheckFeedback;
    }
    // A session that could not be written is waiting for the user: retry, export or discard.
    bool hasUnsavedSession() const { return m_hasUnsavedSession; }
    // What the user is told once about conversations an earlier run left behind (it crashed
    // or was killed): recoveredNotice once they are in History, keptNotice while one could
    // not be stored yet. Nothing when there were none, or once dismissed.
    const std::optional<QString>& recoveryNotice() const { return m_recoveryNotice; }
    void dismissRecoveryNotice();

    // --- Derived state ----------------------------------------------------------------------
    // The speech engine's state for the listening service selected now.
    CapabilityRuntimeState currentSpeechRuntime() const;
    // The local retrieval engine's state.
    CapabilityRuntimeState currentKnowledgeRuntime() const;
    // The hotwords the hotword-capable local model can take from the user's terms.
    QStringList activeProfessionalTerms() const;

    // --- Listening and sessions -----------------------------------------------------------
    // Never fail: every outcome shows in statusMessage, isRunning and isTransitioning.
    QCoro::Task<> start();
    // `force` lets the stop run while a start or another stop is in progress (shutdown).
    QCoro::Task<> stop(bool force);
    // Saves the session, clears the conversation and listens again when it was listening.
    QCoro::Task<> resetConversation();
    QCoro::Task<> toggle();
    // Switches the user's microphone, also while listening (the capture work runs on its own).
    void toggleMic();
    // Ends every activity and saves the session; afterwards nothing new starts.
    QCoro::Task<> shutdown();
    // Stores the open session, if any. The record is taken now and written on a thread of its
    // own (a three-hour conversation takes a noticeable while to encode and write); the
    // session stays open until the write ended, then closes, or on a failure stays open with
    // hasUnsavedSession and the store's reason as the status. A save already under way ends
    // first.
    void saveSession();
    // A save begun by saveSession is being written.
    bool isSavingSession() const;
    // Waits for that write, if any, and applies its outcome before returning: for every step
    // that cannot go on without knowing whether the session is stored.
    void finishSavingSession();
    QCoro::Task<> refreshKnowledge();
    // Completes when the start-up work (opening the knowledge index, loading its list) is done.
    QCoro::Task<> startupFinished() const;

    // The way out of a session that could not be written. Retry: true once it is stored.
    bool retryUnsavedSession();
    // Writes the pending session to `path` (Markdown for ".md", plain text otherwise) and
    // closes it. Throws SidekinError with the reason when the file cannot be written.
    void exportUnsavedSession(const QString& path);
    // Drops the pending session on the user's request (the interface asks first) and clears
    // the conversation it held from the screen.
    void discardUnsavedSession();
    // The quit's way out: saves the open session, or else exports a pending one as Markdown to
    // the documents folder (the home folder when there is none) and closes it. Returns the
    // file written; nothing when there was nothing to keep or no folder took it.
    std::optional<QString> exportUnsavedSessionOnQuit();

    void regenerateSessionTitle(const QUuid& sessionID);
    void renameSession(const QUuid& sessionID, const QString& title);

    // Mock mode only: feeds an event to the intake as if the current listening produced it.
    void receiveMockEvent(const LiveEvent& event, Speaker speaker);

    // --- Shortcuts ----------------------------------------------------------------------------
    // Gives `mode` a new shortcut; on success the shell is told to register again. False,
    // with nothing changed, when another action has it or it could not be stored.
    bool updateHotkey(const HotkeyCombo& combo, SuggestionMode mode);
    // The same answers for the defaults and for the overlay toggle (ShortcutResets.cpp).
    bool resetHotkey(SuggestionMode mode);
    bool updateOverlayHotkey(const HotkeyCombo& combo);
    bool resetOverlayHotkey();

    // --- Answers (AnswerList.cpp, QuestionQueue.cpp, AnswerGeneration.cpp, ManualRequests.cpp)
    // One answer of the conversation. Its store is shared with the views that show it.
    struct AnswerRecord {
        QUuid id;         // also the request identifier it is generated under
        QUuid questionID; // the queue candidate's id, or a fresh one
        bool automatic = false;
        std::optional<QString> sourceFragmentID;
        QDateTime createdAt;
        std::shared_ptr<SuggestionStore> store;
        bool viewed = false;
    };

    // Oldest first; only appended to, emptied by a conversation reset.
    const QList<AnswerRecord>& answers() const { return m_answers; }
    const std::optional<QUuid>& selectedAnswerID() const { return m_selectedAnswerID; }
    // Rises on every change of an answer and every mirror of the queue.
    int answerRevision() const { return m_answerRevision; }
    double answerTimeoutSeconds() const { return m_answerTimeoutSeconds; }
    void setAnswerTimeoutSeconds(double seconds) { m_answerTimeoutSeconds = seconds; }
    const QuestionCoordinator& questions() const { return m_questions; }
    int unreadAnswerCount() const;
    std::optional<QUuid> previousAnswerID() const;
    void selectAnswer(const QUuid& id);
    void showNextAnswer();
    // Stops the running answer, empties the queue and drops the pending automatic question.
    void cancelAnswer();
    // A hotkey, menu entry or overlay button.
    void requestSuggestion(SuggestionMode mode);
    // A typed question. False when it is refused before anything changed (over the length
    // limit, listening changing state with no session write to wait behind, quitting): the
    // running answer goes on, the status line says why and the caller keeps the text. True
    // when it was taken: answered now, or after the session's write, in turn.
    bool askText(const QString& text);

    // --- Key state --------------------------------------------------------------------------
    // Start a key read; the returned handle may be dropped. Nothing is started while a
    // live-key read runs, or when there is nothing to read.
    std::optional<TaskHandle> refreshKeyState(bool interactive);
    std::optional<TaskHandle> refreshAnalysisKeyState(bool interactive);

    // --- Service side (CoordinatorKeys.cpp, ConnectionChecks.cpp, StartupCheck.cpp,
    //     PracticeAnswer.cpp, RetrievalPreparation.cpp, KnowledgeCommands.cpp,
    //     TranslationSwitch.cpp) -----------------------------------------------------------
    // Keys. Save and remove throw the keyring's error (SidekinError/KeychainAccessError, or
    // "API key cannot be empty."); `analysis` selects the answer service's key.
    QCoro::Task<> saveCredential(QString key, bool analysis);
    QCoro::Task<> removeCredential(bool analysis);
    void clearCredentialCheckFeedback(bool analysis);
    // The live key for the shared OpenAI answer service, else the answer service's own key.
    bool hasAnswerCredential() const;
    const std::optional<QString>& cachedAnalysisKey() const { return m_cachedAnalysisKey; }

    // Connection tests: return when the service answered, else throw the error to show
    // (SidekinError, or CancelledError when `token` was cancelled or the test was overtaken).
    QCoro::Task<> testLiveConnection(CancelToken token = {});
    QCoro::Task<> testAnalysisConnection(CancelToken token = {});
    // Concurrent callers share one check; cancelling a caller that only joined it leaves it running.
    QCoro::Task<> testEmbeddingConnection(CancelToken token = {});
    // The last answer-service test still applies to the current settings and keys.
    bool isAnalysisConnectionVerified() const;
    // The selected embedding service (local model or OpenAI) passed its check.
    bool isKnowledgeServiceVerified() const;
    const std::optional<AppSettings>& verifiedAnalysisSettings() const { return m_verifiedAnalysisSettings; }

    // The setup guide's practice question: the answer service's stream for it, without
    // conversation or documents. Throws SidekinError for a question over 8,000 characters
    // or a service that cannot be built (missing key, invalid endpoint).
    AnswerStream onboardingAnswer(const QString& question);

    // Brings the selected embedding service's check up to date; never throws. Right after
    // the embedding model changed it waits for the setting to settle first.
    QCoro::Task<> verifyEmbeddingIfNeeded();
    // The model documents are embedded with now: the selected one, or the mock model in mock runs.
    QString embeddingIdentity() const;
    // Some indexed document was embedded by another model than the one selected now.
    bool knowledgeNeedsReindex() const;
    // Deletes a downloaded model; ignored while listening, changing state, indexing or answering.
    void removeLocalModel(LocalModelKind kind);

    // Knowledge base. Each returns at once; progress and outcome show in the indexing
    // properties and knowledgeMessage. Ignored while a batch runs or the index is not open.
    void importDocuments(const QList<QUrl>& urls);
    void reindex(const KnowledgeDocument& document);
    void deleteDocument(const KnowledgeDocument& document);
    void reindexAll();
    // The Knowledge page has shown knowledgeNotices: later runs do not repeat them (this one
    // keeps them). Never fails.
    QCoro::Task<> knowledgeNoticesShown();
    bool isIndexing() const override { return m_isIndexing; }
    int indexingDocumentCount() const { return m_indexingDocumentCount; }
    int indexingCompletedDocumentCount() const { return m_indexingCompletedDocumentCount; }
    double indexingProgress() const { return m_indexingProgress; }
    const std::optional<QString>& indexingDocumentID() const { return m_indexingDocumentID; }
    bool indexingSucceeded() const { return m_indexingSucceeded; }

    // Live transcript translation into `target`, or off with none. A service that cannot be
    // built leaves translation as it was and says why in statusMessage.
    void setTranscriptTranslation(std::optional<TranscriptTranslationStore::Language> target);

    // --- Read-only views of the listening bookkeeping ---------------------------------------
    const QUuid& liveEpoch() const { return m_liveEpoch; }
    const std::optional<QDateTime>& sessionStartedAt() const { return m_sessionStartedAt; }
    bool sessionWasVoice() const { return m_sessionWasVoice; }
    const QSet<Speaker>& speakingSources() const { return m_speakingSources; }
    const QSet<QString>& activeDelegations() const { return m_activeDelegations; }
    const std::optional<PendingAutomatic>& pendingAutomatic() const { return m_pendingAutomatic; }
    const ConversationState& conversation() const { return m_conversation; }
    const std::optional<ListeningService>& speechRuntimeService() const { return m_speechRuntimeService; }
    bool isShuttingDown() const { return m_isShuttingDown; }
    const std::optional<QString>& cachedKey() const { return m_cachedKey; }

    // --- Links to the application shell (set once at launch) -------------------------------
    std::function<void()> onHotkeysChanged;
    std::function<void(bool recording)> onHotkeyRecordingChanged;
    std::function<void()> onOpenSettings;
    std::function<void()> onOpenOnboarding;
    std::function<void()> onShowOverlayTips;
    std::function<void(bool automatic)> onShowOverlay;
    // Whether the shell's update controller has committed an update installation; listening
    // does not start then. Unset: no update controller.
    std::function<bool()> isUpdateInstallationCommitted;

    // --- Setup guide and question detection (OnboardingHosting.cpp, QuestionGate.cpp) ----
    OnboardingStore& onboarding() const override { return *m_onboarding; }
    RuviRuntimeManager& ruvi() const { return *m_ruvi; }
    OnboardingSetupInventory inventory() const override;
    void watch(QObject* receiver, std::function<void()> changed) override;
    void enqueueLocalModels(const QList<LocalModelKind>& kinds) override;
    void installAppleSpeech(AppleSpeechLanguage language) override;
    OnboardingWorkDetail workDetail() const override;
    void cancelLocalModels() override;
    void refreshLocalModels() override;
    void cancelAppleSpeech() override;
    void refreshAppleSpeech(AppleSpeechLanguage language) override;
    // The same steps as cancelRuviRuntime().
    void cancelRuviPreparation() override;
    // Installs the runtime when missing, then loads it. A mock run, a machine that cannot run
    // it (its state stays `unsupported`) and a runtime already busy or ready change nothing.
    void prepareRuvi() override;

    // The gate's last event that says why it waits or acts (never a passing one).
    RuviGateEvent ruviGateStatus() const { return m_ruviGateStatus; }
    const std::optional<double>& ruviLastScore() const { return m_ruviLastScore; }
    bool isTestingRuvi() const { return m_isTestingRuvi; }
    // Scores `text` as the gate would, outside listening. Throws RuviRuntimeError
    // (unavailable: busy or not ready; invalidInput: empty or over 64 KiB) or the
    // scorer's error.
    QCoro::Task<RuviDiagnosticResult> testRuviTrigger(QString text);
    // Stops the detection runtime and sets the gate up again for what remains.
    void cancelRuviRuntime();

Q_SIGNALS:
    void settingsChanged(const cw::AppSettings& settings);
    void isRunningChanged(bool isRunning);
    void isTransitioningChanged(bool isTransitioning);
    void statusMessageChanged(const QString& message);
    void captureProtectionChanged();
    void questionStateChanged(const QString& state);
    void speechRuntimeChanged(cw::CapabilityRuntimeState state);
    void micEnabledChanged(bool enabled);
    void includeConversationChanged(bool include);
    void conversationGenerationChanged(const QUuid& generation);
    void answerIsRunningChanged(bool running);
    void queuedQuestionCountChanged(int count);
    void skippedQuestionCountChanged(int count);
    void knowledgeDocumentsChanged();
    void knowledgeMessageChanged(const QString& message);
    void knowledgeNoticesChanged();
    void isPreparingRetrievalChanged(bool preparing);
    void retrievalLoadFailedChanged(bool failed);
    void embeddingVerificationChanged();
    void hasAPIKeyChanged(bool has);
    void isCheckingKeyChanged(bool checking);
    void keyNeedsAuthorizationChanged(bool needs);
    void keyStatusChanged(const QString& status);
    void hasAnalysisKeyChanged(bool has);
    void isCheckingAnalysisKeyChanged(bool checking);
    void analysisKeyNeedsAuthorizationChanged(bool needs);
    void analysisKeyStatusChanged(const QString& status);
    void answerCredentialRevisionChanged();
    void liveKeyCheckFeedbackChanged();
    void analysisKeyCheckFeedbackChanged();
    void hasUnsavedSessionChanged(bool has);
    void recoveryNoticeChanged();
    // Service side.
    void answerCredentialStateChanged();
    void verifiedAnalysisSettingsChanged();
    void isIndexingChanged(bool indexing);
    void indexingDocumentCountChanged(int count);
    void indexingCompletedDocumentCountChanged(int count);
    void indexingProgressChanged(double progress);
    void indexingDocumentIDChanged();
    void indexingSucceededChanged(bool succeeded);
    void answerRevisionChanged(int revision);
    void selectedAnswerIDChanged();
    void ruviGateStatusChanged(cw::RuviGateEvent status);
    void ruviLastScoreChanged();
    void isTestingRuviChanged(bool testing);

private:
    // --- Construction (AppCoordinator.cpp) ---
    void rewriteFirstRunSettings();
    void connectCaptures();
    void captureStoppedByItself(Speaker speaker);
    static QCoro::Task<> startup(QPointer<AppCoordinator> self, QString knowledgeDirectory, CancelToken token);

    // --- Published setters (CoordinatorState.cpp); each notifies on every assignment ---
    void setIsRunning(bool value);
    void setIsTransitioning(bool value);
    void setQuestionState(const QString& value);
    void setSpeechRuntime(CapabilityRuntimeState value);
    void setAnswerIsRunning(bool value);
    void setQueuedQuestionCount(int value);
    void setSkippedQuestionCount(int value);
    void setKnowledgeDocuments(const QList<KnowledgeDocument>& value);
    void setKnowledgeMessage(const QString& value);
    void setKnowledgeNotices(const QStringList& value);
    void setIsPreparingRetrieval(bool value);
    void setRetrievalLoadFailed(bool value);
    void setEmbeddingVerification(const ServiceVerification& value);
    void setHasAPIKey(bool value);
    void setIsCheckingKey(bool value);
    void setKeyNeedsAuthorization(bool value);
    void setKeyStatus(const QString& value);
    void setHasAnalysisKey(bool value);
    void setIsCheckingAnalysisKey(bool value);
    void setAnalysisKeyNeedsAuthorization(bool value);
    void setAnalysisKeyStatus(const QString& value);
    void drawAnswerCredentialRevision();
    void setLiveKeyCheckFeedback(const std::optional<CredentialCheckFeedback>& value);
    void setAnalysisKeyCheckFeedback(const std::optional<CredentialCheckFeedback>& value);
    void setHasUnsavedSession(bool value);

    // --- Settings propagation (SettingsObserver.cpp) ---
    void settingsDidChange(const AppSettings& old);

    // --- Listening (Listening.cpp) ---
    // `service`: the engine to build when it must match the one already running.
    std::shared_ptr<LiveProvider> makeLive(const QString& key, Speaker speaker, const QUuid& epoch,
                                           std::optional<ListeningService> service = std::nullopt);
    // Why listening with `service` cannot begin now, or nothing; `key` receives its live key.
    QCoro::Task<std::optional<QString>> startRefusal(ListeningService service, AppleSpeechLanguage language,
                                                     QString& key);
    static QCoro::Task<> micToggled(QPointer<AppCoordinator> self, QUuid epoch);
    // Stops both captures and disconnects both providers, side by side.
    QCoro::Task<> endCapture();
    std::shared_ptr<LiveProvider> buildEngine(const LiveRequest& request);
    void failStart(const QString& message);
    void retire(std::shared_ptr<LiveProvider> provider);
    static QCoro::Task<> playMockConversation(QPointer<AppCoordinator> self, std::shared_ptr<Clock> clock,
                                              QUuid epoch, Speaker speaker, CancelToken token);
    Speaker micSpeaker() const;

    // --- Intake (EventIntake.cpp) ---
    void receive(const LiveEvent& event, Speaker speaker, const QUuid& epoch);
    void takeTranscript(const TranscriptFragment& fragment, Speaker speaker);
    void takeDelegation(const LiveEvent::Delegation& delegation, Speaker speaker);
    void takeSpeechActivity(bool active, Speaker speaker);
    void takeFailure(const QString& message, Speaker speaker);
    void takeClose(bool finalized, Speaker speaker);
    void takeReady(Speaker speaker);
    void clearPartial(Speaker speaker);
    void checkCloudGaveUp(Speaker speaker, const QString& message);
    void sourceGaveUp(Speaker speaker, const QString& message);

    // --- Sessions (Sessions.cpp) ---
    // Drops the conversation on screen (transcript, answers, queue, running work) after its
    // session was closed; listening state and settings are the caller's (Lifecycle.cpp).
    void clearConversation();
    std::optional<SessionRecord> pendingSessionRecord() const;
    void closeSession();
    // A session has just opened (listening began, or a first typed question): from now on
    // it is checkpointed every few seconds until it closes.
    void sessionOpened();
    void checkpointSession();
    // Stores the checkpoints an earlier run left at `paths`; those that cannot be stored yet
    // are kept aside and tried again (retryKeptCheckpoints) until they are.
    void recoverCheckpoints(const QStringList& paths);
    void retryKeptCheckpoints();
    // Hands each checkpoint to the store and keeps m_keptCheckpoints up to date; true when
    // one became a session.
    bool storeCheckpoints(const QStringList& paths);
    void setRecoveryNotice(const std::optional<QString>& notice);
    // The outcome of the write saveSession began.
    // `name`: a title is to be asked for (the record went out marked as waiting for one).
    void sessionSaved(const std::optional<SessionRecord>& saved, bool name);
    // Completes once no write of the session is under way and every step that waited for one
    // before this has run; this thread goes on turning meanwhile (a slow disk holds a write
    // for seconds). For a start or a reset (a change of state) waiting for its turn.
    QCoro::Task<> sessionWriteEnded();
    // Stores the open session, if any, and completes once no write of it is under way. A
    // change of state takes its turn here; what waited behind it waits for the change too.
    QCoro::Task<> storeOpenSession();
    // Runs the steps that waited for the session's write, in the order they came, until one
    // of them begins another write, or until a question would run in the middle of a change
    // of state that has had its turn (setIsTransitioning picks up again when it ends).
    void runAfterSessionWrite();
    // Asks for a title; `marked` when the stored record already says it waits for one.
    void nameSession(const SessionRecord& record, bool marked = false);
    void startTitleRequest(const SessionRecord& record, const QUuid& generation);
    static QCoro::Task<> requestTitle(QPointer<AppCoordinator> self, QUuid sessionID, QUuid generation,
                                      SessionRecord record, AppSettings settings, std::optional<QString> liveKey,
                                      std::optional<QString> analysisKey, CancelToken token);

    // --- Keys (CoordinatorKeys.cpp) ---
    QCoro::Task<CredentialState> readCredential(CredentialReference reference, bool interactive);
    static QCoro::Task<> readLiveKey(QPointer<AppCoordinator> self, QUuid revision, bool interactive,
                                     CancelToken token);
    static QCoro::Task<> readAnalysisKey(QPointer<AppCoordinator> self, QUuid revision,
                                         CredentialReference reference, bool interactive, CancelToken token);

    // --- Entry points other files call: the answer pipeline (AnswerScheduling.cpp,
    //     QuestionQueue.cpp, AnswerList.cpp), the question gate (QuestionGate.cpp), retrieval
    //     warming (RetrievalPreparation.cpp) and updates (Updates.cpp) ---
    void scheduleAutomatic();
    void drainQuestions();
    // The open session's answers in list order, each archived for the record.
    QList<SessionAnswer> sessionAnswers() const;
    void configureAutomaticTrigger(bool prepare);
    void invalidateAutomaticTrigger(bool releaseRuntime);
    void submitRuvi(Speaker speaker, const std::optional<QString>& partial);
    // The gate records own/other speech starting or ending, and whether a source speaks.
    void recordSpeechForGate(bool active, Speaker speaker);
    void resetRuviGate();
    void beginGateDiagnostics();
    void prepareLocalRetrieval();
    // Whether an installed update is about to replace the application (listening refused).
    bool updateInstallationCommitted() const;
    // Whether the question-detection runtime can run on this processor.
    bool questionDetectionSupported() const;
    // The gate forgets its current candidate, remembering it as handled (the user stepped in).
    void forgetGateCandidate();
    // The gate re-attempts a candidate it held back (listening was changing state).
    void retryGatePending();

    // --- Answer pipeline (own files) ---
    struct AnswerJob;
    // False only for a question the user asked that was refused (refuseQuestion).
    bool request(const QString& query, SuggestionMode mode, std::optional<Speaker> speaker,
                 std::optional<QString> delegationID, bool useContext, bool automatic,
                 std::optional<QString> contextOverride, std::optional<PipelineTrace> pipelineTrace,
                 std::optional<QString> languageQuestion,
                 std::optional<QuestionCoordinator::Candidate> scheduled);
    // What request() does once the question passed its checks and no session write holds it.
    void dispatchRequest(const QString& question, SuggestionMode mode, std::optional<Speaker> speaker,
                         std::optional<QString> delegationID, bool useContext, bool automatic,
                         std::optional<QString> contextOverride, std::optional<PipelineTrace> pipelineTrace,
                         std::optional<QString> languageQuestion,
                         std::optional<QuestionCoordinator::Candidate> scheduled);
    void publishAnswer(const QUuid& id, SuggestionStore& store);
    // Rewrites these answers in the stored record of `sessionID`, off this thread; nothing
    // for a session the store does not list.
    void updateArchivedAnswers(const QUuid& sessionID, const QList<SessionAnswer>& answers);
    SessionAnswer archiveAnswer(const AnswerRecord& record) const;
    void syncQueuedAnswers();
    void refreshQueueCounts();
    void manualIntervention();
    // The running answer has ended (completed, failed, timed out or cancelled): it stops
    // running and, when it took a question up as the conversation's own, the conversation
    // finishes that turn. The only place a turn ends.
    void endRunningAnswer(bool success);
    // With no answer running and nothing queued the conversation is not working on
    // anything any more; the published state follows the conversation's phase.
    void settleQuestionState();
    // A source stopped speaking or went away: what waited for its silence may go ahead.
    void speakerLeft(Speaker speaker);
    // True, with the reason in statusMessage where the user sees it, for a question that
    // cannot be taken now: over the length limit, or, one the user asked (not `automatic`),
    // asked while listening changes state with no session write to wait behind, or while the
    // program quits.
    bool refuseQuestion(const QString& query, bool automatic = false);
    // A question was taken up: the refusal of an earlier one no longer stands in the status.
    void endRefusal();
    // Empties the queue (its placeholders become skipped) and drops the pending delegated question.
    void dropAutomaticQuestions();
    void setAnswerRevision(int value);
    void setSelectedAnswerID(const std::optional<QUuid>& id);
    std::shared_ptr<EmbeddingProvider> answerEmbeddingProvider();
    std::shared_ptr<ReasoningProvider> answerProvider(const AppSettings& settings,
                                                      const std::optional<QString>& liveKey,
                                                      const std::optional<QString>& analysisKey) const;
    static QCoro::Task<> runAnswer(QPointer<AppCoordinator> self, std::shared_ptr<AnswerJob> job, CancelToken token);
    static QCoro::Task<> runTimeout(QPointer<AppCoordinator> self, QUuid requestID,
                                    std::shared_ptr<SuggestionStore> store, QString query, CancelToken token);
    static QCoro::Task<> runAutomaticCheck(QPointer<AppCoordinator> self, QUuid epoch, CancelToken token);

    // --- Question gate (QuestionGate.cpp) ---
    // The one gate, built on first use.
    RuviTriggerController& ruviGate();
    static QCoro::Task<double> scoreRuviText(QPointer<AppCoordinator> self, QString text, QString context,
                                             CancelToken token);
    // False holds the question back: the gate keeps it and retries later.
    bool dispatchRuvi(const RuviTriggerInput& input);
    void recordRuvi(RuviGateEvent event);
    void setRuviGateStatus(RuviGateEvent value);
    void setRuviLastScore(const std::optional<double>& value);
    void setIsTestingRuvi(bool value);
    // --- Service side (private) ---
    void resetEmbeddingVerification();
    void runStartupCheckIfRequested(const QString& key);
    static QCoro::Task<> runStartupCheck(QPointer<AppCoordinator> self, QString key,
                                         std::optional<QString> audioPath, CancelToken token);
    // Throws SidekinError when the local model is wanted ready but not installed.
    std::shared_ptr<EmbeddingProvider> embeddingProvider(bool requireReady);
    static QCoro::Task<> warmRetrieval(QPointer<AppCoordinator> self, std::shared_ptr<LocalEmbeddingPreparing> provider,
                                       CancelToken token);
    static QCoro::Task<> runEmbeddingCheck(QPointer<AppCoordinator> self, QUuid epoch, QString key, QString model,
                                           std::optional<QString> cachedKey, CancelToken token);
    void beginIndexing(int count);
    void endIndexing();
    KnowledgeIndex::Progress indexingCallback(int offset, int count);
    // The embedder a batch uses, or the reason there is none (the message to show).
    std::shared_ptr<EmbeddingProvider> indexingProvider(QString& failure);
    static QCoro::Task<> runImport(QPointer<AppCoordinator> self, QList<QUrl> files, CancelToken token);
    static QCoro::Task<> runReindex(QPointer<AppCoordinator> self, QList<KnowledgeDocument> documents, bool all,
                                    CancelToken token);
    static QCoro::Task<> runDelete(QPointer<AppCoordinator> self, QString id, CancelToken token);
    void setIsIndexing(bool value);
    void setIndexingDocumentCount(int value);
    void setIndexingCompletedDocumentCount(int value);
    void setIndexingProgress(double value);
    void setIndexingDocumentID(const std::optional<QString>& value);
    void setIndexingSucceeded(bool value);
    void setVerifiedAnalysisSettings(const std::optional<AppSettings>& value);

    // --- Fields ---
    const Options m_options;
    const std::shared_ptr<Clock> m_clock;
    const bool m_isMock;

    std::unique_ptr<TranscriptStore> m_transcript;
    std::unique_ptr<TranscriptTranslationStore> m_translation;
    std::unique_ptr<SuggestionStore> m_suggestion;
    QuestionCoordinator m_questions;
    TaskHandle m_queueWake;
    std::shared_ptr<SuggestionStore> m_activeStore;
    // Whether the running answer's question began a conversation turn.
    bool m_activeTurn = false;
    QList<AnswerRecord> m_answers;
    std::optional<QUuid> m_selectedAnswerID;
    int m_answerRevision = 0;
    double m_answerTimeoutSeconds = 90.0;
    QUuid m_requestID = QUuid::createUuid();
    TaskHandle m_answerTask;
    TaskHandle m_answerTimeout;
    std::unique_ptr<AppleSpeechManager> m_appleSpeech;
    std::unique_ptr<AudioCaptureManager> m_systemAudio;
    std::unique_ptr<MicCaptureManager> m_mic;
    std::shared_ptr<MainThreadRelay> m_audioRelay;
    std::unique_ptr<SessionStore> m_sessions;
    std::unique_ptr<SessionCheckpoint> m_checkpoint;
    TaskHandle m_checkpointTask;
    // What the last checkpoint held (revisions of transcript and answers), to skip rewrites.
    std::optional<std::pair<qsizetype, int>> m_checkpointed;
    // The identifier the open session is saved under, also in its checkpoint.
    QUuid m_openSessionID = QUuid::createUuid();
    // Checkpoints of earlier runs that could not be stored yet, and the task that retries them.
    QStringList m_keptCheckpoints;
    TaskHandle m_checkpointRetryTask;
    std::optional<QString> m_recoveryNotice;
    std::unique_ptr<HotkeyStore> m_hotkeys;
    std::unique_ptr<LocalModelManager> m_localModels;
    std::shared_ptr<DefaultsStore> m_settingsDefaults;
    std::unique_ptr<KnowledgeIndex> m_knowledge;
    std::shared_ptr<LocalEmbeddingProvider> m_localEmbedding;
    TaskHandle m_retrievalPreparationTask;
    TaskHandle m_embeddingVerificationTask;
    QUuid m_embeddingVerificationEpoch = QUuid::createUuid();
    TaskHandle m_startupTask;

    std::shared_ptr<LiveProvider> m_systemLive;
    std::shared_ptr<LiveProvider> m_micLive;
    ConversationState m_conversation;
    TaskHandle m_questionTask;
    TaskHandle m_mockTask;
    QUuid m_liveEpoch = QUuid::createUuid();
    QSet<QString> m_activeDelegations;
    QSet<Speaker> m_speakingSources;
    bool m_incompleteLocalStop = false;
    // A local engine's failure reported while the start that built it still runs.
    std::optional<QString> m_startFailure;
    std::optional<PendingAutomatic> m_pendingAutomatic;
    // Cloud providers that have used up their reconnections during this listening.
    QSet<Speaker> m_gaveUp;
    QString m_gaveUpMessage;
    std::optional<ListeningService> m_speechRuntimeService;
    std::optional<AppleSpeechLanguage> m_speechRuntimeLanguage;
    bool m_isShuttingDown = false;

    std::optional<QDateTime> m_sessionStartedAt;
    bool m_sessionWasVoice = false;
    QSet<QUuid> m_sessionAnswerIDs;
    QHash<QUuid, QUuid> m_archivedAnswerSessions;
    QHash<QUuid, QUuid> m_namingGenerations;
    QHash<QUuid, TaskHandle> m_namingTasks;

    QUuid m_credentialRevision = QUuid::createUuid();
    QUuid m_analysisCredentialRevision = QUuid::createUuid();
    std::optional<QString> m_cachedKey;
    std::optional<QString> m_cachedAnalysisKey;
    std::optional<CredentialReference> m_analysisCredentialReference;

    AppSettings m_settings;
    bool m_isRunning = false;
    bool m_isTransitioning = false;
    QString m_statusMessage = QStringLiteral("Ready — type a question or start listening");
    // What the status said before a question was refused.
    std::optional<QString> m_statusBeforeRefusal;
    CaptureProtection m_captureProtection;
    QString m_questionState = QStringLiteral("Listening");
    CapabilityRuntimeState m_speechRuntime = CapabilityRuntimeState::idle;
    bool m_micEnabled = true;
    bool m_includeConversation = true;
    QUuid m_conversationGeneration = QUuid::createUuid();
    bool m_answerIsRunning = false;
    int m_queuedQuestionCount = 0;
    int m_skippedQuestionCount = 0;
    QList<KnowledgeDocument> m_knowledgeDocuments;
    QString m_knowledgeMessage;
    QStringList m_knowledgeNotices;
    // The page has shown them and the index was told to forget them.
    bool m_knowledgeNoticesCleared = false;
    bool m_isPreparingRetrieval = false;
    bool m_retrievalLoadFailed = false;
    ServiceVerification m_embeddingVerification;
    bool m_hasAPIKey = false;
    bool m_isCheckingKey = false;
    bool m_keyNeedsAuthorization = false;
    QString m_keyStatus = CredentialState::unavailableMessage;
    bool m_hasAnalysisKey = false;
    bool m_isCheckingAnalysisKey = false;
    bool m_analysisKeyNeedsAuthorization = false;
    QString m_analysisKeyStatus = CredentialState::unavailableMessage;
    QUuid m_answerCredentialRevision = QUuid::createUuid();
    std::optional<CredentialCheckFeedback> m_liveKeyCheckFeedback;
    std::optional<CredentialCheckFeedback> m_analysisKeyCheckFeedback;
    bool m_hasUnsavedSession = false;
    // saveSession's write is under way.
    bool m_savingSession = false;
    // What waits for that write to end, oldest first: a start or a reset (a change of state)
    // waiting for its turn or for the write it began in its turn, and questions.
    struct AfterSessionWrite {
        std::function<void()> step;
        bool change = false;
    };
    std::deque<AfterSessionWrite> m_afterSessionWrite;

    // Setup guide and question detection.
    std::unique_ptr<OnboardingStore> m_onboarding;
    std::unique_ptr<RuviRuntimeManager> m_ruvi;
    std::unique_ptr<RuviTriggerController> m_ruviGate;
    RuviGateEvent m_ruviGateStatus = RuviGateEvent::idle;
    std::optional<double> m_ruviLastScore;
    bool m_isTestingRuvi = false;
    // Service side.
    std::optional<AppSettings> m_verifiedAnalysisSettings;
    std::optional<QUuid> m_verifiedCredentialRevision;
    // The user's keyring check arrived while another read was in flight; it runs next.
    bool m_interactiveKeyCheckQueued = false;
    bool m_startupCheckStarted = false;
    TaskHandle m_startupCheckTask;
    // When the embedding model or service setting last changed (uptime seconds).
    std::optional<double> m_embeddingSettingChangedAt;
    bool m_isIndexing = false;
    int m_indexingDocumentCount = 0;
    int m_indexingCompletedDocumentCount = 0;
    double m_indexingProgress = 0;
    std::optional<QString> m_indexingDocumentID;
    bool m_indexingSucceeded = false;
};

} // namespace cw
