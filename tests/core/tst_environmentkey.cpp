#include "core/EnvironmentKey.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(EnvironmentKeyTest)
#include "tst_environmentkey.moc"
