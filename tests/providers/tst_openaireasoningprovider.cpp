/*
 * Tests OpenAIReasoningProvider from the request it builds to the stream it hands to a reader. The
 * request tests read the JSON body and HTTP fields straight from httpRequest without sending
 * anything. The event tests feed scripted server-sent-event lines through ScriptedTransport and
 * drain the resulting stream into text items, a final error string and the recorded progress
 * stages. The loopback tests run the same provider through NetworkTransport against a local TLS
 * server, with a ManualClock standing in for elapsed time, to cover line splitting, the silence
 * timeout and the classification of failed HTTP statuses.
 */
#include "ScriptedTransport.h"
#include "StreamTestSupport.h"
#include "support/CoTest.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include "core/ServiceHTTPFailure.h"
#include "providers/OpenAIHTTP.h"
#include "providers/OpenAIReasoningProvider.h"
#include "providers/ReasoningStreamErrors.h"
#include "support/Clock.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Used as the bearer credential and also as a marker: the failure test checks that this exact text
// never reaches an error description.
const QString kKey = QStringLiteral("sk-responses-secret-0815");

// Takes fields by value, so the caller's object is untouched; the inserted "type" replaces any
// "type" already in fields. For example, typed("response.created") yields an object whose only key
// is type.
QByteArray typed(const QString& type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), type);
    return compact(fields);
}
// Each such event is expected to come out of the stream as exactly one item carrying the delta
// text unchanged.
QByteArray textDelta(const QString& text)
{
    return typed(QStringLiteral("response.output_text.delta"), {{QStringLiteral("delta"), text}});
}
// The rows below show that a "reasoning" item produces the reasoning_started stage while a
// "message" item does not, and that repeated reasoning items report the stage only once.
QByteArray itemAdded(const QString& itemType)
{
    return typed(QStringLiteral("response.output_item.added"),
                 {{QStringLiteral("item"), QJsonObject{{QStringLiteral("type"), itemType}}}});
}
const QByteArray kCompleted = "{\"type\":\"response.completed\",\"response\":{\"status\":\"completed\"}}";

} // namespace

// Data-driven Qt test; each *_data slot feeds rows to the slot of the same name without the
// suffix.
class TestOpenAIReasoningProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void requestBody_data();
    void requestBody();
    void httpRequest();
    void emptyKeySendsNothing();
    void events_data();
    void events();
    void readerCancels();
    void overLoopback();
    void failedStatusOverLoopback_data();
    void failedStatusOverLoopback();
};

// Fails the whole run early with the certificate error text, since both loopback tests depend on
// these certificates for TLS.
void TestOpenAIReasoningProvider::initTestCase()
{
    QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
}

void TestOpenAIReasoningProvider::requestBody_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("effort");
    QTest::addColumn<AnalysisProcessing>("processing");
    QTest::addColumn<bool>("title");
    QTest::addColumn<QString>("reasoning"); // empty: no "reasoning" key
    QTest::addColumn<QString>("tier");
    QTest::addColumn<int>("maxTokens");

    // Processing maps to service_tier (standard to "default", fast to "fast", ultrafast to
    // "ultrafast"); an answer allows 2800 output tokens and a title 512.
    QTest::newRow("answer, high effort") << "gpt-6-sol" << "high" << AnalysisProcessing::standard << false << "high"
                                         << "default" << 2800;
    // An effort of "none" is still sent as a reasoning object rather than dropping the key.
    QTest::newRow("title, effort off, fast") << "gpt-6-sol" << "none" << AnalysisProcessing::fast << true << "none"
                                             << "fast" << 512;
    // The padded, upper-case name still gets reasoning, yet the body's model field is compared
    // with the name exactly as given, so the provider sends it unaltered.
    QTest::newRow("model typed by hand") << " GPT-6-Luna " << "xhigh" << AnalysisProcessing::ultrafast << false
                                         << "xhigh" << "ultrafast" << 2800;
    // An unrecognised model name drops the reasoning key entirely, whatever effort was asked for.
    QTest::newRow("unknown model: no reasoning") << "my-own-model" << "high" << AnalysisProcessing::standard << false
                                                 << "" << "default" << 2800;
}

void TestOpenAIReasoningProvider::requestBody()
{
    QFETCH(QString, model);
    QFETCH(QString, effort);
    QFETCH(AnalysisProcessing, processing);
    QFETCH(bool, title);
    QFETCH(QString, reasoning);
    QFETCH(QString, tier);
    QFETCH(int, maxTokens);

    AnswerRequest request = answerRequest();
    // Setting sessionTitleInput is what turns the request into a title request with the smaller
    // token limit.
    if (title)
        request.sessionTitleInput = QStringLiteral("Them: Tell me about B-trees.");
    // The scripted transport is never used here; only httpRequest is called, so nothing is sent.
    const OpenAIReasoningProvider provider(kKey, model, effort, processing, std::make_shared<ScriptedTransport>());
    const QJsonObject body = bodyOf(provider.httpRequest(request).body);

    QCOMPARE(body.value("model").toString(), model);
    QCOMPARE(body.value("instructions").toString(), request.instructions());
    QCOMPARE(body.value("input").toString(), request.input());
    QCOMPARE(body.value("stream"), QJsonValue(true));
    QCOMPARE(body.value("store"), QJsonValue(false));
    QCOMPARE(body.value("max_output_tokens").toInt(), maxTokens);
    QCOMPARE(body.value("service_tier").toString(), tier);
    if (reasoning.isEmpty())
        QVERIFY(!body.contains("reasoning"));
    else
        QCOMPARE(body.value("reasoning").toObject(), (QJsonObject{{"effort", reasoning}}));
    // The seven fixed keys are model, instructions, input, stream, store, max_output_tokens and
    // service_tier; any extra key makes this count fail.
    QCOMPARE(body.size(), reasoning.isEmpty() ? 7 : 8);
}

void TestOpenAIReasoningProvider::httpRequest()
{
    // The two-argument constructor is checked to default the effort to "low" below.
    const OpenAIReasoningProvider provider(kKey, QStringLiteral("gpt-6-sol"));
    const HTTPRequest request = provider.httpRequest(answerRequest());
    QCOMPARE(request.url, QUrl(QStringLiteral("https://api.openai.com/v1/responses")));
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // 90'000 ms is the same silence limit that overLoopback reaches by advancing its clock.
    QCOMPARE(request.timeoutMs, 90'000);
    QVERIFY(!request.body.contains('\n')); // compact JSON
    QCOMPARE(provider.effort, QStringLiteral("low"));
}

void TestOpenAIReasoningProvider::emptyKeySendsNothing()
{
    // The transport holds a complete, valid answer, so an empty result can only come from the key
    // check.
    auto transport = ScriptedTransport::lines(sseLines({textDelta("x"), kCompleted}));
    OpenAIReasoningProvider provider(QString(), QStringLiteral("gpt-6-sol"), QStringLiteral("low"),
                                     AnalysisProcessing::standard, transport);
    auto stream = provider.stream(answerRequest());
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.items, QStringList{});
    QCOMPARE(drained.error, OpenAIHTTP::missingKeyMessage);
    // Zero recorded requests proves the key check runs before the transport is touched.
    QCOMPARE(transport->record->requests.size(), 0);
}

void TestOpenAIReasoningProvider::events_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("deltas");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("stages");

    // drain reports the string "none" when the stream ended without an error.
    const QString none = QStringLiteral("none");
    const QString incomplete = ReasoningStreamErrors::incomplete;
    const QString malformed = ReasoningStreamErrors::malformed;
    const QStringList both{"first_service_event", "reasoning_started"};
    const QStringList first{"first_service_event"};

    // Text deltas pass through in order; the stages show one first_service_event and one
    // reasoning_started despite two reasoning items.
    QTest::newRow("reasoning, two deltas, completed")
        << sseLines({typed("response.created"), itemAdded("message"), itemAdded("reasoning"), itemAdded("reasoning"),
                   textDelta("Hello "), textDelta("world."), kCompleted})
        << QStringList{"Hello ", "world."} << none << both;
    // Completion without any text counts as incomplete rather than as an empty answer.
    QTest::newRow("completed without text") << sseLines({typed("response.created"), kCompleted}) << QStringList{}
                                            << incomplete << first;
    // Deltas already delivered stay with the reader; the missing completion only turns the end
    // into an error.
    QTest::newRow("text without completed") << sseLines({textDelta("a"), textDelta("b")}) << QStringList{"a", "b"}
                                            << incomplete << first;
    // An empty delta is delivered as an item but does not count as text, so completion still
    // yields incomplete.
    QTest::newRow("empty delta is passed on but is no text")
        << sseLines({textDelta(""), kCompleted}) << QStringList{""} << incomplete << first;
    QTest::newRow("refusal counts as text") << sseLines({typed("response.refusal.delta", {{"delta", "I can't."}}), kCompleted})
                                            << QStringList{"I can't."} << none << first;
    // Completion does not stop reading: a delta after it still reaches the reader.
    QTest::newRow("text after completed is kept") << sseLines({textDelta("a"), kCompleted, textDelta("b")})
                                                  << QStringList{"a", "b"} << none << first;
    // The final data line has no blank line after it, yet it must still be dispatched when the
    // input ends.
    QTest::newRow("last event without its empty line")
        << (sseLines({textDelta("a")}) << QStringLiteral("data: ") + QString::fromUtf8(kCompleted))
        << QStringList{"a"} << none << first;
    // A delta that is not a string is skipped silently and does not make the stream malformed.
    QTest::newRow("non-string delta is ignored")
        << sseLines({typed("response.output_text.delta", {{"delta", 5}}), textDelta("ok"), kCompleted})
        << QStringList{"ok"} << none << first;
    // The error code read from the top level of the event is classified as rateLimit; status 0
    // shows it came from the stream rather than from an HTTP status.
    QTest::newRow("error event, code at the top")
        << sseLines({textDelta("a"), typed("error", {{"code", "rate_limit_exceeded"}, {"message", "Slow down"}})})
        << QStringList{"a"} << "http 0 rateLimit" << first;
    // Here the code is found two levels down, under response.error.
    QTest::newRow("failed response, nested error")
        << sseLines({typed("response.failed",
                         {{"response", QJsonObject{{"error", QJsonObject{{"code", "insufficient_quota"}}}}}})})
        << QStringList{} << "http 0 billing" << first;
    // Here the classification comes from the type field of a nested error object.
    QTest::newRow("error event, error object")
        << sseLines({typed("error", {{"error", QJsonObject{{"type", "invalid_api_key"}}}})}) << QStringList{}
        << "http 0 authentication" << first;
    // A response.incomplete event ends the stream with cutShortMessage after the text already
    // received.
    QTest::newRow("incomplete response") << sseLines({textDelta("part"), typed("response.incomplete")})
                                         << QStringList{"part"} << OpenAIReasoningProvider::cutShortMessage << first;
    // The [DONE] marker is skipped, but a JSON array is not an event object and fails the stream;
    // no stage is recorded because no valid event arrived.
    QTest::newRow("[DONE] is not an event; an array is malformed")
        << sseLines({"[DONE]", "[1,2]"}) << QStringList{} << malformed << QStringList{};
    QTest::newRow("object without a type") << sseLines({"{\"delta\":\"x\"}"}) << QStringList{} << malformed
                                           << QStringList{};
    QTest::newRow("not JSON") << sseLines({"{\"type\":"}) << QStringList{} << malformed << QStringList{};
    // Comment lines and event-name lines are ignored; the event type is taken from the JSON
    // payload alone.
    QTest::newRow("comments and names around events")
        << (QStringList{": ping", "event: response.output_text.delta"} + sseLines({textDelta("x"), kCompleted}))
        << QStringList{"x"} << none << first;
}

void TestOpenAIReasoningProvider::events()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, deltas);
    QFETCH(QString, error);
    QFETCH(QStringList, stages);

    auto transport = ScriptedTransport::lines(lines);
    OpenAIReasoningProvider provider(kKey, QStringLiteral("gpt-6-sol"), QStringLiteral("low"),
                                     AnalysisProcessing::standard, transport);
    AnswerRequest request = answerRequest();
    // Stage timestamps are checked against systemUptime, taken before the stream starts and after
    // it is drained.
    const auto progress = recordProgress(request);
    const double before = systemUptime();
    auto stream = provider.stream(request);
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.items, deltas);
    QCOMPARE(drained.error, error);
    QCOMPARE(stageNames(*progress), stages);
    for (double uptime : progress->uptimes)
        QVERIFY(uptime >= before && uptime <= systemUptime());
    // Exactly one request per row, including the rows that end in an error.
    QCOMPARE(transport->record->requests.size(), 1);
}

void TestOpenAIReasoningProvider::readerCancels()
{
    // endless keeps the scripted body open after its lines, so the stream cannot end unless the
    // reader stops it.
    auto transport = ScriptedTransport::lines(sseLines({textDelta("one")}));
    transport->script.endless = true;
    OpenAIReasoningProvider provider(kKey, QStringLiteral("gpt-6-sol"), QStringLiteral("low"),
                                     AnalysisProcessing::standard, transport);
    auto stream = provider.stream(answerRequest());
    // Drains only the first item, leaving the stream open for the cancellation below.
    const Drained first = QCoro::waitFor(drain(stream, 1));
    QCOMPARE(first.items, QStringList{"one"});
    CancelToken token;
    stream.cancelOn(token);
    token.cancel();
    // QTRY_COMPARE is used because the transport learns of the reader's cancellation
    // asynchronously.
    QTRY_COMPARE(transport->record->terminatedByReader, 1);
    const Drained rest = QCoro::waitFor(drain(stream));
    QCOMPARE(rest.items, QStringList{});
    QCOMPARE(rest.error, QStringLiteral("cancelled"));
}

// The whole path: a real-shaped stream over TLS, cut inside lines and characters.
void TestOpenAIReasoningProvider::overLoopback()
{
    TestHttpServer server(TestHttpServer::Scheme::Https);
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    // The multi-byte text split into 7-byte pieces forces cuts inside UTF-8 sequences as well as
    // inside CRLF line endings.
    const QList<SseEvent> sequence{
        {typed("response.created"), "response.created"},
        {itemAdded("reasoning"), "response.output_item.added"},
        {textDelta(QStringLiteral("B 树是")), "response.output_text.delta"},
        {textDelta(QStringLiteral("一种平衡的多路搜索树 🌲。")), "response.output_text.delta"},
        {kCompleted, "response.completed"},
    };
    SseOptions options;
    options.lineEnding = SseOptions::LineEnding::CrLf;
    options.pieceSize = 7;
    options.stallAtEnd = true; // the service closes the body later; completion is not the end of reading
    server.route("POST", QStringLiteral("/v1/responses"), HttpResponse::eventStream(sequence, options));

    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    // The ManualClock makes the silence limit fire only when the test advances it, not after real
    // time.
    auto clock = std::make_shared<ManualClock>();
    // LoopbackTransport sends requests to the local server while recording the URLs the provider
    // asked for.
    auto transport = std::make_shared<LoopbackTransport>(std::make_shared<NetworkTransport>(manager.get(), clock),
                                                         server.url());
    OpenAIReasoningProvider provider(kKey, QStringLiteral("gpt-6-sol"), QStringLiteral("medium"),
                                     AnalysisProcessing::standard, transport);
    AnswerRequest request = answerRequest();
    const auto progress = recordProgress(request);
    auto stream = provider.stream(request);
    const auto script = [&]() -> QCoro::Task<> {
        // Two items are drained first; the stream stays open because the server stalls after
        // completion.
        auto draining1 = drain(stream, 2);
        const Drained answer = co_await draining1;
        CO_COMPARE(answer.items.join(QString()), QStringLiteral("B 树是一种平衡的多路搜索树 🌲。"));
        // The body stays open after completion; it is the silence limit that ends it.
        clock->advance(90'000);
        // After the clock has moved by the full limit, draining the rest must end in the
        // transport's timedOut text.
        auto draining2 = drain(stream);
        const Drained rest = co_await draining2;
        CO_COMPARE(rest.error, transportText(TransportError::Code::timedOut));
    };
    QCoro::waitFor(script());
    // Returns early if a check inside the coroutine failed, so the checks below do not add
    // failures on a stream that never ran.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stageNames(*progress), (QStringList{"first_service_event", "reasoning_started"}));
    // The provider itself addressed the public service URL; only the transport redirected it.
    QCOMPARE(transport->originalUrls, QList<QUrl>{QUrl("https://api.openai.com/v1/responses")});
    const HttpRequest received = server.requests().front();
    QCOMPARE(received.path, QStringLiteral("/v1/responses"));
    QCOMPARE(received.header("authorization"), "Bearer " + kKey.toUtf8());
    // Confirms that the constructor's effort reaches the body received on the wire, not just
    // httpRequest.
    QCOMPARE(bodyOf(received.body).value("reasoning").toObject().value("effort").toString(), QStringLiteral("medium"));
}

void TestOpenAIReasoningProvider::failedStatusOverLoopback_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<ServiceHTTPFailure::Kind>("kind");
    // Each row pairs a status and error code with the failure kind the provider must report.
    QTest::newRow("401") << 401 << QByteArray("invalid_api_key") << ServiceHTTPFailure::Kind::authentication;
    QTest::newRow("429 quota") << 429 << QByteArray("insufficient_quota") << ServiceHTTPFailure::Kind::billing;
    QTest::newRow("500") << 500 << QByteArray("server_error") << ServiceHTTPFailure::Kind::service;
}

// Each failure reaches the reader as the classified message, never as an empty answer.
void TestOpenAIReasoningProvider::failedStatusOverLoopback()
{
    QFETCH(int, status);
    QFETCH(QByteArray, code);
    QFETCH(ServiceHTTPFailure::Kind, kind);

    TestHttpServer server(TestHttpServer::Scheme::Https);
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    // Larger than the 8 kB that are read, and echoing the key as some services do.
    const QByteArray body = errorBodyCutAt(HTTPTransport::errorBodyLimit, "code", code + "\",\"message\":\"Bad key " + kKey.toUtf8());
    // The server answers the POST with the failure status and the cut JSON body instead of an
    // event stream.
    server.route("POST", QStringLiteral("/v1/responses"), HttpResponse::json(status, body));
    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    auto transport = std::make_shared<LoopbackTransport>(
        std::make_shared<NetworkTransport>(manager.get(), std::make_shared<ManualClock>()), server.url());
    OpenAIReasoningProvider provider(kKey, QStringLiteral("gpt-6-sol"), QStringLiteral("low"),
                                     AnalysisProcessing::standard, transport);

    auto stream = provider.stream(answerRequest());
    // The first next() must throw; receiving either a delta or the end of the stream fails the
    // test.
    const auto script = [&]() -> QCoro::Task<> {
        try {
            auto next = stream.next();
            const std::optional<QString> delta = co_await std::move(next);
            CO_FAIL(qPrintable(QStringLiteral("the stream delivered %1").arg(delta ? *delta : QStringLiteral("its end"))));
        } catch (const ServiceHTTPFailure& failure) {
            CO_COMPARE(failure.kind(), kind);
            // The expected description is the kind's message followed by the status, e.g. " (HTTP
            // 401)" for the first row.
            const QString message = ServiceHTTPFailure::message(kind) + QStringLiteral(" (HTTP %1)").arg(status);
            CO_COMPARE(failure.errorDescription(), message);
            // The body echoes the key, but the classified description must not contain it.
            CO_VERIFY(!failure.errorDescription().contains(kKey));
        }
    };
    QCoro::waitFor(script());
}

// Runs without a GUI application object, since only networking and the event loop are needed.
QTEST_GUILESS_MAIN(TestOpenAIReasoningProvider)
#include "tst_openaireasoningprovider.moc"
