/*
 * Qt Test suite for the capture diagnostics journal. It covers CaptureJournal instances built over
 * a temporary data home with a manual clock, and the static CaptureDiagnostics (CD) helpers for
 * encoding, reading, gating, exit summaries and snapshots. init makes a fresh TempHome and
 * ManualClock before each test, so each test starts with no journal folder and fixed timestamps.
 * Tests seed the journal path with raw bytes through writeFile, then read it back through CD::read
 * or a new journal, and check permissions with modeOf. The process-wide CD calls are exercised
 * with CUEWRIGHT_TEST_HOST set, where they must leave the disk untouched.
 */
#include "core/CaptureDiagnostics.h"
#include "core/CaptureJournal.h"
#include "core/BuildConfig.h"
#include "support/DateText.h"
#include "support/TempHome.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace cw;
using CD = CaptureDiagnostics;
using Stage = CD::Stage;
using Event = CD::Event;

namespace {

// Returns the permission bits of path, or -1 when stat fails, for example because the path does
// not exist, so a missing file never compares equal to a mode.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The 07777 mask drops the file-type bits, so a directory with rwx for its owner alone yields
    // 0700 rather than a value that includes the directory flag.
    return int(info.st_mode & 07777);
}

// Gives an empty array when the file cannot be opened, so a missing journal reads the same as an
// empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates any missing parent folders, then replaces the file's bytes. A failed QVERIFY or QCOMPARE
// here returns only from this helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Sets only time, stage, launchID and code; every other Event field keeps its default. The shared
// default time of 100.0 makes list order the only order between events.
Event makeEvent(Stage stage, std::optional<QUuid> launch, double time = 100.0, std::optional<qint64> code = std::nullopt)
{
    Event e;
    e.time = time;
    e.stage = stage;
    e.launchID = launch;
    e.code = code;
    return e;
}

// An event without a code maps to -1, so list comparisons still show where a code was absent.
QList<qint64> codes(const QList<Event>& events)
{
    QList<qint64> result;
    for (const Event& e : events)
        result << e.code.value_or(-1);
    return result;
}

} // namespace

class CaptureDiagnosticsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;
    // The same clock is handed to every journal that makeJournal builds, so recorded time and
    // uptime are the values fixed in init.
    std::shared_ptr<ManualClock> m_clock;

    // The path lies under the TempHome data home, which is replaced for each test.
    QString journalPath() const { return m_home->dataHome() + QStringLiteral("/Cuewright/capture-diagnostics.json"); }
    // With recording false, the journal must write nothing at all, as
    // aJournalThatMayNotRecordWritesNothing checks.
    std::unique_ptr<CaptureJournal> makeJournal(bool recording = true)
    {
        return std::make_unique<CaptureJournal>(journalPath(), recording, m_clock);
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<test::TempHome>();
        // The wall time carries a 250 ms fraction and the uptime is 4321.5. This lets the first
        // test check that the stored time keeps its fraction and that uptime comes from the clock.
        m_clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250), Qt::UTC), 4321.5);
    }
    // Dropping the TempHome here means the next init starts from a new data home.
    void cleanup() { m_home.reset(); }

    // The first record must create the folder at 0700 and the file at 0600, holding a compact
    // one-element array. Unset optional fields must be omitted from the object rather than written
    // as null.
    void firstRecordCreatesPrivateFolderAndFile()
    {
        const QString folder = m_home->dataHome() + QStringLiteral("/Cuewright");
        QVERIFY(!QFileInfo::exists(folder));
        auto journal = makeJournal();
        journal->record(Stage::appLaunch);
        journal->flush();

        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(journalPath()), 0600);
        const QJsonDocument document = QJsonDocument::fromJson(contents(journalPath()));
        QVERIFY(document.isArray());
        QCOMPARE(document.array().size(), 1);
        const QJsonObject o = document.array().first().toObject();
        QCOMPARE(o.value("stage").toString(), QStringLiteral("appLaunch"));
        QCOMPARE(o.value("schema").toInt(), 2);
        QCOMPARE(o.value("launchID").toString(), uuidText(CD::launchID()));
        QCOMPARE(o.value("pid").toInteger(), qint64(::getpid()));
        QCOMPARE(o.value("build").toString(), AppInfo::build());
        QCOMPARE(o.value("uptime").toDouble(), 4321.5);
        // 2026-03-01T09:30:15.250Z in seconds since 2001, fraction kept.
        QCOMPARE(o.value("time").toDouble(), dates::secondsSince2001(m_clock->now()));
        // With a 250 ms fraction in the clock, a time rounded to whole seconds would be an integer
        // and fail this check.
        QVERIFY(o.value("time").toDouble() != std::trunc(o.value("time").toDouble()));
        for (const char* absentKey : {"code", "captureID", "details"})
            QVERIFY2(!o.contains(absentKey), absentKey);
        QVERIFY(!contents(journalPath()).contains('\n')); // compact
    }

    // The journal leaves the mode of a folder that already exists as it is (0750 here), while the
    // rewritten file is narrowed from 0644 to 0600.
    void rewriteNarrowsAWiderFileAndKeepsAnExistingFolderMode()
    {
        const QString folder = m_home->dataHome() + QStringLiteral("/Cuewright");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0750) == 0);
        writeFile(journalPath(), "[]");
        QVERIFY(::chmod(QFile::encodeName(journalPath()).constData(), 0644) == 0);

        auto journal = makeJournal();
        journal->record(Stage::cleanExit);
        journal->flush();
        QCOMPARE(modeOf(journalPath()), 0600);
        QCOMPARE(modeOf(folder), 0750);
        // The seeded "[]" loads as zero events, so cleanExit is the only entry.
        QCOMPARE(journal->events().size(), 1);
        // No temporary file is left beside the journal.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("capture-diagnostics.json")});
    }

    // 300 records against a cap of 256 drop the oldest 300 - 256 = 44, codes 0 to 43, and leave
    // codes 44 to 299 in record order.
    void keepsTheNewest256InOrder()
    {
        auto journal = makeJournal();
        for (int i = 0; i < 300; ++i) {
            journal->record(Stage::micTap, i);
            // Flushing at i = 0, 37, 74 and so on up to 296 interleaves immediate rewrites with
            // runs of queued records, and the cap must hold either way.
            if (i % 37 == 0)
                journal->flush(); // mix single rewrites with batched ones
        }
        const QList<Event> events = journal->events();
        QCOMPARE(events.size(), 256);
        QList<qint64> expected;
        for (int i = 44; i < 300; ++i)
            expected << i;
        QCOMPARE(codes(events), expected);
    }

    // Four threads record 50 events each. Order across threads is free, but each thread's events
    // must appear in the order that thread recorded them.
    void eventsFromManyThreadsStayInCallOrderPerThread()
    {
        auto journal = makeJournal();
        constexpr int threads = 4;
        constexpr int perThread = 50;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&journal, t] {
                for (int i = 0; i < perThread; ++i)
                    journal->record(Stage::systemReady, t * 1000 + i);
            });
        for (auto& worker : workers)
            worker.join();
        const QList<Event> events = journal->events();
        QCOMPARE(events.size(), threads * perThread);
        std::vector<int> next(threads, 0);
        for (const Event& e : events) {
            // The code is t * 1000 + i, so dividing by 1000 recovers the thread and the remainder
            // recovers i. i must equal how many of that thread's events were already seen, for
            // example 2003 must follow 2002.
            const int t = int(*e.code / 1000);
            QCOMPARE(int(*e.code % 1000), next[t]++);
        }
    }

    // Neither record is flushed explicitly; destroying the journal must write both, as CD::read of
    // the file shows.
    void destroyingTheJournalWritesWhatIsQueued()
    {
        auto journal = makeJournal();
        journal->record(Stage::listeningStop);
        journal->record(Stage::cleanExit);
        journal.reset();
        const QList<Event> events = CD::read(journalPath());
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.last().stage, Stage::cleanExit);
    }

    // The limit is 512,000 bytes. A 511,999-byte file is loaded, giving one old event plus the new
    // one, 2. A file of exactly 512,000 bytes is treated as empty, giving only the new one, 1.
    void sizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("eventsAfterRecord");
        QTest::newRow("511,999 bytes is read") << 511999 << 2;
        QTest::newRow("512,000 bytes counts as empty") << 512000 << 1;
    }

    void sizeLimit()
    {
        QFETCH(int, size);
        QFETCH(int, eventsAfterRecord);
        QByteArray bytes = CD::encode({makeEvent(Stage::appLaunch, QUuid::createUuid())});
        // Spaces pad the encoded one-event array up to exactly size bytes while keeping the file
        // valid JSON, so only its length differs between rows.
        bytes.append(QByteArray(size - bytes.size(), ' ')); // white space after the array is valid JSON
        writeFile(journalPath(), bytes);
        QCOMPARE(QFileInfo(journalPath()).size(), qint64(size));
        // eventsAfterRecord - 1 is the count before recording: 1 below the limit, 0 at it.
        QCOMPARE(CD::read(journalPath()).size(), eventsAfterRecord - 1);

        auto journal = makeJournal();
        journal->record(Stage::appLaunch);
        QCOMPARE(journal->events().size(), eventsAfterRecord);
    }

    // Each row spoils one value, and the whole file must be rejected, not just the bad object. In
    // the first row a valid event followed by one without stage still reads as empty.
    void damagedJournal_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = R"({"time":10.5,"stage":"appLaunch"})";
        QTest::newRow("object without stage") << QByteArray("[" + good + R"(,{"time":11})" + "]");
        QTest::newRow("object without time") << QByteArray(R"([{"stage":"appLaunch"}])");
        QTest::newRow("unknown stage") << QByteArray(R"([{"time":1,"stage":"appQuit"}])");
        QTest::newRow("unknown failure") << QByteArray(R"([{"time":1,"stage":"workerFailure","details":{"failure":"oops"}}])");
        QTest::newRow("code as text") << QByteArray(R"([{"time":1,"stage":"micTap","code":"3"}])");
        QTest::newRow("fractional code") << QByteArray(R"([{"time":1,"stage":"micTap","code":3.5}])");
        QTest::newRow("channels below zero") << QByteArray(R"([{"time":1,"stage":"systemReady","details":{"channels":-1}}])");
        // 4294967296 is 2^32, so a pid that does not fit in 32 bits is rejected.
        QTest::newRow("pid beyond 32 bits") << QByteArray(R"([{"time":1,"stage":"micTap","pid":4294967296}])");
        // Beyond 64 bits a number is no code and no count, not a 0.
        QTest::newRow("code beyond 64 bits") << QByteArray(R"([{"time":1,"stage":"micTap","code":1e20}])");
        // 2^63 is one past the largest qint64, so it must not be clamped or wrapped into a code.
        QTest::newRow("code at 2^63") << QByteArray(R"([{"time":1,"stage":"micTap","code":9223372036854775808}])");
        QTest::newRow("code far below 64 bits") << QByteArray(R"([{"time":1,"stage":"micTap","code":-1e300}])");
        QTest::newRow("pid beyond 64 bits") << QByteArray(R"([{"time":1,"stage":"micTap","pid":18446744073709551616}])");
        QTest::newRow("channels beyond 64 bits")
            << QByteArray(R"([{"time":1,"stage":"systemReady","details":{"channels":1e19}}])");
        QTest::newRow("malformed launch id") << QByteArray(R"([{"time":1,"stage":"appLaunch","launchID":"abc"}])");
        QTest::newRow("details not an object") << QByteArray(R"([{"time":1,"stage":"micTap","details":[]}])");
        // A single valid event object is still not a journal; the top level must be an array.
        QTest::newRow("an object, not an array") << good;
        QTest::newRow("not JSON") << QByteArray("[{\"time\":1,");
    }

    // After any damage, the file reads as empty, journal() is "[]", snapshot() is empty and the
    // summary is the unavailable sentence. The next record starts a fresh journal holding only
    // itself.
    void damagedJournal()
    {
        QFETCH(QByteArray, bytes);
        writeFile(journalPath(), bytes);
        QVERIFY(CD::read(journalPath()).isEmpty());
        auto journal = makeJournal();
        QCOMPARE(journal->journal(), QByteArray("[]"));
        QCOMPARE(journal->snapshot(), QString());
        QCOMPARE(journal->previousExitSummary(), CD::unavailableSentence);

        journal->record(Stage::micReady);
        const QList<Event> events = journal->events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().stage, Stage::micReady);
    }

    // Unknown keys at the event and details level are ignored, and a null code reads as absent,
    // unlike a code given as text, which rejects the file.
    void toleratesUnknownKeysAndNulls()
    {
        writeFile(journalPath(),
                  R"([{"time":1.25,"stage":"workerExit","code":null,"future":{"x":1},"details":{"workerPID":77,"extra":true}}])");
        const QList<Event> events = CD::read(journalPath());
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().time, 1.25);
        QVERIFY(!events.first().code);
        QCOMPARE(events.first().details->workerPID, std::optional<qint32>(77));
    }

    // Fills every Event and Details field and checks that encode followed by read yields an equal
    // event.
    void everyFieldRoundTrips()
    {
        CD::Details details;
        details.sampleRate = 48000.0;
        details.channels = 2;
        details.echoCancellation = false;
        details.permissionGranted = true;
        details.errorDomain = CD::pulseDomain;
        details.listeningService = QStringLiteral("openAI");
        details.captureMode = QStringLiteral("In-Person / Defense");
        details.automatic = true;
        details.speaker = QStringLiteral("Room");
        details.workerMode = QStringLiteral("embedding");
        details.workerPID = 4242;
        details.terminationReason = 2;
        details.failure = CD::Failure::modelLoadFailed;
        // -9223372036854775807 cannot be held exactly by a double, so the separate code comparison
        // shows the code survives encoding without double rounding.
        Event e = makeEvent(Stage::workerExit, QUuid::createUuid(), 794050215.125, -9223372036854775807LL);
        e.schema = 2;
        e.captureID = QUuid::createUuid();
        e.build = QStringLiteral("17");
        e.pid = -1;
        e.uptime = 12.75;
        e.details = details;

        const QByteArray bytes = CD::encode({e});
        // A failure is stored by its snake-case raw value, not by the enum case name.
        QVERIFY(bytes.contains(R"("failure":"model_load_failed")"));
        QVERIFY(bytes.contains(uuidText(*e.launchID).toLatin1()));
        writeFile(journalPath(), bytes);
        const QList<Event> back = CD::read(journalPath());
        QCOMPARE(back.size(), 1);
        QVERIFY(back.first() == e);
        QCOMPARE(back.first().code, e.code);
    }

    // Events before the first listeningStart carry no capture id. Each listeningStart makes a new
    // id that later events carry, still after listeningStop, until the next start replaces it.
    void captureIdentifierFollowsListeningStarts()
    {
        auto journal = makeJournal();
        journal->record(Stage::systemReady);
        journal->record(Stage::listeningStart);
        journal->record(Stage::systemReady);
        journal->record(Stage::listeningStop);
        journal->record(Stage::listeningStart);
        const QList<Event> events = journal->events();
        QCOMPARE(events.size(), 5);
        QVERIFY(!events[0].captureID);
        QVERIFY(events[1].captureID);
        QCOMPARE(events[2].captureID, events[1].captureID);
        QCOMPARE(events[3].captureID, events[1].captureID); // kept after the stop
        QVERIFY(events[4].captureID);
        QVERIFY(events[4].captureID != events[1].captureID);
    }

    // Across these rows, recording is allowed only for the release identifier with neither --mock
    // nor the test host variable. A development identifier, no identifier or a preview build moves
    // the path into a Development subfolder.
    void gate_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("previewBundle");
        QTest::addColumn<QStringList>("arguments");
        // "-" means the variable is not inserted at all, so the empty-string row can test a
        // variable that is set but empty.
        QTest::addColumn<QString>("testHost"); // "-" when unset
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("relativePath");
        const QString release = QStringLiteral("com.cuewright.app");
        const QString development = QStringLiteral("com.cuewright.development");
        const QString top = QStringLiteral("Cuewright/capture-diagnostics.json");
        const QString dev = QStringLiteral("Cuewright/Development/capture-diagnostics.json");
        QTest::newRow("release") << release << false << QStringList{} << "-" << true << top;
        QTest::newRow("release --mock") << release << false << QStringList{"--mock"} << "-" << false << top;
        QTest::newRow("release onboarding preview") << release << false << QStringList{"--mock", "--onboarding-preview"} << "-" << false << top;
        QTest::newRow("release test host") << release << false << QStringList{} << "1" << false << top;
        // An empty CUEWRIGHT_TEST_HOST still blocks recording: being set is what counts, not the
        // value.
        QTest::newRow("release empty test host") << release << false << QStringList{} << "" << false << top;
        QTest::newRow("development") << development << false << QStringList{} << "-" << false << dev;
        QTest::newRow("no identifier") << QString() << false << QStringList{} << "-" << false << dev;
        QTest::newRow("preview build") << release << true << QStringList{} << "-" << false << dev;
    }

    void gate()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, previewBundle);
        QFETCH(QStringList, arguments);
        QFETCH(QString, testHost);
        QFETCH(bool, recording);
        QFETCH(QString, relativePath);
        AppPaths::Inputs inputs;
        // The first argument stands for the program name, so the flags under test follow it as
        // they would on a real command line.
        inputs.arguments = QStringList{QStringLiteral("cuewright")} + arguments;
        if (testHost != QLatin1String("-"))
            inputs.environment.insert(QStringLiteral("CUEWRIGHT_TEST_HOST"), testHost);
        inputs.previewBundle = previewBundle;
        inputs.bundleIdentifier = bundle;
        inputs.applicationSupport = QStringLiteral("/home/u/.local/share");
        QCOMPARE(CD::recordingAllowed(inputs), recording);
        QCOMPARE(CD::filePath(inputs), QStringLiteral("/home/u/.local/share/") + relativePath);
    }

    // A journal that may not record must create neither the file nor its Cuewright folder, even
    // after an explicit flush.
    void aJournalThatMayNotRecordWritesNothing()
    {
        auto journal = makeJournal(false);
        journal->record(Stage::appLaunch);
        journal->flush();
        QVERIFY(!QFileInfo::exists(journalPath()));
        QVERIFY(!QFileInfo::exists(QFileInfo(journalPath()).absolutePath()));
    }

    void theProcessJournalIsSilentInATestHost()
    {
        // ctest runs every test with CUEWRIGHT_TEST_HOST=1, the way the application sees a test run.
        QVERIFY(qEnvironmentVariableIsSet("CUEWRIGHT_TEST_HOST"));
        // CD::record goes to the process journal, which the test host gate keeps from writing. The
        // folder therefore never appears, journal() stays "[]" and no previous exit can be
        // summarised.
        CD::record(Stage::appLaunch);
        CD::flush();
        QVERIFY(!QFileInfo::exists(m_home->dataHome() + QStringLiteral("/Cuewright")));
        QCOMPARE(CD::journal(), QByteArray("[]"));
        QCOMPARE(CD::previousExitSummary(), CD::unavailableSentence);
    }

    // The record fails because mkpath cannot turn the file into a folder. events() must then be
    // empty, so the in-memory list does not hold events that never reached disk.
    void aFailedWriteLosesTheEventOnly()
    {
        // The folder cannot be created: a plain file stands where it should be.
        writeFile(m_home->dataHome() + QStringLiteral("/Cuewright"), "not a folder");
        auto journal = makeJournal();
        journal->record(Stage::micFailed, 5);
        QVERIFY(journal->events().isEmpty());
        QCOMPARE(journal->journal(), QByteArray("[]"));
    }

    // The summary takes the latest appLaunch not belonging to CD::launchID(). If there is none, or
    // it has no id, the result is unavailable. Otherwise the result is clean only if a cleanExit
    // anywhere in the list carries that id. All times are equal, so list position decides what
    // counts as latest.
    void previousExitSummary_data()
    {
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<QString>("summary");
        const QUuid a = QUuid::createUuid();
        // b is this process's launch id, so rows ending in launch b describe the current run after
        // an earlier one.
        const QUuid b = CD::launchID();
        const QUuid c = QUuid::createUuid();
        QTest::newRow("clean exit") << QList<Event>{makeEvent(Stage::appLaunch, a), makeEvent(Stage::cleanExit, a), makeEvent(Stage::appLaunch, b)}
                                    << CD::cleanExitSentence;
        QTest::newRow("no clean exit")
            << QList<Event>{makeEvent(Stage::appLaunch, a), makeEvent(Stage::listeningStart, a), makeEvent(Stage::appLaunch, b)}
            << CD::noCleanExitSentence;
        QTest::newRow("only this launch") << QList<Event>{makeEvent(Stage::appLaunch, b)} << CD::unavailableSentence;
        QTest::newRow("empty") << QList<Event>{} << CD::unavailableSentence;
        QTest::newRow("clean exit before its launch")
            << QList<Event>{makeEvent(Stage::cleanExit, a), makeEvent(Stage::appLaunch, a), makeEvent(Stage::appLaunch, b)}
            << CD::cleanExitSentence;
        // c is the latest launch before b and has no clean exit, so the clean exit of the older
        // launch a does not count.
        QTest::newRow("the latest earlier launch decides")
            << QList<Event>{makeEvent(Stage::appLaunch, a), makeEvent(Stage::cleanExit, a), makeEvent(Stage::appLaunch, c),
                            makeEvent(Stage::appLaunch, b)}
            << CD::noCleanExitSentence;
        QTest::newRow("latest launch without identifier")
            << QList<Event>{makeEvent(Stage::appLaunch, a), makeEvent(Stage::cleanExit, a), makeEvent(Stage::appLaunch, std::nullopt)}
            << CD::unavailableSentence;
        QTest::newRow("a clean exit of another launch does not count")
            << QList<Event>{makeEvent(Stage::appLaunch, a), makeEvent(Stage::cleanExit, c)} << CD::noCleanExitSentence;
    }

    void previousExitSummary()
    {
        QFETCH(QList<Event>, events);
        QFETCH(QString, summary);
        QCOMPARE(CD::previousExitSummary(events), summary);
    }

    // The snapshot keeps the last 20 events, one line each: a UTC time in whole seconds, the
    // stage, and " code=N" when a code is set. Lines are joined by newlines with none at the end.
    void snapshotShowsTheLast20()
    {
        QCOMPARE(CD::snapshot({}), QString());
        QList<Event> events;
        // 2026-03-01T09:30:15Z is 794050215 s after 2001.
        for (int i = 0; i < 25; ++i)
            events << makeEvent(Stage::micTap, std::nullopt, 794050215.75 + i);
        events << makeEvent(Stage::workerExit, std::nullopt, 794050300.0, 3);
        const QStringList lines = CD::snapshot(events).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 20);
        // Of 26 events, the last 20 start at index 6, with time base + 6.75 s. It shows as :21
        // rather than :22, so the fraction is cut, not rounded.
        QCOMPARE(lines.first(), QStringLiteral("2026-03-01T09:30:21Z micTap"));
        // The final event is base + 85 s, which is 09:31:40, and carries code 3.
        QCOMPARE(lines.last(), QStringLiteral("2026-03-01T09:31:40Z workerExit code=3"));
        QVERIFY(!CD::snapshot(events).endsWith(QLatin1Char('\n')));
    }

    // While a recorder is installed, CD::record passes the stage, code and details to it and the
    // journal receives nothing. setRecorder({}) removes it, and later records go back to the
    // process journal.
    void eventsGoToAnInstalledRecorderInsteadOfTheJournal()
    {
        std::vector<std::tuple<Stage, std::optional<qint64>, std::optional<CD::Details>>> seen;
        CD::setRecorder([&seen](Stage stage, std::optional<qint64> code, std::optional<CD::Details> details) {
            seen.emplace_back(stage, code, details);
        });
        CD::Details details;
        details.sampleRate = 24000;
        details.channels = 1;
        CD::record(Stage::systemReady, std::nullopt, details);
        CD::record(Stage::micFailed, -3, CD::errorDetails(CD::pulseDomain));
        CD::setRecorder({});
        CD::record(Stage::micStopped); // back to the journal, which a test host never writes

        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(std::get<0>(seen[0]), Stage::systemReady);
        QVERIFY(!std::get<1>(seen[0]));
        QCOMPARE(std::get<2>(seen[0]), std::optional<CD::Details>(details));
        QCOMPARE(std::get<1>(seen[1]), std::optional<qint64>(-3));
        // errorDetails stores the pulse domain under the text "pulse", which the recorder receives
        // unchanged.
        QCOMPARE(std::get<2>(seen[1])->errorDomain, std::optional<QString>(QStringLiteral("pulse")));
        CD::flush();
        QCOMPARE(CD::journal(), QByteArray("[]"));
    }

    // There are 23 stages and 9 failures. Each stage's raw value must parse back to the same
    // stage, so renaming a case would break journals already written.
    void stagesAndFailuresKeepTheirRawValues()
    {
        QCOMPARE(allCases<Stage>().size(), std::size_t(23));
        for (const Stage stage : allCases<Stage>())
            QCOMPARE(fromRawValue<Stage>(QStringView(rawValue(stage))), std::optional<Stage>(stage));
        QCOMPARE(rawValue(Stage::micDeviceChanged), QStringLiteral("micDeviceChanged"));
        QCOMPARE(rawValue(Stage::systemDeviceChanged), QStringLiteral("systemDeviceChanged"));
        QCOMPARE(rawValue(CD::Failure::modelLoadFailed), QStringLiteral("model_load_failed"));
        QCOMPARE(allCases<CD::Failure>().size(), std::size_t(9));
    }

    // errorDetails keeps the four known domains verbatim. Any other text, including a case variant
    // such as "Pulse", is recorded as "other".
    void errorDetails_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("recorded");
        for (const QString& kept : {CD::pulseDomain, CD::posixDomain, CD::networkDomain, CD::x11Domain})
            QTest::newRow(qPrintable(kept)) << kept << kept;
        QTest::newRow("foreign") << "NSOSStatusErrorDomain" << "other";
        QTest::newRow("case differs") << "Pulse" << "other";
        QTest::newRow("empty") << "" << "other";
    }

    void errorDetails()
    {
        QFETCH(QString, domain);
        QFETCH(QString, recorded);
        CD::Details expected;
        expected.errorDomain = recorded;
        QVERIFY(CD::errorDetails(domain) == expected);
    }
};

// Runs the suite without a GUI application object. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(CaptureDiagnosticsTest)
#include "tst_capturediagnostics.moc"
