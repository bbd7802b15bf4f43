/*
 * Tests how ReasoningProviderFactory::make turns AppSettings, an optional live key and an optional
 * analysis key into a provider. Each case builds settings and calls make with a ScriptedTransport.
 * It then downcasts the result to OpenAIReasoningProvider or ChatCompletionsProvider and compares
 * the fields the provider carries. Some cases also build a request body through httpRequest and
 * bodyOf to check which fields are actually sent. The refusal rows expect make to throw
 * SidekinError with an exact message; URL refusals are compared against what ServiceEndpoint::make
 * itself throws for the same input.
 */
#include "ScriptedTransport.h"
#include "StreamTestSupport.h"

#include "core/AppSettings.h"
#include "core/ServiceEndpoint.h"
#include "core/SidekinError.h"
#include "providers/ChatCompletionsProvider.h"
#include "providers/OpenAIReasoningProvider.h"
#include "providers/ReasoningProviderFactory.h"

#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Two distinct values, so each test can tell which of the two keys the factory picked.
const QString kLive = QStringLiteral("sk-live-key");
const QString kAnalysis = QStringLiteral("sk-analysis-key");

// Returns the message ServiceEndpoint::make throws for this base and path, or an empty string when
// it accepts them; refusals() checks that error is not empty, so an accepted URL fails its row
// instead of passing it.
QString endpointError(const QString& base, const QString& path)
{
    try {
        ServiceEndpoint::make(base, path);
    } catch (const SidekinError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestReasoningProviderFactory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openAIServices();
    void deepSeek();
    void presetServices_data();
    void presetServices();
    void compatible();
    void refusals_data();
    void refusals();
};

// sharedOpenAI takes the live key and separateOpenAI takes the analysis key; model, effort,
// processing tier and the same transport object are passed through.
void TestReasoningProviderFactory::openAIServices()
{
    auto transport = std::make_shared<ScriptedTransport>();
    AppSettings settings;
    settings.reasoningService = ReasoningService::sharedOpenAI;
    settings.reasoningModel = QStringLiteral("gpt-6-luna");
    settings.reasoningEffort = QStringLiteral("high");
    settings.openAIProcessing = AnalysisProcessing::fast;

    auto made = ReasoningProviderFactory::make(settings, kLive, kAnalysis, transport);
    auto* shared = dynamic_cast<OpenAIReasoningProvider*>(made.get());
    QVERIFY(shared);
    QCOMPARE(shared->key, kLive); // the one OpenAI key shared with live transcription
    QCOMPARE(shared->model, QStringLiteral("gpt-6-luna"));
    QCOMPARE(shared->effort, QStringLiteral("high"));
    // Compared with settings.analysisProcessing() rather than the fast value set above, because
    // the factory passes the effective tier.
    QCOMPARE(shared->processing, settings.analysisProcessing());
    // Cast to the base pointer type so the two shared_ptrs compare directly; equality means the
    // provider holds this very transport instance.
    QCOMPARE(shared->transport, std::static_pointer_cast<HTTPTransport>(transport));

    settings.reasoningService = ReasoningService::separateOpenAI;
    made = ReasoningProviderFactory::make(settings, kLive, kAnalysis, transport);
    auto* separate = dynamic_cast<OpenAIReasoningProvider*>(made.get());
    QVERIFY(separate);
    QCOMPARE(separate->key, kAnalysis);

    // The tier sent is the effective one: a model without a fast tier gets the standard one.
    settings.reasoningModel = QStringLiteral("my-own-model");
    made = ReasoningProviderFactory::make(settings, kLive, kAnalysis, transport);
    QCOMPARE(dynamic_cast<OpenAIReasoningProvider*>(made.get())->processing, AnalysisProcessing::standard);
}

// DeepSeek uses the analysis key and a fixed endpoint, and is built as a ChatCompletionsProvider
// whose service is compatible; its effort is carried in deepSeekEffort and reaches the request
// body as reasoning_effort.
void TestReasoningProviderFactory::deepSeek()
{
    AppSettings settings;
    settings.reasoningService = ReasoningService::deepSeek;
    settings.deepSeekModel = QStringLiteral("deepseek-flash");
    settings.deepSeekEffort = QStringLiteral("high");
    auto made = ReasoningProviderFactory::make(settings, kLive, kAnalysis, std::make_shared<ScriptedTransport>());
    auto* provider = dynamic_cast<ChatCompletionsProvider*>(made.get());
    QVERIFY(provider);
    QCOMPARE(provider->key, kAnalysis);
    QCOMPARE(provider->endpoint, QUrl(QStringLiteral("https://api.deepseek.com/chat/completions")));
    QCOMPARE(provider->model, QStringLiteral("deepseek-flash"));
    QCOMPARE(provider->service, ReasoningService::compatible);
    QCOMPARE(provider->thinking, AnalysisThinking::modelDefault);
    QCOMPARE(provider->deepSeekEffort, std::optional<QString>(QStringLiteral("high")));
    const QJsonObject body = bodyOf(provider->httpRequest(answerRequest()).body);
    QCOMPARE(body.value("reasoning_effort").toString(), QStringLiteral("high"));
}

void TestReasoningProviderFactory::presetServices_data()
{
    QTest::addColumn<ReasoningService>("service");
    QTest::newRow("qwen") << ReasoningService::qwen;
    QTest::newRow("glm") << ReasoningService::glm;
    QTest::newRow("kimi") << ReasoningService::kimi;
}

// Only the connection matching the row is filled, so a factory that read another preset's
// connection would see default values and fail. The live key is nullopt, which shows these presets
// need only the analysis key.
void TestReasoningProviderFactory::presetServices()
{
    QFETCH(ReasoningService, service);
    AppSettings settings;
    settings.reasoningService = service;
    const AnalysisConnection connection{QStringLiteral("https://gateway.example.net/llm/v1/"),
                                        QStringLiteral("vendor-model-x"), AnalysisThinking::high};
    if (service == ReasoningService::qwen)
        settings.qwenConnection = connection;
    else if (service == ReasoningService::glm)
        settings.glmConnection = connection;
    else
        settings.kimiConnection = connection;

    auto made = ReasoningProviderFactory::make(settings, std::nullopt, kAnalysis, std::make_shared<ScriptedTransport>());
    auto* provider = dynamic_cast<ChatCompletionsProvider*>(made.get());
    QVERIFY(provider);
    QCOMPARE(provider->key, kAnalysis);
    QCOMPARE(provider->endpoint, ServiceEndpoint::make(connection.baseURL, QStringLiteral("chat/completions")));
    // The base path /llm/v1/ keeps its segments and chat/completions is appended after them,
    // giving /llm/v1/chat/completions.
    QCOMPARE(provider->endpoint.path(), QStringLiteral("/llm/v1/chat/completions"));
    QCOMPARE(provider->model, connection.model);
    QCOMPARE(provider->service, service);
    QCOMPARE(provider->thinking, AnalysisThinking::high);
    QCOMPARE(provider->deepSeekEffort, std::nullopt);
}

void TestReasoningProviderFactory::compatible()
{
    AppSettings settings;
    settings.reasoningService = ReasoningService::compatible;
    settings.compatibleBaseURL = QStringLiteral("https://llm.example.org/api");
    settings.compatiblePath = QStringLiteral("v2/chat");
    settings.compatibleModel = QString(); // refused when a request is built, not here
    auto made = ReasoningProviderFactory::make(settings, kLive, kAnalysis, std::make_shared<ScriptedTransport>());
    auto* provider = dynamic_cast<ChatCompletionsProvider*>(made.get());
    QVERIFY(provider);
    QCOMPARE(provider->endpoint, QUrl(QStringLiteral("https://llm.example.org/api/v2/chat")));
    QCOMPARE(provider->service, ReasoningService::compatible);
    QCOMPARE(provider->thinking, AnalysisThinking::modelDefault);
    QCOMPARE(provider->deepSeekEffort, std::nullopt);

    // Even with a DeepSeek model name and a DeepSeek effort set, the body has no thinking or
    // effort fields, so these fields follow the chosen service and not the model name.
    settings.compatibleModel = QStringLiteral("deepseek-flash");
    settings.deepSeekEffort = QStringLiteral("high"); // belongs to DeepSeek only
    made = ReasoningProviderFactory::make(settings, kLive, kAnalysis, std::make_shared<ScriptedTransport>());
    const QJsonObject body = bodyOf(dynamic_cast<ChatCompletionsProvider*>(made.get())->httpRequest(answerRequest()).body);
    QVERIFY(!body.contains("thinking"));
    QVERIFY(!body.contains("enable_thinking"));
    QVERIFY(!body.contains("reasoning_effort"));
}

// A null QVariant in a key column becomes nullopt (no key at all), while QVariant(QString()) is a
// key that is present but empty; both must give missingKeyMessage. baseURL is written to both
// qwenConnection and compatibleBaseURL, so one column serves either service.
void TestReasoningProviderFactory::refusals_data()
{
    QTest::addColumn<ReasoningService>("service");
    QTest::addColumn<QVariant>("liveKey");     // null: absent
    QTest::addColumn<QVariant>("analysisKey"); // null: absent
    QTest::addColumn<QString>("baseURL");      // for qwen and compatible
    QTest::addColumn<QString>("error");

    const QString missing = ChatCompletionsProvider::missingKeyMessage;
    const QString good = QStringLiteral("https://llm.example.org/v1");
    const QVariant absent;
    QTest::newRow("shared OpenAI uses only the live key")
        << ReasoningService::sharedOpenAI << absent << QVariant(kAnalysis) << good << missing;
    QTest::newRow("shared OpenAI with an empty live key")
        << ReasoningService::sharedOpenAI << QVariant(QString()) << QVariant(kAnalysis) << good << missing;
    QTest::newRow("separate OpenAI without its key")
        << ReasoningService::separateOpenAI << QVariant(kLive) << absent << good << missing;
    QTest::newRow("deepseek without a key") << ReasoningService::deepSeek << QVariant(kLive) << QVariant(QString())
                                            << good << missing;
    QTest::newRow("qwen over plain HTTP") << ReasoningService::qwen << absent << QVariant(kAnalysis)
                                          << "http://llm.example.org/v1"
                                          << endpointError("http://llm.example.org/v1", "chat/completions");
    QTest::newRow("compatible with credentials in the URL")
        << ReasoningService::compatible << absent << QVariant(kAnalysis) << "https://user:pw@llm.example.org/v1"
        << endpointError("https://user:pw@llm.example.org/v1", "chat/completions");
    // Both keys are absent and the URL would also be refused, yet the expected message is the
    // missing-key one, so the key check must run before the endpoint is built.
    QTest::newRow("the key is checked first") << ReasoningService::compatible << absent << absent
                                              << "https://user:pw@llm.example.org/v1" << missing;
}

void TestReasoningProviderFactory::refusals()
{
    QFETCH(ReasoningService, service);
    QFETCH(QVariant, liveKey);
    QFETCH(QVariant, analysisKey);
    QFETCH(QString, baseURL);
    QFETCH(QString, error);
    QVERIFY(!error.isEmpty());

    AppSettings settings;
    settings.reasoningService = service;
    settings.qwenConnection.baseURL = baseURL;
    settings.compatibleBaseURL = baseURL;
    settings.compatibleModel = QStringLiteral("m");
    // Maps a null QVariant to nullopt and anything else to its string, including the empty string.
    const auto key = [](const QVariant& value) {
        return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    };
    try {
        ReasoningProviderFactory::make(settings, key(liveKey), key(analysisKey), std::make_shared<ScriptedTransport>());
        // Reached only when make returns without throwing.
        QFAIL("a provider was made");
    } catch (const SidekinError& refused) {
        QCOMPARE(refused.message(), error);
    }
}

QTEST_GUILESS_MAIN(TestReasoningProviderFactory)
#include "tst_reasoningproviderfactory.moc"
