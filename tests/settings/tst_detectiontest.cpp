/*
 * Tests the detection test section against FakeDetectionHost. The host's fields feed the section's
 * checks for whether a test may run: locked, busy, installed, and the threshold. Tests change
 * those fields and emit `changed` so the section re-reads them. `startTest` records the text and
 * keeps the done callback, and `finish` hands a result, or nullopt for a failure, back as the
 * runtime would.
 */
#include "SettingsFixtures.h"
#include "settings/DetectionTestSection.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// The runtime's test as a list of runs the test finishes by hand.
class FakeDetectionHost final : public DetectionTestHost {
public:
    // Cancelling bumps the host's `cancelled` counter through a pointer, so the host must outlive
    // the run.
    struct Run final : DetectionTestRun {
        explicit Run(int* cancelled) : cancelled(cancelled) {}
        void cancel() override { ++*cancelled; }
        int* cancelled;
    };

    AppLanguage language() const override { return AppLanguage::english; }
    double threshold() const override { return thresholdValue; }
    bool isTesting() const override { return testing; }
    bool isLocked() const override { return locked; }
    bool runtimeBusy() const override { return busy; }
    bool runtimeInstalled() const override { return installed; }
    std::unique_ptr<DetectionTestRun> startTest(const QString& text, Done done) override
    {
        texts.append(text);
        // Only the latest run's callback is kept; starting another replaces it.
        pending = std::move(done);
        return std::make_unique<Run>(&cancelled);
    }

    void finish(std::optional<RuviDiagnosticResult> result)
    {
        // The callback is moved out before it is called, so `pending` is empty while it runs and a
        // new test started from inside it is not overwritten.
        Done done = std::move(pending);
        done(result);
    }

    // The sensitivity the section reads; tests change it to show that a verdict is cleared.
    double thresholdValue = 0.8;
    bool testing = false;
    bool locked = false;
    bool busy = false;
    bool installed = true;
    QStringList texts;
    Done pending;
    int cancelled = 0;
};

} // namespace

class DetectionTestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resultFailureAndReset()
    {
        FakeDetectionHost host;
        DetectionTestSection section(host);
        section.show();
        auto* text = find<QPlainTextEdit>(section, QStringLiteral("ruvi-test-text"));
        auto* run = find<QPushButton>(section, QStringLiteral("ruvi-test-run"));
        QVERIFY(!run->isEnabled());
        // Whitespace only counts as empty, so the run button stays off.
        text->setPlainText(QStringLiteral("  \n "));
        QVERIFY(!run->isEnabled());
        // 65536 characters enables the button and 65537 disables it, so the length limit is
        // inclusive at 65536.
        text->setPlainText(QString(65536, QLatin1Char('a')));
        QVERIFY(run->isEnabled());
        text->setPlainText(QString(65537, QLatin1Char('a')));
        QVERIFY(!run->isEnabled());
        text->setPlainText(QStringLiteral("What did you build last year?"));
        QVERIFY(run->isEnabled());

        run->click();
        QCOMPARE(host.texts, QStringList{QStringLiteral("What did you build last year?")});
        RuviDiagnosticResult result;
        result.decision = RuviTriggerDecision::threshold;
        // 3.24 ms is shown rounded to one decimal, "3.2 ms", in the result label checked below.
        result.predictionMS = 3.24;
        result.preparationMS = 5;
        host.finish(result);
        QVERIFY(find<QLabel>(section, QStringLiteral("ruvi-test-verdict"))->isVisible());
        QCOMPARE(find<QLabel>(section, QStringLiteral("ruvi-test-result"))->text(),
                 QStringLiteral("Local decision 3.2 ms"));
        QVERIFY(!find<QLabel>(section, QStringLiteral("ruvi-test-preparation"))->isVisible());

        // A new sensitivity clears the verdict.
        host.thresholdValue = 0.65;
        // The threshold alone changed; emitting `changed` makes the section notice it and drop the
        // verdict.
        Q_EMIT host.changed();
        QVERIFY(!find<QLabel>(section, QStringLiteral("ruvi-test-verdict"))->isVisible());

        // A failure shows the red line; typing clears it.
        run->click();
        // nullopt is the failure case: the error label appears and the verdict stays hidden.
        host.finish(std::nullopt);
        auto* error = find<QLabel>(section, QStringLiteral("ruvi-test-error"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("Test failed. Check the model and retry."));
        QVERIFY(!find<QLabel>(section, QStringLiteral("ruvi-test-verdict"))->isVisible());
        text->setPlainText(QStringLiteral("What next?"));
        QVERIFY(!error->isVisible());

        // Locked or busy: no test.
        host.locked = true;
        Q_EMIT host.changed();
        QVERIFY(!run->isEnabled());
        host.locked = false;
        // Unlocking while clearing `installed` checks that a missing runtime alone also disables
        // the button.
        host.installed = false;
        Q_EMIT host.changed();
        QVERIFY(!run->isEnabled());
    }

    void runsAreCancelledBeforeReplacedAndOnHide()
    {
        FakeDetectionHost host;
        DetectionTestSection section(host);
        section.show();
        find<QPlainTextEdit>(section, QStringLiteral("ruvi-test-text"))->setPlainText(QStringLiteral("Why?"));
        auto* run = find<QPushButton>(section, QStringLiteral("ruvi-test-run"));
        run->click();
        // The second click cancels the first run before starting its own, so one cancellation is
        // counted.
        run->click();
        QCOMPARE(host.cancelled, 1);
        // Hiding the section cancels the run still open, bringing the count to 2.
        section.hide();
        QCOMPARE(host.cancelled, 2);
    }
};

QTEST_MAIN(DetectionTestTest)
#include "tst_detectiontest.moc"
