/*
 * Tests the debug log that DebugLog appends to a file in the temporary home. The tests cover where
 * the file goes, the "[HH:mm:ss.SSS] message" line format, the private file and folder modes,
 * whole lines from several threads, and what happens when the file, its folder or the path goes
 * wrong. QTest runs the slots in the order they are declared, and they all share one log file, so
 * later tests rely on what earlier ones left behind. The umask is cleared for the whole run.
 */
#include "core/DebugLog.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace cw;

// The log path is fixed at first use, so one temporary home serves the whole test case.
class DebugLogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;
    // The umask that was in force before initTestCase, restored by cleanupTestCase.
    mode_t m_savedMask = 0;

    // Returns the permission bits of path, including the setuid, setgid and sticky bits, or -1
    // when stat fails, for example on a missing file. A file created private gives 0600, which
    // QCOMPARE checks as an octal literal.
    static int mode(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }

    // Each logged line ends in '\n', so split leaves a trailing empty string, which is dropped.
    // Two logged lines give a size of 2, not 3. A file that is missing or can't be opened gives an
    // empty list.
    QStringList lines() const
    {
        QFile file(DebugLog::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList result = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Made here, before any test touches DebugLog, so the fixed path falls inside this home.
        m_home = std::make_unique<test::TempHome>();
        // Without a umask anything not created private on purpose would show a wide mode.
        m_savedMask = ::umask(0);
    }
    void cleanupTestCase() { ::umask(m_savedMask); }

    void firstLineCreatesFolderAndFile()
    {
        QCOMPARE(DebugLog::filePath(), m_home->stateHome() + QStringLiteral("/Cuewright/cuewright.log"));
        // Each test calls flush before reading the file, so the lines it logged are expected to be
        // on disk by then.
        DebugLog::log(QStringLiteral("AUDIO capture started OK"));
        DebugLog::flush();
        const QStringList all = lines();
        QCOMPARE(all.size(), 1);
        // The whole line must be the bracketed time with milliseconds, one space and the message,
        // with nothing after it.
        static const QRegularExpression format(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] AUDIO capture started OK$"));
        QVERIFY2(format.match(all.first()).hasMatch(), qPrintable(all.first()));
        // It records connection and keyring events: the user's alone.
        QCOMPARE(mode(DebugLog::filePath()), 0600);
        QCOMPARE(mode(m_home->stateHome() + QStringLiteral("/Cuewright")), 0700);
    }

    // Uses the file the first test wrote. It is widened to 0644 first; one more line must bring it
    // back to 0600. The count of 2 shows the file was appended to, not replaced.
    void anOlderWideLogIsMadePrivate()
    {
        QVERIFY(::chmod(QFile::encodeName(DebugLog::filePath()).constData(), 0644) == 0);
        DebugLog::log(QStringLiteral("next"));
        DebugLog::flush();
        QCOMPARE(mode(DebugLog::filePath()), 0600);
        QCOMPARE(lines().size(), 2);
    }

    void emptyMessageKeepsTheStampAndBlank()
    {
        QFile::remove(DebugLog::filePath());
        DebugLog::log(QString());
        DebugLog::flush();
        const QStringList all = lines();
        QCOMPARE(all.size(), 1);
        // The stamp is "[" plus 12 characters of HH:mm:ss.SSS plus "]", then one space: 1 + 12 + 1
        // + 1 = 15.
        QCOMPARE(all.first().size(), 15); // "[HH:mm:ss.SSS] "
        QVERIFY(all.first().endsWith(QStringLiteral("] ")));
    }

    // 4 threads × 200 lines = 800 lines. Each line must match the pattern whole, so no two writes
    // may interleave within a line. Lines from different workers may mix in any order.
    void linesFromManyThreadsStayWholeAndInOrderPerCaller()
    {
        QFile::remove(DebugLog::filePath());
        constexpr int threads = 4;
        constexpr int perThread = 200;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    DebugLog::log(QStringLiteral("worker=%1 line=%2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('x'))));
            });
        for (auto& worker : workers)
            worker.join();
        DebugLog::flush();
        const QStringList all = lines();
        QCOMPARE(all.size(), threads * perThread);
        std::vector<int> next(threads, 0);
        static const QRegularExpression pattern(QStringLiteral("^\\[[0-9:.]{12}\\] worker=(\\d) line=(\\d+) x{40}$"));
        for (const QString& line : all) {
            const auto match = pattern.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const int worker = match.captured(1).toInt();
            // next[worker] starts at 0 and counts up, so each worker's lines must appear as 0, 1,
            // 2 … with none lost or reordered.
            QCOMPARE(match.captured(2).toInt(), next[worker]++);
        }
    }

    void aFailedOpenNeverReplacesTheLog()
    {
        // Something that cannot be opened for appending, even by root: a folder where the
        // log should be. The line is lost; the folder and what it holds stay.
        QFile::remove(DebugLog::filePath());
        // Creates a directory at the log's own path, so the next log call can't open it as a file.
        QVERIFY(QDir().mkpath(DebugLog::filePath()));
        QFile inside(DebugLog::filePath() + QStringLiteral("/kept"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("kept");
        inside.close();
        DebugLog::log(QStringLiteral("lost"));
        DebugLog::flush();
        QVERIFY(QFileInfo(DebugLog::filePath()).isDir());
        // The folder must still hold exactly the one file put there: nothing added, nothing
        // replaced.
        QCOMPARE(QDir(DebugLog::filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("kept")});
        // Removed so the next test can create the log file again.
        QVERIFY(QDir(DebugLog::filePath()).removeRecursively());
    }

    void deletedFileIsRecreatedButDeletedFolderIsNot()
    {
        QFile::remove(DebugLog::filePath());
        DebugLog::log(QStringLiteral("again"));
        DebugLog::flush();
        // After the file alone is removed, the next line creates a fresh file holding only that
        // line.
        QCOMPARE(lines().size(), 1);

        QDir(m_home->stateHome() + QStringLiteral("/Cuewright")).removeRecursively();
        DebugLog::log(QStringLiteral("nowhere"));
        DebugLog::flush();
        // Once the app's folder is gone, logging creates neither the folder nor the file.
        QVERIFY(!QFile::exists(DebugLog::filePath()));
    }
};

QTEST_GUILESS_MAIN(DebugLogTest)
#include "tst_debuglog.moc"
