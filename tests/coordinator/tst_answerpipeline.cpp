/*
 * Tests AppCoordinator's answer pipeline end to end in mock mode. A question enters through
 * askText, a delegation event or a preset request, an answer record is created, and a scripted
 * reasoning provider streams deltas into that record's store. The tests then inspect state, text,
 * warnings, trace stages, the question queue and the selection. Pipeline injects a
 * FakeReasoningProvider as mockReasoning, and timers run on the harness's ManualClock. Each test
 * therefore advances that clock itself and then pumps the real event loop through waitUntil or
 * settle so coroutines can continue.
 */
#include "CoordinatorFixture.h"

#include "coordinator/AnswerJob.h"
#include "core/MockEmbeddingProvider.h"
#include "core/QuestionPhase.h"
#include "knowledge/KnowledgeIndex.h"
#include "providers/ScriptedTransport.h"
#include "core/SidekinError.h"
#include "hotkeys/HotkeyStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "support/FakeReasoningProvider.h"
#include "support/TextUnits.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// The error an answer gets once it runs past its time limit.
const QString timedOutText = QStringLiteral("Answer timed out. Try again manually.");
// The warning put on a queued question that is dropped without being answered.
const QString skippedText = QStringLiteral("Merged or skipped before generation.");

// A mock-mode coordinator whose answers come from a scripted provider, on the test clock.
struct Pipeline {
    // Declared before c, so it is destroyed after c. This matters because the provider factory in
    // the options captures the harness through `this`.
    CoordinatorHarness h;
    std::shared_ptr<FakeReasoningProvider> provider = std::make_shared<FakeReasoningProvider>();
    std::unique_ptr<AppCoordinator> c;

    // Runs in mock mode with the scripted provider as the answer source. adjust runs before
    // construction, so injected embedders or knowledge directories are in place at start-up. The
    // knowledge mode is applied afterwards through updateSettings.
    explicit Pipeline(KnowledgeMode knowledge = KnowledgeMode::general,
                      const std::function<void(AppCoordinator::Options&)>& adjust = {})
    {
        auto o = h.options(true);
        o.mockReasoning = provider;
        if (adjust)
            adjust(o);
        c = h.make(std::move(o));
        c->updateSettings([knowledge](AppSettings& s) { s.knowledgeMode = knowledge; });
    }

    // Returns the newest answer record, whose store most tests inspect.
    const AppCoordinator::AnswerRecord& last() const { return c->answers().last(); }

    // Listening on the cloud engine with automatic answers on.
    void listenCloud()
    {
        // Both settings are needed before delegated questions produce answers, as
        // delegationsNeedTheCloudEngineAndAutomaticAnswers shows.
        c->updateSettings([](AppSettings& s) {
            s.listeningService = ListeningService::openAI;
            s.automaticSuggestions = true;
        });
        cw::test::waitFor(c->start());
    }

    // The other side asks `text`, and the service delegates it.
    void delegate(const QString& fragmentID, const QString& text, const QString& delegation)
    {
        const QDateTime now = h.clock->now();
        // Sends a fragment from the other side starting at 0 ms and stamped with the test clock,
        // then a delegation. The 500 ms advance and processEvents give the clock-driven question
        // check its turn.
        c->receiveMockEvent(LiveEvent::transcript(CoordinatorHarness::fragment(fragmentID, Speaker::them, text,
                                                                               0, now)),
                            Speaker::them);
        c->receiveMockEvent(LiveEvent::delegation(delegation, 0), Speaker::them);
        h.clock->advance(500);
        QCoreApplication::processEvents();
    }

    // Five rounds of events, each with a 1 ms real wait, let continuations queued by a clock
    // advance finish before the test reads state.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
    }
};

// Polls in real time every 5 ms, up to timeoutMs, while the test clock stands still. The check
// after the loop gives the predicate one last chance. A timeout returns false, so the surrounding
// QVERIFY fails instead of hanging.
template <typename Predicate>
bool waitUntil(Predicate predicate, int timeoutMs = 5000)
{
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (predicate())
            return true;
        QTest::qWait(5);
    }
    return predicate();
}

// Vectors from nowhere: every request fails.
class FailingEmbedder final : public EmbeddingProvider {
public:
    QString model() const override { return QStringLiteral("mock-embedding-v1"); }
    // The co_return makes embed a coroutine, so the exception is stored in the task and raised
    // where the pipeline awaits it.
    QCoro::Task<QList<Vector>> embed(QStringList, CancelToken) override
    {
        throw SidekinError(QStringLiteral("embedding failed"));
        co_return {};
    }
};

// Creates the folder if needed and writes the text as UTF-8. The returned path also serves to put
// a plain file where a directory is expected.
QString writeDocument(const QString& folder, const QString& name, const QString& text)
{
    QDir().mkpath(folder);
    QFile file(folder + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    return file.fileName();
}

// Lists stage names in the order the trace's times() yields them. A store without a trace gives an
// empty list.
QStringList stageNames(const SuggestionStore& store)
{
    QStringList names;
    if (store.trace())
        for (const auto& [stage, at] : store.trace()->times())
            names.append(rawValue(stage));
    return names;
}

} // namespace

class AnswerPipelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedQuestionStreamsIntoItsRecord()
    {
        Pipeline p;
        // Captured before the question, so the later comparison shows that asking bumped the
        // revision.
        const int revision = p.c->answerRevision();
        // The spy catches the running flag turning true even if the answer has already finished
        // when it is read.
        QSignalSpy running(p.c.get(), &AppCoordinator::answerIsRunningChanged);
        // The leading spaces and trailing newline are trimmed, so the stored question is "What is
        // a B-tree?".
        p.c->askText(QStringLiteral("  What is a B-tree?\n"));
        QCOMPARE(p.c->answers().size(), 1);
        QVERIFY(std::any_of(running.begin(), running.end(), [](const QList<QVariant>& a) { return a[0].toBool(); }));
        QVERIFY(p.c->sessionStartedAt().has_value());
        QVERIFY(!p.c->sessionWasVoice());
        const auto& record = p.last();
        // A typed answer is manual, already viewed and selected at once.
        QVERIFY(!record.automatic);
        QVERIFY(record.viewed);
        QCOMPARE(p.c->selectedAnswerID(), record.id);
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        QCOMPARE(record.store->state(), AnswerState::completed);
        QCOMPARE(record.store->question(), QStringLiteral("What is a B-tree?"));
        QCOMPARE(record.store->text(), QStringLiteral("Hello world."));
        QCOMPARE(p.c->suggestion().text(), QStringLiteral("Hello world."));
        QVERIFY(p.c->answerRevision() > revision);
        // In general mode no embedding_complete stage appears between dispatch and the model
        // request.
        QCOMPARE(stageNames(*record.store), (QStringList{"analysis_dispatched", "rag_complete", "model_request",
                                                         "first_token", "answer_complete"}));
        QCOMPARE(p.provider->record->requests.size(), 1);
        // After completion the question phase is back to listening.
        QCOMPARE(p.c->conversation().phase(), QuestionPhase::listening);
        QCOMPARE(p.c->questionState(), QStringLiteral("Listening"));
    }

    // admitted means a new answer record starts; refused means askText returns false. The limit is
    // 8,000, counted after trimming and by grapheme cluster rather than UTF-16 unit.
    void admission_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<bool>("refused");
        const QString thumb = QStringLiteral("👍🏽"); // one cluster, four UTF-16 units
        // Blank text is neither admitted nor refused: askText returns true and nothing new starts.
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << false << false;
        QTest::newRow("8000 letters") << QString(8000, QLatin1Char('a')) << true << false;
        QTest::newRow("8001 letters") << QString(8001, QLatin1Char('a')) << false << true;
        // 8000 clusters of four units each, 32000 UTF-16 units in all, are still within the limit.
        QTest::newRow("8000 clusters, 32000 units") << thumb.repeated(8000) << true << false;
        QTest::newRow("8001 clusters") << thumb.repeated(8001) << false << true;
        // Three spaces, 8000 letters and a newline make 8004 characters, but only 8000 remain
        // after trimming.
        QTest::newRow("padding does not count") << QStringLiteral("   ") + QString(8000, QLatin1Char('b')) + "\n"
                                                << true << false;
    }

    void admission()
    {
        QFETCH(QString, text);
        QFETCH(bool, admitted);
        QFETCH(bool, refused);
        Pipeline p;
        // An endless answer is kept running so each row shows what its input does to it. In the
        // blank row, askText returns true, the earlier answer is interrupted, no record is added
        // and nothing runs.
        p.provider->endless = true;
        QVERIFY(p.c->askText(QStringLiteral("Earlier question?")));
        const auto earlier = p.last().store;
        const QString status = p.c->statusMessage();
        // False tells the question field to keep the text.
        QCOMPARE(p.c->askText(text), !refused);
        // A manual request ends the running answer first; an over-long one changes nothing.
        QCOMPARE(earlier->state(), refused ? AnswerState::generating : AnswerState::interrupted);
        QCOMPARE(p.c->answers().size(), admitted ? 2 : 1);
        QCOMPARE(p.c->answerIsRunning(), admitted || refused);
        // The refusal is where the user reads it: the status line the overlay shows.
        QCOMPARE(p.c->statusMessage(), refused ? QStringLiteral("Keep a manual question under 8,000 characters.") : status);
        // Stops the endless stream that is still running in the admitted and refused rows.
        p.c->cancelAnswer();
    }

    // The refusal is about the question refused: the next question taken up puts the status
    // back to what it said before, unless something else has been said meanwhile.
    void aRefusalDoesNotOutliveTheNextQuestion()
    {
        const QString refusal = QStringLiteral("Keep a manual question under 8,000 characters.");
        Pipeline p;
        const QString status = p.c->statusMessage();
        // The refusal is made twice in a row, so the refusal text itself must not become the
        // status to restore.
        QVERIFY(!p.c->askText(QString(8001, QLatin1Char('a'))));
        QCOMPARE(p.c->statusMessage(), refusal);
        QVERIFY(!p.c->askText(QString(8002, QLatin1Char('b'))));
        QVERIFY(p.c->askText(QStringLiteral("A short one?")));
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        QCOMPARE(p.last().store->state(), AnswerState::completed);
        // The status is restored to the value captured before the first refusal.
        QCOMPARE(p.c->statusMessage(), status);

        // Said something else since: that stays.
        QVERIFY(!p.c->askText(QString(8001, QLatin1Char('a'))));
        // This message replaces the refusal, so taking up the next question leaves it in place.
        p.c->setStatusMessage(QStringLiteral("Listening stopped — manual questions remain available"));
        QVERIFY(p.c->askText(QStringLiteral("Another one?")));
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        QCOMPARE(p.c->statusMessage(), QStringLiteral("Listening stopped — manual questions remain available"));
    }

    void cancellationKeepsThePartialAnswer()
    {
        Pipeline p;
        // One delta, then no end: cancelAnswer cuts a stream that has already produced text.
        p.provider->deltas = {QStringLiteral("Partial ")};
        p.provider->endless = true;
        p.c->askText(QStringLiteral("Why?"));
        // Waits until the delta reaches the store, so the cancellation has partial text to keep.
        QVERIFY(waitUntil([&] { return p.last().store->text() == QStringLiteral("Partial "); }));
        p.c->cancelAnswer();
        const auto& store = *p.last().store;
        QCOMPARE(store.state(), AnswerState::interrupted);
        QVERIFY(!store.isLoading());
        QCOMPARE(store.text(), QStringLiteral("Partial "));
        QVERIFY(stageNames(store).contains(QStringLiteral("cancelled")));
        QVERIFY(!p.c->answerIsRunning());
        // The provider learns of the cancellation asynchronously, hence the wait on its counter.
        QVERIFY(waitUntil([&] { return p.provider->record->cancelled == 1; }));
        p.settle();
        // The cut-off stream is never completed afterwards.
        QCOMPARE(store.state(), AnswerState::interrupted);
        QCOMPARE(p.c->selectedAnswerID(), p.last().id);
    }

    // cancelAnswer with nothing running must not unmark the finished question as handled.
    void cancellingWithNothingRunningKeepsTheQuestionHandled()
    {
        Pipeline p;
        p.c->askText(QStringLiteral("What is your plan?"));
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        QCOMPARE(p.c->conversation().handled().size(), 1);
        p.c->cancelAnswer();
        QCOMPARE(p.c->conversation().handled().size(), 1);
        QCOMPARE(p.last().store->state(), AnswerState::completed);
    }

    void endings_data()
    {
        // Each row gives the provider's deltas, an optional failure thrown after them, and the
        // expected state, error and text.
        QTest::addColumn<QStringList>("deltas");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<AnswerState>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("no deltas") << QStringList{} << QString() << AnswerState::failed
                                   << QStringLiteral("The service returned no text. Check the model and retry.")
                                   << QString();
        // Empty deltas count as no text at all.
        QTest::newRow("only empty deltas") << QStringList{QString(), QString()} << QString() << AnswerState::failed
                                           << QStringLiteral("The service returned no text. Check the model and retry.")
                                           << QString();
        // Text already streamed stays on the failed record.
        QTest::newRow("service error after text") << QStringList{QStringLiteral("Half")}
                                                  << QStringLiteral("Service unavailable.") << AnswerState::failed
                                                  << QStringLiteral("Service unavailable.") << QStringLiteral("Half");
        // An empty delta before real text does not decide the outcome.
        QTest::newRow("empty deltas first") << QStringList{QString(), QStringLiteral("Late.")} << QString()
                                            << AnswerState::completed << QString() << QStringLiteral("Late.");
    }

    void endings()
    {
        QFETCH(QStringList, deltas);
        QFETCH(QString, failure);
        QFETCH(AnswerState, state);
        QFETCH(QString, error);
        QFETCH(QString, text);
        Pipeline p;
        p.provider->deltas = deltas;
        if (!failure.isEmpty())
            p.provider->failure = std::make_exception_ptr(SidekinError(failure));
        p.c->askText(QStringLiteral("What changed?"));
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        const auto& store = *p.last().store;
        QCOMPARE(store.state(), state);
        QCOMPARE(store.error().value_or(QString()), error);
        QCOMPARE(store.text(), text);
        const QStringList stages = stageNames(store);
        QCOMPARE(stages.contains(QStringLiteral("failed")), state == AnswerState::failed);
        // firstTextMS is set only once text arrives. The failure-after-text row checks neither
        // branch.
        if (state == AnswerState::completed)
            QVERIFY(store.firstTextMS().has_value());
        else if (text.isEmpty())
            QVERIFY(!store.firstTextMS().has_value());
        // A failed question may be asked again: it is no longer remembered as handled.
        QCOMPARE(p.c->conversation().handled().isEmpty(), state == AnswerState::failed);
    }

    // Rows vary the knowledge mode, the injected embedder, whether a document is imported and
    // whether the index opens. They give the expected warning, whether sources are cited, whether
    // the reasoning service is asked, and whether an embedding stage runs.
    void evidence_data()
    {
        QTest::addColumn<KnowledgeMode>("mode");
        QTest::addColumn<QString>("embedder"); // "mock", "other model", "failing", "none"
        QTest::addColumn<bool>("documents");
        QTest::addColumn<bool>("openIndex");
        QTest::addColumn<bool>("bilingual");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("sources");
        QTest::addColumn<bool>("serviceAsked");
        QTest::addColumn<bool>("embedded");
        const QString semantic = QStringLiteral("Semantic retrieval unavailable; using local keyword search.");
        const QString strict =
            QStringLiteral("Knowledge database unavailable; strict mode cannot answer without evidence.");
        // General mode uses no knowledge, so no sources are cited even with a document imported.
        QTest::newRow("general") << KnowledgeMode::general << "mock" << true << true << false << QString() << false
                                 << true << false;
        QTest::newRow("hybrid, vectors") << KnowledgeMode::hybrid << "mock" << true << true << false << QString()
                                         << true << true << true;
        // The document was embedded by a MockEmbeddingProvider built without a model name, so
        // vectors from another model are not used. Keyword search still finds sources, and no
        // warning is shown.
        QTest::newRow("hybrid, other model") << KnowledgeMode::hybrid << "other model" << true << true << false
                                             << QString() << true << true << false;
        // A failing embedder falls back to keyword search with the semantic warning, and sources
        // are still found.
        QTest::newRow("hybrid, embedder fails") << KnowledgeMode::hybrid << "failing" << true << true << false
                                                << semantic << true << true << false;
        // Nothing injected: answers embed with the mock model, as imports do.
        QTest::newRow("hybrid, no embedder injected") << KnowledgeMode::hybrid << "none" << true << true << false
                                                      << QString() << true << true << true;
        // With nothing to find there are no sources, but hybrid mode still asks the service.
        QTest::newRow("hybrid, no documents") << KnowledgeMode::hybrid << "mock" << false << true << false
                                              << QString() << false << true << false;
        // Strict mode without evidence answers with the fixed missing-evidence text and never asks
        // the service.
        QTest::newRow("strict, nothing found") << KnowledgeMode::knowledgeBaseOnly << "mock" << false << true << false
                                               << QString() << false << false << false;
        // Without an index, strict mode adds its warning. Bilingual answers give the Chinese text,
        // a newline, then the English.
        QTest::newRow("strict, no index, bilingual") << KnowledgeMode::knowledgeBaseOnly << "mock" << false << false
                                                     << true << strict << false << false << false;
    }

    void evidence()
    {
        QFETCH(KnowledgeMode, mode);
        QFETCH(QString, embedder);
        QFETCH(bool, documents);
        QFETCH(bool, openIndex);
        QFETCH(bool, bilingual);
        QFETCH(QString, warning);
        QFETCH(bool, sources);
        QFETCH(bool, serviceAsked);
        QFETCH(bool, embedded);
        std::shared_ptr<EmbeddingProvider> provider;
        if (embedder == "mock")
            provider = std::make_shared<MockEmbeddingProvider>();
        else if (embedder == "other model")
            provider = std::make_shared<MockEmbeddingProvider>(QStringLiteral("another-model"));
        else if (embedder == "failing")
            provider = std::make_shared<FailingEmbedder>();
        // Declared before p, so the directory is removed only after the coordinator is gone.
        QTemporaryDir folder;
        Pipeline p(mode, [&](AppCoordinator::Options& o) {
            o.mockEmbedding = provider;
            // A plain file where the index would go: it cannot be opened.
            o.mockKnowledgeDirectory = openIndex ? folder.path() + "/knowledge"
                                                 : writeDocument(folder.path(), "blocked", "x");
        });
        // A knowledge index exists only when the path is a usable directory.
        QCOMPARE(p.c->knowledge() != nullptr, openIndex);
        // The import is awaited so the document is searchable before the question is asked.
        if (documents)
            QCoro::waitFor(p.c->knowledge()->importDocument(
                writeDocument(folder.path(), "keys.txt", "Backup keys rotate every 30 days in the Falcon project."),
                std::make_shared<MockEmbeddingProvider>()));
        p.c->updateSettings([bilingual](AppSettings& s) { s.bilingualAnswers = bilingual; });
        p.c->askText(QStringLiteral("How often do the Falcon backup keys rotate?"));
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        const auto& store = *p.last().store;
        QCOMPARE(store.state(), AnswerState::completed);
        QCOMPARE(store.warning().value_or(QString()), warning);
        QCOMPARE(!store.sources().isEmpty(), sources);
        // started counts requests to the scripted provider.
        QCOMPARE(p.provider->record->started, serviceAsked ? 1 : 0);
        const QStringList stages = stageNames(store);
        QVERIFY(stages.contains(QStringLiteral("rag_complete")));
        QCOMPARE(stages.contains(QStringLiteral("embedding_complete")), embedded);
        QCOMPARE(stages.contains(QStringLiteral("model_request")), serviceAsked);
        // When the service is skipped, the missing-evidence text is the whole answer.
        if (!serviceAsked)
            QCOMPARE(store.text(), bilingual ? missingEvidenceChinese() + "\n" + missingEvidenceEnglish()
                                             : missingEvidenceEnglish());
    }

    // Outside mock runs, without a key: the answer fails with the service's own sentence,
    // and nothing (not even an embedding) is sent.
    void missingKeyFailsWithoutAnyRequest()
    {
        CoordinatorHarness h;
        // An empty key makes MemoryCredentials report that no key is stored.
        h.keyring->key.clear();
        // Outside mock mode, requests go through this transport, which records them.
        auto transport = std::make_shared<ScriptedTransport>();
        auto o = h.options();
        o.transport = transport;
        auto c = h.make(std::move(o));
        QVERIFY(c->knowledge());
        QTemporaryDir folder;
        // Embeds under the settings' embedding model name, so the stored vectors carry the model
        // the answer would query with.
        QCoro::waitFor(c->knowledge()->importDocument(
            writeDocument(folder.path(), "keys.txt", "Backup keys rotate every 30 days in the Falcon project."),
            std::make_shared<MockEmbeddingProvider>(c->settings().embeddingModel)));
        // Both embedding and reasoning now need the missing key.
        c->updateSettings([](AppSettings& s) {
            s.knowledgeMode = KnowledgeMode::hybrid;
            s.embeddingService = EmbeddingService::openAI;
            s.reasoningService = ReasoningService::sharedOpenAI;
        });
        c->askText(QStringLiteral("How often do the Falcon backup keys rotate?"));
        QVERIFY(waitUntil([&] { return !c->answerIsRunning(); }));
        const auto& store = *c->answers().last().store;
        QCOMPARE(store.state(), AnswerState::failed);
        QCOMPARE(store.error(), QStringLiteral("Configure the analysis service API key in Services."));
        // The embedding step fell back to keyword search without a request, which is why sources
        // are still found.
        QCOMPARE(store.warning(), QStringLiteral("Semantic retrieval unavailable; using local keyword search."));
        QVERIFY(!store.sources().isEmpty());
        QVERIFY(transport->record->requests.isEmpty());
    }

    void timeOutFailsInEnglishAndLaterTextChangesNothing()
    {
        Pipeline p;
        // The interface language is Chinese, yet the error is the English time-out text.
        p.c->updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        p.provider->deltas = {QStringLiteral("Slow "), QStringLiteral("answer")};
        p.provider->clock = p.h.clock;
        // Each delta waits 60 s of test clock. The first arrives at 60 s, and at 90 s the answer
        // has failed while the second delta is still pending.
        p.provider->delayMs = 60'000;
        p.c->askText(QStringLiteral("Tell me more?"));
        p.h.clock->advance(60'000);
        QVERIFY(waitUntil([&] { return p.last().store->text() == QStringLiteral("Slow "); }));
        p.h.clock->advance(30'000);
        p.settle();
        const auto& store = *p.last().store;
        QCOMPARE(store.state(), AnswerState::failed);
        QCOMPARE(store.error(), timedOutText);
        QVERIFY(!p.c->answerIsRunning());
        // Another 60 s lets the second delta come due, and it must not be appended to the failed
        // answer.
        p.h.clock->advance(60'000);
        p.settle();
        QCOMPARE(store.text(), QStringLiteral("Slow "));
        QCOMPARE(store.state(), AnswerState::failed);
    }

    void delegatedQuestionsQueueAndDrainInOrder()
    {
        Pipeline p;
        p.provider->clock = p.h.clock;
        // Each delta takes 1 s of test clock. The first delegated answer is still running when the
        // second question arrives, so the second becomes a queued placeholder record.
        p.provider->delayMs = 1000;
        p.provider->deltas = {QStringLiteral("Answer.")};
        p.listenCloud();
        p.delegate(QStringLiteral("f1"), QStringLiteral("What is your biggest strength?"), QStringLiteral("d1"));
        QCOMPARE(p.c->answers().size(), 1);
        QVERIFY(p.c->answerIsRunning());
        const auto first = p.c->answers().first();
        QVERIFY(first.automatic);
        QCOMPARE(first.sourceFragmentID, QStringLiteral("f1"));
        QCOMPARE(p.c->selectedAnswerID(), first.id); // nothing was selected

        p.delegate(QStringLiteral("f2"), QStringLiteral("How do you handle conflict at work?"),
                   QStringLiteral("d2"));
        QCOMPARE(p.c->answers().size(), 2);
        const auto second = p.c->answers().at(1);
        QCOMPARE(second.store->state(), AnswerState::queued);
        QCOMPARE(p.c->queuedQuestionCount(), 1);
        // A queued automatic record is not viewed and counts as unread.
        QVERIFY(!second.viewed);
        QCOMPARE(p.c->unreadAnswerCount(), 1);

        // 600 ms more is enough for the first answer to finish and the queued one to start.
        p.h.clock->advance(600);
        QVERIFY(waitUntil([&] { return first.store->state() == AnswerState::completed; }));
        p.settle();
        // The placeholder itself is answered: same record, no second one.
        QCOMPARE(p.c->answers().size(), 2);
        QCOMPARE(p.c->answers().at(1).id, second.id);
        QCOMPARE(second.store->state(), AnswerState::generating);
        QCOMPARE(p.c->queuedQuestionCount(), 0);
        QCOMPARE(p.c->selectedAnswerID(), first.id); // an automatic answer does not move the selection
        // The second answer needs its own 1 s.
        p.h.clock->advance(1000);
        QVERIFY(waitUntil([&] { return second.store->state() == AnswerState::completed; }));
        QCOMPARE(second.store->question(), QStringLiteral("How do you handle conflict at work?"));

        // showNextAnswer moves to the unread answer and remembers the one it left.
        p.c->showNextAnswer();
        QCOMPARE(p.c->selectedAnswerID(), second.id);
        QCOMPARE(p.c->previousAnswerID(), first.id);
        p.c->showNextAnswer(); // everything viewed, last selected: nothing moves
        QCOMPARE(p.c->selectedAnswerID(), second.id);
        // Selecting by hand clears the remembered previous answer.
        p.c->selectAnswer(first.id);
        QCOMPARE(p.c->previousAnswerID(), std::nullopt);
        // An unknown id leaves the selection as it was.
        p.c->selectAnswer(QUuid::createUuid());
        QCOMPARE(p.c->selectedAnswerID(), first.id);
        cw::test::waitFor(p.c->stop(true));
    }

    void questionsWaitingTooLongAreSkipped()
    {
        Pipeline p;
        p.provider->clock = p.h.clock;
        // At 30 s per answer, the second delegated question waits the full 30 s behind the first.
        // It is then dropped rather than answered.
        p.provider->delayMs = 30'000;
        p.provider->deltas = {QStringLiteral("Answer.")};
        p.listenCloud();
        p.delegate(QStringLiteral("f1"), QStringLiteral("What is your biggest strength?"), QStringLiteral("d1"));
        p.delegate(QStringLiteral("f2"), QStringLiteral("How do you handle conflict at work?"),
                   QStringLiteral("d2"));
        const auto queued = p.c->answers().at(1);
        QCOMPARE(queued.store->state(), AnswerState::queued);
        p.h.clock->advance(30'000);
        QVERIFY(waitUntil([&] { return p.c->answers().first().store->state() == AnswerState::completed; }));
        p.settle();
        QCOMPARE(queued.store->state(), AnswerState::interrupted);
        QCOMPARE(queued.store->warning(), skippedText);
        QCOMPARE(p.c->skippedQuestionCount(), 1);
        QVERIFY(!p.c->answerIsRunning());
        // Nothing is being worked on any more, and the state says so.
        QCOMPARE(p.c->questionState(), QStringLiteral("Listening"));
        cw::test::waitFor(p.c->stop(true));
    }

    // A question filed while someone spoke waits for silence; a speaker who goes away without
    // a "speech ended" (a muted microphone, a closed provider) is silent too.
    void aSpeakerLeavingReleasesTheQueue_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("microphone muted") << QStringLiteral("mute");
        QTest::newRow("provider closed") << QStringLiteral("close");
        QTest::newRow("speech ended") << QStringLiteral("silence");
    }
    // Our own side speaking holds the delegated question in the queue even though nothing is
    // running. Each row ends that speech differently, and 2 s later the question starts.
    void aSpeakerLeavingReleasesTheQueue()
    {
        QFETCH(QString, leave);
        Pipeline p;
        p.provider->endless = true;
        p.listenCloud();
        p.c->receiveMockEvent(LiveEvent::speechActivity(true), Speaker::you);
        p.delegate(QStringLiteral("f1"), QStringLiteral("What is your biggest strength?"), QStringLiteral("d1"));
        QCOMPARE(p.c->queuedQuestionCount(), 1);
        QVERIFY(!p.c->answerIsRunning());
        if (leave == QStringLiteral("mute"))
            p.c->toggleMic();
        else if (leave == QStringLiteral("close"))
            p.c->receiveMockEvent(LiveEvent::closed(true), Speaker::you);
        else
            p.c->receiveMockEvent(LiveEvent::speechActivity(false), Speaker::you);
        p.h.clock->advance(2000);
        p.settle();
        QCOMPARE(p.c->queuedQuestionCount(), 0);
        QVERIFY(p.c->answerIsRunning());
        QCOMPARE(p.last().store->state(), AnswerState::generating);
        p.c->cancelAnswer();
        cw::test::waitFor(p.c->stop(true));
    }

    // A recap does not take a question up, but a question filed while it ran did; once that
    // question is dropped, however the recap ends, nothing is being worked on.
    void everyEndWithNothingLeftReturnsToListening_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("completed") << QStringLiteral("complete");
        QTest::newRow("cancelled") << QStringLiteral("cancel");
        QTest::newRow("timed out") << QStringLiteral("time out");
    }
    void everyEndWithNothingLeftReturnsToListening()
    {
        QFETCH(QString, ending);
        Pipeline p;
        p.provider->clock = p.h.clock;
        p.provider->delayMs = 1000;
        // Only the "complete" row lets the provider finish; the other rows keep it streaming until
        // cancelled or timed out.
        p.provider->endless = ending != QStringLiteral("complete");
        p.listenCloud();
        // Gives the recap conversation to work from.
        p.c->receiveMockEvent(LiveEvent::transcript(CoordinatorHarness::fragment(
                                  QStringLiteral("f0"), Speaker::them, QStringLiteral("We agreed on the budget."), 0,
                                  p.h.clock->now())),
                              Speaker::them);
        p.c->requestSuggestion(SuggestionMode::recap);
        QVERIFY(p.c->answerIsRunning());
        p.delegate(QStringLiteral("f1"), QStringLiteral("What is your biggest strength?"), QStringLiteral("d1"));
        QCOMPARE(p.c->queuedQuestionCount(), 1);
        QCOMPARE(p.c->conversation().phase(), QuestionPhase::working);
        // Turning automatic answers off drops the queued question while the recap keeps running.
        p.c->updateSettings([](AppSettings& s) { s.automaticSuggestions = false; });
        QCOMPARE(p.c->queuedQuestionCount(), 0);
        QVERIFY(p.c->answerIsRunning());
        if (ending == QStringLiteral("cancel")) {
            p.c->cancelAnswer();
        } else {
            // 3 s is past the 1 s delay, and 91 s is past the 90 s at which
            // timeOutFailsInEnglishAndLaterTextChangesNothing sees an answer fail.
            p.h.clock->advance(ending == QStringLiteral("complete") ? 3000 : 91'000);
            QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        }
        p.settle();
        QCOMPARE(p.c->conversation().phase(), QuestionPhase::listening);
        QCOMPARE(p.c->questionState(), QStringLiteral("Listening"));
        cw::test::waitFor(p.c->stop(true));
    }

    void manualRequestClearsTheQueue()
    {
        Pipeline p;
        // Endless answers keep the first delegated answer running and the second queued when the
        // typed question arrives.
        p.provider->endless = true;
        p.c->updateSettings([](AppSettings& s) { s.language = AppLanguage::traditionalChinese; });
        p.listenCloud();
        p.delegate(QStringLiteral("f1"), QStringLiteral("What is your biggest strength?"), QStringLiteral("d1"));
        p.delegate(QStringLiteral("f2"), QStringLiteral("How do you handle conflict at work?"),
                   QStringLiteral("d2"));
        const auto queued = p.c->answers().at(1);
        p.c->askText(QStringLiteral("My own question?"));
        // The dropped question's warning is in the chosen language.
        QCOMPARE(queued.store->state(), AnswerState::interrupted);
        QCOMPARE(queued.store->warning(), QStringLiteral("已合併或跳過，未發起生成。"));
        QCOMPARE(p.c->queuedQuestionCount(), 0);
        // The running automatic answer is interrupted too, and the typed answer is selected.
        QCOMPARE(p.c->answers().first().store->state(), AnswerState::interrupted);
        QCOMPARE(p.c->selectedAnswerID(), p.last().id);
        p.c->cancelAnswer();
        cw::test::waitFor(p.c->stop(true));
    }

    void delegationIsDroppedAfterItsDeadline()
    {
        Pipeline p;
        p.listenCloud();
        // Speech that never forms a question: the check keeps waiting until the deadline.
        p.c->receiveMockEvent(LiveEvent::delegation(QStringLiteral("d1"), 0), Speaker::them);
        p.c->receiveMockEvent(LiveEvent::delegation(QStringLiteral("d1"), 0), Speaker::them);
        QVERIFY(p.c->pendingAutomatic().has_value());
        // Up to 52 steps of 500 ms, 26 s of test clock, stopping as soon as the delegation is
        // dropped.
        for (int i = 0; i < 52 && p.c->pendingAutomatic(); ++i) {
            p.h.clock->advance(500);
            QCoreApplication::processEvents();
        }
        QVERIFY(!p.c->pendingAutomatic().has_value());
        QVERIFY(p.c->answers().isEmpty());
        cw::test::waitFor(p.c->stop(true));
    }

    void delegationWaitsWhileTheSpeakerTalks()
    {
        Pipeline p;
        p.listenCloud();
        const QDateTime now = p.h.clock->now();
        // The other side is still talking when the delegation arrives.
        p.c->receiveMockEvent(LiveEvent::speechActivity(true), Speaker::them);
        p.c->receiveMockEvent(LiveEvent::transcript(CoordinatorHarness::fragment(
                                  QStringLiteral("f1"), Speaker::them, QStringLiteral("What is your biggest strength?"),
                                  0, now)),
                              Speaker::them);
        p.c->receiveMockEvent(LiveEvent::delegation(QStringLiteral("d1"), 0), Speaker::them);
        p.h.clock->advance(500);
        p.settle();
        QCOMPARE(p.c->questionState(), QStringLiteral("Possible question forming"));
        p.h.clock->advance(5000); // no check of its own while the speaker talks
        p.settle();
        QVERIFY(p.c->answers().isEmpty());
        QVERIFY(p.c->pendingAutomatic().has_value());
        // Speech ending lets the check run on the next clock step.
        p.c->receiveMockEvent(LiveEvent::speechActivity(false), Speaker::them);
        p.h.clock->advance(500);
        p.settle();
        QCOMPARE(p.c->answers().size(), 1);
        QVERIFY(!p.c->pendingAutomatic().has_value());
        cw::test::waitFor(p.c->stop(true));
    }

    void delegationsNeedTheCloudEngineAndAutomaticAnswers()
    {
        Pipeline p;
        p.listenCloud();
        // Listening on the cloud engine alone is not enough for delegations.
        p.c->updateSettings([](AppSettings& s) { s.automaticSuggestions = false; });
        p.delegate(QStringLiteral("f1"), QStringLiteral("What is your biggest strength?"), QStringLiteral("d1"));
        p.settle();
        QVERIFY(p.c->answers().isEmpty());
        QVERIFY(!p.c->pendingAutomatic().has_value());
        cw::test::waitFor(p.c->stop(true));
    }

    void stoppingTearsTheQueueDown()
    {
        Pipeline p;
        p.provider->endless = true;
        p.listenCloud();
        p.delegate(QStringLiteral("f1"), QStringLiteral("What is your biggest strength?"), QStringLiteral("d1"));
        p.delegate(QStringLiteral("f2"), QStringLiteral("How do you handle conflict at work?"),
                   QStringLiteral("d2"));
        // stop drops the queued question with the same warning a timeout gives, but does not count
        // it as skipped.
        QCOMPARE(p.c->queuedQuestionCount(), 1);
        cw::test::waitFor(p.c->stop(true));
        QCOMPARE(p.c->queuedQuestionCount(), 0);
        QCOMPARE(p.c->skippedQuestionCount(), 0);
        QCOMPARE(p.c->answers().at(1).store->state(), AnswerState::interrupted);
        QCOMPARE(p.c->answers().at(1).store->warning(), skippedText);
        // The running answer goes on after listening stopped.
        QVERIFY(p.c->answerIsRunning());
        p.c->cancelAnswer();
    }

    void presets_data()
    {
        // reply takes its question from the transcript, recap and follow-up send fixed prompts,
        // and a disabled recap creates nothing.
        QTest::addColumn<SuggestionMode>("mode");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("query");
        QTest::newRow("reply finds the question") << SuggestionMode::reply << true
                                                  << QStringLiteral("What is your biggest strength?");
        QTest::newRow("recap") << SuggestionMode::recap << true
                               << QStringLiteral("Summarize the recent conversation, decisions and unresolved questions.");
        QTest::newRow("follow-up") << SuggestionMode::followUp << true
                                   << QStringLiteral("Suggest one useful follow-up question based on this conversation.");
        QTest::newRow("recap switched off") << SuggestionMode::recap << false << QString();
    }

    void presets()
    {
        QFETCH(SuggestionMode, mode);
        QFETCH(bool, enabled);
        QFETCH(QString, query);
        Pipeline p;
        p.c->updateSettings([enabled](AppSettings& s) {
            s.recapEnabled = enabled;
            // Automatic answers are off so the transcript question does not start an answer of its
            // own.
            s.automaticSuggestions = false;
        });
        cw::test::waitFor(p.c->start());
        p.c->receiveMockEvent(LiveEvent::transcript(CoordinatorHarness::fragment(
                                  QStringLiteral("f1"), Speaker::them, QStringLiteral("What is your biggest strength?"),
                                  0, p.h.clock->now())),
                              Speaker::them);
        // A typed question comes first, so previousQuestion has a value to compare against.
        p.c->askText(QStringLiteral("First typed question?"));
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        p.c->requestSuggestion(mode);
        if (query.isEmpty()) {
            QCOMPARE(p.c->answers().size(), 1);
        } else {
            QCOMPARE(p.c->answers().size(), 2);
            QCOMPARE(p.last().store->question(), query);
            QCOMPARE(p.last().store->mode(), mode);
            QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
            const AnswerRequest& sent = p.provider->record->requests.last();
            // The preset request carries the transcript as its conversation.
            QVERIFY(sent.conversation.contains(QStringLiteral("What is your biggest strength?")));
            // A preset prompt never becomes the question the next one refers back to.
            if (mode != SuggestionMode::reply)
                QCOMPARE(p.c->conversation().previousQuestion(), QStringLiteral("First typed question?"));
        }
        cw::test::waitFor(p.c->stop(true));
    }

    void presetWithNothingToWorkFrom()
    {
        Pipeline p;
        std::optional<bool> shown;
        p.c->onShowOverlay = [&](bool automatic) { shown = automatic; };
        // A reply preset with no transcript only reports why. The overlay is still shown, as for a
        // manual request.
        p.c->requestSuggestion(SuggestionMode::reply);
        QCOMPARE(p.c->statusMessage(), QStringLiteral("No conversation yet. Type a question below to ask directly."));
        QCOMPARE(shown, false);
        QVERIFY(p.c->answers().isEmpty());
        // The remote side still speaking is enough to ask.
        p.c->transcript().setPartialThem(QStringLiteral("What would you do differently"));
        p.c->requestSuggestion(SuggestionMode::reply);
        QCOMPARE(p.c->answers().size(), 1);
    }

    void typedQuestionWithoutConversation()
    {
        Pipeline p;
        cw::test::waitFor(p.c->start());
        p.c->receiveMockEvent(LiveEvent::transcript(CoordinatorHarness::fragment(
                                  QStringLiteral("f1"), Speaker::them, QStringLiteral("Secret plans for Friday."), 0,
                                  p.h.clock->now())),
                              Speaker::them);
        // With the conversation excluded, the request carries an empty conversation even though a
        // fragment exists.
        p.c->setIncludeConversation(false);
        p.c->askText(QStringLiteral("What is a heap?"));
        QVERIFY(waitUntil([&] { return !p.c->answerIsRunning(); }));
        QCOMPARE(p.provider->record->requests.last().conversation, QString());
        cw::test::waitFor(p.c->stop(true));
    }

    void delegatedResultIsCutAtWholeCharacters()
    {
        // delegatedResult prefixes the answer and shortens long text without splitting a grapheme
        // cluster.
        const QString prefix =
            QStringLiteral("Assistance completed in the text overlay for the question. Brief result: ");
        QCOMPARE(prefix.size(), 73);
        // One grapheme cluster: three emoji joined by zero-width joiners, eight UTF-16 units.
        const QString family = QStringLiteral("👨‍👩‍👧");
        const QString longAnswer = family.repeated(1000);
        const QString sent = delegatedResult(longAnswer);
        QVERIFY(sent.startsWith(prefix));
        // 1000 clusters are cut to 900.
        QCOMPARE(sent.mid(prefix.size()), family.repeated(900));
        // Short text passes whole after the prefix.
        QCOMPARE(delegatedResult(QString(50, QLatin1Char('x'))), prefix + QString(50, QLatin1Char('x')));
    }

    void shortcutResets()
    {
        Pipeline p;
        int changed = 0;
        // Counts accepted changes; refused ones leave the counter alone.
        p.c->onHotkeysChanged = [&] { ++changed; };
        QVERIFY(p.c->resetOverlayHotkey()); // already the default: still stored and announced
        QCOMPARE(changed, 1);
        const HotkeyCombo replyDefault = HotkeyStore::defaultCombos.at(SuggestionMode::reply);
        QVERIFY(p.c->updateOverlayHotkey(replyDefault) == false); // the reply shortcut has it
        QCOMPARE(changed, 1);
        const HotkeyCombo recapDefault = HotkeyStore::defaultCombos.at(SuggestionMode::recap);
        // Moves recap one key code off its default, which frees that combo.
        QVERIFY(p.c->updateHotkey(HotkeyCombo{recapDefault.keyCode + 1, recapDefault.modifiers},
                                  SuggestionMode::recap));
        QCOMPARE(changed, 2);
        QVERIFY(p.c->updateOverlayHotkey(recapDefault)); // now free
        QCOMPARE(changed, 3);
        QVERIFY(!p.c->resetHotkey(SuggestionMode::recap)); // the overlay toggle has it now
        QCOMPARE(changed, 3);
        // The default overlay shortcut is free again: its reset is accepted and frees recap's.
        QVERIFY(p.c->resetOverlayHotkey());
        QCOMPARE(p.c->hotkeys().toggleOverlay(), HotkeyStore::defaultToggleOverlay);
        QCOMPARE(changed, 4);
        // recap's default is free again once the overlay has its own back.
        QVERIFY(p.c->resetHotkey(SuggestionMode::recap));
        QCOMPARE(p.c->hotkeys().combo(SuggestionMode::recap), recapDefault);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(AnswerPipelineTest)
#include "tst_answerpipeline.moc"
