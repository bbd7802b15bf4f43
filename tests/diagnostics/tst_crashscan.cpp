/*
 * Checks the crash-report scan over folders whose files get hand-set modification times, so the
 * order and dates of the results are fixed. Each test writes files with put, runs
 * DiagnosticBundle::scan with a folder list and the worker's folder, then compares the kept
 * records (name@date, newest first), their ids and the status line from statusText. The last tests
 * cover the byte-limited preview and how parse finds the object in a record that starts with a
 * header line.
 */
#include "diagnostics/DiagnosticBundle.h"
#include "diagnostics/DiagnosticReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace cw;

namespace {

// Base for every modification time put sets, so expected ISO dates compare exactly; minutes 5
// gives five minutes past it.
const QDateTime kBase = QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0), Qt::UTC);

// The path matters only for worker records such as python3, which are kept only when it lies under
// the worker folder.
QByteArray record(const QString& process, const QString& path = QStringLiteral("/usr/bin/cuewright"))
{
    return QJsonDocument(QJsonObject{{"procName", process}, {"procPath", path}}).toJson(QJsonDocument::Compact);
}

// Writes `bytes` at folder/name with the given modification time (minutes after kBase).
void put(const QString& folder, const QString& name, const QByteArray& bytes, int minutes)
{
    // mkpath first so callers can write into folders that do not exist yet, such as the Retired
    // subfolder.
    QDir().mkpath(folder);
    QFile file(folder + "/" + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The time is set after the write and close, since writing would move it again;
    // QFile::setFileTime needs an open file, hence the read-only reopen.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(kBase.addSecs(minutes * 60), QFileDevice::FileModificationTime));
}

QString statusText(int matched, int unavailable, int skipped)
{
    return QStringLiteral("Matched reports: %1; unavailable folders: %2; "
                          "skipped/unreadable candidates: %3. Most recent 5 matching reports only. Missing "
                          "reports do not rule out a crash. Raw reports can belong to older builds.")
        .arg(matched)
        .arg(unavailable)
        .arg(skipped);
}

// One name@date entry per kept crash in scan order, so one comparison checks both selection and
// order; parse is dereferenced, so every kept record must parse.
QStringList processesOf(const DiagnosticBundle::Scan& scan)
{
    QStringList out;
    for (const auto& crash : scan.crashes)
        out << DiagnosticBundle::parse(crash.data)->value("procName").toString() + "@" + crash.date.toString(Qt::ISODate);
    return out;
}

} // namespace

class TestCrashScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One folder of everything the scan meets in practice.
    void keepsOnlyOurRecordsAndCountsTheRest()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/DiagnosticReports";
        const QString worker = dir.path() + "/Ruvi";
        put(root, "Cuewright-100-1.crash.json", record("Cuewright"), 1);
        put(root, "cuewright-inference-101-2.crash.json", record("cuewright-inference"), 5);
        // A header line without "procName" and the report after it.
        put(root, "Cuewright Dev-3.crash.json", "{\"app_name\":\"x\"}\n" + record("Cuewright Dev"), 3);
        put(root, "python-1.crash.json", record("python3", worker + "/venv/bin/python3"), 4);
        // Counted as skipped: another program, a worker outside its folder, a worker name of
        // another case, a link to a good record, an oversized (sparse) file, not JSON.
        put(root, "Cuewright-other.crash.json", record("Safari"), 9);
        put(root, "python-2.crash.json", record("python3", "/usr/bin/python3"), 9);
        put(root, "Python-3.crash.json", record("Python3", worker + "/bin/Python3"), 9);
        QVERIFY(QFile::link(root + "/Cuewright-100-1.crash.json", root + "/Cuewright-link.crash.json"));
        {
            QFile big(root + "/Cuewright-big.crash.json");
            QVERIFY(big.open(QIODevice::WriteOnly));
            // resize makes a sparse file one byte over the limit without writing its bytes; its
            // time is not set.
            QVERIFY(big.resize(DiagnosticBundle::maximumRecordBytes + 1));
        }
        put(root, "Cuewright-garbage.crash.json", "not json at all", 9);
        // Ignored without counting: wrong extension or case, wrong prefix, a folder-like name.
        put(root, "Cuewright-1.CRASH.JSON", record("Cuewright"), 9);
        put(root, "Cuewright-1.crash.json.txt", record("Cuewright"), 9);
        put(root, "Safari-1.crash.json", record("Cuewright"), 9);
        put(root, "Cuewright-1.crash.json.partial", record("Cuewright"), 9);

        const auto scan = DiagnosticBundle::scan({root}, worker);
        // Newest first by modification time: minute 5, the worker under its folder at 4, the
        // header-prefixed record at 3, then 1; the skipped files dated minute 9 never enter the
        // list.
        QCOMPARE(processesOf(scan), (QStringList{"cuewright-inference@2026-03-01T09:05:00Z", "python3@2026-03-01T09:04:00Z",
                                                 "Cuewright Dev@2026-03-01T09:03:00Z", "Cuewright@2026-03-01T09:01:00Z"}));
        // Ids number the kept records from 1 in this newest-first order, not from the file names.
        QCOMPARE(scan.crashes.at(0).id, QStringLiteral("crash-1.json"));
        QCOMPARE(scan.crashes.at(3).id, QStringLiteral("crash-4.json"));
        // Six skipped: Safari, python3 outside the worker folder, Python3, the link, the oversized
        // file and the non-JSON one; the four other-suffix or other-prefix files add nothing.
        QCOMPARE(scan.status, statusText(4, 0, 6));

        // The worker's crash raises the count but gives no summary entry.
        const QString section = DiagnosticReport::crashSection(scan);
        QVERIFY(section.startsWith(scan.status + "\nReport date: 2026-03-01T09:05:00Z\nProcess: cuewright-inference"));
        QVERIFY(!section.contains("python3"));
        // Three, not four: the python3 record gives no summary, as crashSummary returns none for
        // another process name.
        QCOMPARE(section.count("Report date: "), 3);
    }

    void keepsTheFiveNewest()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/DiagnosticReports";
        // Minutes are 10, 20, 30, 40, then 100 for the fifth and 1 for the sixth, so the newest is
        // the fifth and the dropped one is the sixth.
        for (int i = 1; i <= 6; ++i)
            put(root, QString("Cuewright-%1.crash.json").arg(i), record("Cuewright"), i == 6 ? 1 : i * 10 + (i == 5 ? 50 : 0));
        // Records of another system's layout are not this program's: not read, not counted.
        put(root + "/Retired", "Cuewright-new.crash.json", record("Cuewright"), 200);
        put(root, "Cuewright-old.ips", record("Cuewright"), 300);
        const auto scan = DiagnosticBundle::scan({root}, dir.path() + "/Ruvi");
        QCOMPARE(scan.crashes.size(), 5);
        QCOMPARE(scan.crashes.first().date, kBase.addSecs(100 * 60));
        QCOMPARE(scan.crashes.last().date, kBase.addSecs(10 * 60));
        // The sixth is neither read nor counted.
        QCOMPARE(scan.status, statusText(5, 0, 0));
    }

    void missingFoldersAreCountedAndTheSectionSaysSo()
    {
        QTemporaryDir dir;
        // Two folders never made count as two unavailable, and the scan still returns an empty
        // list.
        const auto scan = DiagnosticBundle::scan({dir.path() + "/a", dir.path() + "/b"}, dir.path() + "/Ruvi");
        QVERIFY(scan.crashes.isEmpty());
        QCOMPARE(scan.status, statusText(0, 2, 0));
        QCOMPARE(DiagnosticReport::crashSection(scan),
                 scan.status + "\nNo readable matching crash report found. This does not rule out a crash.");
    }

    void previewIsCutAtItsLimit()
    {
        DiagnosticBundle::Crash crash;
        crash.data = QByteArray(200000, 'a');
        // Every other byte is ASCII, so the preview has one character per byte and its last is the
        // replacement character decoded from the cut sequence.
        crash.data[DiagnosticBundle::Crash::previewBytes - 1] = char(0xE4); // a character cut in half
        QCOMPARE(crash.preview().size(), DiagnosticBundle::Crash::previewBytes);
        QCOMPARE(crash.preview().back(), QChar(0xFFFD));
        QVERIFY(crash.previewIsCut());
    }

    void parseFallsBackToTheBodyAfterTheFirstLine()
    {
        // A one-line record with procName is taken whole; a first line without it is a header and
        // the object after it is returned; a lone such line, or a body that is an array, gives
        // nothing.
        QVERIFY(DiagnosticBundle::parse(record("Cuewright")));
        QCOMPARE(DiagnosticBundle::parse("{\"a\":1}\n{\"b\":2}")->value("b").toInt(), 2);
        QVERIFY(!DiagnosticBundle::parse("{\"a\":1}"));
        QVERIFY(!DiagnosticBundle::parse("header\n[1,2]"));
    }
};

QTEST_GUILESS_MAIN(TestCrashScan)
#include "tst_crashscan.moc"
