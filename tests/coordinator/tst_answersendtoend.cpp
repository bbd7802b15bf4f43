/*
 * Drives a coordinator end to end: text files are imported into a knowledge index, a typed
 * question is answered by a real answer client over loopback HTTPS to a local test server, and the
 * saved session record is read back from disk. Each route holds its response before the head until
 * the test releases it. The test can therefore stop listening and save the session while the
 * answer is still generating, then let the stream finish. The first test runs once per streaming
 * shape, Responses events and chat-completion chunks, and checks retrieval, trace stages and the
 * request body. The second test also blocks the session store's background write on a promise, so
 * the answer ends while that write is still pending.
 */
#include "CoordinatorFixture.h"

#include "core/MockEmbeddingProvider.h"
#include "knowledge/KnowledgeIndex.h"
#include "providers/ChatCompletionsProvider.h"
#include "providers/NetworkTransport.h"
#include "providers/OpenAIReasoningProvider.h"
#include "providers/ScriptedTransport.h"
#include "providers/StreamTestSupport.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "support/StoredSessions.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

#include <future>

using namespace cw;
using namespace cw::test;

namespace {

const QString key = QStringLiteral("sk-answers-0815");
const QString question = QStringLiteral("How often does the Falcon project rotate its backup keys?");
const QString answerText = QStringLiteral("The Falcon project rotates its backup keys every 30 days [S1].");

// Wraps one text fragment as the JSON of a Responses text-delta event; the test sends two such
// fragments, and they must concatenate back to the full answer.
QByteArray responsesDelta(const QString& text)
{
    return compact({{QStringLiteral("type"), QStringLiteral("response.output_text.delta")},
                    {QStringLiteral("delta"), text}});
}

// Builds one chat-completion chunk with a single choice at index 0. The finish reason defaults to
// JSON null, so only the final fragment passes "stop".
QByteArray chatDelta(const QString& text, const QJsonValue& finish = QJsonValue::Null)
{
    const QJsonObject choice{{"index", 0}, {"delta", QJsonObject{{"content", text}}}, {"finish_reason", finish}};
    return compact({{QStringLiteral("choices"), QJsonArray{choice}}});
}

// QVERIFY inside this void helper returns only from the helper on failure; the failure is still
// recorded against the running test.
void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

// A typed question answered from the user's documents through the real answer clients over
// loopback HTTPS, in both streaming shapes, and the answer landing in a session that was
// already written to disk while it still streamed.
class AnswersEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test talks HTTPS to the local server, so without valid shared certificates nothing
    // else can run.
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    void answerFromDocumentsIntoSavedSession_data()
    {
        // Selects which answer client and wire format the row exercises: true uses the Responses
        // path, false the chat-completions path.
        QTest::addColumn<bool>("responses");
        QTest::newRow("Responses") << true;
        QTest::newRow("chat completions") << false;
    }

    void answerFromDocumentsIntoSavedSession()
    {
        QFETCH(bool, responses);
        CoordinatorHarness h;
        TestHttpServer server(TestHttpServer::Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));

        HttpResponse response;
        QString path;
        if (responses) {
            path = QStringLiteral("/v1/responses");
            // answerText.left(20) is "The Falcon project r" and mid(20) is the rest, so the answer
            // arrives split mid-word; the later check that store.text() equals answerText proves
            // the fragments were joined in order.
            response = HttpResponse::eventStream({
                {responsesDelta(answerText.left(20)), "response.output_text.delta"},
                {responsesDelta(answerText.mid(20)), "response.output_text.delta"},
                {"{\"type\":\"response.completed\",\"response\":{\"status\":\"completed\"}}", "response.completed"},
            });
        } else {
            path = QStringLiteral("/compatible-mode/v1/chat/completions");
            response = HttpResponse::eventStream({
                {chatDelta(answerText.left(20)), {}},
                {chatDelta(answerText.mid(20), "stop"), {}},
                {"[DONE]", {}},
            });
        }
        // Holding before the head lets the server record the request, which the size check relies
        // on, while sending nothing back until release("answer").
        response.beforeHead.prepend(HttpStep::hold(QStringLiteral("answer")));
        server.route("POST", path, response);

        auto manager = TestCertificates::shared().makeNetworkAccessManager();
        // The real network transport is wrapped with the local server's URL; the server receiving
        // exactly one request shows the provider's traffic lands there.
        auto transport =
            std::make_shared<LoopbackTransport>(std::make_shared<NetworkTransport>(manager.get(), h.clock), server.url());
        std::shared_ptr<ReasoningProvider> provider;
        if (responses)
            provider = std::make_shared<OpenAIReasoningProvider>(key, QStringLiteral("gpt-6-sol"),
                                                                 QStringLiteral("medium"),
                                                                 AnalysisProcessing::standard, transport);
        else
            provider = std::make_shared<ChatCompletionsProvider>(
                key, QStringLiteral("qwen3.8-flash"),
                QUrl(QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions")),
                ReasoningService::qwen, AnalysisThinking::modelDefault, std::nullopt, transport);

        // Only falcon.txt holds the fact asked about; the other two files give retrieval something
        // to rank below it.
        const QString documents = h.home.path() + QStringLiteral("/documents");
        QDir().mkpath(documents);
        writeFile(documents + "/falcon.txt",
                  QStringLiteral("Falcon project operations handbook.\n\nThe Falcon project rotates its backup "
                                 "keys every 30 days and keeps the previous key for one week."));
        writeFile(documents + "/lunch.md", QStringLiteral("# Canteen\n\nThe canteen serves soup on Fridays."));
        writeFile(documents + "/travel.txt",
                  QStringLiteral("Travel policy: book trains for trips shorter than four hours."));

        auto embedder = std::make_shared<MockEmbeddingProvider>();
        auto o = h.options(true);
        o.mockReasoning = provider;
        o.mockEmbedding = embedder;
        o.mockKnowledgeDirectory = h.home.path() + QStringLiteral("/knowledge");
        auto c = h.make(std::move(o));
        QVERIFY(c->knowledge());
        // Each import is awaited to completion, so the index is filled before the coordinator
        // starts.
        for (const char* name : {"falcon.txt", "lunch.md", "travel.txt"})
            QCoro::waitFor(c->knowledge()->importDocument(documents + "/" + QString::fromUtf8(name), embedder));
        // Hybrid mode makes retrieval run for the question. With automatic suggestions off, the
        // typed question is the only request, which keeps the request count at exactly 1.
        c->updateSettings([](AppSettings& s) {
            s.knowledgeMode = KnowledgeMode::hybrid;
            s.automaticSuggestions = false;
            s.retrievalCount = 3;
        });

        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        c->askText(question);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        // The store reference is kept across stop and reread, so the same answer object is watched
        // moving from generating to completed.
        const auto& store = *c->answers().last().store;
        QVERIFY(!store.sources().isEmpty());
        QCOMPARE(store.sources().first().chunk.documentName, QStringLiteral("falcon.txt"));
        QVERIFY(!store.warning().has_value());
        // Collects the raw names of every stage in the answer's trace, so the checks below do not
        // depend on timings.
        const QStringList stages = [&] {
            QStringList names;
            for (const auto& [stage, at] : store.trace()->times())
                names.append(rawValue(stage));
            return names;
        }();
        QVERIFY(stages.contains(QStringLiteral("embedding_complete")));
        QVERIFY(stages.contains(QStringLiteral("model_request")));
        // The evidence went out with the question.
        QVERIFY(server.requests().first().body.contains("rotates its backup keys every 30 days"));

        // Listening stops while the answer still streams: the session is written as it is.
        cw::test::waitFor(c->stop(false));
        // Waits for the session write started by stop, so the record on disk shows the answer
        // still as "generating" while the response is held.
        c->finishSavingSession();
        QCOMPARE(c->sessions().sessions().size(), 1);
        const QUuid sessionID = c->sessions().sessions().first().id;
        QCOMPARE(storedRecords(c->sessions()).first().answers->first().state, QStringLiteral("generating"));

        // Releasing the hold lets the head and both fragments flow, and the answer completes
        // within the timeout.
        server.release(QStringLiteral("answer"));
        QTRY_COMPARE_WITH_TIMEOUT(store.state(), AnswerState::completed, 10000);
        QCOMPARE(store.text(), answerText);

        // What is on disk now (once the record's rewrite ends) is the finished answer with its
        // cited source.
        c->sessions().finishSaving();
        // A fresh store over the same root reads only what is on disk, not the coordinator's
        // in-memory sessions.
        SessionStore reread(c->sessions().root());
        QCOMPARE(loaded(reread).sessions().size(), 1);
        QCOMPARE(reread.sessions().first().id, sessionID);
        const SessionAnswer saved = storedRecords(reread).first().answers->first();
        QCOMPARE(saved.state, QStringLiteral("completed"));
        QCOMPARE(saved.text, answerText);
        QCOMPARE(saved.question, question);
        QVERIFY(!saved.automatic);
        QCOMPARE(saved.sources.size(), 1);
        // The cited source keeps index 1, matching the [S1] marker in the answer text.
        QCOMPARE(saved.sources.first().index, 1);
        QCOMPARE(saved.sources.first().documentName, QStringLiteral("falcon.txt"));
        QVERIFY(saved.sources.first().excerpt.contains(QStringLiteral("every 30 days")));
        QVERIFY(!server.anyRequestContains("sk-test-key"));
    }

    // Listening stops while the answer streams, and the answer ends while the session is
    // still being written (a slow disk, a long call): once that write is done the record on
    // disk holds the whole answer, whether the write's end is heard from the event loop or
    // by a step that waits for it.
    void answerEndingWhileItsSessionIsWrittenReachesTheRecord_data()
    {
        QTest::addColumn<bool>("waited");
        QTest::newRow("write ends on its own") << false;
        QTest::newRow("a step waits for the write") << true;
    }

    void answerEndingWhileItsSessionIsWrittenReachesTheRecord()
    {
        QFETCH(bool, waited);
        // left(12) gives "Backup keys " and mid(12) gives "rotate every 30 days.", so the saved
        // text must rejoin both parts.
        const QString whole = QStringLiteral("Backup keys rotate every 30 days.");
        CoordinatorHarness h;
        TestHttpServer server(TestHttpServer::Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        HttpResponse response = HttpResponse::eventStream({
            {chatDelta(whole.left(12)), {}},
            {chatDelta(whole.mid(12), "stop"), {}},
            {"[DONE]", {}},
        });
        response.beforeHead.prepend(HttpStep::hold(QStringLiteral("answer")));
        server.route("POST", "/compatible-mode/v1/chat/completions", response);
        auto manager = TestCertificates::shared().makeNetworkAccessManager();
        auto transport =
            std::make_shared<LoopbackTransport>(std::make_shared<NetworkTransport>(manager.get(), h.clock), server.url());

        auto o = h.options(true);
        o.mockReasoning = std::make_shared<ChatCompletionsProvider>(
            key, QStringLiteral("qwen3.8-flash"),
            QUrl(QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions")),
            ReasoningService::qwen, AnalysisThinking::modelDefault, std::nullopt, transport);
        o.mockKnowledgeDirectory = h.home.path() + QStringLiteral("/knowledge");
        auto c = h.make(std::move(o));
        c->updateSettings([](AppSettings& s) {
            // General mode needs no embedder or documents, so this test isolates the save race
            // from retrieval.
            s.knowledgeMode = KnowledgeMode::general;
            s.automaticSuggestions = false;
        });
        // The shared_future is captured by value, so the gate can be copied and can wait on
        // whichever thread runs the background write. It blocks every gated write until set_value.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        c->sessions().setBackgroundWriteGate([released] { released.wait(); });

        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        c->askText(question);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        const auto& store = *c->answers().last().store;
        cw::test::waitFor(c->stop(false));
        // The gated write cannot finish, so the session is still saving when stop returns, with
        // the answer still generating.
        QVERIFY(c->isSavingSession());
        QCOMPARE(store.state(), AnswerState::generating);

        server.release(QStringLiteral("answer"));
        QTRY_COMPARE_WITH_TIMEOUT(store.state(), AnswerState::completed, 10000);
        // The gate opens only after the answer has completed, forcing the order in which the
        // answer ends while its session write is still pending.
        release.set_value();
        // Both ways of ending the write are covered: an explicit wait, or polling the event loop
        // until the saving flag clears.
        if (waited)
            c->finishSavingSession();
        else
            QTRY_VERIFY(!c->isSavingSession());
        // Once saving ends, the coordinator no longer reports a session start time.
        QVERIFY(!c->sessionStartedAt());

        // Whatever else is written of the record after the save goes first.
        c->sessions().finishSaving();
        SessionStore reread(c->sessions().root());
        const QList<SessionRecord> records = storedRecords(reread);
        // One record with one answer means the completed answer updated the existing record
        // instead of adding a second session or answer.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().answers->size(), 1);
        const SessionAnswer saved = records.first().answers->first();
        QCOMPARE(saved.state, QStringLiteral("completed"));
        QCOMPARE(saved.text, whole);
        QCOMPARE(saved.question, question);
    }
};

// Runs the tests with a non-GUI application object, whose event loop the network replies, the
// server and the QTRY polling need.
QTEST_GUILESS_MAIN(AnswersEndToEndTest)
#include "tst_answersendtoend.moc"
