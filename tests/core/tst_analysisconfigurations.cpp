/*
 * Tests the analysis configuration table: strict JSON decoding, swapping the table in use with
 * ScopedTable, and the queries built on the table. Decoding is all or nothing, so one bad row
 * leaves an empty result. ScopedTable installs rows for its lifetime and restores the previous
 * table and generation when it is destroyed. Most tests install their own rows, so the results do
 * not depend on the bundled resource. The queries covered are ranked order, per-model rows and
 * processing modes, recommended combinations and models, and labels.
 */
#include "core/AnalysisConfigurations.h"

#include "support/AnalysisFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace cw;
using T = AnalysisThinking;
using P = AnalysisProcessing;
using S = ReasoningService;
using test::referenceRow;

namespace {

// Wraps an array in a JSON document and returns its compact bytes, the byte form decode takes in
// these tests.
QByteArray document(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// Collects row ids in order, so a list comparison checks both which rows came back and their
// order.
QList<qint64> ids(const QList<AnalysisConfiguration>& rows)
{
    QList<qint64> result;
    for (const auto& row : rows)
        result << row.id;
    return result;
}

} // namespace

class AnalysisConfigurationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Reads the bundled resource directly and compares its raw array length with all(). Any row
    // that failed to decode would make all() shorter, because decoding rejects the whole table.
    void bundledTableLoads()
    {
        QFile file(AnalysisConfigurations::resourcePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonDocument bundled = QJsonDocument::fromJson(file.readAll());
        QVERIFY(bundled.isArray());
        // The bundled table ships empty; whatever it holds must decode completely.
        QCOMPARE(AnalysisConfigurations::all().size(), bundled.array().size());
        // A model id with no row yields an empty list, not a default mode.
        QCOMPARE(AnalysisConfigurations::processingModes("gpt-6-sol"), QList<P>{});
    }

    // Each case edits only the second of two valid rows. The expected count is 0 when that single
    // edit makes decode reject the document, which discards the valid first row too. It is 2 when
    // the edit is tolerated.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("rows");

        const QJsonArray good = test::referenceTableJson(
            {referenceRow(1, S::separateOpenAI, "gpt-6-sol", T::low), referenceRow(2, S::glm, "glm-5.3-flashx", T::high)});
        // QJsonArray hands out values, not references, so the edited object must be written back
        // with array[1] = second before serialising.
        const auto withSecond = [&](auto change) {
            QJsonArray array = good;
            QJsonObject second = array[1].toObject();
            change(second);
            array[1] = second;
            return document(array);
        };

        QTest::newRow("two rows") << document(good) << 2;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        // A missing or null reason, a wrongly typed value, unknown enum text and enum text with
        // different letter case all reject the document.
        QTest::newRow("second lacks reason") << withSecond([](QJsonObject& o) { o.remove("reason"); }) << 0;
        QTest::newRow("reason null") << withSecond([](QJsonObject& o) { o["reason"] = QJsonValue::Null; }) << 0;
        QTest::newRow("recommended as text") << withSecond([](QJsonObject& o) { o["recommended"] = "true"; }) << 0;
        QTest::newRow("thinking auto") << withSecond([](QJsonObject& o) { o["thinking"] = "auto"; }) << 0;
        QTest::newRow("unknown service") << withSecond([](QJsonObject& o) { o["service"] = "openai"; }) << 0;
        QTest::newRow("unknown kind") << withSecond([](QJsonObject& o) { o["kind"] = "guess"; }) << 0;
        QTest::newRow("processing case") << withSecond([](QJsonObject& o) { o["processing"] = "Fast"; }) << 0;
        // Ids and ranks must be integral: 2.5 or 1.5 reject the document even though they are JSON
        // numbers.
        QTest::newRow("fractional id") << withSecond([](QJsonObject& o) { o["id"] = 2.5; }) << 0;
        QTest::newRow("fractional rank") << withSecond([](QJsonObject& o) { o["rank"] = 1.5; }) << 0;
        // A null rank is accepted as an unranked row, but a rank written as text is not.
        QTest::newRow("rank null") << withSecond([](QJsonObject& o) { o["rank"] = QJsonValue::Null; }) << 2;
        QTest::newRow("rank text") << withSecond([](QJsonObject& o) { o["rank"] = "1"; }) << 0;
        // The measured figures are optional: one key removed and the other set to null still
        // decodes both rows.
        QTest::newRow("no measured figures")
            << withSecond([](QJsonObject& o) {
                   o.remove("firstTokenSeconds");
                   o["tokensPerSecond"] = QJsonValue::Null;
               })
            << 2;
        QTest::newRow("figure as text") << withSecond([](QJsonObject& o) { o["tokensPerSecond"] = "90"; }) << 0;
        QTest::newRow("price as text") << withSecond([](QJsonObject& o) { o["output"] = "4"; }) << 0;
        // Currency is kept as free text, so an unknown code decodes; unrecognised keys are
        // ignored.
        QTest::newRow("unknown currency is text") << withSecond([](QJsonObject& o) { o["currency"] = "EUR"; }) << 2;
        QTest::newRow("extra key") << withSecond([](QJsonObject& o) { o["note"] = "x"; }) << 2;
        // A non-object element, a top-level object and unparsable bytes each give an empty list.
        QTest::newRow("row not object") << QByteArray("[1]") << 0;
        QTest::newRow("object document") << QByteArray("{}") << 0;
        QTest::newRow("not json") << QByteArray("[{") << 0;
    }

    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, rows);
        QCOMPARE(AnalysisConfigurations::decode(json).size(), rows);
    }

    // Round trip through the fixture's encoder keeps a non-default rank and kind and a cleared
    // first-token time. An optional that is absent in JSON decodes back to an empty optional.
    void rowsSurviveTheirDocument()
    {
        auto ranked = referenceRow(7, S::kimi, "kimi-k2.6", T::enabled);
        ranked.rank = 3;
        ranked.kind = AnalysisReferenceKind::community;
        ranked.firstTokenSeconds.reset();
        const QList<AnalysisConfiguration> rows{referenceRow(1, S::deepSeek, "deepseek-flash", T::disabled), ranked};
        QCOMPARE(AnalysisConfigurations::decode(document(test::referenceTableJson(rows))), rows);
    }

    // Ids 1 to 8 get ranks 3, none, 2, 1, 2, 9, 6, 4. Sorting gives id 4 (rank 1), ids 3 and 5
    // (rank 2, file order), 1, 8, 7 and 6. Id 2 has no rank and is dropped, so seven ids remain
    // even though the name says five.
    void topFiveOrder()
    {
        QList<AnalysisConfiguration> rows;
        const QList<std::optional<qint64>> ranks{3, std::nullopt, 2, 1, 2, 9, 6, 4};
        for (qsizetype i = 0; i < ranks.size(); ++i) {
            auto row = referenceRow(i + 1, S::separateOpenAI, "gpt-6-sol", T::low);
            row.rank = ranks[i];
            rows << row;
        }
        AnalysisConfigurations::ScopedTable table(rows);
        // Ascending rank, equal ranks in file order, unranked rows left out, not cut to five.
        QCOMPARE(ids(AnalysisConfigurations::topFive()), (QList<qint64>{4, 3, 5, 1, 8, 7, 6}));
        // topFive only filters a view; the installed table still holds all eight rows.
        QCOMPARE(AnalysisConfigurations::all().size(), 8);
    }

    // While a ScopedTable lives, all() and generation() reflect its rows. When it is destroyed
    // both return to their earlier values, so a generation read before the scope equals one read
    // after it.
    void scopedTableRestores()
    {
        const qsizetype bundled = AnalysisConfigurations::all().size();
        const quint64 before = AnalysisConfigurations::generation();
        {
            AnalysisConfigurations::ScopedTable table({referenceRow(1, S::glm, "glm-5.3-flash", T::low)});
            QCOMPARE(AnalysisConfigurations::all().size(), 1);
            QVERIFY(AnalysisConfigurations::generation() != before);
        }
        QCOMPARE(AnalysisConfigurations::all().size(), bundled);
        QCOMPARE(AnalysisConfigurations::generation(), before);
    }

    // topReason takes a 1-based position: 1 to 5 have text and 0 or 6 give an empty string. The
    // traditional Chinese text is produced by converting the simplified string, so it is compared
    // with the converter's result.
    void topReasons()
    {
        QCOMPARE(AnalysisConfigurations::topReason(1, AppLanguage::english), QStringLiteral("Balanced quality and speed"));
        QCOMPARE(AnalysisConfigurations::topReason(2, AppLanguage::simplifiedChinese), QStringLiteral("中文快答且成本低"));
        QCOMPARE(AnalysisConfigurations::topReason(5, AppLanguage::traditionalChinese),
                 traditionalFromSimplified(QStringLiteral("生成极快，需测首答")).value());
        QCOMPARE(AnalysisConfigurations::topReason(0, AppLanguage::english), QString());
        QCOMPARE(AnalysisConfigurations::topReason(6, AppLanguage::simplifiedChinese), QString());
    }

    // Three of the four rows share one model id. rows keeps table order (1, 3, 4). processingModes
    // lists each mode once: standard appears twice in the table but is listed once, and ahead of
    // ultrafast even though ultrafast comes first in the table.
    void rowsAndTiersOfAModel()
    {
        AnalysisConfigurations::ScopedTable table({
            referenceRow(1, S::separateOpenAI, "gpt-6-sol", T::low, P::ultrafast),
            referenceRow(2, S::separateOpenAI, "gpt-6-luna", T::low, P::fast),
            referenceRow(3, S::separateOpenAI, "gpt-6-sol", T::high, P::standard),
            referenceRow(4, S::separateOpenAI, "gpt-6-sol", T::low, P::standard),
        });
        QCOMPARE(ids(AnalysisConfigurations::rows("gpt-6-sol")), (QList<qint64>{1, 3, 4}));
        // Unlike the catalogue lookup, the table compares ids exactly.
        QVERIFY(AnalysisConfigurations::rows("GPT-6-SOL").isEmpty());
        // A leading blank is not trimmed either, so the id does not match.
        QVERIFY(AnalysisConfigurations::rows(" gpt-6-sol").isEmpty());
        QCOMPARE(AnalysisConfigurations::processingModes("gpt-6-sol"), (QList<P>{P::standard, P::ultrafast}));
        QCOMPARE(AnalysisConfigurations::processingModes("gpt-6-luna"), QList<P>{P::fast});
        // A model id absent from the table gives an empty list.
        QCOMPARE(AnalysisConfigurations::processingModes("kimi-k3"), QList<P>{});
    }

    // Each case states the expected answer twice. The first is against an empty table, where only
    // the featured combinations count. The second is against a table with one marked row (medium,
    // fast) and one unmarked row for the same model. Featured combinations stay recommended with
    // rows loaded. A featured model is not recommended with another thinking level or processing
    // tier, and a marked row counts only for its exact thinking and processing.
    void recommendedCombinations_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<T>("thinking");
        QTest::addColumn<P>("processing");
        QTest::addColumn<bool>("withEmptyTable");
        QTest::addColumn<bool>("withRows");
        QTest::newRow("featured luna") << "gpt-6-luna" << T::low << P::fast << true << true;
        QTest::newRow("featured glm") << "glm-5.3-flashx" << T::low << P::standard << true << true;
        QTest::newRow("featured needs low") << "gpt-6-sol" << T::high << P::fast << false << false;
        QTest::newRow("featured needs its tier") << "deepseek-flash" << T::low << P::fast << false << false;
        QTest::newRow("marked row") << "gpt-6-luna" << T::medium << P::fast << false << true;
        QTest::newRow("unmarked row") << "gpt-6-luna" << T::high << P::fast << false << false;
        QTest::newRow("marked row other tier") << "gpt-6-luna" << T::medium << P::standard << false << false;
    }

    // The empty table is destroyed at its closing brace, before the second ScopedTable is built,
    // so the two tables never overlap.
    void recommendedCombinations()
    {
        QFETCH(QString, model);
        QFETCH(T, thinking);
        QFETCH(P, processing);
        QFETCH(bool, withEmptyTable);
        QFETCH(bool, withRows);
        {
            AnalysisConfigurations::ScopedTable empty({});
            QCOMPARE(AnalysisConfigurations::recommended(model, thinking, processing), withEmptyTable);
        }
        auto marked = referenceRow(1, S::separateOpenAI, "gpt-6-luna", T::medium, P::fast);
        marked.recommended = true;
        AnalysisConfigurations::ScopedTable table({marked, referenceRow(2, S::separateOpenAI, "gpt-6-luna", T::high, P::fast)});
        QCOMPARE(AnalysisConfigurations::recommended(model, thinking, processing), withRows);
    }

    // modelIsRecommended is true when a row for the exact id is marked. An id whose rows are all
    // unmarked, or an id spelled in other letter case, gives false.
    void recommendedModels()
    {
        auto marked = referenceRow(1, S::glm, "glm-5.3-flash", T::high);
        marked.recommended = true;
        AnalysisConfigurations::ScopedTable table({marked, referenceRow(2, S::kimi, "kimi-k3", T::low)});
        QVERIFY(AnalysisConfigurations::modelIsRecommended("glm-5.3-flash"));
        QVERIFY(!AnalysisConfigurations::modelIsRecommended("kimi-k3"));
        QVERIFY(!AnalysisConfigurations::modelIsRecommended("GLM-5.3-flash"));
    }

    // label joins the name, the thinking word (Off for disabled) and the processing tier with
    // middle dots. featured is read without any scoped table and holds four entries, each with a
    // title built the same way and its service.
    void labels()
    {
        auto row = referenceRow(1, S::separateOpenAI, "gpt-6-sol", T::disabled, P::ultrafast);
        row.name = QStringLiteral("GPT-6 Sol");
        QCOMPARE(row.label(), QStringLiteral("GPT-6 Sol \u00B7 Off \u00B7 Ultrafast"));
        const auto& featured = AnalysisConfigurations::featured();
        QCOMPARE(featured.size(), 4);
        QCOMPARE(featured[0].title(), QStringLiteral("GPT-6 Sol \u00B7 Low \u00B7 Fast"));
        QCOMPARE(featured[2].title(), QStringLiteral("DeepSeek Flash \u00B7 Low \u00B7 Standard"));
        QCOMPARE(featured[3].service, S::glm);
    }
};

// Generates a main that runs the slots without a GUI application; the moc include supplies the
// Q_OBJECT meta-code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(AnalysisConfigurationsTest)
#include "tst_analysisconfigurations.moc"
