/*
 * Exercises SessionNaming's title cleaning, the shape of its naming request and the full
 * generate() path, which streams deltas from a fake ReasoningProvider under a time-out driven by a
 * ManualClock. Each generate() task is wrapped by outcomeOf, so tests compare a plain Outcome
 * instead of catching exceptions. init() creates a fresh clock for each test, so time advanced and
 * sleepers left pending in one test never reach the next. Tests that share the clock with the
 * provider set it before naming starts.
 */
#include "SessionFixtures.h"

#include "support/FakeReasoningProvider.h"
#include "core/SidekinError.h"
#include "stores/SessionNaming.h"
#include "support/CancelledError.h"

#include <QCoreApplication>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Exactly one part is set per run: title on success, error for a SidekinError, cancelled for a
// CancelledError.
struct Outcome {
    std::optional<QString> title;
    QString error;       // SidekinError message
    bool cancelled = false;
};

// Only CancelledError and SidekinError are caught; any other exception leaves this coroutine and
// fails the test.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<QString> task)
{
    Outcome outcome;
    try {
        outcome.title = co_await std::move(task);
    } catch (const CancelledError&) {
        outcome.cancelled = true;
    } catch (const SidekinError& error) {
        outcome.error = error.message();
    }
    co_return outcome;
}

// Returns a fake that streams the given deltas in order; callers then set endless, failure, clock
// or delayMs on it before naming.
std::shared_ptr<FakeReasoningProvider> replying(const QStringList& deltas)
{
    auto provider = std::make_shared<FakeReasoningProvider>();
    provider->deltas = deltas;
    return provider;
}

} // namespace

class SessionNamingTest : public QObject {
    Q_OBJECT

private:
    // Time moves only when a test calls advance(), so the time-out fires at an exact millisecond,
    // and pendingSleepers() shows whether a timer is still waiting.
    std::shared_ptr<ManualClock> clock;

    // A default CancelToken is never cancelled unless the test cancels it, so only the time-out or
    // the provider ends the run.
    QCoro::Task<Outcome> name(std::shared_ptr<ReasoningProvider> provider, CancelToken caller = {})
    {
        return outcomeOf(SessionNaming::generate(sampleRecord(), std::move(provider),
                                                 SessionNaming::defaultTimeoutNanoseconds, clock, caller));
    }

private Q_SLOTS:
    void init() { clock = std::make_shared<ManualClock>(); }

    // A null expected title means clean() must reject the reply. The rows show outer white space,
    // the listed quote marks and a leading '#' being stripped, while inner text, a tab inside the
    // quotes and markdown emphasis stay.
    void clean_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("title"); // null: rejected
        QTest::newRow("straight quotes and white space") << "\n  \"Cache sizing review\" \n" << "Cache sizing review";
        QTest::newRow("markdown heading") << "# Quarterly planning" << "Quarterly planning";
        QTest::newRow("curly quotes") << "\u201CHiring loop debrief\u201D" << "Hiring loop debrief";
        QTest::newRow("backticks and apostrophes") << "'`Deploy plan`'" << "Deploy plan";
        QTest::newRow("emphasis stays") << "**Budget**" << "**Budget**";
        QTest::newRow("inner white space stays") << "\"A\tB\"" << "A\tB";
        QTest::newRow("tab inside the wrapping stays") << "\" \tTitle\"" << "\tTitle";
        // The limit is 80 characters, not code units: 80 pairs of 'e' and a combining acute are
        // 160 code units yet accepted, while 81 plain characters are rejected.
        QTest::newRow("exactly 80 characters") << "\"" + QString(80, QLatin1Char('x')) + "\"" << QString(80, QLatin1Char('x'));
        QTest::newRow("80 accented characters")
            << QString(80, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301"))
            << QString(80, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301"));
        QTest::newRow("81 characters") << QString(81, QLatin1Char('x')) << QString();
        QTest::newRow("two lines") << "First\nSecond" << QString();
        // A reply made only of strippable marks leaves an empty title, which is rejected like the
        // empty reply.
        QTest::newRow("only quotation marks and spaces") << "\" ' \u201C\u201D # `" << QString();
        QTest::newRow("empty") << "" << QString();
    }

    void clean()
    {
        QFETCH(QString, reply);
        QFETCH(QString, title);
        const auto cleaned = SessionNaming::clean(reply);
        // Comparing has_value with isNull is why rejected rows use a null QString rather than an
        // empty one.
        QCOMPARE(cleaned.has_value(), !title.isNull());
        if (cleaned)
            QCOMPARE(*cleaned, title);
    }

    // Pins every field of the naming request: the record's namingInput() goes into
    // sessionTitleInput and every other field takes a fixed value.
    void titleRequest()
    {
        const SessionRecord record = sampleRecord();
        const AnswerRequest request = SessionNaming::request(record);
        QCOMPARE(request.kind(), AnswerRequest::Kind::title);
        QCOMPARE(request.sessionTitleInput, std::optional(record.namingInput()));
        QVERIFY(!request.translationText);
        QCOMPARE(request.translationTarget, QStringLiteral("English"));
        QCOMPARE(request.query, RetrievalQuery::formulate(QStringLiteral("Name this session"), QString(), std::nullopt));
        QVERIFY(request.conversation.isEmpty() && request.sources.isEmpty());
        QCOMPARE(request.scenario, ScenarioProfile::meeting);
        QCOMPARE(request.mode, SuggestionMode::reply);
        QCOMPARE(request.knowledgeMode, KnowledgeMode::hybrid);
        QCOMPARE(request.answerLanguage, AnswerLanguage::automatic);
        QVERIFY(!request.bilingualAnswers && request.additionalAnswerInstructions.isEmpty());
        QVERIFY(!request.languageQuestion && !request.onStreamProgress);
    }

    void generatesACleanedTitle()
    {
        // The deltas are joined before cleaning: '"Cache ' and 'sizing"' with its newline become
        // "Cache sizing".
        auto provider = replying({QStringLiteral("\"Cache "), QStringLiteral("sizing\"\n")});
        const Outcome outcome = QCoro::waitFor(name(provider));
        QCOMPARE(outcome.title, std::optional(QStringLiteral("Cache sizing")));
        QCOMPARE(provider->record->requests.size(), 1);
        QCOMPARE(provider->record->requests.first().sessionTitleInput, std::optional(sampleRecord().namingInput()));
        QCOMPARE(clock->pendingSleepers(), 0); // the timer ended with the naming
    }

    void unusableReplies_data()
    {
        QTest::addColumn<QStringList>("deltas");
        QTest::addColumn<QString>("title"); // null: "Invalid session title."
        // 395 spaces plus 'Title' make exactly 400 characters, still read in full and cleaned to
        // 'Title'; the newline in the next row only forms two lines once the deltas are joined.
        QTest::newRow("400 characters are read on") << QStringList{QString(395, QLatin1Char(' ')), "Title"} << "Title";
        QTest::newRow("two lines") << QStringList{"First", "\nSecond"} << QString();
        QTest::newRow("81 characters") << QStringList{QString(81, QLatin1Char('t'))} << QString();
        QTest::newRow("nothing") << QStringList{} << QString();
    }

    void unusableReplies()
    {
        QFETCH(QStringList, deltas);
        QFETCH(QString, title);
        const Outcome outcome = QCoro::waitFor(name(replying(deltas)));
        if (title.isNull()) {
            QVERIFY(!outcome.title);
            QCOMPARE(outcome.error, QStringLiteral("Invalid session title."));
        } else {
            QCOMPARE(outcome.title, std::optional(title));
        }
    }

    // 396 spaces plus 'Title' reach 401 characters, so reading stops there, the provider is
    // cancelled once and the reply counts as invalid rather than cancelled. QTRY_COMPARE waits
    // because the cancellation may reach the provider after the task has resolved.
    void stopsReadingPastFourHundredCharacters()
    {
        // The service would go on for ever; the delta that passes 400 characters ends it.
        auto provider = replying({QString(396, QLatin1Char(' ')), QStringLiteral("Title"), QStringLiteral("more")});
        provider->endless = true;
        const Outcome outcome = QCoro::waitFor(name(provider));
        QCOMPARE(outcome.error, QStringLiteral("Invalid session title."));
        QTRY_COMPARE(provider->record->cancelled, 1);
        QCOMPARE(clock->pendingSleepers(), 0);
    }

    // A failure after partial text passes its own message through; 'Half' is never offered as a
    // title.
    void serviceErrorsPassThrough()
    {
        auto provider = replying({QStringLiteral("Half")});
        provider->failure = std::make_exception_ptr(SidekinError(QStringLiteral("The service is unavailable.")));
        const Outcome outcome = QCoro::waitFor(name(provider));
        QCOMPARE(outcome.error, QStringLiteral("The service is unavailable."));
    }

    void timesOutOnASilentService()
    {
        auto provider = replying({});
        provider->endless = true;
        auto task = name(provider);
        // At 29 999 ms the task must still be pending; processEvents lets it run, so an early
        // time-out would show. One more millisecond, 30 000 in all, ends it with CancelledError.
        clock->advance(29'999);
        QCoreApplication::processEvents();
        QVERIFY(!task.isReady());
        clock->advance(1);
        const Outcome outcome = QCoro::waitFor(task);
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.title);
        QTRY_COMPARE(provider->record->cancelled, 1);
    }

    void textBeforeATimeOutIsNoTitle()
    {
        // "Partial title" would clean to a title; the time-out must not turn it into one.
        auto provider = replying({QStringLiteral("Partial title")});
        provider->endless = true;
        auto task = name(provider);
        // Events run first so the partial delta is delivered before the clock reaches 30 000 ms.
        QCoreApplication::processEvents();
        clock->advance(30'000);
        const Outcome outcome = QCoro::waitFor(task);
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.title);
    }

    void slowServiceTimesOutBetweenDeltas()
    {
        auto provider = replying({QStringLiteral("Slow "), QStringLiteral("title")});
        // The provider waits 20 000 ms on the shared clock before each delta. The first arrives at
        // 20 000 and the run is cancelled at 30 000 in total, before the second at 40 000, so a
        // delivered delta does not restart the limit. No sleeper is left afterwards.
        provider->clock = clock;
        provider->delayMs = 20'000;
        auto task = name(provider);
        clock->advance(20'000);
        QCoreApplication::processEvents();
        clock->advance(10'000);
        const Outcome outcome = QCoro::waitFor(task);
        QVERIFY(outcome.cancelled);
        QCOMPARE(clock->pendingSleepers(), 0);
    }

    void callerCancellation()
    {
        auto provider = replying({});
        provider->endless = true;
        CancelToken caller;
        auto task = name(provider, caller);
        // Cancelling the caller's token ends the run as cancelled and releases the timer.
        caller.cancel();
        const Outcome outcome = QCoro::waitFor(task);
        QVERIFY(outcome.cancelled);
        QCOMPARE(clock->pendingSleepers(), 0);

        // A token cancelled before the call also yields cancelled, even though this provider would
        // have produced a valid title.
        CancelToken already;
        already.cancel();
        QVERIFY(QCoro::waitFor(name(replying({QStringLiteral("Title")}), already)).cancelled);
    }
};

QTEST_GUILESS_MAIN(SessionNamingTest)
#include "tst_sessionnaming.moc"
