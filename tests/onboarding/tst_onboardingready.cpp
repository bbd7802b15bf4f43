/*
 * Tests the ready step of onboarding: the rules in OnboardingReadyRules and the views built on
 * them. A Rules::Sources bundles a FakeOnboardingHost, which holds the onboarding store and model
 * download state, a FakeOnboardingAnswerHost with the chosen setup, and an OnboardingPermissions
 * fed by a fixed probe. Rule tests edit those objects and ask again, and the same sources object
 * sees each change. View tests show OnboardingReadyView or the whole OnboardingView, press buttons
 * found by object name, and count the listening and typing callbacks. freshGuide gives every test
 * its own DefaultsStore so stored onboarding state does not leak between tests.
 */
#include "FakeOnboardingAnswerHost.h"
#include "support/FakeOnboardingHost.h"

#include "core/L10n.h"
#include "onboarding/OnboardingReadyRules.h"
#include "onboarding/OnboardingReadyView.h"
#include "onboarding/OnboardingView.h"

#include "stores/OnboardingPermissions.h"

#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace cw;
using namespace cw::test;

namespace Rules = OnboardingReadyRules;

namespace {

// No executable is ever found and every launch fails, so these tests exercise only what the probe
// reports; mock is off unless asked for.
std::unique_ptr<OnboardingPermissions> permissionsWith(AudioAccess access, bool mock = false)
{
    OnboardingPermissions::Dependencies dependencies;
    dependencies.probe = [access]() -> QCoro::Task<AudioAccess> { co_return access; };
    dependencies.findExecutable = [](const QString&) { return QString(); };
    dependencies.launch = [](const QString&, const QStringList&) { return false; };
    return std::make_unique<OnboardingPermissions>(mock, dependencies);
}

// Each rule row's object name with the onboarding-ready- prefix cut off, giving short names such
// as speech or knowledge to compare against.
QStringList rowNames(const Rules::Sources& sources)
{
    QStringList names;
    for (const Rules::Row& row : Rules::rows(sources))
        names << row.objectName.mid(QStringLiteral("onboarding-ready-").size());
    return names;
}

} // namespace

class TestOnboardingReady : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_data;
    // Held by the test rather than the guide: freshGuide passes it by reference, and pageButtons
    // reloads the stored state from it to see what was written.
    std::unique_ptr<DefaultsStore> m_defaults;
    int m_suite = 0;

    // Each call increments m_suite and replaces m_defaults, so the guide it returns works on a
    // store name no earlier test used.
    std::unique_ptr<FakeOnboardingHost> freshGuide()
    {
        m_defaults = std::make_unique<DefaultsStore>(QStringLiteral("onboardingready%1").arg(++m_suite));
        return std::make_unique<FakeOnboardingHost>(*m_defaults, m_data->path());
    }
    // Copy, edit and write back, so a test changes only the fields its lambda touches.
    static void setState(FakeOnboardingHost& guide, const std::function<void(OnboardingState&)>& edit)
    {
        OnboardingState state = guide.store.state();
        edit(state);
        guide.store.setState(state);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        m_data = std::make_unique<QTemporaryDir>();
    }
    void cleanupTestCase()
    {
        // Reset in reverse order of creation, the defaults made by freshGuide going first.
        m_defaults.reset();
        m_data.reset();
        m_home.reset();
    }

    void rowsFollowTheChosenSetup()
    {
        auto guide = freshGuide();
        FakeOnboardingAnswerHost answer;
        answer.current.language = AppLanguage::english;
        auto permissions = permissionsWith({true, true, true});
        // Waits until the probe result is in, so the audio row reflects granted access.
        QTRY_VERIFY(permissions->screenAudio());
        // The rows are computed each time from the objects behind the sources, so the later edits
        // to answer and to the guide's store change the results without building a new Sources.
        const Rules::Sources sources{*guide, answer, *permissions};

        // Local listening with automatic suggestions puts the automatic row at the end.
        answer.current.listeningService = ListeningService::zipformer;
        answer.current.automaticSuggestions = true;
        QCOMPARE(rowNames(sources), (QStringList{"speech", "audio", "answer", "automatic"}));
        // Wanting knowledge inserts its row before automatic.
        setState(*guide, [](OnboardingState& s) { s.wantsKnowledge = true; });
        QCOMPARE(rowNames(sources), (QStringList{"speech", "audio", "answer", "knowledge", "automatic"}));

        // Cloud listening: no automatic-answer row, and the caption speaks of OpenAI fees.
        answer.current.listeningService = ListeningService::openAI;
        QCOMPARE(rowNames(sources), (QStringList{"speech", "audio", "answer", "knowledge"}));
        QVERIFY(Rules::costCaption(sources).contains(QStringLiteral("OpenAI")));

        // Typing first: the card starts with the answer row; no start button, no caption.
        setState(*guide, [](OnboardingState& s) { s.prefersTyping = true; });
        // Typing first drops the speech and audio rows; the knowledge row remains.
        QCOMPARE(rowNames(sources), (QStringList{"answer", "knowledge"}));
        QVERIFY(!Rules::showsStart(sources));
        QCOMPARE(Rules::costCaption(sources), QString());
    }

    // Each row switches on some download states at once and names the detail that must win. The
    // rows show that a failure outranks a queued download, that queued together with appleBusy
    // reads as downloading, and that with nothing installed or pending the user is sent to setup.
    void speechDetailOrder_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("appleBusy");
        QTest::addColumn<QString>("detail");
        QTest::newRow("failed and queued") << true << false << true << false << false
                                           << QStringLiteral("Download failed · review and retry");
        QTest::newRow("downloading") << false << true << false << false << false
                                     << QStringLiteral("Downloading · you can continue typing");
        QTest::newRow("on-device speech busy") << false << false << true << false << true
                                               << QStringLiteral("Downloading · you can continue typing");
        QTest::newRow("queued") << false << false << true << false << false << QStringLiteral("Queued for download");
        QTest::newRow("installed") << false << false << false << true << false
                                   << QStringLiteral("Resources installed · start to test");
        QTest::newRow("nothing") << false << false << false << false << false
                                 << QStringLiteral("Open setup to prepare speech");
    }
    // The held state is set directly for the streaming speech model, the one the paraformer setup
    // here depends on.
    void speechDetailOrder()
    {
        QFETCH(bool, failed);
        QFETCH(bool, downloading);
        QFETCH(bool, queued);
        QFETCH(bool, installed);
        QFETCH(bool, appleBusy);
        QFETCH(QString, detail);
        auto guide = freshGuide();
        FakeOnboardingAnswerHost answer;
        answer.current.language = AppLanguage::english;
        answer.current.listeningService = ListeningService::paraformer;
        const auto kind = LocalModelKind::streamingSpeech;
        if (failed)
            guide->held.failedDownloads.insert(kind);
        if (downloading)
            guide->held.downloading = kind;
        if (queued)
            guide->held.queued.append(kind);
        if (installed)
            guide->held.installed.insert(kind);
        guide->held.appleBusy = appleBusy;
        auto permissions = permissionsWith({true, true, true});
        // Sources can be built inline when one call is all that is needed.
        QCOMPARE(Rules::speechDetail({*guide, answer, *permissions}), detail);
    }

    // Why a download the setup needs failed, said under the download button: only for the
    // setup's own models that failed, with the manager's reason in the interface language.
    void downloadFailureNamesEachFailedModel()
    {
        auto guide = freshGuide();
        FakeOnboardingAnswerHost answer;
        answer.current.language = AppLanguage::english;
        answer.current.listeningService = ListeningService::paraformer;
        answer.current.embeddingService = EmbeddingService::local;
        auto permissions = permissionsWith({true, true, true});
        const Rules::Sources sources{*guide, answer, *permissions};
        // Nothing failed yet, so there is no message.
        QCOMPARE(Rules::downloadFailure(sources), QString());

        // Both kinds failed but only speech has a recorded reason.
        guide->held.failedDownloads = {LocalModelKind::streamingSpeech, LocalModelKind::embedding};
        guide->work.modelFailures.insert(LocalModelKind::streamingSpeech,
                                         QStringLiteral("Model download failed. Check the network and retry."));
        // The knowledge model is not part of this setup until knowledge is wanted.
        QCOMPARE(Rules::downloadFailure(sources),
                 QStringLiteral("Paraformer + VAD: Model download failed. Check the network and retry."));
        // Once knowledge is wanted the embedding failure joins in, one line per failed model
        // separated by a newline, even with no reason recorded for it.
        setState(*guide, [](OnboardingState& s) { s.wantsKnowledge = true; });
        QCOMPARE(Rules::downloadFailure(sources).split(QLatin1Char('\n')).size(), 2);
        // In simplified Chinese the model name is followed by a full-width colon and the reason is
        // looked up through L10n::text.
        answer.current.language = AppLanguage::simplifiedChinese;
        QVERIFY(Rules::downloadFailure(sources).startsWith(
            QStringLiteral("Paraformer + VAD：") + L10n::text(QStringLiteral("Model download failed. Check the network "
                                                                            "and retry."),
                                                             AppLanguage::simplifiedChinese)));
        // Downloading again: nothing failed any more.
        guide->held.failedDownloads.clear();
        // Clearing the failure set empties the message although modelFailures still holds its
        // reason: only models in failedDownloads are reported.
        QCOMPARE(Rules::downloadFailure(sources), QString());
    }

    // The two permission objects differ only in what is granted. The cases give the rule per mode:
    // remote without the microphone needs system audio alone, remote with the microphone is not
    // met by system audio alone, and in person needs the microphone, system audio alone not being
    // enough.
    void permissionsNeededByMode()
    {
        auto guide = freshGuide();
        FakeOnboardingAnswerHost answer;
        answer.current.language = AppLanguage::english;
        auto systemOnly = permissionsWith({true, false, true});
        QTRY_VERIFY(systemOnly->screenAudio());
        auto micOnly = permissionsWith({true, true, false});
        QTRY_COMPARE(micOnly->microphone(), OnboardingPermissions::Microphone::available);

        answer.current.mode = OperatingMode::remote;
        answer.mic = false;
        QVERIFY(Rules::permissionsReady({*guide, answer, *systemOnly}));
        QVERIFY(!Rules::permissionsReady({*guide, answer, *micOnly}));
        answer.mic = true;
        QVERIFY(!Rules::permissionsReady({*guide, answer, *systemOnly}));
        answer.current.mode = OperatingMode::inPerson;
        QVERIFY(Rules::permissionsReady({*guide, answer, *micOnly}));
        QVERIFY(!Rules::permissionsReady({*guide, answer, *systemOnly}));
    }

    void pageButtons()
    {
        auto guide = freshGuide();
        FakeOnboardingAnswerHost answer;
        answer.current.language = AppLanguage::english;
        answer.current.listeningService = ListeningService::paraformer;
        // With AudioAccess {true, false, false} neither permission is granted, so start begins
        // disabled.
        auto permissions = permissionsWith({true, false, false});
        int listening = 0, typing = 0;
        setState(*guide, [](OnboardingState& s) {
            s.step = OnboardingStep::ready;
            s.wantsKnowledge = true;
        });
        // The two callbacks count starts of listening and of the typing tips.
        OnboardingReadyView page(*guide, answer, *permissions, [&] { ++listening; }, [&] { ++typing; });
        page.resize(620, 720);
        page.show();
        auto* start = page.findChild<QPushButton*>(QStringLiteral("onboarding-start-listening"));
        QVERIFY(start);
        QCOMPARE(start->text(), QStringLiteral("Start listening"));
        QVERIFY(!start->isEnabled());

        // Preview mode: sample captions, even with nothing ready.
        answer.update([](FakeOnboardingAnswerHost& h) { h.mock = true; });
        // Mock relabels the button and enables it; a transition disables it again, and ending the
        // transition restores it for the clicks below.
        QCOMPARE(start->text(), QStringLiteral("Try sample captions"));
        QVERIFY(start->isEnabled());
        answer.update([](FakeOnboardingAnswerHost& h) { h.transitioning = true; });
        QVERIFY(!start->isEnabled());
        answer.update([](FakeOnboardingAnswerHost& h) { h.transitioning = false; });

        // Review goes back to the page that fixes the row, and the step is stored.
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("onboarding-ready-knowledge-review")), Qt::LeftButton);
        // The knowledge row's Review moves the step back to models without marking onboarding
        // completed.
        QCOMPARE(guide->store.state().step, OnboardingStep::models);
        // Loading from the same defaults shows the step was written through to storage, not only
        // held in memory.
        QCOMPARE(OnboardingState::load(*m_defaults, false).step, OnboardingStep::models);
        QVERIFY(guide->store.state().disposition != OnboardingState::Disposition::completed);

        // Start runs the listening callback once and marks onboarding completed.
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(listening, 1);
        QCOMPARE(guide->store.state().disposition, OnboardingState::Disposition::completed);
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("onboarding-show-overlay-tips")), Qt::LeftButton);
        QCOMPARE(typing, 1);
    }

    // Typing first, a window opened on the ready page starts in the question field, though the
    // rows' Review buttons come before it in the Tab order; listening first, the focus is not
    // moved there.
    void typingFirstStartsInTheQuestion_data()
    {
        QTest::addColumn<bool>("typing");
        QTest::newRow("typing first") << true;
        QTest::newRow("listening first") << false;
    }
    void typingFirstStartsInTheQuestion()
    {
        QFETCH(bool, typing);
        auto guide = freshGuide();
        FakeOnboardingAnswerHost answer;
        answer.current.language = AppLanguage::english;
        auto permissions = permissionsWith({true, true, true});
        setState(*guide, [typing](OnboardingState& s) {
            s.step = OnboardingStep::ready;
            s.prefersTyping = typing;
        });
        // A real top-level window holds the page so focus can be judged; focusWidget is only
        // meaningful once the window is active, hence the wait.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* page = new OnboardingReadyView(*guide, answer, *permissions, [] {}, [] {}, &window);
        layout->addWidget(page);
        window.resize(620, 720);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* question = page->findChild<QLineEdit*>(QStringLiteral("onboarding-practice-question"));
        QVERIFY(question);
        // A Review button is present, so in the typing case the field gets focus although widgets
        // come before it in the Tab order.
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("onboarding-ready-answer-review")));
        if (typing) {
            // The focus is waited for rather than checked at once.
            QTRY_COMPARE(QApplication::focusWidget(), question);
        } else {
            QVERIFY(QApplication::focusWidget() != question);
        }
    }

    // Tab reaches the page as it is drawn: the rows' Review buttons, the start button, then the
    // two ways to the panel; also once the rows were made again for a changed setup.
    void tabFollowsThePageAsItIsDrawn()
    {
        auto guide = freshGuide();
        FakeOnboardingAnswerHost answer;
        answer.current.language = AppLanguage::english;
        auto permissions = permissionsWith({true, false, false});
        setState(*guide, [](OnboardingState& s) {
            s.step = OnboardingStep::ready;
            s.wantsKnowledge = true;
        });
        OnboardingReadyView page(*guide, answer, *permissions, [] {}, [] {});
        page.resize(620, 720);
        page.show();
        // Walks the focus chain once round, from the page back to it, keeping visible,
        // Tab-focusable widgets whose names start with onboarding-.
        const auto walk = [&page] {
            QStringList names;
            for (QWidget* w = page.nextInFocusChain(); w != &page; w = w->nextInFocusChain())
                if (w->isVisibleTo(&page) && (w->focusPolicy() & Qt::TabFocus) && w->objectName().startsWith(QLatin1String("onboarding-")))
                    names << w->objectName();
            return names;
        };
        // True when the last Review button comes before start, start before the panel button and
        // that before tips. indexOf gives -1 for a missing name, so if any of the three buttons is
        // absent a comparison fails, and without a Review button lastReview stays -1 and fails the
        // first test.
        const auto drawnOrder = [](const QStringList& names) {
            qsizetype lastReview = -1;
            for (qsizetype i = 0; i < names.size(); ++i)
                if (names.at(i).endsWith(QLatin1String("-review")))
                    lastReview = i;
            const qsizetype start = names.indexOf(QStringLiteral("onboarding-start-listening"));
            const qsizetype panel = names.indexOf(QStringLiteral("onboarding-go-to-overlay"));
            const qsizetype tips = names.indexOf(QStringLiteral("onboarding-show-overlay-tips"));
            return lastReview >= 0 && lastReview < start && start < panel && panel < tips;
        };
        // On failure the actual order is printed.
        QVERIFY2(drawnOrder(walk()), qPrintable(walk().join(QLatin1Char(' '))));
        // Dropping knowledge and switching to mock make the page rebuild its rows; the knowledge
        // Review must be gone and the rebuilt rows must still sit before start in the Tab order.
        setState(*guide, [](OnboardingState& s) { s.wantsKnowledge = false; });
        answer.update([](FakeOnboardingAnswerHost& h) { h.mock = true; });
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("onboarding-ready-knowledge-review")));
        QVERIFY2(drawnOrder(walk()), qPrintable(walk().join(QLatin1Char(' '))));
    }

    void guideWindowShowsThePages()
    {
        auto guide = freshGuide();
        guide->current.language = AppLanguage::english;
        FakeOnboardingAnswerHost answer;
        answer.current = guide->current;
        setState(*guide, [](OnboardingState& s) { s.step = OnboardingStep::analysis; });
        int listening = 0;
        // The second of the three callbacks is the one that starts listening; it is counted here.
        OnboardingView view(*guide, {[] {}, [&] { ++listening; }, [] {}}, true);
        view.show();
        // Without the answer host the steps show only their left column.
        QVERIFY(!view.findChild<QWidget*>(QStringLiteral("onboarding-analysis-page")));
        // Giving the view an answer host makes the step pages appear, which is waited for; the
        // factory returns a bare QLabel owned by the parent it is handed.
        view.setAnswerPages({&answer, [](bool, QWidget* parent) { return new QLabel(parent); }, {}, {}});
        QTRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("onboarding-analysis-page")));
        QVERIFY(view.findChild<QWidget*>(QStringLiteral("onboarding-answer-recommendations")));

        // Changing the stored step is enough to switch the page shown.
        setState(*guide, [](OnboardingState& s) { s.step = OnboardingStep::permissions; });
        QTRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("onboarding-permissions-page")));
        setState(*guide, [](OnboardingState& s) { s.step = OnboardingStep::ready; });
        QTRY_VERIFY(view.findChild<QWidget*>(QStringLiteral("onboarding-ready-page")));
        // Start is looked up after the change and waited on until mock mode has enabled it.
        answer.update([](FakeOnboardingAnswerHost& h) { h.mock = true; });
        auto* start = view.findChild<QPushButton*>(QStringLiteral("onboarding-start-listening"));
        QTRY_VERIFY(start && start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        // The click reaches the listening callback given to OnboardingView.
        QCOMPARE(listening, 1);
    }
};

// The moc include is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestOnboardingReady)
#include "tst_onboardingready.moc"
