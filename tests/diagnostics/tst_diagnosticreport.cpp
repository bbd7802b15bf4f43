/*
 * Checks the text DiagnosticReport builds for a bug report: the fixed layout make produces from
 * settings and Sources, the wording that replaces empty parts, how memory, versions and the
 * threshold print, which fields of a crash record crashSummary lets through, the new-issue URL and
 * the hardware name read from DMI-style files. sample fills every Sources field so each test
 * changes only what it checks, and crash and withFrames build crash records around a Cuewright
 * procName.
 */
#include "diagnostics/DiagnosticReport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace cw;

namespace {

DiagnosticReport::Sources sample()
{
    DiagnosticReport::Sources s;
    s.version = "1.4.2";
    s.build = "302";
    s.system = "Debian GNU/Linux 12 (bookworm) · kernel 6.1.0";
    s.hardware = "LENOVO 20XW";
    // Exactly 16 × 1024³ bytes, which prints as Memory GiB: 16.
    s.memoryBytes = 17179869184ull;
    s.triggerSnapshot = "Session start: none";
    s.previousExit = "Previous recorded launch exited cleanly.";
    s.captureEvents = "2026-03-01T09:15:02Z listeningStart";
    s.crashes = "Matched reports: 0; …\nNo readable matching crash report found. This does not rule out a crash.";
    return s;
}

QJsonObject crash(const QJsonObject& extra)
{
    // Extra keys are inserted after procName, so an extra procName would replace it.
    QJsonObject report{{"procName", "Cuewright"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        report.insert(it.key(), it.value());
    return report;
}

// Every thread gets the same frame list; faulting picks the thread crashSummary reads, letting
// tests point it before the first thread or past the last.
QJsonObject withFrames(const QJsonArray& frames, const QJsonArray& images, int faulting = 0, int threads = 1)
{
    QJsonArray list;
    for (int i = 0; i < threads; ++i)
        list.append(QJsonObject{{"frames", frames}});
    return crash({{"faultingThread", faulting}, {"threads", list}, {"usedImages", images}});
}

} // namespace

class TestDiagnosticReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void summaryHasTheFixedLayout()
    {
        AppSettings settings;
        settings.listeningService = ListeningService::apple;
        settings.mode = OperatingMode::inPerson;
        settings.knowledgeMode = KnowledgeMode::knowledgeBaseOnly;
        settings.automaticSuggestions = false;
        settings.ruviThreshold = 0.65;
        // Set so the exact comparison below proves these instructions never reach the text, while
        // the other settings do.
        settings.additionalAnswerInstructions = "PRIVATE-INSTRUCTION";
        QCOMPARE(DiagnosticReport::make(settings, sample()),
                 QStringLiteral("## Cuewright diagnostics\n"
                                "App: v1.4.2 · Build 302\n"
                                "Linux: Debian GNU/Linux 12 (bookworm) · kernel 6.1.0\n"
                                "Hardware: LENOVO 20XW\n"
                                "Memory GiB: 16\n"
                                "Listening service: apple\n"
                                "Capture mode: In-Person / Defense\n"
                                "Knowledge mode: knowledgeBaseOnly\n"
                                "\n"
                                "Automatic suggestions: false\n"
                                "Ruvi threshold: 0.65\n"
                                "\n"
                                "### Automatic trigger (current process, most recent listening session)\n"
                                "Session start: none\n"
                                "\n"
                                "### Previous process exit\n"
                                "Previous recorded launch exited cleanly.\n"
                                "\n"
                                "### Recent capture boundaries (may include earlier sessions)\n"
                                "2026-03-01T09:15:02Z listeningStart\n"
                                "\n"
                                "### Recent crash summaries (may belong to older versions)\n"
                                "Matched reports: 0; …\n"
                                "No readable matching crash report found. This does not rule out a crash."));
    }

    // A part the system cannot fill says why instead of leaving an empty line or section.
    void emptyPartsSayWhy()
    {
        auto sources = sample();
        sources.hardware.clear();
        sources.triggerSnapshot.clear();
        sources.captureEvents.clear();
        // Default settings suffice, as only the three emptied parts are checked.
        const QString text = DiagnosticReport::make(AppSettings(), sources);
        QVERIFY2(text.contains("\nHardware: not reported by the firmware\nMemory GiB: 16\n"), qPrintable(text));
        QVERIFY2(text.contains("most recent listening session)\nNo report from the automatic trigger in this process.\n\n"
                               "### Previous process exit"),
                 qPrintable(text));
        QVERIFY2(text.contains("(may include earlier sessions)\nNo capture boundaries recorded (new journal, or a "
                               "development build or mock mode, which record none).\n\n### Recent crash summaries"),
                 qPrintable(text));

        // Without a registered runtime the summary still reads the gate of this process.
        DiagnosticReport::setTriggerSnapshot({});
        QCOMPARE(DiagnosticReport::Sources::current().triggerSnapshot,
                 QStringLiteral("No listening session in this process. Counters are not persisted across restarts."));
        // A registered function's text is used as it is; clearing it again afterwards keeps this
        // shared setting from leaking into later tests.
        DiagnosticReport::setTriggerSnapshot([] { return QStringLiteral("registered"); });
        QCOMPARE(DiagnosticReport::Sources::current().triggerSnapshot, QStringLiteral("registered"));
        DiagnosticReport::setTriggerSnapshot({});
    }

    void summaryValues_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("expected");
        QTest::newRow("16 GiB") << "1.4.2" << 17179869184ull << 0.8 << "App: v1.4.2 · Build 302|Memory GiB: 16|Ruvi threshold: 0.8";
        // One byte under 16 GiB prints 15, so the division rounds down rather than to nearest.
        QTest::newRow("just under") << "1.4.2" << 17179869183ull << 0.8 << "Memory GiB: 15";
        // A leading v and the pre-release suffix are dropped from the version; zero memory still
        // prints 0.
        QTest::newRow("pre-release") << "v2.0.0-beta.1" << 0ull << 0.99 << "App: v2.0.0 · Build 302|Memory GiB: 0|Ruvi threshold: 0.99";
        // A version that does not parse becomes unknown version; the trailing newline checks the
        // threshold line ends right after 0.5.
        QTest::newRow("unparsable") << "1.4.2 (beta)" << 0ull << 0.5 << "App: unknown version · Build 302|Ruvi threshold: 0.5\n";
    }
    void summaryValues()
    {
        QFETCH(QString, version);
        QFETCH(quint64, memory);
        QFETCH(double, threshold);
        QFETCH(QString, expected);
        auto sources = sample();
        sources.version = version;
        sources.memoryBytes = memory;
        AppSettings settings;
        settings.ruviThreshold = threshold;
        const QString text = DiagnosticReport::make(settings, sources);
        // Each |-separated part is checked on its own, so a row names only the lines it cares
        // about.
        for (const QString& part : expected.split('|'))
            QVERIFY2(text.contains(part), qPrintable(part));
    }

    void crashSummaryKeepsOnlySafeLines_data()
    {
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<QString>("expected"); // "-" for no summary
        const QString buildId = "3f1c0ad2b7a4e9c8d1f2a3b4c5d6e7f8a9b0c1d2";
        const QJsonArray images{QJsonObject{{"buildId", buildId}}, QJsonObject{{"buildId", "not-a-build-id"}},
                                QJsonObject{{"buildId", "0A1B2C3D4E5F60718293"}}};
        // A record of another process name, or with none, gives no summary at all.
        QTest::newRow("other program") << QJsonObject{{"procName", "python3"}} << "-";
        QTest::newRow("no name") << QJsonObject{{"version", "1.4.2"}} << "-";
        QTest::newRow("versions") << crash({{"version", "1.4.2"}, {"build", "302"}})
                                  << "Process: Cuewright\nVersion: 1.4.2\nBuild: 302";
        // A version with text after it and a 41-character build are both dropped, leaving only the
        // process line.
        QTest::newRow("bad versions") << crash({{"version", "1.4.2 (beta)"}, {"build", QString(41, '1')}})
                                      << "Process: Cuewright";
        QTest::newRow("signal") << crash({{"signal", "SIGSEGV"}}) << "Process: Cuewright\nSignal: SIGSEGV";
        // A signal value with extra text is not echoed, so only a plain signal name passes.
        QTest::newRow("unknown signal") << crash({{"signal", "SIGSEGV; rm -rf"}}) << "Process: Cuewright";
        // Only image 0 has a 40-character lower-case hex id; the other two ids and index 7, past
        // the three images, print build-id=unknown, and the symbol-only frame prints nothing.
        QTest::newRow("frames") << withFrames({QJsonObject{{"imageIndex", 0}, {"imageOffset", 4096}},
                                               QJsonObject{{"imageIndex", 1}, {"imageOffset", 16}},
                                               QJsonObject{{"imageIndex", 2}, {"imageOffset", 32}},
                                               QJsonObject{{"imageIndex", 7}, {"imageOffset", 8}},
                                               QJsonObject{{"symbol", "secret"}}},
                                              images)
                                << "Process: Cuewright\n"
                                   "frame image=0 offset=4096 build-id=3f1c0ad2b7a4e9c8d1f2a3b4c5d6e7f8a9b0c1d2\n"
                                   "frame image=1 offset=16 build-id=unknown\n"
                                   "frame image=2 offset=32 build-id=unknown\n"
                                   "frame image=7 offset=8 build-id=unknown";
        QJsonArray many;
        many.append(QJsonObject{{"imageOffset", 1}}); // skipped, still counts towards the 8
        for (int i = 0; i < 10; ++i)
            many.append(QJsonObject{{"imageIndex", 0}, {"imageOffset", i}});
        QString seven = "Process: Cuewright";
        for (int i = 0; i < 7; ++i)
            seven += QString("\nframe image=0 offset=%1 build-id=3f1c0ad2b7a4e9c8d1f2a3b4c5d6e7f8a9b0c1d2").arg(i);
        // Eight frames are read: the first has no imageIndex and prints nothing, so offsets 0 to 6
        // appear and 7 to 9 are cut.
        QTest::newRow("first eight") << withFrames(many, images) << seven;
        // Faulting thread -1, or 2 when there are two threads, lies outside the list, so no frame
        // lines print.
        QTest::newRow("thread -1") << withFrames(many, images, -1) << "Process: Cuewright";
        QTest::newRow("thread past end") << withFrames(many, images, 2, 2) << "Process: Cuewright";
    }
    void crashSummaryKeepsOnlySafeLines()
    {
        QFETCH(QJsonObject, report);
        QFETCH(QString, expected);
        const auto summary = DiagnosticReport::crashSummary(report);
        if (expected == "-")
            QVERIFY(!summary);
        else
            QCOMPARE(summary.value_or("<none>"), expected);
    }

    void issuePageCarriesTheWholeSummary()
    {
        // The report holds &, +, # and non-Latin text, which would split or end the query unless
        // encoded; the decoded body must come back unchanged.
        const QString report = "## Cuewright diagnostics\nApp: 版本未知 · Build 7\n&body=x+y #frag";
        const auto url = DiagnosticReport::issueURL(report);
        QVERIFY(url);
        QVERIFY(url->toString().startsWith(QString::fromLatin1(DiagnosticReport::newIssuePage) + "?title="));
        const QUrlQuery query(*url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // Exactly two items, title first, prove the &body= inside the report did not become a
        // query item of its own.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).first, QStringLiteral("title"));
        QCOMPARE(items.at(0).second, QStringLiteral("[Bug] Cuewright feedback"));
        QCOMPARE(items.at(1).first, QStringLiteral("body"));
        // The body is the two template headings followed by the report as given.
        QCOMPARE(items.at(1).second, "## What happened / 发生了什么\n\n## Steps / 复现步骤\n\n" + report);
    }

    void hardwareModelFromDmi()
    {
        QTemporaryDir dir;
        // A folder without the files gives an empty string.
        QCOMPARE(DiagnosticReport::hardwareModel(dir.path()), QString());
        auto write = [&](const QString& name, const QByteArray& text) {
            QFile file(dir.path() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write("product_name", "20XW0055GE\n");
        QCOMPARE(DiagnosticReport::hardwareModel(dir.path()), QStringLiteral("20XW0055GE"));
        write("sys_vendor", "LENOVO\n");
        // With both files the vendor comes first, joined by a space, and the trailing newlines are
        // trimmed.
        QCOMPARE(DiagnosticReport::hardwareModel(dir.path()), QStringLiteral("LENOVO 20XW0055GE"));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticReport)
#include "tst_diagnosticreport.moc"
