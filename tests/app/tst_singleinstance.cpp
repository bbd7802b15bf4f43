// The single-instance socket in this process: its name (private folder, one per data folder,
// also without a usable XDG_RUNTIME_DIR), the answer a later launch waits for, a squatter that
// never answers, an instance that holds the lock but does not answer, idle and surplus
// connections, and listening again after the server stopped. Separate processes, one of them
// stopped or killed, are in the application's X11 test.

#include "app/SingleInstance.h"
#include "core/AppPaths.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cw;

namespace {

QString uniqueName()
{
    static int count = 0;
    return SingleInstance::socketName(QStringLiteral("/data/test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count));
}

std::unique_ptr<QLocalSocket> connectTo(const QString& name)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    return socket->waitForConnected(2000) ? std::move(socket) : nullptr;
}

// A later launch, which waits without an event loop: on its own thread, so this one's event
// loop can answer.
std::future<bool> launchAgain(const QString& name)
{
    return std::async(std::launch::async, [name] { return SingleInstance(name).notifyRunning(3000); });
}

bool ready(const std::future<bool>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesArePrivateAndPerDataFolder()
    {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        const QString first = SingleInstance::socketName(QStringLiteral("/home/a/.local/share/Cuewright"));
        const QString second = SingleInstance::socketName(QStringLiteral("/home/b/.local/share/Cuewright"));
        QVERIFY(first.startsWith(runtime + QLatin1Char('/')));
        // Not the old name in the shared temporary folder, which anyone could take first.
        QVERIFY(QFileInfo(first).absolutePath() != QDir::tempPath());
        QVERIFY(first != second);
        QCOMPARE(SingleInstance::socketName(QStringLiteral("/home/a/.local/share/Cuewright/")), first);
        // The folder is the user's alone.
        QCOMPARE(QFileInfo(runtime).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                                     | QFile::WriteOther),
                 QFile::Permissions());
        // Short enough for a local socket address (108 bytes).
        QVERIFY(first.toUtf8().size() < 100);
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
        const QString name = SingleInstance::socketName(QStringLiteral("/home/a/.local/share/Cuewright"));
        QCOMPARE(QFileInfo(name).absolutePath(), expected);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(expected).constData(), &info), 0);
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        // And it works there.
        SingleInstance running(name);
        QVERIFY(running.listen());
        auto later = launchAgain(name);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
    }

    void laterLaunchReachesTheRunningOne()
    {
        const QString name = uniqueName();
        SingleInstance running(name);
        QVERIFY(running.listen());
        int activations = 0;
        connect(&running, &SingleInstance::activated, this, [&activations] { ++activations; });
        auto later = launchAgain(name);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
        QCOMPARE(activations, 1);
    }

    void squatterThatNeverAnswersIsNotARunningInstance()
    {
        const QString name = uniqueName();
        // Something else holds the name: it takes connections and says nothing.
        QLocalServer squatter;
        QVERIFY(squatter.listen(name));
        QVERIFY(!SingleInstance(name).notifyRunning(300));
        // Cuewright still listens under its name (the leftover is replaced).
        SingleInstance instance(name);
        QVERIFY(instance.listen());
        QVERIFY(instance.isListening());
    }

    // An instance that holds the lock but does not answer (its event loop is busy here, as
    // it would be in a stopped process) is still running: a later launch neither takes its
    // socket away nor listens beside it, and once it answers again it is reached as before
    // (and takes the message it was too slow for as well).
    void lockHolderThatDoesNotAnswerKeepsItsSocket()
    {
        const QString name = uniqueName();
        SingleInstance running(name);
        QVERIFY(running.listen());
        QVERIFY(!running.heldByAnother());
        int activations = 0;
        connect(&running, &SingleInstance::activated, this, [&activations] { ++activations; });

        SingleInstance later(name);
        QVERIFY(!later.notifyRunning(300)); // nobody serves this thread's event loop meanwhile
        QVERIFY(!later.listen());
        QVERIFY(later.heldByAnother());
        QVERIFY(!later.isListening());
        QVERIFY(QFileInfo::exists(name));
        QVERIFY(running.isListening());

        auto again = launchAgain(name);
        QTRY_VERIFY(ready(again));
        QVERIFY(again.get());
        QCOMPARE(activations, 2);
    }

    void idleAndSurplusConnectionsAreClosed()
    {
        const QString name = uniqueName();
        SingleInstance::Limits limits;
        limits.idleTimeoutMs = 200;
        limits.maxConnections = 2;
        SingleInstance instance(name, limits);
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
        auto later = launchAgain(name);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
    }

    void listensAgainAfterTheServerStopped()
    {
        const QString name = uniqueName();
        SingleInstance::Limits limits;
        limits.watchIntervalMs = 50;
        SingleInstance instance(name, limits);
        QVERIFY(instance.listen());
        // What Qt's server does when accepting fails: it closes and removes its socket.
        auto* server = instance.findChild<QLocalServer*>();
        QVERIFY(server);
        server->close();
        QVERIFY(!instance.isListening());
        QTRY_VERIFY(instance.isListening());
        auto later = launchAgain(name);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
        // Its socket file removed by someone else: listening there again.
        QVERIFY(QFile::remove(name));
        QTRY_VERIFY(QFile::exists(name));
        later = launchAgain(name);
        QTRY_VERIFY(ready(later));
        QVERIFY(later.get());
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
