// The overlay content's rules as tables: the heights it reports to the panel, the answer
// list's follow state, the header's texts and shown rows, and what the first-use tips say.
#include "overlay/OverlayFirstUseTip.h"
#include "overlay/OverlayViewRules.h"

#include <QTest>

#include <limits>

using namespace cw;
using namespace cw::OverlayViewRules;
using Step = OverlayTourState::Step;

// Table-driven checks of the OverlayViewRules helpers and the OverlayFirstUseTip texts. Each slot
// calls plain functions or small state objects and compares the results, with no window involved.
class OverlayViewRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Heights must report the minimum before the content height. Measurements it rejects must
    // return false and leave both callbacks silent.
    void heightsReportMinimumFirstAndIgnoreSmallOrInvalidMeasurements()
    {
        Heights heights;
        // Each report is tagged 'm' for onMinimumHeight or 'c' for onContentHeight, so the list
        // records both the order and the values.
        QList<std::pair<char, qreal>> reports;
        heights.onMinimumHeight = [&](qreal h) { reports.append({'m', h}); };
        heights.onContentHeight = [&](qreal h) { reports.append({'c', h}); };
        // Before any measurement, report() sends the starting heights: minimum 462 first, then
        // content 462.
        heights.report();
        QCOMPARE(reports, (QList<std::pair<char, qreal>>{{'m', 462}, {'c', 462}}));
        reports.clear();

        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        const qreal inf = std::numeric_limits<qreal>::infinity();
        // Zero, a negative value, 368.5 and 367.5 are all rejected. Since 368.6 is accepted below,
        // the cut between 368.5 and 368.6 pins where a chrome change starts to count.
        for (qreal ignored : {0.0, -5.0, 368.5, 367.5})
            QVERIFY2(!heights.measureChrome(ignored), qPrintable(QString::number(ignored)));
        // Answer heights that are zero, negative, NaN, infinite or 56.4 must all be refused
        // without reporting anything.
        for (qreal ignored : {0.0, -1.0, nan, inf, 56.4})
            QVERIFY(!heights.measureAnswers(ignored));
        QVERIFY(reports.isEmpty());

        // An accepted chrome measurement reports at once: two reports, the minimum first, at the
        // chrome height plus 94.
        QVERIFY(heights.measureChrome(368.6));
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.at(0).first, 'm');
        QCOMPARE(reports.at(0).second, 368.6 + 94);

        // A short answer list still leaves the least answer area; a tall one adds its height.
        QVERIFY(heights.measureChrome(300));
        // With 30 the content stays at 300 + 94, so content and minimum are equal while the list
        // is short.
        QVERIFY(heights.measureAnswers(30));
        QCOMPARE(heights.content(), 300.0 + 94);
        QCOMPARE(heights.minimum(), 300.0 + 94);
        // Only content() grows for a tall list: 400 gives 300 + 438 = 738.
        QVERIFY(heights.measureAnswers(400));
        QCOMPARE(heights.content(), 300.0 + 438);
    }

    // Settings below 11 rise to 11, those above 28 fall to 28, and 15 passes through. NaN or
    // infinity fall back to 14.
    void answerFontSizeIsClamped()
    {
        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        const QList<std::pair<qreal, qreal>> cases{{8, 11}, {40, 28}, {15, 15}, {nan, 14},
                                                   {std::numeric_limits<qreal>::infinity(), 14}};
        for (auto [setting, shown] : cases)
            QCOMPARE(answerFontSize(setting), shown);
    }

    // Each case starts from a state, feeds one observe() call and checks followsLatest. Every
    // observation must also store the offset and viewport height it saw.
    void scrollStateFollowsTheRules()
    {
        struct Case {
            const char* name;
            ConversationScrollState start;
            qreal offset, distance;
            std::optional<qreal> viewport;
            bool follows;
        };
        // settled has seen offset 200 in a 300-high viewport, so each case's offset is compared
        // against 200 and its viewport against 300.
        ConversationScrollState settled;
        settled.lastOffset = 200;
        settled.lastViewportHeight = 300;
        // Worked thresholds: offset 199 is an upward move of 1 and keeps following, while 198.5
        // (1.5 up) stops. A viewport of 300.6 differs by 0.6 and counts as a resize, so the drop
        // to 150 keeps following. A distance of 24 follows despite the jump.
        const QList<Case> cases{
            {"up by exactly 1 keeps following", settled, 199, 100, 300, true},
            {"up by 1.5 stops following", settled, 198.5, 100, 300, false},
            {"the first report never stops following", ConversationScrollState(), 0, 100, 300, true},
            {"a viewport change of more than 0.5 is a resize", settled, 150, 100, 300.6, true},
            {"a viewport change of 0.5 is not", settled, 150, 100, 300.5, false},
            {"no viewport height: the upward test applies", settled, 150, 100, std::nullopt, false},
            {"within 24 of the bottom always follows", settled, 150, 24, 300, true},
            {"24.5 from the bottom does not", settled, 150, 24.5, 300, false},
        };
        // The start state is copied per case, so the shared settled value is never changed.
        for (const Case& c : cases) {
            ConversationScrollState state = c.start;
            state.observe(c.offset, c.distance, c.viewport);
            QVERIFY2(state.followsLatest == c.follows, c.name);
            QCOMPARE(state.lastOffset, c.offset);
            // lastViewportHeight is an optional, so a nullopt viewport must be stored as nullopt
            // rather than keeping the earlier 300.
            QCOMPARE(state.lastViewportHeight, c.viewport);
        }
        // jumpToLatest turns following back on but leaves lastOffset at 40.
        ConversationScrollState stopped(false);
        stopped.lastOffset = 40;
        stopped.jumpToLatest();
        QVERIFY(stopped.followsLatest);
        QCOMPARE(stopped.lastOffset, 40.0);
        // The first argument selects the variant with a note before the jump text, checked here in
        // Chinese.
        QCOMPARE(jumpTitle(false, AppLanguage::english), QStringLiteral("Jump to latest"));
        QCOMPARE(jumpTitle(true, AppLanguage::simplifiedChinese), QStringLiteral("有新回答 · 跳到最新"));
    }

    // Each row gives the listening state, automatic mode and service, then whether the automatic
    // row, gate line and on-device note are expected.
    void headerRowsAndTexts()
    {
        struct Rows {
            bool running, automatic;
            ListeningService service;
            bool autoRow, gate, note;
        };
        // The automatic row depends only on running. The gate line shows in the zipformer and
        // apple rows with running and automatic both true, but not for openAI nor in the manual
        // paraformer row. The note shows only for apple while running.
        const QList<Rows> rows{
            {false, true, ListeningService::zipformer, false, false, false},
            {true, true, ListeningService::openAI, true, false, false},
            {true, true, ListeningService::zipformer, true, true, false},
            {true, false, ListeningService::paraformer, true, false, false},
            {true, true, ListeningService::apple, true, true, true},
            {false, true, ListeningService::apple, false, false, false},
        };
        for (const Rows& r : rows) {
            QCOMPARE(showsAutomaticRow(r.running), r.autoRow);
            QCOMPARE(showsGateLine(r.running, r.automatic, r.service), r.gate);
            QCOMPARE(showsOnDeviceNote(r.running, r.service), r.note);
        }

        // Without a score the gate line is "Ruvi " plus the event's label, and the 0.8 threshold
        // is not shown.
        const QString noScore = gateLine(RuviGateEvent::waitingSilence, std::nullopt, 0.8, AppLanguage::english);
        QCOMPARE(noScore, QStringLiteral("Ruvi ") + label(RuviGateEvent::waitingSilence, AppLanguage::english));
        // With a score, both values are appended with two decimals: 0.734 prints as 0.73 and 0.8
        // as 0.80.
        QCOMPARE(gateLine(RuviGateEvent::waitingSilence, 0.734, 0.8, AppLanguage::english),
                 noScore + QStringLiteral(" · Latest score 0.73 / 0.80"));
        QVERIFY(gateLine(RuviGateEvent::idle, 0.5, 0.8, AppLanguage::simplifiedChinese)
                    .endsWith(QStringLiteral(" · 最近分数 0.50 / 0.80")));

        // The shortcut goes in parentheses, full-width ones in Chinese.
        QCOMPARE(hideHelp(QStringLiteral("⌥H"), AppLanguage::english), QStringLiteral("Hide (⌥H)"));
        QCOMPARE(hideHelp(QStringLiteral("⌥H"), AppLanguage::simplifiedChinese), QStringLiteral("隐藏（⌥H）"));
        // pinHelp(false) offers to turn docking on, and pinHelp(true) offers to turn it off,
        // adding that the panel can then be dragged.
        QCOMPARE(pinSymbol(false), QStringLiteral("pin.fill"));
        QCOMPARE(pinHelp(false, AppLanguage::english), QStringLiteral("Turn on automatic docking"));
        QCOMPARE(pinHelp(true, AppLanguage::english), QStringLiteral("Turn off automatic docking · drag freely"));

        // The answer-language names are verbatim in every language; the knowledge menu's label is short.
        QCOMPARE(answerLanguageName(AnswerLanguage::automatic), QStringLiteral("Auto"));
        QCOMPARE(knowledgeShortName(KnowledgeMode::knowledgeBaseOnly, AppLanguage::english), QStringLiteral("KB Only"));
        QCOMPARE(knowledgeLongName(KnowledgeMode::knowledgeBaseOnly, AppLanguage::english),
                 QStringLiteral("Knowledge Base Only"));
        // modeName gives the enum's identifier text, not a translated label.
        QCOMPARE(modeName(SuggestionMode::followUp), QStringLiteral("followUp"));
        // canAsk refuses text that is only spaces and newlines, and accepts a question with spaces
        // around it.
        QVERIFY(!canAsk(QStringLiteral("  \n ")));
        QVERIFY(canAsk(QStringLiteral(" why? ")));
        QCOMPARE(scenarioName(ScenarioProfile::defense, AppLanguage::simplifiedChinese), QStringLiteral("学术答辩"));
    }

    // For each tip state every control is asked whether it is highlighted. Only the controls in
    // the case's list may answer true, all others false.
    void theVisibleTipPointsAtOneControl()
    {
        using H = Highlight;
        struct Case {
            std::optional<Step> tip;
            bool typing;
            QList<H> on;
        };
        // No tip highlights nothing. The start step points at listening, or at the query field
        // when typing is preferred. The visibility step lights both the pin and the footer
        // shortcut.
        const QList<Case> cases{
            {std::nullopt, false, {}},
            {Step::start, false, {H::listening}},
            {Step::start, true, {H::query}},
            {Step::answer, false, {H::reply}},
            {Step::visibility, false, {H::pin, H::footerShortcut}},
            {Step::captureExclusion, true, {H::settings}},
        };
        for (const Case& c : cases)
            for (H control : {H::listening, H::query, H::reply, H::pin, H::settings, H::footerShortcut})
                QCOMPARE(highlights(control, c.tip, c.typing), c.on.contains(control));
    }

    // Steps through texts() changing one Inputs field at a time, so each check depends on the
    // fields set before it.
    void tipTexts()
    {
        OverlayFirstUseTip::Inputs in;
        in.replyShortcut = QStringLiteral("⌃⌥Space");
        in.overlayShortcut = QStringLiteral("⌥H");

        // With no step set, the default gives the first tip, counter "1 / 4". In preview its
        // explanation must not mention permission.
        in.preview = true;
        auto t = OverlayFirstUseTip::texts(in);
        QCOMPARE(t.title, QStringLiteral("Start listening when you are ready"));
        QVERIFY(!t.explanation.contains(QStringLiteral("permission")));
        QCOMPARE(t.counter, QStringLiteral("1 / 4"));
        QCOMPARE(t.guide, QStringLiteral("Open setup"));

        in.prefersTyping = true;
        // With typing preferred and preview off, the start tip asks for a question and tells the
        // user to click Ask.
        in.preview = false;
        t = OverlayFirstUseTip::texts(in);
        QCOMPARE(t.title, QStringLiteral("Start with a question"));
        QVERIFY(t.explanation.contains(QStringLiteral("click Ask")));

        in.step = Step::answer;
        in.preview = true;
        t = OverlayFirstUseTip::texts(in);
        // The answer step's explanation opens with the reply shortcut taken from Inputs.
        QVERIFY(t.explanation.startsWith(QStringLiteral("⌃⌥Space or Generate answer shows a sample suggestion")));

        in.step = Step::visibility;
        in.overlayShortcut = QStringLiteral("⌃⇧O");
        // The visibility tip begins with whatever overlay shortcut is set, so changing the
        // shortcut changes the text.
        QVERIFY(OverlayFirstUseTip::texts(in).explanation.startsWith(QStringLiteral("⌃⇧O shows or hides this window.")));

        in.step = Step::captureExclusion;
        t = OverlayFirstUseTip::texts(in);
        // The last step shows 4 / 4, links to Settings and closes with "Got it".
        QCOMPARE(t.counter, QStringLiteral("4 / 4"));
        QCOMPARE(t.guide, QStringLiteral("Open Settings"));
        QCOMPARE(t.next, QStringLiteral("Got it"));
        // Where the desktop cannot keep the panel out of captures the tip says plainly that
        // sharing shows it, whether the switch is on or off, and never claims protection.
        QVERIFY(t.explanation.startsWith(QStringLiteral("Screen sharing and recordings can see this window")));
        QVERIFY(t.explanation.contains(QStringLiteral("\nCurrently off. Change this in Settings → General.")));
        QVERIFY(!t.explanation.contains(QStringLiteral("where the desktop allows it")));
        // With exclusion switched on but not in force, the text must say it has no effect and must
        // not say "Currently on".
        in.excludesCapture = true;
        t = OverlayFirstUseTip::texts(in);
        QVERIFY(t.explanation.startsWith(QStringLiteral("Screen sharing and recordings can see this window")));
        QVERIFY(t.explanation.contains(
            QStringLiteral("\nHiding is switched on but has no effect on this desktop. Change this in Settings")));
        QVERIFY(!t.explanation.contains(QStringLiteral("Currently on")));
        // Only protection in force is called on.
        in.captureProtected = true;
        // Only when captureProtected is also true does the status line read "Currently on".
        QVERIFY(OverlayFirstUseTip::texts(in).explanation.contains(QStringLiteral("\nCurrently on. Change")));
        in.captureProtected = false;
        // Both Chinese variants must translate the whole capture text, with no English sentence
        // left. The no-effect wording must appear, since excludesCapture is still true.
        for (const AppLanguage language : {AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese}) {
            in.language = language;
            t = OverlayFirstUseTip::texts(in);
            QCOMPARE(t.next, QStringLiteral("知道了"));
            QVERIFY2(!t.explanation.contains(QStringLiteral("Screen sharing")), qPrintable(t.explanation));
            QVERIFY2(!t.explanation.contains(QStringLiteral("Hiding")), qPrintable(t.explanation));
            QVERIFY2(t.explanation.contains(QStringLiteral("不起作用")), qPrintable(t.explanation));
        }
    }
};

// Runs without a GUI application, since every rule here is a plain function or value.
QTEST_GUILESS_MAIN(OverlayViewRulesTest)
#include "tst_overlayviewrules.moc"
