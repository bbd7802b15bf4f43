// The single-instance socket in this process: its name (private folder, one per data folder,
// also without a usable XDG_RUNTIME_DIR), one lock per data folder whatever the runtime folder
// and however the folder is reached, a data folder that cannot hold the lock (the runtime
// folders' locks then), no lock at all, the answer a later launch waits for, a squatter that
// never answers, an instance that holds the lock but does not answer, idle and surplus
// connections, listening again after the server stopped, and one copy per data folder when the
// short folder in the shared temporary folder was taken first. Each runs twice: in the
// harness's folders, and with every folder so deep (temporary folder, home, runtime folder)
// that none has room for a socket's address. Separate processes, one of them stopped or
// killed, are in the application's X11 test.

#include "app/SingleInstance.h"
#include "core/AppPaths.h"
#include "support/TakenName.h"
#include "support/TempHome.h"
#include "support/Unchangeable.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cw;

namespace {

// Data folders live here: made before any test moves the temporary folder.
QTemporaryDir* dataRoot = nullptr;

QString uniqueDataFolder()
{
    static int count = 0;
    const QString folder = dataRoot->path() + QStringLiteral("/data-%1").arg(++count);
    QDir().mkpath(folder);
    return folder;
}

QString nameFor(const QString& dataFolder) { return SingleInstance::socketName(dataFolder); }

SingleInstance::Names uniqueNames() { return SingleInstance::names(uniqueDataFolder()); }

QString shortFolder() { return QStringLiteral("/tmp/cuewright-%1").arg(::geteuid()); }

// Qt listens privately on a path of at most 102 bytes; the name keeps a little to spare.
bool fitsAnAddress(const QString& name) { return !name.isEmpty() && QFile::encodeName(name).size() <= 100; }

// Where a socket goes when the preferred private folder is `preferred`: there while a name
// fits there (names are "cuewright-" and 16 hexadecimal digits), else the short folder.
QString socketFolderBeside(const QString& preferred)
{
    return fitsAnAddress(preferred + QStringLiteral("/cuewright-0123456789abcdef")) ? preferred : shortFolder();
}

bool isPrivateFolderOfOurs(const QString& folder)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

std::unique_ptr<QLocalSocket> connectTo(const QString& name)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    return socket->waitForConnected(2000) ? std::move(socket) : nullptr;
}

// A later launch, which waits without an event loop: on its own thread, so this one's event
// loop can answer.
std::future<bool> launchAgain(const SingleInstance::Names& names)
{
    return std::async(std::launch::async, [names] { return SingleInstance(names).notifyRunning(3000); });
}

bool ready(const std::future<bool>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Folder problems as a failure's message shows them.
QString describe(const QList<SingleInstance::FolderProblem>& problems)
{
    QStringList lines;
    for (const SingleInstance::FolderProblem& problem : problems)
        lines.append(QStringLiteral("%1: kind %2, mode %3, error %4")
                         .arg(problem.folder)
                         .arg(int(problem.kind))
                         .arg(problem.mode, 4, 8, QLatin1Char('0'))
                         .arg(problem.error));
    return lines.join(QStringLiteral("; "));
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_deep;
    std::unique_ptr<test::TempHome> m_home;
    std::optional<QByteArray> m_savedRuntime;
    std::optional<QByteArray> m_savedTemporary;

    static std::optional<QByteArray> saved(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        dataRoot = new QTemporaryDir;
        QVERIFY(dataRoot->isValid());
    }
    void cleanupTestCase() { delete dataRoot; }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("deepFolders");
        QTest::newRow("usual folders") << false;
        QTest::newRow("deep folders") << true;
    }

    void init()
    {
        QFETCH_GLOBAL(bool, deepFolders);
        if (!deepFolders)
            return;
        m_savedRuntime = saved("XDG_RUNTIME_DIR");
        m_savedTemporary = saved("TMPDIR");
        m_deep = std::make_unique<QTemporaryDir>();
        const QString deep = m_deep->path() + QLatin1Char('/') + QString(50, QLatin1Char('d')) + QLatin1Char('/')
                             + QString(50, QLatin1Char('e'));
        QVERIFY(QDir().mkpath(deep + QStringLiteral("/runtime")));
        QVERIFY(::chmod(QFile::encodeName(deep + QStringLiteral("/runtime")).constData(), 0700) == 0);
        qputenv("TMPDIR", QFile::encodeName(deep));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep + QStringLiteral("/runtime")));
        // Home and state folder inside the deep temporary folder too.
        m_home = std::make_unique<test::TempHome>();
        QVERIFY(m_home->path().startsWith(deep));
    }

    void cleanup()
    {
        QFETCH_GLOBAL(bool, deepFolders);
        if (!deepFolders)
            return;
        m_home.reset();
        restore("XDG_RUNTIME_DIR", m_savedRuntime);
        restore("TMPDIR", m_savedTemporary);
        m_deep.reset();
    }

    void namesArePrivateAndPerDataFolder()
    {
        QFETCH_GLOBAL(bool, deepFolders);
        const QString runtime = deepFolders ? shortFolder() : socketFolderBeside(SingleInstance::runtimeFolder());
        const QString data = uniqueDataFolder();
        const QString first = nameFor(data);
        const QString second = nameFor(uniqueDataFolder());
        QCOMPARE(QFileInfo(first).absolutePath(), runtime);
        // Not the old name in the shared temporary folder, which anyone could take first.
        QVERIFY(QFileInfo(first).absolutePath() != QDir::tempPath());
        QVERIFY(first != second);
        QCOMPARE(nameFor(data + QLatin1Char('/')), first);
        // The folder is the user's alone.
        QVERIFY(isPrivateFolderOfOurs(runtime));
        QVERIFY(fitsAnAddress(first));
    }

    // The folder of the socket and its lock is this user's alone, whatever the environment
    // says: without XDG_RUNTIME_DIR, another user could make the shared temporary folder's
    // "runtime-<user>" first (here a file stands there) and the name would lose its folder.
    void privateFolderWithoutAUsableRuntimeFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // what XDG_RUNTIME_DIR names; "-": unset
        QTest::addColumn<int>("mode");       // of that folder, made by the test
        QTest::addColumn<bool>("used");
        QTest::newRow("private runtime folder") << "runtime" << 0700 << true;
        QTest::newRow("unset") << "-" << 0 << false;
        QTest::newRow("others may enter") << "runtime" << 0755 << false;
        QTest::newRow("relative") << "relative/runtime" << 0 << false;
        QTest::newRow("missing") << "missing" << 0 << false;
    }
    void privateFolderWithoutAUsableRuntimeFolder()
    {
        QFETCH_GLOBAL(bool, deepFolders);
        QFETCH(QString, runtime);
        QFETCH(int, mode);
        QFETCH(bool, used);
        test::TempHome home;
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemporary = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("TMPDIR", savedTemporary);
        });
        QVERIFY(QDir().mkpath(home.path() + "/tmp"));
        qputenv("TMPDIR", QFile::encodeName(home.path() + "/tmp"));
        QFile taken(home.path() + "/tmp/runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        QString expected = AppPaths::logsDirectory() + "/runtime";
        if (runtime == "-") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            const QString folder = runtime.startsWith("relative") ? runtime : home.path() + "/" + runtime;
            if (mode) {
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
            }
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
            if (used)
                expected = folder;
        }
        QCOMPARE(SingleInstance::runtimeFolder(), expected);
        QVERIFY(isPrivateFolderOfOurs(expected));
        // A folder too deep for a socket's address leaves it to the short one, as private.
        const auto names = uniqueNames();
        const QString& name = names.socket;
        QVERIFY(fitsAnAddress(name));
        QCOMPARE(QFileInfo(name).absolutePath(), socketFolderBeside(expected));
        if (deepFolders)
            QCOMPARE(QFileInfo(name).absolutePath(), shortFolder());
        QVERIFY(isPrivateFolderOfOurs(QFileInfo(name).absolutePath()));
        QVERIFY(!names.lock.startsWith(expected));
        // And it works there.
        SingleInstance running(names);
        QVERIFY(running.listen());
        auto later = launchAgain(names);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
    }

    // The short folder's name in the shared temporary folder can be made first by anyone, in
    // any form: a link (here to a private folder of ours, which is no better), a folder others
    // may enter, a file, another user's folder. It is refused and left as it is, and the data
    // folder still has one copy: the lock is in the data folder, wherever the socket goes.
    // What is wrong with it is known, for a launch that has nowhere else to lock or listen.
    void unusableShortFolderStillKeepsOneCopy_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<SingleInstance::FolderProblem::Kind>("kind");
        QTest::newRow("link") << "link" << SingleInstance::FolderProblem::Kind::link;
        QTest::newRow("others may enter") << "0755" << SingleInstance::FolderProblem::Kind::openToOthers;
        QTest::newRow("file") << "file" << SingleInstance::FolderProblem::Kind::notAFolder;
        QTest::newRow("another user's") << "another user" << SingleInstance::FolderProblem::Kind::anotherUsers;
    }
    void unusableShortFolderStillKeepsOneCopy()
    {
        QFETCH_GLOBAL(bool, deepFolders);
        QFETCH(QString, form);
        QFETCH(SingleInstance::FolderProblem::Kind, kind);
        // A shared temporary folder of the test's own, as short as /tmp: the user's own short
        // folder is left alone.
        QTemporaryDir shared(QStringLiteral("/tmp/cw-shared-XXXXXX"));
        QVERIFY(shared.isValid());
        const QString taken = shared.path() + QStringLiteral("/cuewright-%1").arg(::geteuid());
        const QByteArray native = QFile::encodeName(taken);
        const test::Taken made = test::takeNameFirst(taken, form);
        if (made == test::Taken::superuserOnly)
            QSKIP("Only the superuser can give a folder to another user");
        QCOMPARE(made, test::Taken::made);
        struct stat before {};
        QVERIFY(::lstat(native.constData(), &before) == 0);

        const QString data = uniqueDataFolder();
        const auto names = SingleInstance::names(data, shared.path());
        QVERIFY(!names.socket.startsWith(taken));
        const SingleInstance::FolderProblem problem{taken, kind, int(before.st_mode & 07777), 0};
        QCOMPARE(describe(names.unusableFolders), describe({problem}));
        // Too deep a runtime folder and no short one: nowhere to listen, but a lock all the same.
        QCOMPARE(names.socket.isEmpty(), deepFolders);
        SingleInstance first(names);
        QCOMPARE(first.listen(), !deepFolders);
        QVERIFY(!first.heldByAnother());

        SingleInstance second(SingleInstance::names(data, shared.path()));
        QVERIFY(!second.listen());
        QVERIFY(second.heldByAnother());
        // Reached where it listens; where nothing can listen, the short folder is why.
        QCOMPARE(describe(second.unreachableBecause()), deepFolders ? describe({problem}) : QString());

        // Nothing else to lock either (a folder in place of the other lock files): nothing
        // runs, and the caller learns why of each runtime folder.
        const QString stranded = uniqueDataFolder();
        const auto strandedNames = SingleInstance::names(stranded, shared.path());
        QCOMPARE(strandedNames.runtimeLocks.size(), 1);
        const QString runtimeLock = strandedNames.runtimeLocks.first();
        for (const QString& lock : {strandedNames.lock, runtimeLock})
            QVERIFY(QDir().mkpath(lock));
        const auto removeLock = qScopeGuard([&runtimeLock] { QDir().rmdir(runtimeLock); });
        SingleInstance nowhere(strandedNames);
        QVERIFY(!nowhere.listen());
        QVERIFY(!nowhere.heldByAnother());
        QVERIFY(!nowhere.holdsLock());
        const SingleInstance::FolderProblem noLock{QFileInfo(runtimeLock).absolutePath(),
                                                   SingleInstance::FolderProblem::Kind::other, 0, EISDIR};
        QCOMPARE(describe(nowhere.runtimeProblems()), describe({noLock, problem}));

        struct stat after {};
        QVERIFY(::lstat(native.constData(), &after) == 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_ino, before.st_ino);
        if (form == "link")
            QVERIFY(QDir(shared.path() + QStringLiteral("/target")).isEmpty());
    }

    // Launches whose environments differ lock the same data folder: without XDG_RUNTIME_DIR
    // (after su, in cron), with another one, with a state folder whose runtime folder others
    // may enter or is a file, or with the folder reached through a link. The later one never
    // runs beside the first, and a link leads to the first one's socket as well.
    void oneLockPerDataFolderWhateverTheEnvironment_data()
    {
        QTest::addColumn<QString>("runtime");      // XDG_RUNTIME_DIR of the later launch: "-" unset
        QTest::addColumn<QString>("stateRuntime"); // <state>/Cuewright/runtime: "", "0755", "file"
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("same runtime folder, through a link") << "same"
                                                             << "" << true;
        QTest::newRow("no runtime folder") << "-"
                                           << "" << false;
        QTest::newRow("no runtime folder, through a link") << "-"
                                                           << "" << true;
        QTest::newRow("another runtime folder") << "other"
                                                << "" << false;
        QTest::newRow("another runtime folder, through a link") << "other"
                                                                << "" << true;
        QTest::newRow("state's runtime folder others may enter") << "-"
                                                                 << "0755" << false;
        QTest::newRow("state's runtime folder a file") << "-"
                                                       << "file" << false;
    }
    void oneLockPerDataFolderWhateverTheEnvironment()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, stateRuntime);
        QFETCH(bool, throughLink);
        const QString data = uniqueDataFolder();
        SingleInstance first(SingleInstance::names(data));
        QVERIFY(first.listen());

        test::TempHome home; // another state folder, restored afterwards with XDG_RUNTIME_DIR
        const std::optional<QByteArray> savedRuntime = saved("XDG_RUNTIME_DIR");
        const auto restoreRuntime = qScopeGuard([&] { restore("XDG_RUNTIME_DIR", savedRuntime); });
        if (runtime == "-") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (runtime == "other") {
            const QString other = home.path() + "/runtime";
            QVERIFY(::mkdir(QFile::encodeName(other).constData(), 0700) == 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(other));
        }
        const QString state = AppPaths::logsDirectory() + "/runtime";
        QVERIFY(QDir().mkpath(AppPaths::logsDirectory()));
        if (stateRuntime == "0755") {
            QVERIFY(::mkdir(QFile::encodeName(state).constData(), 0755) == 0);
        } else if (stateRuntime == "file") {
            QFile file(state);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString later = data;
        if (throughLink) {
            later = home.path() + "/link";
            QVERIFY(QFile::link(data, later));
        }
        const auto names = SingleInstance::names(later);
        QCOMPARE(names.lock, SingleInstance::lockName(data));
        if (throughLink && runtime == "same")
            QCOMPARE(names.socket, nameFor(data));
        SingleInstance second(names);
        QVERIFY(!second.listen());
        QVERIFY(second.heldByAnother());
        QVERIFY(first.isListening());
    }

    // A data folder that cannot hold the lock (here a folder stands in its place; a read-only
    // mount or a file system without locks in the X11 test) leaves the launch to the runtime
    // folders' locks, and the caller learns why. Launches of that folder still meet there: in
    // the same environment, without XDG_RUNTIME_DIR (the one in /tmp is shared), and once the
    // data folder can hold the lock again; another data folder runs beside it. Where no lock
    // at all can be taken, nothing runs and the caller learns why.
    void dataFolderThatCannotHoldTheLockLeavesItToTheRuntimeFolder()
    {
        const QString data = uniqueDataFolder();
        QVERIFY(QDir().mkpath(SingleInstance::lockName(data)));
        const auto names = SingleInstance::names(data);
        QVERIFY(!names.runtimeLocks.isEmpty());
        SingleInstance first(names);
        QVERIFY(first.listen());
        QVERIFY(first.holdsLock());
        QVERIFY(first.runsOnRuntimeLock());
        QCOMPARE(first.lockProblem(), QString::fromLocal8Bit(std::strerror(EISDIR)));
        QVERIFY(first.isListening());

        const auto laterMeetsIt = [&data] {
            SingleInstance later(SingleInstance::names(data));
            return !later.listen() && later.heldByAnother() && !later.holdsLock();
        };
        QVERIFY2(laterMeetsIt(), "same environment");
        {
            const std::optional<QByteArray> savedRuntime = saved("XDG_RUNTIME_DIR");
            const auto restoreRuntime = qScopeGuard([&] { restore("XDG_RUNTIME_DIR", savedRuntime); });
            qunsetenv("XDG_RUNTIME_DIR");
            QVERIFY2(laterMeetsIt(), "no runtime folder");
        }
        QVERIFY(QDir().rmdir(SingleInstance::lockName(data)));
        QVERIFY2(laterMeetsIt(), "the data folder holds a lock again");

        const QString other = uniqueDataFolder();
        QVERIFY(QDir().mkpath(SingleInstance::lockName(other)));
        SingleInstance beside(SingleInstance::names(other));
        QVERIFY(beside.listen());
        QVERIFY(beside.runsOnRuntimeLock());

        // Nowhere to lock: a folder in place of every lock file.
        const QString nowhere = uniqueDataFolder();
        SingleInstance::Names none{{}, SingleInstance::lockName(nowhere), {nowhere + QStringLiteral("/runtime.lock")}, {}};
        for (const QString& lock : QStringList{none.lock} + none.runtimeLocks)
            QVERIFY(QDir().mkpath(lock));
        SingleInstance stranded(none);
        QVERIFY(!stranded.listen());
        QVERIFY(!stranded.heldByAnother());
        QVERIFY(!stranded.holdsLock());
        QCOMPARE(stranded.lockProblem(), QString::fromLocal8Bit(std::strerror(EISDIR)));
        QVERIFY(!stranded.isListening());
    }

    // A copy that locked its data folder holds the runtime folders' locks too: a launch whose
    // data folder lock fails (here its name is a folder of its own) never runs beside it.
    void copyOnTheDataFolderLockAlsoHoldsTheRuntimeLocks()
    {
        const QString data = uniqueDataFolder();
        const auto names = SingleInstance::names(data);
        SingleInstance first(names);
        QVERIFY(first.listen());
        QVERIFY(!first.runsOnRuntimeLock());
        QVERIFY(first.lockProblem().isEmpty());

        const QString unlockable = uniqueDataFolder() + QStringLiteral("/cuewright.lock");
        QVERIFY(QDir().mkpath(unlockable));
        for (const QString& runtimeLock : names.runtimeLocks) {
            SingleInstance later(SingleInstance::Names{names.socket, unlockable, {runtimeLock}, {}});
            QVERIFY2(!later.listen(), qPrintable(runtimeLock));
            QVERIFY2(later.heldByAnother(), qPrintable(runtimeLock));
        }
    }

    // A runtime folder nothing can be made in (by its mode, or for the superuser by the
    // immutable flag): the running copy holds its lock but cannot listen there, and a later
    // launch learns that this folder is why, not that the copy does not answer.
    void runtimeFolderThatCannotHoldTheSocketIsWhyNoCopyIsReached()
    {
        QTemporaryDir runtime(QStringLiteral("/tmp/cw-runtime-XXXXXX")); // short: the socket goes here
        QVERIFY(runtime.isValid());
        const std::optional<QByteArray> savedRuntime = saved("XDG_RUNTIME_DIR");
        const auto restoreRuntime = qScopeGuard([&] { restore("XDG_RUNTIME_DIR", savedRuntime); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto names = uniqueNames();
        QCOMPARE(QFileInfo(names.socket).absolutePath(), runtime.path());
        test::Unchangeable pinned(runtime.path());
        if (!pinned.pinned)
            QSKIP("no way to keep a folder from being written here");
        using Kind = SingleInstance::FolderProblem::Kind;
        const SingleInstance::FolderProblem problem =
            pinned.immutable ? SingleInstance::FolderProblem{runtime.path(), Kind::other, 0700, EPERM}
                             : SingleInstance::FolderProblem{runtime.path(), Kind::notWritable, 0500, EACCES};

        SingleInstance running(names);
        QVERIFY(!running.listen());
        QVERIFY(running.holdsLock());
        QVERIFY(!running.isListening());
        QVERIFY2(running.runtimeProblems().contains(problem), qPrintable(describe(running.runtimeProblems())));

        SingleInstance later(names);
        QVERIFY(!later.notifyRunning(300));
        QVERIFY(!later.listen());
        QVERIFY(later.heldByAnother());
        QCOMPARE(describe(later.unreachableBecause()), describe({problem}));
    }

    void laterLaunchReachesTheRunningOne()
    {
        const auto names = uniqueNames();
        SingleInstance running(names);
        QVERIFY(running.listen());
        int activations = 0;
        connect(&running, &SingleInstance::activated, this, [&activations] { ++activations; });
        auto later = launchAgain(names);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
        QCOMPARE(activations, 1);
    }

    void squatterThatNeverAnswersIsNotARunningInstance()
    {
        const auto names = uniqueNames();
        const QString& name = names.socket;
        // Something else holds the name: it takes connections and says nothing.
        QLocalServer squatter;
        QVERIFY(squatter.listen(name));
        QVERIFY(!SingleInstance(names).notifyRunning(300));
        // Cuewright still listens under its name (the leftover is replaced).
        SingleInstance instance(names);
        QVERIFY(instance.listen());
        QVERIFY(instance.isListening());
    }

    // An instance that holds the lock but does not answer (its event loop is busy here, as
    // it would be in a stopped process) is still running: a later launch neither takes its
    // socket away nor listens beside it, and once it answers again it is reached as before
    // (and takes the message it was too slow for as well).
    void lockHolderThatDoesNotAnswerKeepsItsSocket()
    {
        const auto names = uniqueNames();
        const QString& name = names.socket;
        SingleInstance running(names);
        QVERIFY(running.listen());
        QVERIFY(!running.heldByAnother());
        int activations = 0;
        connect(&running, &SingleInstance::activated, this, [&activations] { ++activations; });

        SingleInstance later(names);
        QVERIFY(!later.notifyRunning(300)); // nobody serves this thread's event loop meanwhile
        QVERIFY(!later.listen());
        QVERIFY(later.heldByAnother());
        QVERIFY(later.unreachableBecause().isEmpty()); // it listens: slow, not shut out
        QVERIFY(!later.isListening());
        QVERIFY(QFileInfo::exists(name));
        QVERIFY(running.isListening());

        auto again = launchAgain(names);
        QTRY_VERIFY(ready(again));
        QVERIFY(again.get());
        QCOMPARE(activations, 2);
    }

    void idleAndSurplusConnectionsAreClosed()
    {
        const auto names = uniqueNames();
        const QString& name = names.socket;
        SingleInstance::Limits limits;
        limits.idleTimeoutMs = 200;
        limits.maxConnections = 2;
        SingleInstance instance(names, limits);
        QVERIFY(instance.listen());
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 2; ++i) {
            idle.push_back(connectTo(name));
            QVERIFY(idle.back());
        }
        QTRY_COMPARE(instance.connectionCount(), 2);
        // One more than the cap is closed at once.
        auto surplus = connectTo(name);
        QVERIFY(surplus);
        QTRY_COMPARE(surplus->state(), QLocalSocket::UnconnectedState);
        QCOMPARE(instance.connectionCount(), 2);
        // The two that never said anything are closed after the idle time.
        QTRY_COMPARE(idle[0]->state(), QLocalSocket::UnconnectedState);
        QTRY_COMPARE(idle[1]->state(), QLocalSocket::UnconnectedState);
        QTRY_COMPARE(instance.connectionCount(), 0);
        // And the instance is still reachable.
        auto later = launchAgain(names);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
    }

    void listensAgainAfterTheServerStopped()
    {
        const auto names = uniqueNames();
        const QString& name = names.socket;
        SingleInstance::Limits limits;
        limits.watchIntervalMs = 50;
        SingleInstance instance(names, limits);
        QVERIFY(instance.listen());
        // What Qt's server does when accepting fails: it closes and removes its socket.
        auto* server = instance.findChild<QLocalServer*>();
        QVERIFY(server);
        server->close();
        QVERIFY(!instance.isListening());
        QTRY_VERIFY(instance.isListening());
        auto later = launchAgain(names);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
        // Its socket file removed by someone else: listening there again.
        QVERIFY(QFile::remove(name));
        QTRY_VERIFY(QFile::exists(name));
        later = launchAgain(names);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
