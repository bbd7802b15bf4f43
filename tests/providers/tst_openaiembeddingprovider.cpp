/*
 * Tests the embedding provider's request, how it reads replies and maps errors, and when it
 * reports progress, using a scripted transport and one run over a loopback HTTPS server. It also
 * tests the connection probe against a scripted embedder. Each test builds a provider on a
 * ScriptedTransport, whose script sets the reply status, body or failure. It runs the coroutine to
 * completion with QCoro::waitFor, then compares the recorded requests and the outcome. The helpers
 * embedding and probing turn every outcome into plain text, with "none" for no exception, so each
 * case compares a single error string.
 */
#include "ScriptedTransport.h"
#include "StreamTestSupport.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include "providers/EmbeddingConnectionProbe.h"
#include "providers/OpenAIEmbeddingProvider.h"
#include "providers/OpenAIHTTP.h"
#include "support/Clock.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

#include <limits>

using namespace cw;
using namespace cw::test;
using Vectors = QList<EmbeddingProvider::Vector>;

namespace {

// The provider is built with this key, and the request test compares it byte for byte with the
// Authorization header that is sent.
const QString kKey = QStringLiteral("sk-embed-secret-77");

// Holds the outcome of one embed call. The vectors stay empty and the error keeps "none" unless
// the call threw.
struct Result {
    Vectors vectors;
    QString error = QStringLiteral("none");
};

// Runs one embed call and turns any exception into text with describe. The overload that takes a
// progress callback is used only when one is given, so the other tests go through the plain
// overload.
QCoro::Task<Result> embedding(EmbeddingProvider& provider, QStringList texts,
                              EmbeddingProvider::Progress progress = {}, CancelToken token = {})
{
    Result result;
    try {
        auto call = progress ? provider.embed(std::move(texts), progress, token) : provider.embed(std::move(texts), token);
        result.vectors = co_await call;
    } catch (...) {
        result.error = describe(std::current_exception());
    }
    co_return result;
}

// Runs the connection probe on the provider. It returns the described exception, or "none" when
// the probe finished without throwing.
QCoro::Task<QString> probing(std::shared_ptr<EmbeddingProvider> provider, CancelToken token = {})
{
    try {
        auto probe = EmbeddingConnectionProbe::run(std::move(provider), token);
        co_await probe;
    } catch (...) {
        co_return describe(std::current_exception());
    }
    co_return QStringLiteral("none");
}

// Builds a reply body with one data entry per pair, in the order given. Index and embedding are
// QJsonValue, so rows can put text, fractions or strings where numbers belong.
QByteArray reply(const QList<std::pair<QJsonValue, QJsonValue>>& items)
{
    QJsonArray data;
    for (const auto& [index, vector] : items)
        data.append(QJsonObject{{"object", "embedding"}, {"index", index}, {"embedding", vector}});
    return compact({{"object", "list"}, {"data", data}, {"model", "text-embedding-3-small"}});
}

// An embedder that returns what it is told, for the probe.
class ScriptedEmbedder final : public EmbeddingProvider {
public:
    // Every embed call returns this as it is, whatever texts were passed.
    Vectors vectors;
    // When set, each embed call rethrows it after recording its texts.
    std::exception_ptr failure;
    // The texts of each embed call, in call order, so the probe test can check what the probe
    // sent.
    QList<QStringList> calls;

    using EmbeddingProvider::embed;
    QString model() const override { return QStringLiteral("scripted"); }
    // Ignores the cancel token and never throws "cancelled" itself, so in the probe test that
    // result has to come from the probe.
    QCoro::Task<QList<Vector>> embed(QStringList texts, CancelToken) override
    {
        calls.append(texts);
        if (failure)
            std::rethrow_exception(failure);
        co_return vectors;
    }
};

} // namespace

class TestOpenAIEmbeddingProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void request();
    void nothingToEmbed();
    void replies_data();
    void replies();
    void progressOnlyAfterSuccess();
    void overLoopback();
    void probe_data();
    void probe();
};

// Checks the request shape: a single POST with a bearer key and JSON content type. The body names
// the model, lists the inputs in order and asks for float encoding.
void TestOpenAIEmbeddingProvider::request()
{
    auto transport = std::make_shared<ScriptedTransport>();
    transport->script.body = reply({{0, QJsonArray{0.5}}, {1, QJsonArray{0.25}}});
    OpenAIEmbeddingProvider provider(kKey, QStringLiteral("text-embedding-3-small"), transport);
    QCOMPARE(provider.model(), QStringLiteral("text-embedding-3-small"));
    // The non-ASCII input shows that text reaches the JSON body unchanged.
    const Result result = QCoro::waitFor(embedding(provider, {QStringLiteral("第一段"), QStringLiteral("second")}));
    QCOMPARE(result.error, QStringLiteral("none"));

    QCOMPARE(transport->record->requests.size(), 1);
    const HTTPRequest sent = transport->record->requests.front();
    QCOMPARE(sent.url, QUrl(QStringLiteral("https://api.openai.com/v1/embeddings")));
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    // The request timeout is 90,000 ms, that is 90 s.
    QCOMPARE(sent.timeoutMs, 90'000);
    QCOMPARE(bodyOf(sent.body), (QJsonObject{{"model", "text-embedding-3-small"},
                                             {"input", QJsonArray{QStringLiteral("第一段"), "second"}},
                                             {"encoding_format", "float"}}));

    // Without a key nothing is sent.
    OpenAIEmbeddingProvider keyless(QString(), QStringLiteral("text-embedding-3-small"), transport);
    // The keyless provider fails with the missing-key message while the request count stays at
    // one, so the key is checked before anything reaches the transport.
    QCOMPARE(QCoro::waitFor(embedding(keyless, {QStringLiteral("x")})).error, OpenAIHTTP::missingKeyMessage);
    QCOMPARE(transport->record->requests.size(), 1);
}

// Empty input gives no vectors and sends nothing, even with no key. So the empty check comes
// before the key check.
void TestOpenAIEmbeddingProvider::nothingToEmbed()
{
    auto transport = std::make_shared<ScriptedTransport>();
    OpenAIEmbeddingProvider provider(QString(), QStringLiteral("m"), transport);
    const Result result = QCoro::waitFor(embedding(provider, {}));
    QCOMPARE(result.error, QStringLiteral("none"));
    QCOMPARE(result.vectors, Vectors{});
    QCOMPARE(transport->record->requests.size(), 0);
}

// Malformed covers a reply whose JSON shape or value types are wrong. Incompatible covers a
// well-formed reply whose indices, count or dimensions don't fit the texts sent.
void TestOpenAIEmbeddingProvider::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("texts");
    QTest::addColumn<Vectors>("vectors");
    QTest::addColumn<QString>("error");

    const QString none = QStringLiteral("none");
    const QString malformed = OpenAIEmbeddingProvider::malformedMessage;
    const QString incompatible = OpenAIEmbeddingProvider::incompatibleMessage;
    const QJsonArray v2{1.0, 2.0};
    // Vectors are placed by index, not by position: the entries arrive as 2, 0, 1 and come back in
    // the order 1, 2, 3.
    QTest::newRow("in index order") << 200 << reply({{2, QJsonArray{3, 3}}, {0, QJsonArray{1, 1}}, {1, QJsonArray{2, 2}}})
                                    << 3 << Vectors{{1, 1}, {2, 2}, {3, 3}} << none;
    QTest::newRow("any dimension") << 200 << reply({{0, QJsonArray{0.125, -4.5, 1e-3}}}) << 1
                                   << Vectors{{0.125f, -4.5f, 1e-3f}} << none;
    // There are three entries for three texts, but index 0 appears twice and index 2 never does,
    // so the reply is rejected.
    QTest::newRow("duplicate index") << 200 << reply({{0, v2}, {0, v2}, {1, v2}}) << 3 << Vectors{} << incompatible;
    QTest::newRow("missing vector") << 200 << reply({{0, v2}, {1, v2}}) << 3 << Vectors{} << incompatible;
    QTest::newRow("extra vector") << 200 << reply({{0, v2}, {1, v2}}) << 1 << Vectors{} << incompatible;
    // Index 2 with only two texts is out of range, even though the count of entries matches.
    QTest::newRow("index out of range") << 200 << reply({{0, v2}, {2, v2}}) << 2 << Vectors{} << incompatible;
    // Beyond 64 bits: neither read as 0 nor as the largest index.
    QTest::newRow("index beyond 64 bits") << 200 << QByteArray("{\"data\":[{\"index\":1e20,\"embedding\":[1,2]}]}") << 1
                                          << Vectors{} << incompatible;
    // Index 2^64 would wrap to 0 in unsigned 64-bit arithmetic. Together with index 1 it would
    // then look like a full set, so this row checks that it is refused instead.
    QTest::newRow("index 2^64") << 200
                                << QByteArray("{\"data\":[{\"index\":18446744073709551616,\"embedding\":[1,2]},"
                                              "{\"index\":1,\"embedding\":[1,2]}]}")
                                << 2 << Vectors{} << incompatible;
    QTest::newRow("index far below 64 bits") << 200 << QByteArray("{\"data\":[{\"index\":-1e30,\"embedding\":[1,2]}]}")
                                             << 1 << Vectors{} << incompatible;
    // Every vector must have the same length as the first one.
    QTest::newRow("shorter second vector") << 200 << reply({{0, v2}, {1, QJsonArray{1.0}}}) << 2 << Vectors{}
                                           << incompatible;
    QTest::newRow("empty vector") << 200 << reply({{0, QJsonArray{}}}) << 1 << Vectors{} << incompatible;
    // 1e300 is a valid JSON number but lies beyond float range, so it is rejected.
    QTest::newRow("too large for a float") << 200 << reply({{0, QJsonArray{1.0, 1e300}}}) << 1 << Vectors{}
                                           << incompatible;
    QTest::newRow("no data") << 200 << QByteArray("{\"object\":\"list\"}") << 1 << Vectors{} << malformed;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 1 << Vectors{} << malformed;
    QTest::newRow("index is text") << 200 << reply({{"0", v2}}) << 1 << Vectors{} << malformed;
    // A fractional index counts as malformed, while an out-of-range whole index counts as
    // incompatible.
    QTest::newRow("index is fractional") << 200 << reply({{0.5, v2}}) << 1 << Vectors{} << malformed;
    QTest::newRow("component is text") << 200 << reply({{0, QJsonArray{1.0, "2"}}}) << 1 << Vectors{} << malformed;
    QTest::newRow("embedding as base64 text") << 200 << reply({{0, "AAAA"}}) << 1 << Vectors{} << malformed;
    // HTTP failures are described by status plus a kind. A 429 whose error code is
    // insufficient_quota becomes billing, and a 503 with a non-JSON body still becomes service.
    QTest::newRow("401") << 401 << QByteArray("{\"error\":{\"code\":\"invalid_api_key\"}}") << 1 << Vectors{}
                         << "http 401 authentication";
    QTest::newRow("429 out of quota") << 429 << QByteArray("{\"error\":{\"code\":\"insufficient_quota\"}}") << 1
                                      << Vectors{} << "http 429 billing";
    QTest::newRow("503 without JSON") << 503 << QByteArray("Service Unavailable") << 1 << Vectors{}
                                      << "http 503 service";
}

// Inputs are "text 0", "text 1" and so on, so the number of texts is the only thing each row
// varies.
void TestOpenAIEmbeddingProvider::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, texts);
    QFETCH(Vectors, vectors);
    QFETCH(QString, error);

    auto transport = std::make_shared<ScriptedTransport>();
    transport->script.status = status;
    transport->script.body = body;
    OpenAIEmbeddingProvider provider(kKey, QStringLiteral("text-embedding-3-small"), transport);
    QStringList input;
    for (int i = 0; i < texts; ++i)
        input.append(QStringLiteral("text %1").arg(i));
    const Result result = QCoro::waitFor(embedding(provider, input));
    QCOMPARE(result.error, error);
    QCOMPARE(result.vectors, vectors);
}

// The callback gets the total count once, after the reply is parsed. The entries arrive as index 1
// then 0 and still come back in index order.
void TestOpenAIEmbeddingProvider::progressOnlyAfterSuccess()
{
    auto transport = std::make_shared<ScriptedTransport>();
    transport->script.body = reply({{1, QJsonArray{2.0}}, {0, QJsonArray{1.0}}});
    OpenAIEmbeddingProvider provider(kKey, QStringLiteral("m"), transport);
    auto reports = std::make_shared<QList<int>>();
    const EmbeddingProvider::Progress progress = [reports](int embedded) -> QCoro::Task<> {
        reports->append(embedded);
        co_return;
    };
    const Result result = QCoro::waitFor(embedding(provider, {"a", "b"}, progress));
    QCOMPARE(result.vectors, (Vectors{{1.0f}, {2.0f}}));
    QCOMPARE(*reports, QList<int>{2});

    // On a transport failure the callback is not called: reports stays {2}, and the error is the
    // transport's own text.
    transport->script.failure = std::make_exception_ptr(TransportError(TransportError::Code::connectionLost));
    const Result failed = QCoro::waitFor(embedding(provider, {"a", "b"}, progress));
    QCOMPARE(failed.error, transportText(TransportError::Code::connectionLost)); // passed on unchanged
    QCOMPARE(*reports, QList<int>{2});
}

// Runs the provider over real HTTPS against a local server that the test certificates make
// trusted. LoopbackTransport wraps a NetworkTransport and is given server.url().
void TestOpenAIEmbeddingProvider::overLoopback()
{
    QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    TestHttpServer server(TestHttpServer::Scheme::Https);
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    server.route("POST", QStringLiteral("/v1/embeddings"),
                 HttpResponse::json(200, reply({{1, QJsonArray{0.0, 1.0}}, {0, QJsonArray{1.0, 0.0}}})));
    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    auto transport = std::make_shared<LoopbackTransport>(
        std::make_shared<NetworkTransport>(manager.get(), std::make_shared<ManualClock>()), server.url());
    OpenAIEmbeddingProvider provider(kKey, QStringLiteral("text-embedding-3-small"), transport);

    const Result result = QCoro::waitFor(embedding(provider, {"north", "east"}));
    QCOMPARE(result.error, QStringLiteral("none"));
    QCOMPARE(result.vectors, (Vectors{{1.0f, 0.0f}, {0.0f, 1.0f}}));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().front().header("authorization"), "Bearer " + kKey.toUtf8());

    // The probe sends one text, but this route always answers with two vectors, so the probe
    // reports incompatible.
    const QString probed = QCoro::waitFor(probing(std::make_shared<OpenAIEmbeddingProvider>(provider)));
    QCOMPARE(probed, OpenAIEmbeddingProvider::incompatibleMessage); // two vectors for one text
}

// The probe accepts exactly one non-empty vector of numbers. A different count, an empty vector or
// NaN is incompatible, and the provider's own failure text passes through unchanged.
void TestOpenAIEmbeddingProvider::probe_data()
{
    QTest::addColumn<Vectors>("vectors");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("error");

    const QString none = QStringLiteral("none");
    const QString incompatible = OpenAIEmbeddingProvider::incompatibleMessage;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("one vector of any length") << Vectors{{0.1f, 0.2f, 0.3f}} << false << false << none;
    QTest::newRow("two vectors") << Vectors{{1}, {1}} << false << false << incompatible;
    QTest::newRow("no vector") << Vectors{} << false << false << incompatible;
    QTest::newRow("empty vector") << Vectors{{}} << false << false << incompatible;
    QTest::newRow("not a number") << Vectors{{1, nan}} << false << false << incompatible;
    QTest::newRow("the provider's own error") << Vectors{} << true << false << "http 401 authentication";
    QTest::newRow("cancelled meanwhile") << Vectors{{1}} << false << true << "cancelled";
}

// Scripts the embedder's vectors, an optional 401 failure and an optional token that is cancelled
// before the probe starts.
void TestOpenAIEmbeddingProvider::probe()
{
    QFETCH(Vectors, vectors);
    QFETCH(bool, fails);
    QFETCH(bool, cancelled);
    QFETCH(QString, error);

    auto embedder = std::make_shared<ScriptedEmbedder>();
    embedder->vectors = vectors;
    if (fails)
        embedder->failure = std::make_exception_ptr(ServiceHTTPFailure(401));
    CancelToken token;
    if (cancelled)
        token.cancel();
    QCOMPARE(QCoro::waitFor(probing(embedder, token)), error);
    // In every row, including the cancelled one, the probe calls embed exactly once with the
    // single text "Connection test".
    QCOMPARE(embedder->calls, QList<QStringList>{QStringList{QStringLiteral("Connection test")}});
}

// Creates a QCoreApplication with no GUI and runs each private slot as a test.
QTEST_GUILESS_MAIN(TestOpenAIEmbeddingProvider)
#include "tst_openaiembeddingprovider.moc"
