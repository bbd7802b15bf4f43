#pragma once

#include "core/AnalysisConnection.h"
#include "core/AnalysisProcessing.h"
#include "core/AnalysisThinking.h"
#include "core/AnswerLanguage.h"
#include "core/AppBackground.h"
#include "core/AppLanguage.h"
#include "core/AppleSpeechLanguage.h"
#include "core/ContinuousQuestionPolicy.h"
#include "core/CredentialReference.h"
#include "core/EmbeddingService.h"
#include "core/KnowledgeMode.h"
#include "core/ListeningService.h"
#include "core/LiveSpeechLanguage.h"
#include "core/OperatingMode.h"
#include "core/ProfessionalTerms.h"
#include "core/ReasoningService.h"
#include "core/ScenarioProfile.h"
#include "core/SuggestionMode.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace cw {

class DefaultsStore;

// Every user setting in one plain value. The coordinator owns the live copy and saves the
// whole document after every change; others get copies.
struct AppSettings {
    // The user-defaults key of the settings document.
    static inline const QString defaultsKey = QStringLiteral("cuewright.settings");
    // Where a document that could not be read is kept before defaults replace it, so an
    // older build meeting a newer document loses nothing for good.
    static inline const QString rejectedDefaultsKey = QStringLiteral("cuewright.settings.rejected");

    // The OpenAI answer model a new installation starts with ("gpt-6-sol").
    static const QString& defaultReasoningModel();

    ListeningService listeningService = ListeningService::zipformer;
    LiveSpeechLanguage liveSpeechLanguage = LiveSpeechLanguage::mixed;
    QStringList professionalTerms = ProfessionalTerms::examples();
    bool professionalTermsEnabled = false;
    AppleSpeechLanguage appleSpeechLanguage = AppleSpeechLanguage::chinese;
    EmbeddingService embeddingService = EmbeddingService::openAI;
    QString liveModel = QStringLiteral("gpt-live-1");
    QString reasoningModel = defaultReasoningModel();
    QString embeddingModel = QStringLiteral("text-embedding-3-small");
    QString reasoningEffort = QStringLiteral("low");
    AnalysisProcessing openAIProcessing = AnalysisProcessing::standard;
    OperatingMode mode = OperatingMode::remote;
    ScenarioProfile scenario = ScenarioProfile::interview;
    bool automaticSuggestions = true;
    double ruviThreshold = 0.8;
    ContinuousQuestionPolicy continuousQuestionPolicy = ContinuousQuestionPolicy::smart;
    bool bilingualAnswers = false;
    QString additionalAnswerInstructions;
    bool recapEnabled = true;
    bool followUpEnabled = true;
    bool includeConversation = true;
    int retrievalCount = 5;
    KnowledgeMode knowledgeMode = KnowledgeMode::hybrid;
    AnswerLanguage answerLanguage = AnswerLanguage::automatic;
    AppLanguage language = AppLanguage::system;
    AppBackground background = AppBackground::glass;
    bool overlayAutoHeight = true;
    bool overlayEdgeHide = true;
    bool showMenuBarIcon = true;
    bool excludeOverlayFromCapture = false;
    ReasoningService reasoningService = ReasoningService::sharedOpenAI;
    double transcriptFontSize = 12;
    double answerFontSize = 14;
    AnalysisConnection qwenConnection = AnalysisConnection::qwen();
    AnalysisConnection glmConnection = AnalysisConnection::glm();
    AnalysisConnection kimiConnection = AnalysisConnection::kimi();
    QString deepSeekModel = defaultDeepSeekModel();
    QString deepSeekEffort = QStringLiteral("none");
    QString compatibleBaseURL;
    QString compatiblePath = QStringLiteral("chat/completions");
    QString compatibleModel;

    bool operator==(const AppSettings&) const = default;

    // --- The document -------------------------------------------------------------------

    // The stored settings, or the defaults when there is no document or it cannot be read
    // (then its bytes are kept under `rejectedDefaultsKey`). Never fails.
    static AppSettings load(DefaultsStore& defaults);
    static AppSettings load();
    // Writes the whole document. Nothing is written when a number is not finite.
    void save(DefaultsStore& defaults) const;
    void save() const;

    // Reads a document: absent or null keys keep their defaults, unknown keys are ignored,
    // a value of the wrong type or an unknown raw value fails the whole document (nullopt;
    // `failedKey` names the key). Out-of-range numbers are clamped.
    static std::optional<AppSettings> decode(const QByteArray& document, QString* failedKey = nullptr);
    static std::optional<AppSettings> fromJson(const QJsonObject& object, QString* failedKey = nullptr);
    // All keys, unclamped; nullopt when a number is not finite (JSON has no such numbers).
    std::optional<QByteArray> encode() const;
    QJsonObject toJson() const;

    // --- Derived values -----------------------------------------------------------------

    bool isEnabled(SuggestionMode mode) const;
    QList<SuggestionMode> enabledSuggestionModes() const;
    bool requiresOpenAIKey() const;
    // Which model made the knowledge vectors of a query.
    QString selectedEmbeddingIdentity() const;
    // The model id of the selected answer service.
    QString analysisModel() const;
    // Throws SidekinError when the compatible base URL or path is not acceptable.
    QUrl compatibleEndpoint() const;
    // Where the key of the selected answer service is stored. Keys of endpoint-configurable
    // services are bound to their endpoint; throws SidekinError while that endpoint is invalid.
    CredentialReference analysisCredentialReference() const;

    // --- The selected answer service's configuration --------------------------------------

    bool isOpenAIAnalysis() const;
    // Always a level the current model accepts, whatever the document holds.
    AnalysisThinking analysisThinking() const;
    void setAnalysisThinking(AnalysisThinking thinking);
    // Always a tier the reference table offers for the OpenAI model; `standard` otherwise.
    AnalysisProcessing analysisProcessing() const;
    void setAnalysisProcessing(AnalysisProcessing processing);
    bool supportsOpenAIFast() const;
    bool usesOpenAIFast() const;
    bool usesRecommendedAnalysis() const;

    void selectAnalysisService(ReasoningService service);
    void selectRecommendedAnalysisService(ReasoningService service);
    // A new model starts at its recommended thinking level.
    void selectAnalysisModel(const QString& id);
    void applyAnalysisRecommendation();

    // The connection of the selected Qwen, GLM or Kimi service; none for the others.
    std::optional<AnalysisConnection> presetConnection() const;
    // Replaces the selected preset service's connection; no change for none or another service.
    void setPresetConnection(const std::optional<AnalysisConnection>& connection);

    // The route identifier of the endpoint in use ("openai", "deepseek", "qwen-cn", ...);
    // none for a compatible endpoint or a preset pointed anywhere but a known endpoint.
    std::optional<QString> analysisStandardRoute() const;

private:
    static QString defaultDeepSeekModel();
};

} // namespace cw
