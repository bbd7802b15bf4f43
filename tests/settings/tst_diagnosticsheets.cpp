/*
 * Tests the detailed diagnostic sheet and the feedback summary sheet, with their Services structs
 * filled by test functions instead of the system's. scanOf makes fake crash lists, and
 * fakeServices records what the archive writer received into a shared Written. The writer can be
 * made to block on a semaphore or to throw, so a test can hold a sheet mid-scan or mid-export and
 * inspect it. Background results are awaited through QTRY macros or a spy on `exportFinished`. The
 * last test drives the standard choosers and closes the real file dialog from a timer.
 */
#include "settings/DiagnosticSheet.h"
#include "settings/FeedbackSheet.h"
#include "support/DebugLogText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>

using namespace cw;
using cw::test::debugLogText;

namespace {

// Crash i is named "crash-i.json" and dated March i, 2026, 09:00 UTC; scanOf(0) gives no crashes
// and the status "Matched reports: 0".
DiagnosticBundle::Scan scanOf(int count)
{
    DiagnosticBundle::Scan scan;
    for (int i = 1; i <= count; ++i)
        scan.crashes.append({QString("crash-%1.json").arg(i), QByteArray("{\"procName\":\"Cuewright\"}"),
                             QDateTime(QDate(2026, 3, i), QTime(9, 0), Qt::UTC)});
    scan.status = QString("Matched reports: %1").arg(count);
    return scan;
}

// What the sheet handed to the archive writer.
struct Written {
    // One per call of `write`, whether or not it then throws.
    int calls = 0;
    QString destination;
    QString report;
    QString notes;
    QStringList crashData;
    QStringList revealed;
    std::function<void(bool)> revealAnswer; // the file manager's answer, given by the test
};

// The writer may still run after the test moves on, since tests release `gate` only after checking
// the locked sheet. So every lambda captures the shared pointers by value.
DiagnosticSheet::Services fakeServices(std::shared_ptr<Written> written, bool fail = false,
                                       std::shared_ptr<QSemaphore> gate = nullptr)
{
    DiagnosticSheet::Services services;
    services.scan = [] { return scanOf(0); };
    services.chooseDestination = [](QWidget*) { return QString("/tmp/out.zip"); };
    services.journal = [] { return QByteArray("[]"); };
    services.write = [written, fail, gate](const QString& destination, const QString& report, const QByteArray&,
                                           const QString& notes, const QList<DiagnosticBundle::Crash>& crashes) {
        // Each `release()` lets exactly one blocked write through.
        if (gate)
            gate->acquire();
        written->calls++;
        written->destination = destination;
        written->report = report;
        written->notes = notes;
        // Only the ids of the crashes handed over are kept, in the order the sheet passed them.
        for (const auto& crash : crashes)
            written->crashData << crash.id;
        if (fail)
            throw std::runtime_error("Write error: No space left on device");
    };
    // Reveal never answers by itself. The test calls `revealAnswer` later, or never, which stands
    // for a file manager that does not reply.
    services.reveal = [written](const QString& path, QObject*, std::function<void(bool)> done) {
        written->revealed << path;
        written->revealAnswer = std::move(done);
    };
    return services;
}

template <typename T>
T* child(QWidget* root, const char* name)
{
    // Unlike `find` in the fixtures, this returns null when the name is missing, so tests can
    // verify the result themselves.
    return root->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestDiagnosticSheets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detailedSheetWaitsForTheScan()
    {
        auto written = std::make_shared<Written>();
        auto services = fakeServices(written);
        auto gate = std::make_shared<QSemaphore>();
        // The scan blocks until `gate` is released, holding the sheet in its scanning state with
        // export disabled.
        services.scan = [gate] {
            gate->acquire();
            return scanOf(0);
        };
        DiagnosticSheet sheet("report", AppLanguage::english, {}, services);
        sheet.show();
        QVERIFY(!child<QPushButton>(&sheet, "diagnostics-export-zip")->isEnabled());
        QVERIFY(sheet.state().scanning());
        gate->release();
        QTRY_VERIFY(!sheet.state().scanning());
        QVERIFY(child<QPushButton>(&sheet, "diagnostics-export-zip")->isEnabled());
        // With zero crashes there is nothing to tick, so the consent box stays disabled.
        QVERIFY(!child<QCheckBox>(&sheet, "diagnostics-consent")->isEnabled());

        // No report: an export holds no crash file, and the summary carries the status.
        QSignalSpy finished(&sheet, &DiagnosticSheet::exportFinished);
        sheet.exportArchive();
        QVERIFY(finished.wait());
        QCOMPARE(written->crashData, QStringList());
        // The archive's report is the sheet's report, a blank line, then the scan's status.
        QCOMPARE(written->report, QString("report\n\nMatched reports: 0"));
    }

    void returnOnASheetButtonPressesIt_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("ticks");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("exports");
        // Columns: whether Return toggles the control, whether it closes the dialog, and whether
        // it starts an export.
        QTest::newRow("consent") << "detailed" << "diagnostics-consent" << true << false << false;
        QTest::newRow("a report's tick") << "detailed" << "diagnostics-crash-crash-1.json" << true << false << false;
        QTest::newRow("Close") << "detailed" << "diagnostics-close" << false << true << false;
        QTest::newRow("Export, the default") << "detailed" << "diagnostics-export-zip" << false << false << true;
        QTest::newRow("Close of the summary") << "feedback" << "diagnostics-feedback-close" << false << true << false;
    }

    // Return on a focused button of a sheet presses that button, as Space does; the sheet's
    // default button (the export) takes it only from itself and from controls that are no button.
    void returnOnASheetButtonPressesIt()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, control);
        QFETCH(bool, ticks);
        QFETCH(bool, closes);
        QFETCH(bool, exports);
        auto written = std::make_shared<Written>();
        auto services = fakeServices(written);
        int chosen = 0;
        services.chooseDestination = [&chosen](QWidget*) {
            ++chosen;
            return QString("/tmp/out.zip");
        };
        // Both sheets are held as QDialog so the same key test and `finished` spy serve either
        // one.
        std::unique_ptr<QDialog> window;
        if (sheet == QLatin1String("detailed")) {
            auto* detailed = new DiagnosticSheet("report", AppLanguage::english, {}, services);
            window.reset(detailed);
            detailed->setScan(scanOf(2));
            // A report picked: the consent box takes part.
            child<QCheckBox>(detailed, "diagnostics-crash-crash-2.json")->setChecked(true);
        } else {
            FeedbackSheet::Services feedback;
            feedback.makeReport = [](const AppSettings&) { return QString("summary"); };
            AppSettings settings;
            settings.language = AppLanguage::english;
            window = std::make_unique<FeedbackSheet>(settings, feedback);
        }
        window->show();
        window->activateWindow();
        // Key clicks only reach a focused button in the active window, so the test waits for
        // activation first.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* button = child<QAbstractButton>(window.get(), control.toLatin1().constData());
        QVERIFY(button && button->isEnabled());
        const bool wasChecked = button->isChecked();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QSignalSpy finished(window.get(), &QDialog::finished);
        QTest::keyClick(button, Qt::Key_Return);
        // Ticks rows must flip the check state; all others must leave it as it was.
        QCOMPARE(button->isChecked(), ticks ? !wasChecked : wasChecked);
        QCOMPARE(finished.size(), closes ? 1 : 0);
        // An export asks for a destination first, so `chosen` counts exactly the exports started.
        QCOMPARE(chosen, exports ? 1 : 0);
        if (exports)
            QTRY_COMPARE(written->calls, 1);
    }

    void rawRecordsOnlyWithConsent_data()
    {
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ticked, no consent") << QStringList{"crash-3.json", "crash-1.json"} << false << QStringList{};
        // Ticked as 3 then 1, but written as 1 then 3: the archive follows the scan's order, not
        // the tick order.
        QTest::newRow("ticked with consent") << QStringList{"crash-3.json", "crash-1.json"} << true
                                             << QStringList{"crash-1.json", "crash-3.json"};
        QTest::newRow("consent, then all unticked") << QStringList{} << true << QStringList{};
    }
    void rawRecordsOnlyWithConsent()
    {
        QFETCH(QStringList, ticks);
        QFETCH(bool, consent);
        QFETCH(QStringList, expected);
        auto written = std::make_shared<Written>();
        DiagnosticSheet sheet("report", AppLanguage::english, {}, fakeServices(written));
        sheet.setScan(scanOf(4));
        auto* consentBox = child<QCheckBox>(&sheet, "diagnostics-consent");
        // Crash 2 is ticked only to enable consent so it can be set, then unticked so only `ticks`
        // remain.
        child<QCheckBox>(&sheet, "diagnostics-crash-crash-2.json")->setChecked(true);
        QVERIFY(consentBox->isEnabled());
        consentBox->setChecked(consent);
        child<QCheckBox>(&sheet, "diagnostics-crash-crash-2.json")->setChecked(false);
        for (const QString& id : ticks)
            child<QCheckBox>(&sheet, ("diagnostics-crash-" + id).toLatin1().constData())->setChecked(true);
        // Consent is enabled only while at least one report is ticked; an empty `ticks` leaves it
        // disabled.
        QCOMPARE(consentBox->isEnabled(), !ticks.isEmpty());
        QCOMPARE(consentBox->isChecked(), consent); // stays on, even when disabled

        QSignalSpy finished(&sheet, &DiagnosticSheet::exportFinished);
        sheet.exportArchive();
        QVERIFY(finished.wait());
        QCOMPARE(written->crashData, expected);
    }

    // Each crash is listed with its date in the interface language's own words: Traditional
    // Chinese writes the morning as 上午, never as a literal day-period letter.
    void crashDatesReadInTheInterfaceLanguage_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QStringList>("parts");
        // English uses a 12-hour clock with "AM", Simplified Chinese a 24-hour "09:20",
        // Traditional Chinese "上午" before the hour.
        QTest::newRow("english") << AppLanguage::english << QStringList{"crash-1.json · ", "Mar 1, 2026", "9:20", "AM"};
        QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QStringList{"crash-1.json · ", "2026年3月1日", "09:20"};
        QTest::newRow("traditional") << AppLanguage::traditionalChinese
                                     << QStringList{"crash-1.json · ", "2026年3月1日", "上午9:20"};
    }
    void crashDatesReadInTheInterfaceLanguage()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QStringList, parts);
        DiagnosticBundle::Scan scan;
        scan.crashes.append({QStringLiteral("crash-1.json"), QByteArray("{}"), QDateTime(QDate(2026, 3, 1), QTime(9, 20))});
        DiagnosticSheet sheet("report", language, {}, fakeServices(std::make_shared<Written>()));
        sheet.setScan(scan);
        const QString text = child<QCheckBox>(&sheet, "diagnostics-crash-crash-1.json")->text();
        for (const QString& part : parts)
            QVERIFY2(text.contains(part), qPrintable(text));
        // A stray 'B' would be the literal day-period letter the comment above rules out.
        QVERIFY2(!text.contains(QLatin1Char('B')), qPrintable(text));
    }

    void notesAreKeptToTheirLimit()
    {
        auto written = std::make_shared<Written>();
        // 15000 starting characters are cut to 12000, and 20000 typed ones likewise, so the limit
        // holds from both sources.
        DiagnosticSheet sheet("report", AppLanguage::english, QString(15000, 'n'), fakeServices(written));
        QCOMPARE(sheet.notes().size(), 12000);
        auto* editor = child<QPlainTextEdit>(&sheet, "diagnostics-reproduction");
        editor->setPlainText(QString(20000, 'x'));
        QCOMPARE(sheet.notes(), QString(12000, 'x'));
        QCOMPARE(editor->accessibleName(), QString("Problem description"));
    }

    // The sheet says where the archive is at once, and "shown in the file manager" only once
    // the file manager confirmed it; waiting for that answer never holds the sheet.
    void exportLocksTheSheetUntilItEnds_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("answer"); // the file manager's: "shown", "not shown" or none
        QTest::addColumn<QString>("message");
        // The text shown while the file manager has not confirmed the archive, or said it did not
        // show it.
        const QString savedTo = "ZIP saved to /tmp/out.zip. Review it, then send it privately to the author. Nothing "
                                "has been sent automatically.";
        QTest::newRow("shown") << false << "shown"
                               << "ZIP saved and shown in the file manager. Review it, then send it privately to the "
                                  "author. Nothing has been sent automatically.";
        // The file manager did not show it: the sheet does not say it did.
        QTest::newRow("not shown") << false << "not shown" << savedTo;
        // A file manager that never answers: the path stays, and the sheet goes on working.
        QTest::newRow("no answer") << false << "" << savedTo;
        QTest::newRow("failed") << true << "" << "Export failed. Check the destination and free disk space.";
    }
    void exportLocksTheSheetUntilItEnds()
    {
        QFETCH(bool, fail);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        auto written = std::make_shared<Written>();
        auto gate = std::make_shared<QSemaphore>();
        // The writer waits on `gate`, so the sheet can be checked while its export is still
        // running.
        DiagnosticSheet sheet("report", AppLanguage::english, "steps", fakeServices(written, fail, gate));
        sheet.setScan(scanOf(1));
        sheet.show();
        QSignalSpy finished(&sheet, &DiagnosticSheet::exportFinished);
        sheet.exportArchive();
        QVERIFY(sheet.state().exporting);
        QVERIFY(!child<QPushButton>(&sheet, "diagnostics-close")->isEnabled());
        QVERIFY(!child<QPushButton>(&sheet, "diagnostics-export-zip")->isEnabled());
        // Escape is ignored mid-export, so the sheet cannot close under a running write.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        gate->release();
        QVERIFY(finished.wait());
        // The signal's first argument is the export's success: false exactly in the failing row.
        QCOMPARE(finished.first().first().toBool(), !fail);
        QCOMPARE(written->revealed, fail ? QStringList() : QStringList{"/tmp/out.zip"});
        QCOMPARE(written->notes, QString("steps"));
        // Why it failed, in the library's words, is for support: in the debug log only.
        if (fail)
            QVERIFY(debugLogText().contains("diagnostics.export_failed: Write error: No space left on device"));
        // Before the file manager answers, the sheet names the file and is usable again.
        if (!fail)
            QVERIFY(child<QLabel>(&sheet, "diagnostics-message")->text().startsWith("ZIP saved to /tmp/out.zip."));
        QVERIFY(child<QPushButton>(&sheet, "diagnostics-close")->isEnabled());
        QVERIFY(child<QPushButton>(&sheet, "diagnostics-export-zip")->isEnabled());
        // An empty answer leaves `revealAnswer` uncalled, the file manager that never replies.
        if (!answer.isEmpty())
            written->revealAnswer(answer == "shown");
        QCOMPARE(child<QLabel>(&sheet, "diagnostics-message")->text(), message);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        // Once the export is over, Escape closes the sheet again.
        QVERIFY(!sheet.isVisible());
    }

    // An answer about an earlier export does not speak for the latest one.
    void lateAnswerForAnEarlierExportChangesNothing()
    {
        auto written = std::make_shared<Written>();
        DiagnosticSheet sheet("report", AppLanguage::english, {}, fakeServices(written));
        sheet.setScan(scanOf(1));
        QSignalSpy finished(&sheet, &DiagnosticSheet::exportFinished);
        sheet.exportArchive();
        QVERIFY(finished.wait());
        // A copy of the first export's callback; the second export replaces `revealAnswer` with
        // its own.
        const auto first = written->revealAnswer;
        sheet.exportArchive();
        QVERIFY(finished.wait());
        // The first export's late "shown" must not change the message about the second.
        first(true);
        QVERIFY(child<QLabel>(&sheet, "diagnostics-message")->text().startsWith("ZIP saved to /tmp/out.zip."));
        written->revealAnswer(true);
        QVERIFY(child<QLabel>(&sheet, "diagnostics-message")->text().startsWith("ZIP saved and shown"));
    }

    void cancellingTheSavePanelChangesNothing()
    {
        auto written = std::make_shared<Written>();
        auto services = fakeServices(written);
        // An empty path means the save panel was cancelled: nothing is written and the sheet does
        // not enter exporting.
        services.chooseDestination = [](QWidget*) { return QString(); };
        DiagnosticSheet sheet("report", AppLanguage::english, {}, services);
        sheet.setScan(scanOf(1));
        sheet.exportArchive();
        QVERIFY(!sheet.state().exporting);
        QCOMPARE(written->calls, 0);
    }

    void feedbackSheetBuildsTheSummaryThenSavesAndOpens()
    {
        auto gate = std::make_shared<QSemaphore>();
        QStringList saved;
        QList<QUrl> opened;
        // Saving starts out failing so the error appears; it is switched on for the second click.
        bool saveWorks = false;
        bool openWorks = true;
        FeedbackSheet::Services services;
        services.makeReport = [gate](const AppSettings& settings) {
            gate->acquire();
            return QString("summary for ") + (settings.language == AppLanguage::english ? "en" : "other");
        };
        services.chooseDestination = [](QWidget*) { return QString("/tmp/diagnostics.txt"); };
        services.save = [&](const QString& path, const QString& text) {
            saved << path + "=" + text;
            return saveWorks;
        };
        services.openUrl = [&](const QUrl& url) {
            opened << url;
            return openWorks;
        };
        AppSettings settings;
        settings.language = AppLanguage::english;
        FeedbackSheet sheet(settings, services);
        sheet.show();
        auto* save = child<QPushButton>(&sheet, "diagnostics-save");
        auto* github = child<QPushButton>(&sheet, "diagnostics-github");
        QVERIFY(!save->isEnabled());
        QVERIFY(!github->isEnabled());
        QVERIFY(child<QPushButton>(&sheet, "diagnostics-detailed")->isEnabled());
        QCOMPARE(child<QPlainTextEdit>(&sheet, "diagnostics-summary")->placeholderText(), QString("Preparing report…"));
        // Until the report is made, save and GitHub stay disabled and the summary shows its
        // placeholder.
        gate->release();
        QTRY_COMPARE(sheet.report(), QString("summary for en"));
        QVERIFY(save->isEnabled());

        // A failed save shows the error; a later success leaves it in place.
        save->click();
        QCOMPARE(sheet.error(), QString("Could not save report. Choose another location."));
        saveWorks = true;
        save->click();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.last(), QString("/tmp/diagnostics.txt=summary for en"));
        // A successful save does not clear the earlier error.
        QCOMPARE(sheet.error(), QString("Could not save report. Choose another location."));

        github->click();
        QCOMPARE(opened.size(), 1);
        // The issue body is two headings followed by the summary, read back decoded from the URL's
        // `body` query item.
        QCOMPARE(QUrlQuery(opened.first()).queryItemValue("body", QUrl::FullyDecoded),
                 QString("## What happened / 发生了什么\n\n## Steps / 复现步骤\n\nsummary for en"));
        openWorks = false;
        github->click();
        QCOMPARE(sheet.error(), QString("Could not open browser. Export the report and visit the project's Issues page."));
    }

    void feedbackTextsFollowTheLanguage()
    {
        FeedbackSheet::Services services = FeedbackSheet::Services::standard();
        // Standard services, except the report is replaced so no real report is built.
        services.makeReport = [](const AppSettings&) { return QString(); };
        AppSettings settings;
        settings.language = AppLanguage::traditionalChinese;
        FeedbackSheet sheet(settings, services);
        QCOMPARE(sheet.windowTitle(), QString("反饋問題"));
        QCOMPARE(child<QPushButton>(&sheet, "diagnostics-detailed")->text(), QString("導出詳細 ZIP，私下反饋（推薦）…"));
    }

    // The summary's and the archive's save dialogs open in the home folder with their proposed
    // names, never in the folder the program happened to be started from.
    void saveDialogsOpenInTheHomeFolder_data()
    {
        QTest::addColumn<QString>("proposed");
        QTest::newRow("feedback summary") << QString("Cuewright-diagnostics.txt");
        QTest::newRow("support archive") << QString("Cuewright-support.zip");
    }

    void saveDialogsOpenInTheHomeFolder()
    {
        QFETCH(QString, proposed);
        // If the program were started from the home folder, this test could not tell the two
        // folders apart.
        QVERIFY(QDir::currentPath() != QDir::homePath());
        // The proposed name's extension selects which sheet's standard chooser is driven.
        const std::function<QString(QWidget*)> choose = proposed.endsWith(".zip")
                                                            ? DiagnosticSheet::Services::standard().chooseDestination
                                                            : FeedbackSheet::Services::standard().chooseDestination;
        QString folder;
        QString file;
        QTimer look;
        look.setInterval(5);
        // `choose` blocks in a modal dialog, so a 5 ms timer looks for it, reads its folder and
        // first selected file, then rejects it so `choose` returns.
        connect(&look, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            look.stop();
            folder = dialog->directory().absolutePath();
            file = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        look.start();
        // Rejecting the dialog makes the chooser return an empty path, the same as a cancelled
        // save.
        QCOMPARE(choose(nullptr), QString());
        QCOMPARE(folder, QDir::homePath());
        QCOMPARE(QFileInfo(file).fileName(), proposed);
    }
};

QTEST_MAIN(TestDiagnosticSheets)
#include "tst_diagnosticsheets.moc"
