// Return in the setup guide, on the harness's X server with openbox, keys typed through the X
// server: the shell assembled as the program assembles it, with an empty keyring of its own (a
// real run, not the preview, so there is an answer key to type, save and remove).
// - Return in a field does what the field does with it and the guide stays on its step: the
//   connection address is saved and says so, the typed answer key stays in its field (Return
//   there does nothing), the practice question only ends its edit. Return outside a text field
//   still presses Continue (tst_popupsandkeys_x11).
// - Return on a picker (the answer service's Reasoning, a combo box) leaves the guide on its step.
// - Return in the confirmation of a key's removal keeps the key: Cancel is its default.
// - The key editor made anew for another provider is reached by Tab where it is drawn: after
//   the provider's fields, before the footer's buttons.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppSettings.h"
#include "core/CredentialVault.h"
#include "core/OnboardingState.h"
#include "onboarding/OnboardingView.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"
#include "support/MemoryKeyring.h"
#include "support/Services.h"
#include "support/TabChain.h"
#include "support/TempHome.h"
#include "support/X11Pointer.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"
#include "ui/AppStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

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
        QTest::newRow("reasoning") << int(OnboardingStep::analysis) << QStringLiteral("onboarding-analysis-effort");
        QTest::newRow("answer service") << int(OnboardingStep::analysis) << QStringLiteral("onboarding-analysis-provider");
        QTest::newRow("scenario") << int(OnboardingStep::introduction) << QStringLiteral("onboarding-scenario");
    }

    // Return on a picker whose choice is being made leaves the guide on its step: it is not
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

    void returnInTheRemovalConfirmationKeepsTheKey()
    {
        AppCoordinator& coordinator = m_shell->coordinator();
        coordinator.updateSettings(
            [](AppSettings& settings) { settings.reasoningService = ReasoningService::deepSeek; });
        QPointer<QWidget> guide;
        openGuideAt(OnboardingStep::analysis, guide);
        if (QTest::currentTestFailed())
            return;
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = guide->findChild<QLineEdit*>(QStringLiteral("credential-input"))) && field->isVisible());
        click(field);
        QTRY_VERIFY(field->hasFocus());
        type(QStringLiteral("sk-kept-key"));
        QTRY_COMPARE(field->text(), QStringLiteral("sk-kept-key"));
        QPushButton* save = guide->findChild<QPushButton*>(QStringLiteral("credential-save"));
        QVERIFY(save);
        click(save);
        QTRY_VERIFY(coordinator.hasAnalysisKey());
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
