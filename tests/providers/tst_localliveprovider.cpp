/*
 * Tests LocalLiveProvider by driving it with a ScriptedWorker. The worker answers each request
 * from a per-op queue of scripted responses, records every request with its timeout, and can hold
 * a request behind a gate until it is released, cancelled or closed. A Harness builds the provider
 * on a ManualClock and that worker, and turns each emitted LiveEvent into one text line, so tests
 * compare event sequences as string lists. The provider's work runs as coroutines on the event
 * loop, which is why tests wait with QTRY_ macros or waitFor before checking.
 */
#include "LiveEventText.h"

#include "core/SidekinError.h"
#include "providers/LocalLiveProvider.h"
#include "support/CancelledError.h"
#include "support/Clock.h"
#include "support/Gate.h"
#include "support/Uuid.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <map>
#include <memory>

using namespace cw;
using cw::test::Gate;

namespace {

// The event text of a partial with empty text; in these tests the provider emits it just before
// each failure or close event.
const QString partialCleared = QStringLiteral("partial: ");
// Event text of a session ended by a failed request, built from the provider's own message
// constant.
const QString stopped = QStringLiteral("failed: ") + LocalLiveProvider::stoppedMessage;
// Event text of a session dropped because its queued audio passed maxPendingBytes.
const QString behind = QStringLiteral("failed: ") + LocalLiveProvider::fellBehindMessage;

// What one scripted request answers.
struct Response {
    // Returned only when no error is set.
    QJsonObject reply;
    // When set, rethrown after any hold, so it wins over reply.
    std::exception_ptr error;
    bool hang = false; // waits until released, cancelled or closed
};

Response reply(QJsonObject object) { return {std::move(object), nullptr, false}; }
// The error carries stoppedMessage, which is why a scripted failure surfaces as the stopped event.
Response failure() { return {{}, std::make_exception_ptr(SidekinError(LocalLiveProvider::stoppedMessage)), false}; }
Response hang() { return {{}, nullptr, true}; }

// The inference program's client, scripted per operation; records every request.
class ScriptedWorker final : public LocalLiveProvider::Worker {
public:
    // script[op] inserts an empty list for an unscripted op, which call() then answers with
    // plain(op); each scripted response is used once, front first.
    std::map<QString, QList<Response>> script; // by "op"; unscripted requests succeed plainly
    // Holds every request, scripted or plain, so a test can let them through one at a time.
    bool holdAll = false;                       // every request waits for release()
    // requests and timeouts grow together, one entry per call, including calls refused because the
    // worker is closed.
    QList<QJsonObject> requests;
    QList<double> timeouts;
    // Gates of held requests in arrival order; release() opens the front one and close() fails
    // them all.
    QList<Gate> waiting;
    // Set only by close(); after it, every new call and every held call ends in CancelledError.
    bool closed = false;

    // Names each recorded request by its op for compact comparisons: a terms request lists its
    // terms in brackets and an audio request adds its decoded PCM size, so 16000 bytes of audio
    // reads "audio16000" and terms alpha and beta read "terms[alpha,beta]".
    QStringList ops() const
    {
        QStringList names;
        for (const QJsonObject& request : requests) {
            QString name = request.value("op").toString();
            if (name == "terms") {
                QStringList terms;
                for (const QJsonValue& term : request.value("terms").toArray())
                    terms.append(term.toString());
                name += "[" + terms.join(',') + "]";
            } else if (name == "audio") {
                name += QString::number(QByteArray::fromBase64(request.value("pcm").toString().toLatin1()).size());
            }
            names.append(name);
        }
        return names;
    }

    // Concatenates the decoded PCM of every audio request in send order, so a test can check the
    // chunks rebuild exactly the bytes given to sendAudio.
    QByteArray audioSent() const
    {
        QByteArray all;
        for (const QJsonObject& request : requests)
            if (request.value("op") == QLatin1String("audio"))
                all += QByteArray::fromBase64(request.value("pcm").toString().toLatin1());
        return all;
    }

    // Lets the oldest held request answer.
    void release()
    {
        // Does nothing when no request is held, so an extra release() is harmless.
        if (!waiting.isEmpty())
            waiting.takeFirst().open();
    }

    QCoro::Task<QJsonObject> call(QJsonObject request, double timeoutSeconds, CancelToken token) override
    {
        // Recorded before the closed check, so a call refused after close() still shows in ops()
        // and timeouts.
        requests.append(request);
        timeouts.append(timeoutSeconds);
        if (closed)
            throw CancelledError();
        const QString op = request.value("op").toString();
        QList<Response>& scripted = script[op];
        Response response = scripted.isEmpty() ? plain(op) : scripted.takeFirst();
        // Cancelling the token opens the gate with CancelledError, so a held request also ends
        // when the provider cancels it, not only on release() or close().
        if (holdAll || response.hang) {
            Gate gate;
            waiting.append(gate);
            auto interruption = token.onCancel([gate]() mutable { gate.open(std::make_exception_ptr(CancelledError())); });
            QCoro::Task<> held = gate.wait();
            co_await std::move(held);
        }
        // Checked again after any wait, so a request that resumes once the worker is closed is
        // cancelled rather than answered.
        if (closed)
            throw CancelledError();
        if (response.error)
            std::rethrow_exception(response.error);
        co_return response.reply;
    }

    void close() override
    {
        closed = true;
        for (Gate& gate : waiting)
            gate.open(std::make_exception_ptr(CancelledError()));
        waiting.clear();
    }

private:
    // audio and flush get an empty result with no segments, an empty partial and no speech, which
    // yields no events; other ops get {"ok": true}.
    static Response plain(const QString& op)
    {
        if (op == "audio" || op == "flush")
            return reply({{"segments", QJsonArray()}, {"partial", ""}, {"speaking", false}});
        return reply({{"ok", true}});
    }
};

// Takes QJsonValues so tests can pass wrong types; an Undefined end leaves end_ms out entirely,
// which is how a segment missing its end is made.
QJsonObject segment(const QJsonValue& text, const QJsonValue& start, const QJsonValue& end)
{
    QJsonObject object{{"text", text}, {"start_ms", start}};
    if (!end.isUndefined())
        object.insert("end_ms", end);
    return object;
}

// Owns one provider wired to a manual clock and a scripted worker; the event callback captures
// this Harness.
struct Harness {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Shared with the provider, so tests can still inspect requests and closed after the provider
    // is destroyed.
    std::shared_ptr<ScriptedWorker> worker = std::make_shared<ScriptedWorker>();
    std::unique_ptr<LocalLiveProvider> provider;
    QStringList events;
    QList<TranscriptFragment> fragments;

    // Replaces any earlier provider and sets the session start startedAgoMS before the clock's
    // current time. Each event becomes one line in events: transcripts as "transcript
    // start-end:text" with their fragment also kept, and all others through liveEventText.
    LocalLiveProvider& make(bool contextual = false, QStringList terms = {},
                            std::optional<QStringList> display = std::nullopt, qint64 startedAgoMS = 0)
    {
        provider = std::make_unique<LocalLiveProvider>(worker, Speaker::them, clock->now().addMSecs(-startedAgoMS),
                                                       contextual, std::move(terms), std::move(display), clock);
        provider->onEvent = [this](const LiveEvent& event) {
            if (const auto* transcript = event.as<LiveEvent::Transcript>()) {
                fragments.append(transcript->fragment);
                const TranscriptFragment& f = transcript->fragment;
                events.append(QStringLiteral("transcript %1-%2:%3").arg(f.startMS).arg(f.endMS).arg(f.text));
            } else {
                events.append(liveEventText(event));
            }
        };
        return *provider;
    }

    // Returns the events so far and clears them.
    QStringList take() { return std::exchange(events, {}); }
    // Runs disconnect() to completion, pumping the event loop while it waits.
    void disconnect() { QCoro::waitFor(provider->disconnect()); }
};

QByteArray bytes(qsizetype size, char fill) { return QByteArray(size, fill); }

} // namespace

class LocalLiveProviderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modes()
    {
        // mode maps the contextual flag to a model family: true gives zipformer, false paraformer.
        QCOMPARE(LocalLiveProvider::mode(true), QStringLiteral("zipformer"));
        QCOMPARE(LocalLiveProvider::mode(false), QStringLiteral("paraformer"));
    }

    void audioWaitsForTheModelThenGoesInChunks()
    {
        Harness h;
        // The held ping keeps the provider short of ready, so audio sent meanwhile has to queue.
        h.worker->script["ping"] = {hang()};
        LocalLiveProvider& provider = h.make(true, {"Kubernetes", "gRPC"});
        provider.sendAudio(bytes(100, 'x')); // before connect(): ignored
        provider.connect(QString());
        const QByteArray first = bytes(20000, 'a');
        const QByteArray second = bytes(20000, 'b');
        provider.sendAudio(first);
        provider.sendAudio(second);
        // While ping is held nothing else is sent; the 40000 queued bytes wait.
        QCOMPARE(h.worker->ops(), QStringList{"ping"});
        QVERIFY(h.events.isEmpty());

        h.worker->release();
        QTRY_VERIFY(h.events.contains("ready"));
        QTRY_COMPARE(provider.pendingBytes(), 0);
        // The 40000 queued bytes go out as 16000 + 16000 + 8000. The second chunk spans both
        // sendAudio calls (4000 'a' then 12000 'b'), so chunking follows the byte count, not the
        // call boundaries.
        QTRY_COMPARE(h.worker->ops(), (QStringList{"ping", "terms[Kubernetes,gRPC]", "audio16000", "audio16000", "audio8000"}));
        QCOMPARE(h.worker->audioSent(), first + second);
        // Every request here, ping and terms included, is given a 90 second timeout.
        QCOMPARE(h.worker->timeouts, (QList<double>{90, 90, 90, 90, 90}));
        QCOMPARE(h.take(), QStringList{"ready"}); // plain replies change nothing
    }

    // A terms request is sent only when the term list itself changes, and then just before the
    // next audio chunk.
    void termsGoOnlyWhenChanged()
    {
        Harness h;
        LocalLiveProvider& provider = h.make(true, {"alpha"});
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        provider.sendAudio(bytes(2, 0));
        // Same terms with only a new display list: no terms request follows.
        provider.updateTerms({"alpha"}, QStringList{"Alpha"});
        provider.sendAudio(bytes(2, 0));
        provider.updateTerms({"alpha", "beta"});
        QCOMPARE(h.worker->ops().size(), 4); // nothing is sent by updateTerms itself
        provider.sendAudio(bytes(2, 0));
        provider.sendAudio(bytes(2, 0));
        QTRY_COMPARE(h.worker->ops(),
                     (QStringList{"ping", "terms[alpha]", "audio2", "audio2", "terms[alpha,beta]", "audio2", "audio2"}));

        // A refused list is offered again before the next chunk... and fails the session.
        Harness refused;
        refused.worker->script["terms"] = {reply({{"ok", true}}), failure()};
        LocalLiveProvider& other = refused.make(true, {"one"});
        other.connect(QString());
        QTRY_VERIFY(other.isReady());
        other.updateTerms({"two"});
        other.sendAudio(bytes(2, 0));
        QTRY_COMPARE(refused.events, (QStringList{"ready", partialCleared, stopped}));
        refused.take();
        // The audio never went out: the refused terms request ended the session first.
        QCOMPARE(refused.worker->ops(), (QStringList{"ping", "terms[one]", "terms[two]"}));
    }

    void plainModelNeverGetsTerms()
    {
        Harness h;
        // With contextual false, neither connect nor updateTerms sends terms.
        LocalLiveProvider& provider = h.make(false, {"alpha"});
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        provider.updateTerms({"beta"});
        provider.sendAudio(bytes(2, 0));
        QTRY_COMPARE(h.worker->ops(), (QStringList{"ping", "audio2"}));
    }

    void backlogIsBounded()
    {
        Harness h;
        h.worker->script["ping"] = {hang()};
        LocalLiveProvider& provider = h.make();
        provider.connect(QString());
        // Two calls that reach the bound exactly are still accepted and queued, with no event.
        provider.sendAudio(bytes(LocalLiveProvider::maxPendingBytes - 2, 0));
        provider.sendAudio(bytes(2, 0));
        QCOMPARE(provider.pendingBytes(), LocalLiveProvider::maxPendingBytes);
        QVERIFY(h.events.isEmpty());
        // Two more bytes would pass the bound: the session fails as fallen behind, the worker is
        // closed and the queue is dropped.
        provider.sendAudio(bytes(2, 0));
        QCOMPARE(h.take(), (QStringList{partialCleared, behind}));
        QVERIFY(h.worker->closed);
        QCOMPARE(provider.pendingBytes(), 0);
        // Ignored after the failure; the later disconnect reports only the clear and an
        // unconfirmed close, and sends no flush.
        provider.sendAudio(bytes(2, 0));
        h.disconnect();
        QCOMPARE(h.take(), (QStringList{partialCleared, "closed unconfirmed"}));
        QVERIFY(!h.worker->ops().contains("flush"));
    }

    // Each row scripts one reply per audio request, in order, together with the event lines those
    // replies must produce after "ready".
    void replies_data()
    {
        QTest::addColumn<bool>("contextual");
        QTest::addColumn<QList<QJsonObject>>("replies");
        QTest::addColumn<QStringList>("expected");

        // Traced: true reports speech 1, and a second true repeats the state and says nothing. A
        // missing field changes nothing, the non-boolean "yes" counts as not speaking and reports
        // speech 0, and true then reports speech 1 again.
        QTest::newRow("speech activity follows the detector")
            << false
            << QList<QJsonObject>{{{"speaking", true}}, {{"speaking", true}}, {}, {{"speaking", "yes"}}, {{"speaking", true}}}
            << QStringList{"speech 1", "speech 0", "speech 1"};
        // Tags in <|...|> and the surrounding whitespace are removed, and kept text gets one
        // leading space, seen after the colon: "<|en|><|NEUTRAL|>  hello \n" becomes " hello". A
        // segment left empty emits nothing.
        QTest::newRow("segments cleaned of tags and trimmed")
            << false
            << QList<QJsonObject>{{{"segments", QJsonArray{segment("<|en|><|NEUTRAL|>  hello \n", 100, 900),
                                                           segment("<|zh|> <|EMO_UNKNOWN|> ", 1000, 1200),
                                                           segment("next", 1300, 1700)}}}}
            << QStringList{"transcript 100-900: hello", "transcript 1300-1700: next"};
        // Each of these is skipped without losing later segments: a segment missing end_ms, one
        // with a fractional start, one with non-string text or a string end, and an entry that is
        // not an object. A segments value that is not an array yields nothing.
        QTest::newRow("unusable segments skipped, later ones kept")
            << false
            << QList<QJsonObject>{{{"segments", QJsonArray{segment("no end", 0, QJsonValue::Undefined),
                                                           segment("fraction", 0.5, 10), segment(7, 0, 10),
                                                           segment("text end", 0, "10"), QJsonValue("not an object"),
                                                           segment("kept", 20, 30)}}},
                                  {{"segments", "not an array"}}}
            << QStringList{"transcript 20-30: kept"};
        // Traced: "hel" is reported, then a repeated "hel", a missing field and the number 3 say
        // nothing. The tagged partial is reported as it came, without cleaning, "" reports the
        // clear, and a second "" says nothing.
        QTest::newRow("partial reported on change only")
            << false
            << QList<QJsonObject>{{{"partial", "hel"}}, {{"partial", "hel"}}, {}, {{"partial", 3}},
                                  {{"partial", "<|en|> hello "}}, {{"partial", ""}}, {{"partial", ""}}}
            << QStringList{"partial: hel", "partial: <|en|> hello ", "partial: "};
        QTest::newRow("plain model keeps the text's case")
            << false
            << QList<QJsonObject>{{{"segments", QJsonArray{segment("DEPLOY TO KUBERNETES", 0, 10)}},
                                   {"partial", "USE GRPC"}}}
            << QStringList{"transcript 0-10: DEPLOY TO KUBERNETES", "partial: USE GRPC"};
        // The display list, not the term list, supplies the casing: gRPC is restored though only
        // Kubernetes is a term, and the rest is lowered with the first letter capitalised.
        QTest::newRow("hotword model restores the case of terms")
            << true
            << QList<QJsonObject>{{{"segments", QJsonArray{segment("DEPLOY TO KUBERNETES", 0, 10)}},
                                   {"partial", "USE GRPC"}}}
            << QStringList{"transcript 0-10: Deploy to Kubernetes", "partial: Use gRPC"};
        // Within one reply, speech activity comes first, then segments, then the partial.
        QTest::newRow("one reply, every field in order")
            << false
            << QList<QJsonObject>{{{"speaking", true}, {"segments", QJsonArray{segment("a", 1, 2)}}, {"partial", "b"}}}
            << QStringList{"speech 1", "transcript 1-2: a", "partial: b"};
    }

    void replies()
    {
        QFETCH(bool, contextual);
        QFETCH(QList<QJsonObject>, replies);
        QFETCH(QStringList, expected);
        Harness h;
        for (const QJsonObject& object : replies)
            h.worker->script["audio"].append(reply(object));
        LocalLiveProvider& provider = h.make(contextual, {"Kubernetes"}, QStringList{"Kubernetes", "gRPC"});
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        // Drops "ready" so only the replies' events are compared.
        h.take();
        for (qsizetype i = 0; i < replies.size(); ++i)
            provider.sendAudio(bytes(2, 0));
        // Waits until every scripted reply has been used before comparing.
        QTRY_COMPARE(h.worker->ops().count(QStringLiteral("audio2")), replies.size());
        QCOMPARE(h.take(), expected);
    }

    void fragmentsCarryTheirSourceAndTimes()
    {
        Harness h;
        h.worker->script["audio"] = {reply({{"segments", QJsonArray{segment("one", 0, 500), segment("two", 600, 900)}}})};
        // The session started 2500 ms before connect; the clock then moves 700 ms before the audio
        // is sent.
        LocalLiveProvider& provider = h.make(false, {}, std::nullopt, 2500);
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        h.clock->advance(700);
        provider.sendAudio(bytes(2, 0));
        QTRY_COMPARE(h.fragments.size(), 2);
        const TranscriptFragment& one = h.fragments[0];
        QCOMPARE(one.speaker, Speaker::them);
        QCOMPARE(one.text, QStringLiteral(" one"));
        // Times are the segment's plus 2500 ms, so 0-500 becomes 2500-3000. The 700 ms advance
        // after connect does not shift them, while receivedAt is the clock's time at the reply.
        QCOMPARE(one.startMS, 2500);
        QCOMPARE(one.endMS, 3000);
        QCOMPARE(one.receivedAt, h.clock->now());
        // The id is "local-" followed by an uppercase UUID, and differs per fragment.
        QVERIFY(one.id.startsWith(QStringLiteral("local-")));
        QVERIFY(parseUuid(one.id.mid(6)).has_value());
        QCOMPARE(one.id.mid(6), one.id.mid(6).toUpper());
        QVERIFY(h.fragments[1].id != one.id);
    }

    void aFailedRequestEndsTheSession_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("ping") << "ping";
        QTest::newRow("first terms") << "terms";
        QTest::newRow("audio") << "audio";
    }

    void aFailedRequestEndsTheSession()
    {
        QFETCH(QString, op);
        Harness h;
        // Whichever request fails, the session ends with the clear and the stopped failure, the
        // worker is closed and the queued audio is dropped.
        h.worker->script[op] = {failure()};
        LocalLiveProvider& provider = h.make(true, {"alpha"});
        provider.connect(QString());
        provider.sendAudio(bytes(32000, 0));
        QTRY_VERIFY(h.events.contains(stopped));
        QStringList expected{partialCleared, stopped};
        // "ready" comes only after ping and the first terms succeed, so only an audio failure
        // follows it.
        if (op == "audio")
            expected.prepend("ready");
        QCOMPARE(h.take(), expected);
        QVERIFY(h.worker->closed);
        QCOMPARE(provider.pendingBytes(), 0);
        provider.sendAudio(bytes(2, 0));
        // Lets the event loop run so that any event caused by the ignored audio would show.
        QTest::qWait(0);
        QVERIFY(h.events.isEmpty());

        // A failed session never claims to have ended cleanly; nothing is flushed.
        h.disconnect();
        QCOMPARE(h.take(), (QStringList{partialCleared, "closed unconfirmed"}));
        QVERIFY(!h.worker->ops().contains("flush"));
    }

    void disconnectFlushes()
    {
        Harness h;
        h.worker->script["flush"] = {
            reply({{"segments", QJsonArray{segment("last", 100, 400)}}, {"partial", ""}, {"speaking", false}})};
        h.worker->script["audio"] = {reply({{"partial", "la"}, {"speaking", true}})};
        LocalLiveProvider& provider = h.make();
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        provider.sendAudio(bytes(2, 0));
        // The audio reply reports speech and the partial "la", so the flush has state to change.
        QTRY_COMPARE(h.events, (QStringList{"ready", "speech 1", "partial: la"}));
        h.take();
        h.disconnect();
        // There are two clears: the first because the flush reply's empty partial replaces "la",
        // the second from the close itself.
        QCOMPARE(h.take(), (QStringList{"speech 0", "transcript 100-400: last", "partial: ", "partial: ",
                                        "closed finalized"}));
        QCOMPARE(h.worker->ops().last(), QStringLiteral("flush"));
        // The flush is sent with a 15 second timeout, unlike the 90 seconds of other requests, and
        // no clock sleeper is left once the disconnect ends.
        QCOMPARE(h.worker->timeouts.last(), 15.0);
        QVERIFY(h.worker->closed);
        QCOMPARE(h.clock->pendingSleepers(), 0);
    }

    void disconnectWaitsForThePump()
    {
        Harness h;
        h.worker->holdAll = true;
        LocalLiveProvider& provider = h.make();
        provider.connect(QString());
        h.worker->release(); // ping
        QTRY_VERIFY(provider.isReady());
        provider.sendAudio(bytes(40000, 0));
        QCoro::Task<> closing = provider.disconnect();
        // Audio sent after disconnect() has started is not queued.
        provider.sendAudio(bytes(2, 0)); // too late: ignored
        for (int i = 0; i < 4; ++i) {
            // Exactly one request is held each round, so the pump sends one at a time: three audio
            // chunks, then the flush, which comes only after all queued audio.
            QTRY_COMPARE(h.worker->waiting.size(), 1);
            h.worker->release();
        }
        QCoro::waitFor(std::move(closing));
        QCOMPARE(h.worker->ops(), (QStringList{"ping", "audio16000", "audio16000", "audio8000", "flush"}));
        QCOMPARE(h.take(), (QStringList{"ready", partialCleared, "closed finalized"}));
    }

    // A second disconnect, overlapping the first or after it, closes nothing more.
    void disconnectTwiceClosesOnce()
    {
        // With overlapping true, two disconnects started together are awaited, second first; with
        // false they run one after the other. Both must give one flush and one close.
        for (const bool overlapping : {true, false}) {
            Harness h;
            LocalLiveProvider& provider = h.make();
            provider.connect(QString());
            QTRY_VERIFY(provider.isReady());
            h.take();
            if (overlapping) {
                QCoro::Task<> first = provider.disconnect();
                QCoro::Task<> second = provider.disconnect();
                QCoro::waitFor(std::move(second));
                QCoro::waitFor(std::move(first));
            } else {
                h.disconnect();
                h.disconnect();
            }
            QCOMPARE(h.take(), (QStringList{partialCleared, "closed finalized"}));
            QCOMPARE(h.worker->ops().count(QStringLiteral("flush")), 1);
        }
    }

    void disconnectBeforeReady_data()
    {
        QTest::addColumn<qsizetype>("pending");
        QTest::addColumn<bool>("finalized");
        // A disconnect before ready still counts as finalized when nothing is queued; with 3200
        // bytes queued it is unconfirmed.
        QTest::newRow("nothing pending") << qsizetype(0) << true;
        QTest::newRow("audio pending") << qsizetype(3200) << false;
    }

    void disconnectBeforeReady()
    {
        QFETCH(qsizetype, pending);
        QFETCH(bool, finalized);
        Harness h;
        h.worker->script["ping"] = {hang()};
        LocalLiveProvider& provider = h.make();
        provider.connect(QString());
        provider.sendAudio(bytes(pending, 0));
        // Disconnect interrupts the held ping, so no flush is sent and the provider never becomes
        // ready.
        h.disconnect();
        QCOMPARE(h.take(), (QStringList{partialCleared, finalized ? "closed finalized" : "closed unconfirmed"}));
        QCOMPARE(h.worker->ops(), QStringList{"ping"}); // interrupted; no flush
        QVERIFY(!provider.isReady());
    }

    void stuckFlushEndsWithTheWatchdog()
    {
        Harness h;
        h.worker->script["flush"] = {hang()};
        LocalLiveProvider& provider = h.make();
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        h.take();
        QCoro::Task<> closing = provider.disconnect();
        // One millisecond short of the flush's 15 seconds, nothing has happened and the worker is
        // still open.
        h.clock->advance(14999);
        QTest::qWait(0);
        QVERIFY(h.events.isEmpty());
        QVERIFY(!h.worker->closed);
        // At 15000 ms the watchdog ends the disconnect as unconfirmed.
        h.clock->advance(1);
        QCoro::waitFor(std::move(closing));
        QCOMPARE(h.take(), (QStringList{partialCleared, "closed unconfirmed"}));
    }

    void secondConnectChangesNothing()
    {
        Harness h;
        LocalLiveProvider& provider = h.make();
        provider.connect(QString());
        // A second connect sends no second ping and emits no second "ready".
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        QCOMPARE(h.worker->ops(), QStringList{"ping"});
        QCOMPARE(h.take(), QStringList{"ready"});
    }

    void providerGoneMidRequest()
    {
        Harness h;
        h.worker->script["audio"] = {hang()};
        LocalLiveProvider& provider = h.make();
        provider.connect(QString());
        QTRY_VERIFY(provider.isReady());
        provider.sendAudio(bytes(2, 0));
        // Destroying the provider while audio is held closes the worker, and no event arrives
        // afterwards.
        h.provider.reset();
        QVERIFY(h.worker->closed);
        QTest::qWait(0);
        QCOMPARE(h.take(), QStringList{"ready"});
    }
};

QTEST_GUILESS_MAIN(LocalLiveProviderTest)
#include "tst_localliveprovider.moc"
