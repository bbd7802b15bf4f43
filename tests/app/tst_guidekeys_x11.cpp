// Return in the setup guide (and on the buttons of Settings and History), on the harness's X
// server with openbox, keys typed through the X server: the shell assembled as the program
// assembles it, with an empty keyring of its own (a real run, not the preview, so there is an
// answer key to type, save and remove).
// - Return in a field does what the field does with it and the guide stays on its step: the
//   connection address is saved and says so, the typed answer key stays in its field (Return
//   there does nothing), the practice question only ends its edit. Return from no control
//   still presses Continue (tst_popupsandkeys_x11).
// - Return on a combo box leaves the guide on its step.
// - Return on a focused button presses that button, not Continue: Back goes back (Continue
//   holding the keyboard on the first step), "Set up later" puts the guide away, "Apply
//   recommendation" applies it, Review shows its step with Continue holding the keyboard, also
//   on a page drawn again; Test connection keeps the keyboard through its test, Check key's
//   result takes it and Return on its Done closes it, and a switch keeps it as its page is
//   drawn again; so in Settings and History.
// - The answer service's Reasoning and Speed pickers open on Space, Return and Alt+Down; a
//   Speed picker with only the speed in use is no Tab stop.
// - In a panel over the models step Return is the focused control's and the panel stays: its
//   combo box chooses, its switch toggles, its key field keeps the key; Done closes it.
// - Return in the confirmation of a key's removal keeps the key: Cancel is its default.
// - The key editor made anew for another provider is reached by Tab where it is drawn: after
//   the provider's fields, before the footer's buttons.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/AnalysisConfigurations.h"
#include "core/AppSettings.h"
#include "core/CredentialVault.h"
#include "core/OnboardingState.h"
#include "onboarding/OnboardingView.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsView.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionStore.h"
#include "support/AnalysisFixtures.h"
#include "support/DefaultsStore.h"
#include "support/MemoryKeyring.h"
#include "support/Services.h"
#include "support/TabChain.h"
#include "support/TempHome.h"
#include "support/X11Pointer.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"
#include "ui/AppStyle.h"
#include "ui/Switch.h"
#include "ui/TrailingSwitch.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

// The one of that name that shows: a page being replaced may still hold its own.
template <typename T>
T* shown(QWidget* root, const QString& name)
{
    for (T* each : root->findChildren<T*>(name))
        if (each->isVisible())
            return each;
    return nullptr;
}

// Return typed through the X server, back once the program has had its release (the press
// before it has been dealt with by then) and has run what the press queued.
void pressReturn()
{
    struct Released : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return)
                seen = true;
            return false;
        }
    } released;
    qApp->installEventFilter(&released);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    if (!QTest::qWaitFor([&released] { return released.seen; }, 10000))
        qWarning("Return was not seen released");
    qApp->removeEventFilter(&released);
    bool ran = false;
    QMetaObject::invokeMethod(qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    if (!QTest::qWaitFor([&ran] { return ran; }, 10000))
        qWarning("what Return queued did not run");
}

void type(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

} // namespace

class GuideKeysX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    X11WindowManager m_windowManager;
    std::shared_ptr<MemoryKeyring> m_keyring = std::make_shared<MemoryKeyring>();
    std::unique_ptr<CredentialVault> m_vault;
    std::unique_ptr<AppShell> m_shell;

    // The guide on screen, active, at `step`, its page change over.
    void openGuideAt(OnboardingStep step, QPointer<QWidget>& guide)
    {
        m_shell->openOnboarding();
        guide = m_shell->windows().onboardingWindow();
        QVERIFY(guide);
        AppWindows::bringForward(guide);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == guide, 10000);
        OnboardingStore& store = m_shell->coordinator().onboarding();
        OnboardingState state = store.state();
        state.step = step;
        store.setState(state);
        QTRY_VERIFY(!static_cast<OnboardingView*>(guide.data())->isChangingPage());
    }

    // The answer service's key typed into the step's editor and saved.
    void saveAnswerKey(QWidget* guide, const QString& key)
    {
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = shown<QLineEdit>(guide, QStringLiteral("credential-input"))));
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        type(key);
        QTRY_COMPARE(field->text(), key);
        QPushButton* save = shown<QPushButton>(guide, QStringLiteral("credential-save"));
        QVERIFY(save);
        save->click();
        QTRY_VERIFY(m_shell->coordinator().hasAnalysisKey());
    }

    // The saved key removed through the editor's Remove and its confirmation.
    void removeAnswerKey(QWidget* guide)
    {
        QPushButton* remove = nullptr;
        QTRY_VERIFY((remove = shown<QPushButton>(guide, QStringLiteral("credential-remove"))) && remove->isEnabled());
        remove->click();
        QPushButton* confirm = nullptr;
        QTRY_VERIFY((confirm = shown<QPushButton>(guide, QStringLiteral("credential-remove-confirm"))));
        confirm->click();
        QTRY_VERIFY(!m_shell->coordinator().hasAnalysisKey());
        QTRY_VERIFY(m_keyring->items.empty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is missing (scripts/setup installs it)");
        m_windowManager.start();
        QVERIFY2(m_windowManager.running(), "no window manager runs: openbox did not start");
        m_home = std::make_unique<TempHome>();
        {
            DefaultsStore defaults;
            AppSettings settings = AppSettings::load(defaults);
            settings.language = AppLanguage::english;
            settings.save(defaults);
        }
        m_vault = std::make_unique<CredentialVault>(m_keyring, DefaultsStore::standardSuite, std::nullopt);
        QApplication::setApplicationName(QStringLiteral("Cuewright"));
        AppStyle::install(*qApp);
        QApplication::setQuitOnLastWindowClosed(false);
        AppShell::Options options;
        options.configureCoordinator = [this](AppCoordinator::Options& o) { o.vault = m_vault.get(); };
        m_shell = std::make_unique<AppShell>(options);
        m_shell->launch(nullptr);
    }

    void cleanupTestCase() { m_shell.reset(); }

    // Whatever a test left open goes, and the next one starts in English.
    void cleanup()
    {
        AppWindows& windows = m_shell->windows();
        for (QWidget* window : {windows.onboardingWindow(), windows.settingsWindow(), windows.historyWindow()})
            if (window)
                window->close();
        m_shell->coordinator().updateSettings([](AppSettings& settings) { settings.language = AppLanguage::english; });
    }

    void returnInAGuideFieldIsTheFieldsOwn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("connection address") << QStringLiteral("analysis-base-url");
        QTest::newRow("answer key") << QStringLiteral("credential-input");
        QTest::newRow("practice question") << QStringLiteral("onboarding-practice-question");
    }

    // A key typed after Return lands in the same field: Return has been dealt with by then.
    void returnInAGuideFieldIsTheFieldsOwn()
    {
        QFETCH(QString, field);
        const bool address = field == QLatin1String("analysis-base-url");
        const bool practice = field == QLatin1String("onboarding-practice-question");
        AppCoordinator& coordinator = m_shell->coordinator();
        coordinator.updateSettings([address](AppSettings& settings) {
            settings.reasoningService = address ? ReasoningService::compatible : ReasoningService::deepSeek;
            settings.compatibleBaseURL.clear();
        });
        QTRY_VERIFY(!coordinator.isCheckingAnalysisKey());
        QVERIFY(!coordinator.hasAnalysisKey());
        QPointer<QWidget> guide;
        openGuideAt(practice ? OnboardingStep::ready : OnboardingStep::analysis, guide);
        if (QTest::currentTestFailed())
            return;
        QPointer<QLineEdit> edit;
        QTRY_VERIFY((edit = guide->findChild<QLineEdit*>(field)) && edit->isVisible());
        click(edit);
        QTRY_VERIFY(edit->hasFocus());
        const QString typed = address ? QStringLiteral("https://answers.example.test/v1")
                              : practice ? QStringLiteral("How do I start")
                                         : QStringLiteral("sk-typed-key");
        type(typed);
        QTRY_COMPARE(edit->text(), typed);

        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        if (address) {
            // Saved, said, and the key editor for the new address under it.
            QLabel* saved = guide->findChild<QLabel*>(QStringLiteral("analysis-connection-message"));
            QVERIFY(saved);
            QTRY_VERIFY(saved->isVisible());
            QCOMPARE(coordinator.settings().compatibleBaseURL, typed);
            QTRY_VERIFY(guide->findChild<QWidget*>(QStringLiteral("onboarding-credential-editor")));
        } else {
            type(QStringLiteral("X"));
            QTRY_VERIFY(!edit || edit->text() == typed + QLatin1Char('X'));
        }
        QVERIFY(guide && guide->isVisible());
        QCOMPARE(coordinator.onboarding().state().step,
                 practice ? OnboardingStep::ready : OnboardingStep::analysis);
        QVERIFY(edit && edit->isVisible());
        if (practice) {
            // Not asked: a running request would have disabled the field.
            QVERIFY(edit->isEnabled());
            auto* answer = guide->findChild<QWidget*>(QStringLiteral("onboarding-practice-answer"));
            QVERIFY(!answer || !answer->isVisible());
        }
        if (!address && !practice)
            QVERIFY(m_keyring->items.empty()); // Return saves nothing
        guide->close();
        QTRY_VERIFY(!guide);
    }

    void returnOnAPickerStaysOnTheStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("picker");
        QTest::newRow("answer service") << int(OnboardingStep::analysis) << QStringLiteral("onboarding-analysis-provider");
        QTest::newRow("scenario") << int(OnboardingStep::introduction) << QStringLiteral("onboarding-scenario");
    }

    // Return on a combo box whose choice is being made leaves the guide on its step: it is not
    // the key of the guide's Continue there.
    void returnOnAPickerStaysOnTheStep()
    {
        QFETCH(int, step);
        QFETCH(QString, picker);
        AppCoordinator& coordinator = m_shell->coordinator();
        coordinator.updateSettings([](AppSettings& settings) {
            settings.reasoningService = ReasoningService::separateOpenAI;
            settings.applyAnalysisRecommendation();
        });
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep(step), guide);
        if (QTest::currentTestFailed())
            return;
        QWidget* control = nullptr;
        QTRY_VERIFY((control = guide->findChild<QWidget*>(picker)) && control->isVisible() && control->isEnabled());
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // Typed after Return, a Tab arrives once Return has been dealt with.
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        QTRY_VERIFY(!control || !control->hasFocus());
        QVERIFY(guide && guide->isVisible());
        QCOMPARE(coordinator.onboarding().state().step, OnboardingStep(step));
        guide->close();
        QTRY_VERIFY(!guide);
    }

    void returnOnAGuideButtonPressesIt_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("button");
        // The page drawn again (in another language) before the button is focused.
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QString>("outcome");
        // Where the keyboard is once the step has settled; none when the guide has closed.
        QTest::addColumn<QString>("focusAfter");
        const auto row = [](const char* name, OnboardingStep step, const char* button, bool rebuilt, const char* outcome,
                            const char* focusAfter) {
            QTest::newRow(name) << int(step) << QString::fromLatin1(button) << rebuilt << QString::fromLatin1(outcome)
                                << QString::fromLatin1(focusAfter);
        };
        row("Back", OnboardingStep::analysis, "onboarding-back", false, "back", "onboarding-back");
        // Back goes out of use on the first step: Continue holds the keyboard there.
        row("Back onto the first step", OnboardingStep::introduction, "onboarding-back", false, "back", "onboarding-next");
        row("Set up later", OnboardingStep::introduction, "onboarding-defer", false, "deferred", "");
        row("Apply recommendation", OnboardingStep::analysis, "apply-analysis-recommendation", false, "applied",
            "apply-analysis-recommendation");
        // The Review button goes with the last page: Continue keeps the keyboard.
        row("Review on the last step", OnboardingStep::ready, "onboarding-ready-answer-review", false, "reviewed",
            "onboarding-next");
        row("Continue", OnboardingStep::introduction, "onboarding-next", false, "forward", "onboarding-next");
        // The page is drawn again in the chosen language, the same row focused in it.
        row("a language row", OnboardingStep::language, "onboarding-language-simplifiedChinese", false, "language",
            "onboarding-language-simplifiedChinese");
        row("Back, page rebuilt", OnboardingStep::analysis, "onboarding-back", true, "back", "onboarding-back");
        row("Apply recommendation, page rebuilt", OnboardingStep::analysis, "apply-analysis-recommendation", true,
            "applied", "apply-analysis-recommendation");
        row("Review, page rebuilt", OnboardingStep::ready, "onboarding-ready-answer-review", true, "reviewed",
            "onboarding-next");
        // Cancel holds the keyboard while the test runs, and gives it back as it ends.
        row("Test connection", OnboardingStep::analysis, "onboarding-test-connection", false, "tested",
            "onboarding-test-connection");
        // The result opens with the keyboard on its Done, and Return there closes it.
        row("Check key", OnboardingStep::analysis, "credential-check-saved", false, "key checked", "credential-check-saved");
        // The key is stored with the keyboard in the editor: on Replace key…, which takes Save's place.
        row("Save to keyring", OnboardingStep::analysis, "credential-save", false, "saved", "credential-replace");
        // The page is drawn again for the new choice, the keyboard on the same switch.
        row("the knowledge switch", OnboardingStep::models, "onboarding-knowledge", false, "knowledge",
            "onboarding-knowledge>cw::Switch");
    }

    // Return on a focused button of the guide is that button's own key, as Space is: its action
    // happens, Continue's does not, and the keyboard stays in the guide where the action leaves
    // it, on a control that shows and takes it.
    void returnOnAGuideButtonPressesIt()
    {
        QFETCH(int, step);
        QFETCH(QString, button);
        QFETCH(bool, rebuilt);
        QFETCH(QString, outcome);
        QFETCH(QString, focusAfter);
        AppCoordinator& coordinator = m_shell->coordinator();
        OnboardingStore& store = coordinator.onboarding();
        // An answer configuration other than the recommended one, to apply it.
        coordinator.updateSettings([](AppSettings& settings) {
            settings.language = AppLanguage::english;
            settings.reasoningService = ReasoningService::separateOpenAI;
            settings.applyAnalysisRecommendation();
            settings.setAnalysisThinking(AnalysisThinking::high);
        });
        QVERIFY(!coordinator.settings().usesRecommendedAnalysis());
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep(step), guide);
        if (QTest::currentTestFailed())
            return;
        if (rebuilt) {
            QPointer<QWidget> page = guide->findChild<QWidget*>(QStringLiteral("onboarding-page-%1").arg(step));
            QVERIFY(page);
            coordinator.updateSettings([](AppSettings& settings) { settings.language = AppLanguage::simplifiedChinese; });
            QTRY_VERIFY(!page);
        }
        if (outcome == QLatin1String("tested")) {
            // An answer service to test on this computer, where nothing answers: the test fails
            // as soon as it starts.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const QString address = QStringLiteral("https://127.0.0.1:%1/v1").arg(closed.serverPort());
            closed.close();
            coordinator.updateSettings([&address](AppSettings& settings) {
                settings.reasoningService = ReasoningService::compatible;
                settings.compatibleBaseURL = address;
                settings.compatibleModel = QStringLiteral("answer-model");
            });
            saveAnswerKey(guide, QStringLiteral("sk-tested-key"));
            if (QTest::currentTestFailed())
                return;
        }
        const auto removeKey = qScopeGuard([&] {
            if (guide && coordinator.hasAnalysisKey())
                removeAnswerKey(guide);
        });
        if (outcome == QLatin1String("saved")) {
            QLineEdit* field = nullptr;
            QTRY_VERIFY((field = shown<QLineEdit>(guide, QStringLiteral("credential-input"))));
            field->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(field->hasFocus());
            type(QStringLiteral("sk-saved-key"));
            QTRY_COMPARE(field->text(), QStringLiteral("sk-saved-key"));
        }
        const bool wantedKnowledge = store.state().wantsKnowledge;
        QPointer<QWidget> pressed;
        QTRY_VERIFY((pressed = shown<QWidget>(guide, button)) && pressed->isEnabled());
        if (auto* row = qobject_cast<TrailingSwitch*>(pressed.data()))
            pressed = row->control();
        pressed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pressed->hasFocus());
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        const auto at = [&store] { return store.state().step; };
        if (outcome == QLatin1String("deferred")) {
            QTRY_VERIFY(!guide);
            QCOMPARE(store.state().disposition, OnboardingState::Disposition::deferred);
            QCOMPARE(at(), OnboardingStep(step));
            return;
        }
        if (outcome == QLatin1String("back"))
            QTRY_COMPARE(at(), OnboardingStep(step - 1));
        else if (outcome == QLatin1String("forward"))
            QTRY_COMPARE(at(), OnboardingStep(step + 1));
        else if (outcome == QLatin1String("applied"))
            QTRY_VERIFY(coordinator.settings().usesRecommendedAnalysis());
        else if (outcome == QLatin1String("reviewed"))
            QTRY_COMPARE(at(), OnboardingStep::analysis);
        else if (outcome == QLatin1String("language"))
            QTRY_COMPARE(coordinator.settings().language, AppLanguage::simplifiedChinese);
        else if (outcome == QLatin1String("knowledge"))
            QTRY_COMPARE(store.state().wantsKnowledge, !wantedKnowledge);
        else if (outcome == QLatin1String("saved"))
            QTRY_VERIFY(coordinator.hasAnalysisKey());
        else if (outcome == QLatin1String("tested"))
            QTRY_VERIFY_WITH_TIMEOUT(shown<QWidget>(guide, QStringLiteral("credential-connection-result")), 15000);
        else if (outcome == QLatin1String("key checked")) {
            QPointer<QWidget> result;
            QTRY_VERIFY((result = shown<QWidget>(guide, QStringLiteral("credential-check-popover"))));
            QTRY_VERIFY(result->isActiveWindow() && result->window()->isAncestorOf(QApplication::focusWidget()));
            // Its Done has the keyboard as it opens.
            auto* done = result->findChild<QPushButton*>(QStringLiteral("credential-check-done"));
            QVERIFY(done);
            QTRY_VERIFY(done->hasFocus());
            pressReturn();
            QTRY_VERIFY(!result || !result->isVisible());
        }
        if (outcome != QLatin1String("back") && outcome != QLatin1String("forward") && outcome != QLatin1String("reviewed"))
            QCOMPARE(at(), OnboardingStep(step));
        QVERIFY(guide && guide->isVisible());
        QCOMPARE(store.state().disposition, OnboardingState::Disposition::inProgress);
        QTRY_VERIFY(!static_cast<OnboardingView*>(guide.data())->isChangingPage());
        const auto focusName = [] { return QApplication::focusWidget() ? stopName(QApplication::focusWidget()) : QString(); };
        QTRY_COMPARE(focusName(), focusAfter);
        QVERIFY(QApplication::focusWidget()->isVisible());
    }

    void answerPickersOpenFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("key");
        for (const char* picker : {"onboarding-analysis-effort", "onboarding-openai-processing"})
            for (const char* key : {"space", "Return", "alt+Down"})
                QTest::addRow("%s, %s", picker, key) << QString::fromLatin1(picker) << QString::fromLatin1(key);
    }

    // The answer service's Reasoning and Speed pickers, where each offers a choice, open their
    // menus on Space, Return and Alt+Down, as a combo box does (a screen reader calls them
    // one); Return there is not Continue's, and the keyboard comes back to the picker.
    void answerPickersOpenFromTheKeyboard()
    {
        QFETCH(QString, picker);
        QFETCH(QString, key);
        // A model the reference table has at two speeds.
        const FeaturedAnalysisConfiguration featured = AnalysisConfigurations::featured().constFirst();
        const AnalysisConfigurations::ScopedTable table(
            {referenceRow(1, featured.service, featured.model, AnalysisThinking::low, AnalysisProcessing::standard),
             referenceRow(2, featured.service, featured.model, AnalysisThinking::low, AnalysisProcessing::fast)});
        AppCoordinator& coordinator = m_shell->coordinator();
        coordinator.updateSettings([&featured](AppSettings& settings) {
            settings.reasoningService = featured.service;
            settings.applyAnalysisRecommendation();
            settings.selectAnalysisModel(featured.model);
            settings.setAnalysisThinking(AnalysisThinking::low);
        });
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep::analysis, guide);
        if (QTest::currentTestFailed())
            return;
        QToolButton* button = nullptr;
        QTRY_VERIFY((button = shown<QToolButton>(guide, picker)) && button->isEnabled());
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        // The menu runs a loop of its own: it is seen and closed from inside that loop.
        bool opened = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, button, [&opened, button] {
            if (QApplication::activePopupWidget() == button->menu()) {
                opened = true;
                button->menu()->close();
            }
        });
        poll.start();
        xdotool({QStringLiteral("key"), key});
        QTRY_VERIFY(opened);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTRY_VERIFY(button->hasFocus());
        QCOMPARE(coordinator.onboarding().state().step, OnboardingStep::analysis);
    }

    // With the shipped reference table the OpenAI models have the standard speed only: the
    // Speed picker still says it, but Tab passes it by, as it passes the Reasoning picker where
    // the model has its default only; nothing there would open.
    void speedPickerWithOneSpeedIsNoStop()
    {
        AppCoordinator& coordinator = m_shell->coordinator();
        coordinator.updateSettings([](AppSettings& settings) {
            settings.reasoningService = ReasoningService::separateOpenAI;
            settings.applyAnalysisRecommendation();
        });
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep::analysis, guide);
        if (QTest::currentTestFailed())
            return;
        QToolButton* speed = nullptr;
        QTRY_VERIFY((speed = shown<QToolButton>(guide, QStringLiteral("onboarding-openai-processing"))));
        QCOMPARE(speed->text(), QStringLiteral("Standard"));
        QVERIFY(!speed->isEnabled());
        auto* depth = shown<QToolButton>(guide, QStringLiteral("onboarding-analysis-effort"));
        QVERIFY(depth && depth->isEnabled());
        depth->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(depth->hasFocus());
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        QTRY_VERIFY(QApplication::focusWidget() != depth);
        QVERIFY2(QApplication::focusWidget() != speed, qPrintable(stopName(QApplication::focusWidget())));
        QVERIFY(!stopNames(tabStops(guide)).contains(QStringLiteral("onboarding-openai-processing")));
    }

    void returnInAGuidePanel_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("control");
        // Keys typed on the control before Return (opening a list and moving in it, a key).
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("outcome");
        const QString knowledge = QStringLiteral("onboarding-advanced-knowledge");
        const QString service = QStringLiteral("onboarding-knowledge-service");
        QTest::newRow("Knowledge service, its list open")
            << knowledge << service << QStringList{QStringLiteral("alt+Down"), QStringLiteral("Down")} << "chosen";
        QTest::newRow("Knowledge service, closed") << knowledge << service << QStringList{} << "kept";
        QTest::newRow("the documents switch") << knowledge << "onboarding-knowledge-detail" << QStringList{} << "toggled";
        QTest::newRow("the key field") << "onboarding-cloud-key" << "credential-input" << QStringList{QStringLiteral("type:sk-in-panel")}
                                       << "typed";
        QTest::newRow("Done") << knowledge << "onboarding-panel-done" << QStringList{} << "closed";
        // Done is the default button beside the focus: Return from a control that has no use for
        // it is Done's, not Continue's.
        QTest::newRow("a control without a use for Return") << knowledge << "onboarding-panel-footnote" << QStringList{}
                                                            << "closed";
    }

    // A panel over the models step holds the keyboard: Return on a control inside is that
    // control's (a combo box chooses and stays, a switch toggles, a field keeps what was typed),
    // the panel stays open with the keyboard on the control, drawn again where the choice
    // changed the page; only Done (and a control without a use for Return) closes it.
    void returnInAGuidePanel()
    {
        QFETCH(QString, opener);
        QFETCH(QString, control);
        QFETCH(QStringList, before);
        QFETCH(QString, outcome);
        AppCoordinator& coordinator = m_shell->coordinator();
        OnboardingStore& store = coordinator.onboarding();
        const bool keyPanel = opener == QLatin1String("onboarding-cloud-key");
        coordinator.updateSettings([keyPanel](AppSettings& settings) {
            settings.embeddingService = EmbeddingService::local;
            settings.listeningService = keyPanel ? ListeningService::openAI : ListeningService::apple;
        });
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep::models, guide);
        if (QTest::currentTestFailed())
            return;
        OnboardingState state = store.state();
        state.wantsKnowledge = true;
        state.localSetupReviewed = true; // the cloud speech service stays chosen
        store.setState(state);
        QPushButton* open = nullptr;
        QTRY_VERIFY((open = shown<QPushButton>(guide, opener)) && open->isEnabled());
        click(open);
        const auto panel = [&guide] { return shown<QWidget>(guide, QStringLiteral("onboarding-advanced-panel")); };
        QTRY_VERIFY(panel() && panel()->isAncestorOf(QApplication::focusWidget()));

        // Gone with the panel if Return closed it.
        QPointer<QWidget> target;
        QTRY_VERIFY((target = shown<QWidget>(panel(), control)));
        if (auto* row = qobject_cast<TrailingSwitch*>(target.data()))
            target = row->control();
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        const bool wanted = store.state().wantsKnowledge;
        for (const QString& key : before) {
            if (key.startsWith(QLatin1String("type:")))
                type(key.mid(5));
            else
                xdotool({QStringLiteral("key"), key});
        }
        if (outcome == QLatin1String("chosen")) {
            auto* combo = qobject_cast<QComboBox*>(target.data());
            QTRY_VERIFY(combo->view() && combo->view()->isVisible());
        }
        if (outcome == QLatin1String("typed"))
            QTRY_COMPARE(qobject_cast<QLineEdit*>(target.data())->text(), QStringLiteral("sk-in-panel"));
        pressReturn();

        if (outcome == QLatin1String("closed")) {
            QTRY_VERIFY(!panel());
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == opener);
            return;
        }
        if (outcome == QLatin1String("chosen"))
            QTRY_COMPARE(coordinator.settings().embeddingService, EmbeddingService::openAI);
        if (outcome == QLatin1String("toggled"))
            QTRY_COMPARE(store.state().wantsKnowledge, !wanted);
        else
            QCOMPARE(store.state().wantsKnowledge, wanted);
        if (outcome == QLatin1String("kept") || outcome == QLatin1String("typed"))
            QCOMPARE(coordinator.settings().embeddingService, EmbeddingService::local);
        if (outcome == QLatin1String("typed")) {
            QVERIFY(target);
            QCOMPARE(qobject_cast<QLineEdit*>(target.data())->text(), QStringLiteral("sk-in-panel"));
        }
        // The panel is still there (drawn anew where the choice changed the page) and holds the
        // keyboard on the same control.
        QTRY_VERIFY(panel() && QApplication::focusWidget() && panel()->isAncestorOf(QApplication::focusWidget()));
        const QString focused = stopName(QApplication::focusWidget());
        QVERIFY2(QApplication::focusWidget() == target || focused == control || focused.startsWith(control + QLatin1Char('>')),
                 qPrintable(focused));
        QCOMPARE(store.state().step, OnboardingStep::models);
        QVERIFY(m_keyring->items.empty());
    }

    void returnOnAButtonOfSettingsOrHistoryPressesIt_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("Settings, Open guide") << "settings" << int(SettingsPage::general) << "settings-open-onboarding"
                                              << "guide";
        QTest::newRow("Settings, a switch") << "settings" << int(SettingsPage::general) << "overlay-edge-hide" << "toggled";
        // The summary sheet, and its Close (a push button that is not the sheet's default).
        QTest::newRow("Settings, Report a problem") << "settings" << int(SettingsPage::about) << "diagnostics-open"
                                                    << "sheet";
        QTest::newRow("History, Copy") << "history" << 0 << "history-copy" << "copied";
        QTest::newRow("History, Delete") << "history" << 0 << "history-delete" << "confirmation";
    }

    // Return on a focused button of Settings or History presses it, as Space does, in windows
    // that have no default button to press instead.
    void returnOnAButtonOfSettingsOrHistoryPressesIt()
    {
        QFETCH(QString, window);
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QString, outcome);
        AppCoordinator& coordinator = m_shell->coordinator();
        QPointer<QWidget> opened;
        if (window == QLatin1String("settings")) {
            m_shell->openSettings(SettingsPage(page));
            opened = m_shell->windows().settingsWindow();
            QVERIFY(opened);
            static_cast<SettingsView*>(opened.data())->setPage(SettingsPage(page));
        } else {
            const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
            QVERIFY(coordinator.sessions().save(
                {TranscriptLine{QUuid::createUuid(), Speaker::them, start, QStringLiteral("What is a mutex?")}}, start,
                start.addSecs(30), {}));
            m_shell->openHistory();
            opened = m_shell->windows().historyWindow();
        }
        QVERIFY(opened);
        AppWindows::bringForward(opened);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == opened, 10000);
        QWidget* target = nullptr;
        QTRY_VERIFY((target = shown<QWidget>(opened, button)) && target->isEnabled());
        if (auto* row = qobject_cast<TrailingSwitch*>(target))
            target = row->control();
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        const bool edgeHide = coordinator.settings().overlayEdgeHide;
        const qsizetype sessions = coordinator.sessions().sessions().size();
        QGuiApplication::clipboard()->clear();
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        if (outcome == QLatin1String("guide")) {
            QTRY_VERIFY(m_shell->windows().onboardingWindow());
        } else if (outcome == QLatin1String("toggled")) {
            QTRY_COMPARE(coordinator.settings().overlayEdgeHide, !edgeHide);
            QVERIFY(target->hasFocus());
        } else if (outcome == QLatin1String("sheet")) {
            QPointer<QDialog> sheet;
            QTRY_VERIFY((sheet = opened->findChild<QDialog*>()) && sheet->isVisible());
            QTRY_VERIFY(QApplication::activeWindow() == sheet);
            auto* close = sheet->findChild<QPushButton*>(QStringLiteral("diagnostics-feedback-close"));
            QVERIFY(close);
            close->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(close->hasFocus());
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            QTRY_VERIFY(!sheet || !sheet->isVisible());
        } else if (outcome == QLatin1String("copied")) {
            QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("What is a mutex?")));
            QVERIFY(target->hasFocus());
        } else if (outcome == QLatin1String("confirmation")) {
            QPointer<QWidget> box;
            QTRY_VERIFY((box = opened->findChild<QWidget*>(QStringLiteral("history-delete-dialog"))) && box->isVisible());
            box->close();
            QTRY_VERIFY(!box || !box->isVisible());
            QCOMPARE(coordinator.sessions().sessions().size(), sessions);
        }
        QVERIFY(opened && opened->isVisible());
    }

    void returnInTheRemovalConfirmationKeepsTheKey()
    {
        AppCoordinator& coordinator = m_shell->coordinator();
        coordinator.updateSettings(
            [](AppSettings& settings) { settings.reasoningService = ReasoningService::deepSeek; });
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep::analysis, guide);
        if (QTest::currentTestFailed())
            return;
        saveAnswerKey(guide, QStringLiteral("sk-kept-key"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_keyring->items.size(), size_t(1));

        QPushButton* remove = nullptr;
        QTRY_VERIFY((remove = guide->findChild<QPushButton*>(QStringLiteral("credential-remove")))
                    && remove->isVisible() && remove->isEnabled());
        click(remove);
        QPointer<QWidget> box;
        QTRY_VERIFY((box = guide->findChild<QWidget*>(QStringLiteral("credential-remove-confirmation")))
                    && box->isVisible());
        QTRY_VERIFY(QApplication::activeWindow() == box);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY(!box || !box->isVisible());
        QVERIFY(coordinator.hasAnalysisKey());
        QCOMPARE(m_keyring->items.size(), size_t(1));
        guide->close();
        QTRY_VERIFY(!guide);
    }
    void keyEditorOfAnotherProviderIsReachedWhereItIsDrawn()
    {
        AppCoordinator& coordinator = m_shell->coordinator();
        coordinator.updateSettings([](AppSettings& settings) { settings.reasoningService = ReasoningService::deepSeek; });
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep::analysis, guide);
        if (QTest::currentTestFailed())
            return;
        QComboBox* provider = nullptr;
        QTRY_VERIFY((provider = guide->findChild<QComboBox*>(QStringLiteral("onboarding-analysis-provider")))
                    && provider->isVisible());
        QPointer<QWidget> before = guide->findChild<QWidget*>(QStringLiteral("onboarding-credential-editor"));
        QVERIFY(before);

        // Qwen picked from the open list with the keyboard.
        const int steps = provider->findData(int(ReasoningService::qwen)) - provider->currentIndex();
        QVERIFY(steps != 0);
        click(provider);
        QTRY_VERIFY(provider->view() && provider->view()->isVisible());
        for (int step = 0; step < std::abs(steps); ++step)
            xdotool({QStringLiteral("key"), steps > 0 ? QStringLiteral("Down") : QStringLiteral("Up")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(coordinator.settings().reasoningService, ReasoningService::qwen);
        QTRY_VERIFY(!before);
        QWidget* editor = nullptr;
        QTRY_VERIFY((editor = guide->findChild<QWidget*>(QStringLiteral("onboarding-credential-editor"))) && editor->isVisible());

        // Tab from the model's field once round: the new key editor comes before the footer.
        auto* model = guide->findChild<QLineEdit*>(QStringLiteral("onboarding-analysis-model"));
        QVERIFY(model && model->isVisible());
        model->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(model->hasFocus());
        QStringList walk;
        QWidget* at = model;
        for (int press = 0; press < 40; ++press) {
            xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
            QVERIFY2(QTest::qWaitFor([at] { return QApplication::focusWidget() && QApplication::focusWidget() != at; }, 5000),
                     qPrintable(walk.join(QLatin1Char(' '))));
            at = QApplication::focusWidget();
            if (at == model)
                break;
            walk << (editor->isAncestorOf(at) ? QStringLiteral("editor:") : QString()) + stopName(at);
        }
        const QString order = walk.join(QLatin1Char(' '));
        const qsizetype key = walk.indexOf(QStringLiteral("editor:credential-input"));
        const qsizetype back = walk.indexOf(QStringLiteral("onboarding-back"));
        QVERIFY2(key >= 0 && back >= 0 && key < back, qPrintable(order));
        // Every control of the editor before the footer, as drawn.
        for (qsizetype i = back; i < walk.size(); ++i)
            QVERIFY2(!walk.at(i).startsWith(QLatin1String("editor:")), qPrintable(order));
        QCOMPARE(stopNames(tabStops(guide)), stopNames(drawnStops(guide)));
        guide->close();
        QTRY_VERIFY(!guide);
    }
};

QTEST_MAIN(GuideKeysX11Test)
#include "tst_guidekeys_x11.moc"
