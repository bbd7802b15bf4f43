#include "InferenceFixtures.h"
#include "diagnostics/DiagnosticBundle.h"
#include "diagnostics/DiagnosticReport.h"

#include <QJsonArray>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace cw;

namespace {

int modeOf(const QString& path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class TestCrashRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void crashingProcessLeavesARecordTheScanKeeps_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("signal");
        QTest::newRow("segv") << "segv" << "SIGSEGV";
        QTest::newRow("abort") << "abort" << "SIGABRT";
    }
    void crashingProcessLeavesARecordTheScanKeeps()
    {
        QFETCH(QString, how);
        QFETCH(QString, signal);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/state/Cuewright/DiagnosticReports";
        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD), {folder, "Cuewright", how});
        QVERIFY(child.waitForFinished(30000));
        // The signal still ends the process as it would have without the handler.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), how == "segv" ? SIGSEGV : SIGABRT);

        QCOMPARE(modeOf(dir.path() + "/state/Cuewright"), 0700);
        const QStringList names = QDir(folder).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        QVERIFY(QRegularExpression("^Cuewright-\\d+-\\d+\\.crash\\.json$").match(names.first()).hasMatch());
        QCOMPARE(modeOf(folder + "/" + names.first()), 0600);

        const auto scan = DiagnosticBundle::scan({folder}, dir.path() + "/Ruvi");
        QCOMPARE(scan.crashes.size(), 1);
        const auto report = DiagnosticBundle::parse(scan.crashes.first().data);
        QVERIFY(report);
        QCOMPARE(report->value("procPath").toString(), QFileInfo(QStringLiteral(CRASH_CHILD)).canonicalFilePath());
        const QString summary = DiagnosticReport::crashSummary(*report).value_or(QString());
        QVERIFY2(summary.startsWith("Process: Cuewright\nVersion: 1.4.2\nBuild: 302\nSignal: " + signal + "\nframe image="),
                 qPrintable(summary));
        // Frames point into images known by their build-ids, the crashing program among them.
        QVERIFY2(QRegularExpression("build-id=[0-9a-f]{40}").match(summary).hasMatch(), qPrintable(summary));
        QVERIFY(report->value("usedImages").toArray().contains(QJsonValue(QJsonObject{
            {"name", QFileInfo(QStringLiteral(CRASH_CHILD)).fileName()},
            {"buildId", report->value("usedImages").toArray().at(0).toObject().value("buildId")}})));
        if (how == "segv") {
            // The first frame is the faulting function in the program itself.
            const auto first = report->value("threads").toArray().at(0).toObject().value("frames").toArray().at(0).toObject();
            QCOMPARE(first.value("imageIndex").toInt(), 0);
        }
        // No memory: the record is small and holds none of the process's data.
        QVERIFY(scan.crashes.first().data.size() < 64 * 1024);
    }

    // The folder removed while the program ran (a cleaner, the user): the crash makes it
    // again, private as at start, and still leaves its record.
    void folderRemovedWhileRunningIsMadeAgain()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/state/Cuewright/DiagnosticReports";
        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD), {folder, "Cuewright", "removed"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), SIGSEGV);
        QCOMPARE(modeOf(dir.path() + "/state/Cuewright"), 0700);
        QCOMPARE(modeOf(folder), 0700);
        const auto scan = DiagnosticBundle::scan({folder}, dir.path() + "/Ruvi");
        QCOMPARE(scan.crashes.size(), 1);
        QVERIFY(DiagnosticBundle::parse(scan.crashes.first().data));
    }

    // A file where the folder belongs: the recorder says why it cannot keep records (the
    // application in its log), the crash still ends the process as it would have, and a
    // crash after the file is gone is recorded again.
    void fileInPlaceOfTheFolderIsReported()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/state/Cuewright/DiagnosticReports";
        QVERIFY(QDir().mkpath(dir.path() + "/state/Cuewright"));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD), {folder, "Cuewright", "segv"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), SIGSEGV);
        QVERIFY2(child.readAllStandardError().contains("DiagnosticReports: Not a directory"), "no reason given");
        QVERIFY(QFileInfo(folder).isFile());

        // The application, started the same way (here without a display, so it ends at once).
        QProcess app;
        QProcessEnvironment environment;
        environment.insert("HOME", dir.path());
        environment.insert("XDG_STATE_HOME", dir.path() + "/state");
        environment.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        environment.insert("XDG_DATA_HOME", dir.path() + "/data");
        environment.insert("XDG_RUNTIME_DIR", dir.path() + "/runtime");
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(CUEWRIGHT_PROGRAM), {});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QFile log(dir.path() + "/state/Cuewright/cuewright.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY2(logged.contains("crash.recorder_folder_unusable installed=1 reason=" + QFile::encodeName(folder)
                                 + ": Not a directory"),
                 logged.constData());

        // The file removed while a process runs: its crash makes the folder and is recorded.
        child.start(QStringLiteral(CRASH_CHILD), {folder, "Cuewright", "removed"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(DiagnosticBundle::scan({folder}, dir.path() + "/Ruvi").crashes.size(), 1);
    }

    // A library opened after the recorder was installed is in the record's image list, and
    // the crashing frame inside it points at it.
    void libraryLoadedAfterStartIsNamed()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/reports";
        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD), {folder, "Cuewright", "late-library", QStringLiteral(CRASH_LIBRARY)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const auto scan = DiagnosticBundle::scan({folder}, dir.path() + "/Ruvi");
        QCOMPARE(scan.crashes.size(), 1);
        const auto report = DiagnosticBundle::parse(scan.crashes.first().data);
        QVERIFY(report);
        const QJsonArray images = report->value("usedImages").toArray();
        const QString library = QFileInfo(QStringLiteral(CRASH_LIBRARY)).fileName();
        int index = -1;
        for (int i = 0; i < images.size(); ++i) {
            if (images.at(i).toObject().value("name").toString() == library)
                index = i;
        }
        QVERIFY2(index >= 0, scan.crashes.first().data.constData());
        const auto first = report->value("threads").toArray().at(0).toObject().value("frames").toArray().at(0).toObject();
        QCOMPARE(first.value("imageIndex").toInt(-1), index);
    }

    void inferenceProgramLeavesARecord()
    {
        QTemporaryDir dir;
        const QString model = dir.path() + "/embedding";
        QVERIFY(test::inference_fixtures::makeEmbeddingModel(model));
        QProcess child;
        QProcessEnvironment environment;
        environment.insert("HOME", dir.path());
        environment.insert("XDG_STATE_HOME", dir.path() + "/state");
        environment.insert("LC_ALL", "C");
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(INFERENCE_PROGRAM), {"embedding-cpu", model});
        QVERIFY(child.waitForReadyRead(60000));
        QVERIFY(child.readAllStandardOutput().contains("\"ready\""));
        ::kill(pid_t(child.processId()), SIGBUS);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const auto scan = DiagnosticBundle::scan({dir.path() + "/state/Cuewright/DiagnosticReports"}, dir.path() + "/Ruvi");
        QCOMPARE(scan.crashes.size(), 1);
        const QString summary = DiagnosticReport::crashSummary(*DiagnosticBundle::parse(scan.crashes.first().data)).value_or("");
        QVERIFY2(summary.startsWith("Process: cuewright-inference\n"), qPrintable(summary));
        QVERIFY2(summary.contains("Signal: SIGBUS"), qPrintable(summary));
    }
};

QTEST_GUILESS_MAIN(TestCrashRecord)
#include "tst_crashrecord.moc"
