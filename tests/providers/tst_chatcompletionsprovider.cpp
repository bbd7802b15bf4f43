/*
 * Checks how ChatCompletionsProvider builds its streaming POST request (URL, headers, timeout,
 * token limits and the per-service thinking options) and how it turns server-sent-event chunks
 * into text deltas, an ending error and progress stages. Most tests feed fixed SSE lines through
 * ScriptedTransport and collect the result with drain(), which reports the items and an error
 * string ("none" when the stream ended cleanly). Two tests run over a local HTTPS TestHttpServer
 * using the shared test certificates, to check bytes split across pieces, a body the server never
 * closes, and cancellation by the reader. The helpers build chunk JSON in the same shape the
 * provider reads.
 */
#include "ScriptedTransport.h"
#include "StreamTestSupport.h"
#include "support/CoTest.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include "providers/ChatCompletionsProvider.h"
#include "providers/ReasoningStreamErrors.h"
#include "support/Clock.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// A placeholder key, compared only against the Authorization header the provider builds.
const QString kKey = QStringLiteral("sk-chat-secret-1234");
// Request URL for the scripted tests. ScriptedTransport answers without contacting it.
const QUrl kEndpoint(QStringLiteral("https://api.example.com/v1/chat/completions"));

// One chunk; each choice is {delta fields..., "finish_reason": ..., "index": ...} as given.
QByteArray chunk(const QJsonArray& choices) { return compact({{QStringLiteral("choices"), choices}}); }
// Index 0 with a null finish_reason, which leaves the stream open.
QJsonObject choice(const QJsonObject& delta, const QJsonValue& finish = QJsonValue::Null)
{
    return {{"index", 0}, {"delta", delta}, {"finish_reason", finish}};
}
// A chunk whose first choice carries text as "content", with an optional finish reason.
QByteArray content(const QString& text, const QJsonValue& finish = QJsonValue::Null)
{
    return chunk({choice({{"content", text}}, finish)});
}
// A chunk carrying text as "reasoning_content", which shows up as a progress stage rather than a
// delta.
QByteArray reasoning(const QString& text) { return chunk({choice({{"reasoning_content", text}})}); }

} // namespace

class TestChatCompletionsProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void thinkingOptions_data();
    void thinkingOptions();
    void httpRequest();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void chunks_data();
    void chunks();
    void stopsReadingAtTheEnd();
    void overLoopback();
    void readerCancelsOverLoopback();
};

// The loopback tests need the shared certificates. Failing here reports the reason once, before
// any test runs.
void TestChatCompletionsProvider::initTestCase()
{
    QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
}

// A null QVariant means the field must be absent from the body. Qwen sends enable_thinking and
// maps high to "xhigh". GLM sends a thinking type. kimi-k2.6 gets only the switch. kimi-k3 gets
// only an effort, even when the name is padded and capitalised. Unlisted models get nothing.
void TestChatCompletionsProvider::thinkingOptions_data()
{
    QTest::addColumn<ReasoningService>("service");
    QTest::addColumn<QString>("model");
    QTest::addColumn<AnalysisThinking>("thinking");
    QTest::addColumn<QVariant>("deepSeekEffort"); // null: absent
    QTest::addColumn<QVariant>("thinkingType");   // null: no "thinking" object
    QTest::addColumn<QVariant>("enableThinking"); // null: no "enable_thinking"
    QTest::addColumn<QVariant>("effort");         // null: no "reasoning_effort"

    using S = ReasoningService;
    using T = AnalysisThinking;
    // The null value used for every field that must not appear.
    const QVariant absent;
    QTest::newRow("qwen off") << S::qwen << "qwen3.8-flash" << T::disabled << absent << absent << QVariant(false)
                              << absent;
    QTest::newRow("qwen medium") << S::qwen << "qwen3.8-flash" << T::medium << absent << absent << QVariant(true)
                                 << QVariant("medium");
    QTest::newRow("qwen high becomes xhigh") << S::qwen << "qwen3.8-flash" << T::high << absent << absent
                                             << QVariant(true) << QVariant("xhigh");
    QTest::newRow("glm high") << S::glm << "glm-5.3-flash" << T::high << absent << QVariant("enabled") << absent
                              << QVariant("high");
    QTest::newRow("kimi off") << S::kimi << "kimi-k2.6" << T::disabled << absent << QVariant("disabled") << absent
                              << absent;
    QTest::newRow("kimi on/off model given a level") << S::kimi << "kimi-k2.6" << T::high << absent
                                                     << QVariant("enabled") << absent << absent;
    QTest::newRow("kimi-k3 takes no switch") << S::kimi << "kimi-k3" << T::high << absent << absent << absent
                                             << QVariant("high");
    QTest::newRow("kimi-k3 typed by hand") << S::kimi << " Kimi-K3 " << T::high << absent << absent << absent
                                           << QVariant("high");
    QTest::newRow("unlisted model") << S::glm << "glm-9-experimental" << T::high << absent << absent << absent << absent;
    // For the compatible service the stored deepSeekEffort decides, not the thinking level:
    // "medium" is sent as "high", and "none" disables thinking with no effort.
    QTest::newRow("deepseek high") << S::compatible << "deepseek-flash" << T::modelDefault << QVariant("high")
                                   << QVariant("enabled") << absent << QVariant("high");
    QTest::newRow("deepseek medium becomes high") << S::compatible << "deepseek-flash" << T::modelDefault
                                                  << QVariant("medium") << QVariant("enabled") << absent
                                                  << QVariant("high");
    QTest::newRow("deepseek off") << S::compatible << "deepseek-flash" << T::modelDefault << QVariant("none")
                                  << QVariant("disabled") << absent << absent;
    QTest::newRow("deepseek, unlisted model") << S::compatible << "deepseek-custom" << T::modelDefault
                                              << QVariant("high") << absent << absent << absent;
    // Without a stored effort, the compatible service adds no thinking fields even when thinking
    // is high.
    QTest::newRow("compatible sends none") << S::compatible << "deepseek-flash" << T::high << absent << absent
                                           << absent << absent;
}

void TestChatCompletionsProvider::thinkingOptions()
{
    QFETCH(ReasoningService, service);
    QFETCH(QString, model);
    QFETCH(AnalysisThinking, thinking);
    QFETCH(QVariant, deepSeekEffort);
    QFETCH(QVariant, thinkingType);
    QFETCH(QVariant, enableThinking);
    QFETCH(QVariant, effort);

    // A null column means no stored effort at all, rather than an empty string.
    const std::optional<QString> stored =
        deepSeekEffort.isNull() ? std::nullopt : std::optional<QString>(deepSeekEffort.toString());
    const ChatCompletionsProvider provider(kKey, model, kEndpoint, service, thinking, stored,
                                           std::make_shared<ScriptedTransport>());
    const QJsonObject body = bodyOf(provider.httpRequest(answerRequest()).body);

    QCOMPARE(body.contains("thinking"), !thinkingType.isNull());
    if (!thinkingType.isNull())
        QCOMPARE(body.value("thinking").toObject(), (QJsonObject{{"type", thinkingType.toString()}}));
    QCOMPARE(body.contains("enable_thinking"), !enableThinking.isNull());
    if (!enableThinking.isNull())
        QCOMPARE(body.value("enable_thinking"), QJsonValue(enableThinking.toBool()));
    QCOMPARE(body.contains("reasoning_effort"), !effort.isNull());
    if (!effort.isNull())
        QCOMPARE(body.value("reasoning_effort").toString(), effort.toString());
    // The model name goes out untrimmed, so " Kimi-K3 " is sent exactly as given.
    QCOMPARE(body.value("model").toString(), model); // sent as stored
}

void TestChatCompletionsProvider::httpRequest()
{
    // Built with only a key, model and endpoint, so the remaining settings take the defaults
    // checked below.
    const ChatCompletionsProvider provider(kKey, QStringLiteral("qwen3.8-flash"), kEndpoint);
    QCOMPARE(provider.service, ReasoningService::compatible);
    QCOMPARE(provider.thinking, AnalysisThinking::modelDefault);
    QCOMPARE(provider.deepSeekEffort, std::nullopt);

    AnswerRequest answer = answerRequest();
    const HTTPRequest request = provider.httpRequest(answer);
    QCOMPARE(request.url, kEndpoint);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The request allows 90 seconds.
    QCOMPARE(request.timeoutMs, 90'000);
    const QJsonObject body = bodyOf(request.body);
    QCOMPARE(body.value("stream"), QJsonValue(true));
    QCOMPARE(body.value("max_tokens").toInt(), 4096);
    const QJsonArray messages{QJsonObject{{"role", "system"}, {"content", answer.instructions()}},
                              QJsonObject{{"role", "user"}, {"content", answer.input()}}};
    QCOMPARE(body.value("messages").toArray(), messages);
    // The body holds exactly model, stream, max_tokens and messages. No thinking fields are sent
    // by default.
    QCOMPARE(body.size(), 4);

    answer.sessionTitleInput = QStringLiteral("Them: Hello");
    // A request with session title input is capped at 512 tokens instead of 4,096.
    QCOMPARE(bodyOf(provider.httpRequest(answer).body).value("max_tokens").toInt(), 512);
}

// A missing key is reported before a missing model. A model made only of whitespace counts as
// missing.
void TestChatCompletionsProvider::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("error");
    QTest::newRow("no key") << QString() << "qwen3.8-flash" << ChatCompletionsProvider::missingKeyMessage;
    QTest::newRow("no key, no model") << QString() << "" << ChatCompletionsProvider::missingKeyMessage;
    QTest::newRow("blank model") << kKey << " \n\t" << ChatCompletionsProvider::missingModelMessage;
}

void TestChatCompletionsProvider::refusedBeforeSending()
{
    QFETCH(QString, key);
    QFETCH(QString, model);
    QFETCH(QString, error);
    auto transport = ScriptedTransport::lines(sseLines({content("x", "stop")}));
    ChatCompletionsProvider provider(key, model, kEndpoint, ReasoningService::compatible,
                                     AnalysisThinking::modelDefault, std::nullopt, transport);
    auto stream = provider.stream(answerRequest());
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.error, error);
    // Refusal happens before the transport is used, so no request is recorded.
    QCOMPARE(transport->record->requests.size(), 0);
}

// Each row lists the SSE lines, the deltas expected, the ending error ("none" for a clean end) and
// the progress stages. Reasoning text adds "reasoning_started" after "first_service_event".
void TestChatCompletionsProvider::chunks_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("deltas");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("stages");

    const QString none = QStringLiteral("none");
    const QString incomplete = ReasoningStreamErrors::incomplete;
    const QString malformed = ReasoningStreamErrors::malformed;
    const QString interrupted = ChatCompletionsProvider::interruptedMessage;
    const QStringList both{"first_service_event", "reasoning_started"};
    const QStringList first{"first_service_event"};

    QTest::newRow("reasoning, then content, then [DONE]")
        << sseLines({reasoning("Let me"), reasoning(" think"), content("Hello"), content(" there"), "[DONE]"})
        << QStringList{"Hello", " there"} << none << both;
    QTest::newRow("finish reason stop ends it") << sseLines({content("Hi", "stop"), content("late")})
                                                << QStringList{"Hi"} << none << first;
    QTest::newRow("only the first choice counts")
        << sseLines({chunk({choice({{"content", "zero"}}), QJsonObject{{"index", 1}, {"delta", QJsonObject{{"content", "one"}}}}}),
                     "[DONE]"})
        << QStringList{"zero"} << none << first;
    // A choice whose index is missing, a string or a fraction is treated as the first choice.
    QTest::newRow("missing or odd index is the first choice")
        << sseLines({chunk({QJsonObject{{"delta", QJsonObject{{"content", "a"}}}}}),
                     chunk({QJsonObject{{"index", "1"}, {"delta", QJsonObject{{"content", "b"}}}}}),
                     chunk({QJsonObject{{"index", 1.5}, {"delta", QJsonObject{{"content", "c"}}}}}), "[DONE]"})
        << QStringList{"a", "b", "c"} << none << first;
    // A "length" finish still delivers its own content first, then ends with the interrupted
    // message.
    QTest::newRow("length limit after its content") << sseLines({content("Par"), content("tial", "length")})
                                                    << QStringList{"Par", "tial"} << interrupted << first;
    QTest::newRow("content filter") << sseLines({content("", "content_filter")}) << QStringList{} << interrupted
                                    << first;
    // An error object in the body ends the stream as an HTTP error with status 0, classed by its
    // code.
    QTest::newRow("error chunk") << sseLines({content("a"), "{\"error\":{\"code\":\"insufficient_balance\"}}"})
                                 << QStringList{"a"} << "http 0 billing" << first;
    // No stage is recorded when the first event is an error.
    QTest::newRow("error key of any kind") << sseLines({"{\"error\":\"rate_limit_exceeded\",\"code\":\"rate_limit_exceeded\"}"})
                                           << QStringList{} << "http 0 rateLimit" << QStringList{};
    QTest::newRow("chunk without choices") << sseLines({"{\"id\":\"x\"}"}) << QStringList{} << malformed
                                           << QStringList{};
    QTest::newRow("choices that are not objects") << sseLines({"{\"choices\":[1]}"}) << QStringList{} << malformed
                                                  << QStringList{};
    QTest::newRow("not an object") << sseLines({"[]"}) << QStringList{} << malformed << QStringList{};
    QTest::newRow("empty choices are fine") << sseLines({"{\"choices\":[]}", content("x"), "[DONE]"})
                                            << QStringList{"x"} << none << first;
    // [DONE] with no content ends as incomplete. The chunk after it is never read, so its "length"
    // finish is ignored.
    QTest::newRow("[DONE] before content; later chunks unread")
        << sseLines({reasoning("hmm"), "[DONE]", content("late", "length")}) << QStringList{} << incomplete << both;
    QTest::newRow("body ends without an end mark") << sseLines({content("a"), content("b")})
                                                   << QStringList{"a", "b"} << incomplete << first;
    QTest::newRow("empty content and reasoning are nothing")
        << sseLines({chunk({choice({{"content", ""}, {"reasoning_content", ""}})}), content("x", "stop")})
        << QStringList{"x"} << none << first;
    // The final "data: [DONE]" line has no blank line after it and still ends the stream.
    QTest::newRow("[DONE] without its empty line") << (sseLines({content("x")}) << QStringLiteral("data: [DONE]"))
                                                   << QStringList{"x"} << none << first;
}

void TestChatCompletionsProvider::chunks()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, deltas);
    QFETCH(QString, error);
    QFETCH(QStringList, stages);

    auto transport = ScriptedTransport::lines(lines);
    ChatCompletionsProvider provider(kKey, QStringLiteral("qwen3.8-flash"), kEndpoint, ReasoningService::qwen,
                                     AnalysisThinking::modelDefault, std::nullopt, transport);
    AnswerRequest request = answerRequest();
    // Collects the progress stages this request reports while the stream is read.
    const auto progress = recordProgress(request);
    auto stream = provider.stream(request);
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.items, deltas);
    QCOMPARE(drained.error, error);
    QCOMPARE(stageNames(*progress), stages);
}

void TestChatCompletionsProvider::stopsReadingAtTheEnd()
{
    // The service leaves the body open after its end mark; the answer must not wait for it.
    auto transport = ScriptedTransport::lines(sseLines({content("done"), "[DONE]"}));
    // Keeps the scripted body open after its last line, so the stream can end only by the reader
    // stopping.
    transport->script.endless = true;
    ChatCompletionsProvider provider(kKey, QStringLiteral("m"), kEndpoint, ReasoningService::compatible,
                                     AnalysisThinking::modelDefault, std::nullopt, transport);
    auto stream = provider.stream(answerRequest());
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.items, QStringList{"done"});
    QCOMPARE(drained.error, QStringLiteral("none"));
    // The reader terminated the transport exactly once.
    QCOMPARE(transport->record->terminatedByReader, 1);
}

void TestChatCompletionsProvider::overLoopback()
{
    TestHttpServer server(TestHttpServer::Scheme::Https);
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    const QList<SseEvent> sequence{
        {reasoning(QStringLiteral("用户问的是")), {}},
        {reasoning(QStringLiteral("B 树。")), {}},
        {content(QStringLiteral("B 树是一种")), {}},
        {content(QStringLiteral("自平衡的搜索树。")), {}},
        {content(QString(), "stop"), {}},
        {"[DONE]", {}},
    };
    SseOptions options;
    // Five-byte pieces split SSE lines, and multi-byte UTF-8 characters, across reads.
    options.pieceSize = 5; // inside lines and inside characters
    // The server never closes the body, so the stream must end at the [DONE] mark.
    options.stallAtEnd = true;
    server.route("POST", QStringLiteral("/compatible-mode/v1/chat/completions"),
                 HttpResponse::eventStream(sequence, options));

    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    auto clock = std::make_shared<ManualClock>();
    // Requests for the real endpoint are redirected to the local server. The URLs originally
    // requested are recorded.
    auto transport = std::make_shared<LoopbackTransport>(std::make_shared<NetworkTransport>(manager.get(), clock),
                                                         server.url());
    const QUrl endpoint(QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions"));
    ChatCompletionsProvider provider(kKey, QStringLiteral("qwen3.8-flash"), endpoint, ReasoningService::qwen,
                                     AnalysisThinking::disabled, std::nullopt, transport);
    AnswerRequest request = answerRequest();
    const auto progress = recordProgress(request);
    auto stream = provider.stream(request);
    // Ends at the end mark although the server never closes: no clock advance needed.
    const Drained drained = QCoro::waitFor(drain(stream));
    QCOMPARE(drained.error, QStringLiteral("none"));
    QCOMPARE(drained.items.join(QString()), QStringLiteral("B 树是一种自平衡的搜索树。"));
    QCOMPARE(stageNames(*progress), (QStringList{"first_service_event", "reasoning_started"}));
    // The client closes its connection once it has read the end mark.
    QTRY_VERIFY(server.wasClosedByClient(1));
    QCOMPARE(transport->originalUrls, QList<QUrl>{endpoint});
    const HttpRequest received = server.requests().front();
    QCOMPARE(received.header("authorization"), "Bearer " + kKey.toUtf8());
    // Thinking disabled on the qwen service is sent as enable_thinking false.
    QCOMPARE(bodyOf(received.body).value("enable_thinking"), QJsonValue(false));
}

void TestChatCompletionsProvider::readerCancelsOverLoopback()
{
    TestHttpServer server(TestHttpServer::Scheme::Https);
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    HttpResponse response = HttpResponse::eventStream({{content("first"), {}}});
    // After the first chunk the server holds the rest until release("rest"), so the stream is cut
    // off mid-answer.
    response.body << HttpStep::hold(QStringLiteral("rest"))
                  << HttpStep::chunk(HttpResponse::eventStreamBytes({{content("second", "stop"), {}}, {"[DONE]", {}}}));
    server.route("POST", QStringLiteral("/v1/chat/completions"), response);

    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    auto clock = std::make_shared<ManualClock>();
    auto network = std::make_shared<NetworkTransport>(manager.get(), clock);
    ChatCompletionsProvider provider(kKey, QStringLiteral("m"), server.url(QStringLiteral("/v1/chat/completions")),
                                     ReasoningService::compatible, AnalysisThinking::modelDefault, std::nullopt, network);
    auto stream = provider.stream(answerRequest());
    // Drains only one item, leaving the stream open and waiting.
    const Drained first = QCoro::waitFor(drain(stream, 1));
    QCOMPARE(first.items, QStringList{"first"});

    stream.cancel();
    QTRY_VERIFY(server.wasClosedByClient(1));
    // Data released after the cancel must not reach the stream.
    server.release(QStringLiteral("rest"));
    const Drained after = QCoro::waitFor(drain(stream));
    QCOMPARE(after.items, QStringList{});
    QCOMPARE(after.error, QStringLiteral("cancelled")); // cut off, never read as the whole answer
    // No timeout sleeper remains after the cancel.
    QCOMPARE(clock->pendingSleepers(), 0);
}

// Runs without a GUI application, since only the event loop and networking are needed.
QTEST_GUILESS_MAIN(TestChatCompletionsProvider)
#include "tst_chatcompletionsprovider.moc"
