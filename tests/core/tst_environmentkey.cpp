#include "core/EnvironmentKey.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>

using namespace cw;

// The key is taken once per process, so the whole story is one test.
class EnvironmentKeyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void takenOnceAndHiddenFromChildren()
    {
        qputenv("OPENAI_API_KEY", " sk-from-env \n");
        QCOMPARE(EnvironmentKey::take(), std::optional(QStringLiteral(" sk-from-env \n")));
        QVERIFY(!qEnvironmentVariableIsSet("OPENAI_API_KEY"));
        QVERIFY(!QProcessEnvironment::systemEnvironment().contains(QStringLiteral("OPENAI_API_KEY")));

        QProcess child;
        child.start(QStringLiteral("/usr/bin/env"), {});
        QVERIFY(child.waitForFinished(10000));
        const QByteArray inherited = child.readAllStandardOutput();
        QVERIFY(inherited.contains("PATH="));
        QVERIFY(!inherited.contains("OPENAI_API_KEY"));
        QVERIFY(!inherited.contains("sk-from-env"));

        // Read once: a value set later is neither read nor removed.
        qputenv("OPENAI_API_KEY", "sk-later");
        QCOMPARE(EnvironmentKey::take(), std::optional(QStringLiteral(" sk-from-env \n")));
        QCOMPARE(qgetenv("OPENAI_API_KEY"), QByteArray("sk-later"));
    }

    // The environment a process starts with stays readable in /proc/<pid>/environ whatever
    // unsetenv does to the list; a copy of this test program started with the key shows
    // what is left there once the key was taken.
    void goneFromTheProcessOwnStartingEnvironment()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-probe-4f1c9e"));
        environment.insert(QStringLiteral("CUEWRIGHT_ENVIRON_PROBE"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("taken sk-probe-4f1c9e\nleft 0\n"));
    }
};

namespace {

// The child side of goneFromTheProcessOwnStartingEnvironment.
int probeOwnEnvironment()
{
    const std::optional<QString> key = EnvironmentKey::take();
    QFile environ(QStringLiteral("/proc/self/environ"));
    if (!environ.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray block = environ.readAll();
    std::printf("taken %s\nleft %d\n", key ? key->toUtf8().constData() : "none", int(block.count("sk-probe-4f1c9e")));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("CUEWRIGHT_ENVIRON_PROBE"))
        return probeOwnEnvironment();
    QCoreApplication app(argc, argv);
    EnvironmentKeyTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_environmentkey.moc"
