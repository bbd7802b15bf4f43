/*
 * Exercises the coordinator's connection tests for the live speech, embedding and analysis
 * services against loopback servers, and the verification state they leave. The Services fixture
 * sends all coordinator HTTP through a LoopbackTransport to one HTTPS TestHttpServer. That server
 * answers the embeddings path with a fixed vector or an error status, and every other request with
 * a streamed chat reply. outcome() turns each check's task into a string, so passes, cancellations
 * and error messages compare alike. Tests race the checks against settings changes, key saves and
 * key re-reads, and count requests to show when a check is shared, skipped or repeated.
 */
#include "CoordinatorFixture.h"

#include "core/SidekinError.h"
#include "providers/NetworkTransport.h"
#include "providers/ScriptedTransport.h"
#include "support/CancelledError.h"
#include "support/FakeLiveService.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// The key the harness supplies; the embedding request's bearer header and the fake live service
// both expect it.
const QString liveKey = QStringLiteral("sk-test-key");
const QString embeddingsPath = QStringLiteral("/v1/embeddings");

// Successful embeddings body: one item at index 0 holding a three-number vector, as compact JSON.
QByteArray embeddingReply()
{
    const QJsonObject item{{"index", 0}, {"embedding", QJsonArray{0.25, 0.5, 0.75}}};
    return QJsonDocument(QJsonObject{{"data", QJsonArray{item}}}).toJson(QJsonDocument::Compact);
}

// Event stream of chat-completion chunks: a delta carrying the text with a null finish_reason,
// then an empty delta finishing with "stop", then the [DONE] marker.
HttpResponse chatReply(const QString& text)
{
    const auto chunk = [](const QJsonObject& delta, const QJsonValue& finish) {
        const QJsonObject choice{{"index", 0}, {"delta", delta}, {"finish_reason", finish}};
        return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
    };
    return HttpResponse::eventStream(
        {{chunk({{"content", text}}, QJsonValue::Null), {}}, {chunk({}, QStringLiteral("stop")), {}}, {"[DONE]", {}}});
}

// "ok", "cancelled" or the error's message.
QCoro::Task<QString> outcome(QCoro::Task<> test)
{
    // The two specific handlers come first, so a cancellation reads "cancelled" and a SidekinError
    // gives its own message rather than what().
    try {
        co_await std::move(test);
        co_return QStringLiteral("ok");
    } catch (const CancelledError&) {
        co_return QStringLiteral("cancelled");
    } catch (const SidekinError& error) {
        co_return error.message();
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
}

// A coordinator whose HTTP requests all go to one loopback HTTPS server.
struct Services {
    CoordinatorHarness h;
    TestHttpServer server{TestHttpServer::Scheme::Https};
    // Built from the shared test certificates so requests can reach the loopback TLS server.
    std::unique_ptr<QNetworkAccessManager> manager = TestCertificates::shared().makeNetworkAccessManager();
    std::unique_ptr<AppCoordinator> c;
    // When true, each embeddings reply waits, before its head is sent, on a hold named
    // "embeddings" until the test calls server.release.
    bool holdEmbeddings = false;
    // Any value other than 200 returns an error body with that status instead of the vector.
    int embeddingStatus = 200;

    explicit Services(std::function<void(AppCoordinator::Options&)> adjust = {})
    {
        // The route reads holdEmbeddings and embeddingStatus at request time, so tests can change
        // them after construction.
        server.route("POST", embeddingsPath, [this](const HttpRequest&) {
            HttpResponse response = embeddingStatus == 200
                                        ? HttpResponse::json(200, embeddingReply())
                                        : HttpResponse::json(embeddingStatus, R"({"error":{"message":"bad key"}})");
            if (holdEmbeddings)
                response.beforeHead = {HttpStep::hold(QStringLiteral("embeddings"))};
            return response;
        });
        // Every request off the embeddings path, which here means the analysis checks, gets a
        // streamed "OK".
        server.setFallback([](const HttpRequest&) { return chatReply(QStringLiteral("OK")); });
        auto o = h.options();
        // A real NetworkTransport, with its own ManualClock rather than the harness clock, wrapped
        // so that requests reach server.url().
        o.transport = std::make_shared<LoopbackTransport>(
            std::make_shared<NetworkTransport>(manager.get(), std::make_shared<ManualClock>()), server.url());
        // Runs after the harness defaults are filled in, so a test can replace the endpoint or the
        // clock.
        if (adjust)
            adjust(o);
        c = h.make(std::move(o));
        // OpenAI embeddings and DeepSeek reasoning, so the embedding and analysis checks are
        // separate requests to the same loopback server.
        c->updateSettings([](AppSettings& s) {
            s.embeddingService = EmbeddingService::openAI;
            s.reasoningService = ReasoningService::deepSeek;
        });
        // Construction returns only once the key is cached and the analysis key check has
        // finished, so tests start from a settled key state.
        waitForKeys();
    }
    void waitForKeys() const
    {
        QTRY_VERIFY(c->cachedKey().has_value());
        QTRY_VERIFY(!c->isCheckingAnalysisKey());
    }
    int embeddingRequests() const
    {
        int count = 0;
        for (const HttpRequest& request : server.requests())
            count += request.path == embeddingsPath;
        return count;
    }
    // Everything off the embeddings path counts as a chat request, since the fallback answers it.
    int chatRequests() const { return int(server.requests().size()) - embeddingRequests(); }
};

} // namespace

// Each cloud service's connection test against loopback services, and what the tests leave
// behind: the embedding check's shared state and the answer service's verification.
class ConnectionChecksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    void concurrentEmbeddingChecksShareOneRequest()
    {
        Services s;
        s.holdEmbeddings = true;
        // Both checks start while the first reply is held.
        auto first = outcome(s.c->testEmbeddingConnection());
        auto second = outcome(s.c->testEmbeddingConnection());
        // The verification shows checking while the shared request is pending.
        QCOMPARE(s.c->embeddingVerification(), ServiceVerification::checking());
        QTRY_COMPARE(s.embeddingRequests(), 1);
        // Gives a second request time to appear before releasing the first.
        QTest::qWait(50);
        s.server.release(QStringLiteral("embeddings"));
        QCOMPARE(cw::test::waitFor(std::move(first)), QStringLiteral("ok"));
        QCOMPARE(cw::test::waitFor(std::move(second)), QStringLiteral("ok"));
        // Both checks passed on the one request.
        QCOMPARE(s.embeddingRequests(), 1);
        // The embedding check sends the live key as a bearer token.
        QCOMPARE(s.server.requests().front().header("authorization"), "Bearer " + liveKey.toUtf8());
        QVERIFY(s.c->isKnowledgeServiceVerified());

        // A settled check is not repeated automatically; a new model clears it.
        cw::test::waitFor(s.c->verifyEmbeddingIfNeeded());
        // The settled pass means no new request.
        QCOMPARE(s.embeddingRequests(), 1);
        s.c->updateSettings([](AppSettings& st) { st.embeddingModel = QStringLiteral("text-embedding-3-large"); });
        // A model change returns the verification to idle and drops the knowledge service's
        // verified flag.
        QCOMPARE(s.c->embeddingVerification(), ServiceVerification::idle());
        QVERIFY(!s.c->isKnowledgeServiceVerified());
    }

    // Overtaken checks never write a result, and never report a pass.
    void embeddingCheckOvertaken_data()
    {
        QTest::addColumn<bool>("changeKey");
        QTest::newRow("model changed") << false;
        QTest::newRow("key replaced") << true;
    }
    void embeddingCheckOvertaken()
    {
        QFETCH(bool, changeKey);
        Services s;
        s.holdEmbeddings = true;
        auto check = outcome(s.c->testEmbeddingConnection());
        QTRY_COMPARE(s.embeddingRequests(), 1);
        // Either a different key is saved or the model changes while the request is held.
        if (changeKey)
            cw::test::waitFor(s.c->saveCredential(QStringLiteral("sk-other-key"), false));
        else
            s.c->updateSettings([](AppSettings& st) { st.embeddingModel = QStringLiteral("text-embedding-3-large"); });
        s.server.release(QStringLiteral("embeddings"));
        // The held reply succeeds, yet the check reports the changed configuration instead of
        // "ok".
        QCOMPARE(cw::test::waitFor(std::move(check)),
                 QStringLiteral("Embedding configuration changed. Test the connection again."));
        // Leaves time for any late result to be written before checking that none was.
        QTest::qWait(50);
        QVERIFY(!s.c->embeddingVerification().isReady());
        QVERIFY(!s.c->isKnowledgeServiceVerified());
    }

    void failedEmbeddingCheckIsNotRetriedAutomatically()
    {
        Services s;
        // The embeddings route now answers 401 with "bad key".
        s.embeddingStatus = 401;
        const QString failure = cw::test::waitFor(outcome(s.c->testEmbeddingConnection()));
        QVERIFY(failure != QStringLiteral("ok"));
        QCOMPARE(s.c->embeddingVerification().state(), ServiceVerification::State::failed);
        // The stored failure message is the same text the check reported, and it must not contain
        // the key.
        QCOMPARE(s.c->embeddingVerification().message(), failure);
        QVERIFY(!failure.contains(liveKey));
        cw::test::waitFor(s.c->verifyEmbeddingIfNeeded());
        // The failed result is not retried by verifyEmbeddingIfNeeded: still one request.
        QCOMPARE(s.embeddingRequests(), 1);
        s.embeddingStatus = 200;
        // An explicit test runs again and passes once the route answers 200.
        QCOMPARE(cw::test::waitFor(outcome(s.c->testEmbeddingConnection())), QStringLiteral("ok"));
        QCOMPARE(s.embeddingRequests(), 2);
    }

    // Saving the key again, the same one, is the user's way of asking for a new check after
    // a failed one: the verification starts over and the check runs again.
    void savingTheSameKeyAgainChecksAgain()
    {
        Services s;
        s.embeddingStatus = 401;
        QVERIFY(cw::test::waitFor(outcome(s.c->testEmbeddingConnection())) != QStringLiteral("ok"));
        QCOMPARE(s.c->embeddingVerification().state(), ServiceVerification::State::failed);
        s.embeddingStatus = 200;
        // Saves the key the keyring already holds.
        cw::test::waitFor(s.c->saveCredential(liveKey, false));
        QTest::qWait(50);
        s.h.clock->advance(5000); // past the wait for a model name being typed
        // The repeated check makes the second request.
        QTRY_COMPARE(s.embeddingRequests(), 2);
        QTRY_VERIFY(s.c->embeddingVerification().isReady());
    }

    // Typing a model name changes the setting on every keystroke: the automatic check waits
    // for the typing to stop and then makes one request, for the final name.
    void automaticCheckWaitsForTypingToStop()
    {
        Services s;
        std::vector<QCoro::Task<>> checks;
        for (const QString& model : {QStringLiteral("text-e"), QStringLiteral("text-emb"),
                                     QStringLiteral("text-embedding-3-large")}) {
            // Each change is followed by an automatic check, with 300 ms of the harness clock
            // between changes.
            s.c->updateSettings([&](AppSettings& st) { st.embeddingModel = model; });
            checks.push_back(s.c->verifyEmbeddingIfNeeded());
            s.h.clock->advance(300);
        }
        QTest::qWait(100);
        // At this point the last change is 300 ms old on the harness clock, and no request has
        // gone out.
        QCOMPARE(s.embeddingRequests(), 0);
        s.h.clock->advance(600);
        // With 900 ms since the last change, exactly one request goes out.
        QTRY_COMPARE(s.embeddingRequests(), 1);
        // All three checks finish on that one request.
        for (auto& check : checks)
            cw::test::waitFor(std::move(check));
        QTRY_VERIFY(s.c->embeddingVerification().isReady());
        QCOMPARE(s.embeddingRequests(), 1);
        const QJsonObject body = QJsonDocument::fromJson(s.server.requests().front().body).object();
        // The request carries the final model name, not one typed on the way.
        QCOMPARE(body.value("model").toString(), QStringLiteral("text-embedding-3-large"));
    }

    void analysisVerificationFollowsSettingsAndKeys()
    {
        Services s;
        QCOMPARE(cw::test::waitFor(outcome(s.c->testAnalysisConnection())), QStringLiteral("ok"));
        // One chat request for the first test.
        QCOMPARE(s.chatRequests(), 1);
        QVERIFY(s.c->isAnalysisConnectionVerified());
        // A display setting leaves the analysis verification in place.
        s.c->updateSettings([](AppSettings& st) { st.transcriptFontSize += 2; });
        QVERIFY(s.c->isAnalysisConnectionVerified());
        // Switches the effort to a value other than the current one, so the setting really
        // changes.
        s.c->updateSettings([](AppSettings& st) {
            st.deepSeekEffort = st.deepSeekEffort == QStringLiteral("high") ? QStringLiteral("none") : QStringLiteral("high");
        });
        // An effort change voids the verification.
        QVERIFY(!s.c->isAnalysisConnectionVerified());

        QCOMPARE(cw::test::waitFor(outcome(s.c->testAnalysisConnection())), QStringLiteral("ok"));
        QVERIFY(s.c->isAnalysisConnectionVerified());
        s.c->refreshAnalysisKeyState(false); // any key re-read voids it
        QVERIFY(!s.c->isAnalysisConnectionVerified());
        // Waits for the re-read to finish before the next test.
        s.waitForKeys();

        // The key re-read while the test ran: no pass for a key that may not be the one in use.
        s.server.setFallback([](const HttpRequest&) {
            HttpResponse response = chatReply(QStringLiteral("OK"));
            response.beforeHead = {HttpStep::hold(QStringLiteral("chat"))};
            return response;
        });
        auto test = outcome(s.c->testAnalysisConnection());
        // The held request is the third chat request of this test.
        QTRY_COMPARE(s.chatRequests(), 3);
        // The key is re-read while the reply is held.
        s.c->refreshAnalysisKeyState(false);
        s.server.release(QStringLiteral("chat"));
        QCOMPARE(cw::test::waitFor(std::move(test)),
                 QStringLiteral("Analysis service configuration changed. Test the connection again."));
        s.waitForKeys();
        QVERIFY(!s.c->isAnalysisConnectionVerified());
    }

    void liveTest()
    {
        FakeLiveService service(liveKey);
        // The fake does not answer session.start by itself; the test sends started when it
        // chooses.
        service.answerStart = false;
        Services s([&](AppCoordinator::Options& o) {
            o.liveEndpoint = OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration()};
            o.clock = Clock::system(); // the session's own timers run
        });

        // The key is replaced while the session opens.
        auto replaced = outcome(s.c->testLiveConnection());
        // The session has asked to start on connection 1.
        QTRY_VERIFY(!service.events(1, QStringLiteral("session.start")).isEmpty());
        cw::test::waitFor(s.c->saveCredential(QStringLiteral("sk-replacement"), false));
        // The session starts only after the key was replaced, and the check still refuses the
        // pass.
        service.send(1, FakeLiveService::started());
        QCOMPARE(cw::test::waitFor(std::move(replaced)),
                 QStringLiteral("Speech configuration changed. Test the connection again."));

        // Restores the original key and lets the fake answer starts itself.
        cw::test::waitFor(s.c->saveCredential(liveKey, false));
        service.answerStart = true;
        QCOMPARE(cw::test::waitFor(outcome(s.c->testLiveConnection())), QStringLiteral("ok"));
        // The passing test opened the second connection.
        QCOMPARE(service.connectionCount(), 2);
        // The fake records what it finds wrong in the traffic; any entries are printed as the
        // failure message.
        QVERIFY2(service.problems().isEmpty(), qPrintable(service.problems().join('\n')));

        // Clears the stored key and re-reads it, then waits for the key check to finish.
        s.h.keyring->key.clear();
        s.c->refreshKeyState(false);
        QTRY_VERIFY(!s.c->isCheckingKey());
        // With no key, both checks fail with the credential message.
        QCOMPARE(cw::test::waitFor(outcome(s.c->testLiveConnection())),
                 QStringLiteral("Credential not available yet. Use Check key in Settings, or save an API key there."));
        QCOMPARE(cw::test::waitFor(outcome(s.c->testEmbeddingConnection())),
                 QStringLiteral("Credential not available yet. Use Check key in Settings, or save an API key there."));
        // Neither failed check opened a connection.
        QCOMPARE(service.connectionCount(), 2);
    }

    void mockMode()
    {
        CoordinatorHarness h;
        // A mock coordinator with no loopback services behind it.
        auto c = h.make(true);
        c->updateSettings([](AppSettings& s) { s.embeddingService = EmbeddingService::openAI; });
        // In this mode the live test is refused with the stop-listening message, while the
        // analysis and embedding tests pass.
        QCOMPARE(cw::test::waitFor(outcome(c->testLiveConnection())),
                 QStringLiteral("Stop listening before testing the speech connection."));
        QCOMPARE(cw::test::waitFor(outcome(c->testAnalysisConnection())), QStringLiteral("ok"));
        QVERIFY(c->isAnalysisConnectionVerified());
        QCOMPARE(cw::test::waitFor(outcome(c->testEmbeddingConnection())), QStringLiteral("ok"));
        QVERIFY(c->embeddingVerification().isReady());
    }
};

QTEST_GUILESS_MAIN(ConnectionChecksTest)
#include "tst_connectionchecks.moc"
