/*
 * Drives KibSettingsView against a FakeSettingsHost and finds every child widget by its object
 * name. The host holds the settings (value), the runtime snapshot (ruvi) and the running and
 * testing flags. It records calls, writes, submitted test texts and cancelled tests. Each test
 * changes the host through updateSettings, set or setRunning and then checks the visible widgets.
 * Some tests instead click widgets and check what reached the host. Two tests use no view at all:
 * one for kibsettings::thresholdForStop and one for the host's deferred failure when no runtime is
 * present.
 */
#include "SettingsFixtures.h"
#include "settings/KibSensitivity.h"
#include "settings/KibSettingsRules.h"
#include "settings/KibSettingsView.h"
#include "ui/Switch.h"
#include "ui/TrailingSwitch.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

using namespace cw;
using namespace cw::test;
using State = KibRuntimeSnapshot::State;

namespace {

// Only state and installed are set. Progress, transfer progress and transfer status keep the
// snapshot's defaults, which progressPrefersTheTransfer relies on.
KibRuntimeSnapshot runtime(State state, bool installed)
{
    KibRuntimeSnapshot status;
    status.state = state;
    status.installed = installed;
    return status;
}

// Returns the text of the QLabel with this object name. The lookup goes through the fixtures' find
// helper.
QString text(QWidget& root, const char* name) { return find<QLabel>(root, QString::fromLatin1(name))->text(); }

} // namespace

class KibSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runtimeStatesAndModelButtons_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("installed");
        // status is the state text after the "Ruvi · " prefix. action is the label of the
        // install-ruvi button, and primary, check and remove are the enabled flags of the three
        // model buttons.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("remove");
        QTest::newRow("unsupported") << State::unsupported << false << "Unavailable on this computer"
                                     << "Download model" << false << false << false;
        // An installation left on disk can still be checked; the test then fails honestly.
        QTest::newRow("unsupported, installed") << State::unsupported << true << "Unavailable on this computer"
                                                << "Download model" << false << true << false;
        // A missing model offers a download. An installed but unloaded model offers loading
        // instead, with check and remove enabled.
        QTest::newRow("not installed") << State::notInstalled << false << "Not downloaded" << "Download model" << true
                                       << false << false;
        QTest::newRow("installed") << State::installed << true << "Downloaded · Not loaded" << "Load model" << true
                                   << true << true;
        QTest::newRow("installing") << State::installing << false << "Downloading / Installing…" << "Downloading…"
                                    << false << false << false;
        QTest::newRow("loading") << State::loading << true << "Loading and checking…" << "Checking…" << false << false
                                 << false;
        QTest::newRow("ready") << State::ready << true << "Loaded · Standby" << "Loaded" << false << true << true;
        QTest::newRow("failed, installed") << State::failed << true << "Load / runtime failed" << "Retry loading"
                                           << true << true << true;
        // After a failure without an installation, the button offers a download retry. Remove
        // still stays enabled even though installed is false.
        QTest::newRow("failed, not installed") << State::failed << false << "Load / runtime failed"
                                               << "Retry download" << true << false << true;
    }
    void runtimeStatesAndModelButtons()
    {
        QFETCH(State, state);
        QFETCH(bool, installed);
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        host.ruvi = runtime(state, installed);
        KibSettingsView view(host);
        view.show();
        QFETCH(QString, status);
        // Both status labels carry the same text. The row's status string is checked with the
        // "Ruvi · " prefix added.
        QCOMPARE(text(view, "ruvi-runtime-status"), QStringLiteral("Ruvi · ") + status);
        QCOMPARE(text(view, "ruvi-install-status"), QStringLiteral("Ruvi · ") + status);
        auto* primary = find<QPushButton>(view, QStringLiteral("install-ruvi"));
        QTEST(primary->text(), "action");
        QTEST(primary->isEnabled(), "primary");
        QTEST(find<QPushButton>(view, QStringLiteral("check-ruvi"))->isEnabled(), "check");
        QTEST(find<QPushButton>(view, QStringLiteral("remove-ruvi"))->isEnabled(), "remove");
        // The Cancel button and the progress bar appear only while installing or loading.
        const bool busy = state == State::installing || state == State::loading;
        QCOMPARE(find<QPushButton>(view, QStringLiteral("cancel-ruvi"))->isVisible(), busy);
        QCOMPARE(find<QProgressBar>(view, QStringLiteral("ruvi-progress"))->isVisible(), busy);
        QCOMPARE(find<QLabel>(view, QStringLiteral("ruvi-failed-note"))->isVisible(), state == State::failed);

        // Listening locks every model button; Cancel stays.
        host.setRunning(true);
        QVERIFY(find<QLabel>(view, QStringLiteral("ruvi-listening-note"))->isVisible());
        for (const char* name : {"install-ruvi", "check-ruvi", "remove-ruvi"})
            QVERIFY(!find<QPushButton>(view, QString::fromLatin1(name))->isEnabled());
        // Being busy still decides whether Cancel is visible, and Cancel stays enabled even while
        // listening.
        QCOMPARE(find<QPushButton>(view, QStringLiteral("cancel-ruvi"))->isVisible(), busy);
        QVERIFY(find<QPushButton>(view, QStringLiteral("cancel-ruvi"))->isEnabled());
    }

    void unavailableRuntimeLeavesTheSettingsWorking()
    {
        // What the running application reports on Linux: the default of every host.
        FakeSettingsHost host;
        // No runtime snapshot is set, so the host's default state applies. In simplified Chinese
        // that default reads as unsupported.
        host.value.language = AppLanguage::simplifiedChinese;
        KibSettingsView view(host);
        view.show();
        QCOMPARE(text(view, "ruvi-runtime-status"), QStringLiteral("Ruvi · 此电脑不支持"));
        // A local engine cannot trigger answers without the runtime: the switch says so by
        // showing off and staying off, whatever was stored.
        host.updateSettings([](AppSettings& s) {
            s.listeningService = ListeningService::zipformer;
            s.automaticSuggestions = true;
        });
        auto* kib = find<TrailingSwitch>(view, QStringLiteral("kib-enabled"));
        // The mode's name, as the setup guide and the floating window's tips write it in every
        // language.
        QCOMPARE(kib->text(), QStringLiteral("Kib Mode"));
        QVERIFY(!kib->isChecked());
        QVERIFY(!kib->isEnabled());
        // Stored automaticSuggestions stays true although the switch shows off. Displaying the
        // locked switch writes nothing back.
        QVERIFY(host.value.automaticSuggestions);
        // The cloud live service triggers answers itself.
        host.updateSettings([](AppSettings& s) { s.listeningService = ListeningService::openAI; });
        QVERIFY(kib->isChecked() && kib->isEnabled());
        // Clicking the switch's inner control writes the setting, turning automaticSuggestions
        // off.
        kib->control()->click();
        QVERIFY(!host.value.automaticSuggestions);
        // Slider stop 4 stores 0.5, the same mapping that thresholdForStop gives for 4.0.
        find<QSlider>(view, QStringLiteral("ruvi-threshold"))->setValue(4);
        QCOMPARE(host.value.ruviThreshold, 0.5);
        QTest::mouseClick(find<QPushButton>(view, QStringLiteral("continuous-question-policy-complete")),
                          Qt::LeftButton);
        QCOMPARE(host.value.continuousQuestionPolicy, ContinuousQuestionPolicy::complete);
        QCOMPARE(text(view, "continuous-question-description"), QStringLiteral("短暂等待后续补充，再生成完整回答。"));
        // Settings changes are written as settings and are never recorded as host calls.
        QVERIFY(host.calls.isEmpty());
    }

    void sliderStopsAndTheRecommendedLevel_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected"); // NaN: nothing stored
        const double none = std::numeric_limits<double>::quiet_NaN();
        // The five stops 0 to 4 map to 0.95, 0.9, 0.8, 0.65 and 0.5.
        QTest::newRow("left stop") << 0.0 << 0.95;
        QTest::newRow("middle stop") << 2.0 << 0.8;
        QTest::newRow("right stop") << 4.0 << 0.5;
        // Rounding goes half away from zero. 2.5 becomes stop 3 (0.65), 1.49 becomes stop 1 (0.9),
        // and -0.4 becomes stop 0.
        QTest::newRow("half rounds up") << 2.5 << 0.65;
        QTest::newRow("just under a half") << 1.49 << 0.9;
        QTest::newRow("small negative rounds to zero") << -0.4 << 0.95;
        // -0.5 rounds to -1 and 4.5 rounds to 5. Both fall outside 0 to 4, so nothing is stored.
        QTest::newRow("negative half rounds away") << -0.5 << none;
        QTest::newRow("past the right stop") << 4.5 << none;
        QTest::newRow("huge") << 1e300 << none;
        QTest::newRow("nan") << none << none;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << none;
    }
    void sliderStopsAndTheRecommendedLevel()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        const std::optional<double> threshold = kibsettings::thresholdForStop(value);
        // An expected NaN means thresholdForStop must return no value. Otherwise the threshold
        // must match exactly.
        QCOMPARE(threshold.has_value(), !std::isnan(expected));
        if (threshold)
            QCOMPARE(*threshold, expected);
    }

    void sensitivityControls()
    {
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        KibSettingsView view(host);
        view.show();
        auto* slider = find<QSlider>(view, QStringLiteral("ruvi-threshold"));
        auto* reset = find<QPushButton>(view, QStringLiteral("ruvi-reset-threshold"));
        // The host's default threshold reads as Medium at stop 2 and disables Reset, so the
        // default equals the recommended threshold.
        QCOMPARE(text(view, "ruvi-sensitivity-level"), QStringLiteral("Medium"));
        QCOMPARE(slider->value(), 2);
        QVERIFY(!reset->isEnabled());
        host.updateSettings([](AppSettings& s) { s.ruviThreshold = 0.81; });
        QCOMPARE(text(view, "ruvi-sensitivity-level"), QStringLiteral("Medium"));
        // At 0.81 the label still reads Medium, yet Reset is enabled. Reset follows the stored
        // value, not the displayed level.
        QVERIFY(reset->isEnabled());
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(host.value.ruviThreshold, 0.8);

        // A stored value between levels shows the nearest; moving away and back stores levels.
        host.updateSettings([](AppSettings& s) { s.ruviThreshold = 0.99; });
        QCOMPARE(text(view, "ruvi-sensitivity-level"), QStringLiteral("Low"));
        QCOMPARE(slider->value(), 0);
        // The two slider moves must produce exactly two writes. Showing 0.99 at stop 0 wrote
        // nothing by itself.
        const int writes = host.writes;
        slider->setValue(1);
        QCOMPARE(host.value.ruviThreshold, 0.9);
        slider->setValue(0);
        QCOMPARE(host.value.ruviThreshold, 0.95);
        QCOMPARE(host.writes, writes + 2);
        // The slider's accessible description carries the same level name as the label.
        QCOMPARE(slider->accessibleDescription(), QStringLiteral("Low"));
    }

    void aRunningTestLocksTheControls()
    {
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        host.value.ruviThreshold = 0.65;
        host.ruvi = runtime(State::loading, true);
        KibSettingsView view(host);
        view.show();
        // A running detection test locks everything that could change the runtime or the
        // threshold: the reset, model and switch controls and the slider.
        host.set(host.testing, true);
        for (const char* name : {"ruvi-reset-threshold", "install-ruvi", "check-ruvi", "remove-ruvi"})
            QVERIFY2(!find<QPushButton>(view, QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(!find<TrailingSwitch>(view, QStringLiteral("kib-enabled"))->isEnabled());
        QVERIFY(!find<QSlider>(view, QStringLiteral("ruvi-threshold"))->isEnabled());
        auto* cancel = find<QPushButton>(view, QStringLiteral("cancel-ruvi"));
        QVERIFY(cancel->isVisible() && cancel->isEnabled());
        // Cancel remains usable because the state is loading. Clicking it reaches the host as a
        // single cancel call.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(host.calls, QStringList{QStringLiteral("cancel")});
        // The policy is no part of the runtime.
        QVERIFY(find<QPushButton>(view, QStringLiteral("continuous-question-policy-fast"))->isEnabled());
    }

    void statusFollowsListeningServiceAndSpeech()
    {
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        host.value.listeningService = ListeningService::zipformer;
        host.ruvi = runtime(State::ready, true);
        KibSettingsView view(host);
        view.show();
        auto* note = find<QLabel>(view, QStringLiteral("ruvi-cloud-note"));
        // The cloud note stays hidden while a local listening service is selected.
        QVERIFY(!note->isVisible());
        QCOMPARE(text(view, "ruvi-runtime-status"), QStringLiteral("Ruvi · Loaded · Standby"));
        host.setRunning(true);
        // While listening with automatic suggestions on, the status reads Running.
        QCOMPARE(text(view, "ruvi-runtime-status"), QStringLiteral("Ruvi · Running"));
        host.updateSettings([](AppSettings& s) { s.automaticSuggestions = false; });
        // Turning automatic suggestions off returns the status to standby even while listening
        // continues.
        QCOMPARE(text(view, "ruvi-runtime-status"), QStringLiteral("Ruvi · Loaded · Standby"));
        host.updateSettings([](AppSettings& s) {
            s.automaticSuggestions = true;
            s.listeningService = ListeningService::openAI;
        });
        // The cloud live service shows the note and keeps the status at standby while listening.
        QVERIFY(note->isVisible());
        QCOMPARE(text(view, "ruvi-runtime-status"), QStringLiteral("Ruvi · Loaded · Standby"));
    }

    void progressPrefersTheTransfer()
    {
        FakeSettingsHost host;
        host.ruvi = runtime(State::installing, false);
        KibSettingsView view(host);
        view.show();
        auto* bar = find<QProgressBar>(view, QStringLiteral("ruvi-progress"));
        auto* status = find<QLabel>(view, QStringLiteral("ruvi-transfer-status"));
        // A Qt progress bar whose maximum is 0 draws as busy without a figure. No transfer status
        // is shown yet.
        QCOMPARE(bar->maximum(), 0); // no figure yet: indeterminate
        QVERIFY(!status->isVisible());
        KibRuntimeSnapshot next = host.ruvi;
        next.progress = 0.2;
        host.set(host.ruvi, next);
        // Progress 0.2 becomes bar value 200, so the bar works in thousandths.
        QCOMPARE(bar->value(), 200);
        next.transferProgress = 0.75;
        next.transferStatus = QStringLiteral("112.4 MB of 150.0 MB");
        host.set(host.ruvi, next);
        // Transfer progress wins over overall progress: 0.75 shows as 750, not 200. The transfer
        // label then appears with the host's text.
        QCOMPARE(bar->value(), 750);
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), next.transferStatus);
        host.set(host.ruvi, runtime(State::ready, true));
        // Leaving the busy states hides both the bar and the transfer label.
        QVERIFY(!bar->isVisible() && !status->isVisible());
    }

    void modelButtonsCallTheHost()
    {
        FakeSettingsHost host;
        host.ruvi = runtime(State::installed, true);
        KibSettingsView view(host);
        view.show();
        // In the installed state the primary button reads Load model and calls prepare. Check
        // calls check.
        QTest::mouseClick(find<QPushButton>(view, QStringLiteral("install-ruvi")), Qt::LeftButton);
        QTest::mouseClick(find<QPushButton>(view, QStringLiteral("check-ruvi")), Qt::LeftButton);
        QCOMPARE(host.calls, (QStringList{QStringLiteral("prepare"), QStringLiteral("check")}));
    }

    void deletingAsksFirstAndNotWhileLocked()
    {
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        host.ruvi = runtime(State::installed, true);
        KibSettingsView view(host);
        view.show();
        auto* remove = find<QPushButton>(view, QStringLiteral("remove-ruvi"));
        // Opens the confirmation, clicks the named button and then waits for the dialog to
        // disappear. QTRY_VERIFY runs the event loop, so the dialog may close later than the
        // click.
        auto confirm = [&](const char* button) {
            QTest::mouseClick(remove, Qt::LeftButton);
            auto* dialog = find<QMessageBox>(view, QStringLiteral("ruvi-remove-confirmation"));
            QCOMPARE(dialog->text(), QStringLiteral("Delete Ruvi model, runtime and download cache?"));
            find<QPushButton>(*dialog, QString::fromLatin1(button))->click();
            QTRY_VERIFY(!view.findChild<QMessageBox*>(QStringLiteral("ruvi-remove-confirmation")));
        };
        confirm("ruvi-remove-cancel");
        QVERIFY(host.calls.isEmpty());

        // Listening started while the question was open: confirming deletes nothing.
        QTest::mouseClick(remove, Qt::LeftButton);
        auto* dialog = find<QMessageBox>(view, QStringLiteral("ruvi-remove-confirmation"));
        // Listening starts while the dialog is open. Confirming must still delete nothing, so the
        // lock is checked again at confirmation time, not only when the dialog opens.
        host.setRunning(true);
        find<QPushButton>(*dialog, QStringLiteral("ruvi-remove-confirm"))->click();
        QTRY_VERIFY(!view.findChild<QMessageBox*>(QStringLiteral("ruvi-remove-confirmation")));
        QVERIFY(host.calls.isEmpty());
        host.setRunning(false);

        // Once listening has stopped, confirming leads to exactly one remove call.
        confirm("ruvi-remove-confirm");
        QCOMPARE(host.calls, QStringList{QStringLiteral("remove")});
    }

    void detectionTestRunsThroughTheHost()
    {
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        host.ruvi = runtime(State::ready, true);
        // The view is held in a unique_ptr so that it can be destroyed partway through the test.
        auto view = std::make_unique<KibSettingsView>(host);
        view->show();
        auto* section = find<QToolButton>(*view, QStringLiteral("ruvi-test-section"));
        auto* field = find<QPlainTextEdit>(*view, QStringLiteral("ruvi-test-text"));
        // The test section starts collapsed, and clicking its tool button reveals the text field.
        QVERIFY(!field->isVisible()); // collapsed at first
        section->click();
        QVERIFY(field->isVisible());
        field->setPlainText(QStringLiteral("How would you scale this?"));
        auto* run = find<QPushButton>(*view, QStringLiteral("ruvi-test-run"));
        QTest::mouseClick(run, Qt::LeftButton);
        QCOMPARE(host.testTexts, QStringList{QStringLiteral("How would you scale this?")});
        host.set(host.testing, true);
        // While the host reports a test running, the run button, the text field and the threshold
        // slider are all disabled.
        QVERIFY(!run->isEnabled() && !field->isEnabled());
        QVERIFY(!find<QSlider>(*view, QStringLiteral("ruvi-threshold"))->isEnabled());
        RuviDiagnosticResult result;
        result.decision = RuviTriggerDecision::threshold;
        result.predictionMS = 12.34;
        // pendingTest hands the result to the waiting run, and the result label then shows its
        // prediction line.
        host.pendingTest(result);
        host.set(host.testing, false);
        QCOMPARE(text(*view, "ruvi-test-result"), QStringLiteral("Local decision 12.3 ms"));

        // Leaving the page cancels a running test.
        QTest::mouseClick(run, Qt::LeftButton);
        // A second run starts and is left pending on purpose.
        QCOMPARE(host.testTexts.size(), 2);
        const int cancelled = host.cancelledTests;
        // Destroying the view while that run is pending cancels it through the host.
        view.reset();
        QCOMPARE(host.cancelledTests, cancelled + 1);
    }

    void withoutARuntimeATestFailsAfterwards()
    {
        // The host of an application without the runtime: the run reports a failure later.
        FakeSettingsHost host;
        host.value.language = AppLanguage::english;
        // With failWithoutRuntime set, the host accepts the request but fails it later instead of
        // inside the call.
        host.failWithoutRuntime = true;
        int failures = 0;
        std::unique_ptr<DetectionTestRun> run =
            host.testRuviTrigger(QStringLiteral("Anything?"), [&](std::optional<RuviDiagnosticResult> result) {
                QVERIFY(!result);
                ++failures;
            });
        // The callback has not run when testRuviTrigger returns. QTRY_COMPARE then spins the event
        // loop until the nullopt failure arrives.
        QCOMPARE(failures, 0);
        QTRY_COMPARE(failures, 1);

        // Cancelled before the loop turns: nothing is reported.
        run = host.testRuviTrigger(QStringLiteral("Anything?"), [&](std::optional<RuviDiagnosticResult>) { ++failures; });
        run->cancel();
        // Two event-loop passes give any queued failure a chance to arrive. The count staying at 1
        // shows that cancel suppressed the callback.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(failures, 1);
    }
};

// QTEST_MAIN runs every private slot of KibSettingsTest. The .moc include builds the meta-object
// for this file's Q_OBJECT class.
QTEST_MAIN(KibSettingsTest)
#include "tst_kibsettings.moc"
