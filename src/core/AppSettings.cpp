/*
 * Keeps the application's settings as one JSON document under a single defaults key and derives
 * service choices from them. fromJson walks every key through Reader, which stops at the first key
 * holding a value of the wrong kind and reports that key; absent or null keys keep the default
 * member values, so documents lacking newer keys still load. After reading, terms are cleaned,
 * instructions truncated and numbers clamped. load falls back to defaults on a rejected document
 * and parks a copy under a second key, while save refuses settings with non-finite numbers. The
 * remaining methods map the chosen reasoning service to a model and a credential reference.
 */
#include "core/AppSettings.h"

#include "core/AnalysisModelCatalog.h"
#include "core/DebugLog.h"
#include "core/ServiceEndpoint.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"
#include "support/TextUnits.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace cw {

namespace {

// The identity the local embedding model stamps on its vectors. It belongs to the local
// model catalogue; kept here, in one place, until that catalogue provides it.
const QString kLocalEmbeddingIdentity = QStringLiteral("local:bge-m3:q8_0:950f4a8e5e19:cls:l2:v1");

// Cap, counted by text::graphemePrefix, on the additional answer instructions kept after loading.
constexpr int kAdditionalInstructionsLimit = 4000;

// Reads the document's keys one by one; the first key that fails fails the document.
class Reader {
public:
    // Holds a reference, not a copy: the object must outlive the Reader, as the caller's parameter
    // does in fromJson.
    explicit Reader(const QJsonObject& object) : m_object(object) {}

    // An empty failed key means success; only field() sets it, and nothing clears it once set.
    bool ok() const { return m_failedKey.isEmpty(); }
    const QString& failedKey() const { return m_failedKey; }

    // Calls `apply` with the key's value when it is present and not null; `apply` returns
    // false for a value it cannot take.
    template <typename F>
    void field(const char* key, F apply)
    {
        // Once a key has failed the remaining keys are skipped, so failedKey names the first bad
        // key, not the last.
        if (!ok())
            return;
        const QJsonValue value = m_object.value(QLatin1String(key));
        // Absent and null values leave the target at its default rather than failing the document.
        if (value.isUndefined() || value.isNull())
            return;
        if (!apply(value))
            m_failedKey = QString::fromLatin1(key);
    }

    void text(const char* key, QString& target)
    {
        field(key, [&](const QJsonValue& v) {
            if (!v.isString())
                return false;
            target = v.toString();
            return true;
        });
    }

    void boolean(const char* key, bool& target)
    {
        field(key, [&](const QJsonValue& v) {
            if (!v.isBool())
                return false;
            target = v.toBool();
            return true;
        });
    }

    void number(const char* key, double& target)
    {
        field(key, [&](const QJsonValue& v) {
            if (!v.isDouble())
                return false;
            target = v.toDouble();
            return true;
        });
    }

    // A whole number that fits a 64-bit integer, clamped into [low, high].
    void integer(const char* key, int& target, int low, int high)
    {
        field(key, [&](const QJsonValue& v) {
            if (!v.isDouble())
                return false;
            const double d = v.toDouble();
            // Fractions and magnitudes of 2^63 or more fail the key before clamping; with the
            // range 3 to 8, 5.0 is kept, 5.5 fails the document, and 12 is accepted but stored as
            // 8.
            if (std::trunc(d) != d || std::fabs(d) >= 9223372036854775808.0)
                return false;
            // Clamping in double before the cast keeps the int conversion in range: 1e12 becomes
            // `high`, not an overflowing int.
            target = int(std::clamp<double>(d, low, high));
            return true;
        });
    }

    void texts(const char* key, QStringList& target)
    {
        field(key, [&](const QJsonValue& v) {
            if (!v.isArray())
                return false;
            // Built in a local list and assigned only when every item is a string, so a mixed
            // array such as ["a", 1] fails the key and leaves the target untouched.
            QStringList list;
            for (const QJsonValue& item : v.toArray()) {
                if (!item.isString())
                    return false;
                list.append(item.toString());
            }
            target = list;
            return true;
        });
    }

    template <typename E>
    void rawEnum(const char* key, E& target)
    {
        field(key, [&](const QJsonValue& v) {
            // fromRawValue decides whether the stored value names a member; one it does not
            // recognise fails the whole document rather than falling back to the default.
            const auto value = fromRawValue<E>(v);
            if (value)
                target = *value;
            return value.has_value();
        });
    }

    void connection(const char* key, AnalysisConnection& target)
    {
        field(key, [&](const QJsonValue& v) {
            const auto value = AnalysisConnection::fromJson(v);
            if (value)
                target = *value;
            return value.has_value();
        });
    }

private:
    const QJsonObject& m_object;
    QString m_failedKey;
};

// Below `low` -> low; at or above `high` -> high; not finite -> `fallback`.
double clampedOrDefault(double value, double low, double high, double fallback)
{
    // For the transcript font size (low 11, high 28, fallback 12): NaN or infinity gives 12, 9
    // gives 11, 30 gives 28, and 16.5 stays 16.5.
    if (!std::isfinite(value))
        return fallback;
    if (value < low)
        return low;
    if (value >= high)
        return high;
    return value;
}

// The second part of a credential reference: '|' followed by the fully encoded endpoint, so two
// endpoints of the same service give different values.
QString endpointSuffix(const QUrl& endpoint) { return QLatin1Char('|') + endpoint.toString(QUrl::FullyEncoded); }

} // namespace

const QString& AppSettings::defaultReasoningModel()
{
    // Computed once on first call; the assert flags a catalogue that lacks the default id in debug
    // builds, while release builds fall back to the literal id.
    static const QString id = [] {
        const auto model = AnalysisModelCatalog::model(QStringLiteral("gpt-6-sol"), ReasoningService::separateOpenAI);
        Q_ASSERT(model.has_value());
        return model ? model->id : QStringLiteral("gpt-6-sol");
    }();
    return id;
}

QString AppSettings::defaultDeepSeekModel()
{
    // The first catalogue entry for that service is the default, fixed at first call for the rest
    // of the process; an empty catalogue falls back to a literal id.
    static const QString id = [] {
        const auto models = AnalysisModelCatalog::models(ReasoningService::deepSeek);
        Q_ASSERT(!models.isEmpty());
        return models.isEmpty() ? QStringLiteral("deepseek-flash") : models.first().id;
    }();
    return id;
}

// --- The document ---------------------------------------------------------------------------

std::optional<AppSettings> AppSettings::fromJson(const QJsonObject& object, QString* failedKey)
{
    AppSettings s;
    Reader read(object);
    // decodeListeningService decides which forms this key accepts, so it goes through field() with
    // its own lambda.
    read.field("listeningService", [&](const QJsonValue& v) {
        const auto value = decodeListeningService(v);
        if (value)
            s.listeningService = *value;
        return value.has_value();
    });
    read.rawEnum("liveSpeechLanguage", s.liveSpeechLanguage);
    read.texts("professionalTerms", s.professionalTerms);
    read.boolean("professionalTermsEnabled", s.professionalTermsEnabled);
    read.rawEnum("appleSpeechLanguage", s.appleSpeechLanguage);
    read.rawEnum("embeddingService", s.embeddingService);
    read.text("liveModel", s.liveModel);
    read.text("reasoningModel", s.reasoningModel);
    read.text("embeddingModel", s.embeddingModel);
    read.text("reasoningEffort", s.reasoningEffort);
    read.rawEnum("openAIProcessing", s.openAIProcessing);
    read.rawEnum("mode", s.mode);
    read.rawEnum("scenario", s.scenario);
    read.boolean("automaticSuggestions", s.automaticSuggestions);
    read.number("ruviThreshold", s.ruviThreshold);
    read.rawEnum("continuousQuestionPolicy", s.continuousQuestionPolicy);
    read.boolean("bilingualAnswers", s.bilingualAnswers);
    read.text("additionalAnswerInstructions", s.additionalAnswerInstructions);
    read.boolean("recapEnabled", s.recapEnabled);
    read.boolean("followUpEnabled", s.followUpEnabled);
    read.boolean("includeConversation", s.includeConversation);
    read.integer("retrievalCount", s.retrievalCount, 3, 8);
    read.rawEnum("knowledgeMode", s.knowledgeMode);
    read.rawEnum("answerLanguage", s.answerLanguage);
    read.rawEnum("language", s.language);
    read.rawEnum("background", s.background);
    read.boolean("overlayAutoHeight", s.overlayAutoHeight);
    read.boolean("overlayEdgeHide", s.overlayEdgeHide);
    read.boolean("showMenuBarIcon", s.showMenuBarIcon);
    read.boolean("excludeOverlayFromCapture", s.excludeOverlayFromCapture);
    read.rawEnum("reasoningService", s.reasoningService);
    read.number("transcriptFontSize", s.transcriptFontSize);
    read.number("answerFontSize", s.answerFontSize);
    read.connection("qwenConnection", s.qwenConnection);
    read.connection("glmConnection", s.glmConnection);
    read.connection("kimiConnection", s.kimiConnection);
    read.text("deepSeekModel", s.deepSeekModel);
    read.text("deepSeekEffort", s.deepSeekEffort);
    read.text("compatibleBaseURL", s.compatibleBaseURL);
    read.text("compatiblePath", s.compatiblePath);
    read.text("compatibleModel", s.compatibleModel);
    // A failed key discards every value read so far; the caller never gets partial settings.
    if (!read.ok()) {
        if (failedKey)
            *failedKey = read.failedKey();
        return std::nullopt;
    }

    // The terms are rejoined one per line and rebuilt by ProfessionalTerms::clean before use.
    s.professionalTerms = ProfessionalTerms::clean(s.professionalTerms.join(QLatin1Char('\n')));
    s.additionalAnswerInstructions = text::graphemePrefix(s.additionalAnswerInstructions, kAdditionalInstructionsLimit);
    // Values out of range are clamped rather than rejected, unlike wrong types above: a threshold
    // of 1.2 loads as 0.99 and 0.3 as 0.5.
    s.ruviThreshold = clampedOrDefault(s.ruviThreshold, 0.5, 0.99, 0.8);
    s.transcriptFontSize = clampedOrDefault(s.transcriptFontSize, 11, 28, 12);
    s.answerFontSize = clampedOrDefault(s.answerFontSize, 11, 28, 14);
    return s;
}

std::optional<AppSettings> AppSettings::decode(const QByteArray& document, QString* failedKey)
{
    const auto object = json::parseObject(document);
    if (!object) {
        // The placeholder key "(document)" marks a body that is not a JSON object, as distinct
        // from a bad member key.
        if (failedKey)
            *failedKey = QStringLiteral("(document)");
        return std::nullopt;
    }
    return fromJson(*object, failedKey);
}

QJsonObject AppSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("listeningService"), rawValue(listeningService)},
        {QStringLiteral("liveSpeechLanguage"), rawValue(liveSpeechLanguage)},
        {QStringLiteral("professionalTerms"), QJsonArray::fromStringList(professionalTerms)},
        {QStringLiteral("professionalTermsEnabled"), professionalTermsEnabled},
        {QStringLiteral("appleSpeechLanguage"), rawValue(appleSpeechLanguage)},
        {QStringLiteral("embeddingService"), rawValue(embeddingService)},
        {QStringLiteral("liveModel"), liveModel},
        {QStringLiteral("reasoningModel"), reasoningModel},
        {QStringLiteral("embeddingModel"), embeddingModel},
        {QStringLiteral("reasoningEffort"), reasoningEffort},
        {QStringLiteral("openAIProcessing"), rawValue(openAIProcessing)},
        {QStringLiteral("mode"), rawValue(mode)},
        {QStringLiteral("scenario"), rawValue(scenario)},
        {QStringLiteral("automaticSuggestions"), automaticSuggestions},
        {QStringLiteral("ruviThreshold"), ruviThreshold},
        {QStringLiteral("continuousQuestionPolicy"), rawValue(continuousQuestionPolicy)},
        {QStringLiteral("bilingualAnswers"), bilingualAnswers},
        {QStringLiteral("additionalAnswerInstructions"), additionalAnswerInstructions},
        {QStringLiteral("recapEnabled"), recapEnabled},
        {QStringLiteral("followUpEnabled"), followUpEnabled},
        {QStringLiteral("includeConversation"), includeConversation},
        {QStringLiteral("retrievalCount"), retrievalCount},
        {QStringLiteral("knowledgeMode"), rawValue(knowledgeMode)},
        {QStringLiteral("answerLanguage"), rawValue(answerLanguage)},
        {QStringLiteral("language"), rawValue(language)},
        {QStringLiteral("background"), rawValue(background)},
        {QStringLiteral("overlayAutoHeight"), overlayAutoHeight},
        {QStringLiteral("overlayEdgeHide"), overlayEdgeHide},
        {QStringLiteral("showMenuBarIcon"), showMenuBarIcon},
        {QStringLiteral("excludeOverlayFromCapture"), excludeOverlayFromCapture},
        {QStringLiteral("reasoningService"), rawValue(reasoningService)},
        {QStringLiteral("transcriptFontSize"), transcriptFontSize},
        {QStringLiteral("answerFontSize"), answerFontSize},
        {QStringLiteral("qwenConnection"), qwenConnection.toJson()},
        {QStringLiteral("glmConnection"), glmConnection.toJson()},
        {QStringLiteral("kimiConnection"), kimiConnection.toJson()},
        {QStringLiteral("deepSeekModel"), deepSeekModel},
        {QStringLiteral("deepSeekEffort"), deepSeekEffort},
        {QStringLiteral("compatibleBaseURL"), compatibleBaseURL},
        {QStringLiteral("compatiblePath"), compatiblePath},
        {QStringLiteral("compatibleModel"), compatibleModel},
    };
}

std::optional<QByteArray> AppSettings::encode() const
{
    // JSON numbers cannot hold NaN or infinity, so any non-finite value among these three stops
    // the encoding and returns nullopt.
    for (double value : {ruviThreshold, transcriptFontSize, answerFontSize})
        if (!std::isfinite(value))
            return std::nullopt;
    return json::compact(toJson());
}

AppSettings AppSettings::load(DefaultsStore& defaults)
{
    const auto document = defaults.data(defaultsKey);
    // No stored document: defaults are returned and nothing is written.
    if (!document)
        return AppSettings();
    QString failedKey;
    if (auto settings = decode(*document, &failedKey))
        return *settings;
    // The next save replaces the document with defaults; a copy of what was there (perhaps
    // written by a newer build) stays aside so it can be recovered by hand.
    if (!document->isEmpty()) {
        // An empty document is not set aside, which leaves any earlier rejected copy in place;
        // otherwise the new copy overwrites the previous one.
        defaults.setData(rejectedDefaultsKey, *document);
        defaults.sync();
    }
    // Logs the failing key, the byte count and the key the copy went to, but not the contents.
    DebugLog::log(QStringLiteral("settings.rejected key=%1 bytes=%2 kept=%3")
                      .arg(failedKey)
                      .arg(document->size())
                      .arg(rejectedDefaultsKey));
    return AppSettings();
}

AppSettings AppSettings::load()
{
    DefaultsStore defaults;
    return load(defaults);
}

void AppSettings::save(DefaultsStore& defaults) const
{
    const auto document = encode();
    // Settings holding a non-finite number are not written at all; the stored document keeps its
    // previous contents.
    if (!document) {
        DebugLog::log(QStringLiteral("settings.save skipped reason=non_finite_number"));
        return;
    }
    defaults.setData(defaultsKey, *document);
    defaults.sync();
}

void AppSettings::save() const
{
    DefaultsStore defaults;
    save(defaults);
}

// --- Derived values -------------------------------------------------------------------------

bool AppSettings::isEnabled(SuggestionMode suggestion) const
{
    switch (suggestion) {
    // Replies are always on; only recap and follow-up have switches.
    case SuggestionMode::reply: return true;
    case SuggestionMode::recap: return recapEnabled;
    case SuggestionMode::followUp: return followUpEnabled;
    }
    return false;
}

QList<SuggestionMode> AppSettings::enabledSuggestionModes() const
{
    // The order is fixed: reply, then recap, then follow-up, whatever the flags.
    QList<SuggestionMode> modes{SuggestionMode::reply};
    if (recapEnabled)
        modes.append(SuggestionMode::recap);
    if (followUpEnabled)
        modes.append(SuggestionMode::followUp);
    return modes;
}

bool AppSettings::requiresOpenAIKey() const
{
    // separateOpenAI is not counted here; it has its own credential reference below.
    return listeningService == ListeningService::openAI || embeddingService == EmbeddingService::openAI
           || reasoningService == ReasoningService::sharedOpenAI;
}

QString AppSettings::selectedEmbeddingIdentity() const
{
    // The local service always reports the fixed identity constant; otherwise the embedding model
    // name serves as the identity.
    return embeddingService == EmbeddingService::local ? kLocalEmbeddingIdentity : embeddingModel;
}

QString AppSettings::analysisModel() const
{
    // sharedOpenAI and separateOpenAI both use reasoningModel; each other service reads its own
    // model field.
    switch (reasoningService) {
    case ReasoningService::deepSeek: return deepSeekModel;
    case ReasoningService::qwen: return qwenConnection.model;
    case ReasoningService::glm: return glmConnection.model;
    case ReasoningService::kimi: return kimiConnection.model;
    case ReasoningService::compatible: return compatibleModel;
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI: return reasoningModel;
    }
    // Reached only for an out-of-range enumerator value.
    return reasoningModel;
}

QUrl AppSettings::compatibleEndpoint() const { return ServiceEndpoint::make(compatibleBaseURL, compatiblePath); }

CredentialReference AppSettings::analysisCredentialReference() const
{
    // Services with a configurable endpoint get a name built from this prefix plus an endpoint
    // suffix; the fixed services use predefined references.
    const QString prefix = QStringLiteral("Cuewright-Reasoning-");
    switch (reasoningService) {
    case ReasoningService::sharedOpenAI: return CredentialReference::live;
    case ReasoningService::separateOpenAI: return CredentialReference::separateOpenAI;
    case ReasoningService::deepSeek: return CredentialReference::deepSeek;
    case ReasoningService::qwen: return {prefix + QStringLiteral("qwen"), endpointSuffix(qwenConnection.endpoint())};
    case ReasoningService::glm: return {prefix + QStringLiteral("glm"), endpointSuffix(glmConnection.endpoint())};
    case ReasoningService::kimi: return {prefix + QStringLiteral("kimi"), endpointSuffix(kimiConnection.endpoint())};
    case ReasoningService::compatible:
        // The compatible endpoint comes from the base URL and path joined by
        // ServiceEndpoint::make, so changing either field changes the reference.
        return {QStringLiteral("Cuewright-Reasoning-Compatible"), endpointSuffix(compatibleEndpoint())};
    }
    // Fallback for out-of-range values: the live reference.
    return CredentialReference::live;
}

} // namespace cw
