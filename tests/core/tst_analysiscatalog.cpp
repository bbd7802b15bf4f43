/*
 * Qt Test suite that pins down the static analysis-model catalog and its neighbours: which models
 * each ReasoningService offers, how ids are looked up, how requested or stored thinking levels are
 * coerced to what a model accepts, the texts shown for thinking and processing options, the
 * connection presets and route table, JSON round-tripping of a connection, endpoint building and
 * the vendor links. Data-driven checks pair a `_data` slot, which declares columns and rows, with
 * the slot of the same name, which QFETCHes one row; QTest runs that slot once per row. The slots
 * share no state: each reads only what static catalog functions return.
 */
#include "core/AnalysisConnection.h"
#include "core/AnalysisModelCatalog.h"
#include "core/AnalysisProcessing.h"
#include "core/AnalysisThinking.h"
#include "core/L10n.h"
#include "core/ServiceEndpoint.h"
#include "core/SidekinError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace cw;
using T = AnalysisThinking;
using S = ReasoningService;

// These declarations let QTest::addColumn and QFETCH hold the two enums as test data, which stores
// each cell as a QVariant.
Q_DECLARE_METATYPE(cw::AnalysisThinking)
Q_DECLARE_METATYPE(cw::ReasoningService)

namespace {

// Maps models to their ids in input order, so comparing against a QStringList checks both which
// models there are and their order; an empty list gives an empty list.
QStringList ids(const QList<AnalysisModel>& models)
{
    QStringList result;
    for (const auto& model : models)
        result << model.id;
    return result;
}

} // namespace

class AnalysisCatalogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelsPerService()
    {
        const QStringList openAI{"gpt-6-luna", "gpt-6-sol", "gpt-6.1-sol"};
        QCOMPARE(ids(AnalysisModelCatalog::models(S::sharedOpenAI)), openAI);
        // Both OpenAI service values return the same list, and the loop below shows each entry
        // carries separateOpenAI even when asked for through sharedOpenAI.
        QCOMPARE(AnalysisModelCatalog::models(S::sharedOpenAI), AnalysisModelCatalog::models(S::separateOpenAI));
        for (const auto& model : AnalysisModelCatalog::models(S::sharedOpenAI))
            QCOMPARE(model.service, S::separateOpenAI);
        QCOMPARE(ids(AnalysisModelCatalog::models(S::deepSeek)), QStringList{"deepseek-flash"});
        QCOMPARE(ids(AnalysisModelCatalog::models(S::glm)), (QStringList{"glm-5.3-flash", "glm-5.3-flashx"}));
        QCOMPARE(ids(AnalysisModelCatalog::models(S::kimi)), (QStringList{"kimi-k2.6", "kimi-k3"}));
        // The compatible service has no catalog entries, because its model id comes from the user.
        QVERIFY(AnalysisModelCatalog::models(S::compatible).isEmpty());
        // The counts here are 3 + 1 + 2 + 2 = 8, and the qwen model checked later makes 9. So
        // all() lists the OpenAI models once, not once per OpenAI service value.
        QCOMPARE(AnalysisModelCatalog::all().size(), 9);
        // Ids are stored in lower case, which the case-insensitive lookups below depend on.
        for (const auto& model : AnalysisModelCatalog::all())
            QCOMPARE(model.id, model.id.toLower());
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<S>("service");
        // An empty expected id means model() must find nothing.
        QTest::addColumn<QString>("found"); // empty: none
        QTest::newRow("exact") << "gpt-6-sol" << S::sharedOpenAI << "gpt-6-sol";
        // Surrounding blanks, a newline included, are trimmed and case is folded before matching.
        QTest::newRow("capitals and blanks") << " GPT-6-Sol\n" << S::separateOpenAI << "gpt-6-sol";
        QTest::newRow("other service") << "gpt-6-sol" << S::deepSeek << "";
        QTest::newRow("kimi capitals") << "Kimi-K2.6" << S::kimi << "kimi-k2.6";
        // Only the ends are trimmed: a blank inside the id prevents a match.
        QTest::newRow("inner blank") << "gpt-6 -sol" << S::sharedOpenAI << "";
        QTest::newRow("compatible") << "gpt-6-sol" << S::compatible << "";
    }

    void lookup()
    {
        QFETCH(QString, id);
        QFETCH(S, service);
        QFETCH(QString, found);
        // The result tests false when nothing matches, so the comparison maps that case to an
        // empty string.
        const auto model = AnalysisModelCatalog::model(id, service);
        QCOMPARE(model ? model->id : QString(), found);
    }

    void recommendedModels()
    {
        // Turns a missing recommendation into an empty string so that one comparison covers both
        // cases.
        const auto id = [](S s) {
            const auto m = AnalysisModelCatalog::recommended(s);
            return m ? m->id : QString();
        };
        QCOMPARE(id(S::sharedOpenAI), QStringLiteral("gpt-6-sol"));
        QCOMPARE(id(S::separateOpenAI), QStringLiteral("gpt-6-sol"));
        QCOMPARE(id(S::deepSeek), QStringLiteral("deepseek-flash"));
        QCOMPARE(id(S::qwen), QStringLiteral("qwen3.8-flash"));
        QCOMPARE(id(S::glm), QStringLiteral("glm-5.3-flashx"));
        QCOMPARE(id(S::kimi), QStringLiteral("kimi-k2.6"));
        // With no catalog models, compatible has nothing to recommend.
        QVERIFY(!AnalysisModelCatalog::recommended(S::compatible));
        // Each model also carries its own recommended thinking level, here low for kimi-k3 and
        // disabled for the qwen model.
        QCOMPARE(AnalysisModelCatalog::model("kimi-k3", S::kimi)->recommendedThinking(), T::low);
        QCOMPARE(AnalysisModelCatalog::model("qwen3.8-flash", S::qwen)->recommendedThinking(), T::disabled);
    }

    // Rows coerce a requested level to one the model accepts. A level the model takes stays.
    // Otherwise it moves to a level the model does offer: for the qwen model, high and max become
    // xhigh; for deepseek-flash, medium and xhigh become high. Models that cannot turn thinking
    // off get low in place of disabled.
    void normalizedThinking_data()
    {
        QTest::addColumn<T>("thinking");
        QTest::addColumn<QString>("model");
        QTest::addColumn<S>("service");
        QTest::addColumn<T>("expected");
        QTest::newRow("accepted stays") << T::high << "gpt-6-sol" << S::sharedOpenAI << T::high;
        QTest::newRow("qwen high") << T::high << "qwen3.8-flash" << S::qwen << T::xhigh;
        QTest::newRow("qwen max") << T::max << "qwen3.8-flash" << S::qwen << T::xhigh;
        QTest::newRow("qwen enabled") << T::enabled << "qwen3.8-flash" << S::qwen << T::disabled;
        // For these models modelDefault is not kept; it becomes disabled.
        QTest::newRow("qwen default") << T::modelDefault << "qwen3.8-flash" << S::qwen << T::disabled;
        QTest::newRow("deepseek medium") << T::medium << "deepseek-flash" << S::deepSeek << T::high;
        QTest::newRow("deepseek xhigh") << T::xhigh << "deepseek-flash" << S::deepSeek << T::high;
        QTest::newRow("deepseek default") << T::modelDefault << "deepseek-flash" << S::deepSeek << T::disabled;
        QTest::newRow("deepseek enabled") << T::enabled << "deepseek-flash" << S::deepSeek << T::disabled;
        // kimi-k2.6 has only on and off, so every effort level collapses to enabled.
        QTest::newRow("kimi low") << T::low << "kimi-k2.6" << S::kimi << T::enabled;
        QTest::newRow("kimi high") << T::high << "kimi-k2.6" << S::kimi << T::enabled;
        QTest::newRow("kimi max") << T::max << "kimi-k2.6" << S::kimi << T::enabled;
        QTest::newRow("kimi default") << T::modelDefault << "kimi-k2.6" << S::kimi << T::disabled;
        // The same model written by hand in capitals is the same model.
        QTest::newRow("kimi capitals") << T::high << "Kimi-K2.6" << S::kimi << T::enabled;
        // Blanks around the id are trimmed, as in lookup.
        QTest::newRow("kimi padded") << T::max << " kimi-k2.6 " << S::kimi << T::enabled;
        QTest::newRow("kimi k3 high") << T::high << "kimi-k3" << S::kimi << T::high;
        // kimi-k3 does not accept disabled, so the lowest effort, low, is used instead.
        QTest::newRow("kimi k3 disabled") << T::disabled << "kimi-k3" << S::kimi << T::low;
        QTest::newRow("gpt 6.1 disabled") << T::disabled << "gpt-6.1-sol" << S::separateOpenAI << T::low;
        QTest::newRow("glm enabled") << T::enabled << "glm-5.3-flashx" << S::glm << T::low;
        // With no catalog entry to consult, the only safe answer is modelDefault; a known id under
        // the wrong service is treated the same way.
        QTest::newRow("unknown model") << T::high << "my-model" << S::compatible << T::modelDefault;
        QTest::newRow("model of other service") << T::low << "gpt-6-sol" << S::kimi << T::modelDefault;
    }

    void normalizedThinking()
    {
        QFETCH(T, thinking);
        QFETCH(QString, model);
        QFETCH(S, service);
        QFETCH(T, expected);
        QCOMPARE(AnalysisModelCatalog::normalized(thinking, model, service), expected);
    }

    // Same coercion, but starting from saved text rather than a value. "none" is the stored text
    // of disabled.
    void normalizedStoredEffort_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("model");
        QTest::addColumn<S>("service");
        QTest::addColumn<T>("expected");
        QTest::newRow("none") << "none" << "gpt-6-sol" << S::sharedOpenAI << T::disabled;
        QTest::newRow("empty") << "" << "gpt-6-sol" << S::sharedOpenAI << T::low;
        // "minimal" is not a raw value, yet the rows read it as low for most models and as
        // disabled for kimi-k2.6, which has no low.
        QTest::newRow("minimal deepseek") << "minimal" << "deepseek-flash" << S::deepSeek << T::low;
        QTest::newRow("minimal qwen") << "minimal" << "qwen3.8-flash" << S::qwen << T::low;
        QTest::newRow("minimal openai") << "minimal" << "gpt-6-sol" << S::sharedOpenAI << T::low;
        QTest::newRow("minimal kimi") << "minimal" << "kimi-k2.6" << S::kimi << T::disabled;
        // "ultra" becomes max only where the model offers max; for gpt-6-sol it falls to low, as
        // unreadable text does.
        QTest::newRow("ultra deepseek") << "ultra" << "deepseek-flash" << S::deepSeek << T::max;
        QTest::newRow("ultra openai") << "ultra" << "gpt-6-sol" << S::sharedOpenAI << T::low;
        QTest::newRow("raw value") << "xhigh" << "gpt-6-sol" << S::sharedOpenAI << T::xhigh;
        QTest::newRow("raw disabled") << "disabled" << "deepseek-flash" << S::deepSeek << T::disabled;
        // Parsing is case-sensitive: "HIGH" is unreadable and ends at low, unlike model ids, which
        // are case-folded.
        QTest::newRow("case matters") << "HIGH" << "gpt-6-sol" << S::sharedOpenAI << T::low;
        QTest::newRow("unknown model") << "high" << "custom" << S::compatible << T::modelDefault;
    }

    void normalizedStoredEffort()
    {
        QFETCH(QString, stored);
        QFETCH(QString, model);
        QFETCH(S, service);
        QFETCH(T, expected);
        QCOMPARE(AnalysisModelCatalog::normalized(stored, model, service), expected);
    }

    void thinkingTexts()
    {
        // "auto" is not a raw value of any of the 8 thinking cases.
        QCOMPARE(fromRawValue<T>(QStringView(u"auto")), std::nullopt);
        QCOMPARE(allCases<T>().size(), std::size_t(8));
        QCOMPARE(referenceKey(T::disabled), QStringLiteral("none"));
        QCOMPARE(referenceKey(T::modelDefault), QStringLiteral("modelDefault"));
        // modelDefault is saved as an empty string, while disabled is saved as "none", its
        // reference key.
        QCOMPARE(storedText(T::modelDefault), QString());
        QCOMPARE(storedText(T::disabled), QStringLiteral("none"));
        QCOMPARE(storedText(T::xhigh), QStringLiteral("xhigh"));
        // enabled means thinking on without an effort level, so it has no effort string, unlike
        // max.
        QCOMPARE(effort(T::enabled), std::nullopt);
        QCOMPARE(effort(T::max), QStringLiteral("max"));
        QCOMPARE(label(T::max), QStringLiteral("Maximum"));
        QCOMPARE(menuName(T::modelDefault), QStringLiteral("Default"));
        // Advanced levels start at medium; low is not one of them.
        QVERIFY(!isAdvanced(T::low));
        QVERIFY(isAdvanced(T::medium));

        QCOMPARE(displayName(T::disabled, AppLanguage::english), QStringLiteral("Off"));
        QCOMPARE(displayName(T::disabled, AppLanguage::simplifiedChinese), QStringLiteral("Off · 关闭思考"));
        // The traditional Chinese label is derived from the simplified one by conversion; the next
        // line pins the converted result as a literal, so a change in either path shows up.
        QCOMPARE(displayName(T::disabled, AppLanguage::traditionalChinese),
                 traditionalFromSimplified(QStringLiteral("Off · 关闭思考")).value());
        QCOMPARE(displayName(T::disabled, AppLanguage::traditionalChinese), QStringLiteral("Off · 關閉思考"));
        // Effort labels such as "High" are left untranslated in every language.
        for (auto language : allCases<AppLanguage>())
            QCOMPARE(displayName(T::high, language), QStringLiteral("High"));

        QCOMPARE(name(AnalysisProcessing::ultrafast), QStringLiteral("Ultrafast"));
        // The standard setting is sent as "default", not as its own name.
        QCOMPARE(wireValue(AnalysisProcessing::standard), QStringLiteral("default"));
        QCOMPARE(wireValue(AnalysisProcessing::fast), QStringLiteral("fast"));
    }

    // Pickers show these through the interface-text table, so each must be one of its keys.
    void pickerTextsAreTranslated()
    {
        // If a label had no table entry, L10n::text would need to return it unchanged for the
        // check to fail, and qPrintable names the text that failed.
        QStringList shown;
        for (auto thinking : allCases<T>())
            shown << label(thinking) << menuName(thinking);
        for (auto processing : allCases<AnalysisProcessing>())
            shown << name(processing);
        for (const QString& text : shown)
            QVERIFY2(L10n::text(text, AppLanguage::simplifiedChinese) != text, qPrintable(text));
    }

    void serviceTexts()
    {
        // Tags join items with a middle dot (U+00B7).
        QCOMPARE(AnalysisModelCatalog::tags(S::deepSeek, AppLanguage::english),
                 QStringLiteral("Chinese-friendly \u00B7 Low cost"));
        // The two OpenAI service values share their tags.
        QCOMPARE(AnalysisModelCatalog::tags(S::sharedOpenAI, AppLanguage::simplifiedChinese),
                 AnalysisModelCatalog::tags(S::separateOpenAI, AppLanguage::simplifiedChinese));
        QCOMPARE(AnalysisModelCatalog::description(S::compatible, AppLanguage::simplifiedChinese),
                 QStringLiteral("使用服务商提供的模型 ID 与接口地址。"));
        // Every service needs a description and tags in both English and simplified Chinese.
        for (auto service : allCases<S>())
            for (auto language : {AppLanguage::english, AppLanguage::simplifiedChinese})
                QVERIFY(!AnalysisModelCatalog::description(service, language).isEmpty()
                        && !AnalysisModelCatalog::tags(service, language).isEmpty());
    }

    void thinkingModesOfAService()
    {
        // kimi-k2.6 offers only off and on, matching the coercion rows above.
        QCOMPARE(availableThinkingModes(S::kimi, "kimi-k2.6"), (QList<T>{T::disabled, T::enabled}));
        QCOMPARE(availableThinkingModes(S::compatible, "anything"), QList<T>{T::modelDefault});
        // A model id that belongs to another service, like an unknown id, leaves only
        // modelDefault.
        QCOMPARE(availableThinkingModes(S::kimi, "glm-5.3-flash"), QList<T>{T::modelDefault});
        // The default lookup folds case, as model lookup does.
        QCOMPARE(defaultThinking(S::deepSeek, "DeepSeek-Flash"), T::disabled);
        QCOMPARE(defaultThinking(S::glm, "glm-5.3-flash"), T::low);
        // An id missing from the catalog has modelDefault as its default.
        QCOMPARE(defaultThinking(S::glm, "glm-9"), T::modelDefault);
    }

    void presets()
    {
        // Presets are returned by const reference; the pointers stored below depend on those
        // objects staying alive after the call.
        const AnalysisConnection& qwen = AnalysisConnection::qwen();
        QCOMPARE(qwen.model, QStringLiteral("qwen3.8-flash"));
        QCOMPARE(qwen.thinking, T::disabled);
        // Only the path is compared, so the host is not fixed by this test.
        QCOMPARE(QUrl(qwen.baseURL).path(), QStringLiteral("/compatible-mode/v1"));
        QCOMPARE(AnalysisConnection::glm().model, QStringLiteral("glm-5.3-flashx"));
        QCOMPARE(AnalysisConnection::glm().thinking, T::low);
        QCOMPARE(QUrl(AnalysisConnection::glm().baseURL).path(), QStringLiteral("/api/paas/v4"));
        QCOMPARE(AnalysisConnection::kimi().model, QStringLiteral("kimi-k2.6"));
        QCOMPARE(AnalysisConnection::kimi().thinking, T::disabled);
        QCOMPARE(QUrl(AnalysisConnection::kimi().baseURL).path(), QStringLiteral("/v1"));

        // Every preset is a valid endpoint whose route is its own mainland-China route.
        const QList<std::pair<const AnalysisConnection*, QString>> cases{
            {&AnalysisConnection::qwen(), "qwen-cn"},
            {&AnalysisConnection::glm(), "glm-cn"},
            {&AnalysisConnection::kimi(), "kimi-cn"},
        };
        for (const auto& [connection, route] : cases) {
            // Comparing the first 8 characters requires a lower-case https scheme written out in
            // the preset itself.
            QCOMPARE(connection->baseURL.left(8), QStringLiteral("https://"));
            // The route is found by the fully encoded endpoint string, so the preset must encode
            // to exactly its table entry.
            QCOMPARE(analysisRoute(connection->endpoint().toString(QUrl::FullyEncoded)), route);
        }
    }

    void routeTable()
    {
        // The table has 6 entries: a cn route and an intl route for each of the three preset
        // services.
        const auto table = analysisRouteTable();
        QCOMPARE(table.size(), 6);
        QStringList routes;
        for (const auto& [route, endpoint] : table) {
            routes << route;
            // Each entry is already in the form the endpoint builder produces.
            const QString base = endpoint.chopped(QStringLiteral("/chat/completions").size());
            QCOMPARE(ServiceEndpoint::make(base, "chat/completions").toString(QUrl::FullyEncoded), endpoint);
        }
        QCOMPARE(routes, (QStringList{"qwen-cn", "qwen-intl", "glm-cn", "glm-intl", "kimi-cn", "kimi-intl"}));
        QCOMPARE(analysisRoute(QStringLiteral("https://api.moonshot.ai/v1/chat/completions")), QStringLiteral("kimi-intl"));
        // Matching is on the exact string, so a trailing slash finds no route.
        QCOMPARE(analysisRoute(QStringLiteral("https://api.moonshot.ai/v1/chat/completions/")), std::nullopt);
    }

    void connectionDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        // Unknown keys such as "extra" are ignored.
        QTest::newRow("complete") << QByteArray("{\"baseURL\":\"https://x\",\"model\":\"m\",\"thinking\":\"low\",\"extra\":1}")
                                  << true;
        // baseURL, model and thinking are all required strings; a missing, null or numeric value
        // makes the document unreadable.
        QTest::newRow("no thinking") << QByteArray("{\"baseURL\":\"https://x\",\"model\":\"m\"}") << false;
        // thinking must parse as a raw value, and "auto" does not.
        QTest::newRow("thinking auto") << QByteArray("{\"baseURL\":\"https://x\",\"model\":\"m\",\"thinking\":\"auto\"}")
                                       << false;
        QTest::newRow("null model") << QByteArray("{\"baseURL\":\"https://x\",\"model\":null,\"thinking\":\"low\"}") << false;
        QTest::newRow("no base") << QByteArray("{\"model\":\"m\",\"thinking\":\"low\"}") << false;
        QTest::newRow("number model") << QByteArray("{\"baseURL\":\"https://x\",\"model\":5,\"thinking\":\"low\"}") << false;
    }

    void connectionDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        const auto connection = AnalysisConnection::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(connection.has_value(), readable);
        // A readable connection must survive toJson and fromJson unchanged, which requires
        // equality on the whole connection.
        if (connection)
            QCOMPARE(AnalysisConnection::fromJson(connection->toJson()), connection);
    }

    void connectionEndpoint()
    {
        // The builder lower-cases the host, drops the default port 443 and the trailing slash,
        // then appends chat/completions, giving the string compared below.
        const AnalysisConnection connection{"https://API.Moonshot.cn:443/v1/", "kimi-k3", T::low};
        QCOMPARE(connection.endpoint().toString(), QStringLiteral("https://api.moonshot.cn/v1/chat/completions"));
        const AnalysisConnection bad{"http://api.moonshot.cn/v1", "kimi-k3", T::low};
        // A plain http base URL is rejected with a SidekinError rather than a URL.
        QVERIFY_THROWS_EXCEPTION(SidekinError, bad.endpoint());
    }

    void vendorLinks()
    {
        // Only the three route-table services count as presets; deepSeek, compatible and the
        // OpenAI services do not.
        QVERIFY(isPreset(S::qwen) && isPreset(S::glm) && isPreset(S::kimi));
        QVERIFY(!isPreset(S::deepSeek) && !isPreset(S::compatible) && !isPreset(S::sharedOpenAI));
        QCOMPARE(QUrl(*pricingURL(S::sharedOpenAI)).path(), QStringLiteral("/api/docs/models"));
        // Both OpenAI service values link to the same pricing page.
        QCOMPARE(pricingURL(S::sharedOpenAI), pricingURL(S::separateOpenAI));
        QCOMPARE(QUrl(*pricingURL(S::deepSeek)).path(), QStringLiteral("/quick_start/pricing/"));
        QCOMPARE(QUrl(*pricingURL(S::kimi)).path(), QStringLiteral("/docs/pricing/chat"));
        QCOMPARE(QUrl(*configurationURL(S::glm)).path(), QStringLiteral("/cn/guide/models/vlm/glm-5.3-flash"));
        // Links are optional: compatible has no pricing page, and some services have no
        // configuration page.
        QCOMPARE(pricingURL(S::compatible), std::nullopt);
        QCOMPARE(configurationURL(S::deepSeek), std::nullopt);
        QCOMPARE(configurationURL(S::separateOpenAI), std::nullopt);
        // Any link that is present must use https.
        for (auto service : allCases<S>())
            for (const auto& link : {pricingURL(service), configurationURL(service)})
                if (link)
                    QCOMPARE(QUrl(*link).scheme(), QStringLiteral("https"));
    }
};

// Runs the suite under a QCoreApplication without a GUI; the moc include that follows is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(AnalysisCatalogTest)
#include "tst_analysiscatalog.moc"
