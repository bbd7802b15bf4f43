/*
 * Tests RetrievalQuery::formulate, which builds a semantic string and a lexical string from a
 * question, the conversation and an optional previous question. It also tests LexicalTokenizer's
 * term splitting, SourceChunk labels and JSON reading and writing, and RetrievedSource equality.
 * The expected strings show both query formats, so changes to either format will show up here.
 */
#include "core/LexicalTokenizer.h"
#include "core/RetrievalQuery.h"
#include "core/RetrievedSource.h"
#include "core/SourceChunk.h"
#include "support/JsonText.h"

#include <QJsonArray>
#include <QTest>

#include <cmath>
#include <limits>

using namespace cw;

class RetrievalQueryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void questionWhitespaceIsCollapsed_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected");
        // Every whitespace run, including tabs, CRLF, no-break and ideographic spaces, collapses
        // to one space, and both ends are trimmed.
        QTest::newRow("mixed runs") << "  What is\t\ta  hash\r\ntable? \n" << "What is a hash table?";
        QTest::newRow("no-break and ideographic spaces") << "A\u00A0\u3000B" << "A B";
        QTest::newRow("all blank") << " \t\n " << "";
    }

    void questionWhitespaceIsCollapsed()
    {
        QFETCH(QString, question);
        QFETCH(QString, expected);
        QCOMPARE(RetrievalQuery::formulate(question, {}, std::nullopt).question, expected);
    }

    // A self-contained question drops the conversation and the previous question, leaving an empty
    // conversation section.
    void selfContainedQuestionIgnoresTheConversation()
    {
        const RetrievalQuery query = RetrievalQuery::formulate(
            QStringLiteral("What is a hash table?"), QString(5000, QLatin1Char('x')), QStringLiteral("Earlier?"));
        QCOMPARE(query.semantic, QStringLiteral("Current question: What is a hash table?\nRelevant conversation: "));
        // The lexical form is question, space, previous, space, tail; with both of the last two
        // empty, two trailing spaces remain.
        QCOMPARE(query.lexical, QStringLiteral("What is a hash table?  "));
    }

    void followUpCarriesPreviousQuestionAndConversationTail()
    {
        // 5,000 characters; the tail must be cut by characters, not code units.
        QString conversation;
        for (int i = 0; i < 5000; ++i)
            conversation += (i % 10 == 0) ? QStringLiteral("😀") : QString(QChar(u'a' + i % 26));
        const RetrievalQuery query =
            RetrievalQuery::formulate(QStringLiteral("why?"), conversation, QStringLiteral("Which cache?"));
        QString tail1800;
        QString tail600;
        // Builds the expected tails with the same generator: the semantic form keeps the last 1800
        // characters and the lexical form the last 600.
        for (int i = 5000 - 1800; i < 5000; ++i) {
            const QString c = (i % 10 == 0) ? QStringLiteral("😀") : QString(QChar(u'a' + i % 26));
            tail1800 += c;
            if (i >= 5000 - 600)
                tail600 += c;
        }
        QCOMPARE(query.semantic, QStringLiteral("Current question: why?\nPrevious question: Which cache?\n"
                                                "Relevant conversation: ")
                                     + tail1800);
        QCOMPARE(query.lexical, QStringLiteral("why? Which cache? ") + tail600);
    }

    void followUpWithoutPreviousQuestion()
    {
        const RetrievalQuery query =
            RetrievalQuery::formulate(QStringLiteral("What about it"), QStringLiteral("Them: Redis."), std::nullopt);
        // With no previous question, the semantic form drops that line and the lexical form keeps
        // an empty slot, giving a double space.
        QCOMPARE(query.semantic, QStringLiteral("Current question: What about it\nRelevant conversation: Them: Redis."));
        QCOMPARE(query.lexical, QStringLiteral("What about it  Them: Redis."));
    }

    void lexicalTerms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        // Latin text is lowered and split at non-alphanumerics.
        QTest::newRow("latin split and lowered") << "ABC-def 42" << QStringList{"abc", "def", "42"};
        // A Chinese run is emitted whole and then as each adjacent pair; a single ideograph is
        // emitted twice.
        QTest::newRow("chinese pairs") << "你好世界" << QStringList{"你好世界", "你好", "好世", "世界"};
        QTest::newRow("single ideograph") << "中" << QStringList{"中", "中"};
        QTest::newRow("punctuation ends runs") << "Hello, 世界！" << QStringList{"hello", "世界", "世界"};
        // A mixed run is emitted whole, followed by pairs of its ideographs only.
        QTest::newRow("latin and ideographs in one word") << "GPT4模型" << QStringList{"gpt4模型", "模型"};
        // ß stays as it is rather than being expanded to ss.
        QTest::newRow("accents and full case mapping") << "Café STRASSE Straße" << QStringList{"café", "strasse", "straße"};
        QTest::newRow("nothing") << " ,.;!? " << QStringList{};
    }

    void lexicalTerms()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QCOMPARE(LexicalTokenizer::terms(text), terms);
    }

    void sourceLabels()
    {
        SourceChunk chunk;
        chunk.documentName = QStringLiteral("Handbook.pdf");
        chunk.page = 3;
        chunk.ordinal = 11;
        // The ordinal is zero-based and shown plus one, so 11 shows as chunk 12; the page is shown
        // as stored.
        QCOMPARE(chunk.sourceLabel(), QStringLiteral("Handbook.pdf · p.3 · chunk 12"));
        chunk.documentName = QStringLiteral("notes.md");
        chunk.page.reset();
        chunk.ordinal = 0;
        // Without a page, the page part is left out.
        QCOMPARE(chunk.sourceLabel(), QStringLiteral("notes.md · chunk 1"));
    }

    void chunkRecordRoundTrips()
    {
        SourceChunk chunk{QStringLiteral("5F0B6A4E-0000-4000-8000-000000000001"),
                          QStringLiteral("DOC"),
                          QStringLiteral("Handbook.pdf"),
                          11,
                          3,
                          QStringLiteral("Passage"),
                          {0.1f, -2.5f, 1e-7f, 3.4028235e38f},
                          QStringLiteral("mock-embedding-v1")};
        const std::optional<QJsonObject> object = chunk.toJson();
        QVERIFY(object);
        // Keys come back sorted, and page is present because it is set.
        QCOMPARE(object->keys(), QStringList({"documentID", "documentName", "embeddingModel", "id", "ordinal", "page",
                                              "text", "vector"}));
        // Through the stored text, every float reads back exactly.
        const std::optional<QJsonObject> reread = json::parseObject(json::compact(*object));
        QVERIFY(reread);
        QCOMPARE(SourceChunk::fromJson(*reread), std::optional<SourceChunk>(chunk));

        chunk.page.reset();
        chunk.vector.clear();
        // An absent page leaves the key out, and an empty vector still round-trips.
        QVERIFY(!chunk.toJson()->contains(QStringLiteral("page")));
        QCOMPARE(SourceChunk::fromJson(*chunk.toJson()), std::optional<SourceChunk>(chunk));

        chunk.vector = {1.0f, std::numeric_limits<float>::quiet_NaN()};
        // A NaN or an infinity in the vector makes toJson fail.
        QVERIFY(!chunk.toJson());
        chunk.vector = {std::numeric_limits<float>::infinity()};
        QVERIFY(!chunk.toJson());
    }

    void chunkRecordReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::optional<qint64>>("page");
        // base holds every required field; page is optional, null counts as absent, and unknown
        // keys are ignored.
        const QByteArray base = R"("id":"A","documentID":"D","documentName":"n","ordinal":0,"text":"t","vector":[1,2.5],"embeddingModel":"m")";
        QTest::newRow("no page") << "{" + base + "}" << true << std::optional<qint64>();
        QTest::newRow("null page") << "{" + base + R"(,"page":null})" << true << std::optional<qint64>();
        QTest::newRow("page and unknown key") << "{" + base + R"(,"page":4,"extra":true})" << true
                                              << std::optional<qint64>(4);
        // A string page, a fractional ordinal, a missing vector or a string inside the vector each
        // make reading fail.
        QTest::newRow("page of wrong type") << "{" + base + R"(,"page":"4"})" << false << std::optional<qint64>();
        QTest::newRow("fractional ordinal")
            << QByteArray(R"({"id":"A","documentID":"D","documentName":"n","ordinal":1.5,"text":"t","vector":[],"embeddingModel":"m"})")
            << false << std::optional<qint64>();
        QTest::newRow("missing vector")
            << QByteArray(R"({"id":"A","documentID":"D","documentName":"n","ordinal":0,"text":"t","embeddingModel":"m"})")
            << false << std::optional<qint64>();
        QTest::newRow("string in vector")
            << QByteArray(R"({"id":"A","documentID":"D","documentName":"n","ordinal":0,"text":"t","vector":["1"],"embeddingModel":"m"})")
            << false << std::optional<qint64>();
    }

    void chunkRecordReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(std::optional<qint64>, page);
        const std::optional<QJsonObject> object = json::parseObject(json);
        QVERIFY(object);
        const std::optional<SourceChunk> chunk = SourceChunk::fromJson(*object);
        QCOMPARE(chunk.has_value(), readable);
        if (chunk) {
            QCOMPARE(chunk->page, page);
            QCOMPARE(chunk->vector, QList<float>({1.0f, 2.5f}));
        }
    }

    void sourcesDifferingOnlyInSimilarityPresenceDiffer()
    {
        RetrievedSource a;
        a.chunk.id = QStringLiteral("X");
        RetrievedSource b = a;
        QCOMPARE(a, b);
        // a has no similarity, so setting 0.0 on b makes them differ: equality compares presence,
        // not only the value.
        b.semanticSimilarity = 0.0;
        QVERIFY(!(a == b));
        // id returns the chunk's id.
        QCOMPARE(a.id(), QStringLiteral("X"));
    }
};

QTEST_GUILESS_MAIN(RetrievalQueryTest)
#include "tst_retrievalquery.moc"
