// What a screen reader hears of the program's controls, read where Orca reads it: on the
// desktop's accessibility bus (AT-SPI), with accessibility switched on as a screen reader
// switches it on. Qt's bridge passes on only part of what `QAccessible` holds, so names, roles,
// states and the text that carries a combo box's choice are read back from the bus itself:
// each combo box and choice picker is named by its label and tells its choice, each shortcut
// field says its action and its keys, each Reset says what it resets, each readiness row's
// Review says its row, the windows are windows, and a step of the guide is told as a
// notification when it changes, as is every change the keyboard does not follow.
#include "core/AnalysisConfigurations.h"
#include "core/L10n.h"
#include "core/RetrievalQuery.h"
#include "core/ServiceVerification.h"
#include "core/SidekinError.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryFixtures.h"
#include "onboarding/AnalysisModelFields.h"
#include "onboarding/AnalysisModelFieldsRules.h"
#include "onboarding/FakeOnboardingAnswerHost.h"
#include "onboarding/OnboardingAnswerConfiguration.h"
#include "onboarding/OnboardingAnswerRules.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingConversationPreview.h"
#include "onboarding/OnboardingPermissionsView.h"
#include "onboarding/OnboardingPracticeView.h"
#include "onboarding/OnboardingReadyView.h"
#include "onboarding/OnboardingResponsePager.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingViewRules.h"
#include "settings/FakeServicesHost.h"
#include "settings/FeedbackSheet.h"
#include "settings/KibSettingsView.h"
#include "settings/KnowledgeImportZone.h"
#include "settings/KnowledgePage.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsFixtures.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsPage.h"
#include "stores/OnboardingPermissions.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionStore.h"
#include "support/AnalysisFixtures.h"
#include "support/DefaultsStore.h"
#include "support/FakeOnboardingHost.h"
#include "support/FakeReasoningProvider.h"
#include "support/MenuFromKeyboard.h"
#include "support/ScreenReader.h"
#include "support/Services.h"
#include "support/StoredSessions.h"
#include "support/TabChain.h"
#include "support/TempHome.h"
#include "ui/AppStyle.h"
#include "ui/CredentialEditor.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

using namespace cw;
using namespace cw::test;
using cw::testing::FakeCredentialHost;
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

// Permissions the desktop never grants: the readiness rows need them, not what they say.
std::unique_ptr<OnboardingPermissions> noPermissions()
{
    OnboardingPermissions::Dependencies dependencies;
    dependencies.probe = []() -> QCoro::Task<AudioAccess> { co_return AudioAccess{}; };
    dependencies.findExecutable = [](const QString&) { return QString(); };
    dependencies.launch = [](const QString&, const QStringList&) { return false; };
    return std::make_unique<OnboardingPermissions>(false, dependencies);
}

void activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The control `name` of `window`, the window active and the keyboard on the control; null when
// it is not there or never gets the keyboard.
template <typename T>
T* focused(QWidget* window, const char* name)
{
    window->show();
    window->activateWindow();
    T* control = find<T>(window, name);
    if (!QTest::qWaitForWindowActive(window) || !control)
        return nullptr;
    control->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([control] { return control->hasFocus(); }) ? control : nullptr;
}

// What a key made the program announce, once it came: `expected` alone.
void announced(ScreenReader& reader, const char* what, const QString& expected)
{
    QTRY_VERIFY2((reader.settle(), !reader.announcements().isEmpty()),
                 qPrintable(QStringLiteral("%1: nothing announced; heard\n%2").arg(QLatin1String(what), reader.told())));
    QVERIFY2(reader.announcements() == QStringList{expected},
             qPrintable(QStringLiteral("%1: announced %2").arg(QLatin1String(what), reader.announcements().join(u'|'))));
}

// Pressed to start work that disables the button: the keyboard went to Cancel, one focus event
// says so, and nothing is announced yet. Clears what the reader holds.
void heardOnCancel(ScreenReader& reader)
{
    reader.settle();
    QCOMPARE(reader.spokenFocus(), QStringList{QStringLiteral("push button|Cancel")});
    QCOMPARE(reader.announcements(), QStringList());
    reader.clear();
}

// The keyboard went to `spoken` ("role|name"), heard there, and then `announced` was told
// (empty: nothing), after the focus change that would cut it short.
void focusedThenTold(ScreenReader& reader, const QString& spoken, const QString& announced)
{
    if (!announced.isEmpty())
        QTRY_VERIFY2((reader.settle(), !reader.announcements().isEmpty()), qPrintable(reader.told()));
    reader.settle();
    QCOMPARE(reader.spokenFocus(), QStringList{spoken});
    QCOMPARE(reader.announcements(), announced.isEmpty() ? QStringList() : QStringList{announced});
    if (announced.isEmpty())
        return;
    const QList<ScreenReader::Event>& events = reader.events();
    qsizetype focusedAt = -1, shownAt = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].is(QStringLiteral("object:state-changed"), QStringLiteral("focused")) && events[i].value == 1)
            focusedAt = i;
        if (events[i].role == QLatin1String("notification"))
            shownAt = i;
    }
    QVERIFY2(shownAt > focusedAt, qPrintable(reader.told()));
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

        // The guide's last page, listening first, in English and in Chinese.
        DefaultsStore readyDefaults(QStringLiteral("busaccessibility-ready"));
        FakeOnboardingHost readyGuide(readyDefaults, m_home->dataHome());
        OnboardingState readyState = readyGuide.store.state();
        readyState.step = OnboardingStep::ready;
        readyGuide.store.setState(readyState);
        const auto permissions = noPermissions();
        FakeOnboardingAnswerHost readyAnswer;
        readyAnswer.current.language = AppLanguage::english;
        OnboardingReadyView ready(readyGuide, readyAnswer, *permissions, {}, {});
        FakeOnboardingAnswerHost chineseReadyAnswer;
        chineseReadyAnswer.current.language = AppLanguage::simplifiedChinese;
        OnboardingReadyView chineseReady(readyGuide, chineseReadyAnswer, *permissions, {}, {});

        const std::initializer_list<QWidget*> windows{&general, &chinese,  &shortcuts, &speech, &knowledge,    &documents,
                                                      &triggers, &fields,  &answer,    &guide,  &history,      &ready,
                                                      &chineseReady};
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
            // It reads "Applied" beside the answer service it applies to: heard alone, it says what.
            {"applied recommendation", find(&answer, "apply-analysis-recommendation"), QStringLiteral("push button"),
             QStringLiteral("Recommendation applied"), {}},
            // Every row has a Review: each says the row it reviews, the title in sentence case
            // read on in lower case, a name as it is written.
            {"speech row's Review", find(&ready, "onboarding-ready-speech-review"), QStringLiteral("push button"),
             QStringLiteral("Review speech transcription"), {}},
            {"answer row's Review", find(&ready, "onboarding-ready-answer-review"), QStringLiteral("push button"),
             QStringLiteral("Review answer service"), {}},
            {"Kib row's Review", find(&ready, "onboarding-ready-automatic-review"), QStringLiteral("push button"),
             QStringLiteral("Review Kib Mode"), {}},
            {"speech row's Review, Chinese", find(&chineseReady, "onboarding-ready-speech-review"),
             QStringLiteral("push button"), QStringLiteral("查看语音转写"), {}},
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
        auto* recorder = focused<QAbstractButton>(&shortcuts, "shortcut-toggle-overlay");
        QVERIFY(recorder);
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
            // The page's other buttons (the other shortcut fields, every Reset) keep their names,
            // and say nothing: the page shows every row again after each change.
            QStringList renamed;
            const QString named = QStringLiteral("accessible-name");
            for (const ScreenReader::Event& event : m_reader.events(QStringLiteral("object:property-change"), named))
                if (event.path != path && event.role == QLatin1String("push button"))
                    renamed << event.name;
            QVERIFY2(renamed.isEmpty(),
                     qPrintable(QStringLiteral("%1: renamed %2").arg(QLatin1String(step.what), renamed.join(u'|'))));
        }
        QVERIFY(recorder->text() != QStringLiteral("Press keys…"));
    }

    // A key on a control that keeps the keyboard, whose outcome shows elsewhere or only in
    // the control's own name (both of which a screen reader drops), has the outcome announced
    // once it is done: what a shortcut is after its Reset or why it could not be, what
    // "Apply recommendation" applied, the page a sidebar row chose (Qt's bridge never tells a
    // page tab's selection), and nothing for the row of the page already shown; what a check of
    // the guide's permissions found once it has answered (changed or not; in a preview, which
    // checks nothing, what the page shows and why), and what the example conversation's Pause,
    // Continue and Replay did.
    void quietOutcomesAreAnnounced()
    {
        // Settings on its Shortcuts page, the overlay's shortcut off its default.
        FakeSettingsHost shortcutsHost;
        shortcutsHost.value.language = AppLanguage::english;
        HotkeyStore& hotkeys = shortcutsHost.store;
        const auto shifted = [](HotkeyCombo combo) {
            combo.modifiers |= HotkeyCombo::shift;
            return combo;
        };
        const HotkeyCombo answerDefault = HotkeyStore::defaultCombos.at(SuggestionMode::reply);
        QVERIFY(hotkeys.setToggleOverlay(shifted(HotkeyStore::defaultToggleOverlay)));
        SettingsView shortcuts(shortcutsHost, SettingsPage::shortcuts);
        auto* shortcutsPage = shortcuts.findChild<ShortcutsPage*>();
        QVERIFY(shortcutsPage);
        QWidget* overlayKeys = find(&shortcuts, "shortcut-toggle-overlay");
        QWidget* answerKeys = find(&shortcuts, "shortcut-reply");
        QVERIFY(overlayKeys && answerKeys);
        QAbstractButton* answerReset = nullptr;
        for (QAbstractButton* button : answerKeys->parentWidget()->findChildren<QAbstractButton*>())
            if (button != answerKeys)
                answerReset = button;
        // Settings on its General page, for its sidebar.
        FakeSettingsHost generalHost;
        generalHost.value.language = AppLanguage::english;
        SettingsView general(generalHost, SettingsPage::general);
        // The answer service's card, on the recommended model at another depth.
        FakeOnboardingAnswerHost answerHost;
        answerHost.current.language = AppLanguage::english;
        answerHost.current.reasoningService = ReasoningService::deepSeek;
        answerHost.current.applyAnalysisRecommendation();
        const auto depths = AnalysisModelFieldsRules::depthMenu(answerHost.current);
        for (const AnalysisThinking depth : depths.recommended + depths.other)
            if (depth != answerHost.current.analysisThinking()) {
                answerHost.current.setAnalysisThinking(depth);
                break;
            }
        QVERIFY(!answerHost.current.usesRecommendedAnalysis());
        OnboardingAnswerConfiguration answer(answerHost);
        // The guide's permissions page, in a remote meeting with the microphone included, on a
        // sound server that answers what `heard` holds; and in a preview, which checks nothing.
        DefaultsStore permissionsDefaults(QStringLiteral("busaccessibility-permissions"));
        OnboardingStore permissionsStore(permissionsDefaults, m_home->dataHome());
        AudioAccess heard{true, false, false};
        OnboardingPermissions::Dependencies server;
        server.probe = [&heard]() -> QCoro::Task<AudioAccess> { co_return heard; };
        server.findExecutable = [](const QString&) { return QString(); };
        FakeOnboardingAnswerHost permissionsHost;
        permissionsHost.current.language = AppLanguage::english;
        permissionsHost.current.mode = OperatingMode::remote;
        OnboardingPermissions permissions(false, server);
        OnboardingPermissionsView permissionsPage(permissionsHost, permissionsStore, permissions);
        FakeOnboardingAnswerHost previewHost;
        previewHost.current = permissionsHost.current;
        previewHost.mock = true;
        OnboardingPermissions previewPermissions(true, server);
        OnboardingPermissionsView previewPage(previewHost, permissionsStore, previewPermissions);
        FakeOnboardingAnswerHost chinesePreviewHost;
        chinesePreviewHost.current = previewHost.current;
        chinesePreviewHost.current.language = AppLanguage::simplifiedChinese;
        chinesePreviewHost.mock = true;
        OnboardingPermissionsView chinesePreviewPage(chinesePreviewHost, permissionsStore, previewPermissions);
        QTRY_VERIFY(permissions.microphone() != OnboardingPermissions::Microphone::notDetermined
                    && previewPermissions.microphone() != OnboardingPermissions::Microphone::notDetermined);
        // The example conversation of the guide's introduction, held at its first step.
        OnboardingConversationPreview example(AppLanguage::english, ScenarioProfile::interview, false,
                                              std::make_shared<ManualClock>());

        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        const auto keysOf = [](QWidget* recorder) { return static_cast<QAbstractButton*>(recorder)->text(); };
        struct Case {
            const char* what;
            std::function<void()> before; // not listened to
            QWidget* control;
            Qt::Key key;
            std::function<QString()> expected; // once the key is done; empty: nothing is announced
        };
        const QList<Case> cases{
            {"the overlay shortcut's Reset", {}, find(&shortcuts, "reset-shortcut-toggle-overlay"), Qt::Key_Space,
             [&] {
                 return hotkeys.toggleOverlay() == HotkeyStore::defaultToggleOverlay
                            ? QStringLiteral("Shortcut for Show / Hide Overlay: ") + keysOf(overlayKeys)
                            : QStringLiteral("not reset");
             }},
            // The overlay holds the answer's default: the answer's Reset is refused, and says why.
            {"a Reset refused",
             [&] {
                 QVERIFY(hotkeys.set(shifted(answerDefault), SuggestionMode::reply));
                 QVERIFY(hotkeys.setToggleOverlay(answerDefault));
                 shortcutsPage->refresh();
             },
             answerReset, Qt::Key_Space,
             [&] {
                 return shortcutsPage->conflict() ? settingsrules::conflictMessage(AppLanguage::english)
                                                  : QStringLiteral("not refused");
             }},
            {"the answer shortcut's Reset",
             [&] {
                 QVERIFY(hotkeys.resetToggleOverlay());
                 shortcutsPage->refresh();
             },
             answerReset, Qt::Key_Space,
             [&] {
                 return hotkeys.combo(SuggestionMode::reply) == answerDefault
                            ? QStringLiteral("Shortcut for Generate answer: ") + keysOf(answerKeys)
                            : QStringLiteral("not reset");
             }},
            {"Apply recommendation", {}, find(&answer, "apply-analysis-recommendation"), Qt::Key_Space,
             [&] {
                 return answerHost.current.usesRecommendedAnalysis()
                            ? QStringLiteral("Recommendation applied. ")
                                  + OnboardingAnswerRules::currentConfiguration(answerHost.current)
                            : QStringLiteral("not applied");
             }},
            {"a sidebar row, Return", {}, find(&general, "settings-shortcuts"), Qt::Key_Return,
             [&] { return general.page() == SettingsPage::shortcuts ? QStringLiteral("Shortcuts") : QStringLiteral("not shown"); }},
            {"the shown page's row, Return", {}, find(&general, "settings-shortcuts"), Qt::Key_Return,
             [&] { return general.page() == SettingsPage::shortcuts ? QString() : QStringLiteral("another page"); }},
            {"a sidebar row, Space", {}, find(&general, "settings-history"), Qt::Key_Space,
             [&] { return general.page() == SettingsPage::history ? QStringLiteral("History") : QStringLiteral("not shown"); }},
            // What the check found, once it has answered, card by card.
            {"Check system audio", [&] { heard = {true, true, false}; }, find(&permissionsPage, "onboarding-request-screen-audio"),
             Qt::Key_Space, [] { return QStringLiteral("Microphone: Allowed. System audio permission: Not available."); }},
            {"Check permissions again", [&] { heard = {true, true, true}; }, find(&permissionsPage, "onboarding-refresh-permissions"),
             Qt::Key_Space, [] { return QStringLiteral("Microphone: Allowed. System audio permission: Allowed."); }},
            {"Check permissions again, nothing new", {}, find(&permissionsPage, "onboarding-refresh-permissions"), Qt::Key_Space,
             [] { return QStringLiteral("Microphone: Allowed. System audio permission: Allowed."); }},
            {"Check permissions again in a preview", {}, find(&previewPage, "onboarding-refresh-permissions"), Qt::Key_Space,
             [] {
                 return QStringLiteral("Preview mode does not request system permissions. Microphone: Not available · "
                                       "open the sound settings to check. System audio permission: Not available.");
             }},
            {"Check permissions again in a Chinese preview", {}, find(&chinesePreviewPage, "onboarding-refresh-permissions"),
             Qt::Key_Space,
             [] {
                 return QString::fromUtf8("预览模式不会申请系统权限。麦克风：不可用 · 可打开声音设置检查。系统音频权限：不可用。");
             }},
            {"the example's Pause", {}, find(&example, "onboarding-demo-playback"), Qt::Key_Space,
             [&] {
                 return example.playback().playing() ? QStringLiteral("still playing") : QStringLiteral("Example conversation paused");
             }},
            {"the example's Continue", {}, find(&example, "onboarding-demo-playback"), Qt::Key_Space,
             [&] {
                 return example.playback().playing() ? QStringLiteral("Example conversation playing") : QStringLiteral("still paused");
             }},
            {"the example's Replay", [&] { example.playback().togglePlaying(); }, find(&example, "onboarding-demo-replay"),
             Qt::Key_Space, [&] {
                 return example.playback().playing() && example.playback().phase() == 0
                            ? QStringLiteral("Example conversation playing from the start")
                            : QStringLiteral("not replayed");
             }},
        };
        for (const Case& c : cases) {
            QVERIFY2(c.control, c.what);
            if (c.before)
                c.before();
            if (QTest::currentTestFailed())
                return;
            activate(c.control->window());
            c.control->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY2(c.control->hasFocus(), c.what);
            m_reader.settle();
            m_reader.clear();
            ScreenReader::press(c.control, c.key);
            const QString expected = c.expected();
            if (expected.isEmpty()) {
                m_reader.settle();
                const QStringList heard = m_reader.announcements();
                QVERIFY2(heard.isEmpty(), qPrintable(QStringLiteral("%1: announced %2").arg(QLatin1String(c.what), heard.join(u'|'))));
            } else {
                announced(m_reader, c.what, expected);
            }
            if (QTest::currentTestFailed())
                return;
            // The keyboard stayed where it was.
            QVERIFY2(c.control->hasFocus(), c.what);
        }
    }

    void practiceKeepsTheKeyboardAndTellsTheAnswer_data()
    {
        QTest::addColumn<QStringList>("deltas");
        QTest::addColumn<QString>("failure"); // the service's message; empty when it answers
        QTest::addColumn<bool>("cancelled");  // Cancel pressed while it runs
        QTest::addColumn<QString>("announced"); // empty: nothing
        QTest::newRow("answered") << QStringList{QStringLiteral("**Start** with the goal."),
                                                 QStringLiteral("\n\nThen the plan.")}
                                  << QString() << false << QStringLiteral("Start with the goal.");
        QTest::newRow("failed") << QStringList{QStringLiteral("Partial ")}
                                << QStringLiteral("Configure the analysis service API key in Services.") << false
                                << QStringLiteral("Configure the analysis service API key in Services.");
        QTest::newRow("cancelled") << QStringList{QStringLiteral("First. "), QStringLiteral("Second.")} << QString() << true
                                   << QString();
    }

    // "Ask this service" pressed from the keyboard: while the answer runs the keyboard is on
    // Cancel (Ask is disabled, and would hand it on to whatever follows in the window, past the
    // answer), and once it ends it is back on Ask, heard there, and then the answer's opening
    // (as shown, without its Markdown) or the failure is announced.
    void practiceKeepsTheKeyboardAndTellsTheAnswer()
    {
        QFETCH(QStringList, deltas);
        QFETCH(QString, failure);
        QFETCH(bool, cancelled);
        QFETCH(QString, announced);
        auto clock = std::make_shared<ManualClock>();
        FakeReasoningProvider provider;
        provider.deltas = deltas;
        provider.clock = clock;
        provider.delayMs = 100;
        if (!failure.isEmpty())
            provider.failure = std::make_exception_ptr(SidekinError(failure));
        FakeOnboardingAnswerHost host;
        host.current.language = AppLanguage::english;
        host.answer = [&provider](const QString& question) {
            AnswerRequest request;
            request.query = RetrievalQuery::formulate(question, QString(), std::nullopt);
            return provider.stream(request);
        };
        // The practice with a button after it, as the guide's "Go to the floating window" is.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* practice = new OnboardingPracticeView(host, &window);
        column->addWidget(practice);
        column->addWidget(new QPushButton(QStringLiteral("Go to the floating window"), &window));
        window.resize(560, 420);
        auto* ask = focused<QPushButton>(&window, "onboarding-practice-ask");
        auto* cancel = find<QPushButton>(&window, "onboarding-practice-cancel");
        QVERIFY(ask && cancel);
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        m_reader.settle();
        m_reader.clear();

        ScreenReader::press(ask, Qt::Key_Space);
        QVERIFY(practice->isBusy());
        QCOMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(cancel->isVisible() && cancel->isEnabled());
        heardOnCancel(m_reader);
        if (QTest::currentTestFailed())
            return;

        if (cancelled)
            ScreenReader::press(cancel, Qt::Key_Space);
        QTRY_VERIFY((clock->advance(100), !practice->isBusy()));
        QCOMPARE(QApplication::focusWidget(), ask);
        focusedThenTold(m_reader, QStringLiteral("push button|Ask this service"), announced);
    }

    // The practice answer's pages turned from the keyboard: each page is told with where it
    // is, and on the last (first) page, where Next (Previous) goes out of use, the keyboard is
    // on Previous (Next), heard there before the page, not on whatever follows the answer.
    void answerPagesAreToldAsTheyTurn()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* pager = new OnboardingResponsePager(
            QStringLiteral("Each page of this answer holds a few lines of text and no more. ").repeated(20),
            AppLanguage::english, &window);
        pager->setFixedSize(480, 170);
        column->addWidget(pager);
        column->addWidget(new QPushButton(QStringLiteral("Go to the floating window"), &window));
        auto* next = focused<QPushButton>(&window, "onboarding-practice-next");
        auto* previous = find<QPushButton>(&window, "onboarding-practice-previous");
        QVERIFY(next && previous);
        const int count = int(pager->pages().size());
        QVERIFY(count >= 2);
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        for (const int page : {count - 1, 0}) {
            QAbstractButton* turning = page == 0 ? previous : next;
            while (pager->currentPage() != page) {
                QCOMPARE(QApplication::focusWidget(), turning);
                m_reader.settle();
                m_reader.clear();
                ScreenReader::press(turning, Qt::Key_Space);
                const QString told = QStringLiteral("%1 / %2\n").arg(pager->currentPage() + 1).arg(count) + pager->currentText();
                if (pager->currentPage() != page) {
                    announced(m_reader, "a page on", told);
                    QCOMPARE(m_reader.focusCount(), 0);
                } else {
                    focusedThenTold(m_reader, QStringLiteral("push button|") + (page == 0 ? QStringLiteral("Next") : QStringLiteral("Previous")),
                                  told);
                }
                if (QTest::currentTestFailed())
                    return;
            }
        }
        QCOMPARE(QApplication::focusWidget(), next);
    }

    void connectionTestKeepsTheKeyboardAndTellsTheResult_data()
    {
        QTest::addColumn<QString>("failure"); // the service's message; null when it passes
        QTest::addColumn<bool>("cancelled");  // Cancel pressed while it runs
        QTest::addColumn<QString>("announced"); // empty: nothing
        QTest::newRow("passed") << QString() << false << QStringLiteral("Connected");
        QTest::newRow("failed") << QStringLiteral("Incorrect API key provided.") << false
                                << QStringLiteral("Connection test failed. The service did not provide a specific cause. "
                                                  "Check API billing and whether the key has expired or been revoked, then retry.");
        QTest::newRow("cancelled") << QString() << true << QString();
    }

    // "Test connection" pressed from the keyboard, as the guide's answer step has it: while the
    // test runs the keyboard is on its Cancel (Test connection is disabled, and would hand it on
    // to whatever follows in the window, past the result), and once it ends it is back on Test
    // connection, heard there, and then the result shown beside it is announced.
    void connectionTestKeepsTheKeyboardAndTellsTheResult()
    {
        QFETCH(QString, failure);
        QFETCH(bool, cancelled);
        QFETCH(QString, announced);
        FakeCredentialHost host;
        host.value.language = AppLanguage::english;
        host.value.reasoningService = ReasoningService::deepSeek;
        host.keys[1] = true;
        // The key editor with a button after it, as the guide's Back is.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new CredentialEditor(host, true, true, false, false, true, &window));
        column->addWidget(new QPushButton(QStringLiteral("Back"), &window));
        window.resize(560, 300);
        auto* test = focused<QPushButton>(&window, "onboarding-test-connection");
        auto* cancel = find<QPushButton>(&window, "credential-cancel-test");
        QVERIFY(test && cancel);
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        m_reader.settle();
        m_reader.clear();

        ScreenReader::press(test, Qt::Key_Space);
        QCOMPARE(host.tests.size(), 1);
        QCOMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(cancel->isVisible() && cancel->isEnabled() && !test->isEnabled());
        heardOnCancel(m_reader);
        if (QTest::currentTestFailed())
            return;

        if (cancelled) {
            ScreenReader::press(cancel, Qt::Key_Space);
            QVERIFY(host.tests.first()->cancelled);
        } else {
            host.analysisVerified = failure.isNull();
            host.finishTest(0, failure);
        }
        QCOMPARE(QApplication::focusWidget(), test);
        QVERIFY(!cancel->isVisible());
        focusedThenTold(m_reader, QStringLiteral("push button|Test connection"), announced);
    }

    void savingAndRemovingKeepTheKeyboardAndTellTheOutcome_data()
    {
        QTest::addColumn<QString>("action");  // "save" or "remove"
        QTest::addColumn<QString>("failure"); // the keyring's message; null when it works
        QTest::addColumn<bool>("toldFirst");  // the host tells the new key state before answering
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<QString>("told");
        QTest::newRow("saved") << QStringLiteral("save") << QString() << true << QStringLiteral("credential-replace")
                               << QStringLiteral("Saved in the system keyring.");
        QTest::newRow("saved, its state told after") << QStringLiteral("save") << QString() << false
                                                     << QStringLiteral("credential-replace")
                                                     << QStringLiteral("Saved in the system keyring.");
        QTest::newRow("not saved") << QStringLiteral("save") << QStringLiteral("The keyring is locked.") << false
                                   << QStringLiteral("credential-input") << QStringLiteral("The keyring is locked.");
        QTest::newRow("removed") << QStringLiteral("remove") << QString() << true << QStringLiteral("credential-input")
                                 << QStringLiteral("Saved key removed.");
    }

    // Save and Remove, pressed from the keyboard, go out of use while the keyring works and out
    // of sight once it has: the keyboard stays in the key editor (in its field while a key is
    // stored, then on the control that took the pressed one's place), never handed on to what
    // follows the editor in the window, and what the editor then says is told.
    void savingAndRemovingKeepTheKeyboardAndTellTheOutcome()
    {
        QFETCH(QString, action);
        QFETCH(QString, failure);
        QFETCH(bool, toldFirst);
        QFETCH(QString, focusAfter);
        QFETCH(QString, told);
        const bool saving = action == QLatin1String("save");
        FakeCredentialHost host;
        host.value.language = AppLanguage::english;
        host.value.reasoningService = ReasoningService::deepSeek;
        host.keys[1] = !saving;
        // The key editor with a button after it, as the guide's Back is.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new CredentialEditor(host, true, true, false, false, true, &window));
        column->addWidget(new QPushButton(QStringLiteral("Back"), &window));
        window.resize(560, 300);
        if (saving) {
            auto* field = focused<QLineEdit>(&window, "credential-input");
            QVERIFY(field);
            QTest::keyClicks(field, QStringLiteral("sk-typed-key"));
        }
        auto* pressed = focused<QPushButton>(&window, saving ? "credential-save" : "credential-remove");
        QVERIFY(pressed && pressed->isEnabled());
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        m_reader.settle();
        m_reader.clear();

        ScreenReader::press(pressed, Qt::Key_Space);
        QList<CredentialHost::Done>& pending = saving ? host.saves : host.removals;
        if (saving) {
            QCOMPARE(host.savedKeys, QStringList{QStringLiteral("sk-typed-key")});
            QCOMPARE(stopName(QApplication::focusWidget()), QStringLiteral("credential-input"));
        } else {
            // Its confirmation, confirmed; the window then has the keyboard back.
            QMessageBox* box = nullptr;
            QTRY_VERIFY((box = window.findChild<QMessageBox*>(QStringLiteral("credential-remove-confirmation")))
                        && box->isVisible());
            box->findChild<QPushButton*>(QStringLiteral("credential-remove-confirm"))->click();
            QTRY_VERIFY(!box->isVisible());
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QCOMPARE(pending.size(), 1);
        QVERIFY(window.isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget()->isEnabled());
        QCOMPARE(m_reader.announcements(), QStringList());
        m_reader.settle();
        m_reader.clear();

        const auto tellKeyState = [&] { host.change([&](auto& h) { h.keys[1] = saving; }); };
        if (failure.isNull() && toldFirst)
            tellKeyState();
        FakeCredentialHost::finish(pending, failure);
        if (failure.isNull() && !toldFirst)
            tellKeyState();
        QCOMPARE(stopName(QApplication::focusWidget()), focusAfter);
        QVERIFY(QApplication::focusWidget()->isVisible());
        announced(m_reader, "the outcome", told);
        if (!failure.isNull())
            QCOMPARE(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(), QStringLiteral("sk-typed-key"));
    }

    // "Check key" opens its result over the page with the keyboard in it: a screen reader hears
    // a dialog named by the button with the result's texts, a result that comes while it is open
    // is announced (the keyboard stays in the dialog), and Done closes it, the button holding
    // the focus of its window.
    void keyCheckIsHeardAsItOpens()
    {
        FakeCredentialHost host;
        host.value.language = AppLanguage::english;
        host.value.reasoningService = ReasoningService::deepSeek;
        host.keys[1] = true;
        CredentialEditor editor(host, true, true, false, false, true);
        editor.resize(560, 200);
        auto* check = focused<QPushButton>(&editor, "credential-check-saved");
        QVERIFY(check);
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        // The reader leaves however the test ends: while it listens, keys reach the program late.
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        m_reader.settle();
        m_reader.clear();

        ScreenReader::press(check, Qt::Key_Space);
        QVERIFY(editor.isKeyCheckShown());
        QPointer<QWidget> result = QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr;
        QVERIFY(result && result != &editor);
        QVERIFY(result->findChild<QWidget*>(QStringLiteral("credential-check-popover")));
        QTRY_VERIFY(result->isActiveWindow());
        m_reader.settle();
        const QString dialog = ScreenReader::path(result);
        // The keyboard is on its Done, as on a message box's button.
        QVERIFY2(m_reader.spokenFocus() == QStringList{QStringLiteral("push button|Done")}, qPrintable(m_reader.told()));
        QCOMPARE(m_reader.read(dialog).spoken, QStringLiteral("dialog|Check key"));
        // What it says, found inside it as a reader reads a dialog that takes the focus.
        QStringList texts;
        QStringList inside{dialog};
        while (!inside.isEmpty()) {
            const QString at = inside.takeFirst();
            inside << m_reader.children(at);
            if (const QString name = m_reader.name(at); at != dialog && !name.isEmpty())
                texts << name;
        }
        QVERIFY2(texts == (QStringList{QStringLiteral("Checking saved key…"), QStringLiteral("Checking this service's saved key…"),
                                       QStringLiteral("Done")}),
                 qPrintable(texts.join(u'|')));
        QCOMPARE(m_reader.announcements(), QStringList());

        // The keyring answers while it is open.
        m_reader.clear();
        host.change([](FakeCredentialHost& h) { h.feedback[1] = CredentialCheckFeedback::found; });
        QTRY_VERIFY2((m_reader.settle(), !m_reader.announcements().isEmpty()), qPrintable(m_reader.told()));
        QCOMPARE(m_reader.announcements(),
                 QStringList{QStringLiteral("Saved key found. This check only reads the keyring; no API request was made.")});
        QCOMPARE(m_reader.focusCount(), 0);

        auto* done = result->findChild<QPushButton*>(QStringLiteral("credential-check-done"));
        QVERIFY(done);
        QVERIFY(done->hasFocus());
        ScreenReader::press(done, Qt::Key_Space);
        QTRY_VERIFY(!result);
        // Back on the button in its window (which a window manager makes active again: see
        // tst_guidekeys_x11, where Return on Done closes it).
        QCOMPARE(editor.focusWidget(), check);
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
        QTest::addColumn<QStringList>("choices"); // the names of its combo boxes, as drawn
        const QStringList speech{QStringLiteral("Speech service")};
        const QStringList knowledge{QStringLiteral("Knowledge service")};
        QTest::newRow("live transcription, Escape") << QStringLiteral("onboarding-advanced-speech") << QStringLiteral("Live transcription") << QStringLiteral("Escape") << speech;
        QTest::newRow("knowledge retrieval, Escape") << QStringLiteral("onboarding-advanced-knowledge") << QStringLiteral("Knowledge retrieval") << QStringLiteral("Escape") << knowledge;
        QTest::newRow("knowledge retrieval, Done") << QStringLiteral("onboarding-advanced-knowledge") << QStringLiteral("Knowledge retrieval") << QStringLiteral("Done") << knowledge;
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
        QFETCH(QStringList, choices);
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
        // Its combo boxes are named by the titles of their rows, not by their choices.
        QStringList named;
        for (QComboBox* box : open->findChildren<QComboBox*>())
            if (box->isVisible())
                named << m_reader.name(ScreenReader::path(box));
        QCOMPARE(named, choices);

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
        auto* mode = focused<QComboBox>(&settings, "operating-mode");
        QVERIFY(mode);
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

    // An import's progress tells a screen reader once of each change it shows: a new label, a
    // new per cent. A large document reports its progress hundreds of times, most of them at a
    // per cent already shown, and stays at 95 % while its chunks are stored; each report told the
    // reader of the label and the per cent again through the parts of the progress bar, and of
    // every frame of its bar's animation, until the reader dropped what it was saying.
    void importProgressTellsEachShownChangeOnce()
    {
        FakeServicesHost host;
        host.keys[0] = true;
        host.embedding = ServiceVerification::ready();
        host.value.language = AppLanguage::english;
        KnowledgePage page(host);
        page.resize(620, 900);
        // The keyboard on the import zone, as after a document chosen from it: the batch's
        // progress takes it over.
        QVERIFY(focused<QWidget>(&page, "knowledge-import-zone"));
        auto* progress = find<IndexingProgressView>(&page, "knowledge-index-progress");
        QVERIFY(progress);
        QLabel* label = progress->findChildren<QLabel*>().value(0);
        auto* percent = find<QLabel>(progress, "indexing-percent");
        QVERIFY(label && percent && label != percent);
        QSet<QString> paths{ScreenReader::path(progress)};
        for (QWidget* part : progress->findChildren<QWidget*>())
            paths.insert(ScreenReader::path(part));
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        m_reader.settle();
        m_reader.clear();

        // Each change of what the progress shows: its label, its per cent.
        int changes = 0;
        QString shownLabel = label->text();
        QString shownPercent = percent->text();
        const auto report = [&](const std::function<void(FakeServicesHost&)>& edit) {
            host.change(edit);
            QCoreApplication::processEvents();
            changes += int(label->text() != shownLabel) + int(percent->text() != shownPercent);
            shownLabel = label->text();
            shownPercent = percent->text();
        };
        report([](FakeServicesHost& h) {
            h.indexing = true;
            h.batch = 1;
            h.completed = 0;
            h.progress = 0;
            h.currentDocument = QStringLiteral("notes");
        });
        QTRY_VERIFY(progress->hasFocus());
        // As its batches of chunks are embedded, a few chunks at a time.
        const int chunks = 3000;
        for (int done = 0; done <= chunks; done += 8)
            report([&](FakeServicesHost& h) { h.progress = double(done) * 0.95 / chunks; });
        // Stored: the same 95 % again and again, long enough for the bar to come to rest.
        for (int stored = 0; stored < 40; ++stored)
            report([](FakeServicesHost& h) { h.progress = 0.95; });
        QTRY_COMPARE(progress->bar()->value(), progress->targetValue());
        report([](FakeServicesHost& h) { h.progress = 0.95; });
        report([](FakeServicesHost& h) {
            h.progress = 1;
            h.completed = 1;
            h.indexing = false;
            h.succeeded = true;
        });
        QCOMPARE(shownLabel + QLatin1Char(' ') + shownPercent, QStringLiteral("Documents completed: 1 / 1 100%"));
        QVERIFY(changes > 90);

        m_reader.settle();
        QStringList told;
        for (const ScreenReader::Event& event : m_reader.events())
            if (paths.contains(event.path)
                && (event.is(QStringLiteral("object:property-change")) || event.is(QStringLiteral("object:value-changed"))))
                told << event.told();
        QVERIFY2(told.size() == changes,
                 qPrintable(QStringLiteral("%1 changes shown, %2 events told:\n%3")
                                .arg(changes)
                                .arg(told.size())
                                .arg(told.join(u'\n'))));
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
