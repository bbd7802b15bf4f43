/*
 * Drives the onboarding window through a fake host and checks both its widgets, found by object
 * name, and the state the host's store saves. Each test takes a host from freshHost, moves the
 * stored step with goTo, builds an OnboardingView on that host, and then clicks controls or
 * changes host fields and calls changed(). The rule namespaces are also called directly on the
 * same host, so a rule and the page that shows it are tested against one setup. The temporary home
 * and data folder last for the whole suite, while each host gets a newly named defaults store, so
 * saved state does not carry from one test to the next. QTRY checks wait for pages that the view
 * rebuilds after a change.
 */
#include "support/FakeOnboardingHost.h"

#include "onboarding/OnboardingConversationPreview.h"
#include "onboarding/OnboardingIntroRules.h"
#include "onboarding/OnboardingModelsRules.h"
#include "onboarding/OnboardingModelsView.h"
#include "ui/TrailingSwitch.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingViewRules.h"
#include "core/ServiceHTTPFailure.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"
#include "ui/CredentialEditor.h"

#include "../ui/FakeCredentialHost.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cw;
using Step = OnboardingStep;
using Usage = OnboardingIntroRules::Usage;

// Fixture holding the suite-wide temporary folders and the defaults store of the most recent host;
// the helpers below build hosts, move the stored step and look up widgets by object name.
class OnboardingViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    // Data folder whose path is handed to every fake host; it is created once in initTestCase and
    // shared by all tests.
    std::unique_ptr<QTemporaryDir> m_data;
    // Replaced on every freshHost call, so it belongs to the host of the running test;
    // reloadedStep and the prefersTyping checks read the saved state back from it.
    std::unique_ptr<DefaultsStore> m_defaults;
    // Suffix for the store names: the first call uses "onboardingview1", the next
    // "onboardingview2", so no test reads a step another test saved.
    int m_suite = 0;

    // Makes a host on a fresh store with English as the language; a test that needs another
    // language sets it afterwards, before it builds the view.
    std::unique_ptr<test::FakeOnboardingHost> freshHost()
    {
        m_defaults = std::make_unique<DefaultsStore>(QStringLiteral("onboardingview%1").arg(++m_suite));
        auto host = std::make_unique<test::FakeOnboardingHost>(*m_defaults, m_data->path());
        host->current.language = AppLanguage::english;
        return host;
    }

    // Copies the whole stored state, changes only the step and writes it back, so fields such as
    // disposition or localSetupReviewed keep the values a test gave them.
    static void goTo(test::FakeOnboardingHost& host, Step step)
    {
        OnboardingState state = host.store.state();
        state.step = step;
        host.store.setState(state);
    }

    // Looks up a child by object name, a QPushButton unless another type is given; a missing name
    // logs a warning naming it and returns null, so a failed check can be traced to the absent
    // widget.
    template <typename W = QPushButton>
    static W* find(QWidget& view, const char* name)
    {
        W* widget = view.findChild<W*>(QString::fromLatin1(name));
        if (!widget)
            qWarning("no %s", name);
        return widget;
    }

    // True only for a non-null widget that would be visible whenever its window is; null counts as
    // not shown, so an absent widget can be checked in the same call.
    static bool shown(QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }

    // The stored step as a new store reads it back from the defaults.
    Step reloadedStep() const { return OnboardingState::load(*m_defaults, false).step; }

private Q_SLOTS:
    // Must run before any test: freshHost reads m_data's path.
    void initTestCase()
    {
        m_home = std::make_unique<test::TempHome>();
        m_data = std::make_unique<QTemporaryDir>();
    }
    // Releases the store first and then the folders, the reverse of the order in which they are
    // first used.
    void cleanupTestCase()
    {
        m_defaults.reset();
        m_data.reset();
        m_home.reset();
    }

    // Clicks Next from the first step to the last, checking after each click that the step is
    // stored, reads back the same from the defaults, and is the one the view presents; the last
    // click completes the guide and closes the window.
    void nextWalksAllStepsAndSavesEach()
    {
        auto host = freshHost();
        int closed = 0;
        // The first of the three callbacks is the close callback, counted here; the other two are
        // left empty.
        OnboardingView view(*host, {[&] { ++closed; }, {}, {}}, true);
        view.show();
        auto* back = find(view, "onboarding-back");
        auto* next = find(view, "onboarding-next");
        QVERIFY(back && next);
        QVERIFY(!back->isEnabled());
        back->click(); // Back on the first step stays there
        QCOMPARE(host->store.state().step, Step::language);

        // Starts at 1 because the view opens on step 0, the language step; the comparison with i
        // relies on Step(i) being the i-th entry of allOnboardingSteps.
        for (int i = 1; i < int(allOnboardingSteps.size()); ++i) {
            next->click();
            QCOMPARE(int(host->store.state().step), i);
            QCOMPARE(int(reloadedStep()), i);
            QCOMPARE(view.presentedStep(), host->store.state().step);
            QVERIFY(back->isEnabled());
            // A title cut short to one line keeps its whole text as its name.
            const QLabel* title = find<QLabel>(view, "onboarding-title");
            // Takes the accessible name when one is set and the label text otherwise; either way
            // the result must be the rules' title for step i.
            QCOMPARE(title->accessibleName().isEmpty() ? title->text() : title->accessibleName(),
                     OnboardingViewRules::title(Step(i), AppLanguage::english));
        }
        // Past the last step Next carries the finishing title, and the close callback has not run
        // yet.
        QCOMPARE(next->text(), QStringLiteral("Enter Cuewright"));
        QCOMPARE(closed, 0);
        next->click();
        QCOMPARE(closed, 1);
        QCOMPARE(host->store.state().disposition, OnboardingState::Disposition::completed);

        // Back is checked from a later step as well: from permissions it lands on analysis, and
        // that step is saved.
        goTo(*host, Step::permissions);
        back->click();
        QCOMPARE(host->store.state().step, Step::analysis);
        QCOMPARE(reloadedStep(), Step::analysis);
    }

    // The answer step's title stays on one line in every language: it shrinks, to no less than
    // 0.7 of its size, and is cut short only if even that is too wide.
    void answerStepTitleIsOneLine_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("english") << AppLanguage::english;
        QTest::newRow("simplified") << AppLanguage::simplifiedChinese;
        QTest::newRow("traditional") << AppLanguage::traditionalChinese;
    }
    void answerStepTitleIsOneLine()
    {
        QFETCH(AppLanguage, language);
        auto host = freshHost();
        host->current.language = language;
        goTo(*host, Step::analysis);
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* page = view.findChild<QWidget*>(QStringLiteral("onboarding-page-%1").arg(int(Step::analysis)));
        QVERIFY(page);
        auto* title = page->findChild<QLabel*>(QStringLiteral("onboarding-title"));
        QVERIFY(title);
        const QString full = OnboardingViewRules::title(Step::analysis, language);
        QVERIFY(!title->wordWrap());
        // 32 px is the full size and 0.7 of it is 22.4, so 23 px is the smallest whole size
        // allowed; the check below expects a title that is cut short to sit at exactly 23.
        QVERIFY2(title->font().pixelSize() >= 0.7 * 32, qPrintable(QString::number(title->font().pixelSize())));
        QVERIFY(title->font().pixelSize() <= 32);
        // Its text fits the label's width and its height is under two line spacings, so it takes
        // one line.
        QVERIFY(QFontMetricsF(title->font()).horizontalAdvance(title->text()) <= title->width());
        QVERIFY(title->height() < 2 * QFontMetrics(title->font()).lineSpacing());
        // Cut short only at the smallest size, its whole text still its name.
        if (title->text() != full) {
            QCOMPARE(title->font().pixelSize(), 23);
            QCOMPARE(title->accessibleName(), full);
        }
        // Shrunk only as far as it must: a pixel larger would not fit.
        if (title->text() == full && title->font().pixelSize() < 32) {
            // Worked case: a whole title shown at 28 px must overflow at 29 px, or it was shrunk
            // further than it needed to be.
            QFont larger = title->font();
            larger.setPixelSize(larger.pixelSize() + 1);
            QVERIFY(QFontMetricsF(larger).horizontalAdvance(full) > title->width());
        }
        // The other steps' titles still wrap.
        goTo(*host, Step::permissions);
        QWidget* other = nullptr;
        QTRY_VERIFY((other = view.findChild<QWidget*>(QStringLiteral("onboarding-page-%1").arg(int(Step::permissions)))));
        QVERIFY(other->findChild<QLabel*>(QStringLiteral("onboarding-title"))->wordWrap());
    }

    void setUpLaterDependsOnStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("closes");
        QTest::newRow("language") << int(Step::language) << true;
        QTest::newRow("introduction") << int(Step::introduction) << true;
        QTest::newRow("analysis goes on") << int(Step::analysis) << false;
        QTest::newRow("permissions") << int(Step::permissions) << true;
        QTest::newRow("ready") << int(Step::ready) << true;
    }
    // Set up later closes the window and marks the guide deferred on every step but analysis,
    // where it moves on to permissions and leaves the guide in progress.
    void setUpLaterDependsOnStep()
    {
        QFETCH(int, step);
        QFETCH(bool, closes);
        auto host = freshHost();
        goTo(*host, Step(step));
        int closed = 0;
        OnboardingView view(*host, {[&] { ++closed; }, {}, {}}, true);
        view.show();
        auto* later = find(view, "onboarding-defer");
        QVERIFY(shown(later));
        // The skip-download button belongs to the models step alone, so it stays hidden on the
        // other steps.
        QVERIFY(!shown(find(view, "onboarding-skip-download")));
        QCOMPARE(later->text(), QStringLiteral("Set up later"));
        later->click();
        QCOMPARE(closed, closes ? 1 : 0);
        if (closes) {
            QCOMPARE(host->store.state().disposition, OnboardingState::Disposition::deferred);
        } else {
            QCOMPARE(host->store.state().step, Step::permissions);
            QCOMPARE(host->store.state().disposition, OnboardingState::Disposition::inProgress);
        }
    }

    // On the models step the skip button takes Set up later's place: it moves on to analysis
    // without asking for downloads, while Next asks for exactly one before moving on.
    void modelsStepSkipsOrDownloads()
    {
        auto host = freshHost();
        goTo(*host, Step::models);
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        QVERIFY(!shown(find(view, "onboarding-defer")));
        auto* skip = find(view, "onboarding-skip-download");
        QVERIFY(shown(skip));
        QCOMPARE(skip->text(), QStringLiteral("Use available capabilities"));
        skip->click();
        QCOMPARE(host->store.state().step, Step::analysis);
        QVERIFY(host->enqueued.isEmpty());

        goTo(*host, Step::models);
        find(view, "onboarding-next")->click();
        QCOMPARE(host->store.state().step, Step::analysis);
        QCOMPARE(host->enqueued.size(), 1); // the downloads were asked for before moving on
    }

    void nextTitleAndEnabledRules()
    {
        auto host = freshHost();
        goTo(*host, Step::models);
        host->current.listeningService = ListeningService::zipformer;
        // Nothing installed: the local speech model must be fetched.
        const bool needs = OnboardingSetupSnapshot(host->current, host->store.state(), host->held).needsDownload();
        QVERIFY(needs);
        QVERIFY(OnboardingViewRules::nextTitle(*host).startsWith(QStringLiteral("Download")));
        // While running, the title falls back to "Continue".
        host->running = true;
        QCOMPARE(OnboardingViewRules::nextTitle(*host), QStringLiteral("Continue"));
        QVERIFY(OnboardingViewRules::nextEnabled(*host)); // locked never disables Next
        host->running = false;

        // With the Apple service, Next is enabled only once appleChecked is set, or when typing
        // usage is chosen, which lifts that requirement.
        host->current.listeningService = ListeningService::apple;
        host->held.appleChecked = false;
        QVERIFY(!OnboardingViewRules::nextEnabled(*host));
        host->held.appleChecked = true;
        QVERIFY(OnboardingViewRules::nextEnabled(*host));
        host->held.appleChecked = false;
        OnboardingIntroRules::chooseUsage(*host, Usage::typing);
        QVERIFY(OnboardingViewRules::nextEnabled(*host));
        goTo(*host, Step::analysis);
        OnboardingIntroRules::chooseUsage(*host, Usage::remote);
        QVERIFY(OnboardingViewRules::nextEnabled(*host)); // only the models step has the rule
        QCOMPARE(OnboardingViewRules::nextTitle(*host), QStringLiteral("Continue"));
    }

    void modelsPageCardsFollowTheSetup()
    {
        using Card = OnboardingModelsRules::Card;
        auto host = freshHost();
        goTo(*host, Step::models);
        // With the local runtime unsupported and zipformer chosen, the kib switch is disabled and
        // shows off although automatic suggestions are on; after switching to openAI it is enabled
        // and shows on.
        host->held.ruviState = RuviRuntimeStatus::unsupported;
        host->current.listeningService = ListeningService::zipformer;
        host->current.automaticSuggestions = true;
        QVERIFY(!OnboardingModelsRules::kibEnabled(*host)); // no local question detection here
        QVERIFY(!OnboardingModelsRules::kibShownOn(*host)); // so the switch shows it off
        host->current.listeningService = ListeningService::openAI;
        QVERIFY(OnboardingModelsRules::kibEnabled(*host));
        QVERIFY(OnboardingModelsRules::kibShownOn(*host));
        host->held.downloading = LocalModelKind::embedding; // a download freezes the choices
        QVERIFY(!OnboardingModelsRules::kibEnabled(*host));
        QVERIFY(!OnboardingModelsRules::editable(*host));
        host->held.downloading.reset();

        // A typing text exists only once typing usage is chosen, and then only for the speech and
        // kib cards; the speech card's advanced link is then disabled, while knowledge and kib
        // keep theirs enabled.
        QVERIFY(!OnboardingModelsRules::typingText(*host, Card::speech));
        OnboardingIntroRules::chooseUsage(*host, Usage::typing);
        QCOMPARE(*OnboardingModelsRules::typingText(*host, Card::speech), QStringLiteral("Typing first · no speech setup needed"));
        QCOMPARE(*OnboardingModelsRules::typingText(*host, Card::kib), QStringLiteral("Typing first · generate replies manually"));
        QVERIFY(!OnboardingModelsRules::typingText(*host, Card::knowledge));
        QVERIFY(!OnboardingModelsRules::advancedEnabled(*host, Card::speech));
        QVERIFY(OnboardingModelsRules::advancedEnabled(*host, Card::knowledge));
        QVERIFY(OnboardingModelsRules::advancedEnabled(*host, Card::kib));

        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        QVERIFY(!view.findChild<QPushButton*>("onboarding-advanced-kib")); // the Kib card has no link
        QVERIFY(!view.findChild<TrailingSwitch*>("onboarding-kib")); // replaced by the typing text
        auto* knowledge = view.findChild<TrailingSwitch*>("onboarding-knowledge");
        QVERIFY(knowledge && knowledge->isEnabled());
        // Toggling the knowledge switch writes the opposite of the stored value straight into the
        // saved state.
        const bool before = host->store.state().wantsKnowledge;
        knowledge->setChecked(!before);
        QCOMPARE(host->store.state().wantsKnowledge, !before);
    }

    void lockedNoteOnEveryStepAndHeader()
    {
        auto host = freshHost();
        // Running in mock mode: the preview caption shows in place of the download status, and
        // every step shows the locked note.
        host->running = true;
        host->mock = true;
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        QVERIFY(shown(find<QLabel>(view, "onboarding-preview-caption")));
        QVERIFY(!shown(find(view, "onboarding-download-status")));
        for (Step step : allOnboardingSteps) {
            goTo(*host, step);
            // QTRY because each step change rebuilds the page that holds the note.
            QTRY_VERIFY(shown(find<QLabel>(view, "onboarding-locked-note")));
        }
        goTo(*host, Step::introduction);
        QVERIFY(!find(view, "onboarding-usage-remote")->isEnabled());
        QVERIFY(!find<QComboBox>(view, "onboarding-scenario")->isEnabled());
        // After running is cleared and changed() is called, no locked note is left as a child at
        // all, and the usage choice is enabled again.
        host->running = false;
        host->changed();
        QVERIFY(!view.findChild<QLabel*>("onboarding-locked-note"));
        QVERIFY(find(view, "onboarding-usage-remote")->isEnabled());

        // Outside mock mode a running transfer offers the way back to the models step.
        host->mock = false;
        host->held.downloading = LocalModelKind::embedding;
        goTo(*host, Step::ready);
        auto* status = find(view, "onboarding-download-status");
        QVERIFY(shown(status));
        QVERIFY(!shown(find<QLabel>(view, "onboarding-preview-caption")));
        // The status button moves the stored step back to models.
        status->click();
        QCOMPARE(host->store.state().step, Step::models);
    }

    void languageRowsRelabelTheWindow()
    {
        auto host = freshHost();
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        host->running = true; // language stays changeable while listening runs
        host->changed();
        auto* chinese = find(view, "onboarding-language-simplifiedChinese");
        QVERIFY(chinese && chinese->isEnabled());
        QCOMPARE(find<QLabel>(view, "onboarding-greeting")->text(), QStringLiteral("Hello"));
        chinese->click();
        QCOMPARE(host->current.language, AppLanguage::simplifiedChinese);
        // QTRY because the window is relabelled after the click returns; the system row's name
        // follows the new language, while the English row keeps its own name.
        QTRY_COMPARE(find<QLabel>(view, "onboarding-greeting")->text(), QString::fromUtf8("你好"));
        QCOMPARE(find<QLabel>(view, "onboarding-welcome")->text(), QString::fromUtf8("欢迎使用 Cuewright"));
        QCOMPARE(find(view, "onboarding-next")->text(), QString::fromUtf8("继续"));
        QCOMPARE(find(view, "onboarding-language-system")->accessibleName(), QString::fromUtf8("跟随系统"));
        QCOMPARE(find(view, "onboarding-language-english")->accessibleName(), QStringLiteral("English"));
        QVERIFY(find(view, "onboarding-language-simplifiedChinese")->isChecked());
    }

    // Explicit languages ignore the preferred list; for system, the first entry decides in these
    // rows, so zh-Hant-TW before en gives the Chinese greeting, en-US before zh-CN gives English,
    // and an empty list gives English.
    void greetingRule_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("english") << int(AppLanguage::english) << QStringList{"zh-CN"} << "Hello";
        QTest::newRow("traditional") << int(AppLanguage::traditionalChinese) << QStringList{"en"} << QString::fromUtf8("你好");
        QTest::newRow("system chinese") << int(AppLanguage::system) << QStringList{"zh-Hant-TW", "en"} << QString::fromUtf8("你好");
        QTest::newRow("system english") << int(AppLanguage::system) << QStringList{"en-US", "zh-CN"} << "Hello";
        QTest::newRow("system none") << int(AppLanguage::system) << QStringList{} << "Hello";
    }
    void greetingRule()
    {
        QFETCH(int, language);
        QFETCH(QStringList, preferred);
        QFETCH(QString, greeting);
        QCOMPARE(OnboardingIntroRules::greeting(AppLanguage(language), preferred), greeting);
    }

    void usageChoicesAreSaved()
    {
        auto host = freshHost();
        host->current.mode = OperatingMode::inPerson;
        goTo(*host, Step::introduction);
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        QVERIFY(find(view, "onboarding-usage-inPerson")->isChecked());
        // Choosing typing sets prefersTyping in the saved state but leaves the operating mode
        // alone; choosing remote clears it and sets the mode.
        find(view, "onboarding-usage-typing")->click();
        QVERIFY(OnboardingState::load(*m_defaults, false).prefersTyping);
        QCOMPARE(host->current.mode, OperatingMode::inPerson); // typing keeps the mode
        // QTRY because the choice is redrawn after the click, and the check marks come from the
        // new page.
        QTRY_VERIFY(find(view, "onboarding-usage-typing")->isChecked());
        QVERIFY(!find(view, "onboarding-usage-inPerson")->isChecked());
        QVERIFY(!find(view, "onboarding-usage-remote")->isChecked());
        find(view, "onboarding-usage-remote")->click();
        QVERIFY(!OnboardingState::load(*m_defaults, false).prefersTyping);
        QCOMPARE(host->current.mode, OperatingMode::remote);
        QTRY_VERIFY(find(view, "onboarding-usage-remote")->isChecked());
    }

    void previewRestartsOnlyForScenarioOrLanguage()
    {
        auto host = freshHost();
        goTo(*host, Step::introduction);
        // A manual clock drives the preview's playback, so its phase moves only through advance();
        // after 1500 ms it is in phase 1.
        auto clock = std::make_shared<ManualClock>();
        OnboardingView view(*host, {[] {}, {}, {}}, false, clock);
        view.show();
        QPointer<OnboardingConversationPreview> first = view.conversationPreview();
        QVERIFY(first);
        clock->advance(1500);
        QCOMPARE(first->playback().phase(), 1);
        find(view, "onboarding-usage-typing")->click(); // redraws the page, keeps the example
        QCOMPARE(view.conversationPreview(), first.data());
        QCOMPARE(first->playback().phase(), 1);

        auto* picker = find<QComboBox>(view, "onboarding-scenario");
        // setCurrentIndex alone does not emit activated, so the test emits it to stand for a
        // user's choice; index 1 maps to the meeting scenario.
        picker->setCurrentIndex(1);
        Q_EMIT picker->activated(1);
        QCOMPARE(host->current.scenario, ScenarioProfile::meeting);
        QVERIFY(view.conversationPreview() != first.data());
        QCOMPARE(view.conversationPreview()->playback().phase(), 0);
        // The QPointer turns null once the old preview is deleted; QTRY waits because that
        // deletion can come after this point.
        QTRY_VERIFY(!first); // the old example is gone with its page
    }

    // The key panel is as wide as the other detail panels (480) and stays inside the models
    // column. With a key saved, four buttons fill its row: the test's result takes the line
    // under them, shown whole, the reason's sentence below it, in either language.
    void keyPanelShowsTheTestResultWhole_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<int>("kind");
        QTest::newRow("english, billing") << AppLanguage::english << int(ServiceHTTPFailure::Kind::billing);
        QTest::newRow("english, key rejected") << AppLanguage::english << int(ServiceHTTPFailure::Kind::authentication);
        QTest::newRow("simplified, billing") << AppLanguage::simplifiedChinese << int(ServiceHTTPFailure::Kind::billing);
        QTest::newRow("traditional, key rejected")
            << AppLanguage::traditionalChinese << int(ServiceHTTPFailure::Kind::authentication);
    }

    void keyPanelShowsTheTestResultWhole()
    {
        QFETCH(AppLanguage, language);
        QFETCH(int, kind);
        auto host = freshHost();
        host->current.listeningService = ListeningService::openAI;
        host->current.language = language;
        // A saved key, set both as cloudKeyConfigured and as keys[0], makes the editor show its
        // four buttons; localSetupReviewed keeps openAI as the chosen service.
        host->held.cloudKeyConfigured = true;
        OnboardingState state = host->store.state();
        state.localSetupReviewed = true;
        host->store.setState(state);
        goTo(*host, Step::models);
        testing::FakeCredentialHost keys;
        keys.value = host->current;
        keys.keys[0] = true;
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        // Only the fourth field is given: the key editors, built on the fake credential host.
        view.setAnswerPages({nullptr, {}, {}, OnboardingModelsView::keyEditors(keys)});
        view.resize(1040, 700);
        view.show();
        find(view, "onboarding-cloud-key")->click();
        QPointer<CredentialEditor> editor;
        QTRY_VERIFY((editor = view.findChild<CredentialEditor*>(QStringLiteral("onboarding-cloud-key-editor"))));
        editor->findChild<QPushButton*>(QStringLiteral("credential-test-connection"))->click();
        // While the test runs, its spinner and Cancel fit too: the panel's body, wider than
        // the panel, would have its right edge cut off.
        QVERIFY(editor->findChild<QPushButton*>(QStringLiteral("credential-cancel-test"))->isVisibleTo(&view));
        auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("onboarding-panel-scroll"));
        QVERIFY(scroll);
        QVERIFY2(scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width(),
                 qPrintable(QStringLiteral("%1 px needed in %2 px").arg(scroll->widget()->minimumSizeHint().width()).arg(scroll->viewport()->width())));
        // Finishes test 0 with the failure message for this row's kind, then processes events so
        // the result label is laid out before it is measured.
        keys.finishTest(0, ServiceHTTPFailure::message(ServiceHTTPFailure::Kind(kind)));
        QApplication::processEvents();

        QWidget* panel = view.findChild<QWidget*>(QStringLiteral("onboarding-advanced-panel"));
        QVERIFY(panel);
        QCOMPARE(panel->width(), 480);
        // Maps a widget's rectangle into view coordinates, so that rectangles from different
        // parents can be compared with contains.
        const auto onView = [&](const QWidget* widget) { return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size()); };
        QVERIFY(onView(view.findChild<QWidget*>(QStringLiteral("onboarding-models"))).contains(onView(panel)));

        auto* result = editor->findChild<QLabel*>(QStringLiteral("credential-connection-result"));
        QVERIFY(result && result->isVisibleTo(&view));
        QVERIFY(!result->text().isEmpty());
        QVERIFY(onView(panel).contains(onView(result)));
        // A wrapping label needs heightForWidth at its present width; one that does not wrap needs
        // its size hint in both directions.
        const int needed = result->wordWrap() ? result->heightForWidth(result->width()) : result->sizeHint().height();
        QVERIFY2(result->height() >= needed && (result->wordWrap() || result->width() >= result->sizeHint().width()),
                 qPrintable(QStringLiteral("%1x%2 px for the result").arg(result->width()).arg(result->height())));
        for (const char* button : {"credential-replace", "credential-check-saved", "credential-test-connection", "credential-remove"}) {
            auto* shown = editor->findChild<QPushButton*>(QString::fromLatin1(button));
            QVERIFY2(shown->isVisibleTo(&view) && shown->width() >= shown->sizeHint().width(), button);
            QVERIFY2(onView(result).top() >= onView(shown).bottom(), button); // on a line of its own
        }
        // The reason's sentence still follows below.
        auto* detail = editor->findChild<QLabel*>(QStringLiteral("credential-connection-failure-detail"));
        QVERIFY(detail->isVisibleTo(&view));
        QVERIFY(onView(detail).top() >= onView(result).bottom());
    }

    // The models step's key panel, as Settings' key editor: saving or removing a key redraws
    // the page (the speech card's state changes with it), and the editor that started the
    // work is still there to say "Saved", run the speech test and say "Saved key removed.".
    void keyPanelSavesAndRemovesAcrossRedraws()
    {
        auto host = freshHost();
        host->current.listeningService = ListeningService::openAI;
        OnboardingState state = host->store.state();
        state.localSetupReviewed = true; // the cloud service stays chosen
        host->store.setState(state);
        goTo(*host, Step::models);
        testing::FakeCredentialHost keys;
        keys.value = host->current;
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.setAnswerPages({nullptr, {}, {}, OnboardingModelsView::keyEditors(keys)});
        view.resize(1040, 700);
        view.show();
        find(view, "onboarding-cloud-key")->click();
        QPointer<CredentialEditor> editor;
        QTRY_VERIFY((editor = view.findChild<CredentialEditor*>(QStringLiteral("onboarding-cloud-key-editor"))));
        // Reports a key saved or removed: updates the fake credentials and the held status,
        // signals a change and lets the replaced page go; the QPointer then shows whether the same
        // editor survived.
        const auto redraw = [&](bool saved) {
            keys.change([saved](auto& k) { k.keys[0] = saved; });
            host->held.cloudKeyConfigured = saved;
            host->changed();
            QApplication::processEvents(); // the replaced page goes
        };

        auto* field = editor->findChild<QLineEdit*>(QStringLiteral("credential-input"));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("sk-guide-key"));
        editor->findChild<QPushButton*>(QStringLiteral("credential-save"))->click();
        QCOMPARE(keys.savedKeys, QStringList{QStringLiteral("sk-guide-key")});
        redraw(true);
        QVERIFY(editor);
        QCOMPARE(view.findChild<CredentialEditor*>(QStringLiteral("onboarding-cloud-key-editor")), editor.data());
        QVERIFY(editor->isVisibleTo(&view));
        // The pending save completes after the redraw and still reaches the surviving editor,
        // which shows the keyring message and starts exactly one speech test.
        testing::FakeCredentialHost::finish(keys.saves);
        QCOMPARE(editor->message(), QStringLiteral("Saved in the system keyring."));
        QVERIFY(editor->findChild<QLabel*>(QStringLiteral("credential-message"))->isVisibleTo(&view));
        // "Save and verify": the speech service is tested with the new key.
        QCOMPARE(keys.tests.size(), 1);
        QVERIFY(editor->isTestingConnection());
        keys.finishTest(0);
        QVERIFY(editor->connectionTestSucceeded());

        editor->findChild<QPushButton*>(QStringLiteral("credential-remove"))->click();
        auto* confirm = editor->findChild<QPushButton*>(QStringLiteral("credential-remove-confirm"));
        QVERIFY(confirm);
        confirm->click();
        redraw(false);
        QVERIFY(editor);
        testing::FakeCredentialHost::finish(keys.removals);
        QCOMPARE(editor->message(), QStringLiteral("Saved key removed."));
        QVERIFY(editor->findChild<QLabel*>(QStringLiteral("credential-message"))->isVisibleTo(&view));

        // A half-typed key stays through a redraw too; closing the panel ends the editor.
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("credential-input")), QStringLiteral("sk-ha"));
        // Flipping appleChecked is an unrelated change that only forces a redraw; the 50 ms wait
        // lets it happen before the typed text is checked.
        host->held.appleChecked = !host->held.appleChecked;
        host->changed();
        QTest::qWait(50);
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("credential-input"))->text(), QStringLiteral("sk-ha"));
        auto* close = find(view, "onboarding-panel-done");
        QVERIFY(close);
        close->click();
        // Done closes the panel and deletes the editor, which the QPointer shows by turning null.
        QTRY_VERIFY(!editor);
    }
};

// Creates the application object the widgets need and runs every private slot in turn.
QTEST_MAIN(OnboardingViewTest)
#include "tst_onboardingview.moc"
