/*
 * Checks how AppSettings is kept as one compact JSON document under a key of a DefaultsStore, with
 * each test using its own store suite inside a temporary home. Loading is strict: a wrong JSON
 * type or an unknown enum text rejects the whole document. In that case defaults are returned, the
 * failing key is logged and the rejected bytes are copied under a second key. Numeric ranges are
 * clamped when loading but not when saving, and a document holding a non-finite number is not
 * written at all. Other tests cover term and instruction cleanup, values derived from the
 * settings, and credential references built from normalized endpoints.
 */
#include "core/AppSettings.h"

#include "core/DebugLog.h"
#include "core/ServiceEndpoint.h"
#include "core/SidekinError.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace cw;
using S = ReasoningService;

namespace {

// Serializes without whitespace, the form the tests put into the store.
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Invalid JSON or a non-object gives an empty QJsonObject.
QJsonObject object(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

class AppSettingsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;
    // Counter behind freshStore's suite names, so no test reads another test's values.
    int m_suite = 0;

    // Each test gets its own defaults suite in the temporary home.
    std::unique_ptr<DefaultsStore> freshStore() { return std::make_unique<DefaultsStore>(QStringLiteral("suite%1").arg(++m_suite)); }

    // Flushes first so that lines logged by a load just before are in the file. An unreadable file
    // gives empty text, which fails any contains() check.
    QString logText() const
    {
        DebugLog::flush();
        QFile file(DebugLog::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }

    void defaults()
    {
        const auto store = freshStore();
        const AppSettings loaded = AppSettings::load(*store);
        // An empty store loads as exactly the default-constructed settings.
        QCOMPARE(loaded, AppSettings());
        QCOMPARE(loaded.professionalTerms,
                 (QStringList{"Vue", "React", "TypeScript", "Next.js", "PyTorch", "GPT-6", "Cuewright"}));
        QCOMPARE(loaded.reasoningModel, QStringLiteral("gpt-6-sol"));
        QCOMPARE(AppSettings::defaultReasoningModel(), QStringLiteral("gpt-6-sol"));
        QCOMPARE(loaded.deepSeekModel, QStringLiteral("deepseek-flash"));
        QCOMPARE(loaded.deepSeekEffort, QStringLiteral("none"));
        QCOMPARE(loaded.qwenConnection, AnalysisConnection::qwen());
        QCOMPARE(loaded.kimiConnection, AnalysisConnection::kimi());
        QCOMPARE(loaded.appleSpeechLanguage, AppleSpeechLanguage::chinese);
        QCOMPARE(loaded.answerLanguage, AnswerLanguage::automatic);
        QCOMPARE(loaded.compatiblePath, QStringLiteral("chat/completions"));
        QVERIFY(!store->contains(AppSettings::defaultsKey)); // loading writes nothing
        // An empty object decodes to defaults, so every field is optional in the document.
        QCOMPARE(AppSettings::decode("{}"), AppSettings());
    }

    void documentHoldsEveryField()
    {
        const QJsonObject document = object(*AppSettings().encode());
        // encode writes all 41 fields even at their defaults, so adding a field means raising this
        // count.
        QCOMPARE(document.size(), 41);
        // Enums are stored as fixed texts such as "Remote Meeting" and "zh_CN"; other spellings
        // are rejected on load.
        QCOMPARE(document["mode"].toString(), QStringLiteral("Remote Meeting"));
        QCOMPARE(document["appleSpeechLanguage"].toString(), QStringLiteral("zh_CN"));
        QCOMPARE(document["answerLanguage"].toString(), QStringLiteral("auto"));
        // The count is written as a JSON integer, not as a double.
        QCOMPARE(document["retrievalCount"].toVariant().typeId(), QMetaType::LongLong);
        // Connections are nested objects with exactly these keys, listed in sorted order as
        // QJsonObject keeps them.
        QCOMPARE(document["qwenConnection"].toObject().keys(), (QStringList{"baseURL", "model", "thinking"}));
        QCOMPARE(document["kimiConnection"]["thinking"].toString(), QStringLiteral("disabled"));
    }

    void roundTripThroughTheStore()
    {
        // Every field set below moves off its default, and the != check proves the edits took
        // effect.
        AppSettings s;
        s.listeningService = ListeningService::openAI;
        s.liveSpeechLanguage = LiveSpeechLanguage::unrestricted;
        s.professionalTerms = {"Kubernetes", "张三"};
        s.professionalTermsEnabled = true;
        s.appleSpeechLanguage = AppleSpeechLanguage::english;
        s.embeddingService = EmbeddingService::local;
        s.reasoningModel = "gpt-6.1-sol";
        // An empty effort must come back empty rather than being replaced by a default.
        s.reasoningEffort = "";
        s.openAIProcessing = AnalysisProcessing::ultrafast;
        s.mode = OperatingMode::inPerson;
        s.scenario = ScenarioProfile::defense;
        s.automaticSuggestions = false;
        // This lies inside the load range of 0.5 to 0.99, so it comes back unchanged; a value
        // outside would be clamped and break the equality.
        s.ruviThreshold = 0.91;
        s.continuousQuestionPolicy = ContinuousQuestionPolicy::complete;
        s.bilingualAnswers = true;
        // The newline, quotes and slash exercise JSON escaping.
        s.additionalAnswerInstructions = "Answer briefly.\n\"Quote\" / slash";
        s.recapEnabled = false;
        s.retrievalCount = 7;
        s.knowledgeMode = KnowledgeMode::knowledgeBaseOnly;
        s.answerLanguage = AnswerLanguage::english;
        s.language = AppLanguage::traditionalChinese;
        s.background = AppBackground::white;
        s.overlayEdgeHide = false;
        s.excludeOverlayFromCapture = true;
        s.reasoningService = S::kimi;
        s.transcriptFontSize = 13.5;
        s.answerFontSize = 27;
        s.kimiConnection = {"https://api.moonshot.ai/v1", "kimi-k3", AnalysisThinking::max};
        s.deepSeekEffort = "high";
        s.compatibleBaseURL = "https://llm.example.com/v1";
        // Stored as typed, slashes included; the endpoint normalizes it (see compatibleReference).
        s.compatiblePath = "/chat/completions/";
        s.compatibleModel = "local-model";
        QVERIFY(s != AppSettings());

        const QString suite = QStringLiteral("roundtrip");
        {
            DefaultsStore store(suite);
            s.save(store);
        }
        // A second store reads the file from disk, not the first one's memory.
        DefaultsStore reopened(suite);
        QCOMPARE(AppSettings::load(reopened), s);
    }

    // Load ranges: ruviThreshold 0.5 to 0.99, transcript font 11 to 28, answer font at least 11,
    // retrievalCount 3 to 8. For example, 0.49 becomes 0.5, 10.9 becomes 11 and 12 becomes 8.
    void clamps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<double>("loaded");
        QTest::newRow("threshold low") << "ruviThreshold" << QJsonValue(0.2) << 0.5;
        QTest::newRow("threshold 0.49") << "ruviThreshold" << QJsonValue(0.49) << 0.5;
        QTest::newRow("threshold one") << "ruviThreshold" << QJsonValue(1.0) << 0.99;
        QTest::newRow("threshold top") << "ruviThreshold" << QJsonValue(0.99) << 0.99;
        QTest::newRow("threshold inside") << "ruviThreshold" << QJsonValue(0.75) << 0.75;
        QTest::newRow("transcript big") << "transcriptFontSize" << QJsonValue(40) << 28.0;
        QTest::newRow("transcript 10.9") << "transcriptFontSize" << QJsonValue(10.9) << 11.0;
        QTest::newRow("answer small") << "answerFontSize" << QJsonValue(5) << 11.0;
        QTest::newRow("answer inside") << "answerFontSize" << QJsonValue(20.5) << 20.5;
        QTest::newRow("count zero") << "retrievalCount" << QJsonValue(0) << 3.0;
        QTest::newRow("count negative") << "retrievalCount" << QJsonValue(-4) << 3.0;
        QTest::newRow("count twelve") << "retrievalCount" << QJsonValue(12) << 8.0;
        QTest::newRow("count six") << "retrievalCount" << QJsonValue(6) << 6.0;
        // 6.0 is a whole number and is accepted, whereas 5.5 rejects the document (see
        // wholeDocumentFallsBack).
        QTest::newRow("count 6.0") << "retrievalCount" << QJsonValue(6.0) << 6.0;
        // 1e15 is whole and within integer range, so it clamps to 8, while 1e20 rejects the
        // document.
        QTest::newRow("count huge") << "retrievalCount" << QJsonValue(1e15) << 8.0;
    }

    void clamps()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        QFETCH(double, loaded);
        // A one-key document; toJson reports the value after clamping.
        const auto settings = AppSettings::decode(compact({{key, stored}}));
        QVERIFY(settings);
        QCOMPARE(settings->toJson()[key].toDouble(), loaded);
    }

    // Each row pairs a bad value with the key decode must name. The rows cover wrong JSON types,
    // fractional or out-of-range counts, enum texts in the wrong case or spelling, terms that are
    // not all text, and connections without a valid thinking value.
    void wholeDocumentFallsBack_data()
    {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<QString>("key");
        // A null thinking leaves that key out of the connection.
        const auto connection = [](const char* thinking) {
            QJsonObject c{{"baseURL", "https://dashscope.aliyuncs.com/compatible-mode/v1"}, {"model", "qwen3.8-flash"}};
            if (thinking)
                c["thinking"] = thinking;
            return c;
        };
        QTest::newRow("count as text") << QJsonObject{{"retrievalCount", "5"}} << "retrievalCount";
        QTest::newRow("fractional count") << QJsonObject{{"retrievalCount", 5.5}} << "retrievalCount";
        QTest::newRow("count beyond integers") << QJsonObject{{"retrievalCount", 1e20}} << "retrievalCount";
        QTest::newRow("unknown engine") << QJsonObject{{"listeningService", "whisper"}} << "listeningService";
        // Enum texts are case-sensitive.
        QTest::newRow("engine case") << QJsonObject{{"listeningService", "Zipformer"}} << "listeningService";
        QTest::newRow("unknown answer service") << QJsonObject{{"reasoningService", "gemini"}} << "reasoningService";
        QTest::newRow("mode case name") << QJsonObject{{"mode", "remote"}} << "mode";
        QTest::newRow("scenario case name") << QJsonObject{{"scenario", "defense"}} << "scenario";
        QTest::newRow("apple language") << QJsonObject{{"appleSpeechLanguage", "zh-CN"}} << "appleSpeechLanguage";
        QTest::newRow("answer language case") << QJsonObject{{"answerLanguage", "automatic"}} << "answerLanguage";
        QTest::newRow("tier case") << QJsonObject{{"openAIProcessing", "Fast"}} << "openAIProcessing";
        // 0 is not read as false; booleans must be JSON booleans.
        QTest::newRow("boolean as number") << QJsonObject{{"recapEnabled", 0}} << "recapEnabled";
        QTest::newRow("number as text") << QJsonObject{{"ruviThreshold", "0.8"}} << "ruviThreshold";
        QTest::newRow("term not text") << QJsonObject{{"professionalTerms", QJsonArray{"Vue", 3}}} << "professionalTerms";
        QTest::newRow("terms as text") << QJsonObject{{"professionalTerms", "Vue"}} << "professionalTerms";
        QTest::newRow("model as number") << QJsonObject{{"liveModel", 1}} << "liveModel";
        QTest::newRow("connection without thinking") << QJsonObject{{"qwenConnection", connection(nullptr)}}
                                                     << "qwenConnection";
        QTest::newRow("connection thinking auto") << QJsonObject{{"glmConnection", connection("auto")}}
                                                  << "glmConnection";
        QTest::newRow("connection as text") << QJsonObject{{"kimiConnection", "https://api.moonshot.cn/v1"}}
                                            << "kimiConnection";
    }

    void wholeDocumentFallsBack()
    {
        QFETCH(QJsonObject, change);
        QFETCH(QString, key);
        // Valid non-default values beside the bad one: none of them may survive.
        QJsonObject document{{"recapEnabled", false}, {"liveModel", "gpt-live-2"}, {"retrievalCount", 6}};
        for (auto it = change.begin(); it != change.end(); ++it)
            document[it.key()] = it.value();
        const QByteArray bytes = compact(document);

        // decode reports the rejected key through the optional out-parameter.
        QString failedKey;
        QVERIFY(!AppSettings::decode(bytes, &failedKey));
        QCOMPARE(failedKey, key);

        const auto store = freshStore();
        // Through load, the same bytes give full defaults, not a merge of the valid keys.
        store->setData(AppSettings::defaultsKey, bytes);
        QCOMPARE(AppSettings::load(*store), AppSettings());
    }

    // Truncated JSON, an array and a bare string all load as defaults, since none of them is an
    // object.
    void documentsThatAreNoObject_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("{\"recapEnabled\": fals");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("text") << QByteArray("\"settings\"");
    }

    void documentsThatAreNoObject()
    {
        QFETCH(QByteArray, bytes);
        const auto store = freshStore();
        store->setData(AppSettings::defaultsKey, bytes);
        QCOMPARE(AppSettings::load(*store), AppSettings());
    }

    void rejectedDocumentIsKeptAside()
    {
        // A newer build's document: an answer service this build does not know.
        const QByteArray newer = compact({{"reasoningService", "gemini"}, {"recapEnabled", false}});
        {
            // Scoped so that this store is destroyed, and the kept copy must then be read back
            // from disk by a second store.
            DefaultsStore store(QStringLiteral("rejected"));
            store.setData(AppSettings::defaultsKey, newer);
            QCOMPARE(AppSettings::load(store), AppSettings());
            // Loading leaves the document itself alone.
            QCOMPARE(store.data(AppSettings::defaultsKey), newer);
        }
        DefaultsStore reopened(QStringLiteral("rejected"));
        QCOMPARE(reopened.data(AppSettings::rejectedDefaultsKey), newer);
        const QString log = logText();
        // The log line names the failing key and the document's size in bytes.
        QVERIFY2(log.contains(QStringLiteral("settings.rejected key=reasoningService bytes=%1").arg(newer.size())),
                 qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("gemini"))); // names keys, never values

        // The next save replaces the document; the kept copy stays.
        AppSettings().save(reopened);
        QCOMPARE(AppSettings::decode(*reopened.data(AppSettings::defaultsKey)), AppSettings());
        QCOMPARE(reopened.data(AppSettings::rejectedDefaultsKey), newer);
    }

    void readableDocumentKeepsNothingAside()
    {
        // A document that decodes leaves no rejected copy behind, even when it holds a non-default
        // value.
        const auto store = freshStore();
        store->setData(AppSettings::defaultsKey, compact({{"recapEnabled", false}}));
        QCOMPARE(AppSettings::load(*store).recapEnabled, false);
        QVERIFY(!store->contains(AppSettings::rejectedDefaultsKey));
    }

    void nullAndUnknownKeys()
    {
        // Null counts as absent and keeps the default, and an unknown key is ignored. An unknown
        // value for a known key, by contrast, rejects the document.
        const auto s = AppSettings::decode(
            compact({{"liveModel", QJsonValue::Null}, {"qwenConnection", QJsonValue::Null}, {"futureSetting", 3}}));
        QCOMPARE(s, AppSettings());
    }

    void legacyListeningService()
    {
        // The older text "local" still loads, as zipformer, and paraformer keeps its own value.
        QCOMPARE(AppSettings::decode(compact({{"listeningService", "local"}}))->listeningService,
                 ListeningService::zipformer);
        QCOMPARE(AppSettings::decode(compact({{"listeningService", "paraformer"}}))->listeningService,
                 ListeningService::paraformer);
    }

    void termsAreCleaned()
    {
        // Terms are trimmed, empty ones dropped, and newline-separated entries split. Duplicates
        // are removed ignoring case and Unicode composition, keeping the first spelling in order:
        // "react" repeats "React", and the uppercase composed entry repeats the accented Cafe,
        // which is kept in composed form.
        const QJsonArray stored{"  React  ", "react", "", "Vue\nNext.js", "Cafe\u0301", "CAF\u00C9"};
        const auto s = AppSettings::decode(compact({{"professionalTerms", stored}}));
        QCOMPARE(s->professionalTerms, (QStringList{"React", "Vue", "Next.js", QStringLiteral("Caf\u00E9")}));
        // An empty list stays empty instead of falling back to the default terms.
        QCOMPARE(AppSettings::decode(compact({{"professionalTerms", QJsonArray{}}}))->professionalTerms, QStringList{});
    }

    void instructionsAreCutByCharacter()
    {
        // "é" written as e + combining accent is one character of two UTF-16 units.
        const QString accented = QStringLiteral("e\u0301");
        // 5000 accented characters, which are 10000 UTF-16 units, are cut to 4000 characters, or
        // 8000 units, so no accent is split from its letter.
        const auto s = AppSettings::decode(compact({{"additionalAnswerInstructions", accented.repeated(5000)}}));
        QCOMPARE(s->additionalAnswerInstructions, accented.repeated(4000));
        // Exactly 4000 characters pass whole, so the limit is inclusive.
        const QString exact = QStringLiteral("x").repeated(4000);
        QCOMPARE(AppSettings::decode(compact({{"additionalAnswerInstructions", exact}}))->additionalAnswerInstructions,
                 exact);
    }

    void savedValuesAreNotClamped()
    {
        // save writes values as given and clamping applies on load: 2.0 and 42 are stored but load
        // as 0.99 and 8.
        AppSettings s;
        s.ruviThreshold = 2.0;
        s.retrievalCount = 42;
        const auto store = freshStore();
        s.save(*store);
        const QJsonObject stored = object(*store->data(AppSettings::defaultsKey));
        QCOMPARE(stored["ruviThreshold"].toDouble(), 2.0);
        QCOMPARE(stored["retrievalCount"].toInt(), 42);
        const AppSettings loaded = AppSettings::load(*store);
        QCOMPARE(loaded.ruviThreshold, 0.99);
        QCOMPARE(loaded.retrievalCount, 8);
    }

    void nonFiniteNumbersAreNotSaved_data()
    {
        // The row picks which of the three double fields gets a non-finite value.
        QTest::addColumn<int>("field");
        QTest::newRow("threshold nan") << 0;
        QTest::newRow("transcript infinite") << 1;
        QTest::newRow("answer minus infinite") << 2;
    }

    void nonFiniteNumbersAreNotSaved()
    {
        QFETCH(int, field);
        const auto store = freshStore();
        // A valid document is saved first, so the test can show that the later save leaves its
        // bytes alone.
        AppSettings previous;
        previous.recapEnabled = false;
        previous.save(*store);
        const QByteArray before = *store->data(AppSettings::defaultsKey);

        AppSettings s;
        if (field == 0)
            s.ruviThreshold = std::numeric_limits<double>::quiet_NaN();
        else if (field == 1)
            s.transcriptFontSize = std::numeric_limits<double>::infinity();
        else
            s.answerFontSize = -std::numeric_limits<double>::infinity();
        // JSON has no NaN or infinity, so encode yields no document.
        QVERIFY(!s.encode());
        // With nothing to encode, save writes nothing.
        s.save(*store);
        QCOMPARE(store->data(AppSettings::defaultsKey), before);
    }

    void suggestionModes()
    {
        AppSettings s;
        // Enabled modes come back in the fixed order reply, recap, follow-up, skipping any that
        // are turned off.
        QCOMPARE(s.enabledSuggestionModes(), (QList<SuggestionMode>{SuggestionMode::reply, SuggestionMode::recap,
                                                                     SuggestionMode::followUp}));
        s.recapEnabled = false;
        QCOMPARE(s.enabledSuggestionModes(), (QList<SuggestionMode>{SuggestionMode::reply, SuggestionMode::followUp}));
        s.followUpEnabled = false;
        QCOMPARE(s.enabledSuggestionModes(), QList<SuggestionMode>{SuggestionMode::reply});
        QVERIFY(s.isEnabled(SuggestionMode::reply));
        QVERIFY(!s.isEnabled(SuggestionMode::recap));
    }

    // A key is needed when listening or embeddings use openAI, or when answers use sharedOpenAI.
    // In these rows, separateOpenAI, the other answer services and apple listening need none.
    void openAIKeyRequirement_data()
    {
        QTest::addColumn<ListeningService>("listening");
        QTest::addColumn<EmbeddingService>("embedding");
        QTest::addColumn<S>("answers");
        QTest::addColumn<bool>("required");
        const auto local = ListeningService::zipformer;
        QTest::newRow("all local, deepseek") << local << EmbeddingService::local << S::deepSeek << false;
        QTest::newRow("separate openai") << local << EmbeddingService::local << S::separateOpenAI << false;
        QTest::newRow("shared openai") << local << EmbeddingService::local << S::sharedOpenAI << true;
        QTest::newRow("cloud embeddings") << local << EmbeddingService::openAI << S::kimi << true;
        QTest::newRow("cloud live") << ListeningService::openAI << EmbeddingService::local << S::glm << true;
        QTest::newRow("apple live") << ListeningService::apple << EmbeddingService::local << S::compatible << false;
    }

    void openAIKeyRequirement()
    {
        QFETCH(ListeningService, listening);
        QFETCH(EmbeddingService, embedding);
        QFETCH(S, answers);
        QFETCH(bool, required);
        AppSettings s;
        s.listeningService = listening;
        s.embeddingService = embedding;
        s.reasoningService = answers;
        QCOMPARE(s.requiresOpenAIKey(), required);
    }

    void embeddingIdentity()
    {
        // The cloud identity is the embedding model's name, while the local one is a fixed string
        // that ignores embeddingModel.
        AppSettings s;
        s.embeddingModel = "text-embedding-3-large";
        QCOMPARE(s.selectedEmbeddingIdentity(), QStringLiteral("text-embedding-3-large"));
        s.embeddingService = EmbeddingService::local;
        QCOMPARE(s.selectedEmbeddingIdentity(), QStringLiteral("local:bge-m3:q8_0:950f4a8e5e19:cls:l2:v1"));
    }

    void analysisModelPerService()
    {
        // Each answer service returns its own model: both OpenAI services give the default
        // reasoningModel, and compatible gives whatever compatibleModel holds.
        AppSettings s;
        s.compatibleModel = "my-model";
        const QList<std::pair<S, QString>> expected{
            {S::sharedOpenAI, "gpt-6-sol"},  {S::separateOpenAI, "gpt-6-sol"}, {S::deepSeek, "deepseek-flash"},
            {S::qwen, "qwen3.8-flash"},      {S::glm, "glm-5.3-flashx"},       {S::kimi, "kimi-k2.6"},
            {S::compatible, "my-model"},
        };
        for (const auto& [service, model] : expected) {
            s.reasoningService = service;
            QCOMPARE(s.analysisModel(), model);
        }
    }

    void credentialReferences()
    {
        AppSettings s;
        // The default service uses the live reference, with no account suffix.
        QCOMPARE(s.analysisCredentialReference(), CredentialReference::live);
        QCOMPARE(s.analysisCredentialReference().service, QStringLiteral("Cuewright-OpenAI"));
        QCOMPARE(s.analysisCredentialReference().accountSuffix, QString());
        s.reasoningService = S::separateOpenAI;
        QCOMPARE(s.analysisCredentialReference(), CredentialReference::separateOpenAI);

        // The fixed references hold whatever the configurable endpoints say.
        s.qwenConnection.baseURL = s.glmConnection.baseURL = s.kimiConnection.baseURL = "http://bad";
        s.reasoningService = S::deepSeek;
        s.deepSeekModel = "other";
        // Changing the deepSeek model does not change its fixed reference either.
        QCOMPARE(s.analysisCredentialReference(), CredentialReference::deepSeek);

        s = AppSettings();
        s.reasoningService = S::qwen;
        const CredentialReference qwen = s.analysisCredentialReference();
        // The reference is a per-service name plus a suffix of "|" followed by the full chat
        // endpoint.
        QCOMPARE(qwen.service, QStringLiteral("Cuewright-Reasoning-qwen"));
        QCOMPARE(qwen.accountSuffix, QStringLiteral("|https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions"));
        // Host case, the default port 443 and the trailing slash are normalized away, so this URL
        // gives the same reference.
        s.qwenConnection.baseURL = "https://DashScope.Aliyuncs.com:443/compatible-mode/v1/";
        QCOMPARE(s.analysisCredentialReference(), qwen);
        // The model is not part of the reference.
        s.qwenConnection.model = "qwen-other";
        QCOMPARE(s.analysisCredentialReference(), qwen);
        // A different host or a non-default port gives a different reference.
        s.qwenConnection.baseURL = "https://dashscope-intl.aliyuncs.com/compatible-mode/v1";
        QVERIFY(s.analysisCredentialReference() != qwen);
        s.qwenConnection.baseURL = "https://dashscope.aliyuncs.com:8443/compatible-mode/v1";
        QVERIFY(s.analysisCredentialReference() != qwen);

        s.reasoningService = S::glm;
        QCOMPARE(s.analysisCredentialReference().service, QStringLiteral("Cuewright-Reasoning-glm"));
        s.reasoningService = S::kimi;
        s.kimiConnection.baseURL = "https://user@api.moonshot.cn/v1";
        // A base URL with user info throws SidekinError instead of producing a reference.
        QVERIFY_THROWS_EXCEPTION(SidekinError, s.analysisCredentialReference());
    }

    void compatibleReference()
    {
        AppSettings s;
        s.reasoningService = S::compatible;
        // An empty base URL throws SidekinError carrying ServiceEndpoint::validationMessage.
        try {
            s.analysisCredentialReference();
            QFAIL("an empty compatible base URL has no reference");
        } catch (const SidekinError& error) {
            QCOMPARE(error.message(), ServiceEndpoint::validationMessage);
        }
        // Spaces are trimmed, the host is lowercased, base and path are joined with one slash, and
        // the path's trailing slash is dropped.
        s.compatibleBaseURL = " https://LLM.example.com/v1 ";
        s.compatiblePath = "/chat/completions/";
        const CredentialReference reference = s.analysisCredentialReference();
        QCOMPARE(reference.service, QStringLiteral("Cuewright-Reasoning-Compatible"));
        QCOMPARE(reference.accountSuffix, QStringLiteral("|https://llm.example.com/v1/chat/completions"));
        QCOMPARE(s.compatibleEndpoint().toString(), QStringLiteral("https://llm.example.com/v1/chat/completions"));
        // The path is part of the suffix, so changing it changes the reference.
        s.compatiblePath = "v2/chat/completions";
        QVERIFY(s.analysisCredentialReference() != reference);
    }

    void equality()
    {
        AppSettings a;
        AppSettings b;
        // Equality reaches into nested connection fields.
        b.glmConnection.thinking = AnalysisThinking::max;
        QVERIFY(a != b);
        b = a;
        b.professionalTerms = {"React", "Vue", "TypeScript", "Next.js", "PyTorch", "GPT-6", "Cuewright"};
        QVERIFY(a != b); // order counts
        b = a;
        QVERIFY(a == b);
    }
};

QTEST_GUILESS_MAIN(AppSettingsTest)
#include "tst_appsettings.moc"
