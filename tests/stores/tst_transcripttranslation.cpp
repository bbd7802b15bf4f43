/*
 * Tests the transcript translation store against a scripted answer service and a manual clock, so
 * every wait and timeout happens only when a test advances time. The fake `Translator` records
 * each request and streams a reply according to its mode. `advance` moves the clock and then
 * drains the event queue, so each check sees the store after its woken tasks have run. Each test
 * gets a fresh clock, translator and store from `init`. Timings such as the 100 ms wait for
 * finished lines, the 900 ms quiet period for live text and the 20 s timeout are visible only
 * through the expected results here.
 */
#include "core/SidekinError.h"
#include "stores/TranscriptTranslationStore.h"

#include <QCoreApplication>
#include <QTest>

using namespace cw;
using Language = TranscriptTranslationStore::Language;

namespace {

// An answer service that translates by labelling: "Japanese: <text>". It can also stay
// silent until cancelled, fail, answer blank or run on past any limit.
class Translator final : public ReasoningProvider {
public:
    // echo streams "<target>: <text>", silent sends nothing and waits, fail throws, blank sends
    // only whitespace, and endlessText keeps sending until stopped.
    enum class Mode { echo, silent, fail, blank, endlessText };
    Mode mode = Mode::echo;
    // Shared with the store, so the stream's sleeps resume only when the test advances this clock.
    std::shared_ptr<Clock> clock;
    qint64 delayMs = 0; // before each piece
    // Appended in call order as each stream starts, so the count includes requests later
    // abandoned, timed out or failed.
    QList<AnswerRequest> requests;

    QStringList texts() const
    {
        QStringList out;
        for (const AnswerRequest& request : requests)
            out << request.translationText.value_or(QStringLiteral("<none>"));
        return out;
    }

    AnswerStream stream(const AnswerRequest& request) override
    {
        requests.append(request);
        QStringList pieces;
        if (mode == Mode::echo)
            pieces = {request.translationTarget + QStringLiteral(": "), *request.translationText};
        else if (mode == Mode::blank)
            pieces = {QStringLiteral("  "), QStringLiteral("\n")};
        // The lambda captures copies of the mode, clock and delay, so changing the fields later,
        // as failuresMoveOn does, does not alter a stream that is already running.
        return AnswerStream::start([pieces, mode = mode, clock = clock, delayMs = delayMs](
                                       AnswerStream::Writer out) -> QCoro::Task<> {
            if (mode == Mode::endlessText) {
                // Sends 1,000 characters per simulated millisecond until the token is cancelled or
                // `yield` returns false.
                while (!out.token().isCancelled() && out.yield(QString(1000, QLatin1Char('x'))))
                    co_await clock->sleep(1, out.token());
                co_return;
            }
            for (const QString& piece : pieces) {
                if (delayMs > 0)
                    co_await clock->sleep(delayMs, out.token());
                // Checked after the wait, so a request abandoned during the delay yields no
                // further pieces.
                if (out.token().isCancelled())
                    co_return;
                out.yield(piece);
            }
            // The wait is far longer than any test advances, so in practice the stream stays open
            // until its token is cancelled.
            if (mode == Mode::silent)
                co_await clock->sleep(1'000'000'000, out.token());
            // Fail mode has no pieces, so it throws without yielding anything.
            if (mode == Mode::fail)
                throw SidekinError(QStringLiteral("The service is unavailable."));
        });
    }
};

TranscriptLine line(const QString& text, Speaker speaker = Speaker::them)
{
    // Each call gets a new id but the same timestamp, so two lines with equal text are still
    // distinct lines; repeatedTextComesFromTheCache relies on this.
    return TranscriptLine{QUuid::createUuid(), speaker, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), text};
}

QList<TranscriptLine> lines(int count, const QString& prefix = QStringLiteral("line"))
{
    QList<TranscriptLine> out;
    for (int i = 1; i <= count; ++i)
        out << line(QStringLiteral("%1 %2").arg(prefix).arg(i));
    return out;
}

} // namespace

class TranscriptTranslationTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Translator> translator;
    std::unique_ptr<TranscriptTranslationStore> store;

    // Moves the clock and lets every woken task run to its next wait.
    void advance(qint64 ms)
    {
        clock->advance(ms);
        // Draining after each clock step lets a woken task run to its next wait before the test
        // checks anything.
        settle();
    }
    static void settle()
    {
        // Ten passes give a woken coroutine's chained continuations time to run through queued
        // events. The number of passes is fixed.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        // Every test starts from clock time zero, with a translator in echo mode and no delay.
        clock = std::make_shared<ManualClock>();
        translator = std::make_shared<Translator>();
        translator->clock = clock;
        store = std::make_unique<TranscriptTranslationStore>(clock);
    }
    // Destroys the store first, while the test still holds the clock and translator it uses.
    void cleanup() { store.reset(); }

    void languages()
    {
        QStringList raws, prompts;
        // Both expected lists follow the order of allCases.
        for (Language language : allCases<Language>()) {
            raws << rawValue(language);
            prompts << TranscriptTranslationStore::prompt(language);
        }
        QCOMPARE(raws, (QStringList{"简体中文", "繁體中文", "English", "日本語", "한국어", "Français", "Deutsch", "Español"}));
        QCOMPARE(prompts, (QStringList{"Simplified Chinese", "Traditional Chinese", "English", "Japanese", "Korean",
                                       "French", "German", "Spanish"}));
    }

    void translatesOnlyTheLastLineAtStart()
    {
        QList<TranscriptLine> transcript = lines(10);
        store->start(Language::japanese, translator, transcript);
        QVERIFY(store->enabled());
        QVERIFY(store->busy());
        // Nothing is sent at 99 ms. The request goes out when the clock reaches 100 ms.
        advance(99);
        QVERIFY(translator->requests.isEmpty());
        advance(1);
        // Of the ten lines present at start, only the newest is sent.
        QCOMPARE(translator->texts(), QStringList{"line 10"});
        const AnswerRequest& request = translator->requests.first();
        QCOMPARE(request.kind(), AnswerRequest::Kind::translation);
        QCOMPARE(request.translationTarget, QStringLiteral("Japanese"));
        // A translation request carries no session title, sources or conversation.
        QVERIFY(!request.sessionTitleInput && request.sources.isEmpty() && request.conversation.isEmpty());
        QCOMPARE(request.scenario, ScenarioProfile::interview);
        QCOMPARE(store->text(transcript.last()), std::optional(QStringLiteral("Japanese: line 10")));
        QVERIFY(!store->text(transcript.first()));
        // With no delay, echo finishes within the same advance, so the store is idle again.
        QVERIFY(!store->busy() && !store->failed());

        transcript << line(QStringLiteral("line 11"));
        store->update(transcript);
        advance(100);
        QCOMPARE(translator->texts(), (QStringList{"line 10", "line 11"}));
        QCOMPARE(store->text(transcript.last()), std::optional(QStringLiteral("Japanese: line 11")));
    }

    void newestFirstOneAtATime()
    {
        QList<TranscriptLine> transcript = lines(3);
        // Starting with no lines and then adding three makes all three new. They go out newest
        // first, one per 100 ms step.
        store->start(Language::english, translator, {});
        store->update(transcript);
        advance(100);
        advance(100);
        advance(100);
        QCOMPARE(translator->texts(), (QStringList{"line 3", "line 2", "line 1"}));
        // While one request is in flight, a live text and a newer line arrive: the live
        // text comes after the finished lines, so it goes first.
        transcript << line(QStringLiteral("later 1"));
        store->update(transcript);
        store->updatePreview(QStringLiteral("still talking"), Speaker::you);
        transcript << line(QStringLiteral("later 2"));
        store->update(transcript);
        // "later 1" goes at +100 ms, the live text at +1,000 ms (900 ms after it was set), and
        // "later 2" at +1,100 ms.
        advance(100);
        advance(900);
        advance(100);
        QCOMPARE(translator->texts().mid(3), (QStringList{"later 1", "still talking", "later 2"}));
    }

    void liveTextWaitsUntilItHoldsStill()
    {
        translator->delayMs = 50;
        store->start(Language::french, translator, {});
        QString live = QStringLiteral("Hel");
        store->updatePreview(live, Speaker::them);
        // Each change comes 500 ms after the last, so the live text never stays still long enough
        // to be sent by t=2,000.
        for (int i = 0; i < 4; ++i) {
            advance(500);
            live += QStringLiteral("lo");
            store->updatePreview(live, Speaker::them);
        }
        QVERIFY(translator->requests.isEmpty());
        // The same text again is no change.
        advance(500);
        store->updatePreview(live, Speaker::them);
        // The request goes out at t=2,900, 900 ms after the last real change at t=2,000. The
        // repeat call at t=2,500 did not restart the wait.
        advance(400);
        QCOMPARE(translator->texts(), QStringList{live});
        advance(50);
        // After one 50 ms piece, the partial reply is already shown for the live text.
        QCOMPARE(store->previewText(live, Speaker::them), std::optional(QStringLiteral("French: ")));

        // A change while it streams abandons the request; its partial text is not shown.
        store->updatePreview(live + QStringLiteral("!"), Speaker::them);
        QVERIFY(!store->previewText(live + QStringLiteral("!"), Speaker::them));
        advance(50);
        QVERIFY(!store->previewText(live + QStringLiteral("!"), Speaker::them));
        QCOMPARE(translator->requests.size(), 1);
        // 50 + 850 = 900 ms after the change, the second request goes out.
        advance(850);
        QCOMPARE(translator->requests.size(), 2);
        // Its two 50 ms pieces complete the reply.
        advance(100);
        QCOMPARE(store->previewText(live + QStringLiteral("!"), Speaker::them),
                 std::optional(QStringLiteral("French: ") + live + QStringLiteral("!")));
        // The earlier live text's translation is no longer available.
        QVERIFY(!store->previewText(live, Speaker::them));
    }

    void finishedLineReplacesTheLiveText()
    {
        store->start(Language::german, translator, {});
        store->updatePreview(QStringLiteral("Guten"), Speaker::room);
        advance(900);
        QVERIFY(store->previewText(QStringLiteral("Guten"), Speaker::room));
        // An empty preview clears the live translation. Live text is not kept in `values()`.
        store->updatePreview(QString(), Speaker::room);
        QVERIFY(!store->previewText(QStringLiteral("Guten"), Speaker::room));
        QVERIFY(store->values().isEmpty());
        const TranscriptLine final = line(QStringLiteral("Guten Tag"), Speaker::room);
        store->update({final});
        advance(100);
        QCOMPARE(translator->texts().last(), QStringLiteral("Guten Tag"));
        QCOMPARE(store->text(final), std::optional(QStringLiteral("German: Guten Tag")));
    }

    void silentServiceTimesOut()
    {
        translator->mode = Translator::Mode::silent;
        QList<TranscriptLine> transcript = lines(1);
        store->start(Language::korean, translator, transcript);
        advance(100);
        transcript << line(QStringLiteral("line 2"));
        store->update(transcript); // waits behind the request in flight
        QCOMPARE(translator->requests.size(), 1);
        // The request started at t=100. 19,899 ms later it is 1 ms short of the 20,000 ms timeout,
        // and the next millisecond fails it.
        advance(19'899);
        QVERIFY(store->busy() && !store->failed());
        advance(1);
        QVERIFY(store->failed());
        QVERIFY(store->busy()); // the next line is already on its way
        advance(100);
        QCOMPARE(translator->texts(), (QStringList{"line 1", "line 2"}));
        // The second line times out as well, leaving nothing queued.
        advance(20'000);
        QVERIFY(!store->busy());
        // Timed-out lines are not tried again until their text changes.
        advance(60'000);
        QCOMPARE(translator->requests.size(), 2);
        translator->mode = Translator::Mode::echo;
        // Changing a line's text makes it eligible to be sent again.
        transcript.first().content += QStringLiteral(" more");
        store->update(transcript);
        advance(100);
        QCOMPARE(translator->texts().last(), QStringLiteral("line 1 more"));
        QVERIFY(!store->failed());
    }

    void failuresMoveOn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("service error") << int(Translator::Mode::fail);
        QTest::newRow("blank translation") << int(Translator::Mode::blank);
        QTest::newRow("over 16,000 characters") << int(Translator::Mode::endlessText);
    }

    void failuresMoveOn()
    {
        QFETCH(int, mode);
        translator->mode = Translator::Mode(mode);
        const QList<TranscriptLine> transcript = lines(2);
        store->start(Language::spanish, translator, {transcript.first()});
        advance(100);
        // Twenty 1 ms steps are enough for every row. Endless mode passes 16,000 characters at its
        // 17th piece of 1,000.
        for (int i = 0; i < 20; ++i)
            advance(1);
        QVERIFY(store->failed());
        QVERIFY(!store->busy());
        QVERIFY(!store->text(transcript.first()));
        translator->mode = Translator::Mode::echo;
        store->update(transcript);
        advance(100);
        QCOMPARE(store->text(transcript.last()), std::optional(QStringLiteral("Spanish: line 2")));
        QVERIFY(!store->failed());
        QCOMPARE(translator->requests.size(), 2); // the failed line is not retried
    }

    void repeatedTextComesFromTheCache()
    {
        const TranscriptLine first = line(QStringLiteral("Thanks"));
        store->start(Language::simplified, translator, {first});
        advance(100);
        const TranscriptLine second = line(QStringLiteral("Thanks"));
        store->update({first, second});
        // Served from the cache at once, with no clock advance and no new request.
        QCOMPARE(store->text(second), std::optional(QStringLiteral("Simplified Chinese: Thanks")));
        advance(1000);
        QCOMPARE(translator->requests.size(), 1);
    }

    void cacheStartsOverAtEighty()
    {
        QList<TranscriptLine> transcript;
        store->start(Language::english, translator, {});
        for (int i = 0; i < 81; ++i) {
            transcript << line(QStringLiteral("text %1").arg(i));
            store->update(transcript);
            advance(100);
        }
        QCOMPARE(translator->requests.size(), 81);
        // The 81st translation emptied the cache first: only its own text is cached now.
        transcript << line(QStringLiteral("text 80"));
        store->update(transcript);
        // "text 80" is the only cached text after the reset, so it is served without a request.
        QVERIFY(store->text(transcript.last()));
        transcript << line(QStringLiteral("text 79"));
        store->update(transcript);
        // "text 79" was dropped from the cache, so it must wait for its own request.
        QVERIFY(!store->text(transcript.last()));
        advance(100);
        QCOMPARE(translator->requests.size(), 82);
    }

    void linesBeyondTheLastTwentyLoseTheirTranslation()
    {
        QList<TranscriptLine> transcript = lines(1);
        store->start(Language::english, translator, transcript);
        advance(100);
        QVERIFY(store->values().contains(transcript.first().id));
        // Twenty newer lines push the first line out of the last twenty.
        transcript += lines(20, QStringLiteral("newer"));
        store->update(transcript);
        QVERIFY(!store->values().contains(transcript.first().id));
        QVERIFY(!store->text(transcript.first()));
    }

    void newTargetStartsOver()
    {
        QList<TranscriptLine> transcript = lines(2);
        store->start(Language::english, translator, transcript);
        advance(100);
        QVERIFY(store->text(transcript.last()));
        store->start(Language::japanese, translator, transcript);
        // Starting with a new target clears existing translations immediately.
        QVERIFY(store->values().isEmpty());
        QCOMPARE(store->target(), Language::japanese);
        advance(100);
        // Not served from the old cache: translated again, into the new language.
        QCOMPARE(translator->texts(), (QStringList{"line 2", "line 2"}));
        QCOMPARE(store->text(transcript.last()), std::optional(QStringLiteral("Japanese: line 2")));
        QVERIFY(!store->text(transcript.first()));
    }

    void grownLineIsTranslatedAgain()
    {
        TranscriptLine grown = line(QStringLiteral("We moved"));
        store->start(Language::english, translator, {grown});
        advance(100);
        grown.content += QStringLiteral(" the pipeline");
        store->update({grown});
        // Once a line's text changes, its old translation is no longer returned.
        QVERIFY(!store->text(grown));
        advance(100);
        QCOMPARE(store->text(grown), std::optional(QStringLiteral("English: We moved the pipeline")));
    }

    void stopAndReset()
    {
        translator->delayMs = 50;
        QList<TranscriptLine> transcript = lines(1);
        store->start(Language::english, translator, transcript);
        advance(100);
        store->stop();
        QVERIFY(!store->enabled() && !store->busy() && !store->failed() && store->values().isEmpty());
        advance(200); // the abandoned request's late pieces change nothing
        QVERIFY(store->values().isEmpty());
        // While stopped, updates and live text send nothing. After 2,000 ms the count is still the
        // single earlier request.
        store->update(transcript);
        store->updatePreview(QStringLiteral("ignored"), Speaker::you);
        advance(2000);
        QCOMPARE(translator->requests.size(), 1);

        store->resetSession();
        // Resetting a stopped store leaves it disabled.
        QVERIFY(!store->enabled());

        store->start(Language::german, translator, transcript);
        store->resetSession();
        // Resetting an enabled store keeps it enabled and keeps its target.
        QVERIFY(store->enabled());
        QCOMPARE(store->target(), Language::german);
        store->update(transcript); // a line from before the reset counts as new
        advance(100);
        // Two steps give the line its wait and its request.
        advance(100);
        QCOMPARE(store->text(transcript.first()), std::optional(QStringLiteral("German: line 1")));
    }
};

// Runs the tests without a GUI application object, using the Qt event loop that `settle` drains.
QTEST_GUILESS_MAIN(TranscriptTranslationTest)
#include "tst_transcripttranslation.moc"
