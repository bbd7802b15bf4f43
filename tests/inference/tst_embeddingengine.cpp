#include "InferenceChild.h"
#include "InferenceFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

using cw::test::InferenceChild;
namespace fixtures = cw::test::inference_fixtures;

namespace {

QJsonObject embedRequest(const QString& id, const QString& text)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("op"), QStringLiteral("embed")}, {QStringLiteral("text"), text}};
}

// The vector of a reply, or an empty one when the reply is not exactly {"id", "vector"}.
std::vector<double> vectorOf(const QJsonObject& reply)
{
    if (reply.size() != 2 || !reply.contains(QStringLiteral("id")))
        return {};
    std::vector<double> values;
    for (const QJsonValue& value : reply.value(QStringLiteral("vector")).toArray()) {
        if (!value.isDouble())
            return {};
        values.push_back(value.toDouble());
    }
    return values;
}

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

bool refused(const QJsonObject& reply)
{
    return reply.size() == 2 && reply.value(QStringLiteral("error")).toString() == QLatin1String("inference_failed");
}

// n single-letter words: the model's tokenizer makes one token of each, plus its two markers.
QString words(int n)
{
    return QStringLiteral("a ").repeated(n);
}

} // namespace

class EmbeddingEngineTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_model;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_model = m_dir.filePath(QStringLiteral("embedding"));
        QVERIFY(fixtures::makeEmbeddingModel(m_model));
    }

    void vectorsAreNormalisedAndFollowTheText_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("embedding") << QStringLiteral("embedding");
        QTest::newRow("embedding-cpu") << QStringLiteral("embedding-cpu");
    }

    void vectorsAreNormalisedAndFollowTheText()
    {
        QFETCH(QString, mode);
        InferenceChild child;
        QVERIFY(child.start(mode, m_model));
        QVERIFY(child.waitReady());

        const std::vector<double> hello = vectorOf(child.call(embedRequest(QStringLiteral("1"), QStringLiteral("hello world"))));
        QCOMPARE(hello.size(), size_t(1024));
        for (double value : hello)
            QVERIFY(std::isfinite(value));
        QVERIFY(std::abs(dot(hello, hello) - 1.0) < 1e-9);

        const std::vector<double> budget = vectorOf(child.call(embedRequest(QStringLiteral("2"), QStringLiteral("budget meeting?"))));
        QCOMPARE(budget.size(), size_t(1024));
        QVERIFY(std::abs(dot(budget, budget) - 1.0) < 1e-9);
        QVERIFY2(dot(hello, budget) < 0.999, "different texts gave the same vector");

        // The same text again, after another one: the same vector, value for value.
        const std::vector<double> again = vectorOf(child.call(embedRequest(QStringLiteral("3"), QStringLiteral("hello world"))));
        QVERIFY(again == hello);

        // And the same in a fresh process.
        InferenceChild fresh;
        QVERIFY(fresh.start(mode, m_model));
        QVERIFY(fresh.waitReady());
        QVERIFY(vectorOf(fresh.call(embedRequest(QStringLiteral("4"), QStringLiteral("hello world")))) == hello);
    }

    void textSizeLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("empty") << QString() << false;
        // Mostly spaces: within the token limit, so only the byte count decides.
        QTest::newRow("100,000 bytes") << QStringLiteral("a") + QString(99999, QLatin1Char(' ')) << true;
        QTest::newRow("100,001 bytes") << QStringLiteral("a") + QString(100000, QLatin1Char(' ')) << false;
        // Bytes count, not characters.
        QTest::newRow("100,001 bytes in 100,000 characters") << QString(QChar(0xE9)) + QString(99999, QLatin1Char(' ')) << false;
        QTest::newRow("only spaces") << QStringLiteral("   ") << true; // the two markers still make tokens
    }

    void textSizeLimits()
    {
        QFETCH(QString, text);
        QFETCH(bool, embedded);
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("embedding-cpu"), m_model));
        QVERIFY(child.waitReady());
        const QJsonObject reply = child.call(embedRequest(QStringLiteral("t"), text));
        if (embedded)
            QCOMPARE(vectorOf(reply).size(), size_t(1024));
        else
            QVERIFY2(refused(reply), QJsonDocument(reply).toJson().constData());
        // The engine goes on serving after a refusal.
        QCOMPARE(vectorOf(child.call(embedRequest(QStringLiteral("u"), QStringLiteral("hello")))).size(), size_t(1024));
    }

    void tokenLimitAndGrowingContext()
    {
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("embedding-cpu"), m_model));
        QVERIFY(child.waitReady());
        const std::vector<double> shortFirst = vectorOf(child.call(embedRequest(QStringLiteral("1"), QStringLiteral("local model"))));
        QCOMPARE(shortFirst.size(), size_t(1024));

        // 8,190 words and the two markers: exactly 8,192 tokens, the largest context.
        const std::vector<double> longest = vectorOf(child.call(embedRequest(QStringLiteral("2"), words(8190)), 300000));
        QCOMPARE(longest.size(), size_t(1024));
        QVERIFY(std::abs(dot(longest, longest) - 1.0) < 1e-9);
        QVERIFY(refused(child.call(embedRequest(QStringLiteral("3"), words(8191)))));

        // A shorter text afterwards runs in the larger context and is not coloured by the
        // long one: it matches what the first, small context gave, up to rounding.
        const std::vector<double> shortAfter = vectorOf(child.call(embedRequest(QStringLiteral("4"), QStringLiteral("local model"))));
        QCOMPARE(shortAfter.size(), size_t(1024));
        QVERIFY2(dot(shortFirst, shortAfter) > 1.0 - 1e-6, qPrintable(QString::number(dot(shortFirst, shortAfter), 'g', 17)));
    }

    void textsLongerThanTheModelsPositionsAreRefused()
    {
        // A model trained on fewer positions than the text needs cannot embed all of it, and
        // a cut text loses its closing marker: the text is refused (and llama.cpp never reads
        // past the position table), while texts within reach keep working.
        const QString folder = m_dir.filePath(QStringLiteral("short-model"));
        QVERIFY(fixtures::makeEmbeddingModel(folder, 512));
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("embedding-cpu"), folder));
        QVERIFY(child.waitReady());
        // 510 words and the two markers: exactly the model's 512 positions.
        const std::vector<double> longest = vectorOf(child.call(embedRequest(QStringLiteral("1"), words(510))));
        QCOMPARE(longest.size(), size_t(1024));
        QVERIFY(std::abs(dot(longest, longest) - 1.0) < 1e-9);
        QVERIFY(refused(child.call(embedRequest(QStringLiteral("2"), words(511)))));
        QVERIFY(refused(child.call(embedRequest(QStringLiteral("3"), words(700)))));
        QCOMPARE(vectorOf(child.call(embedRequest(QStringLiteral("4"), QStringLiteral("hello")))).size(), size_t(1024));
        child.closeInput();
        QVERIFY(child.waitForExit());
        QVERIFY(!child.crashed());
        QCOMPARE(child.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(EmbeddingEngineTest)
#include "tst_embeddingengine.moc"
