/*
 * Qt Test suite for the answer part of onboarding: the provider card, the model fields, the
 * analysis page that hosts a key editor, and the rule functions behind them. Each test builds a
 * FakeOnboardingAnswerHost, whose setSettings records every write in `writes` and whose
 * setSettings and update emit `changed`, so the widgets refresh as they would in the application.
 * The tests find widgets by object name, drive them with clicks, keys or emitted signals, and then
 * check both the recorded writes and what the widgets show. Data-driven slots pair a `_data`
 * function that fills rows with a test function that reads them with QFETCH. Where behaviour
 * depends on the reference table or on time, a test installs a scoped table or a manual clock so
 * the result is fixed.
 */
#include "FakeOnboardingAnswerHost.h"

#include "onboarding/AnalysisModelFields.h"
#include "onboarding/AnalysisModelFieldsRules.h"
#include "onboarding/OnboardingAnalysisView.h"
#include "onboarding/OnboardingAnswerConfiguration.h"
#include "onboarding/OnboardingAnswerRules.h"

#include "core/AnalysisConfigurations.h"
#include "core/AnalysisModelCatalog.h"
#include "support/AnalysisFixtures.h"
#include "support/Clock.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace cw;
using namespace cw::test;

namespace {

// Builds a QString from UTF-8 text. It is used where an expected string holds non-ASCII
// characters.
QString u(const char* text) { return QString::fromUtf8(text); }

// English settings for one service with the recommended analysis model and thinking applied. Tests
// start from this so their writes are compared against a known recommended baseline.
AppSettings withService(ReasoningService service)
{
    AppSettings settings;
    settings.language = AppLanguage::english;
    settings.reasoningService = service;
    settings.applyAnalysisRecommendation();
    return settings;
}

// One call of the editor factory that the page receives: whether it asked for the analysis key
// editor, and the widget it got back. Tests use these records to count rebuilds and to compare
// against page.editor().
struct EditorCall {
    bool analysis;
    QWidget* editor;
};

} // namespace

class TestOnboardingAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each `_data` slot fills the rows that its same-named test reads with QFETCH, and QTest runs
    // that test once per row.
    void providerPickWritesOnce_data();
    void providerPickWritesOnce();
    void applyRecommendation();
    void sharedKeyCheckbox();
    void currentConfigurationLine_data();
    void currentConfigurationLine();
    void modelMenusFollowTheService();
    void typedModelIdIsSavedOnce();
    void menuChoiceResetsSpeed();
    void speedPickerOnlyWithAnotherSpeed_data();
    void speedPickerOnlyWithAnotherSpeed();
    void credentialsCard();
    void connectionAddressFields_data();
    void connectionAddressFields();
    void savedAddressBringsTheKeyEditor_data();
    void savedAddressBringsTheKeyEditor();
    void scrollShortcut();
};

void TestOnboardingAnswer::providerPickWritesOnce_data()
{
    QTest::addColumn<ReasoningService>("from");
    QTest::addColumn<QString>("option");
    QTest::addColumn<ReasoningService>("written");
    // Columns: the service before the pick, the option text chosen, and the service expected in
    // the write. The last row shows that the "OpenAI" option writes separateOpenAI even when the
    // starting service is kimi.
    QTest::newRow("Qwen") << ReasoningService::sharedOpenAI << QStringLiteral("Qwen") << ReasoningService::qwen;
    QTest::newRow("GLM") << ReasoningService::deepSeek << QStringLiteral("GLM") << ReasoningService::glm;
    QTest::newRow("OpenAI is the separate service") << ReasoningService::kimi << QStringLiteral("OpenAI")
                                                    << ReasoningService::separateOpenAI;
}

void TestOnboardingAnswer::providerPickWritesOnce()
{
    QFETCH(ReasoningService, from);
    QFETCH(QString, option);
    QFETCH(ReasoningService, written);

    FakeOnboardingAnswerHost host;
    host.current = withService(from);
    // A Qwen model other than the recommended one is planted, so in the Qwen row the checks below
    // fail if the pick keeps the stored model.
    host.current.qwenConnection.model = QStringLiteral("something-else");
    OnboardingAnswerConfiguration card(host);
    auto* picker = card.findChild<QComboBox*>(QStringLiteral("onboarding-analysis-provider"));
    QVERIFY(picker);
    // The English picker width; currentConfigurationLine checks that pickerWidth gives the same
    // 160.
    QCOMPARE(picker->width(), 160);
    const int index = picker->findText(option);
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it itself to stand in for a user pick.
    Q_EMIT picker->activated(index);

    // Exactly one write: the new service, the recommended model and the recommended thinking
    // arrive together.
    QCOMPARE(host.writes.size(), 1);
    const AppSettings& saved = host.writes.front();
    QCOMPARE(saved.reasoningService, written);
    const auto recommended = AnalysisModelCatalog::recommended(written);
    QVERIFY(recommended);
    QCOMPARE(saved.analysisModel(), recommended->id);
    QCOMPARE(saved.analysisThinking(), recommended->recommendedThinking());
    QVERIFY(saved.usesRecommendedAnalysis());
    // The picker still shows the chosen option after its own write has refreshed the card through
    // `changed`.
    QCOMPARE(picker->currentText(), option);
}

void TestOnboardingAnswer::applyRecommendation()
{
    FakeOnboardingAnswerHost host;
    host.current = withService(ReasoningService::deepSeek);
    OnboardingAnswerConfiguration card(host);
    auto* apply = card.findChild<QPushButton*>(QStringLiteral("apply-analysis-recommendation"));
    QVERIFY(apply);
    // From the recommended baseline the button already reads as applied.
    QCOMPARE(apply->text(), QStringLiteral("Applied"));
    // Heard without the picker beside it, it says what was applied.
    const auto heard = [apply] { return QAccessible::queryAccessibleInterface(apply)->text(QAccessible::Name); };
    QCOMPARE(heard(), QStringLiteral("Recommendation applied"));
    QTest::mouseClick(apply, Qt::LeftButton);
    // Clicking while the recommendation is already applied writes nothing.
    QVERIFY(host.writes.isEmpty());

    AppSettings changed = host.current;
    changed.setAnalysisThinking(AnalysisThinking::max);
    // setSettings on the fake records a write itself, so this is write one. The click below is
    // write two, which is why the count is 2.
    host.setSettings(changed);
    QCOMPARE(apply->text(), QStringLiteral("Apply recommendation"));
    QCOMPARE(heard(), QStringLiteral("Apply recommendation"));
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(host.writes.size(), 2);
    QVERIFY(host.current.usesRecommendedAnalysis());
    QCOMPARE(heard(), QStringLiteral("Recommendation applied"));
    changed = host.current;
    changed.language = AppLanguage::simplifiedChinese;
    // Only the language changes here. The state stays "applied" and the accessible name follows
    // the new language.
    host.setSettings(changed);
    QCOMPARE(heard(), QString::fromUtf8("已应用推荐配置"));

    // No catalogue model to recommend for the compatible service.
    host.setSettings(withService(ReasoningService::compatible));
    QVERIFY(!apply->isEnabled());
}

void TestOnboardingAnswer::sharedKeyCheckbox()
{
    FakeOnboardingAnswerHost host;
    host.current = withService(ReasoningService::sharedOpenAI);
    host.current.setAnalysisThinking(AnalysisThinking::high);
    OnboardingAnswerConfiguration card(host);
    // The card is shown so that isVisible reflects the checkbox's real state.
    card.show();
    auto* shared = card.findChild<QCheckBox*>(QStringLiteral("analysis-share-openai-key"));
    auto* picker = card.findChild<QComboBox*>(QStringLiteral("onboarding-analysis-provider"));
    QVERIFY(shared && picker);
    QCOMPARE(picker->currentText(), QStringLiteral("OpenAI"));

    // Without a speech key the box is off and cannot be turned on.
    QVERIFY(shared->isVisible());
    QVERIFY(!shared->isChecked());
    QVERIFY(!shared->isEnabled());

    // update sets the flag and then emits `changed`. Once a speech key exists, the box becomes
    // enabled and shows checked, because the service is sharedOpenAI.
    host.update([](FakeOnboardingAnswerHost& h) { h.apiKey = true; });
    QVERIFY(shared->isEnabled());
    QVERIFY(shared->isChecked());

    // A snapshot to prove that unchecking only switches the service, keeping the model, effort and
    // processing as they were.
    const AppSettings before = host.current;
    QTest::mouseClick(shared, Qt::LeftButton);
    QCOMPARE(host.writes.size(), 1);
    QCOMPARE(host.current.reasoningService, ReasoningService::separateOpenAI);
    QCOMPARE(host.current.reasoningModel, before.reasoningModel);
    QCOMPARE(host.current.reasoningEffort, before.reasoningEffort);
    QCOMPARE(host.current.openAIProcessing, before.openAIProcessing);
    QVERIFY(!shared->isChecked());
    // Checking the box again returns to the shared service, still with the same effort.
    QTest::mouseClick(shared, Qt::LeftButton);
    QCOMPARE(host.current.reasoningService, ReasoningService::sharedOpenAI);
    QCOMPARE(host.current.reasoningEffort, before.reasoningEffort);

    // A service that is not OpenAI hides the box.
    host.setSettings(withService(ReasoningService::deepSeek));
    QVERIFY(!shared->isVisible());
}

void TestOnboardingAnswer::currentConfigurationLine_data()
{
    QTest::addColumn<ReasoningService>("service");
    QTest::addColumn<QString>("model");
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("line");
    // The line reads "label · model / depth · speed". An empty model gives "No model selected", an
    // uncatalogued id is shown as typed with "Default" depth, and a catalogued id shows its
    // display name.
    QTest::newRow("no model") << ReasoningService::compatible << QString() << AppLanguage::english
                              << QStringLiteral("Current configuration · No model selected / Default · Standard");
    QTest::newRow("uncatalogued id") << ReasoningService::glm << QStringLiteral("glm-9-lab") << AppLanguage::english
                                     << QStringLiteral("Current configuration · glm-9-lab / Default · Standard");
    QTest::newRow("catalogued, chinese") << ReasoningService::qwen << QStringLiteral("qwen3.8-flash")
                                         << AppLanguage::simplifiedChinese
                                         << u("当前配置 · Qwen3.8 Flash / Low · Standard");
}

void TestOnboardingAnswer::currentConfigurationLine()
{
    QFETCH(ReasoningService, service);
    QFETCH(QString, model);
    QFETCH(AppLanguage, language);
    QFETCH(QString, line);
    AppSettings settings = withService(service);
    settings.language = language;
    // For the "no model" row this selects an empty id.
    settings.selectAnalysisModel(model);
    // Only the Qwen row sets a thinking level, which gives the "Low" in its expected line; the
    // other rows show "Default".
    if (service == ReasoningService::qwen)
        settings.setAnalysisThinking(AnalysisThinking::low);
    QCOMPARE(OnboardingAnswerRules::currentConfiguration(settings), line);
    // 160 for English, 176 for both other languages.
    QCOMPARE(OnboardingAnswerRules::pickerWidth(language), language == AppLanguage::english ? 160 : 176);
}

void TestOnboardingAnswer::modelMenusFollowTheService()
{
    FakeOnboardingAnswerHost host;
    host.current = withService(ReasoningService::compatible);
    // AnalysisModelFields takes a getter and a setter instead of the host. The setter goes through
    // host.setSettings so that writes are recorded.
    AnalysisModelFields fields([&] { return host.current; }, [&](const AppSettings& s) { host.setSettings(s); });
    fields.show();
    auto* model = fields.findChild<QToolButton*>(QStringLiteral("analysis-model-picker"));
    auto* depth = fields.findChild<QToolButton*>(QStringLiteral("onboarding-analysis-effort"));
    auto* speed = fields.findChild<QToolButton*>(QStringLiteral("onboarding-openai-processing"));
    auto* note = fields.findChild<QLabel*>(QStringLiteral("analysis-uncatalogued-note"));
    QVERIFY(model && depth && speed && note);
    // The compatible service has no model picker and no speed picker. Its depth is disabled at
    // "Default", and the uncatalogued note shows.
    QVERIFY(!model->isVisible());
    QVERIFY(!speed->isVisible());
    QCOMPARE(depth->text(), QStringLiteral("Default"));
    QVERIFY(!depth->isEnabled());
    QVERIFY(note->isVisible());

    host.setSettings(withService(ReasoningService::qwen));
    // The fields hold only the getter and cannot see `changed`, so the test calls refresh() after
    // each settings change.
    fields.refresh();
    QVERIFY(model->isVisible());
    QVERIFY(!speed->isVisible());
    QVERIFY(depth->isEnabled());
    QVERIFY(!note->isVisible());
    QCOMPARE(model->text(), QStringLiteral("Qwen3.8 Flash"));
    // The menu lists the service's models; the selected one is checked.
    Q_EMIT model->menu()->aboutToShow();
    QStringList names;
    // A recursive walk that flattens submenus and adds a tick to checked leaf actions. One
    // comparison then checks both the list and the selection.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                collect(action->menu());
            else if (action->isChecked())
                names << action->text() + QStringLiteral(" ✓");
            else
                names << action->text();
        }
    };
    collect(model->menu());
    // Qwen lists a single model here, and it is the selected one.
    QCOMPARE(names, QStringList{QStringLiteral("Qwen3.8 Flash ✓")});

    host.setSettings(withService(ReasoningService::separateOpenAI));
    fields.refresh();
    // Of the services this test uses, only separateOpenAI shows the speed picker.
    QVERIFY(speed->isVisible());
}

void TestOnboardingAnswer::typedModelIdIsSavedOnce()
{
    // The manual clock drives the typing-pause timer, so the test decides when the pause has
    // passed.
    auto clock = std::make_shared<ManualClock>();
    FakeOnboardingAnswerHost host;
    host.current = withService(ReasoningService::glm);
    // A non-default thinking level. The expected settings are replayed from this start, so
    // whatever each intermediate selection does to thinking is reproduced.
    host.current.setAnalysisThinking(AnalysisThinking::max);
    const AppSettings start = host.current;
    AnalysisModelFields fields([&] { return host.current; }, [&](const AppSettings& s) { host.setSettings(s); }, clock);
    fields.show();
    auto* id = fields.findChild<QLineEdit*>(QStringLiteral("onboarding-analysis-model"));
    auto* model = fields.findChild<QToolButton*>(QStringLiteral("analysis-model-picker"));
    QVERIFY(id && model);
    QCOMPARE(id->text(), start.glmConnection.model);
    id->setFocus();

    // Type a detour and come back, then a catalogued id with spaces around it.
    id->selectAll();
    const QString typed = QStringLiteral(" glm-5.3-flashx ");
    // The field text after each key: "z", "zz", "z", "", then each of the 16 prefixes of the typed
    // text including its spaces, 20 entries in all.
    QStringList keystrokes;
    QTest::keyClicks(id, QStringLiteral("zz"));
    keystrokes << QStringLiteral("z") << QStringLiteral("zz");
    QTest::keyClick(id, Qt::Key_Backspace);
    QTest::keyClick(id, Qt::Key_Backspace);
    keystrokes << QStringLiteral("z") << QString();
    for (int i = 1; i <= typed.size(); ++i) {
        // keyClick takes a char; every character typed here is ASCII.
        QTest::keyClick(id, typed.at(i - 1).toLatin1());
        keystrokes << typed.left(i);
    }
    // Each keystroke already selects what it spells, but nothing is written yet.
    QVERIFY(host.writes.isEmpty());
    // The button already shows the catalogued name although nothing was written. The selection
    // stays local until the pause ends.
    QCOMPARE(model->text(), QStringLiteral("GLM-5.3 FlashX"));

    // Advancing by typingPauseMs ends the pause. QTRY_COMPARE runs the event loop until the timer
    // fires and the single write lands.
    clock->advance(AnalysisModelFields::typingPauseMs);
    QTRY_COMPARE(host.writes.size(), 1);
    // The same as writing every keystroke one after another.
    AppSettings expected = start;
    // Each text is trimmed before it is replayed, so " glm-5.3-flashx " ends as "glm-5.3-flashx".
    // The one debounced write must equal this cumulative result.
    for (const QString& text : keystrokes)
        expected.selectAnalysisModel(text.trimmed());
    QCOMPARE(host.writes.front(), expected);
    QCOMPARE(host.current.glmConnection.model, QStringLiteral("glm-5.3-flashx"));

    // Ending the edit writes at once.
    QTest::keyClick(id, Qt::Key_Backspace);
    QTest::keyClick(id, Qt::Key_Backspace);
    // Two backspaces leave " glm-5.3-flash", but the clock has not moved, so there is still only
    // one write.
    QCOMPARE(host.writes.size(), 1);
    // Return commits at once, making the second write, stored trimmed as "glm-5.3-flash".
    QTest::keyClick(id, Qt::Key_Return);
    QCOMPARE(host.writes.size(), 2);
    QCOMPARE(host.current.glmConnection.model, QStringLiteral("glm-5.3-flash"));
    QCOMPARE(model->text(), QStringLiteral("GLM-5.3 Flash"));

    // An id the catalogue does not know: kept as typed, depth falls back to the model's own.
    id->selectAll();
    QTest::keyClicks(id, QStringLiteral("glm-9-lab"));
    // Return writes the unknown id at once. The button falls back to "Custom" and the depth title
    // to "Default".
    QTest::keyClick(id, Qt::Key_Return);
    QCOMPARE(host.writes.size(), 3);
    QCOMPARE(host.current.glmConnection.model, QStringLiteral("glm-9-lab"));
    QCOMPARE(model->text(), QStringLiteral("Custom"));
    QCOMPARE(AnalysisModelFieldsRules::depthTitle(host.current), QStringLiteral("Default"));
}

void TestOnboardingAnswer::speedPickerOnlyWithAnotherSpeed_data()
{
    using P = AnalysisProcessing;
    QTest::addColumn<ReasoningService>("service");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<AnalysisProcessing>>("tableSpeeds"); // the reference table's rows for the model
    QTest::addColumn<bool>("enabled");
    const QString sol = QStringLiteral("gpt-6-sol");
    QTest::newRow("the shipped table: none") << ReasoningService::separateOpenAI << sol << QList<P>{} << false;
    QTest::newRow("only the speed in use") << ReasoningService::separateOpenAI << sol << QList<P>{P::standard} << false;
    QTest::newRow("two speeds") << ReasoningService::separateOpenAI << sol << QList<P>{P::standard, P::fast} << true;
    // The rows cover an empty table and only the speed in use, both disabled. Standard plus fast
    // and fast alone are both enabled, since fast differs from the Standard in use. An
    // uncatalogued model is disabled even with two rows.
    QTest::newRow("another speed only") << ReasoningService::sharedOpenAI << sol << QList<P>{P::fast} << true;
    QTest::newRow("an uncatalogued model") << ReasoningService::separateOpenAI << QStringLiteral("gpt-custom")
                                           << QList<P>{P::standard, P::fast} << false;
}

// The Speed picker takes part (and the keyboard) only where it has another speed to offer than
// the one in use: with one speed there is nothing it would open.
void TestOnboardingAnswer::speedPickerOnlyWithAnotherSpeed()
{
    QFETCH(ReasoningService, service);
    QFETCH(QString, model);
    QFETCH(QList<AnalysisProcessing>, tableSpeeds);
    QFETCH(bool, enabled);
    QList<AnalysisConfiguration> rows;
    for (AnalysisProcessing speed : tableSpeeds)
        rows << referenceRow(rows.size() + 1, service, model, AnalysisThinking::low, speed);
    // A const local that lasts to the end of the test, so the rule and the widget below read these
    // rows.
    const AnalysisConfigurations::ScopedTable table(rows);
    AppSettings settings = withService(service);
    settings.selectAnalysisModel(model);
    QCOMPARE(AnalysisModelFieldsRules::speedEnabled(settings), enabled);
    AnalysisModelFields fields([&] { return settings; }, [&](const AppSettings& s) { settings = s; });
    auto* speed = fields.findChild<QToolButton*>(QStringLiteral("onboarding-openai-processing"));
    QVERIFY(speed);
    // The widget and the rule function must agree for every row.
    QCOMPARE(speed->isEnabled(), enabled);
    // The label stays "Standard" in every row, so whether the picker is enabled depends on what is
    // offered, not on the speed in use.
    QCOMPARE(speed->text(), QStringLiteral("Standard"));
}

void TestOnboardingAnswer::menuChoiceResetsSpeed()
{
    FakeOnboardingAnswerHost host;
    host.current = withService(ReasoningService::separateOpenAI);
    // chooseModel edits the settings directly before any widget exists, so no write is recorded.
    AnalysisModelFieldsRules::chooseModel(host.current, QStringLiteral("gpt-6-luna"));
    host.current.setAnalysisProcessing(AnalysisProcessing::fast);
    const AnalysisProcessing fastIfOffered = host.current.analysisProcessing();
    AnalysisModelFields fields([&] { return host.current; }, [&](const AppSettings& s) { host.setSettings(s); });
    auto* model = fields.findChild<QToolButton*>(QStringLiteral("analysis-model-picker"));
    // Emitted so the menu is read as it stands when it opens.
    Q_EMIT model->menu()->aboutToShow();
    QAction* sol = nullptr;
    // A recursive search through the submenus for the leaf action labelled "GPT-6 Sol".
    std::function<void(QMenu*)> find = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                find(action->menu());
            else if (action->text() == QStringLiteral("GPT-6 Sol"))
                sol = action;
        }
    };
    find(model->menu());
    QVERIFY(sol);
    // trigger stands in for a menu click. It makes one write that switches the model and returns
    // the speed to standard.
    sol->trigger();
    QCOMPARE(host.writes.size(), 1);
    QCOMPARE(host.current.reasoningModel, QStringLiteral("gpt-6-sol"));
    QCOMPARE(host.current.analysisProcessing(), AnalysisProcessing::standard);
    Q_UNUSED(fastIfOffered);
}

void TestOnboardingAnswer::credentialsCard()
{
    FakeOnboardingAnswerHost host;
    host.current = withService(ReasoningService::deepSeek);
    QList<EditorCall> calls;
    // The page gets a factory taking the analysis flag and a parent. Each call builds a line edit
    // and records it in `calls`, so every rebuild is visible.
    OnboardingAnalysisView page(host, [&](bool analysis, QWidget* parent) {
        auto* editor = new QLineEdit(parent);
        calls.append({analysis, editor});
        return editor;
    });
    page.resize(700, 900);
    page.show();
    // Showing the page builds exactly one editor, the analysis one.
    QCOMPARE(calls.size(), 1);
    QVERIFY(calls[0].analysis);
    auto* half = static_cast<QLineEdit*>(page.editor());
    // Half-typed text shows whether a later change keeps the editor or rebuilds it.
    half->setText(QStringLiteral("sk-half-typed"));

    // Another provider: a fresh editor, the half-typed key is gone.
    host.setSettings(withService(ReasoningService::qwen));
    QCOMPARE(calls.size(), 2);
    QCOMPARE(static_cast<QLineEdit*>(page.editor())->text(), QString());
    // A language change keeps the editor.
    AppSettings chinese = host.current;
    chinese.language = AppLanguage::simplifiedChinese;
    host.setSettings(chinese);
    // Still two calls: a language change did not rebuild the editor.
    QCOMPARE(calls.size(), 2);

    host.setSettings(withService(ReasoningService::sharedOpenAI));
    QCOMPARE(calls.size(), 3);
    // The shared OpenAI service gets a third editor, built with analysis false.
    QVERIFY(!calls[2].analysis);

    auto* invalid = page.findChild<QLabel*>(QStringLiteral("onboarding-invalid-address"));
    QVERIFY(invalid);
    QVERIFY(!invalid->isVisible());
    // A compatible base URL that cannot be used leaves the page with no editor and shows the note.
    // The editor identity for such settings ends with an invalid marker.
    AppSettings broken = withService(ReasoningService::compatible);
    broken.compatibleBaseURL = QStringLiteral("not a url at all");
    host.setSettings(broken);
    QVERIFY(!page.editor());
    QVERIFY(invalid->isVisible());
    QCOMPARE(invalid->text(), QStringLiteral("Save a valid service address in Connection address first."));
    QVERIFY(OnboardingAnswerRules::editorIdentity(broken).endsWith(QStringLiteral("|invalid")));

    // Listening: both cards are locked.
    host.setSettings(withService(ReasoningService::kimi));
    // The kimi settings bring an editor back; while running, both the card and that editor are
    // disabled.
    host.update([](FakeOnboardingAnswerHost& h) { h.running = true; });
    QVERIFY(!page.configuration()->isEnabled());
    QVERIFY(!page.editor()->isEnabled());
    host.update([](FakeOnboardingAnswerHost& h) {
        h.running = false;
        h.transitioning = true;
    });
    // Transitioning on its own also locks the configuration card.
    QVERIFY(!page.configuration()->isEnabled());
    host.update([](FakeOnboardingAnswerHost& h) { h.transitioning = false; });
    // Only with both flags cleared are the card and the editor enabled again.
    QVERIFY(page.configuration()->isEnabled());
    QVERIFY(page.editor()->isEnabled());
}

// The services bound to an address show it: the base URL, and for the custom service the API
// path; the others show no address at all.
void TestOnboardingAnswer::connectionAddressFields_data()
{
    QTest::addColumn<ReasoningService>("service");
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("path");
    QTest::addColumn<QString>("baseURL");
    // OpenAI, shared OpenAI and DeepSeek hide the group. Qwen, GLM and Kimi show it with their
    // default base URL, and the custom service shows both fields with an empty base URL.
    QTest::newRow("OpenAI") << ReasoningService::separateOpenAI << false << false << QString();
    QTest::newRow("shared OpenAI") << ReasoningService::sharedOpenAI << false << false << QString();
    QTest::newRow("DeepSeek") << ReasoningService::deepSeek << false << false << QString();
    QTest::newRow("Qwen") << ReasoningService::qwen << true << false << AnalysisConnection::qwen().baseURL;
    QTest::newRow("GLM") << ReasoningService::glm << true << false << AnalysisConnection::glm().baseURL;
    QTest::newRow("Kimi") << ReasoningService::kimi << true << false << AnalysisConnection::kimi().baseURL;
    QTest::newRow("custom") << ReasoningService::compatible << true << true << QString();
}

void TestOnboardingAnswer::connectionAddressFields()
{
    QFETCH(ReasoningService, service);
    QFETCH(bool, address);
    QFETCH(bool, path);
    QFETCH(QString, baseURL);
    FakeOnboardingAnswerHost host;
    host.current = withService(service);
    OnboardingAnswerConfiguration card(host);
    card.resize(640, 700);
    // Sized and shown so that isVisibleTo reflects the laid-out card.
    card.show();
    auto* group = card.findChild<QWidget*>(QStringLiteral("analysis-connection-address"));
    QVERIFY(group);
    QCOMPARE(group->isVisibleTo(&card), address);
    // Services without the group end the row here.
    if (!address)
        return;
    auto* base = group->findChild<QLineEdit*>(QStringLiteral("analysis-base-url"));
    auto* apiPath = group->findChild<QLineEdit*>(QStringLiteral("analysis-api-path"));
    QVERIFY(base && apiPath);
    QCOMPARE(base->text(), baseURL);
    QCOMPARE(apiPath->isVisibleTo(&card), path);
    if (path)
        QCOMPARE(apiPath->text(), QStringLiteral("chat/completions"));
    // The first QLabel in the group is its title. Save stays disabled while the fields equal the
    // stored values.
    QCOMPARE(group->findChild<QLabel*>()->text(), QStringLiteral("Connection address"));
    QVERIFY(!group->findChild<QPushButton*>(QStringLiteral("analysis-save-connection"))->isEnabled()); // as stored

    // The group's title in both Chinese forms.
    host.update([](FakeOnboardingAnswerHost& h) { h.current.language = AppLanguage::simplifiedChinese; });
    QCOMPARE(group->findChild<QLabel*>()->text(), u("连接地址"));
    host.update([](FakeOnboardingAnswerHost& h) { h.current.language = AppLanguage::traditionalChinese; });
    QCOMPARE(group->findChild<QLabel*>()->text(), u("連接地址"));
}

// What is typed is checked as the endpoint will be made, with the reason beside the field it
// concerns; only a valid address is saved, in one settings write, and then the key editor of
// the answer page appears for it.
void TestOnboardingAnswer::savedAddressBringsTheKeyEditor_data()
{
    QTest::addColumn<ReasoningService>("service");
    QTest::addColumn<QString>("badBase");
    QTest::addColumn<QString>("badPath");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::newRow("custom service") << ReasoningService::compatible << QStringLiteral("http://llm.example.com/v1")
                                    << QStringLiteral("../admin") << QStringLiteral(" https://llm.example.com/v1 ")
                                    << QStringLiteral("/chat/completions/");
    QTest::newRow("Qwen, international") << ReasoningService::qwen
                                         << QStringLiteral("https://user@dashscope-intl.aliyuncs.com") << QString()
                                         << QStringLiteral("https://dashscope-intl.aliyuncs.com/compatible-mode/v1")
                                         << QString();
}

void TestOnboardingAnswer::savedAddressBringsTheKeyEditor()
{
    QFETCH(ReasoningService, service);
    QFETCH(QString, badBase);
    QFETCH(QString, badPath);
    QFETCH(QString, base);
    QFETCH(QString, path);
    FakeOnboardingAnswerHost host;
    host.current = withService(service);
    if (service == ReasoningService::compatible)
        host.current.compatibleModel = QStringLiteral("lab-model-7");
    QList<EditorCall> calls;
    OnboardingAnalysisView page(host, [&](bool analysis, QWidget* parent) {
        auto* editor = new QLineEdit(parent);
        calls.append({analysis, editor});
        return editor;
    });
    page.resize(700, 1100);
    page.show();
    auto* baseField = page.findChild<QLineEdit*>(QStringLiteral("analysis-base-url"));
    auto* pathField = page.findChild<QLineEdit*>(QStringLiteral("analysis-api-path"));
    auto* baseError = page.findChild<QLabel*>(QStringLiteral("analysis-base-url-error"));
    auto* pathError = page.findChild<QLabel*>(QStringLiteral("analysis-api-path-error"));
    auto* save = page.findChild<QPushButton*>(QStringLiteral("analysis-save-connection"));
    auto* message = page.findChild<QLabel*>(QStringLiteral("analysis-connection-message"));
    QVERIFY(baseField && pathField && baseError && pathError && save && message);
    const bool compatible = service == ReasoningService::compatible;
    // The custom service has no address yet: no key editor, the card says why.
    QCOMPARE(calls.size(), compatible ? 0 : 1);
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("onboarding-invalid-address"))->isVisibleTo(&page), compatible);
    // Later counts are relative to these baselines: the compatible service starts with 0 editors,
    // Qwen with 1.
    const int editorsBefore = int(calls.size());
    const int writesBefore = int(host.writes.size());

    // Both fields show this same message.
    const QString invalid = QStringLiteral("Enter an HTTPS base URL and API path without credentials, query "
                                           "parameters or fragments.");
    baseField->clear();
    QTest::keyClicks(baseField, badBase);
    QVERIFY(baseError->isVisibleTo(&page));
    QCOMPARE(baseError->text(), invalid);
    QVERIFY(!pathError->isVisibleTo(&page));
    QVERIFY(!save->isEnabled());
    // Return on an invalid field stores nothing.
    QTest::keyClick(baseField, Qt::Key_Return); // refused: nothing is stored
    if (!badPath.isEmpty()) {
        pathField->clear();
        QTest::keyClicks(pathField, badPath);
        QVERIFY(pathError->isVisibleTo(&page));
        QCOMPARE(pathError->text(), invalid);
    }
    // QAbstractButton::click does nothing on a disabled button, so the write count must stay
    // unchanged.
    save->click();
    QCOMPARE(host.writes.size(), writesBefore);

    baseField->clear();
    QTest::keyClicks(baseField, base);
    if (compatible) {
        pathField->clear();
        QTest::keyClicks(pathField, path);
    }
    QVERIFY(!baseError->isVisibleTo(&page));
    QVERIFY(!pathError->isVisibleTo(&page));
    QVERIFY(save->isEnabled());
    // A valid address is saved in exactly one write.
    save->click();
    QCOMPARE(host.writes.size(), writesBefore + 1);
    const AppSettings written = host.writes.last();
    if (compatible) {
        QCOMPARE(written.compatibleBaseURL, base.trimmed());
        QCOMPARE(written.compatiblePath, path.trimmed());
        // The stored path keeps its slashes as "/chat/completions/", yet the endpoint joins to
        // ".../v1/chat/completions" with no doubled or trailing slash.
        QCOMPARE(written.compatibleEndpoint(), QUrl(QStringLiteral("https://llm.example.com/v1/chat/completions")));
        QCOMPARE(written.compatibleModel, QStringLiteral("lab-model-7"));
    } else {
        // For Qwen the base is stored exactly as typed.
        QCOMPARE(written.qwenConnection.baseURL, base);
        QCOMPARE(written.qwenConnection.model, AnalysisConnection::qwen().model); // only the address changed
    }
    QVERIFY(message->isVisibleTo(&page));
    QCOMPARE(message->text(), QStringLiteral("Connection saved. Credentials are scoped to this endpoint."));
    // Save is disabled again because the fields now match what is stored.
    QVERIFY(!save->isEnabled());

    // The key belongs to the new address: a fresh key editor, at once.
    QCOMPARE(calls.size(), editorsBefore + 1);
    QVERIFY(calls.last().analysis);
    QCOMPARE(page.editor(), calls.last().editor);
    QVERIFY(!page.findChild<QLabel*>(QStringLiteral("onboarding-invalid-address"))->isVisibleTo(&page));
    // The new identity now carries the https address.
    QVERIFY(OnboardingAnswerRules::editorIdentity(written).contains(QStringLiteral("https://")));

    // Typing again hides the saved note; another service shows its own address.
    QTest::keyClicks(baseField, QStringLiteral("x"));
    QVERIFY(!message->isVisibleTo(&page));
    host.setSettings(withService(ReasoningService::kimi));
    // Kimi shows its own default base URL and has no path field.
    QCOMPARE(baseField->text(), AnalysisConnection::kimi().baseURL);
    QVERIFY(!pathField->isVisibleTo(&page));
}

void TestOnboardingAnswer::scrollShortcut()
{
    // With a false first argument, 500 against 700 hides the shortcut and 621 against 700 shows
    // it. A true first argument hides it even at 900.
    QVERIFY(!OnboardingAnswerRules::showsShortcut(false, 500, 700));
    QVERIFY(OnboardingAnswerRules::showsShortcut(false, 621, 700));
    QVERIFY(!OnboardingAnswerRules::showsShortcut(true, 900, 700));

    FakeOnboardingAnswerHost host;
    host.current = withService(ReasoningService::deepSeek);
    OnboardingAnalysisView page(host, [](bool, QWidget* parent) { return new QLineEdit(parent); });
    // A 200-pixel page is short enough for the shortcut to appear. Waiting for exposure gives real
    // geometry, and QTRY lets the pending events settle.
    page.resize(700, 200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* shortcut = page.findChild<QPushButton*>(QStringLiteral("onboarding-view-performance-key"));
    QVERIFY(shortcut);
    QTRY_VERIFY(shortcut->isVisible());
    // The click hides the shortcut and scrolls to the credentials card, clamped to the scrollbar's
    // maximum.
    QTest::mouseClick(shortcut, Qt::LeftButton);
    QVERIFY(!shortcut->isVisible());
    QCOMPARE(page.scrollArea()->verticalScrollBar()->value(),
             qMin(page.credentials()->y(), page.scrollArea()->verticalScrollBar()->maximum()));
    // Gone for good, also after scrolling back up.
    page.scrollArea()->verticalScrollBar()->setValue(0);
    QVERIFY(!shortcut->isVisible());

    // A tall page never shows it.
    OnboardingAnalysisView tall(host, [](bool, QWidget* parent) { return new QLineEdit(parent); });
    // A page 2000 pixels tall, compared with the 200 above.
    tall.resize(700, 2000);
    tall.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tall));
    auto* none = tall.findChild<QPushButton*>(QStringLiteral("onboarding-view-performance-key"));
    QTRY_VERIFY(!none->isVisible());
}

QTEST_MAIN(TestOnboardingAnswer)
#include "tst_onboardinganswer.moc"
