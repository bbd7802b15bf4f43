// What a screen reader hears of the program's controls, read where Orca reads it: on the
// desktop's accessibility bus (AT-SPI), with accessibility switched on as a screen reader
// switches it on. Qt's bridge passes on only part of what `QAccessible` holds, so names, roles,
// states and the text that carries a combo box's choice are read back from the bus itself:
// each combo box and choice picker is named by its label and tells its choice, each shortcut
// field says its action and its keys, each Reset says what it resets, the windows are
// windows, and a step of the guide is told as a notification when it changes.
#include "core/L10n.h"
#include "core/ServiceVerification.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryFixtures.h"
#include "onboarding/AnalysisModelFields.h"
#include "onboarding/AnalysisModelFieldsRules.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingViewRules.h"
#include "settings/FakeServicesHost.h"
#include "settings/FeedbackSheet.h"
#include "settings/KibSettingsView.h"
#include "settings/KnowledgePage.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsFixtures.h"
#include "settings/SettingsView.h"
#include "stores/SessionStore.h"
#include "support/DefaultsStore.h"
#include "support/FakeOnboardingHost.h"
#include "support/ScreenReader.h"
#include "support/Services.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "ui/AppStyle.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <memory>
#include <optional>

using namespace cw;
using namespace cw::test;
using cw::testing::FakeServicesHost;

namespace {

template <typename T = QWidget>
T* find(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

void activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// What a key made the program announce, once it came: `expected` alone.
void announced(ScreenReader& reader, const char* what, const QString& expected)
{
    QTRY_VERIFY2((reader.settle(), !reader.announcements().isEmpty()),
                 qPrintable(QStringLiteral("%1: nothing announced; heard\n%2").arg(QLatin1String(what), reader.told())));
    QVERIFY2(reader.announcements() == QStringList{expected},
             qPrintable(QStringLiteral("%1: announced %2").arg(QLatin1String(what), reader.announcements().join(u'|'))));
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

        // The Knowledge page, with indexing verified, and the answer triggers' settings.
        FakeServicesHost documentsHost;
        documentsHost.keys[0] = true;
        documentsHost.embedding = ServiceVerification::ready();
        documentsHost.value.language = AppLanguage::english;
        documentsHost.value.retrievalCount = 5;
        KnowledgePage documents(documentsHost);
        KibSettingsView triggers(englishHost);

        // The answer service's model fields.
        AppSettings settings;
        settings.language = AppLanguage::english;
        AnalysisModelFields fields([&settings] { return settings; }, [&settings](const AppSettings& s) { settings = s; });

        // The guide on its models step, and History.
        DefaultsStore defaults(QStringLiteral("busaccessibility-guide"));
        FakeOnboardingHost guideHost(defaults, m_home->dataHome());
        guideHost.current.language = AppLanguage::english;
        OnboardingState state = guideHost.store.state();
        state.step = OnboardingStep::models;
        state.localSetupReviewed = true;
        guideHost.store.setState(state);
        OnboardingView guide(guideHost, {}, true);
        guide.resize(1040, 700);
        const QString folder = m_home->dataHome() + QStringLiteral("/sessions");
        writeSessions(folder, fixtureSessions());
        SessionStore store(folder);
        loaded(store);
        HistoryBrowser history(&store, AppLanguage::english, nullptr, nullptr, QStringList{});

        const std::initializer_list<QWidget*> windows{&general, &chinese,   &shortcuts, &speech, &knowledge,
                                                      &documents, &triggers, &fields,   &guide,  &history};
        for (QWidget* window : windows)
            window->show();
        for (QWidget* window : windows)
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
            // The names of what it is labelled by, which a screen reader speaks before its own
            // name (a radio button's group); not checked when none are given.
            std::optional<QStringList> labelledBy = std::nullopt;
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
            {"speech card's link", find(&guide, "onboarding-advanced-speech"), QStringLiteral("push button"), QStringLiteral("Live transcription advanced settings"), {}},
            {"knowledge card's link", find(&guide, "onboarding-advanced-knowledge"), QStringLiteral("push button"), QStringLiteral("Knowledge retrieval advanced settings"), {}},
            // Named without the value it says anyway, and by nothing that shows the value again.
            {"evidence stepper", find(&documents, "knowledge-evidence"), QStringLiteral("spin box"),
             QStringLiteral("Evidence chunks"), {}, true, QStringList{}},
            {"a question policy", find(&triggers, "continuous-question-policy-smart"), QStringLiteral("radio button"),
             QStringLiteral("Smart merging"), {}, true, QStringList{QStringLiteral("Continuous questions")}},
            {"a background", find(&general, "window-background-1"), QStringLiteral("radio button"),
             shownText(find(&general, "window-background-1")), {}, true, QStringList{QStringLiteral("Floating window background")}},
            {"a service role", find(&speech, "service-role-2"), QStringLiteral("radio button"), shownText(find(&speech, "service-role-2")),
             {}, true, QStringList{QStringLiteral("Service role")}},
            {"a recognition language", find(&guide, "onboarding-speech-scenario-1"), QStringLiteral("radio button"),
             shownText(find(&guide, "onboarding-speech-scenario-1")), {}, true, QStringList{QStringLiteral("Recognition language")}},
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
            if (c.labelledBy) {
                QStringList labels;
                for (const auto& [relation, other] : m_reader.relations(path))
                    if (relation == QLatin1String("labelled-by"))
                        labels << m_reader.name(other);
                if (labels != *c.labelledBy)
                    faults << QStringLiteral("labelled by \"%1\", not \"%2\"")
                                  .arg(labels.join(u'|'), c.labelledBy->join(u'|'));
            }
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
        // Nothing a screen reader speaks as a container (a "layered pane") stands between a
        // Settings page's controls and the window, to be heard at every Tab into a page.
        for (QWidget* control : {find(&general, "operating-mode"), find(&shortcuts, "shortcut-toggle-overlay")}) {
            const QString window = ScreenReader::path(control->window());
            QStringList roles;
            for (QString at = m_reader.parent(ScreenReader::path(control)); !at.isEmpty() && at != window;
                 at = m_reader.parent(at))
                roles << m_reader.role(at);
            if (roles.contains(QStringLiteral("layered pane")))
                wrong << control->objectName() + QStringLiteral(" lies in: ") + roles.join(QStringLiteral(", "));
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

    // A new choice the keys make in a closed combo box is announced, on every page alike: Qt's
    // bridge tells it as the combo box's name and selection changing, which a screen reader
    // drops.
    void closedComboBoxChoicesAreHeard()
    {
        const QString failed = m_reader.listen();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        FakeSettingsHost settingsHost;
        settingsHost.value.language = AppLanguage::english;
        SettingsView general(settingsHost, SettingsPage::general);
        FakeServicesHost speechHost;
        speechHost.value.language = AppLanguage::english;
        ServicesPage speech(speechHost, {}, 0);
        FakeServicesHost knowledgeHost;
        knowledgeHost.value.language = AppLanguage::english;
        ServicesPage knowledge(knowledgeHost, {}, 2);
        struct Case {
            const char* what;
            QComboBox* box;
            Qt::Key key; // one that changes its choice
        };
        const auto combo = [](QWidget* window, const char* name) { return find<QComboBox>(window, name); };
        const QList<Case> cases{
            {"operating mode, Down", combo(&general, "operating-mode"), Qt::Key_Down},
            {"scenario, End", combo(&general, "scenario"), Qt::Key_End},
            {"scenario, Home", combo(&general, "scenario"), Qt::Key_Home},
            {"speech engine, Down", combo(&speech, "listening-provider"), Qt::Key_Down},
            {"embedding provider, End", combo(&knowledge, "embedding-provider"), Qt::Key_End},
        };
        for (const Case& c : cases) {
            QVERIFY2(c.box, c.what);
            activate(c.box->window());
            c.box->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY2(c.box->hasFocus(), c.what);
            const QString before = c.box->currentText();
            m_reader.settle();
            m_reader.clear();
            ScreenReader::press(c.box, c.key);
            QVERIFY2(c.box->currentText() != before, c.what);
            announced(m_reader, c.what, c.box->currentText());
            if (QTest::currentTestFailed())
                return;
        }
        // A key that leaves the choice as it was (Up on the first) says nothing.
        QComboBox* scenario = combo(&general, "scenario");
        activate(&general);
        scenario->setFocus(Qt::TabFocusReason);
        ScreenReader::press(scenario, Qt::Key_Home);
        m_reader.settle();
        m_reader.clear();
        ScreenReader::press(scenario, Qt::Key_Up);
        m_reader.settle();
        QCOMPARE(m_reader.announcements(), QStringList());
    }

    // Space on a shortcut field starts recording, and the keys pressed end it: the field keeps
    // the focus and only its name changes, so both are announced.
    void shortcutRecordingIsHeard()
    {
        const QString failed = m_reader.listen();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        SettingsView shortcuts(host, SettingsPage::shortcuts);
        activate(&shortcuts);
        auto* recorder = find<QAbstractButton>(&shortcuts, "shortcut-toggle-overlay");
        QVERIFY(recorder);
        recorder->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(recorder->hasFocus());
        const QString path = ScreenReader::path(recorder);
        struct Step {
            const char* what;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            QString shown; // the field's text after it
        };
        const QList<Step> steps{
            {"Space", Qt::Key_Space, Qt::NoModifier, QStringLiteral("Press keys…")},
            {"Alt+J", Qt::Key_J, Qt::AltModifier, QString()},
        };
        for (const Step& step : steps) {
            m_reader.settle();
            m_reader.clear();
            ScreenReader::press(recorder, step.key, step.modifiers);
            if (!step.shown.isNull())
                QCOMPARE(recorder->text(), step.shown);
            announced(m_reader, step.what, recorder->text());
            if (QTest::currentTestFailed())
                return;
            // The other shortcut fields keep their names, and say nothing.
            QStringList renamed;
            const QString named = QStringLiteral("accessible-name");
            for (const ScreenReader::Event& event : m_reader.events(QStringLiteral("object:property-change"), named))
                if (event.path != path && event.name.startsWith(QStringLiteral("Shortcut for ")))
                    renamed << event.name;
            QVERIFY2(renamed.isEmpty(),
                     qPrintable(QStringLiteral("%1: renamed %2").arg(QLatin1String(step.what), renamed.join(u'|'))));
        }
        QVERIFY(recorder->text() != QStringLiteral("Press keys…"));
    }

    // The guide's Continue button keeps the focus from step to step: the next step's title is
    // heard as it shows, not only the button's new name.
    void guideStepIsHeard()
    {
        DefaultsStore defaults(QStringLiteral("busaccessibility-steps"));
        FakeOnboardingHost host(defaults, m_home->dataHome());
        host.current.language = AppLanguage::english;
        OnboardingView guide(host, {}, true);
        guide.resize(1040, 700);
        activate(&guide);
        QCOMPARE(guide.presentedStep(), OnboardingStep::language);
        auto* next = find<QAbstractButton>(&guide, "onboarding-next");
        next->setFocus(Qt::TabFocusReason);
        QTest::keyClick(next, Qt::Key_Space);
        QTRY_COMPARE(guide.presentedStep(), OnboardingStep::introduction);
        // Told as a notification showing in the window, which Orca speaks as it shows.
        QWidget* notice = find(&guide, "accessible-announcement");
        QVERIFY(notice);
        const QString path = ScreenReader::path(notice);
        QCOMPARE(m_reader.role(path), QStringLiteral("notification"));
        QCOMPARE(m_reader.name(path), OnboardingViewRules::title(OnboardingStep::introduction, AppLanguage::english).replace(u'\n', u' '));
        QVERIFY2(m_reader.states(path).contains(QStringLiteral("showing")), qPrintable(m_reader.states(path).join(u',')));
        // Each step anew, and going back too.
        find<QAbstractButton>(&guide, "onboarding-back")->click();
        QTRY_COMPARE(guide.presentedStep(), OnboardingStep::language);
        QCOMPARE(m_reader.name(path), OnboardingViewRules::title(OnboardingStep::language, AppLanguage::english).replace(u'\n', u' '));
    }

    // Tab to the feedback summary shows where the keyboard is, on the screen: its frame is drawn
    // in the accent all around its edge, read back from the X server.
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
        const QPoint corner = summary->mapTo(&sheet, QPoint(0, 0));
        const auto screen = [&] {
            return sheet.screen()->grabWindow(sheet.winId(), corner.x(), corner.y(), summary->width(), summary->height()).toImage();
        };
        // The middle of each edge, where the ring's line runs straight.
        const int w = summary->width();
        const int h = summary->height();
        const QList<std::pair<const char*, QPoint>> edges{{"left", {0, h / 2}}, {"top", {w / 2, 0}}, {"right", {w - 1, h / 2}},
                                                          {"bottom", {w / 2, h - 1}}};
        const auto ringed = [&](const QImage& shown) {
            QStringList off;
            const QColor accent = Theme::accent();
            for (const auto& [edge, at] : edges) {
                const QColor pixel = shown.pixelColor(at);
                if (qAbs(pixel.red() - accent.red()) > 40 || qAbs(pixel.green() - accent.green()) > 40
                    || qAbs(pixel.blue() - accent.blue()) > 40)
                    off << QStringLiteral("%1 %2").arg(QLatin1String(edge), pixel.name());
            }
            return off;
        };
        // The button after it holds the focus; Shift+Tab goes back to the summary.
        QWidget* detailed = find(&sheet, "diagnostics-detailed");
        detailed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(detailed->hasFocus());
        QTRY_COMPARE(ringed(screen()).size(), int(edges.size()));
        QTest::keyClick(detailed, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(summary->hasFocus());
        QTRY_VERIFY2(ringed(screen()).isEmpty(), qPrintable(ringed(screen()).join(QStringLiteral(", "))));
        // Heard by what it holds, not by the sheet's title, and focused there.
        const QString path = ScreenReader::path(summary);
        QCOMPARE(m_reader.name(path), QStringLiteral("Diagnostic summary"));
        QVERIFY(m_reader.states(path).contains(QStringLiteral("focused")));
    }
};

QTEST_MAIN(BusAccessibilityTest)
#include "tst_busaccessibility.moc"
