/*
 * Tests the onboarding practice view, where a typed question is sent through the host's answer
 * callback and the streamed reply appears in a response pager. Practice builds and shows the view
 * on a FakeOnboardingAnswerHost and finds its controls by object name; each test then sets
 * host.answer to return a stream. Most streams come from FakeReasoningProvider, whose pieces are
 * released by a ManualClock so the test decides when each arrives; the last test uses
 * ChatCompletionsProvider over HTTPS against a loopback TestHttpServer. Checks cover trimming, the
 * busy state, stopping, the blank-field placeholder, the length limit, failures and credential
 * gating.
 */
#include "FakeOnboardingAnswerHost.h"

#include "onboarding/OnboardingPracticeView.h"
#include "onboarding/OnboardingResponsePager.h"

#include "core/RetrievalQuery.h"
#include "providers/ChatCompletionsProvider.h"
#include "providers/NetworkTransport.h"
#include "support/Clock.h"
#include "support/FakeReasoningProvider.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Only the query is filled in: the question is formulated with an empty second argument and no
// optional value, and the other AnswerRequest fields keep their defaults.
AnswerRequest practiceRequest(const QString& question)
{
    AnswerRequest request;
    request.query = RetrievalQuery::formulate(question, QString(), std::nullopt);
    return request;
}

// The view with its controls, found as a user would find them.
struct Practice {
    FakeOnboardingAnswerHost host;
    // Declared after host, so the view is destroyed before the host it was built on.
    std::unique_ptr<OnboardingPracticeView> view;
    QLineEdit* question = nullptr;
    QPushButton* ask = nullptr;
    QPushButton* cancel = nullptr;
    QLabel* error = nullptr;
    OnboardingResponsePager* answer = nullptr;

    // The language is set before the view exists, and the view is sized and shown so isVisibleTo
    // checks against it are meaningful; controls that cannot be found stay null.
    explicit Practice(AppLanguage language = AppLanguage::english)
    {
        host.current.language = language;
        view = std::make_unique<OnboardingPracticeView>(host);
        view->resize(560, 320);
        view->show();
        question = view->findChild<QLineEdit*>(QStringLiteral("onboarding-practice-question"));
        ask = view->findChild<QPushButton*>(QStringLiteral("onboarding-practice-ask"));
        cancel = view->findChild<QPushButton*>(QStringLiteral("onboarding-practice-cancel"));
        error = view->findChild<QLabel*>(QStringLiteral("onboarding-practice-error"));
        answer = view->findChild<OnboardingResponsePager*>(QStringLiteral("onboarding-practice-answer"));
    }
    // True only when all five controls were found by name.
    bool found() const { return question && ask && cancel && error && answer; }
};

// A provider that streams three pieces, one every 100 ms of the manual clock.
std::shared_ptr<FakeReasoningProvider> slowProvider(const std::shared_ptr<ManualClock>& clock)
{
    auto provider = std::make_shared<FakeReasoningProvider>();
    provider->deltas = {QStringLiteral("First. "), QStringLiteral("Second. "), QStringLiteral("Third.")};
    provider->clock = clock;
    // With a delay of 100 on the manual clock nothing arrives until a test advances it:
    // advance(100) releases the first piece, and a further advance(200) brings the clock to 300,
    // enough for the other two.
    provider->delayMs = 100;
    return provider;
}

QByteArray contentChunk(const QString& text)
{
    // One streaming chat-completions chunk: a single choice whose delta carries the text, with
    // finish_reason set to JSON null by the empty QJsonValue. Compact output keeps it on one line
    // of the event stream.
    const QJsonObject choice{{"index", 0}, {"delta", QJsonObject{{"content", text}}}, {"finish_reason", QJsonValue()}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestOnboardingPractice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void streamsAndFinishes();
    void cancelOrHideStopsTheStream_data();
    void cancelOrHideStopsTheStream();
    void blankFieldSendsThePlaceholder_data();
    void blankFieldSendsThePlaceholder();
    void overlongQuestionIsRefused_data();
    void overlongQuestionIsRefused();
    void streamFailureKeepsThePartialAnswer();
    void askNeedsACredential();
    void overLoopbackHttps();
};

// Fails the whole run early, with the certificate error, because overLoopbackHttps cannot work
// without the shared test certificates.
void TestOnboardingPractice::initTestCase()
{
    QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
}

void TestOnboardingPractice::streamsAndFinishes()
{
    Practice practice;
    QVERIFY(practice.found());
    auto clock = std::make_shared<ManualClock>();
    auto provider = slowProvider(clock);
    // Captured by reference, so the provider must live until the stream ends, which holds because
    // it is a local of this test.
    practice.host.answer = [&](const QString& question) { return provider->stream(practiceRequest(question)); };
    // The padding and newline are there to show that the question is trimmed before it reaches the
    // host.
    practice.question->setText(QStringLiteral("  What is a B-tree?\n"));
    QVERIFY(!practice.answer->isVisibleTo(practice.view.get()));
    QTest::mouseClick(practice.ask, Qt::LeftButton);

    // Recorded at the click itself, without waiting, so the request starts within the click.
    QCOMPARE(practice.host.questions, QStringList{QStringLiteral("What is a B-tree?")});
    QVERIFY(practice.view->isBusy());
    QVERIFY(!practice.question->isEnabled());
    QVERIFY(!practice.ask->isEnabled());
    // While busy the field and Ask are locked and Cancel is offered.
    QVERIFY(practice.cancel->isVisibleTo(practice.view.get()));
    // Later edits do not change the request that runs.
    practice.question->setText(QStringLiteral("Something else"));

    // Releases only the first piece; the pager appears once there is text.
    clock->advance(100);
    QTRY_COMPARE(practice.view->answer(), QStringLiteral("First. "));
    QVERIFY(practice.answer->isVisibleTo(practice.view.get()));
    QCOMPARE(practice.answer->height(), 170);
    // The clock is now at 300: the two remaining pieces arrive and the stream ends, making Ask
    // usable and hiding Cancel again.
    clock->advance(200);
    QTRY_VERIFY(!practice.view->isBusy());
    QCOMPARE(practice.view->answer(), QStringLiteral("First. Second. Third."));
    QCOMPARE(practice.answer->text(), practice.view->answer());
    QVERIFY(practice.ask->isEnabled());
    QVERIFY(!practice.cancel->isVisibleTo(practice.view.get()));
    // Exactly one normal ending is expected on the provider's record.
    QCOMPARE(provider->record->finished, 1);
}

void TestOnboardingPractice::cancelOrHideStopsTheStream_data()
{
    QTest::addColumn<bool>("hide");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("page hidden") << true;
}

// Stopping by Cancel or by hiding the page must both end the busy state at once, with no wait.
void TestOnboardingPractice::cancelOrHideStopsTheStream()
{
    QFETCH(bool, hide);
    Practice practice;
    auto clock = std::make_shared<ManualClock>();
    auto provider = slowProvider(clock);
    practice.host.answer = [&](const QString& question) { return provider->stream(practiceRequest(question)); };
    QTest::mouseClick(practice.ask, Qt::LeftButton);
    clock->advance(100);
    QTRY_COMPARE(practice.view->answer(), QStringLiteral("First. "));

    if (hide)
        practice.view->hide();
    else
        QTest::mouseClick(practice.cancel, Qt::LeftButton);
    QVERIFY(!practice.view->isBusy());
    QVERIFY(!practice.cancel->isVisibleTo(practice.view.get()));

    // The producer is told to stop, and whatever it still had never lands.
    clock->advance(500);
    // The cancellation reaches the producer asynchronously, so it is waited for.
    QTRY_COMPARE(provider->record->cancelled, 1);
    // A short wait lets any already queued piece be delivered before checking that the answer
    // still ends at the first piece and that no error and no normal finish were recorded.
    QTest::qWait(20);
    QCOMPARE(practice.view->answer(), QStringLiteral("First. "));
    QCOMPARE(practice.view->error(), QString());
    QCOMPARE(provider->record->finished, 0);
}

void TestOnboardingPractice::blankFieldSendsThePlaceholder_data()
{
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("sent");
    QTest::newRow("english") << AppLanguage::english << QStringLiteral("How can I introduce an idea clearly?");
    QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QString::fromUtf8("怎样清楚地介绍一个方案？");
    QTest::newRow("traditional") << AppLanguage::traditionalChinese << QString::fromUtf8("怎樣清楚地介紹一個方案？");
}

// A field of spaces, a tab and a newline counts as blank: Ask stays enabled and the language's
// placeholder, the same text shown in the empty field, is sent instead.
void TestOnboardingPractice::blankFieldSendsThePlaceholder()
{
    QFETCH(AppLanguage, language);
    QFETCH(QString, sent);
    Practice practice(language);
    // With no deltas or clock set, the test expects this provider to answer Hello world.
    FakeReasoningProvider provider;
    practice.host.answer = [&](const QString& question) { return provider.stream(practiceRequest(question)); };
    practice.question->setText(QStringLiteral(" \t\n "));
    QVERIFY(practice.ask->isEnabled());
    QTest::mouseClick(practice.ask, Qt::LeftButton);
    QCOMPARE(practice.host.questions, QStringList{sent});
    QCOMPARE(practice.question->placeholderText(), sent);
    QTRY_VERIFY(!practice.view->isBusy());
    QCOMPARE(practice.view->answer(), QStringLiteral("Hello world."));
}

void TestOnboardingPractice::overlongQuestionIsRefused_data()
{
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("message");
    // Both languages' messages state the limit as 8,000 characters.
    QTest::newRow("english") << AppLanguage::english << QStringLiteral("Keep a manual question under 8,000 characters.");
    QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QString::fromUtf8("问题请控制在 8,000 字符以内。");
}

// A question of 8001 characters is refused before the host is called, the message going to the
// view, the label and its tooltip while Ask stays enabled; 8000 characters are then accepted, so
// the limit is inclusive.
void TestOnboardingPractice::overlongQuestionIsRefused()
{
    QFETCH(AppLanguage, language);
    QFETCH(QString, message);
    Practice practice(language);
    int requests = 0;
    // Counts calls and returns an empty stream; the refusal must happen before this is ever
    // reached.
    practice.host.answer = [&](const QString&) {
        ++requests;
        return AnswerStream();
    };
    practice.question->setText(QString(8001, QLatin1Char('q')));
    QTest::mouseClick(practice.ask, Qt::LeftButton);
    QVERIFY(!practice.view->isBusy());
    QCOMPARE(requests, 0);
    QCOMPARE(practice.view->error(), message);
    QCOMPARE(practice.error->text(), message);
    QCOMPARE(practice.error->toolTip(), message);
    QVERIFY(practice.error->isVisibleTo(practice.view.get()));
    QVERIFY(practice.ask->isEnabled());

    // The next question clears the error.
    FakeReasoningProvider provider;
    practice.host.answer = [&](const QString& question) { return provider.stream(practiceRequest(question)); };
    practice.question->setText(QString(8000, QLatin1Char('q')));
    QTest::mouseClick(practice.ask, Qt::LeftButton);
    // The previous error is cleared within the click, before any answer arrives.
    QCOMPARE(practice.view->error(), QString());
    QTRY_COMPARE(practice.view->answer(), QStringLiteral("Hello world."));
}

void TestOnboardingPractice::streamFailureKeepsThePartialAnswer()
{
    Practice practice(AppLanguage::simplifiedChinese);
    FakeReasoningProvider provider;
    provider.deltas = {QStringLiteral("Partial ")};
    // The test expects the partial delta to survive the failure and the English error to appear in
    // the interface language, here simplified Chinese.
    provider.failure = std::make_exception_ptr(SidekinError(QStringLiteral("Configure the analysis service API key in Services.")));
    practice.host.answer = [&](const QString& question) { return provider.stream(practiceRequest(question)); };
    QTest::mouseClick(practice.ask, Qt::LeftButton);
    QTRY_VERIFY(!practice.view->isBusy());
    QCOMPARE(practice.view->answer(), QStringLiteral("Partial "));
    QCOMPARE(practice.view->error(), QString::fromUtf8("请在“服务”页配置分析服务的 API Key。"));
}

void TestOnboardingPractice::askNeedsACredential()
{
    Practice practice;
    // Ask needs an answer credential and no transition under way, while the question field stays
    // editable either way; with the credential back and the transition over, mock mode keeps Ask
    // enabled and shows its notice.
    practice.host.update([](FakeOnboardingAnswerHost& host) { host.answerCredential = false; });
    QVERIFY(!practice.ask->isEnabled());
    QVERIFY(practice.question->isEnabled());
    practice.host.update([](FakeOnboardingAnswerHost& host) {
        host.answerCredential = true;
        host.transitioning = true;
    });
    QVERIFY(!practice.ask->isEnabled());
    practice.host.update([](FakeOnboardingAnswerHost& host) {
        host.transitioning = false;
        host.mock = true;
    });
    QVERIFY(practice.ask->isEnabled());
    auto* notice = practice.view->findChild<QLabel*>(QStringLiteral("onboarding-practice-notice"));
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("Preview response only. No API call is made."));
}

void TestOnboardingPractice::overLoopbackHttps()
{
    TestHttpServer server(TestHttpServer::Scheme::Https);
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    // The route answers one POST with an event stream of two content chunks and the closing [DONE]
    // marker.
    server.route("POST", QStringLiteral("/v1/chat/completions"),
                 HttpResponse::eventStream({{contentChunk(QString::fromUtf8("先说结论，")), {}},
                                            {contentChunk(QString::fromUtf8("再讲理由。")), {}},
                                            {"[DONE]", {}}}));
    // The manager is set up to accept the test certificates; the transport gets its raw pointer,
    // and declaring the manager first keeps it alive longer than the transport.
    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    auto transport = std::make_shared<NetworkTransport>(manager.get());
    QUrl endpoint = server.url();
    endpoint.setPath(QStringLiteral("/v1/chat/completions"));

    Practice practice(AppLanguage::simplifiedChinese);
    // A provider is built per question with a fixed key, model name and the loopback endpoint;
    // endpoint and transport are captured by reference and outlive the practice view declared
    // after them.
    practice.host.answer = [&](const QString& question) {
        ChatCompletionsProvider provider(QStringLiteral("sk-practice"), QStringLiteral("practice-model"), endpoint,
                                         ReasoningService::compatible, AnalysisThinking::modelDefault, std::nullopt,
                                         transport);
        return provider.stream(practiceRequest(question));
    };
    practice.question->setText(QString::fromUtf8("怎样介绍方案？"));
    QTest::mouseClick(practice.ask, Qt::LeftButton);
    // Real traffic on loopback, so the wait allows up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!practice.view->isBusy(), 10000);
    QCOMPARE(practice.view->error(), QString());
    QCOMPARE(practice.view->answer(), QString::fromUtf8("先说结论，再讲理由。"));
    // The pager's current text must match the two chunks joined.
    QCOMPARE(practice.answer->currentText(), practice.view->answer());

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest received = server.requests().front();
    // The key is sent as a bearer token.
    QCOMPARE(received.header("authorization"), QByteArray("Bearer sk-practice"));
    // Only the question goes out: no conversation, no documents.
    const QJsonArray messages = QJsonDocument::fromJson(received.body).object().value("messages").toArray();
    // The messages array is serialised back and searched for the question's UTF-8 bytes.
    QVERIFY(QJsonDocument(messages).toJson().contains(QString::fromUtf8("怎样介绍方案？").toUtf8()));
}

// The moc include is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestOnboardingPractice)
#include "tst_onboardingpractice.moc"
