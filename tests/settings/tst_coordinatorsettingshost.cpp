// The settings window's adapter over a real coordinator, for question detection: the runtime's
// state and operations reach the coordinator's runtime manager, its changes come back as the
// host's change signal, and a detection test reports what really happened.
#include "SettingsFixtures.h"
#include "coordinator/CoordinatorFixture.h"

#include "settings/CoordinatorSettingsHost.h"
#include "settings/KibSettingsView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;
using State = RuviRuntimeManager::State;

namespace {

// A machine that can run the runtime, whose download holds after one step.
RuviRuntimeEnvironment heldDownload() { return heldRuviDownload(true, 0.4, QStringLiteral("4 MB of 10 MB")); }

} // namespace

class CoordinatorSettingsHostTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What this Linux machine shows: the runtime cannot run here and no model action or
    // detection test is offered.
    void unavailableRuntimeThroughTheRealCoordinator()
    {
        CoordinatorHarness harness;
        auto coordinator = harness.make();
        coordinator->updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });
        CoordinatorSettingsHost host(*coordinator);
        QCOMPARE(host.ruviStatus().state, State::unsupported);
        QVERIFY(!host.ruviStatus().busy());

        KibSettingsView view(host);
        view.show();
        QCOMPARE(find<QLabel>(view, QStringLiteral("ruvi-runtime-status"))->text(),
                 QStringLiteral("Ruvi · Unavailable on this computer"));
        QVERIFY(!find<QPushButton>(view, QStringLiteral("install-ruvi"))->isEnabled());
        QVERIFY(!find<QPushButton>(view, QStringLiteral("check-ruvi"))->isEnabled());
        QVERIFY(!find<QPushButton>(view, QStringLiteral("remove-ruvi"))->isEnabled());

        // The operations change nothing here.
        host.prepareRuvi();
        host.checkRuvi();
        host.cancelRuvi();
        QTest::qWait(20);
        QCOMPARE(host.ruviStatus().state, State::unsupported);

        // With nothing installed the view offers no detection test at all.
        find<QPlainTextEdit>(view, QStringLiteral("ruvi-test-text"))
            ->setPlainText(QStringLiteral("Could you walk me through your last project?"));
        QVERIFY(!find<QPushButton>(view, QStringLiteral("ruvi-test-run"))->isEnabled());
        QVERIFY(!host.isTestingRuvi());
    }

    // Without a loaded runtime the test fails rather than inventing a score; its outcome never
    // arrives inside the call that starts it, and a cancelled test reports nothing at all.
    void detectionTestOutcomeIsDeferredAndCancellable()
    {
        CoordinatorHarness harness;
        auto coordinator = harness.make();
        CoordinatorSettingsHost host(*coordinator);

        int reports = 0;
        std::optional<RuviDiagnosticResult> outcome = RuviDiagnosticResult{};
        auto run = host.testRuviTrigger(QStringLiteral("Why this design?"), [&](std::optional<RuviDiagnosticResult> r) {
            ++reports;
            outcome = r;
        });
        QVERIFY(run);
        QCOMPARE(reports, 0);
        QTRY_COMPARE(reports, 1);
        QVERIFY(!outcome);

        int silenced = 0;
        auto cancelled = host.testRuviTrigger(QStringLiteral("Why this design?"),
                                              [&](std::optional<RuviDiagnosticResult>) { ++silenced; });
        cancelled->cancel();
        QTest::qWait(50);
        QCOMPARE(silenced, 0);
        QCOMPARE(reports, 1);
    }

    // Where the runtime can run: preparing reaches the manager, its progress shows through
    // the host with change signals, and cancelling returns it to not installed.
    void runtimeOperationsAndChangesReachTheHost()
    {
        CoordinatorHarness harness;
        auto options = harness.options();
        options.ruviEnvironment = heldDownload();
        auto coordinator = harness.make(std::move(options));
        CoordinatorSettingsHost host(*coordinator);
        QCOMPARE(host.ruviStatus().state, State::notInstalled);

        QSignalSpy changed(&host, &SettingsHost::changed);
        // Nothing installed: there is nothing to check.
        host.checkRuvi();
        QCOMPARE(host.ruviStatus().state, State::notInstalled);

        host.prepareRuvi();
        QTRY_COMPARE(host.ruviStatus().state, State::installing);
        QTRY_COMPARE(host.ruviStatus().transferStatus, QStringLiteral("4 MB of 10 MB"));
        QCOMPARE(host.ruviStatus().transferProgress, std::optional(0.4));
        QVERIFY(host.ruviStatus().busy());
        QVERIFY(changed.count() > 0);

        changed.clear();
        host.cancelRuvi();
        QCOMPARE(host.ruviStatus().state, State::notInstalled);
        QVERIFY(!host.ruviStatus().busy());
        QVERIFY(!host.ruviStatus().progress);
        QVERIFY(changed.count() > 0);

        changed.clear();
        Q_EMIT coordinator->isTestingRuviChanged(true);
        QCOMPARE(changed.count(), 1);

        // Nothing to delete, so removal succeeds and leaves nothing installed.
        host.removeRuviFiles();
        QCOMPARE(host.ruviStatus().state, State::notInstalled);
        QVERIFY(!host.ruviStatus().installed);
    }
};

QTEST_MAIN(CoordinatorSettingsHostTest)
#include "tst_coordinatorsettingshost.moc"
