/*
 * Exercises the onboarding pages, visuals, advanced panels and rule helpers against a fake host
 * whose current settings, held model state and work reports each test sets directly. freshHost
 * makes a new defaults store under a fresh name and a host at a chosen step with the local setup
 * marked reviewed, so no first recommendation rewrites what a test sets. Tests then edit the
 * stored state or the host's fields and call changed or refresh so the view redraws. Widgets are
 * found by object name among those visible to the view, because a redraw leaves replaced pages
 * detached until they are deleted; the rule helpers are also called with the host directly,
 * without a window.
 */
#include "support/FakeOnboardingHost.h"

#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingDetailRules.h"
#include "onboarding/OnboardingModelsView.h"
#include "onboarding/OnboardingSetupViews.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingViewRules.h"
#include "onboarding/OnboardingVisuals.h"
#include "stores/OnboardingSetup.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"
#include "support/TextUnits.h"
#include "ui/SpeechSelectionGuide.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QProgressBar>
#include <QPointer>
#include <QTest>
#include <QRegularExpression>
#include <QTextLayout>

#include <memory>

using namespace cw;
using Step = OnboardingStep;
using Panel = OnboardingDetailRules::Panel;
using Line = OnboardingDetailRules::ModelLine;
using K = LocalModelKind;
using S = OnboardingCapabilityStatus;
using Resource = OnboardingSetupSnapshot::Resource;

// Registers the capability status with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(cw::OnboardingCapabilityStatus)

class OnboardingPanelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    // Data directory handed to every fake host, created once for the whole run.
    std::unique_ptr<QTemporaryDir> m_data;
    // Replaced on each freshHost call, which destroys the previous store while any earlier host
    // built over it is expected to be gone.
    std::unique_ptr<DefaultsStore> m_defaults;
    // Counts freshHost calls so each defaults store gets its own name and no test reads values an
    // earlier test saved.
    int m_suite = 0;

    std::unique_ptr<test::FakeOnboardingHost> freshHost(Step step = Step::models)
    {
        // The pre-increment gives onboardingpanels1, onboardingpanels2 and so on, in call order.
        m_defaults = std::make_unique<DefaultsStore>(QStringLiteral("onboardingpanels%1").arg(++m_suite));
        auto host = std::make_unique<test::FakeOnboardingHost>(*m_defaults, m_data->path());
        host->current.language = AppLanguage::english;
        OnboardingState state = host->store.state();
        state.step = step;
        state.localSetupReviewed = true;  // no first recommendation: the tests set the setup
        host->store.setState(state);
        return host;
    }

    // Reads the whole state, applies the change and writes it back through setState, the same path
    // the view's own changes take.
    static void edit(test::FakeOnboardingHost& host, const std::function<void(OnboardingState&)>& change)
    {
        OnboardingState state = host.store.state();
        change(state);
        host.store.setState(state);
    }

    template <typename W = QPushButton>
    static W* find(QWidget& view, const char* name)
    {
        // Pages on their way out are detached; only what the window shows counts.
        for (W* widget : view.findChildren<W*>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(&view))
                return widget;
        // Null when nothing visible matches, so callers can check absence with a negated find.
        return nullptr;
    }

    // Collects the non-empty label texts that would be visible under root; tests search the list
    // with contains rather than by position.
    static QStringList texts(QWidget* root)
    {
        QStringList all;
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                all << label->text();
        return all;
    }

    // Only direct children of the page area whose names start with onboarding-page- count; during
    // a slide the old page is already gone, so the list holds one page.
    static QList<QWidget*> pages(OnboardingView& view)
    {
        QList<QWidget*> list;
        for (QWidget* child : view.findChild<QWidget*>("onboarding-page-area")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->objectName().startsWith(QStringLiteral("onboarding-page-")))
                list << child;
        return list;
    }

private Q_SLOTS:
    // One temporary home and one data directory serve every test in the class.
    void initTestCase()
    {
        m_home = std::make_unique<test::TempHome>();
        m_data = std::make_unique<QTemporaryDir>();
    }
    // Released in the reverse order of their creation, the defaults store first.
    void cleanupTestCase()
    {
        m_defaults.reset();
        m_data.reset();
        m_home.reset();
    }

    // A new installation's first view of the models step: "Current capabilities" on the
    // left describes the setup the cards show, the recommendation already applied.
    void capabilitiesAgreeWithTheCardsOnFirstView()
    {
        auto host = freshHost(Step::models);
        // Clearing the reviewed flag lets the view apply its first recommendation when it is
        // shown.
        edit(*host, [](OnboardingState& state) { state.localSetupReviewed = false; });
        host->current.listeningService = ListeningService::openAI;
        host->current.embeddingService = EmbeddingService::openAI;
        OnboardingView view(*host, {}, true);
        view.resize(1040, 700);
        view.show();
        // Showing the view applied the recommendation and marked the setup reviewed.
        QVERIFY(host->store.state().localSetupReviewed == true);
        // The recommendation moved the setup, so a column built before it would differ.
        QVERIFY(host->current.listeningService != ListeningService::openAI
                || host->current.embeddingService != EmbeddingService::openAI);
        // Unlike texts, this keeps hidden labels too, because the reference pane below is never
        // shown and all its labels would count as hidden.
        const auto shown = [](QWidget* root) {
            QStringList all;
            for (QLabel* label : root->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    all << label->text();
            return all;
        };
        auto* left = find<QWidget>(view, "onboarding-detected-models");
        QVERIFY(left);
        // Built after the recommendation from the host's current setup, so it is the reference the
        // shown column must equal.
        OnboardingDetectedModelsView now(*host);
        // Guards against both lists being empty and so equal by default.
        QVERIFY(shown(&now) != QStringList());
        QCOMPARE(shown(left), shown(&now));
    }

    // MARK: visuals

    void motionSpeedOnlySlowsThePreview()
    {
        const QStringList slow{QStringLiteral("cuewright"), QStringLiteral("--onboarding-slow-motion")};
        // The speed is 0.2 only when the first argument is true and the slow-motion switch is
        // among the arguments; without either it is 1.0.
        QCOMPARE(OnboardingMotion::speed(true, slow), 0.2);
        QCOMPARE(OnboardingMotion::speed(false, slow), 1.0);
        QCOMPARE(OnboardingMotion::speed(true, {QStringLiteral("cuewright")}), 1.0);
    }

    void stepProgressCapsulesAndLabel()
    {
        // The last argument turns on reduced motion, so the setStep below takes effect at once.
        OnboardingStepProgress progress(Step::language, AppLanguage::english, true);
        QCOMPARE(progress.text(), QStringLiteral("Step 1 of 6"));
        // The current step's capsule is 46 wide and every other is 26.
        QCOMPARE(progress.capsuleWidth(Step::language), 46.0);
        QCOMPARE(progress.capsuleWidth(Step::introduction), 26.0);
        // The colour takes the capsule's step and the current step; a step after the current one
        // is drawn at alpha 0.12.
        const QColor faint = OnboardingStepProgress::capsuleColor(Step::ready, Step::language);
        QVERIFY(qAbs(faint.alphaF() - 0.12) < 0.005);

        // Reduced motion: the ready step is drawn at once, earlier ones at 0.55.
        progress.setStep(Step::ready, AppLanguage::simplifiedChinese);
        QVERIFY(!progress.isMoving());
        QCOMPARE(progress.text(), QStringLiteral("第 6 步，共 6 步"));
        QCOMPARE(progress.accessibleName(), progress.text());
        QCOMPARE(progress.capsuleWidth(Step::ready), 46.0);
        for (Step done : {Step::language, Step::introduction, Step::models, Step::analysis, Step::permissions}) {
            QCOMPARE(progress.capsuleWidth(done), 26.0);
            QVERIFY(qAbs(OnboardingStepProgress::capsuleColor(done, Step::ready).alphaF() - 0.55) < 0.005);
        }
        // The current step's capsule is fully opaque.
        QCOMPARE(OnboardingStepProgress::capsuleColor(Step::ready, Step::ready).alphaF(), 1.0f);

        // With motion the capsules grow from where they were.
        OnboardingStepProgress moving(Step::language, AppLanguage::english, false);
        moving.setStep(Step::introduction, AppLanguage::english);
        QVERIFY(moving.isMoving());
        QCOMPARE(moving.capsuleWidth(Step::language), 46.0);
        // QTRY spins the event loop until the animation ends or its default timeout passes.
        QTRY_VERIFY(!moving.isMoving());
        QCOMPARE(moving.capsuleWidth(Step::introduction), 46.0);
        QCOMPARE(moving.capsuleWidth(Step::language), 26.0);
    }

    // The step number counts up: the old figure rises out blurred while the new one comes up
    // from below; with reduced motion, and for a new language, the label is simply replaced.
    void stepLabelCountsToTheNewStep()
    {
        auto clock = std::make_shared<ManualClock>();
        OnboardingStepProgress counting(Step::language, AppLanguage::english, false);
        // The manual clock lets the count be stopped at exact moments instead of on real time.
        counting.setClock(clock);
        // Position of the step digit in the English label: 5, the length of the text before it.
        const qsizetype digit = QStringLiteral("Step ").size();
        // Each character of the label is a list of glyphs drawn at that position; at rest each
        // list holds one.
        QCOMPARE(counting.labelGlyphs().size(), QStringLiteral("Step 1 of 6").size());
        counting.setStep(Step::introduction, AppLanguage::english);
        QVERIFY(counting.isCounting());
        // At 100 ms, both the old and the new digit are drawn at the digit's position.
        clock->advance(100);
        const auto glyphs = counting.labelGlyphs();
        QCOMPARE(glyphs[digit].size(), 2);
        QCOMPARE(glyphs[digit][0].character, QLatin1Char('1'));
        QVERIFY(glyphs[digit][0].rise > 0 && glyphs[digit][0].opacity < 1 && glyphs[digit][0].blur > 0);
        QCOMPARE(glyphs[digit][1].character, QLatin1Char('2'));
        QVERIFY(glyphs[digit][1].rise < 0 && glyphs[digit][1].opacity > 0);
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            if (i != digit)
                QCOMPARE(glyphs[i].size(), 1); // the words stay still
        // By 400 ms the count has ended, leaving only '2' at rest with no rise.
        clock->advance(300);
        QVERIFY(!counting.isCounting());
        QCOMPARE(counting.labelGlyphs()[digit].size(), 1);
        QCOMPARE(counting.labelGlyphs()[digit][0].character, QLatin1Char('2'));
        QCOMPARE(counting.labelGlyphs()[digit][0].rise, 0.0);

        // Going back counts too; a language change does not.
        counting.setStep(Step::language, AppLanguage::english);
        QVERIFY(counting.isCounting());
        // A language change during a count stops it and shows the new label outright.
        counting.setStep(Step::language, AppLanguage::simplifiedChinese);
        QVERIFY(!counting.isCounting());
        QCOMPARE(counting.labelGlyphs()[2][0].character, QLatin1Char('1')); // "第 1 步，共 6 步"

        // With reduced motion, jumping from step 1 to 6 shows '6' at once and never counts.
        OnboardingStepProgress still(Step::language, AppLanguage::english, true);
        still.setClock(clock);
        still.setStep(Step::ready, AppLanguage::english);
        QVERIFY(!still.isCounting());
        QCOMPARE(still.labelGlyphs()[digit].size(), 1);
        QCOMPARE(still.labelGlyphs()[digit][0].character, QLatin1Char('6'));
    }

    void atmosphereMovesUnlessMotionIsReduced()
    {
        // Centres are a pair of points for each step; the pair of opacities depends only on the
        // boolean.
        QCOMPARE(OnboardingAtmosphere::centres(Step::analysis).first, QPointF(0.94, 0.48));
        QCOMPARE(OnboardingAtmosphere::centres(Step::permissions).second, QPointF(0.24, 0.06));
        QCOMPARE(OnboardingAtmosphere::opacities(false), (std::pair<qreal, qreal>{0.19, 0.21}));
        QCOMPARE(OnboardingAtmosphere::opacities(true), (std::pair<qreal, qreal>{0.13, 0.16}));

        // With reduced motion the atmosphere jumps to the new step's centres.
        OnboardingAtmosphere still(Step::language, true);
        still.setStep(Step::ready);
        QVERIFY(!still.isMoving());
        QCOMPARE(still.centres(), OnboardingAtmosphere::centres(Step::ready));

        OnboardingAtmosphere moving(Step::language, false);
        moving.setStep(Step::ready);
        QVERIFY(moving.isMoving());
        // With motion, the centres still read as the old step's right after setStep and move from
        // there.
        QCOMPARE(moving.centres(), OnboardingAtmosphere::centres(Step::language));
        // Clicks pass through the atmosphere to the widgets beneath it.
        QVERIFY(moving.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void quietButtonStates()
    {
        OnboardingQuietButton button(true);
        button.setText(QStringLiteral("Set up later"));
        QCOMPARE(button.drawnOpacity(), 1.0);
        QCOMPARE(button.textColor(), Theme::textSecondary(false));
        // A synthetic enter event sets the hover state without a real pointer.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&button, &enter);
        QVERIFY(button.isHovered());
        QCOMPARE(button.textColor(), Theme::accent());
        // Disabled: faint and secondary even under the pointer.
        button.setEnabled(false);
        // Disabled, the button is drawn at 0.45 opacity whatever the hover state.
        QCOMPARE(button.drawnOpacity(), 0.45);
        QCOMPARE(button.textColor(), Theme::textSecondary(false));
    }

    // MARK: page changes

    void pagesSlideOrSwapByMotionSetting()
    {
        // Runs once with reduced motion and once without, each over its own host and view.
        for (const bool reduce : {true, false}) {
            auto host = freshHost(Step::language);
            OnboardingView view(*host, {[] {}, {}, {}}, reduce);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            // The stored step opens directly, without a slide.
            QCOMPARE(pages(view).size(), 1);
            QVERIFY(!view.isChangingPage());

            // The new step is written to the store at once, before any slide finishes.
            find(view, "onboarding-next")->click();
            QCOMPARE(view.presentedStep(), Step::introduction);
            QCOMPARE(host->store.state().step, Step::introduction);
            // With reduced motion the swap is instant, so the slide checks in the rest of the loop
            // body are skipped.
            if (reduce) {
                QCOMPARE(pages(view).size(), 1);
                QVERIFY(!view.isChangingPage());
                continue;
            }
            // The old page is gone at once (nothing of it can be clicked); the new one shows
            // when the slide from the right ends.
            QVERIFY(view.isChangingPage());
            QVERIFY(view.movingForward());
            QCOMPARE(pages(view).size(), 1);
            QVERIFY(!pages(view).first()->isVisible());
            // The transition layer draws the slide and passes clicks through, while the new page
            // stays hidden until the slide ends.
            auto* layer = view.findChild<QWidget*>("onboarding-transition");
            QVERIFY(layer->isVisible() && layer->testAttribute(Qt::WA_TransparentForMouseEvents));
            QTRY_VERIFY(!view.isChangingPage());
            QVERIFY(pages(view).first()->isVisible());
            QVERIFY(!layer->isVisible());

            // Back slides the other way.
            find(view, "onboarding-back")->click();
            QVERIFY(view.isChangingPage());
            QVERIFY(!view.movingForward());
            QTRY_VERIFY(!view.isChangingPage());
            // Back returns to the language page, whose page name ends in 0.
            QCOMPARE(pages(view).first()->objectName(), QStringLiteral("onboarding-page-0"));
        }
    }

    // MARK: left columns

    void leftColumnsOfTheLaterSteps()
    {
        auto host = freshHost(Step::analysis);
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        const QStringList hints = texts(find<QWidget>(view, "onboarding-analysis-hints"));
        // The analysis step lists four hints, one of them about keys in the system keyring.
        QCOMPARE(hints.size(), 4);
        QVERIFY(hints.contains(QStringLiteral("Keys stay in this computer's system keyring")));
        host->current.language = AppLanguage::traditionalChinese;
        // changed makes the view redraw its left column in the new language.
        host->changed();
        QVERIFY(texts(find<QWidget>(view, "onboarding-analysis-hints")).join(QString()).contains(QString::fromUtf8("系統鑰匙環")));

        host->current.language = AppLanguage::english;
        // Moving to permissions through the store redraws the left column with the permissions
        // note.
        edit(*host, [](OnboardingState& s) { s.step = Step::permissions; });
        // Each case sets the typing preference and the mode and names the note title expected for
        // them.
        struct Case {
            bool typing;
            OperatingMode mode;
            QString title;
        };
        for (const Case& c : {Case{true, OperatingMode::inPerson, QStringLiteral("Typing first")},
                              Case{false, OperatingMode::inPerson, QStringLiteral("In-Person / Defense")},
                              Case{false, OperatingMode::remote, QStringLiteral("Remote Meeting")}}) {
            edit(*host, [&](OnboardingState& s) { s.prefersTyping = c.typing; });
            host->current.mode = c.mode;
            host->changed();
            QCOMPARE(OnboardingViewRules::permissionsNote(*host).icon,
                     c.typing ? QStringLiteral("keyboard") : c.mode == OperatingMode::inPerson ? QStringLiteral("mic") : QStringLiteral("headphones"));
            QCOMPARE(find<QLabel>(view, "onboarding-note-title")->text(), c.title);
        }

        const auto ready = OnboardingViewRules::readyNote(AppLanguage::english, QStringLiteral("⌥H"), QStringLiteral("⌃⌥Space"));
        // Each shortcut text opens its own line of the note, the floating-window one first.
        QCOMPARE(ready.detail, QStringLiteral("⌥H shows or hides the floating window. \n⌃⌥Space generates a reply from the conversation."));
    }

    // MARK: advanced panel and download summary

    void advancedPanelFrame()
    {
        // The boolean picks between saving when Done is pressed and saving each change at once.
        QCOMPARE(OnboardingAdvancedPanel::footnote(false, AppLanguage::english), QStringLiteral("Save edits before closing"));
        QCOMPARE(OnboardingAdvancedPanel::footnote(true, AppLanguage::simplifiedChinese), QStringLiteral("更改即时保存"));
        int closed = 0;
        // The callback runs when Done is pressed; closed counts the calls.
        OnboardingAdvancedPanel panel(QStringLiteral("Kib Mode"), QStringLiteral("bolt"), AppLanguage::english, false, [&] { ++closed; });
        // Forty lines overflow the 340-high scroll area, so its scroll bar gets a range.
        for (int i = 0; i < 40; ++i)
            panel.body()->addWidget(new QLabel(QStringLiteral("line %1").arg(i)));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.width(), 480);
        auto* scroll = panel.findChild<QScrollArea*>("onboarding-panel-scroll");
        QCOMPARE(scroll->height(), 340);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);  // the long body scrolls
        QCOMPARE(panel.findChild<QLabel*>("onboarding-panel-footnote")->text(), QStringLiteral("Save edits before closing"));
        auto* done = panel.findChild<QPushButton*>("onboarding-panel-done");
        done->click();
        QCOMPARE(closed, 1);
        // Done is the default button beside the focus: the window it opens in presses it on a
        // Return that no control inside uses (tst_guidekeys_x11).
        QVERIFY(done->isDefault());
    }

    void downloadSummaryRows()
    {
        // The boolean picks the wording that sends the user to Ruvi when nothing needs
        // downloading.
        QCOMPARE(OnboardingDownloadSummary::emptyText(true, AppLanguage::english), QStringLiteral("No download needed · verify Ruvi next"));
        QCOMPARE(OnboardingDownloadSummary::emptyText(false, AppLanguage::english), QStringLiteral("No downloads needed for this setup"));
        Resource sized{K::embedding, QStringLiteral("BGE-M3"), 2'345'678, S::download};
        // 2,345,678 bytes shows in decimal megabytes to two places: 2.345678 rounds to 2.35 MB,
        // while the tooltip gives the exact count.
        QCOMPARE(OnboardingDownloadSummary::sizeText(sized, AppLanguage::english), QStringLiteral("2.35 MB"));
        QCOMPARE(OnboardingDownloadSummary::sizeTooltip(sized, AppLanguage::english),
                 QStringLiteral("Full resource size: 2345678 bytes (pinned manifest)"));
        // With no size known, both the text and the tooltip say so instead of showing a number.
        Resource unknown{K::embedding, QStringLiteral("X"), std::nullopt, S::download};
        QCOMPARE(OnboardingDownloadSummary::sizeText(unknown, AppLanguage::simplifiedChinese), QStringLiteral("大小未知"));
        QCOMPARE(OnboardingDownloadSummary::sizeTooltip(unknown, AppLanguage::english), QStringLiteral("The complete resource size is not available."));
        // Only moving resources carry a status word.
        for (S status : {S::downloading, S::queued, S::verifying})
            QVERIFY(!OnboardingDownloadSummary::statusWord(status, AppLanguage::english).isEmpty());
        for (S status : {S::installed, S::ready, S::downloadFailed, S::download})
            QVERIFY(OnboardingDownloadSummary::statusWord(status, AppLanguage::english).isEmpty());
        // Background names are joined with the ideographic comma even in English; an empty list
        // gives empty text.
        QCOMPARE(OnboardingDownloadSummary::backgroundText({QStringLiteral("A"), QStringLiteral("B")}, AppLanguage::english),
                 QString::fromUtf8("Also preparing in the background: A、B"));
        QVERIFY(OnboardingDownloadSummary::backgroundText({}, AppLanguage::english).isEmpty());
    }

    // MARK: detected capabilities

    void quickStartNote()
    {
        auto host = freshHost();
        host->current.listeningService = ListeningService::zipformer;
        host->current.automaticSuggestions = true;
        // With Ruvi unsupported and automatic suggestions on, the snapshot lists at least two
        // unavailable features, speech recognition first.
        host->held.ruviState = RuviRuntimeStatus::unsupported;
        OnboardingSetupSnapshot setup = OnboardingSetup::snapshot(*host);
        const QList<OnboardingSetupSnapshot::Feature> missing = setup.unavailableFeatures();
        QVERIFY(missing.size() >= 2);
        const QString english = OnboardingDetectedModelsView::quickStartDetail(setup, AppLanguage::english);
        QVERIFY(english.startsWith(QStringLiteral("Not ready yet: Speech recognition, ")));
        QVERIFY(english.endsWith(QStringLiteral(". Continue with typed questions and available capabilities; finish setup in Settings later.")));
        const QString chinese = OnboardingDetectedModelsView::quickStartDetail(setup, AppLanguage::simplifiedChinese);
        QVERIFY(chinese.startsWith(QStringLiteral("暂不可用：语音识别、")));

        // One missing feature: no separator.
        host->held.installed = {K::terminologySpeech};
        host->held.speechRuntime = CapabilityRuntimeState::ready;
        setup = OnboardingSetup::snapshot(*host);
        if (setup.unavailableFeatures().size() == 1) {
            const QString one = OnboardingDetectedModelsView::quickStartDetail(setup, AppLanguage::english);
            QVERIFY(!one.contains(QStringLiteral(", ")));
        }
        // Nothing missing.
        host->current.automaticSuggestions = false;
        setup = OnboardingSetup::snapshot(*host);
        QVERIFY(setup.unavailableFeatures().isEmpty());
        QCOMPARE(OnboardingDetectedModelsView::quickStartDetail(setup, AppLanguage::english),
                 QStringLiteral("Continue with installed capabilities; models are verified when loaded. You can add optional models in Settings."));

        // The pane follows the snapshot: a disabled capability says so under its badge.
        OnboardingDetectedModelsView pane(*host);
        QVERIFY(texts(&pane).contains(QStringLiteral("Not enabled")));
        QCOMPARE(pane.findChildren<OnboardingCapabilityBadge*>().size(), setup.capabilities.size());
    }

    // MARK: recommendation card

    void recommendationCardChoices()
    {
        auto host = freshHost();
        host->held.installed = {K::terminologySpeech};
        // apply puts the recommended setup in place with the speech model already installed, so
        // nothing differs and Restore stays off.
        OnboardingSetup::apply(*host);
        QVERIFY(!OnboardingRecommendationView::restoreEnabled(*host));  // matches, no manual choice
        QCOMPARE(OnboardingRecommendationView::detailLine(*host), QStringLiteral("Recommended: Zipformer · Local · low latency · no ASR fee"));

        // A manual engine, even the recommended one, offers Restore.
        OnboardingSetup::selectSpeech(*host, ListeningService::zipformer);
        QVERIFY(OnboardingRecommendationView::restoreEnabled(*host));
        QCOMPARE(OnboardingRecommendationView::detailLine(*host), QStringLiteral("Manual: Zipformer · tap a recommendation to restore"));
        // restore clears the manual-selection flag, putting the recommendation back in charge.
        OnboardingRecommendationView::restore(*host);
        QVERIFY(!host->store.state().speechManuallySelected.value_or(false));

        // Choosing a multilingual meeting moves speech to OpenAI, which the detail line reports as
        // online with fees.
        OnboardingRecommendationView::chooseScenario(*host, OnboardingSpeechScenario::multilingualMeeting);
        QCOMPARE(host->store.state().speechScenario, OnboardingSpeechScenario::multilingualMeeting);
        QCOMPARE(host->current.listeningService, ListeningService::openAI);
        QVERIFY(OnboardingRecommendationView::detailLine(*host).endsWith(QStringLiteral("Online · usage fees")));

        OnboardingRecommendationView::chooseKnowledge(*host, true);
        QCOMPARE(host->store.state().knowledgeRequested, true);
        QVERIFY(host->store.state().wantsKnowledge);
        // Saved, not only published.
        QCOMPARE(OnboardingState::load(*m_defaults, false).wantsKnowledge, true);

        // Busy: every segment and Restore wait, and the choices change nothing.
        host->held.downloading = K::embedding;
        // Built after downloading is set, so every button reads the busy state when made.
        OnboardingRecommendationView card(*host);
        for (QPushButton* button : card.findChildren<QPushButton*>())
            QVERIFY(!button->isEnabled());
        OnboardingRecommendationView::chooseKnowledge(*host, false);
        QVERIFY(host->store.state().wantsKnowledge);

        // The width is 132 for English and 84 for Chinese; with the system language the first
        // preferred locale decides and an empty list gives the English width, while an explicit
        // language ignores the locale list.
        QCOMPARE(OnboardingRecommendationView::labelWidth(AppLanguage::english, {}), 132);
        QCOMPARE(OnboardingRecommendationView::labelWidth(AppLanguage::system, {}), 132);
        QCOMPARE(OnboardingRecommendationView::labelWidth(AppLanguage::system, {QStringLiteral("zh-Hant-TW")}), 84);
        QCOMPARE(OnboardingRecommendationView::labelWidth(AppLanguage::simplifiedChinese, {QStringLiteral("en-US")}), 84);
    }

    void scenarioDefaultsToMixed()
    {
        auto host = freshHost();
        OnboardingRecommendationView card(*host);
        auto* first = card.findChild<QPushButton*>("onboarding-speech-scenario-0");
        // A fresh host's card has the first segment, Chinese + English, checked; clicking the
        // second stores single-language.
        QVERIFY(first && first->isChecked());
        QCOMPARE(first->text(), QStringLiteral("Chinese + English"));
        card.findChild<QPushButton*>("onboarding-speech-scenario-1")->click();
        QCOMPARE(host->store.state().speechScenario, OnboardingSpeechScenario::singleLanguage);
    }

    // MARK: models page panels

    // The speech and knowledge cards have an Advanced link, named after their card; the Kib
    // card has none. Its panel, shown when the page holds it, survives redraws.
    void kibCardHasNoLinkAndItsPanelSurvivesRedraws()
    {
        auto host = freshHost();
        host->current.listeningService = ListeningService::zipformer;
        // Not installed with a known download size makes the Kib panel show its size line,
        // 2,500,000 bytes read as 2.50 MB.
        host->held.ruviState = RuviRuntimeStatus::notInstalled;
        host->held.ruviDownloadBytes = 2'500'000;
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        QVERIFY(!view.findChild<QPushButton*>(QStringLiteral("onboarding-advanced-kib")));
        const QList<std::pair<const char*, QString>> links{{"onboarding-advanced-speech", QStringLiteral("Live transcription advanced settings")},
                                                           {"onboarding-advanced-knowledge", QStringLiteral("Knowledge retrieval advanced settings")}};
        for (const auto& [id, name] : links)
            QCOMPARE(find(view, id)->accessibleName(), name);
        // The Kib card has no link, so the panel is opened by emitting the models view's request
        // with the Kib panel's index.
        Q_EMIT view.findChild<OnboardingModelsView*>()->panelRequested(int(OnboardingDetailRules::Panel::kib));
        QTRY_VERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
        auto* panel = find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel");
        QCOMPARE(panel->findChild<QLabel*>("onboarding-panel-title")->text(), QStringLiteral("Kib Mode"));
        QVERIFY(texts(panel).contains(QStringLiteral("Initial download: 2.50 MB, including the model and runtime. Cached files reduce repeat downloads.")));

        // A change inside redraws the page; the panel stays open.
        auto* automatic = find<TrailingSwitch>(view, "onboarding-kib-detail");
        QVERIFY(automatic->isEnabled());
        automatic->setChecked(!host->current.automaticSuggestions);
        QTRY_VERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel") != panel);
        QVERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));

        // Done closes it.
        find(view, "onboarding-panel-done")->click();
        QTRY_VERIFY(!find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));

        // Leaving the step discards an open panel.
        find(view, "onboarding-advanced-knowledge")->click();
        QTRY_VERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
        // Back then Next returns to the models step; the knowledge panel opened before leaving is
        // gone.
        find(view, "onboarding-back")->click();
        find(view, "onboarding-next")->click();
        QCOMPARE(view.presentedStep(), Step::models);
        QVERIFY(!find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
    }

    void speechPanelEngineChoice()
    {
        auto host = freshHost();
        host->current.listeningService = ListeningService::zipformer;
        // Without an on-device transcriber, the Apple entry stays in the engine list but cannot be
        // chosen.
        host->held.appleAvailable = false;
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        find(view, "onboarding-advanced-speech")->click();
        QTRY_VERIFY(find<QComboBox>(view, "onboarding-speech-provider"));
        auto* engine = find<QComboBox>(view, "onboarding-speech-provider");
        auto* model = qobject_cast<QStandardItemModel*>(engine->model());
        const int apple = engine->findData(int(ListeningService::apple));
        QVERIFY(!(model->item(apple)->flags() & Qt::ItemIsEnabled));  // no on-device transcriber here
        QVERIFY(!texts(&view).contains(QStringLiteral("Finish or cancel preparation before changing services.")));

        const int paraformer = engine->findData(int(ListeningService::paraformer));
        // setCurrentIndex does not emit activated, so the test emits it as a user's choice would.
        engine->setCurrentIndex(paraformer);
        Q_EMIT engine->activated(paraformer);
        QCOMPARE(host->current.listeningService, ListeningService::paraformer);
        QCOMPARE(host->store.state().speechManuallySelected, true);
        QTRY_COMPARE(find<QLabel>(view, "onboarding-speech-name")->text(), QStringLiteral("Paraformer · local"));
        QVERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));

        // Choosing OpenAI puts the key button in the row; it replaces the detail panel.
        const int cloud = find<QComboBox>(view, "onboarding-speech-provider")->findData(int(ListeningService::openAI));
        Q_EMIT find<QComboBox>(view, "onboarding-speech-provider")->activated(cloud);
        QTRY_VERIFY(find<QComboBox>(view, "live-speech-language"));
        find(view, "onboarding-cloud-key")->click();
        QTRY_COMPARE(find<QLabel>(view, "onboarding-panel-title")->text(), QStringLiteral("OpenAI key"));
        // The key panel takes the place of the speech panel, so only one advanced panel exists.
        QCOMPARE(view.findChildren<OnboardingAdvancedPanel*>().size(), 1);

        // A running download freezes the engine and says why; the key button stays usable.
        host->held.downloading = K::embedding;
        // Closing and reopening builds the speech panel with the download already running.
        find(view, "onboarding-panel-done")->click();
        QTRY_VERIFY(!find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
        find(view, "onboarding-advanced-speech")->click();
        QTRY_VERIFY(find<QComboBox>(view, "onboarding-speech-provider"));
        QVERIFY(!find<QComboBox>(view, "onboarding-speech-provider")->isEnabled());
        QVERIFY(texts(&view).contains(QStringLiteral("Finish or cancel preparation before changing services.")));
        QVERIFY(find(view, "onboarding-cloud-key")->isEnabled());
        // Listening disables the key button.
        host->running = true;
        host->changed();
        QVERIFY(!find(view, "onboarding-cloud-key")->isEnabled());
    }

    void appleSpeechBlock()
    {
        auto host = freshHost();
        host->current.listeningService = ListeningService::apple;
        host->current.appleSpeechLanguage = AppleSpeechLanguage::english;
        // Not examined yet: no download button.
        QVERIFY(!OnboardingDetailRules::showsAppleDownload(*host));
        host->held.appleChecked = true;
        QVERIFY(OnboardingDetailRules::showsAppleDownload(*host));
        QVERIFY(!OnboardingDetailRules::appleDownloadEnabled(*host));  // no transcriber on this system
        host->held.appleAvailable = true;
        QVERIFY(OnboardingDetailRules::appleDownloadEnabled(*host));
        // Mock mode also keeps the Apple download disabled.
        host->mock = true;
        QVERIFY(!OnboardingDetailRules::appleDownloadEnabled(*host));
        host->mock = false;

        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        find(view, "onboarding-advanced-speech")->click();
        QTRY_VERIFY(find(view, "onboarding-apple-download"));
        find(view, "onboarding-apple-download")->click();
        QCOMPARE(host->appleInstalls, QList<AppleSpeechLanguage>{AppleSpeechLanguage::english});
        // Counted from the current size, so only this click is measured.
        const int refreshes = host->appleRefreshes.size();
        find(view, "onboarding-apple-refresh")->click();
        QCOMPARE(host->appleRefreshes.size(), refreshes + 1);

        // While busy, the download button gives way to a cancel button.
        host->held.appleBusy = true;
        host->changed();
        QVERIFY(!find(view, "onboarding-apple-download"));
        find(view, "onboarding-apple-cancel")->click();
        QCOMPARE(host->appleCancels, 1);

        // A stored Apple choice on a system without the recogniser: one plain line, and no
        // language, download or retry that could never work.
        host->held.appleAvailable = false;
        host->held.appleBusy = false;
        host->held.appleFailed = true;
        // refresh redraws directly, without a changed notification.
        view.refresh();
        QTRY_VERIFY(texts(&view).contains(QStringLiteral("Apple speech is not available on this system.")));
        for (const char* name : {"onboarding-apple-download", "onboarding-apple-refresh", "onboarding-apple-cancel",
                                 "onboarding-recognition-language"})
            QVERIFY2(!find(view, name), name);
        QVERIFY(!texts(&view).contains(QStringLiteral("Language download failed. Retry when the network is available.")));
        // ...and the engine guide, folded under the choice, recommends one that works here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // pages replaced meanwhile
        auto* fold = find<QToolButton>(view, "onboarding-engine-guide");
        QVERIFY(fold);
        // The guide sits under the fold's parent and starts folded away.
        auto* guide = fold->parentWidget()->findChild<SpeechSelectionGuide*>(QStringLiteral("speech-selection-guide"));
        QVERIFY(guide);
        QVERIFY(!guide->isVisibleTo(&view));
        fold->click();
        QVERIFY(guide->isVisibleTo(&view));
        QVERIFY(texts(guide).contains(QStringLiteral("Choose for your conversation")));
        // No recommendation line in the guide names Apple, which cannot run on this system.
        QVERIFY(!texts(guide).join(QLatin1Char('\n')).contains(QStringLiteral(": Apple")));
    }

    void modelStatusLine_data()
    {
        QTest::addColumn<int>("line");
        // Each row pairs the expected line with a function that prepares the host for it.
        QTest::addColumn<std::function<void(test::FakeOnboardingHost&)>>("setup");
        using F = std::function<void(test::FakeOnboardingHost&)>;
        QTest::newRow("downloading") << int(Line::downloading) << F([](auto& h) { h.held.downloading = K::terminologySpeech; });
        // Queued while another kind downloads, even after an earlier failure.
        QTest::newRow("queued after failure") << int(Line::queued) << F([](auto& h) {
            h.held.downloading = K::embedding;
            h.held.queued = {K::terminologySpeech};
            h.work.modelFailures.insert(K::terminologySpeech, QStringLiteral("The download failed."));
        });
        QTest::newRow("failed") << int(Line::failed) << F([](auto& h) {
            h.work.modelFailures.insert(K::terminologySpeech, QStringLiteral("The download failed."));
        });
        // A failed memory-stage health result outranks the installed state.
        QTest::newRow("self-check beats installed") << int(Line::checked) << F([](auto& h) {
            h.held.installed = {K::terminologySpeech};
            LocalModelHealth health;
            health.stage = LocalModelHealth::Stage::memory;
            h.work.health.insert(K::terminologySpeech, health);
        });
        QTest::newRow("installed") << int(Line::installed) << F([](auto& h) { h.held.installed = {K::terminologySpeech}; });
        QTest::newRow("nothing") << int(Line::none) << F([](auto&) {});
    }

    void modelStatusLine()
    {
        QFETCH(int, line);
        QFETCH(std::function<void(test::FakeOnboardingHost&)>, setup);
        auto host = freshHost();
        host->current.listeningService = ListeningService::zipformer;
        setup(*host);
        // The rule is checked first, then the panel must offer the controls that match that line.
        QCOMPARE(int(OnboardingDetailRules::modelLine(*host, K::terminologySpeech)), line);

        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        find(view, "onboarding-advanced-speech")->click();
        QTRY_VERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
        switch (Line(line)) {
        case Line::downloading:
            find(view, "onboarding-model-cancel")->click();
            QCOMPARE(host->modelCancels, 1);
            break;
        case Line::queued:
            find(view, "onboarding-model-cancel-queued")->click();
            QCOMPARE(host->modelCancels, 1);
            break;
        case Line::failed:
            QVERIFY(texts(&view).contains(QStringLiteral("The download failed.")));
            find(view, "onboarding-model-retry")->click();
            // Retry enqueues only the failed model, as a single batch.
            QCOMPARE(host->enqueued, (QList<QList<K>>{{K::terminologySpeech}}));
            break;
        case Line::checked:
            QCOMPARE(find<QLabel>(view, "onboarding-model-health")->text(), QStringLiteral("Self-check failed"));
            QVERIFY(texts(&view).contains(QStringLiteral("Open Settings → Services for self-check and diagnostics.")));
            break;
        case Line::installed:
            QVERIFY(find<QLabel>(view, "onboarding-model-installed"));
            break;
        case Line::none:
            QVERIFY(!find(view, "onboarding-model-retry") && !find(view, "onboarding-model-cancel"));
            break;
        }
    }

    // The transfer line as the panel shows it breaks where the label is too narrow, but never
    // inside a quantity: no width leaves "s" of "MB/s" alone on a line or parts a number from
    // its unit.
    void transferLineKeepsItsUnitsWhole_data()
    {
        QTest::addColumn<QString>("transfer");
        QTest::addColumn<QStringList>("quantities");
        QTest::newRow("megabytes") << QStringLiteral("sherpa-onnx-zipformer.tar.bz2 · huggingface.co · 120.3 MB · 3.20 MB/s")
                                   << QStringList{QStringLiteral("120.3 MB"), QStringLiteral("3.20 MB/s")};
        QTest::newRow("kilobytes") << QStringLiteral("tokens.txt · hf-mirror.com · 0.1 MB · 85 KB/s")
                                   << QStringList{QStringLiteral("0.1 MB"), QStringLiteral("85 KB/s")};
    }
    void transferLineKeepsItsUnitsWhole()
    {
        QFETCH(QString, transfer);
        QFETCH(QStringList, quantities);
        auto host = freshHost();
        host->current.listeningService = ListeningService::zipformer;
        host->held.downloading = K::terminologySpeech;
        host->work.modelMessage = QStringLiteral("Downloading local model…");
        host->work.modelProgress = 0.42;
        host->work.modelTransfer = transfer;
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        find(view, "onboarding-advanced-speech")->click();
        QTRY_VERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
        QLabel* line = nullptr;
        for (QLabel* label : view.findChildren<QLabel*>(QStringLiteral("onboarding-detail-note")))
            if (label->property("onboardingWork").toString() == QLatin1String("modelTransfer"))
                line = label;
        QVERIFY(line);
        QVERIFY(line->wordWrap());
        const QString shown = line->text();
        // Where each quantity stands in the shown text (its space may be a no-break one, its
        // slash followed by a word joiner): the first character and the one after it.
        QList<std::pair<qsizetype, qsizetype>> spans;
        for (const QString& quantity : quantities) {
            // The quantity is escaped as a regular expression, then each space may also match a
            // no-break space and each slash may be followed by a word joiner.
            QString pattern = QRegularExpression::escape(quantity);
            pattern.replace(QStringLiteral("\\ "), QStringLiteral("[ \\x{00A0}]"));
            pattern.replace(QStringLiteral("\\/"), QStringLiteral("/\\x{2060}?"));
            const QRegularExpressionMatch match = QRegularExpression(pattern).match(shown);
            QVERIFY2(match.hasMatch(), qPrintable(pattern));
            spans.append({match.capturedStart(), match.capturedEnd()});
        }
        // Lays the text out at every width from 40 to 600 in the label's font; a row starting
        // strictly inside a quantity's span means a break within it.
        for (int width = 40; width <= 600; ++width) {
            QTextLayout layout(shown, line->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(width);
                for (const auto& [start, end] : spans)
                    QVERIFY2(row.textStart() <= start || row.textStart() >= end,
                             qPrintable(QStringLiteral("width %1 breaks at %2 of %3").arg(width).arg(row.textStart()).arg(shown)));
            }
            // endLayout closes each width's pass before the next one builds a fresh layout.
            layout.endLayout();
        }
    }

    // A running download's bar and transfer line move with the host's reports, on the page
    // already shown (the open panel stays); a failure replaces them with the retry.
    void downloadProgressMovesInThePanel()
    {
        auto host = freshHost();
        host->current.listeningService = ListeningService::zipformer;
        host->held.downloading = K::terminologySpeech;
        host->work.modelMessage = QStringLiteral("Downloading local model…");
        host->work.modelProgress = 0.25;
        host->work.modelTransfer = QStringLiteral("12 MB of 48 MB");
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        find(view, "onboarding-advanced-speech")->click();
        QTRY_VERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
        QPointer<OnboardingAdvancedPanel> panel = find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel");
        auto* bar = find<QProgressBar>(view, "onboarding-progress-indicator");
        QVERIFY(bar);
        // The bar's value is progress times 1000: 0.25 gives 250.
        QCOMPARE(bar->value(), 250);
        // unitsKeptWhole gives the transfer text as the label shows it, with its spaces and
        // slashes protected.
        QVERIFY(texts(&view).contains(text::unitsKeptWhole(QStringLiteral("12 MB of 48 MB"))));

        host->work.modelProgress = 0.5;
        host->work.modelTransfer = QStringLiteral("24 MB of 48 MB");
        host->changed();
        // The same bar object is updated in place rather than rebuilt.
        QCOMPARE(find<QProgressBar>(view, "onboarding-progress-indicator"), bar);
        QCOMPARE(bar->value(), 500);
        QVERIFY(texts(&view).contains(text::unitsKeptWhole(QStringLiteral("24 MB of 48 MB"))));
        QCOMPARE(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"), panel.data());

        // Clearing the download and recording a failure replaces the bar with a retry button while
        // the panel stays open.
        host->held.downloading.reset();
        host->held.failedDownloads.insert(K::terminologySpeech);
        host->work.modelFailures.insert(K::terminologySpeech, QStringLiteral("The download failed."));
        host->changed();
        QTRY_VERIFY(find(view, "onboarding-model-retry"));
        QVERIFY(!find<QProgressBar>(view, "onboarding-progress-indicator"));
        QVERIFY(find<OnboardingAdvancedPanel>(view, "onboarding-advanced-panel"));
    }

    void retryWaitsInMockAndAdviceFollowsTheScript()
    {
        auto host = freshHost();
        host->work.modelFailures.insert(K::embedding, QStringLiteral("x"));
        host->mock = true;
        // In mock mode retry is disabled, and calling it anyway enqueues nothing.
        QVERIFY(!OnboardingDetailRules::retryEnabled(*host));
        OnboardingDetailRules::retry(*host, K::embedding);
        QVERIFY(host->enqueued.isEmpty());

        LocalModelHealth health;
        health.stage = LocalModelHealth::Stage::ready;
        host->work.health.insert(K::embedding, health);
        // With the system language the advice follows the preferred locales: none gives
        // advice(true), Simplified Chinese advice(false), and Traditional Chinese the simplified
        // advice converted, or unchanged when conversion yields nothing.
        host->current.language = AppLanguage::system;
        QCOMPARE(OnboardingDetailRules::healthAdvice(*host, K::embedding, {}), health.advice(true));
        QCOMPARE(OnboardingDetailRules::healthAdvice(*host, K::embedding, {QStringLiteral("zh-CN")}), health.advice(false));
        const QString traditional = OnboardingDetailRules::healthAdvice(*host, K::embedding, {QStringLiteral("zh-Hant-TW")});
        QCOMPARE(traditional, traditionalFromSimplified(health.advice(false)).value_or(health.advice(false)));
    }

    void knowledgePanel()
    {
        auto host = freshHost();
        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        find(view, "onboarding-advanced-knowledge")->click();
        QTRY_VERIFY(find<TrailingSwitch>(view, "onboarding-knowledge-detail"));
        // Off: only the switch and the import note.
        QVERIFY(!find<QComboBox>(view, "onboarding-knowledge-service"));
        // Switching knowledge on sets wantsKnowledge at once and redraws to show the service
        // choice with local embeddings selected.
        find<TrailingSwitch>(view, "onboarding-knowledge-detail")->setChecked(true);
        QVERIFY(host->store.state().wantsKnowledge);
        QTRY_VERIFY(find<QComboBox>(view, "onboarding-knowledge-service"));
        QCOMPARE(host->current.embeddingService, EmbeddingService::local);  // switching on selects local embeddings
        QTRY_VERIFY(texts(&view).contains(QStringLiteral("Embeddings and retrieval run on this computer.")));
        QVERIFY(find<OnboardingCapabilityBadge>(view, "onboarding-model-badge"));

        auto* service = find<QComboBox>(view, "onboarding-knowledge-service");
        // Choosing OpenAI swaps the model badge for a key button and a note about fees.
        Q_EMIT service->activated(service->findData(int(EmbeddingService::openAI)));
        QCOMPARE(host->current.embeddingService, EmbeddingService::openAI);
        QTRY_VERIFY(find(view, "onboarding-cloud-key"));
        QVERIFY(!find<OnboardingCapabilityBadge>(view, "onboarding-model-badge"));
        QVERIFY(texts(&view).contains(QStringLiteral("Indexing sends extracted document text to OpenAI and incurs API fees.")));
    }

    void kibPanelRuntimeBlocks()
    {
        using B = OnboardingDetailRules::RuviBlock;
        auto host = freshHost();
        host->current.listeningService = ListeningService::zipformer;
        // Maps each runtime state to the block the panel shows: installing and loading are busy,
        // failed and installed show a message, unsupported has its own block, and notInstalled and
        // ready show the size.
        const QList<std::pair<RuviRuntimeStatus, B>> table{
            {RuviRuntimeStatus::installing, B::busy}, {RuviRuntimeStatus::loading, B::busy},
            {RuviRuntimeStatus::failed, B::message}, {RuviRuntimeStatus::installed, B::message},
            {RuviRuntimeStatus::unsupported, B::unsupported}, {RuviRuntimeStatus::notInstalled, B::size},
            {RuviRuntimeStatus::ready, B::size}};
        for (const auto& [state, block] : table) {
            host->held.ruviState = state;
            QCOMPARE(OnboardingDetailRules::ruviBlock(*host), block);
        }
        // 2,500,000 bytes reads as 2.50 MB, 999 stays in bytes, and an unknown size gives a fixed
        // sentence with no number.
        QCOMPARE(OnboardingDetailRules::ruviSizeLine(2'500'000, AppLanguage::english).left(26), QStringLiteral("Initial download: 2.50 MB,"));
        QVERIFY(OnboardingDetailRules::ruviSizeLine(999, AppLanguage::simplifiedChinese).startsWith(QStringLiteral("首次下载 999 B")));
        QCOMPARE(OnboardingDetailRules::ruviSizeLine(std::nullopt, AppLanguage::english), QStringLiteral("Ruvi includes the model and an isolated runtime."));

        host->work.ruviMessage = QStringLiteral("Loading Ruvi");
        QCOMPARE(OnboardingDetailRules::ruviBusyLine(*host), QStringLiteral("Loading Ruvi"));
        // Once a transfer line is set, it takes the place of the message.
        host->work.ruviTransfer = QStringLiteral("1.0 MB / 2.0 MB");
        QCOMPARE(OnboardingDetailRules::ruviBusyLine(*host), QStringLiteral("1.0 MB / 2.0 MB"));

        host->held.ruviState = RuviRuntimeStatus::failed;
        // For a failed runtime, the button title depends on whether the runtime is installed: load
        // and verify, or download again.
        host->held.ruviInstalled = true;
        QCOMPARE(OnboardingDetailRules::ruviPrepareTitle(*host), QStringLiteral("Load and verify"));
        host->held.ruviInstalled = false;
        QCOMPARE(OnboardingDetailRules::ruviPrepareTitle(*host), QStringLiteral("Retry download"));

        OnboardingView view(*host, {[] {}, {}, {}}, true);
        view.show();
        // Opened through the models view's request because the Kib card has no link.
        Q_EMIT view.findChild<OnboardingModelsView*>()->panelRequested(int(OnboardingDetailRules::Panel::kib));
        QTRY_VERIFY(find(view, "onboarding-ruvi-prepare"));
        find(view, "onboarding-ruvi-prepare")->click();
        QCOMPARE(host->ruviPreparations, 1);

        // While installing, the panel shows the Kib badge and a cancel button.
        host->held.ruviState = RuviRuntimeStatus::installing;
        host->changed();
        QVERIFY(find<OnboardingCapabilityBadge>(view, "onboarding-kib-badge"));
        find(view, "onboarding-ruvi-cancel")->click();
        QCOMPARE(host->ruviCancels, 1);

        // Where the runtime cannot run, one plain line says so of this system.
        host->held.ruviState = RuviRuntimeStatus::unsupported;
        host->changed();
        QTRY_VERIFY(texts(&view).contains(QStringLiteral("Not available on this system. Use manual replies on this computer.")));
        // No text shown may name a platform or a chip, only this system.
        for (const QString& text : texts(&view))
            QVERIFY2(!text.contains(QStringLiteral("macOS")) && !text.contains(QStringLiteral("Apple Silicon")), qPrintable(text));

        // Cloud speech detects questions itself: no badge, no runtime, the switch usable.
        host->held.ruviState = RuviRuntimeStatus::unsupported;
        host->current.listeningService = ListeningService::openAI;
        host->changed();
        QVERIFY(!find<OnboardingCapabilityBadge>(view, "onboarding-kib-badge"));
        QVERIFY(find<TrailingSwitch>(view, "onboarding-kib-detail")->isEnabled());
        QVERIFY(texts(&view).contains(QStringLiteral("The cloud speech service detects questions. No local Ruvi download is needed.")));
    }
};

QTEST_MAIN(OnboardingPanelsTest)
#include "tst_onboardingpanels.moc"
