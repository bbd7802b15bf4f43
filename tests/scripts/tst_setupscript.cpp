// scripts/setup, the README's first command, as root (CI, a container) and as a developer:
// run from a copy of the repository whose npm packages are in place, with stand-ins for the
// package tools that record how they were called, so nothing is installed for real.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeProgram(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/bash\n" + text);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SetupScriptTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void installsThroughSudoOnlyWhenNotRoot_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("sudo");        // whether sudo is installed
        QTest::addColumn<bool>("missing");     // whether packages are missing
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("calls"); // how the stand-ins were called, in order (each line's start)
        const QString update = "apt-get update frontend=noninteractive";
        const QString install = "apt-get install -y --no-install-recommends ";
        QTest::newRow("root: apt-get itself") << 0 << true << true << 0 << QStringList{update, install};
        QTest::newRow("developer: through sudo")
            << 1000 << true << true << 0
            << QStringList{"sudo DEBIAN_FRONTEND=noninteractive apt-get update", update,
                           "sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ", install};
        QTest::newRow("developer without sudo: told what to do") << 1000 << false << true << 1 << QStringList();
        QTest::newRow("nothing missing: nothing asked") << 1000 << true << false << 0 << QStringList();
    }
    void installsThroughSudoOnlyWhenNotRoot()
    {
        QFETCH(int, uid);
        QFETCH(bool, sudo);
        QFETCH(bool, missing);
        QFETCH(int, status);
        QFETCH(QStringList, calls);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("scripts")));
        QVERIFY(QFile::copy(QStringLiteral(SOURCE_DIR "/scripts/setup"), root.filePath("scripts/setup")));
        // The npm packages and llama.cpp's headers as an earlier run left them.
        const QString setup = QString::fromUtf8(readAll(root.filePath("scripts/setup")));
        auto fetched = QRegularExpression(QStringLiteral(R"re(^fetch_npm "([^"]+)" "\$deps/([^"]+)")re"),
                                          QRegularExpression::MultilineOption)
                           .globalMatch(setup);
        int packages = 0;
        while (fetched.hasNext()) {
            const auto match = fetched.next();
            QVERIFY(QDir().mkpath(root.filePath(".deps/" + match.captured(2))));
            QFile marker(root.filePath(".deps/" + match.captured(2) + "/.complete"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write(match.captured(1).toUtf8() + "\n");
            ++packages;
        }
        QVERIFY(packages > 0);
        QVERIFY(QDir().mkpath(root.filePath(".deps/llama-headers")));
        QVERIFY(QFile(root.filePath(".deps/llama-headers/.complete")).open(QIODevice::WriteOnly));

        const QString tools = root.filePath("tools");
        const QString log = root.filePath("calls.log");
        QVERIFY(QDir().mkpath(tools));
        QVERIFY(writeProgram(tools + "/id", "[[ $1 == -u ]] && echo " + QByteArray::number(uid) + "\n"));
        QVERIFY(writeProgram(tools + "/dpkg-query",
                             missing ? "exit 1\n" : "printf 'install ok installed'\n"));
        QVERIFY(writeProgram(tools + "/apt-get", "echo \"apt-get $* frontend=$DEBIAN_FRONTEND\" >>\"" + log.toUtf8()
                                                     + "\"\n"));
        if (sudo)
            QVERIFY(writeProgram(tools + "/sudo", "echo \"sudo $*\" >>\"" + log.toUtf8() + "\"\nexec env \"$@\"\n"));
        QVERIFY(writeProgram(tools + "/npm", "exit 0\n"));
        // Only the stand-ins and what the script needs besides them.
        for (const QString& tool : {QStringLiteral("env"), QStringLiteral("dirname"), QStringLiteral("mkdir"),
                                    QStringLiteral("cat")}) {
            const QString real = QStandardPaths::findExecutable(tool);
            QVERIFY2(!real.isEmpty(), qPrintable(tool));
            QVERIFY(QFile::link(real, tools + "/" + tool));
        }

        QProcess process;
        QProcessEnvironment environment;
        environment.insert("PATH", tools);
        environment.insert("HOME", root.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/bash"), {root.filePath("scripts/setup"), "--no-build"});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == status, (out + err).constData());

        // Each call as expected (the package list follows "install").
        const QString made = QString::fromUtf8(readAll(log));
        const QStringList lines = made.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == calls.size(), qPrintable(made));
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(calls[i]), qPrintable(lines[i]));
        // Why a password may be asked for is said once, and only when sudo is used.
        QCOMPARE(out.count("sudo may ask for your password"), uid != 0 && sudo && missing ? 1 : 0);
        if (!sudo)
            QVERIFY2(err.contains("needs root, and sudo is not installed"), err.constData());
    }
};

QTEST_GUILESS_MAIN(SetupScriptTest)
#include "tst_setupscript.moc"
