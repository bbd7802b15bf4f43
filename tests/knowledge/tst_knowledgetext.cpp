/*
 * Tests the text pipeline outside the index: DocumentChunker's windows, boundary cuts, overlap
 * bounds, ordinals and character counting. It also covers LexicalTokenizer's terms, retrieval
 * terms and FTS match query, VectorMath cosine with its degenerate inputs, and reciprocal-rank
 * fusion with its limits and tie order.
 */
#include "core/LexicalTokenizer.h"
#include "knowledge/DocumentChunker.h"
#include "knowledge/VectorMath.h"
#include "support/Uuid.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace cw;

namespace {

// Letters only: no boundary characters, and each window's text differs from its neighbours'.
QString letters(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(QChar(u'a' + (i % 26)));
    return text;
}

// A minimal passage where only the id and text matter, for the fusion tests.
SourceChunk passage(const QString& id) { return SourceChunk{id, "D", "d.md", 0, std::nullopt, "x", {}, {}}; }

} // namespace

class KnowledgeTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no boundary, windows start every 1420 characters: 0–1600, 1420–3020, and 2840 to the
    // end (1160 characters).
    void chunkingWithoutBoundariesCutsHardWithOverlap()
    {
        const QString text = letters(4000);
        const QList<SourceChunk> chunks = DocumentChunker::chunk({{text, std::nullopt}}, "DOC", "a.txt");
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks[0].text, text.mid(0, 1600));
        QCOMPARE(chunks[1].text, text.mid(1420, 1600));
        QCOMPARE(chunks[2].text, text.mid(2840));
        QCOMPARE(chunks[0].ordinal, 0);
        QCOMPARE(chunks[2].ordinal, 2);
        for (const SourceChunk& chunk : chunks) {
            QCOMPARE(chunk.documentID, QStringLiteral("DOC"));
            QCOMPARE(chunk.documentName, QStringLiteral("a.txt"));
            // Each id parses as a UUID and is upper case. Vector and model stay empty until
            // embedding.
            QVERIFY(parseUuid(chunk.id).has_value());
            QCOMPARE(chunk.id, chunk.id.toUpper());
            QVERIFY(chunk.vector.isEmpty());
            QVERIFY(chunk.embeddingModel.isEmpty());
        }
        QVERIFY(chunks[0].id != chunks[1].id);
    }

    void chunkingSizeAndOverlapBounds_data()
    {
        QTest::addColumn<int>("maxCharacters");
        QTest::addColumn<int>("overlap");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("shared");
        // Sizes below 128 are raised to 128, and overlap is capped at a third of the size, rounded
        // down. 128 / 3 gives 42 shared characters, 300 / 3 caps 500 at 100, and a negative
        // overlap becomes 0.
        QTest::newRow("small size") << 50 << 100 << 128 << 42;
        QTest::newRow("overlap capped at a third") << 300 << 500 << 300 << 100;
        QTest::newRow("negative overlap") << 300 << -5 << 300 << 0;
        QTest::newRow("defaults") << 1600 << 180 << 1600 << 180;
    }

    void chunkingSizeAndOverlapBounds()
    {
        QFETCH(int, maxCharacters);
        QFETCH(int, overlap);
        QFETCH(int, size);
        QFETCH(int, shared);
        // Three window lengths of text give at least three passages, so the second one starts at
        // size − shared.
        const QString text = letters(size * 3);
        const QList<SourceChunk> chunks = DocumentChunker::chunk({{text, std::nullopt}}, "D", "d", maxCharacters, overlap);
        QVERIFY(chunks.size() >= 3);
        QCOMPARE(chunks[0].text, text.left(size));
        QCOMPARE(chunks[1].text, text.mid(size - shared, size));
    }

    void chunkingEndsAtTheLastBoundaryInTheSecondHalf_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<int>("firstLength");
        // A boundary counts only in the second half of the window: a full stop at 800 ends the
        // passage after it (801 characters), while one at 799 is ignored and the cut falls at
        // 1600.
        QTest::newRow("full stop at start + 800") << 800 << 801;
        QTest::newRow("full stop at start + 799 is ignored") << 799 << 1600;
    }

    void chunkingEndsAtTheLastBoundaryInTheSecondHalf()
    {
        QFETCH(int, stopAt);
        QFETCH(int, firstLength);
        QString text(3000, QLatin1Char('x'));
        text[stopAt] = QLatin1Char('.');
        const QList<SourceChunk> chunks = DocumentChunker::chunk({{text, std::nullopt}}, "D", "d");
        QCOMPARE(chunks[0].text.size(), firstLength);
        if (firstLength == 801)
            QVERIFY(chunks[0].text.endsWith(QLatin1Char('.')));
    }

    void chunkingPrefersTheLastOfSeveralBoundaries()
    {
        QString text(3000, QLatin1Char('x'));
        // Boundaries at 900, 1000 and 1200 are all in range, and the latest one, the ideographic
        // full stop at 1200, ends the passage at 1201.
        text[900] = QLatin1Char('!');
        text[1200] = QStringLiteral("。")[0];
        text[1000] = QLatin1Char(' ');
        const QList<SourceChunk> chunks = DocumentChunker::chunk({{text, std::nullopt}}, "D", "d");
        QCOMPARE(chunks[0].text.size(), 1201);
        // The next window starts 180 characters before the end of the first.
        QCOMPARE(chunks[1].text, text.mid(1201 - 180, 1600).trimmed());
    }

    void chunkingOrdinalsRunAcrossPagesAndSkipBlankWindows()
    {
        // The 2000-character first page gives two passages on page 1, and the blank page gives
        // none. Ordinals keep counting, so page 3's passage is ordinal 2, with \r\n turned into
        // \n.
        const QList<DocumentSection> sections{{QString(2000, QLatin1Char('a')), 1},
                                              {QStringLiteral("   \n\t  "), 2},
                                              {QStringLiteral("Second page text.\r\nMore."), 3}};
        const QList<SourceChunk> chunks = DocumentChunker::chunk(sections, "D", "Handbook.pdf");
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks[1].page, std::optional<qint64>(1));
        QCOMPARE(chunks[2].ordinal, 2);
        QCOMPARE(chunks[2].page, std::optional<qint64>(3));
        QCOMPARE(chunks[2].text, QStringLiteral("Second page text.\nMore."));
    }

    void chunkingNothing()
    {
        QVERIFY(DocumentChunker::chunk({}, "D", "d").isEmpty());
        // An empty list, and sections that are empty or only whitespace, give no passages.
        QVERIFY(DocumentChunker::chunk({{QString(), std::nullopt}, {QStringLiteral(" \n "), 1}}, "D", "d").isEmpty());
        // A section of exactly the size is one passage without a boundary search.
        QString exact(1600, QLatin1Char('y'));
        exact[900] = QLatin1Char('.');
        QCOMPARE(DocumentChunker::chunk({{exact, std::nullopt}}, "D", "d").size(), 1);
    }

    void chunkingCountsCharactersNotCodeUnits()
    {
        // Each family emoji is one character of several code points.
        const QString family = QStringLiteral("👨‍👩‍👧");
        QString text;
        for (int i = 0; i < 200; ++i)
            text += family;
        // Size 128 with no overlap: 200 emoji split as 128 and 72, counted as characters, not
        // UTF-16 units.
        const QList<SourceChunk> chunks = DocumentChunker::chunk({{text, std::nullopt}}, "D", "d", 128, 0);
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(chunks[0].text, QString(family).repeated(128));
        QCOMPARE(chunks[1].text, QString(family).repeated(72));
    }

    void terms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QStringList>("retrieval");
        // Latin words are lower-cased and split at punctuation. A Chinese run gives the whole run
        // then its bigrams, and a lone ideograph appears twice. Retrieval terms drop one-letter
        // words, listed stop words and lone ideographs; for 为什么 only 为什 is kept.
        QTest::newRow("latin") << "ABC-def 42" << QStringList{"abc", "def", "42"} << QStringList{"abc", "def", "42"};
        QTest::newRow("chinese run") << "你好世界" << QStringList{"你好世界", "你好", "好世", "世界"}
                                     << QStringList{"你好世界", "你好", "好世", "世界"};
        QTest::newRow("single ideograph") << "中" << QStringList{"中", "中"} << QStringList{};
        QTest::newRow("mixed") << "Hello, 世界！" << QStringList{"hello", "世界", "世界"} << QStringList{"hello", "世界", "世界"};
        QTest::newRow("letters and digits") << "GPT4模型" << QStringList{"gpt4模型", "模型"} << QStringList{"gpt4模型", "模型"};
        QTest::newRow("question") << "What is the API?" << QStringList{"what", "is", "the", "api"} << QStringList{"api"};
        QTest::newRow("one letter words") << "a b c" << QStringList{"a", "b", "c"} << QStringList{};
        QTest::newRow("chinese stop words") << "为什么" << QStringList{"为什么", "为什", "什么"} << QStringList{"为什"};
    }

    void terms()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QFETCH(QStringList, retrieval);
        QCOMPARE(LexicalTokenizer::terms(text), terms);
        QCOMPARE(LexicalTokenizer::retrievalTerms(text), retrieval);
        // The indexed text is the full term list joined by single spaces.
        QCOMPARE(LexicalTokenizer::indexedText(text), terms.join(QLatin1Char(' ')));
    }

    void matchQueryQuotesDistinctTermsUpToSeventy()
    {
        // Only retrieval terms are quoted, each once in first-seen order, so the trailing api adds
        // nothing. A query of stop words alone gives an empty string.
        QCOMPARE(LexicalTokenizer::matchQuery(u"What is the API and the SDK? api"), QStringLiteral("\"api\" OR \"sdk\""));
        QCOMPARE(LexicalTokenizer::matchQuery(u"what is the"), QString());
        QStringList words;
        for (int i = 0; i < 100; ++i)
            words << QStringLiteral("w%1").arg(i);
        const QString query = LexicalTokenizer::matchQuery(words.join(QLatin1Char(' ')));
        const QStringList parts = query.split(QStringLiteral(" OR "));
        // 100 distinct words are cut to the first 70.
        QCOMPARE(parts.size(), 70);
        QCOMPARE(parts.first(), QStringLiteral("\"w0\""));
        QCOMPARE(parts.last(), QStringLiteral("\"w69\""));
    }

    void cosine_data()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::addColumn<QList<float>>("a");
        QTest::addColumn<QList<float>>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("orthogonal") << QList<float>{1, 0} << QList<float>{0, 1} << 0.0;
        QTest::newRow("parallel") << QList<float>{1, 2} << QList<float>{2, 4} << 1.0;
        QTest::newRow("opposite") << QList<float>{1, 1} << QList<float>{-1, -1} << -1.0;
        // Vectors of different lengths, empty or zero vectors, and any NaN or infinity all give 0.
        QTest::newRow("lengths differ") << QList<float>{1, 2} << QList<float>{1, 2, 3} << 0.0;
        QTest::newRow("both empty") << QList<float>{} << QList<float>{} << 0.0;
        QTest::newRow("zero vector") << QList<float>{0, 0} << QList<float>{1, 2} << 0.0;
        QTest::newRow("not a number") << QList<float>{1, nan} << QList<float>{1, 2} << 0.0;
        QTest::newRow("infinity") << QList<float>{1, 2} << QList<float>{inf, 2} << 0.0;
    }

    void cosine()
    {
        QFETCH(QList<float>, a);
        QFETCH(QList<float>, b);
        QFETCH(double, expected);
        // The tolerance is 1e-12, so even parallel and opposite vectors must come out as 1 and −1
        // to double precision.
        QVERIFY(std::abs(VectorMath::cosine(a, b) - expected) < 1e-12);
    }

    void fusionAddsReciprocalRanksAndPrefersTheVectorCopy()
    {
        SourceChunk keywordCopy = passage("B");
        keywordCopy.text = "keyword copy";
        SourceChunk vectorCopy = passage("B");
        vectorCopy.text = "vector copy";
        // Each list adds 1/(60 + rank) with ranks from 1. B is second by keyword (1/62) and first
        // by vector (1/61), so it leads, carrying the vector copy's text.
        const QList<RetrievedSource> fused =
            VectorMath::fuse({passage("A"), keywordCopy}, {vectorCopy, passage("C")}, 12);
        QCOMPARE(fused.size(), 3);
        QCOMPARE(fused[0].chunk.id, QStringLiteral("B"));
        QCOMPARE(fused[0].chunk.text, QStringLiteral("vector copy"));
        QCOMPARE(fused[0].score, 1.0 / 62 + 1.0 / 61);
        // A and C both earn 1/61 (keyword rank 1, vector rank 2 earns 1/62): A first by id.
        QCOMPARE(fused[1].chunk.id, QStringLiteral("A"));
        QCOMPARE(fused[1].score, 1.0 / 61);
        QCOMPARE(fused[2].chunk.id, QStringLiteral("C"));
        // Fused hits carry no similarity and zero coverage.
        QVERIFY(!fused[0].semanticSimilarity.has_value());
        QCOMPARE(fused[0].lexicalCoverage, 0.0);
    }

    void fusionLimits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("count");
        // The limit is clamped to between 1 and 12: zero or negative keeps one, and 50 keeps 12 of
        // the 20.
        QTest::newRow("zero keeps one") << 0 << 1;
        QTest::newRow("negative keeps one") << -3 << 1;
        QTest::newRow("fifty keeps twelve") << 50 << 12;
        QTest::newRow("five") << 5 << 5;
    }

    void fusionLimits()
    {
        QFETCH(int, limit);
        QFETCH(int, count);
        QList<SourceChunk> many;
        for (int i = 0; i < 20; ++i)
            many.append(passage(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'))));
        QCOMPARE(VectorMath::fuse(many, {}, limit).size(), count);
        QVERIFY(VectorMath::fuse({}, {}, limit).isEmpty());
        // Equal scores: ascending ids whatever the input order.
        const QList<RetrievedSource> tied = VectorMath::fuse({passage("Z")}, {passage("M")}, 12);
        QCOMPARE(tied[0].chunk.id, QStringLiteral("M"));
    }
};

QTEST_GUILESS_MAIN(KnowledgeTextTest)
#include "tst_knowledgetext.moc"
