// What a screen reader hears of the program's controls, read where Orca reads it: on the
// desktop's accessibility bus (AT-SPI), with accessibility switched on as a screen reader
// switches it on. Qt's bridge passes on only part of what `QAccessible` holds, so names, roles,
// states and the text that carries a combo box's choice are read back from the bus itself:
// each combo box and choice picker is named by its label and tells its choice, each shortcut
// field says its action and its keys, each Reset says what it resets, the windows are
// windows, and a step of the guide is told as a notification when it changes.
#include "core/AnalysisConfigurations.h"
#include "core/L10n.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryFixtures.h"
#include "onboarding/AnalysisModelFields.h"
#include "onboarding/AnalysisModelFieldsRules.h"
#include "onboarding/FakeOnboardingAnswerHost.h"
#include "onboarding/OnboardingAnswerConfiguration.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingViewRules.h"
#include "settings/FakeServicesHost.h"
#include "settings/FeedbackSheet.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsFixtures.h"
#include "settings/SettingsView.h"
#include "stores/SessionStore.h"
#include "support/AnalysisFixtures.h"
#include "support/DefaultsStore.h"
#include "support/FakeOnboardingHost.h"
#include "support/MenuFromKeyboard.h"
#include "support/ScreenReader.h"
#include "support/Services.h"
#include "support/StoredSessions.h"
#include "support/TabChain.h"
#include "support/TempHome.h"
#include "ui/AppStyle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace cw;
using namespace cw::test;
using cw::testing::FakeServicesHost;

namespace {

template <typename T = QWidget>
T* find(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// The name changes the program told the reader since it last cleared: "role|name" of each,
// and whether one object was told more than once.
struct NameChanges {
    QStringList spoken;
    bool repeated = false;
};
NameChanges nameChanges(const ScreenReader& reader)
{
    NameChanges out;
    QSet<QString> paths;
    for (const ScreenReader::Event& event : reader.events(QStringLiteral("object:property-change"), QStringLiteral("accessible-name"))) {
        out.spoken << event.spoken();
        out.repeated = out.repeated || paths.contains(event.path);
        paths.insert(event.path);
    }
    return out;
}

// The guide in English on its models step, its setup reviewed (nothing chosen anew as it opens).
void atModels(FakeOnboardingHost& host, bool wantsKnowledge)
{
    host.current.language = AppLanguage::english;
    OnboardingState state = host.store.state();
    state.step = OnboardingStep::models;
    state.localSetupReviewed = true;
    state.wantsKnowledge = wantsKnowledge;
    host.store.setState(state);
}

void activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

class BusAccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    ScreenReader m_reader;

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_home = std::make_unique<TempHome>();
        AppStyle::install(*qApp);
        const QString fault = m_reader.start();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_reader.findProgram(), 10000);
    }

    void cleanupTestCase() { m_reader.stop(); }

    // One table over the controls: what the bus says of each (role, name, the text that
    // carries its choice), and that Tab to it makes it the focused object there.
    void controlsAsTheBusTellsThem()
    {
        // Settings on its General page, in English and in Chinese, and on its Shortcuts page.
        FakeSettingsHost englishHost;
        englishHost.value.language = AppLanguage::english;
        SettingsView general(englishHost, SettingsPage::general);
        FakeSettingsHost chineseHost;
        chineseHost.value.language = AppLanguage::simplifiedChinese;
        SettingsView chinese(chineseHost, SettingsPage::general);
        FakeSettingsHost shortcutsHost;
        shortcutsHost.value.language = AppLanguage::english;
        SettingsView shortcuts(shortcutsHost, SettingsPage::shortcuts);

        // The Services page on its speech role and on its knowledge role.
        FakeServicesHost speechHost;
        ServicesPage speech(speechHost, {}, 0);
        FakeServicesHost knowledgeHost;
        ServicesPage knowledge(knowledgeHost, {}, 2);

        // The answer service's model fields.
        AppSettings settings;
        settings.language = AppLanguage::english;
        AnalysisModelFields fields([&settings] { return settings; }, [&settings](const AppSettings& s) { settings = s; });

        // The answer service's card, its recommendation applied.
        FakeOnboardingAnswerHost answerHost;
        answerHost.current.language = AppLanguage::english;
        answerHost.current.reasoningService = ReasoningService::deepSeek;
        answerHost.current.applyAnalysisRecommendation();
        OnboardingAnswerConfiguration answer(answerHost);

        // The guide on its models step, and History.
        DefaultsStore defaults(QStringLiteral("busaccessibility-guide"));
        FakeOnboardingHost guideHost(defaults, m_home->dataHome());
        atModels(guideHost, false);
        OnboardingView guide(guideHost, {}, true);
        guide.resize(1040, 700);
        const QString folder = m_home->dataHome() + QStringLiteral("/sessions");
        writeSessions(folder, fixtureSessions());
        SessionStore store(folder);
        loaded(store);
        HistoryBrowser history(&store, AppLanguage::english, nullptr, nullptr, QStringList{});

        for (QWidget* window : std::initializer_list<QWidget*>{&general, &chinese, &shortcuts, &speech, &knowledge, &fields, &answer, &guide, &history})
            window->show();
        for (QWidget* window : std::initializer_list<QWidget*>{&general, &chinese, &shortcuts, &speech, &knowledge, &fields, &answer, &guide, &history})
            QVERIFY(QTest::qWaitForWindowExposed(window));

        const auto shownText = [](QWidget* widget) { return static_cast<QAbstractButton*>(widget)->text(); };
        const auto comboText = [](QWidget* widget) { return static_cast<QComboBox*>(widget)->currentText(); };
        const auto zh = [](const char* english) { return L10n::text(QString::fromUtf8(english), AppLanguage::simplifiedChinese); };
        QWidget* overlayKeys = find(&shortcuts, "shortcut-toggle-overlay");
        QWidget* answerKeys = find(&shortcuts, "shortcut-reply");
        QVERIFY(overlayKeys && answerKeys && !shownText(overlayKeys).isEmpty() && !shownText(answerKeys).isEmpty());
        QAbstractButton* answerReset = nullptr;
        for (QAbstractButton* button : answerKeys->parentWidget()->findChildren<QAbstractButton*>())
            if (button != answerKeys)
                answerReset = button;

        struct Case {
            const char* what;
            QWidget* control;
            QString role;
            QString name;
            QString text; // null: no text is read
            bool focus = true;
        };
        const QList<Case> cases{
            {"interface language", find(&general, "interface-language"), QStringLiteral("combo box"), QStringLiteral("Interface language"),
             comboText(find(&general, "interface-language"))},
            {"operating mode", find(&general, "operating-mode"), QStringLiteral("combo box"), QStringLiteral("Operating mode"),
             QStringLiteral("Remote Meeting")},
            {"scenario", find(&general, "scenario"), QStringLiteral("combo box"), QStringLiteral("Scenario"), QStringLiteral("Interview")},
            {"operating mode, Chinese", find(&chinese, "operating-mode"), QStringLiteral("combo box"), zh("Operating mode"),
             zh("Remote Meeting")},
            {"speech engine", find(&speech, "listening-provider"), QStringLiteral("combo box"), QStringLiteral("Engine"),
             comboText(find(&speech, "listening-provider"))},
            {"embedding provider", find(&knowledge, "embedding-provider"), QStringLiteral("combo box"), QStringLiteral("Embedding provider"),
             comboText(find(&knowledge, "embedding-provider"))},
            {"model picker", find(&fields, "analysis-model-picker"), QStringLiteral("combo box"), QStringLiteral("Model"),
             AnalysisModelFieldsRules::modelTitle(settings)},
            {"reasoning picker", find(&fields, "onboarding-analysis-effort"), QStringLiteral("combo box"), QStringLiteral("Reasoning"),
             AnalysisModelFieldsRules::depthTitle(settings), false},
            {"speed picker", find(&fields, "onboarding-openai-processing"), QStringLiteral("combo box"), QStringLiteral("Speed"),
             AnalysisModelFieldsRules::speedTitle(settings.analysisProcessing()), false},
            {"overlay shortcut", overlayKeys, QStringLiteral("push button"), QStringLiteral("Shortcut for Show / Hide Overlay: ") + shownText(overlayKeys), {}},
            {"answer shortcut", answerKeys, QStringLiteral("push button"), QStringLiteral("Shortcut for Generate answer: ") + shownText(answerKeys), {}},
            {"overlay shortcut's Reset", find(&shortcuts, "reset-shortcut-toggle-overlay"), QStringLiteral("push button"), QStringLiteral("Reset Show / Hide Overlay"), {}},
            {"answer shortcut's Reset", answerReset, QStringLiteral("push button"), QStringLiteral("Reset Generate answer"), {}},
            // It reads "Applied" beside the answer service it applies to: heard alone, it says what.
            {"applied recommendation", find(&answer, "apply-analysis-recommendation"), QStringLiteral("push button"),
             QStringLiteral("Recommendation applied"), {}},
            {"speech card's link", find(&guide, "onboarding-advanced-speech"), QStringLiteral("push button"), QStringLiteral("Live transcription advanced settings"), {}},
            {"knowledge card's link", find(&guide, "onboarding-advanced-knowledge"), QStringLiteral("push button"), QStringLiteral("Knowledge retrieval advanced settings"), {}},
            {"Settings", &general, QStringLiteral("frame"), general.windowTitle(), {}, false},
            {"the guide", &guide, QStringLiteral("frame"), guide.windowTitle(), {}, false},
            {"History", &history, QStringLiteral("frame"), history.windowTitle(), {}, false},
        };
        QStringList wrong;
        for (const Case& c : cases) {
            if (!c.control) {
                wrong << QString::fromLatin1(c.what) + QStringLiteral(": not found");
                continue;
            }
            const QString path = ScreenReader::path(c.control);
            QStringList faults;
            const QString role = m_reader.role(path);
            if (!c.role.isEmpty() && role != c.role)
                faults << QStringLiteral("role \"%1\"").arg(role);
            if (const QString name = m_reader.name(path); name != c.name)
                faults << QStringLiteral("name \"%1\", not \"%2\"").arg(name, c.name);
            if (!c.text.isNull())
                if (const QString text = m_reader.text(path); text != c.text)
                    faults << QStringLiteral("text \"%1\", not \"%2\"").arg(text, c.text);
            if (c.focus) {
                // Reached by Tab, it is the object that says it has the focus.
                activate(c.control->window());
                c.control->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY2(c.control->hasFocus(), c.what);
                if (!m_reader.states(path).contains(QStringLiteral("focused")))
                    faults << QStringLiteral("not focused: ") + m_reader.states(path).join(u',');
            }
            if (!faults.isEmpty())
                wrong << QString::fromLatin1(c.what) + QStringLiteral(": ") + faults.join(QStringLiteral("; "));
        }
        // The Kib card has nothing more to open.
        if (find(&guide, "onboarding-advanced-kib"))
            wrong << QStringLiteral("the Kib card has an Advanced link");
        for (const QString& line : wrong) // every row, beyond what a failure's message holds
            qWarning().noquote() << line;
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

        // A new choice is heard: the combo's text follows the arrow key, and the picker's its setting.
        QWidget* mode = find(&general, "operating-mode");
        activate(&general);
        mode->setFocus(Qt::TabFocusReason);
        QTest::keyClick(mode, Qt::Key_Down);
        QTRY_COMPARE(m_reader.text(ScreenReader::path(mode)), comboText(mode));
        QVERIFY(comboText(mode) != QLatin1String("Remote Meeting"));
        QCOMPARE(m_reader.name(ScreenReader::path(mode)), QStringLiteral("Operating mode"));
        settings.setAnalysisProcessing(settings.analysisProcessing() == AnalysisProcessing::standard ? AnalysisProcessing::fast
                                                                                                     : AnalysisProcessing::standard);
        fields.refresh();
        QTRY_COMPARE(m_reader.text(ScreenReader::path(find(&fields, "onboarding-openai-processing"))),
                     AnalysisModelFieldsRules::speedTitle(settings.analysisProcessing()));
    }

    // The guide's footer buttons keep the focus from step to step: each step's title is heard as
    // a notification as the step shows, through every step and back, in order. One step change
    // sends only the name changes it needs: a flood of names set again to what they were makes
    // a screen reader drop the title with them.
    void guideStepIsHeard()
    {
        DefaultsStore defaults(QStringLiteral("busaccessibility-steps"));
        FakeOnboardingHost host(defaults, m_home->dataHome());
        host.current.language = AppLanguage::english;
        OnboardingView guide(host, {}, true);
        guide.resize(1040, 700);
        activate(&guide);
        QCOMPARE(guide.presentedStep(), OnboardingStep::language);
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        auto* next = find<QAbstractButton>(&guide, "onboarding-next");
        auto* back = find<QAbstractButton>(&guide, "onboarding-back");
        QList<OnboardingStep> walk(allOnboardingSteps.cbegin() + 1, allOnboardingSteps.cend());
        for (auto step = allOnboardingSteps.crbegin() + 1; step != allOnboardingSteps.crend(); ++step)
            walk.append(*step);
        QStringList heard, titles, flood;
        for (const OnboardingStep step : std::as_const(walk)) {
            QAbstractButton* button = int(step) > int(guide.presentedStep()) ? next : back;
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasFocus());
            m_reader.settle();
            m_reader.clear();
            ScreenReader::press(button, Qt::Key_Space);
            QTRY_COMPARE(guide.presentedStep(), step);
            QTRY_VERIFY(!guide.isChangingPage());
            m_reader.settle();
            titles << OnboardingViewRules::title(step, AppLanguage::english).replace(u'\n', u' ');
            heard << m_reader.announcements();
            // What changed: the step counter, the footer button whose words changed, the
            // announcement. Each once.
            const NameChanges names = nameChanges(m_reader);
            if (names.spoken.size() > 3 || names.repeated)
                flood << QStringLiteral("%1 name changes for %2: %3")
                             .arg(names.spoken.size())
                             .arg(titles.constLast(), names.spoken.join(QStringLiteral("; ")));
        }
        QVERIFY2(flood.isEmpty(), qPrintable(flood.join(QLatin1Char('\n'))));
        // Told as notifications showing in the window, which a screen reader speaks as they show.
        QVERIFY2(heard == titles, qPrintable(heard.join(QStringLiteral(" / "))));
    }

    void guidePanelHoldsTheKeyboard_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("closedBy"); // a key on the focused control, or Done
        QTest::newRow("live transcription, Escape") << QStringLiteral("onboarding-advanced-speech") << QStringLiteral("Live transcription") << QStringLiteral("Escape");
        QTest::newRow("knowledge retrieval, Escape") << QStringLiteral("onboarding-advanced-knowledge") << QStringLiteral("Knowledge retrieval") << QStringLiteral("Escape");
        QTest::newRow("knowledge retrieval, Done") << QStringLiteral("onboarding-advanced-knowledge") << QStringLiteral("Knowledge retrieval") << QStringLiteral("Done");
    }

    // A detail panel of the guide's models step holds the keyboard while it is open over the
    // step: Space on its link puts the focus on its first control at once (heard inside a dialog
    // named by the panel's title, the covered step never in between), Tab goes round the
    // panel's own controls only, and Escape or Done closes it with the focus back on the link.
    void guidePanelHoldsTheKeyboard()
    {
        QFETCH(QString, link);
        QFETCH(QString, title);
        QFETCH(QString, closedBy);
        DefaultsStore defaults(QStringLiteral("busaccessibility-panels"));
        FakeOnboardingHost host(defaults, m_home->dataHome());
        atModels(host, true);
        OnboardingView guide(host, {}, true);
        guide.resize(1040, 700);
        activate(&guide);
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        const auto control = [&guide](const QString& name) {
            for (QWidget* widget : guide.findChildren<QWidget*>(name))
                if (widget->isVisible())
                    return widget;
            return static_cast<QWidget*>(nullptr);
        };
        const auto panel = [&guide] { return guide.findChild<OnboardingAdvancedPanel*>(QStringLiteral("onboarding-advanced-panel")); };
        QWidget* opener = control(link);
        QVERIFY(opener);
        opener->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(opener->hasFocus());
        m_reader.settle();
        m_reader.clear();

        ScreenReader::press(opener, Qt::Key_Space);
        QTRY_VERIFY(panel() && panel()->isVisible() && panel()->isAncestorOf(QApplication::focusWidget()));
        m_reader.settle();
        OnboardingAdvancedPanel* open = panel();
        const QList<QWidget*> stops = open->tabStops();
        QVERIFY(stops.size() > 1);
        QCOMPARE(QApplication::focusWidget(), stops.first());
        // One focus event, on the panel's first control, which is inside the dialog.
        const QString first = m_reader.read(ScreenReader::path(stops.first())).spoken;
        QCOMPARE(m_reader.spokenFocus(), QStringList{first});
        QCOMPARE(m_reader.role(ScreenReader::path(open)), QStringLiteral("dialog"));
        QCOMPARE(m_reader.name(ScreenReader::path(open)), title);
        // A combo box in it is named by the title of its row, not by its choice.
        if (QWidget* service = control(QStringLiteral("onboarding-knowledge-service")))
            QCOMPARE(m_reader.name(ScreenReader::path(service)), QStringLiteral("Knowledge service"));

        // Tab once round: every stop is the panel's, and the last goes on to the first.
        QStringList round;
        for (qsizetype press = 0; press < stops.size(); ++press) {
            QWidget* at = QApplication::focusWidget();
            ScreenReader::press(at, Qt::Key_Tab);
            QTRY_VERIFY(QApplication::focusWidget() != at);
            round << stopName(QApplication::focusWidget());
            QVERIFY2(open->isAncestorOf(QApplication::focusWidget()), qPrintable(round.join(u' ')));
        }
        QCOMPARE(QApplication::focusWidget(), stops.first());
        // And back with Shift+Tab: from the first to the last.
        ScreenReader::press(stops.first(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(QApplication::focusWidget(), stops.last());

        m_reader.settle();
        m_reader.clear();
        if (closedBy == QLatin1String("Done")) {
            QWidget* done = control(QStringLiteral("onboarding-panel-done"));
            QVERIFY(done && open->isAncestorOf(done));
            done->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(done->hasFocus());
            m_reader.settle();
            m_reader.clear();
            ScreenReader::press(done, Qt::Key_Space);
        } else {
            ScreenReader::press(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!panel());
        QTRY_VERIFY(control(link) && control(link)->hasFocus());
        m_reader.settle();
        QCOMPARE(m_reader.spokenFocus(), QStringList{m_reader.read(ScreenReader::path(control(link))).spoken});
        QCOMPARE(guide.presentedStep(), OnboardingStep::models);
    }

    void answerPickersOpenOnTheirFirstEntry_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::newRow("model") << QStringLiteral("analysis-model-picker");
        QTest::newRow("reasoning") << QStringLiteral("onboarding-analysis-effort");
        QTest::newRow("speed") << QStringLiteral("onboarding-openai-processing");
    }

    // The answer service's Model, Reasoning and Speed menus, opened from the keyboard, start on
    // their first entry and say it at once, as every menu of ours opened so does.
    void answerPickersOpenOnTheirFirstEntry()
    {
        QFETCH(QString, picker);
        // A model the reference table has at two speeds: every one of its menus has entries.
        const FeaturedAnalysisConfiguration featured = AnalysisConfigurations::featured().constFirst();
        const AnalysisConfigurations::ScopedTable table(
            {referenceRow(1, featured.service, featured.model, AnalysisThinking::low, AnalysisProcessing::standard),
             referenceRow(2, featured.service, featured.model, AnalysisThinking::low, AnalysisProcessing::fast)});
        AppSettings settings;
        settings.language = AppLanguage::english;
        settings.reasoningService = featured.service;
        settings.applyAnalysisRecommendation();
        settings.selectAnalysisModel(featured.model);
        settings.setAnalysisThinking(AnalysisThinking::low);
        AnalysisModelFields fields([&settings] { return settings; }, [&settings](const AppSettings& s) { settings = s; });
        activate(&fields);
        auto* button = fields.findChild<QToolButton*>(picker);
        QVERIFY(button && button->isVisible() && button->isEnabled());
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        m_reader.settle();
        m_reader.clear();
        const MenuFromKeyboard menu = openMenu(m_reader, button);
        QVERIFY(!menu.firstEntry.isEmpty());
        QCOMPARE(menu.entry, menu.firstEntry);
        // Still in the menu itself: a first entry holding the unrecommended choices stays closed.
        QVERIFY(menu.itself);
        QCOMPARE(menu.heard, QStringList{QStringLiteral("menu item|") + menu.firstEntry});
    }

    // A new choice in Settings sends only the name changes it needs: the combo box's own, and
    // those of the texts that now say something else. Settings shows every choice again after
    // each change, and a flood of names set again to what they were drowns what is heard.
    void settingsChoiceSendsOnlyTheNamesItChanges()
    {
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        SettingsView settings(host, SettingsPage::general);
        activate(&settings);
        auto* mode = find<QComboBox>(&settings, "operating-mode");
        QVERIFY(mode);
        mode->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(mode->hasFocus());
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        // The combo box's own name change, which Qt's bridge sends with its new choice, and the
        // announcement of that choice: nothing else changed its name.
        const auto flood = [this] {
            const NameChanges names = nameChanges(m_reader);
            return names.spoken.size() <= 2 && !names.repeated
                       ? QString()
                       : QStringLiteral("%1 name changes: %2").arg(names.spoken.size()).arg(names.spoken.join(QStringLiteral("; ")));
        };
        m_reader.settle();
        m_reader.clear();
        const OperatingMode before = host.value.mode;
        ScreenReader::press(mode, Qt::Key_Down);
        QTRY_VERIFY(host.value.mode != before);
        m_reader.settle();
        QVERIFY2(flood().isEmpty(), qPrintable(QStringLiteral("Down: ") + flood()));

        mode->showPopup();
        QTRY_VERIFY(mode->view()->isVisible());
        ScreenReader::press(mode->view(), Qt::Key_Up);
        m_reader.settle();
        m_reader.clear();
        const OperatingMode shown = host.value.mode;
        ScreenReader::press(mode->view(), Qt::Key_Return);
        QTRY_VERIFY(!mode->view()->isVisible());
        QTRY_VERIFY(host.value.mode != shown);
        m_reader.settle();
        QVERIFY2(flood().isEmpty(), qPrintable(QStringLiteral("Return in the list: ") + flood()));
    }

    // Tab to the feedback summary shows where the keyboard is, on the screen.
    void feedbackSummaryShowsItsFocus()
    {
        AppSettings settings;
        FeedbackSheet::Services none;
        none.makeReport = [](const AppSettings&) { return QStringLiteral("Cuewright 1.0\nLinux"); };
        FeedbackSheet sheet(settings, none);
        sheet.setReport(QStringLiteral("Cuewright 1.0\nLinux"));
        activate(&sheet);
        auto* summary = find<QPlainTextEdit>(&sheet, "diagnostics-summary");
        QVERIFY(summary);
        const QRect area(summary->mapTo(&sheet, QPoint(-3, -3)), summary->size() + QSize(6, 6));
        const auto screen = [&] { return sheet.screen()->grabWindow(sheet.winId(), area.x(), area.y(), area.width(), area.height()).toImage(); };
        // The button after it holds the focus; Shift+Tab goes back to the summary.
        QWidget* detailed = find(&sheet, "diagnostics-detailed");
        detailed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(detailed->hasFocus());
        QCoreApplication::processEvents();
        const QImage without = screen();
        QTest::keyClick(detailed, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(summary->hasFocus());
        QTRY_VERIFY(screen() != without);
        // Heard by what it holds, not by the sheet's title, and focused there.
        const QString path = ScreenReader::path(summary);
        QCOMPARE(m_reader.name(path), QStringLiteral("Diagnostic summary"));
        QVERIFY(m_reader.states(path).contains(QStringLiteral("focused")));
    }
};

QTEST_MAIN(BusAccessibilityTest)
#include "tst_busaccessibility.moc"
