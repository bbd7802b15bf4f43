/*
 * Tests for the provider contracts and their test doubles: LiveEvent values, LiveProvider defaults
 * and callback re-entry, the scripted FakeLiveProvider, ServiceVerification messages,
 * MockReasoningProvider streams driven by a ManualClock, FakeReasoningProvider failure and
 * cancellation, and MockEmbeddingProvider vectors and progress reporting. Streams are drained
 * inside a coroutine (readAll) that turns how a stream ended into fields of Received. Embedding
 * failures are caught the same way (failureOf), because QCoro::waitFor never returns when the
 * awaited task throws.
 */
#include "core/LiveProvider.h"
#include "core/MockEmbeddingProvider.h"
#include "core/MockReasoningProvider.h"
#include "core/ServiceVerification.h"
#include "core/SidekinError.h"
#include "support/CancelledError.h"

#include "support/FakeLiveProvider.h"
#include "support/FakeReasoningProvider.h"

#include <QCoroTask>
#include <QTest>

using namespace cw;

namespace {

// The question goes through RetrievalQuery::formulate with the other two arguments left empty;
// sources are attached as given.
AnswerRequest requestFor(const QString& question, QList<RetrievedSource> sources = {})
{
    AnswerRequest request;
    request.query = RetrievalQuery::formulate(question, {}, std::nullopt);
    request.sources = std::move(sources);
    return request;
}

RetrievedSource passage(QString text)
{
    RetrievedSource source;
    source.chunk.id = QStringLiteral("P");
    source.chunk.documentName = QStringLiteral("notes.md");
    source.chunk.text = std::move(text);
    return source;
}

// Holds the deltas that arrived before the stream ended and how it ended; error holds the
// SidekinError message.
struct Received {
    QStringList deltas;
    bool failed = false;
    bool cancelled = false;
    QString error;
};

// next() yields nullopt at a normal end. A SidekinError sets failed and a CancelledError sets
// cancelled; deltas read before the throw are kept. Other exceptions pass to the awaiter.
QCoro::Task<Received> readAll(AnswerStream& stream)
{
    Received received;
    try {
        while (std::optional<QString> delta = co_await stream.next())
            received.deltas.append(*delta);
    } catch (const SidekinError& error) {
        received.failed = true;
        received.error = error.message();
    } catch (const CancelledError&) {
        received.cancelled = true;
    }
    co_return received;
}

// A live provider that only does what the contract requires.
class MinimalLiveProvider final : public LiveProvider {
public:
    // connect reports ready before it returns, so the ready event reaches onEvent at once.
    void connect(const QString&) override { report(LiveEvent::ready()); }
    void sendAudio(const QByteArray&) override {}
    QCoro::Task<> disconnect() override { co_return; }
};

// The using declaration keeps the base class's other embed overloads visible next to this
// override.
class FailingEmbedder final : public EmbeddingProvider {
public:
    using EmbeddingProvider::embed;
    QString model() const override { return QStringLiteral("failing"); }
    QCoro::Task<QList<Vector>> embed(QStringList, CancelToken) override
    {
        // The co_return makes this a coroutine, so the throw is stored in the task and surfaces
        // only when the task is awaited.
        throw SidekinError(QStringLiteral("Embedding failed."));
        co_return {};
    }
};

// Calls the overload that takes a progress callback through the base class. It returns the error
// message, or an empty string if embedding succeeds.
QCoro::Task<QString> failureOf(EmbeddingProvider& provider, QStringList texts, EmbeddingProvider::Progress progress)
{
    try {
        co_await provider.embed(std::move(texts), std::move(progress), CancelToken());
    } catch (const SidekinError& error) {
        co_return error.message();
    }
    co_return QString();
}

} // namespace

class ProviderContractsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void liveEvents()
    {
        // as<T>() gives a usable result only when T matches the event's kind. Equality compares
        // both the kind and the payload, so closed(false) and closed(true) differ, as do status
        // and failed with the same text.
        const LiveEvent delegation = LiveEvent::delegation(QStringLiteral("d-1"), 1500);
        QCOMPARE(delegation.kind(), LiveEvent::Kind::delegation);
        QVERIFY(delegation.as<LiveEvent::Delegation>());
        QCOMPARE(delegation.as<LiveEvent::Delegation>()->offsetMS, 1500);
        QVERIFY(!delegation.as<LiveEvent::Failed>());
        QCOMPARE(LiveEvent::closed(false), LiveEvent::closed(false));
        QVERIFY(!(LiveEvent::closed(false) == LiveEvent::closed(true)));
        QVERIFY(!(LiveEvent::status(QStringLiteral("x")) == LiveEvent::failed(QStringLiteral("x"))));
        QCOMPARE(LiveEvent::ready().kind(), LiveEvent::Kind::ready);
    }

    void defaultAppendContextDoesNothing()
    {
        MinimalLiveProvider provider;
        QList<LiveEvent> events;
        provider.onEvent = [&events](const LiveEvent& event) { events.append(event); };
        // Neither call reports anything, whatever the delegation id, so the list ends up holding
        // only the ready event from connect.
        provider.appendContext(QStringLiteral("answer text"), QStringLiteral("d-1"));
        provider.appendContext(QStringLiteral("more"), std::nullopt);
        provider.connect(QString());
        QCOMPARE(events, QList<LiveEvent>{LiveEvent::ready()});
    }

    void ownerMayClearItsCallbackWhileBeingCalled()
    {
        MinimalLiveProvider provider;
        int calls = 0;
        provider.onEvent = [&provider, &calls, guard = std::make_shared<int>(7)](const LiveEvent&) {
            provider.onEvent = nullptr; // destroys the stored callback and its captures
            calls += *guard;            // the running copy is still intact
        };
        provider.connect(QString());
        // The first call cleared onEvent, so this second connect reports to no one and calls stays
        // at 7 instead of 14.
        provider.connect(QString());
        QCOMPARE(calls, 7);
    }

    void fakeLiveProviderScriptsAndRecords()
    {
        test::FakeLiveProvider provider;
        provider.eventsOnConnect = {LiveEvent::status(QStringLiteral("Connecting…")), LiveEvent::ready()};
        QList<LiveEvent> events;
        provider.onEvent = [&events](const LiveEvent& event) { events.append(event); };
        provider.connect(QStringLiteral("earlier talk"));
        QVERIFY(events.isEmpty()); // connect returns before anything is reported
        // QTRY_COMPARE runs the event loop until both scripted events have arrived.
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events[0], LiveEvent::status(QStringLiteral("Connecting…")));

        provider.sendAudio(QByteArray(320, '\0'));
        provider.appendContext(QStringLiteral("answer"), QStringLiteral("d-1"));
        provider.send(LiveEvent::partialTranscript(QStringLiteral("hel")));
        QCoro::waitFor(provider.disconnect());
        QCOMPARE(events.last(), LiveEvent::closed(true));
        // Index 2 is the event injected by send, which follows the two connect events and comes
        // before closed(true).
        QCOMPARE(events[2], LiveEvent::partialTranscript(QStringLiteral("hel")));
        QCOMPARE(provider.connectContexts, QStringList{QStringLiteral("earlier talk")});
        QCOMPARE(provider.audioBytes, 320);
        QCOMPARE(provider.appendedContexts.size(), 1);
        QCOMPARE(provider.appendedContexts[0].delegationID, std::optional<QString>(QStringLiteral("d-1")));
        QCOMPARE(provider.disconnectCount, 1);
    }

    void serviceVerification()
    {
        QCOMPARE(ServiceVerification::idle().message(), QStringLiteral("Awaiting verification"));
        QCOMPARE(ServiceVerification::checking().message(), QStringLiteral("Verifying with a test input…"));
        QCOMPARE(ServiceVerification::ready().message(), QStringLiteral("Verified · ready"));
        QCOMPARE(ServiceVerification::failed(QStringLiteral("Model missing.")).message(), QStringLiteral("Model missing."));
        QVERIFY(ServiceVerification::ready().isReady());
        QVERIFY(!ServiceVerification::checking().isReady());
        QVERIFY(ServiceVerification::checking().isChecking());
        QCOMPARE(ServiceVerification(), ServiceVerification::idle());
        QCOMPARE(ServiceVerification::failed(QStringLiteral("a")), ServiceVerification::failed(QStringLiteral("a")));
        QVERIFY(!(ServiceVerification::failed(QStringLiteral("a")) == ServiceVerification::failed(QStringLiteral("b"))));
        // A failure with an empty message is still a failure, not the idle state.
        QVERIFY(!(ServiceVerification::failed(QString()) == ServiceVerification::idle()));
    }

    void mockAnswerStreamsWordByWordOnTheClock()
    {
        auto clock = std::make_shared<ManualClock>();
        MockReasoningProvider provider(clock);
        // The doubled space in the question collapses, so the answer matches the one for "What is
        // RAG?".
        AnswerStream stream = provider.stream(requestFor(QStringLiteral("What  is RAG?")));
        const QString expected = QStringLiteral(
            "## Core answer\nMock preview — What is RAG?\n\n## Evidence\nNo local evidence retrieved.\n\n"
            "## General context\nThis is deterministic demo output; no OpenAI request was made.\n");
        QCOMPARE(MockReasoningProvider::answerText(requestFor(QStringLiteral("What is RAG?"))), expected);

        auto reading = readAll(stream);
        // qWait(0) lets the reading coroutine run up to the first 12 ms sleep on the manual clock.
        QTest::qWait(0);
        QVERIFY(!reading.isReady()); // the next word waits for 12 ms of the clock
        // The text is split only on spaces, so newlines stay inside a word. That makes deltas[2]
        // "answer\nMock ", and every delta, the last one included, ends with a space, hence the
        // extra space when they are joined.
        const int words = int(expected.split(QLatin1Char(' ')).size());
        for (int i = 0; i < words; ++i)
            clock->advance(12);
        const Received received = QCoro::waitFor(reading);
        QVERIFY(!received.failed);
        QCOMPARE(received.deltas.size(), words);
        QCOMPARE(received.deltas.first(), QStringLiteral("## "));
        QCOMPARE(received.deltas[2], QStringLiteral("answer\nMock "));
        QCOMPARE(received.deltas.join(QString()), expected + QLatin1Char(' '));
    }

    void mockAnswerQuotesTheFirstSource()
    {
        QString longText;
        for (int i = 0; i < 400; ++i)
            longText += QStringLiteral("文");
        const QString answer = MockReasoningProvider::answerText(
            requestFor(QStringLiteral("Q"), {passage(longText), passage(QStringLiteral("second"))}));
        // Only the first source is quoted, cut from 400 characters to 300, then tagged [S1];
        // quoting it replaces the no-evidence line.
        QVERIFY(answer.contains(QStringLiteral("## Evidence\n") + longText.left(300) + QStringLiteral(" [S1]\n\n")));
        QVERIFY(!answer.contains(QStringLiteral("second")));
        QVERIFY(!answer.contains(QStringLiteral("No local evidence retrieved.")));
    }

    // A title request gets a one-line title a session name can take, from the excerpts.
    void mockTitlesNameTheFirstQuestion_data()
    {
        // The title comes from the first question with its whitespace collapsed, else from the
        // first line of otherSpeech, else it is plain "Mock title". A subject longer than
        // titleSubjectLimit is cut and ends with U+2026.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("title");
        const QString longQuestion = QStringLiteral("Which of the three launch plans keeps the budget, the hiring "
                                                    "and the timeline intact?");
        QTest::newRow("first question") << QStringLiteral(
            R"({"turns":[{"question":"How is the\n launch going?"},{"question":"Later"}],"otherSpeech":["Hi"]})")
                                        << QStringLiteral("Mock title — How is the launch going?");
        QTest::newRow("no question: first line heard")
            << QStringLiteral(R"({"turns":[],"otherSpeech":["Welcome back, everyone.","More"]})")
            << QStringLiteral("Mock title — Welcome back, everyone.");
        QTest::newRow("long question is cut")
            << QStringLiteral(R"({"turns":[{"question":"%1"}],"otherSpeech":[]})").arg(longQuestion)
            << QStringLiteral("Mock title — ") + longQuestion.left(MockReasoningProvider::titleSubjectLimit)
                   + QChar(0x2026);
        QTest::newRow("nothing to go by") << QStringLiteral(R"({"turns":[],"otherSpeech":[]})")
                                          << QStringLiteral("Mock title");
    }

    void mockTitlesNameTheFirstQuestion()
    {
        QFETCH(QString, input);
        QFETCH(QString, title);
        AnswerRequest request = requestFor(QStringLiteral("Name this session"));
        // Setting sessionTitleInput makes answerText return a one-line title instead of a
        // structured answer.
        request.sessionTitleInput = input;
        QCOMPARE(MockReasoningProvider::answerText(request), title);
        QVERIFY(!title.contains(QLatin1Char('\n')));
    }

    void cancellingTheMockStreamReadsAsCancelled()
    {
        auto clock = std::make_shared<ManualClock>();
        MockReasoningProvider provider(clock);
        CancelToken consumer;
        // cancelOn ties the stream to the consumer's token, so cancelling the token stops the
        // producer.
        AnswerStream stream = provider.stream(requestFor(QStringLiteral("What is RAG?"))).cancelOn(consumer);
        auto reading = readAll(stream);
        clock->advance(12);
        clock->advance(12);
        consumer.cancel();
        // Advancing the clock 100 more ticks after the cancel shows that no later words arrive.
        clock->advance(12 * 100);
        const Received received = QCoro::waitFor(reading);
        QVERIFY(!received.failed);
        // Not an answer that simply ended: what came is a part, and the reader is told.
        QVERIFY(received.cancelled);
        // Only two ticks passed before the cancel; the bound of 4 allows a word already in flight
        // to arrive.
        QVERIFY(received.deltas.size() <= 4);
        QCOMPARE(clock->pendingSleepers(), 0); // the producing task has stopped
    }

    void fakeAnswerServiceEndsWithItsFailure()
    {
        test::FakeReasoningProvider provider;
        provider.failure = std::make_exception_ptr(SidekinError(QStringLiteral("Service unavailable.")));
        AnswerStream stream = provider.stream(requestFor(QStringLiteral("Q")));
        const Received received = QCoro::waitFor(readAll(stream));
        // The fake streams "Hello " and "world." before it throws the failure it was given. Its
        // shared record counts one request and one finish.
        QCOMPARE(received.deltas, QStringList({"Hello ", "world."}));
        QVERIFY(received.failed);
        QCOMPARE(received.error, QStringLiteral("Service unavailable."));
        QCOMPARE(provider.record->requests.size(), 1);
        QCOMPARE(provider.record->finished, 1);
    }

    void fakeEndlessAnswerStopsWithItsReader()
    {
        auto provider = std::make_unique<test::FakeReasoningProvider>();
        provider->endless = true;
        // The record is shared, so it outlives the provider that is reset below.
        auto record = provider->record;
        {
            AnswerStream stream = provider->stream(requestFor(QStringLiteral("Q")));
            provider.reset(); // the stream does not depend on the provider object
            QCOMPARE(record->cancelled, 0);
        }
        // Destroying the unread stream of an endless answer cancels its producer exactly once.
        QCOMPARE(record->cancelled, 1);
    }

    void mockEmbeddingIsDeterministic()
    {
        MockEmbeddingProvider provider;
        QCOMPARE(provider.model(), QStringLiteral("mock-embedding-v1"));
        const QList<EmbeddingProvider::Vector> vectors = QCoro::waitFor(
            provider.embed({QStringLiteral("Hello, 世界！ hello"), QStringLiteral(" ,.;! "), QStringLiteral("GPT4模型")},
                           CancelToken()));
        QCOMPARE(vectors.size(), 3);
        // Element indices are the low six bits of each term's hash, fixed across runs.
        EmbeddingProvider::Vector first(64, 0.0f);
        first[33] = 2; // hello, hello
        first[21] = 2; // 世界 as a word and as a pair
        QCOMPARE(vectors[0], first);
        QCOMPARE(vectors[1], EmbeddingProvider::Vector(64, 0.0f));
        EmbeddingProvider::Vector third(64, 0.0f);
        third[31] = 1; // gpt4模型
        third[60] = 1; // 模型
        QCOMPARE(vectors[2], third);
        // The static vector() gives the same result as embed for the same text.
        QCOMPARE(MockEmbeddingProvider::vector(u"Hello, 世界！ hello"), first);
    }

    void defaultProgressReportsOnceAfterSuccessOnly()
    {
        MockEmbeddingProvider provider(QStringLiteral("other-model"));
        QCOMPARE(provider.model(), QStringLiteral("other-model"));
        QList<int> reports;
        EmbeddingProvider::Progress progress = [&reports](int embedded) -> QCoro::Task<> {
            reports.append(embedded);
            co_return;
        };
        const auto vectors =
            QCoro::waitFor(provider.embed({QStringLiteral("a"), QStringLiteral("b")}, progress, CancelToken()));
        QCOMPARE(vectors.size(), 2);
        // The overload with a progress callback reports once, with the total count of 2, after all
        // vectors are done.
        QCOMPARE(reports, QList<int>{2});

        FailingEmbedder failing;
        EmbeddingProvider& base = failing;
        // QCoro::waitFor never returns when the task throws: catch inside a coroutine.
        const QString failure = QCoro::waitFor(failureOf(base, {QStringLiteral("a")}, progress));
        QCOMPARE(failure, QStringLiteral("Embedding failed."));
        // The failing embedder never reports progress, so the list still holds only the 2 from the
        // earlier run.
        QCOMPARE(reports, QList<int>{2});
    }
};

QTEST_GUILESS_MAIN(ProviderContractsTest)
#include "tst_providercontracts.moc"
