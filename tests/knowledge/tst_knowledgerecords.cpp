/*
 * Tests the record types: source labels across app languages and preferred system languages, the
 * strong/partial relevance grade, hit equality, and JSON round trips and validation of
 * KnowledgeDocument and SourceChunk.
 */
#include "core/RetrievedSource.h"
#include "core/SourceChunk.h"
#include "knowledge/KnowledgeDocument.h"
#include "support/JsonText.h"

#include <QJsonArray>
#include <QTest>

#include <limits>

using namespace cw;

namespace {

SourceChunk handbookPassage()
{
    // Ordinal 11 and page 3, so labels read chunk 12 and p.3: the chunk number shown is the
    // ordinal plus one.
    return SourceChunk{"6F1C2E9A-0000-4000-8000-000000000001", "DOC", "Handbook.pdf", 11, 3, "text", {0.5f, -1.25f},
                       "model"};
}

} // namespace

class KnowledgeRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<bool>("paged");
        QTest::addColumn<QString>("label");
        // Turns the enum into int because the data column is declared as int.
        const auto lang = [](AppLanguage l) { return int(l); };
        // An explicit English setting ignores the preferred zh-CN list.
        QTest::newRow("english") << lang(AppLanguage::english) << QStringList{"zh-CN"} << true
                                 << "Handbook.pdf · p.3 · chunk 12";
        QTest::newRow("simplified") << lang(AppLanguage::simplifiedChinese) << QStringList{} << true
                                    << "Handbook.pdf · 第 3 页 · 片段 12";
        QTest::newRow("traditional: only the page segment changes")
            << lang(AppLanguage::traditionalChinese) << QStringList{} << true << "Handbook.pdf · 第 3 頁 · 片段 12";
        QTest::newRow("no page") << lang(AppLanguage::simplifiedChinese) << QStringList{} << false
                                 << "Handbook.pdf · 片段 12";
        // With system, the first preferred language decides: no languages gives English, and
        // zh-Hant-TW gives the traditional label. zh-CN gives the simplified one, and en-US gives
        // English even with zh-CN after it.
        QTest::newRow("system without languages") << lang(AppLanguage::system) << QStringList{} << true
                                                  << "Handbook.pdf · p.3 · chunk 12";
        QTest::newRow("system, Taiwan first") << lang(AppLanguage::system) << QStringList{"zh-Hant-TW", "en"} << true
                                              << "Handbook.pdf · 第 3 頁 · 片段 12";
        QTest::newRow("system, mainland first") << lang(AppLanguage::system) << QStringList{"zh-CN"} << true
                                                << "Handbook.pdf · 第 3 页 · 片段 12";
        QTest::newRow("system, English first") << lang(AppLanguage::system) << QStringList{"en-US", "zh-CN"} << true
                                               << "Handbook.pdf · p.3 · chunk 12";
    }

    void labels()
    {
        QFETCH(int, language);
        QFETCH(QStringList, preferred);
        QFETCH(bool, paged);
        QFETCH(QString, label);
        SourceChunk chunk = handbookPassage();
        // Without a page, the label drops its page segment and keeps name and chunk.
        if (!paged)
            chunk.page.reset();
        QCOMPARE(chunk.displayLabel(AppLanguage(language), preferred), label);
        // sourceLabel() gives the same text as the English display label.
        if (AppLanguage(language) == AppLanguage::english)
            QCOMPARE(chunk.sourceLabel(), label);
    }

    void firstPassageOfAnUnpagedDocument()
    {
        // Ordinal 0 shows as chunk 1; displayLabel is also called without a preferred-language
        // list.
        const SourceChunk chunk{"X", "D", "notes.md", 0, std::nullopt, "t", {}, {}};
        QCOMPARE(chunk.sourceLabel(), QStringLiteral("notes.md · chunk 1"));
        QCOMPARE(chunk.displayLabel(AppLanguage::simplifiedChinese), QStringLiteral("notes.md · 片段 1"));
    }

    void relevance_data()
    {
        QTest::addColumn<std::optional<double>>("similarity");
        QTest::addColumn<double>("coverage");
        QTest::addColumn<QString>("grade");
        // Grade is strong when similarity reaches 0.58 or coverage reaches 0.6, partial otherwise.
        // A missing similarity counts as not reaching it, as the 0.59-coverage row shows.
        QTest::newRow("similarity at the bound") << std::optional<double>(0.58) << 0.0 << "strong";
        QTest::newRow("no similarity, coverage just below") << std::optional<double>() << 0.59 << "partial";
        QTest::newRow("weak similarity, coverage at the bound") << std::optional<double>(0.1) << 0.6 << "strong";
        QTest::newRow("both just below") << std::optional<double>(0.57) << 0.59 << "partial";
    }

    void relevance()
    {
        QFETCH(std::optional<double>, similarity);
        QFETCH(double, coverage);
        QFETCH(QString, grade);
        const RetrievedSource source{handbookPassage(), 0.03, similarity, coverage};
        QCOMPARE(source.relevance(), grade);
    }

    void hitsDifferingOnlyInSimilarityPresenceDiffer()
    {
        // Equality tells a missing similarity from a similarity of 0, while id() still gives the
        // passage's id.
        const RetrievedSource absent{handbookPassage(), 0.03, std::nullopt, 0};
        RetrievedSource present = absent;
        present.semanticSimilarity = 0;
        QVERIFY(!(absent == present));
        QCOMPARE(present.id(), handbookPassage().id);
    }

    void documentRecordRoundTripsWithoutAnErrorKey()
    {
        KnowledgeDocument document{"ID", "a.pdf", 789012345.678, "/k/originals/ID/a.pdf", "Ready", 4, "m", std::nullopt};
        const QByteArray bytes = json::compact(document.toJson());
        // With no error, toJson writes no error key, and compact output has no spaces.
        QVERIFY(!bytes.contains("error"));
        QVERIFY(!bytes.contains(' '));
        QCOMPARE(KnowledgeDocument::fromJson(*json::parseObject(bytes)), std::optional(document));
        document.error = QStringLiteral("Embedding API returned an incomplete batch.");
        // A record with an error message round-trips as well.
        QCOMPARE(KnowledgeDocument::fromJson(*json::parseObject(json::compact(document.toJson()))), std::optional(document));
    }

    void documentRecordReading_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("reads");
        // Shared fields of the valid record; each row below adds to it or breaks one rule.
        const QByteArray base = R"("id":"I","name":"n","importedAt":1.5,"localPath":"/p","status":"Ready","chunkCount":2,"embeddingModel":"m")";
        QTest::newRow("complete") << "{" + base + "}" << true;
        // A null error and an unknown key are accepted. A fractional chunkCount, a missing status
        // and a non-string error are rejected.
        QTest::newRow("null error, unknown key") << "{" + base + R"(,"error":null,"extra":[1])" + "}" << true;
        QTest::newRow("fractional count") << QByteArray(R"({"id":"I","name":"n","importedAt":1,"localPath":"/p","status":"Ready","chunkCount":2.5,"embeddingModel":"m"})") << false;
        QTest::newRow("missing status") << QByteArray(R"({"id":"I","name":"n","importedAt":1,"localPath":"/p","chunkCount":2,"embeddingModel":"m"})") << false;
        QTest::newRow("error of the wrong type") << "{" + base + R"(,"error":3)" + "}" << false;
    }

    void documentRecordReading()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, reads);
        QCOMPARE(KnowledgeDocument::fromJson(*json::parseObject(record)).has_value(), reads);
    }

    void passageRecordReading()
    {
        const SourceChunk chunk = handbookPassage();
        const QByteArray bytes = json::compact(*chunk.toJson());
        QCOMPARE(SourceChunk::fromJson(*json::parseObject(bytes)), std::optional(chunk));

        QJsonObject noPage = *chunk.toJson();
        noPage.remove("page");
        // A missing page and a null page both read as no page, but a missing vector rejects the
        // passage.
        QCOMPARE(SourceChunk::fromJson(noPage)->page, std::optional<qint64>());
        noPage.insert("page", QJsonValue::Null);
        QVERIFY(SourceChunk::fromJson(noPage).has_value());
        noPage.remove("vector");
        QVERIFY(!SourceChunk::fromJson(noPage).has_value());

        SourceChunk notFinite = chunk;
        notFinite.vector.append(std::numeric_limits<float>::quiet_NaN());
        // A NaN in the vector makes toJson give no value instead of writing it.
        QVERIFY(!notFinite.toJson().has_value());
    }
};

QTEST_GUILESS_MAIN(KnowledgeRecordsTest)
#include "tst_knowledgerecords.moc"
