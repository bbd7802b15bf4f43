/*
 * Data-driven QTest cases that check how AppSettings turns each service's own fields into one
 * thinking level, processing tier, model choice, recommendation and route, and how writes go back
 * into those fields. Each row's settings come from `with`, which sets the service and then runs an
 * optional Setup lambda. The write and select tests copy the input, apply an `expect` Setup to the
 * copy, perform the operation on the original and compare the two whole objects, so any extra
 * field change fails. AnalysisConfigurations::ScopedTable installs a table of reference rows for
 * the length of a C++ scope, and processing, recommendation and selection results depend on which
 * table is active.
 */
#include "core/AnalysisConfigurations.h"
#include "core/AppSettings.h"

#include "support/AnalysisFixtures.h"

#include <QTest>

#include <functional>

using namespace cw;
using T = AnalysisThinking;
using P = AnalysisProcessing;
using S = ReasoningService;
using test::referenceRow;

using Setup = std::function<void(AppSettings&)>;
// Registering the std::function type lets QTest::addColumn<Setup> and QFETCH carry lambdas as a
// column.
Q_DECLARE_METATYPE(Setup)

namespace {

// The service is set before the lambda runs, so a lambda can still override it. An empty Setup,
// the default, is skipped because calling an empty std::function throws std::bad_function_call.
AppSettings with(S service, const Setup& setup = {})
{
    AppSettings s;
    s.reasoningService = service;
    if (setup)
        setup(s);
    return s;
}

} // namespace

class AnalysisSettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows pin the read mapping. For the OpenAI services, a missing or empty effort reads as low
    // and "none" reads as disabled, except on gpt-6.1-sol where "none" reads as low; an unknown
    // model reads as modelDefault. For deepSeek, the default reads disabled, "ultra" reads max and
    // "xhigh" reads high. A stored qwen high reads xhigh, a kimi model typed in capitals still
    // reads enabled, and glm ignores the kimi connection.
    void readThinking_data()
    {
        QTest::addColumn<AppSettings>("settings");
        QTest::addColumn<T>("expected");
        QTest::newRow("openai default") << with(S::sharedOpenAI) << T::low;
        QTest::newRow("openai none") << with(S::separateOpenAI, [](auto& s) { s.reasoningEffort = "none"; })
                                     << T::disabled;
        QTest::newRow("openai empty") << with(S::sharedOpenAI, [](auto& s) { s.reasoningEffort = ""; }) << T::low;
        QTest::newRow("openai 6.1 none") << with(S::sharedOpenAI, [](auto& s) {
            s.reasoningModel = "gpt-6.1-sol";
            s.reasoningEffort = "none";
        }) << T::low;
        QTest::newRow("openai unknown model") << with(S::sharedOpenAI, [](auto& s) { s.reasoningModel = "gpt-9"; })
                                              << T::modelDefault;
        QTest::newRow("deepseek default") << with(S::deepSeek) << T::disabled;
        QTest::newRow("deepseek ultra") << with(S::deepSeek, [](auto& s) { s.deepSeekEffort = "ultra"; }) << T::max;
        QTest::newRow("deepseek xhigh") << with(S::deepSeek, [](auto& s) { s.deepSeekEffort = "xhigh"; }) << T::high;
        QTest::newRow("qwen high") << with(S::qwen, [](auto& s) { s.qwenConnection.thinking = T::high; }) << T::xhigh;
        QTest::newRow("kimi typed in capitals") << with(S::kimi, [](auto& s) {
            s.kimiConnection.model = "Kimi-K2.6";
            s.kimiConnection.thinking = T::high;
        }) << T::enabled;
        QTest::newRow("glm reads its own connection") << with(S::glm, [](auto& s) {
            s.glmConnection.thinking = T::max;
            s.kimiConnection.thinking = T::low;
        }) << T::max;
        QTest::newRow("compatible") << with(S::compatible, [](auto& s) { s.compatibleModel = "gpt-6-sol"; })
                                    << T::modelDefault;
    }

    void readThinking()
    {
        QFETCH(AppSettings, settings);
        QFETCH(T, expected);
        QCOMPARE(settings.analysisThinking(), expected);
    }

    // An empty `expect` means the write must leave the settings untouched, as in the compatible
    // row.
    void writeThinking_data()
    {
        QTest::addColumn<AppSettings>("settings");
        QTest::addColumn<T>("written");
        QTest::addColumn<Setup>("expect"); // applied to the original to give the expected result
        // The written level is not stored as given. modelDefault stores "low"; disabled on
        // gpt-6.1-sol stores "low", matching the read row where "none" reads low there; any level
        // on an unknown model stores "". deepSeek medium stores "high" and modelDefault stores
        // "none"; qwen max stores xhigh; kimi low stores enabled.
        QTest::newRow("openai default level") << with(S::sharedOpenAI) << T::modelDefault
                                              << Setup([](auto& s) { s.reasoningEffort = "low"; });
        QTest::newRow("openai off") << with(S::separateOpenAI) << T::disabled
                                    << Setup([](auto& s) { s.reasoningEffort = "none"; });
        QTest::newRow("openai 6.1 off")
            << with(S::separateOpenAI, [](auto& s) { s.reasoningModel = "gpt-6.1-sol"; }) << T::disabled
            << Setup([](auto& s) { s.reasoningEffort = "low"; });
        QTest::newRow("openai unknown model")
            << with(S::sharedOpenAI, [](auto& s) { s.reasoningModel = "gpt-9"; }) << T::high
            << Setup([](auto& s) { s.reasoningEffort = ""; });
        QTest::newRow("deepseek medium") << with(S::deepSeek) << T::medium
                                         << Setup([](auto& s) { s.deepSeekEffort = "high"; });
        QTest::newRow("deepseek default level") << with(S::deepSeek, [](auto& s) { s.deepSeekEffort = "max"; })
                                                << T::modelDefault << Setup([](auto& s) { s.deepSeekEffort = "none"; });
        QTest::newRow("qwen max") << with(S::qwen) << T::max
                                  << Setup([](auto& s) { s.qwenConnection.thinking = T::xhigh; });
        QTest::newRow("kimi on") << with(S::kimi) << T::low
                                 << Setup([](auto& s) { s.kimiConnection.thinking = T::enabled; });
        QTest::newRow("compatible") << with(S::compatible) << T::high << Setup();
    }

    // The expected copy is taken before the write, so the expect lambda starts from the original
    // values.
    void writeThinking()
    {
        QFETCH(AppSettings, settings);
        QFETCH(T, written);
        QFETCH(Setup, expect);
        AppSettings expected = settings;
        if (expect)
            expect(expected);
        settings.setAnalysisThinking(written);
        QCOMPARE(settings, expected);
    }

    // Inside the empty table, no tier beyond standard is offered. A stored fast tier reads as
    // standard, and writing fast stores standard, overwriting the stored fast.
    void processingFollowsTheTable()
    {
        AppSettings s;
        s.openAIProcessing = P::fast;
        {
            AnalysisConfigurations::ScopedTable empty({});
            QCOMPARE(s.analysisProcessing(), P::standard);
            QVERIFY(!s.usesOpenAIFast());
            s.setAnalysisProcessing(P::fast);
            QCOMPARE(s.openAIProcessing, P::standard);
        }
        AnalysisConfigurations::ScopedTable table({
            referenceRow(1, S::separateOpenAI, "gpt-6-sol", T::low, P::standard),
            referenceRow(2, S::separateOpenAI, "gpt-6-sol", T::low, P::fast),
            referenceRow(3, S::separateOpenAI, "gpt-6-luna", T::low, P::ultrafast),
        });
        // This is reset because the write inside the empty-table scope replaced fast with
        // standard.
        s.openAIProcessing = P::fast;
        QCOMPARE(s.analysisProcessing(), P::fast);
        QVERIFY(s.usesOpenAIFast());
        // The default model has only standard and fast rows, so asking for ultrafast stores
        // standard rather than keeping the old fast.
        s.setAnalysisProcessing(P::ultrafast); // offered for Luna only
        QCOMPARE(s.openAIProcessing, P::standard);
        s.reasoningModel = "gpt-6-luna";
        s.setAnalysisProcessing(P::ultrafast);
        QCOMPARE(s.analysisProcessing(), P::ultrafast);

        // Other services always process at the standard tier and never store a tier.
        s.reasoningService = S::deepSeek;
        QCOMPARE(s.analysisProcessing(), P::standard);
        s.setAnalysisProcessing(P::standard);
        QCOMPARE(s.openAIProcessing, P::ultrafast);
    }

    // No ScopedTable is installed here. The model match ignores case, since GPT-6.1-Sol passes.
    // gpt-5 fails, and a non-OpenAI service fails even with a luna model.
    void fastTierSupport()
    {
        AppSettings s;
        QVERIFY(s.supportsOpenAIFast());
        s.reasoningModel = "GPT-6.1-Sol";
        QVERIFY(s.supportsOpenAIFast());
        s.reasoningModel = "gpt-5";
        QVERIFY(!s.supportsOpenAIFast());
        s.reasoningModel = "gpt-6-luna";
        s.reasoningService = S::deepSeek;
        QVERIFY(!s.supportsOpenAIFast());
    }

    // The default model is gpt-6-sol, so selecting it again must not rewrite the effort, even one
    // the model does not accept.
    void selectingTheCurrentModelChangesNothing()
    {
        AppSettings s;
        s.reasoningEffort = "medium-rare"; // not accepted by the model, and still left alone
        const AppSettings before = s;
        s.selectAnalysisModel("gpt-6-sol");
        QCOMPARE(s, before);
    }

    // Selecting a different model resets thinking for that service. Luna gets "low" while the
    // stored processing tier stays fast; unknown OpenAI and deepSeek models get an empty effort;
    // kimi and glm get low. Compatible only takes the model name.
    void selectingAModel_data()
    {
        QTest::addColumn<AppSettings>("settings");
        QTest::addColumn<QString>("model");
        QTest::addColumn<Setup>("expect");
        QTest::newRow("openai luna")
            << with(S::sharedOpenAI, [](auto& s) {
                   s.reasoningEffort = "max";
                   s.openAIProcessing = P::fast;
               })
            << "gpt-6-luna" << Setup([](auto& s) {
                   s.reasoningModel = "gpt-6-luna";
                   s.reasoningEffort = "low"; // the tier stays as stored
               });
        QTest::newRow("openai unknown") << with(S::separateOpenAI) << "o9"
                                        << Setup([](auto& s) {
                                               s.reasoningModel = "o9";
                                               s.reasoningEffort = "";
                                           });
        QTest::newRow("kimi k3") << with(S::kimi) << "kimi-k3" << Setup([](auto& s) {
            s.kimiConnection.model = "kimi-k3";
            s.kimiConnection.thinking = T::low;
        });
        QTest::newRow("glm flash") << with(S::glm, [](auto& s) { s.glmConnection.thinking = T::max; })
                                   << "glm-5.3-flash" << Setup([](auto& s) {
                                          s.glmConnection.model = "glm-5.3-flash";
                                          s.glmConnection.thinking = T::low;
                                      });
        QTest::newRow("deepseek other") << with(S::deepSeek) << "deepseek-pro" << Setup([](auto& s) {
            s.deepSeekModel = "deepseek-pro";
            s.deepSeekEffort = "";
        });
        QTest::newRow("compatible") << with(S::compatible) << "llama" << Setup([](auto& s) { s.compatibleModel = "llama"; });
    }

    // Every row supplies a non-empty Setup, so expect is called without a check here.
    void selectingAModel()
    {
        QFETCH(AppSettings, settings);
        QFETCH(QString, model);
        QFETCH(Setup, expect);
        AppSettings expected = settings;
        expect(expected);
        settings.selectAnalysisModel(model);
        QCOMPARE(settings, expected);
    }

    // These are the model and thinking level each service is expected to end on after the
    // recommendation is applied.
    void recommendation_data()
    {
        QTest::addColumn<S>("service");
        QTest::addColumn<QString>("model");
        QTest::addColumn<T>("thinking");
        QTest::newRow("openai") << S::sharedOpenAI << "gpt-6-sol" << T::low;
        QTest::newRow("separate openai") << S::separateOpenAI << "gpt-6-sol" << T::low;
        QTest::newRow("deepseek") << S::deepSeek << "deepseek-flash" << T::disabled;
        QTest::newRow("qwen") << S::qwen << "qwen3.8-flash" << T::disabled;
        QTest::newRow("glm") << S::glm << "glm-5.3-flashx" << T::low;
        QTest::newRow("kimi") << S::kimi << "kimi-k2.6" << T::disabled;
    }

    // Every service's fields are set away from its recommendation, so selectAnalysisService alone
    // must not count as recommended. The only table row names luna at fast, yet the recommendation
    // still ends at standard and resets openAIProcessing for the OpenAI services. A fresh object
    // using selectRecommendedAnalysisService must reach a recommended state too.
    void recommendation()
    {
        QFETCH(S, service);
        QFETCH(QString, model);
        QFETCH(T, thinking);
        AnalysisConfigurations::ScopedTable table({referenceRow(1, S::separateOpenAI, "gpt-6-luna", T::low, P::fast)});
        AppSettings s;
        s.reasoningModel = "gpt-6-luna";
        s.reasoningEffort = "high";
        s.openAIProcessing = P::fast;
        s.deepSeekModel = "deepseek-pro";
        s.deepSeekEffort = "max";
        s.qwenConnection.model = s.glmConnection.model = s.kimiConnection.model = "custom";
        s.qwenConnection.thinking = s.glmConnection.thinking = s.kimiConnection.thinking = T::high;
        s.selectAnalysisService(service);
        QVERIFY(!s.usesRecommendedAnalysis());

        s.applyAnalysisRecommendation();
        QCOMPARE(s.analysisModel(), model);
        QCOMPARE(s.analysisThinking(), thinking);
        QCOMPARE(s.analysisProcessing(), P::standard);
        if (isOpenAI(service))
            QCOMPARE(s.openAIProcessing, P::standard);
        QVERIFY(s.usesRecommendedAnalysis());

        AppSettings other;
        other.selectRecommendedAnalysisService(service);
        QCOMPARE(other.reasoningService, service);
        QVERIFY(other.usesRecommendedAnalysis());
    }

    // For compatible, recommending changes only the service and keeps the high effort, and the
    // result never counts as recommended.
    void recommendationLeavesCompatibleAlone()
    {
        AppSettings s;
        s.reasoningEffort = "high";
        s.selectRecommendedAnalysisService(S::compatible);
        AppSettings expected;
        expected.reasoningEffort = "high";
        expected.reasoningService = S::compatible;
        QCOMPARE(s, expected);
        QVERIFY(!s.usesRecommendedAnalysis());
    }

    // The table row itself is at fast, yet the fast tier makes the settings not recommended. A
    // model id that differs only in case also fails, because the comparison is exact.
    void recommendedAnalysisNeedsStandardTier()
    {
        AnalysisConfigurations::ScopedTable table({referenceRow(1, S::separateOpenAI, "gpt-6-sol", T::low, P::fast)});
        AppSettings s;
        QVERIFY(s.usesRecommendedAnalysis());
        s.openAIProcessing = P::fast;
        QVERIFY(!s.usesRecommendedAnalysis());
        s.openAIProcessing = P::standard;
        s.reasoningModel = "GPT-6-SOL"; // the same model, but not the recommended id as written
        QVERIFY(!s.usesRecommendedAnalysis());
    }

    // Comparing the whole object with a default plus the new service proves that no other field
    // moved.
    void selectingAServiceChangesOnlyTheService()
    {
        AppSettings s;
        s.selectAnalysisService(S::glm);
        AppSettings expected;
        expected.reasoningService = S::glm;
        QCOMPARE(s, expected);
    }

    // Preset connections give the -cn routes, and the international base URLs give -intl. Host
    // case and an explicit port 443 still match. Another port, the http scheme, an unknown host,
    // another path or qwen pointed at glm's base URL give no route, and compatible gives none even
    // on a known host.
    void routes_data()
    {
        QTest::addColumn<AppSettings>("settings");
        QTest::addColumn<QString>("route"); // empty: none
        QTest::newRow("shared openai") << with(S::sharedOpenAI) << "openai";
        QTest::newRow("separate openai") << with(S::separateOpenAI) << "openai";
        QTest::newRow("deepseek") << with(S::deepSeek) << "deepseek";
        QTest::newRow("qwen preset") << with(S::qwen) << "qwen-cn";
        QTest::newRow("glm preset") << with(S::glm) << "glm-cn";
        QTest::newRow("kimi preset") << with(S::kimi) << "kimi-cn";
        QTest::newRow("compatible") << with(S::compatible, [](auto& s) {
            s.compatibleBaseURL = "https://api.moonshot.cn/v1";
        }) << "";
        QTest::newRow("kimi international") << with(S::kimi, [](auto& s) {
            s.kimiConnection.baseURL = "https://api.moonshot.ai/v1";
        }) << "kimi-intl";
        QTest::newRow("qwen international") << with(S::qwen, [](auto& s) {
            s.qwenConnection.baseURL = "https://dashscope-intl.aliyuncs.com/compatible-mode/v1/";
        }) << "qwen-intl";
        QTest::newRow("glm international") << with(S::glm, [](auto& s) {
            s.glmConnection.baseURL = "https://api.z.ai/api/paas/v4";
        }) << "glm-intl";
        QTest::newRow("host case and port 443") << with(S::kimi, [](auto& s) {
            s.kimiConnection.baseURL = "HTTPS://API.Moonshot.CN:443/v1";
        }) << "kimi-cn";
        QTest::newRow("other port") << with(S::kimi, [](auto& s) {
            s.kimiConnection.baseURL = "https://api.moonshot.cn:8443/v1";
        }) << "";
        QTest::newRow("rejected url") << with(S::glm, [](auto& s) {
            s.glmConnection.baseURL = "http://open.bigmodel.cn/api/paas/v4";
        }) << "";
        QTest::newRow("unknown host") << with(S::qwen, [](auto& s) {
            s.qwenConnection.baseURL = "https://proxy.example.com/compatible-mode/v1";
        }) << "";
        QTest::newRow("other path") << with(S::kimi, [](auto& s) { s.kimiConnection.baseURL = "https://api.moonshot.cn/v2"; })
                                    << "";
        QTest::newRow("qwen at glm") << with(S::qwen, [](auto& s) {
            s.qwenConnection.baseURL = AnalysisConnection::glm().baseURL;
        }) << "";
    }

    // value_or folds "no route" into an empty string, so one QString column covers both outcomes.
    void routes()
    {
        QFETCH(AppSettings, settings);
        QFETCH(QString, route);
        QCOMPARE(settings.analysisStandardRoute().value_or(QString()), route);
    }

    // deepSeek has no preset connection, and setting one is ignored, which the comparison with a
    // plain deepSeek object shows. For kimi, the default connection is returned. Writing nullopt
    // leaves that default in place, while writing a custom connection changes only kimiConnection
    // and leaves qwen and glm at their defaults.
    void presetConnection()
    {
        AppSettings s;
        s.reasoningService = S::deepSeek;
        QCOMPARE(s.presetConnection(), std::nullopt);
        const AnalysisConnection custom{"https://api.moonshot.ai/v1", "kimi-k3", T::max};
        s.setPresetConnection(custom);
        QCOMPARE(s, with(S::deepSeek));

        s.reasoningService = S::kimi;
        QCOMPARE(s.presetConnection(), AnalysisConnection::kimi());
        s.setPresetConnection(std::nullopt);
        QCOMPARE(s.kimiConnection, AnalysisConnection::kimi());
        s.setPresetConnection(custom);
        QCOMPARE(s.kimiConnection, custom);
        QCOMPARE(s.qwenConnection, AnalysisConnection::qwen());
        QCOMPARE(s.glmConnection, AnalysisConnection::glm());
        QCOMPARE(s.presetConnection(), custom);
    }

    // The table is searched in order. The default settings match both row 3 and row 4, and row 3
    // comes back, so the earlier row wins. The fast tier selects row 2, and a model id in other
    // case matches nothing.
    void referenceRowOfTheSettings()
    {
        auto compatibleRow = referenceRow(1, S::compatible, "my-model", T::modelDefault);
        auto solFast = referenceRow(2, S::separateOpenAI, "gpt-6-sol", T::low, P::fast);
        auto solLowFirst = referenceRow(3, S::glm, "gpt-6-sol", T::low); // service is not compared
        auto solLowSecond = referenceRow(4, S::separateOpenAI, "gpt-6-sol", T::low);
        auto kimi = referenceRow(5, S::kimi, "kimi-k2.6", T::disabled);
        AnalysisConfigurations::ScopedTable table({compatibleRow, solFast, solLowFirst, solLowSecond, kimi});

        AppSettings s;
        QCOMPARE(AnalysisConfigurations::selection(s), solLowFirst);
        s.openAIProcessing = P::fast;
        QCOMPARE(AnalysisConfigurations::selection(s), solFast);
        s.reasoningModel = "GPT-6-SOL"; // rows are matched on the stored model exactly
        QCOMPARE(AnalysisConfigurations::selection(s), std::nullopt);

        // The kimi row matches at the international URL but not at an unknown host. The compatible
        // settings below match no row even though compatibleRow uses the same model.
        s = with(S::kimi, [](auto& s) { s.kimiConnection.baseURL = "https://api.moonshot.ai/v1"; });
        QCOMPARE(AnalysisConfigurations::selection(s), kimi);
        s.kimiConnection.baseURL = "https://kimi.example.com/v1";
        QCOMPARE(AnalysisConfigurations::selection(s), std::nullopt);

        s = with(S::compatible, [](auto& s) {
            s.compatibleBaseURL = "https://llm.example.com/v1";
            s.compatibleModel = "my-model";
        });
        QCOMPARE(AnalysisConfigurations::selection(s), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AnalysisSettingsTest)
#include "tst_analysissettings.moc"
