#include "core/DebugLog.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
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
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }

    void firstLineCreatesFolderAndFile()
    {
        QCOMPARE(DebugLog::filePath(), m_home->stateHome() + QStringLiteral("/Cuewright/cuewright.log"));
        DebugLog::log(QStringLiteral("AUDIO capture started OK"));
        DebugLog::flush();
        const QStringList all = lines();
        QCOMPARE(all.size(), 1);
        static const QRegularExpression format(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] AUDIO capture started OK$"));
        QVERIFY2(format.match(all.first()).hasMatch(), qPrintable(all.first()));
    }

    void emptyMessageKeepsTheStampAndBlank()
    {
        QFile::remove(DebugLog::filePath());
        DebugLog::log(QString());
        DebugLog::flush();
        const QStringList all = lines();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().size(), 15); // "[HH:mm:ss.SSS] "
        QVERIFY(all.first().endsWith(QStringLiteral("] ")));
    }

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
            QCOMPARE(match.captured(2).toInt(), next[worker]++);
        }
    }

    void aFailedOpenNeverReplacesTheLog()
    {
        QFile::remove(DebugLog::filePath());
        DebugLog::log(QStringLiteral("kept"));
        DebugLog::flush();
        // An existing log that cannot be opened for writing loses the new line, not its content.
        QVERIFY(::chmod(QFile::encodeName(DebugLog::filePath()).constData(), 0400) == 0);
        if (::geteuid() == 0)
            QSKIP("root can write a read-only file; the append path is still covered above");
        DebugLog::log(QStringLiteral("lost"));
        DebugLog::flush();
        QCOMPARE(lines().size(), 1);
        QVERIFY(lines().first().endsWith(QStringLiteral("kept")));
    }

    void deletedFileIsRecreatedButDeletedFolderIsNot()
    {
        ::chmod(QFile::encodeName(DebugLog::filePath()).constData(), 0600);
        QFile::remove(DebugLog::filePath());
        DebugLog::log(QStringLiteral("again"));
        DebugLog::flush();
        QCOMPARE(lines().size(), 1);

        QDir(m_home->stateHome() + QStringLiteral("/Cuewright")).removeRecursively();
        DebugLog::log(QStringLiteral("nowhere"));
        DebugLog::flush();
        QVERIFY(!QFile::exists(DebugLog::filePath()));
    }
};

QTEST_GUILESS_MAIN(DebugLogTest)
#include "tst_debuglog.moc"
