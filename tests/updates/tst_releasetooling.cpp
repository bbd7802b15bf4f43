// What the person releasing runs: scripts/release with its signing tool, and the build's own
// update options (cmake/Updates.cmake, run as a script). Each must either produce what the
// program accepts or stop with a message and a failing status, leaving nothing to publish.
#include "updates/UpdateFeedReader.h"
#include "updates/UpdateSignatures.h"
#include "updates/UpdateSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;

namespace {

const QString script = QStringLiteral(SOURCE_DIR "/scripts/release");
const QString tool = QStringLiteral(RELEASE_TOOL);

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ReleaseToolingTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_key;
    QByteArray m_publicKey;
    QString m_from; // an installed version's folder, as far as the script looks at it

    // scripts/release on m_from into `out`; `notes` may hold any bytes (printf %b escapes,
    // since a process argument made from text could not carry a byte that is not UTF-8).
    Run release(const QString& out, const QByteArray& notes, const QStringList& extra = {})
    {
        QStringList arguments{QStringLiteral("-c"),
                              QStringLiteral("notes=$(printf %b \"$1\"); shift; exec \"$@\" --notes \"$notes\""),
                              QStringLiteral("release"), QString::fromLatin1(notes), script};
        arguments += {"--tool", tool, "--key", m_key, "--version", QStringLiteral(NEWER_VERSION), "--from", m_from,
                      "--base-url", "https://updates.example/releases", "--out", out};
        arguments += extra;
        return run(QStringLiteral("/bin/bash"), arguments);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_key = m_work.filePath("release.key");
        const Run keygen = run(script, {"keygen", m_key, "--tool", tool});
        QVERIFY2(keygen.status == 0, keygen.err.constData());
        m_publicKey = QByteArray::fromBase64(keygen.out.trimmed());
        QCOMPARE(m_publicKey.size(), 32);
        m_from = m_work.filePath("from");
        QVERIFY(QDir().mkpath(m_from + "/bin"));
        QFile program(m_from + "/bin/cuewright");
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        QVERIFY(QFile::copy(QStringLiteral(NEWER_VERSION_LIBRARY), m_from + "/bin/libcw_version.so"));
    }

    // Release notes reach the feed whole when the program can read them; otherwise nothing is
    // published: no archive, no feed, no signature, not even a partial file.
    void notes_data()
    {
        QTest::addColumn<QByteArray>("notes");   // printf %b escapes
        QTest::addColumn<QString>("expected");   // the notes as the program reads them; empty: refused
        QTest::newRow("plain") << QByteArray("Faster imports.") << "<p>Faster imports.</p>";
        QTest::newRow("Chinese, quotes, markup, lines and tabs")
            << QByteArray("\\344\\277\\256\\345\\244\\215 \"a\\\\b\" <b>&\\nline\\ttab")
            << QString::fromUtf8("<p>修复 \"a\\b\" &lt;b&gt;&amp;\nline\ttab</p>");
        QTest::newRow("a byte that is not UTF-8") << QByteArray("caf\\351") << QString();
        QTest::newRow("a surrogate") << QByteArray("x\\355\\240\\200") << QString();
        QTest::newRow("above U+10FFFF") << QByteArray("x\\364\\220\\200\\200") << QString();
        QTest::newRow("an overlong slash") << QByteArray("x\\300\\257") << QString();
        QTest::newRow("a control character") << QByteArray("bell\\007") << QString();
    }
    void notes()
    {
        QFETCH(QByteArray, notes);
        QFETCH(QString, expected);
        const QString out = m_work.filePath(QStringLiteral("out-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        const Run made = release(out, notes);
        const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden);
        if (expected.isEmpty()) {
            QVERIFY2(made.status != 0, made.out.constData());
            QVERIFY2(made.err.contains("nothing signed"), made.err.constData());
            QVERIFY2(written.isEmpty(), qPrintable(written.join(' ')));
            return;
        }
        QVERIFY2(made.status == 0, made.err.constData());
        QCOMPARE(written.size(), 3);
        const QByteArray feed = readAll(out + "/appcast.json");
        QVERIFY(UpdateSignatures::verifyDetached(feed, readAll(out + "/appcast.json.sig"), {m_publicKey}));
        const auto read = UpdateFeedReader::read(feed, true);
        QVERIFY2(read && read->items.size() == 1, feed.constData());
        QCOMPARE(read->items.first().notesHTML, expected);
        QVERIFY(read->items.first().signatureValid);
    }

    // Wrong words on the command line: a message saying what is wrong, a failing status.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("--key without its value") << QStringList{"--key"} << QByteArray("--key needs a value");
        QTest::newRow("--out without its value") << QStringList{"--tool", tool, "--out"} << QByteArray("--out needs a value");
        QTest::newRow("keygen --tool without its value") << QStringList{"keygen", "k", "--tool"}
                                                         << QByteArray("--tool needs a value");
        QTest::newRow("unknown word") << QStringList{"--sign"} << QByteArray("unknown argument: --sign");
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Run made = run(script, arguments, m_work.path());
        QVERIFY(made.status != 0);
        QVERIFY2(made.err.contains("scripts/release: " + message), made.err.constData());
        QVERIFY(!made.err.contains("unbound variable"));
    }

    // The signing tool signs files only: a folder (or a device) would be signed as nothing.
    void toolSignsOnlyFiles_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("sign-feed of a folder") << "sign-feed" << m_work.path() << QByteArray("not a file");
        QTest::newRow("sign-archive of a folder") << "sign-archive" << m_work.path() << QByteArray("not a file");
        QTest::newRow("sign-archive of a device") << "sign-archive" << "/dev/zero" << QByteArray("not a file");
        QTest::newRow("sign-feed of nothing") << "sign-feed" << m_work.filePath("missing") << QByteArray("No such file");
    }
    void toolSignsOnlyFiles()
    {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(QByteArray, message);
        const Run signing = run(tool, {command, m_key, path});
        QVERIFY(signing.status != 0);
        QVERIFY(signing.out.isEmpty());
        QVERIFY2(signing.err.contains(message), signing.err.constData());
    }

    // The build's update options are checked when it is configured, by the rules the program
    // reads its update source with: what configuring accepts, the program uses.
    void buildOptions_data()
    {
        const QString key = QString::fromLatin1(m_publicKey.toBase64());
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("message"); // empty: accepted
        QTest::newRow("none") << "" << "" << QByteArray();
        QTest::newRow("feed and key") << "https://updates.example/appcast.json" << key << QByteArray();
        QTest::newRow("two keys") << "https://updates.example/appcast.json" << key + ";" + key << QByteArray();
        QTest::newRow("3-byte key") << "https://updates.example/appcast.json" << "a2tr" << QByteArray("32-byte key");
        QTest::newRow("31-byte key") << "https://updates.example/appcast.json"
                                     << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << QByteArray("32-byte key");
        QTest::newRow("one good key, one short") << "https://updates.example/appcast.json" << key + ";AAAA"
                                                 << QByteArray("32-byte key");
        QTest::newRow("user information") << "https://updates.example.com@127.0.0.1/appcast.json" << key
                                          << QByteArray("user information");
        QTest::newRow("plain http") << "http://updates.example/appcast.json" << key << QByteArray("https://");
        QTest::newRow("no host") << "https:///appcast.json" << key << QByteArray("https://");
        QTest::newRow("feed without a key") << "https://updates.example/appcast.json" << "" << QByteArray("needs");
    }
    void buildOptions()
    {
        QFETCH(QString, feed);
        QFETCH(QString, keys);
        QFETCH(QByteArray, message);
        QTemporaryDir build; // the script writes updates.json into the folder it runs in
        const Run configured = run(QStringLiteral(CMAKE_COMMAND),
                                   {"-DCUEWRIGHT_UPDATE_FEED_URL=" + feed, "-DCUEWRIGHT_UPDATE_PUBLIC_KEYS=" + keys, "-P",
                                    QStringLiteral(SOURCE_DIR "/cmake/Updates.cmake")},
                                   build.path());
        if (!message.isEmpty()) {
            QVERIFY(configured.status != 0);
            // (CMake wraps its messages.)
            QVERIFY2(configured.err.simplified().contains(message), configured.err.constData());
            QVERIFY(!QFileInfo::exists(build.filePath(UpdateSource::fileName)));
            return;
        }
        QVERIFY2(configured.status == 0, configured.err.constData());
        const UpdateSource source = UpdateSource::forProgram(build.path());
        QCOMPARE(source.state, feed.isEmpty() ? UpdateSource::State::absent : UpdateSource::State::configured);
        QCOMPARE(source.publicKeys.size(), keys.isEmpty() ? 0 : int(keys.count(';') + 1));
    }
};

QTEST_GUILESS_MAIN(ReleaseToolingTest)
#include "tst_releasetooling.moc"
