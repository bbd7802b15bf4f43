/*
 * Tests the analysis connection probe and the onboarding texts around it. The probe() helper runs
 * AnalysisConnectionProbe::run against a FakeReasoningProvider with a given clock and time limit,
 * and turns success or any thrown error into an Outcome value that QCoro::waitFor can return. The
 * data-driven rows then check each outcome's message, and OnboardingConnectionFailures::classify
 * maps that message to a failure class. Other tests check the probe's fixed request, how arbitrary
 * errors are classified, the titles and details of the nine classes in several languages, and how
 * the display name of the chosen analysis model is found.
 */
#include "core/AnalysisModelCatalog.h"
#include "core/AppSettings.h"
#include "core/OnboardingAnalysisChoice.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/AnalysisConnectionProbe.h"
#include "providers/LiveProtocol.h"
#include "providers/OnboardingConnectionFailure.h"
#include "providers/TransportError.h"
#include "support/CancelledError.h"
#include "support/FakeReasoningProvider.h"

#include <QCoroTask>
#include <QTest>

#include <stdexcept>

using namespace cw;
using F = OnboardingConnectionFailure;

// QTest data columns need a registered metatype, so classes_data can carry errors in a
// std::exception_ptr column.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// The result of one probe run: succeeded is set only when run finished without throwing, and error
// holds whatever it threw otherwise.
struct Outcome {
    bool succeeded = false;
    std::exception_ptr error;
    // Rethrows the stored error to read its text: a SidekinError gives its message and another
    // std::exception gives what(). With no error it returns an empty string, which the rows use to
    // mean success.
    QString message() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const SidekinError& failure) {
            return failure.message();
        } catch (const std::exception& failure) {
            return QString::fromUtf8(failure.what());
        }
        return {};
    }
};

// QCoro::waitFor never returns for a task that throws: the outcome is caught in here.
QCoro::Task<Outcome> probe(std::shared_ptr<ReasoningProvider> provider, std::shared_ptr<Clock> clock, qint64 limit)
{
    Outcome outcome;
    try {
        QCoro::Task<> running = AnalysisConnectionProbe::run(std::move(provider), std::move(clock), limit);
        co_await std::move(running);
        outcome.succeeded = true;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace

class TestAnalysisConnectionProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The probe always sends the same plain answer request: fixed question, meeting scenario,
    // reply mode, no sources, no conversation and no progress callback.
    void requestIsTheFixedQuestion()
    {
        const AnswerRequest request = AnalysisConnectionProbe::request();
        QCOMPARE(request.kind(), AnswerRequest::Kind::answer);
        QCOMPARE(request.query, RetrievalQuery::formulate("Reply with OK to this connection test.", QString(), std::nullopt));
        QCOMPARE(request.scenario, ScenarioProfile::meeting);
        QCOMPARE(request.mode, SuggestionMode::reply);
        QCOMPARE(request.knowledgeMode, KnowledgeMode::hybrid);
        QCOMPARE(request.answerLanguage, AnswerLanguage::automatic);
        QVERIFY(request.sources.isEmpty() && request.conversation.isEmpty());
        QVERIFY(!request.bilingualAnswers && !request.onStreamProgress);
    }

    // A row's deltas, delay, endless flag and failure status configure the fake provider. An empty
    // expected message means success, and the expected class is then -1 and is not checked.
    void probeOutcomes_data()
    {
        QTest::addColumn<QStringList>("deltas");
        QTest::addColumn<qint64>("delayMs");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("failureStatus"); // 0: none
        QTest::addColumn<QString>("expectedMessage"); // empty: success
        QTest::addColumn<int>("expectedClass");

        // Whitespace around the text does not stop the reply from counting as an answer.
        QTest::newRow("answer") << QStringList{"\n", " O", "K"} << qint64(0) << false << 0 << QString() << -1;
        // Deltas that are only whitespace or empty count the same as receiving no chunk at all.
        QTest::newRow("blank reply") << QStringList{"  ", "\n\t", ""} << qint64(0) << false << 0
                                     << AnalysisConnectionProbe::noTextMessage << int(F::service);
        QTest::newRow("no chunk at all") << QStringList{} << qint64(0) << false << 0
                                         << AnalysisConnectionProbe::noTextMessage << int(F::service);
        // Text arrives early, but the whole reply takes longer than the limit.
        QTest::newRow("slow reply") << QStringList{"O", "K", "."} << qint64(30) << false << 0
                                    << AnalysisConnectionProbe::timedOutMessage << int(F::timeout);
        // An endless stream with no text never ends by itself, so only the limit can stop it.
        QTest::newRow("silent service") << QStringList{} << qint64(0) << true << 0
                                        << AnalysisConnectionProbe::timedOutMessage << int(F::timeout);
        // An HTTP failure after some text still fails the probe, with the failure's own
        // description as the message.
        QTest::newRow("text, then 500") << QStringList{"OK"} << qint64(0) << false << 500
                                        << ServiceHTTPFailure(500).errorDescription() << int(F::service);
    }

    void probeOutcomes()
    {
        QFETCH(QStringList, deltas);
        QFETCH(qint64, delayMs);
        QFETCH(bool, endless);
        QFETCH(int, failureStatus);
        QFETCH(QString, expectedMessage);
        QFETCH(int, expectedClass);

        auto provider = std::make_shared<test::FakeReasoningProvider>();
        provider->deltas = deltas;
        provider->endless = endless;
        provider->clock = Clock::system();
        provider->delayMs = delayMs;
        if (failureStatus)
            provider->failure = std::make_exception_ptr(ServiceHTTPFailure(failureStatus));
        auto record = provider->record;

        // The limit here is 50 ms on the system clock. Rows with a delay or an endless stream run
        // into it, and the others end before it.
        const Outcome outcome = QCoro::waitFor(probe(provider, Clock::system(), 50));
        QCOMPARE(outcome.succeeded, expectedMessage.isEmpty());
        QCOMPARE(outcome.message(), expectedMessage);
        // A class is checked only for failures, because a successful outcome has no error to
        // classify.
        if (!outcome.succeeded)
            QCOMPARE(int(OnboardingConnectionFailures::classify(outcome.error)), expectedClass);
        // Each run starts exactly one request, and that request carries the probe's fixed query.
        QCOMPARE(record->started, 1);
        QCOMPARE(record->requests.front().query, AnalysisConnectionProbe::request().query);
        // A reply cut off by the limit is given up, not left running.
        if (expectedClass == int(F::timeout))
            QTRY_COMPARE(record->cancelled, 1);
    }

    void immediate401DoesNotWaitForTheLimit()
    {
        auto provider = std::make_shared<test::FakeReasoningProvider>();
        provider->deltas = {};
        provider->failure = std::make_exception_ptr(ServiceHTTPFailure(401));
        // The clock never moves: the probe can only return because the stream failed.
        auto clock = std::make_shared<ManualClock>();
        const Outcome outcome = QCoro::waitFor(probe(provider, clock, AnalysisConnectionProbe::limitMs));
        QVERIFY(!outcome.succeeded);
        QCOMPARE(OnboardingConnectionFailures::classify(outcome.error), F::authentication);
        // No sleeper is left waiting, so the timer was released once the stream failed.
        QCOMPARE(clock->pendingSleepers(), 0);
    }

    void answerWithinTheLimitStopsTheTimer()
    {
        auto provider = std::make_shared<test::FakeReasoningProvider>();
        auto clock = std::make_shared<ManualClock>();
        // Uses the fake's defaults. The probe succeeds and must also drop its time-limit sleep
        // instead of leaving it pending.
        const Outcome outcome = QCoro::waitFor(probe(provider, clock, AnalysisConnectionProbe::limitMs));
        QVERIFY(outcome.succeeded);
        QCOMPARE(clock->pendingSleepers(), 0);
    }

    void classes_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<int>("expected");
        // make wraps any value as an exception_ptr. message builds a SidekinError from the text
        // ServiceHTTPFailure gives for a kind, plus an optional suffix, so classification by
        // message text is tested apart from status codes.
        const auto make = [](auto error) { return std::make_exception_ptr(error); };
        const auto message = [](ServiceHTTPFailure::Kind kind, const QString& suffix = {}) {
            return std::make_exception_ptr(SidekinError(ServiceHTTPFailure::message(kind) + suffix));
        };
        using K = ServiceHTTPFailure::Kind;
        QTest::newRow("401") << make(ServiceHTTPFailure(401)) << int(F::authentication);
        QTest::newRow("402") << make(ServiceHTTPFailure(402)) << int(F::billing);
        QTest::newRow("403") << make(ServiceHTTPFailure(403)) << int(F::permission);
        QTest::newRow("404") << make(ServiceHTTPFailure(404)) << int(F::model);
        QTest::newRow("400") << make(ServiceHTTPFailure(400)) << int(F::parameters);
        QTest::newRow("429") << make(ServiceHTTPFailure(429)) << int(F::rateLimit);
        QTest::newRow("503") << make(ServiceHTTPFailure(503)) << int(F::service);
        // The appended " (HTTP 402)" does not stop the message from being recognised as billing.
        QTest::newRow("billing message with status") << message(K::billing, " (HTTP 402)") << int(F::billing);
        QTest::newRow("rate-limit message") << message(K::rateLimit) << int(F::rateLimit);
        QTest::newRow("transport timed out") << make(TransportError(TransportError::Code::timedOut)) << int(F::timeout);
        QTest::newRow("transport not connected") << make(TransportError(TransportError::Code::cannotConnect)) << int(F::network);
        QTest::newRow("transport host") << make(TransportError(TransportError::Code::hostNotFound)) << int(F::network);
        // Time-out and network messages from the probe and from the live protocol are classified
        // by their text alone.
        QTest::newRow("probe time-out") << make(SidekinError(AnalysisConnectionProbe::timedOutMessage)) << int(F::timeout);
        QTest::newRow("live start-up time-out") << make(SidekinError(LiveProtocol::startupTimeoutMessage)) << int(F::timeout);
        QTest::newRow("live network") << make(SidekinError(LiveProtocol::networkMessage)) << int(F::network);
        QTest::newRow("offline") << make(SidekinError(LiveProtocol::offlineMessage)) << int(F::network);
        QTest::newRow("no text") << make(SidekinError(AnalysisConnectionProbe::noTextMessage)) << int(F::service);
        // Anything unrecognised falls back to service: a plain runtime_error, a cancellation, a
        // thrown int and even a null pointer.
        QTest::newRow("plain error") << make(std::runtime_error("boom")) << int(F::service);
        QTest::newRow("cancelled") << make(CancelledError()) << int(F::service);
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << int(F::service);
        QTest::newRow("no error") << std::exception_ptr() << int(F::service);
    }

    void classes()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(int, expected);
        QCOMPARE(int(OnboardingConnectionFailures::classify(error)), expected);
    }

    void textsOfTheNineClasses()
    {
        QStringList titles, details, chineseTitles;
        // Iterates from authentication to service, which relies on the enum's classes being
        // consecutive with those two at the ends.
        for (int i = int(F::authentication); i <= int(F::service); ++i) {
            titles << OnboardingConnectionFailures::title(F(i), AppLanguage::english);
            details << OnboardingConnectionFailures::detail(F(i), AppLanguage::english);
            chineseTitles << OnboardingConnectionFailures::title(F(i), AppLanguage::simplifiedChinese);
        }
        // removeDuplicates returns how many entries it dropped, so 0 means every title, detail and
        // Chinese title differs from the others.
        QCOMPARE(titles.removeDuplicates(), 0);
        QCOMPARE(details.removeDuplicates(), 0);
        QCOMPARE(chineseTitles.removeDuplicates(), 0);
        // Nine entries confirm that the authentication..service range spans exactly nine classes.
        QCOMPARE(titles.size(), 9);
        QCOMPARE(titles.first(), QString("API key invalid or expired"));
        QCOMPARE(titles.last(), QString("Connection test failed"));
        QCOMPARE(OnboardingConnectionFailures::title(F::timeout, AppLanguage::simplifiedChinese), QString("连接测试超时"));
        // The traditional Chinese text is its own string, not the simplified one.
        QCOMPARE(OnboardingConnectionFailures::title(F::network, AppLanguage::traditionalChinese), QString("網絡異常"));
        QCOMPARE(OnboardingConnectionFailures::detail(F::rateLimit, AppLanguage::simplifiedChinese),
                 QString("请稍后重试；若持续失败，再检查 API 余额与用量上限。仅凭 429 无法确认是否未充值。"));
    }

    void displayName()
    {
        AppSettings settings;
        settings.reasoningService = ReasoningService::sharedOpenAI;
        // Surrounding spaces and capitals are on purpose: the catalog entry "gpt-6-sol" must still
        // be found.
        settings.reasoningModel = " GPT-6-Sol ";
        QCOMPARE(OnboardingAnalysisChoice::displayName(settings),
                 AnalysisModelCatalog::model("gpt-6-sol", ReasoningService::sharedOpenAI)->name);
        settings.reasoningService = ReasoningService::compatible;
        settings.compatibleModel = "my-own-model";
        // A compatible service's custom model has no catalog entry, so there is no display name.
        QCOMPARE(OnboardingAnalysisChoice::displayName(settings), std::nullopt);
        settings.reasoningService = ReasoningService::glm;
        settings.glmConnection.model = "glm-5.3-flashx";
        QVERIFY(OnboardingAnalysisChoice::displayName(settings).has_value());
        // A catalog model that belongs to another service does not give a name for glm.
        settings.glmConnection.model = "gpt-6-sol"; // another service's model
        QCOMPARE(OnboardingAnalysisChoice::displayName(settings), std::nullopt);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestAnalysisConnectionProbe)
#include "tst_analysisconnectionprobe.moc"
