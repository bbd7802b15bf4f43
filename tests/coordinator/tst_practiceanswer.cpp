/*
 * Tests the onboarding practice answer and the transcript translation switch on a harness-built
 * coordinator, using either a fake reasoning provider or a scripted transport. practiceRequest
 * shows that a practice question keeps scenario, knowledge mode and answer language but drops
 * bilingual answers and extra instructions. It also shows that the length limit counts visible
 * characters. The key test shows that a missing analysis key blocks both features before any
 * request is sent. translationThinking checks the thinking level translationSettings picks, and
 * that it leaves the given settings untouched.
 */
#include "CoordinatorFixture.h"

#include "coordinator/TranslationSettings.h"
#include "core/AnalysisModelCatalog.h"
#include "core/SidekinError.h"
#include "providers/ScriptedTransport.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"
#include "support/FakeReasoningProvider.h"

#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// The exact text expected both from a thrown error and from the status message.
const QString noAnalysisKey = QStringLiteral("Configure the analysis service API key in Services.");

// Returns the SidekinError's message, or an empty string when the call returns normally; other
// exception types propagate.
QString thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SidekinError& error) {
        return error.message();
    }
    return {};
}

// Concatenates pieces until next() yields an empty optional, so the result is the whole streamed
// answer.
QCoro::Task<QString> collect(AnswerStream stream)
{
    QString text;
    while (auto piece = co_await stream.next())
        text += *piece;
    co_return text;
}

} // namespace

// The setup guide's practice question and the transcript translation switch: which answer
// service they ask, and with what.
class PracticeAnswerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void practiceRequest()
    {
        CoordinatorHarness h;
        auto fake = std::make_shared<FakeReasoningProvider>();
        auto o = h.options(true);
        o.mockReasoning = fake;
        auto c = h.make(std::move(o));
        c->updateSettings([](AppSettings& s) {
            s.scenario = ScenarioProfile::meeting;
            s.knowledgeMode = KnowledgeMode::knowledgeBaseOnly;
            s.answerLanguage = AnswerLanguage::chinese;
            s.bilingualAnswers = true;
            s.additionalAnswerInstructions = QStringLiteral("Always answer in verse.");
        });

        // Exactly 8,000 characters is accepted; the fake provider answers "Hello world.".
        const QString limit = QString(8000, QLatin1Char('q'));
        QCOMPARE(cw::test::waitFor(collect(c->onboardingAnswer(limit))), QStringLiteral("Hello world."));
        // "é" as e + combining accent counts once: the limit is in characters the user sees.
        const QString accented = QString(7999, QLatin1Char('q')) + QStringLiteral("e\u0301");
        QVERIFY(thrown([&] { c->onboardingAnswer(accented); }).isEmpty());
        // 8,001 plain characters exceeds the limit and is rejected with this message.
        QCOMPARE(thrown([&] { c->onboardingAnswer(limit + QLatin1Char('q')); }),
                 QStringLiteral("Keep a manual question under 8,000 characters."));

        // Two requests reach the provider: the 8,000-character one and the accented one; the
        // rejected call sends nothing.
        QTRY_COMPARE(fake->record->requests.size(), 2);
        const AnswerRequest request = fake->record->requests.front();
        QCOMPARE(request.scenario, ScenarioProfile::meeting);
        QCOMPARE(request.knowledgeMode, KnowledgeMode::knowledgeBaseOnly);
        QCOMPARE(request.answerLanguage, AnswerLanguage::chinese);
        QCOMPARE(request.mode, SuggestionMode::reply);
        // Bilingual answers and extra instructions were enabled in settings, yet the practice
        // request carries neither.
        QVERIFY(!request.bilingualAnswers);
        QVERIFY(request.additionalAnswerInstructions.isEmpty());
        QVERIFY(request.conversation.isEmpty() && request.sources.isEmpty());
        QVERIFY(!request.translationText && !request.sessionTitleInput && !request.languageQuestion);
        QCOMPARE(request.query, RetrievalQuery::formulate(limit, QString(), std::nullopt));
    }

    void practiceWithoutAKeySendsNothing()
    {
        CoordinatorHarness h;
        h.keyring->key.clear();
        auto transport = std::make_shared<ScriptedTransport>();
        auto o = h.options();
        o.transport = transport;
        auto c = h.make(std::move(o));
        c->updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::sharedOpenAI; });
        // Waits until the key check is over, so the error reflects the final key state rather than
        // a pending check.
        QTRY_VERIFY(!c->isCheckingKey());
        QCOMPARE(thrown([&] { c->onboardingAnswer(QStringLiteral("Hello?")); }), noAnalysisKey);
        QVERIFY(transport->record->requests.isEmpty());

        // Translation cannot start either; it says why and stays off.
        c->setStatusMessage(QString());
        c->setTranscriptTranslation(TranscriptTranslationStore::Language::english);
        QCOMPARE(c->statusMessage(), noAnalysisKey);
        QVERIFY(!c->translation().enabled());
    }

    void translationThinking_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("expected");

        // Uses the first catalogue model that can disable thinking; if none exists, the row is
        // simply not added.
        for (const AnalysisModel& model : AnalysisModelCatalog::models(ReasoningService::separateOpenAI))
            if (model.modes.contains(AnalysisThinking::disabled)) {
                QTest::newRow("OpenAI model that can think less")
                    << int(ReasoningService::separateOpenAI) << model.id << int(AnalysisThinking::disabled);
                break;
            }
        // Uses the first model that cannot disable thinking but supports low, expecting low as its
        // least level.
        for (const AnalysisModel& model : AnalysisModelCatalog::models(ReasoningService::separateOpenAI))
            if (!model.modes.contains(AnalysisThinking::disabled) && model.modes.contains(AnalysisThinking::low)) {
                QTest::newRow("OpenAI model whose least is low")
                    << int(ReasoningService::separateOpenAI) << model.id << int(AnalysisThinking::low);
                break;
            }
        // A compatible-service model absent from the catalogue falls back to the model's default
        // thinking.
        QTest::newRow("compatible model the catalogue does not know")
            << int(ReasoningService::compatible) << QStringLiteral("house-model-7b") << int(AnalysisThinking::modelDefault);
    }
    void translationThinking()
    {
        QFETCH(int, service);
        QFETCH(QString, model);
        QFETCH(int, expected);
        AppSettings settings;
        // A compatible service takes its model through compatibleModel; the others go through
        // selectAnalysisModel.
        settings.selectAnalysisService(ReasoningService(service));
        if (ReasoningService(service) == ReasoningService::compatible)
            settings.compatibleModel = model;
        else
            settings.selectAnalysisModel(model);
        const QList<AnalysisThinking> modes = availableThinkingModes(settings.reasoningService, model);
        // Raising thinking to high where available shows that translationSettings lowers it rather
        // than copying it.
        if (modes.contains(AnalysisThinking::high))
            settings.setAnalysisThinking(AnalysisThinking::high);
        const AppSettings before = settings;
        QCOMPARE(int(translationSettings(settings).analysisThinking()), expected);
        // translationSettings works on a copy; the settings passed in must compare equal
        // afterwards.
        QCOMPARE(settings, before);
    }

    void translationSwitch()
    {
        CoordinatorHarness h;
        auto fake = std::make_shared<FakeReasoningProvider>();
        auto o = h.options(true);
        o.mockReasoning = fake;
        auto c = h.make(std::move(o));
        c->updateSettings([](AppSettings& s) { s.mode = OperatingMode::inPerson; });
        c->transcript().setPartialThem(QStringLiteral("Where is the station?"));

        c->setTranscriptTranslation(TranscriptTranslationStore::Language::french);
        QVERIFY(c->translation().enabled());
        QCOMPARE(c->translation().target(), TranscriptTranslationStore::Language::french);
        // Advancing the harness clock by five seconds lets the scheduled translation of the
        // partial text run.
        h.clock->advance(5000);
        // The room's live text is previewed under its own speaker.
        QTRY_VERIFY(!fake->record->requests.isEmpty());
        QCOMPARE(fake->record->requests.front().translationText, std::optional(QStringLiteral("Where is the station?")));
        // Set as the "them" partial, the in-person preview is found under Speaker::room.
        QTRY_VERIFY(c->translation().previewText(QStringLiteral("Where is the station?"), Speaker::room).has_value());

        c->setTranscriptTranslation(TranscriptTranslationStore::Language::german);
        QCOMPARE(c->translation().target(), TranscriptTranslationStore::Language::german);
        c->setTranscriptTranslation(std::nullopt);
        QVERIFY(!c->translation().enabled());
    }
};

QTEST_GUILESS_MAIN(PracticeAnswerTest)
#include "tst_practiceanswer.moc"
