/*
 * Tests the bootstrap that downloads a pinned Python runtime archive, checks its SHA-256, caches
 * it and unpacks it into a folder named by digest, along with the archive extractor it relies on.
 * init() gives each test a fresh HTTPS test server and temporary folder. publish() serves an
 * archive and writes a pins.json pointing at it, and prepare() runs RuviBootstrap::prepare against
 * these. Archives are built by an external Python script from JSON entry lists, so symlinks, hard
 * links, set-user-ID modes and special files can be produced on demand. Results are read back
 * through failureOf, which turns each way a task ends into comparable text.
 */
#include "core/SidekinError.h"
#include "detection/RuviArchive.h"
#include "detection/RuviBootstrap.h"
#include "detection/RuviRuntimeError.h"
#include "support/CancelledError.h"
#include "support/LocalModelFixtures.h"
#include "support/SystemError.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "RuviTestSupport.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace cw;
using namespace cw::test;
using Code = RuviRuntimeError::Code;

namespace {

// Builds one entry for the archive-making script. A file entry always carries data, defaulting to
// a shell shebang when extra is empty. Any other type treats a non-empty extra as a link target,
// and an empty one adds nothing.
QJsonObject entry(const QString& name, const QString& type = QStringLiteral("file"), int mode = 0644,
                  const QString& extra = {})
{
    QJsonObject e{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}, {QStringLiteral("mode"), mode}};
    if (type == QLatin1String("file"))
        e.insert(QStringLiteral("data"), extra.isEmpty() ? QStringLiteral("#!/bin/sh\n") : extra);
    else if (!extra.isEmpty())
        e.insert(QStringLiteral("target"), extra);
    return e;
}

// A standalone-Python-shaped archive: "python/bin/python3", executable.
QJsonArray pythonEntries()
{
    // python3.11 is given mode 04755 so the accepted case can check that set-user-ID is stripped.
    // The hard link same.py points at os.py, whose content is six bytes, so its size can be
    // measured later.
    return {entry(QStringLiteral("./"), QStringLiteral("dir"), 0755),
            entry(QStringLiteral("python/"), QStringLiteral("dir"), 0755),
            entry(QStringLiteral("python/bin/"), QStringLiteral("dir"), 0755),
            entry(QStringLiteral("python/bin/python3.11"), QStringLiteral("file"), 04755),
            entry(QStringLiteral("python/bin/python3"), QStringLiteral("symlink"), 0777, QStringLiteral("python3.11")),
            entry(QStringLiteral("python/lib/os.py"), QStringLiteral("file"), 0644, QStringLiteral("x = 1\n")),
            entry(QStringLiteral("python/lib/same.py"), QStringLiteral("hardlink"), 0644,
                  QStringLiteral("python/lib/os.py"))};
}

// Passes the output path and the entries, as one JSON argument, to the script. It aborts the whole
// run if the script fails or takes more than 30000 ms, then returns the written bytes so callers
// can serve or hash them.
QByteArray makeArchive(const QString& path, const QJsonArray& entries)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(CW_MAKE_ARCHIVE), path, QString::fromUtf8(QJsonDocument(entries).toJson())});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qFatal("make_archive.py failed: %s", python.readAllStandardError().constData());
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}


QString ruvi(Code code) { return ruviFailure(code); }

// Lists every entry under root, hidden and system ones included, as sorted paths relative to root,
// so a comparison with a literal list is order-independent and catches anything left behind.
QStringList filesBelow(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

} // namespace

class TestRuviBootstrap : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    // Recreated in init() for each test, so the root, resources and staging areas start empty
    // every time.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Tests find downloads/<digest>.tar.gz for the cached archive,
    // bootstrap/<digest>/python/bin/python3 for the unpacked runtime, and bootstrap/staging-*
    // while an unpack is in progress.
    QString m_root;
    QString m_resources;

    // The network manager trusts the test certificates, so the HTTPS test server is accepted. No
    // distribution base URL is offered.
    ModelDownloadOptions options() const
    {
        ModelDownloadOptions o;
        o.makeNetwork = [] { return TestCertificates::shared().makeNetworkAccessManager(); };
        o.distributionBase = [] { return std::optional<QUrl>(); };
        return o;
    }

    // Serves `archive` at /python.tar.gz and pins it with `digest` (its own by default).
    void publish(const QByteArray& archive, QString digest = {})
    {
        m_server->route("GET", QStringLiteral("/python.tar.gz"), [archive](const HttpRequest& request) {
            return HttpResponse::byteRange(request, archive);
        });
        // Passing a digest other than the archive's own makes the download fail verification.
        writePins(digest.isEmpty() ? sha256Hex(archive) : digest,
                  m_server->localhostUrl(QStringLiteral("/python.tar.gz")).toString());
    }

    // The file total is wheels plus models plus two, so the defaults of 2 and 3 give the 7 files
    // that preparesTheVerifiedRuntimeOnce expects to be reported. Each size is a token 10.
    void writePins(const QString& digest, const QString& url, int wheels = 2, int models = 3)
    {
        QJsonArray wheelList, modelList;
        for (int i = 0; i < wheels; ++i)
            wheelList.append(QJsonObject{{QStringLiteral("size"), 10}});
        for (int i = 0; i < models; ++i)
            modelList.append(QJsonObject{{QStringLiteral("size"), 10}});
        const QJsonObject pins{{QStringLiteral("id"), QStringLiteral("pins-1")},
                               {QStringLiteral("python"),
                                QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("sha256"), digest},
                                            {QStringLiteral("size"), 10}}},
                               {QStringLiteral("wheels"), wheelList},
                               {QStringLiteral("model"), modelList}};
        QFile file(m_resources + QStringLiteral("/pins.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(pins).toJson());
    }

    // No progress or file callbacks are passed, so only the returned path, the thrown error and
    // the files on disk can be checked.
    QCoro::Task<QString> prepare(CancelToken token = {})
    {
        return RuviBootstrap::prepare(m_root, m_resources, {}, {}, std::move(token), options());
    }

    // Counts the archive requests the server received, to prove whether a download actually took
    // place.
    int archiveRequests() const
    {
        int count = 0;
        for (const HttpRequest& request : m_server->requests())
            count += request.path == QLatin1String("/python.tar.gz");
        return count;
    }

    // True when no staging-* entry remains in bootstrap/, showing that an unpack, whether it
    // failed or succeeded, removed its work area.
    bool noStagingLeft() const
    {
        return QDir(m_root + QStringLiteral("/bootstrap")).entryList({QStringLiteral("staging-*")}, QDir::AllEntries).isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every test needs the HTTPS server, so invalid test certificates stop the run before any
        // test starts.
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    void init()
    {
        // A new server per test starts with no recorded requests, so archiveRequests counts only
        // this test's downloads.
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY2(m_server->isListening(), qPrintable(m_server->errorString()));
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->filePath(QStringLiteral("Ruvi"));
        m_resources = m_dir->filePath(QStringLiteral("resources"));
        QDir().mkpath(m_resources);
    }

    void pinRules_data()
    {
        QTest::addColumn<QByteArray>("pins");
        QTest::addColumn<QString>("failure");
        // A digest must be exactly 64 lower-case hex characters. The rows try 63, 65, upper case
        // and a path-like value, and each must fail with installationFailed.
        const QByteArray hex(64, 'a');
        const auto pin = [](const QByteArray& digest, const QByteArray& url) {
            return "{\"python\": {\"sha256\": \"" + digest + "\", \"url\": \"" + url + "\"}}";
        };
        QTest::newRow("good") << pin(hex, "https://example.org/p.tar.gz") << QString();
        QTest::newRow("63 characters") << pin(hex.left(63), "https://example.org/p.tar.gz") << ruvi(Code::installationFailed);
        QTest::newRow("65 characters") << pin(hex + "a", "https://example.org/p.tar.gz") << ruvi(Code::installationFailed);
        QTest::newRow("upper case") << pin(hex.toUpper(), "https://example.org/p.tar.gz") << ruvi(Code::installationFailed);
        QTest::newRow("path in digest") << pin("../../../../../../../../../../../../../../../../../../../../../etc", "https://e.org/p")
                                        << ruvi(Code::installationFailed);
        // A plain http URL is refused even with a valid digest.
        QTest::newRow("plain http") << pin(hex, "http://example.org/p.tar.gz") << ruvi(Code::installationFailed);
        // A pins document without a python key, or one that is not an object at all, is refused
        // the same way.
        QTest::newRow("no python") << QByteArray("{\"id\": \"x\"}") << ruvi(Code::installationFailed);
        QTest::newRow("not an object") << QByteArray("[]") << ruvi(Code::installationFailed);
    }
    // An accepted row must parse to the example URL and a 64-character digest and leaves actual
    // empty. A refused row records its code, so actual must equal the expected text either way.
    void pinRules()
    {
        QFETCH(QByteArray, pins);
        QFETCH(QString, failure);
        QString actual;
        try {
            const auto [url, digest] = RuviBootstrap::pythonPin(pins);
            QCOMPARE(url, QUrl(QStringLiteral("https://example.org/p.tar.gz")));
            QCOMPARE(digest, QString(64, QLatin1Char('a')));
        } catch (const RuviRuntimeError& error) {
            actual = ruvi(error.code());
        }
        QCOMPARE(actual, failure);
        // Text that is not JSON raises SystemError rather than RuviRuntimeError, which separates
        // an unreadable file from a bad pin.
        QVERIFY_THROWS_EXCEPTION(SystemError, RuviBootstrap::pythonPin("{not json"));
    }

    // The total is wheels plus models plus two. 500 and 498 give 1000 and pass, while 500 and 499
    // give 1001 and throw. No models at all throws, and so does a wheel given as a number instead
    // of an object.
    void fileTotalCountsEveryDownload()
    {
        const auto pins = [](int wheels, int models) {
            QJsonArray w, m;
            for (int i = 0; i < wheels; ++i)
                w.append(QJsonObject{});
            for (int i = 0; i < models; ++i)
                m.append(QJsonObject{});
            return QJsonDocument(QJsonObject{{QStringLiteral("wheels"), w}, {QStringLiteral("model"), m}}).toJson();
        };
        QCOMPARE(RuviBootstrap::downloadFileTotal(pins(500, 498)), 1000);
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError, RuviBootstrap::downloadFileTotal(pins(500, 499)));
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError, RuviBootstrap::downloadFileTotal(pins(3, 0)));
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError,
                                 RuviBootstrap::downloadFileTotal("{\"wheels\": [1], \"model\": [{}]}"));
    }

    // The Python download record is keyed by its digest, so its storage key is ruvi/python/ plus
    // the digest plus .tar.gz. It is marked available on distribution and has no mirrors.
    void downloadRecordNamesTheArchive()
    {
        const QString digest(64, QLatin1Char('b'));
        const ModelDownload download = RuviBootstrap::pythonDownload(QUrl(QStringLiteral("https://h/p")), digest);
        QCOMPARE(download.name, QStringLiteral("Python runtime"));
        QCOMPARE(download.sha256, digest);
        QCOMPARE(download.ossKey(), QStringLiteral("ruvi/python/") + digest + QStringLiteral(".tar.gz"));
        QVERIFY(download.availableOnDistribution);
        QVERIFY(download.mirrors.isEmpty());
    }

    // Each bad row adds one entry to an otherwise valid archive, so a refusal can only come from
    // that entry. The entries are parent components, absolute paths, symlinks or hard links
    // leading out, a path through an existing symlink, and FIFO or device nodes.
    void unpackingRefusesWhatCouldEscape_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("python build") << pythonEntries() << true;
        const auto with = [](const QJsonObject& bad) {
            QJsonArray entries = pythonEntries();
            entries.append(bad);
            return entries;
        };
        QTest::newRow("parent folder") << with(entry(QStringLiteral("../escaped"))) << false;
        QTest::newRow("parent inside") << with(entry(QStringLiteral("python/../../escaped"))) << false;
        QTest::newRow("absolute") << with(entry(QStringLiteral("/tmp/escaped"))) << false;
        QTest::newRow("link out") << with(entry(QStringLiteral("python/out"), QStringLiteral("symlink"), 0777,
                                                QStringLiteral("../../.."))) << false;
        QTest::newRow("absolute link") << with(entry(QStringLiteral("python/etc"), QStringLiteral("symlink"), 0777,
                                                     QStringLiteral("/etc"))) << false;
        // python/bin/python3 is a symlink among the base entries, so writing below it would go
        // through the link.
        QTest::newRow("through a link") << with(entry(QStringLiteral("python/bin/python3/x"))) << false;
        QTest::newRow("hard link out") << with(entry(QStringLiteral("python/h"), QStringLiteral("hardlink"), 0644,
                                                     QStringLiteral("../outside"))) << false;
        QTest::newRow("fifo") << with(entry(QStringLiteral("python/fifo"), QStringLiteral("fifo"))) << false;
        QTest::newRow("device") << with(entry(QStringLiteral("python/dev"), QStringLiteral("chardev"))) << false;
    }
    // Extracts into box/into. A refusal must carry installationFailed, and whether the archive is
    // accepted or refused, the box folder and /tmp are inspected afterwards.
    void unpackingRefusesWhatCouldEscape()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(bool, accepted);
        const QString archive = m_dir->filePath(QStringLiteral("a.tar.gz"));
        makeArchive(archive, entries);
        const QString into = m_dir->filePath(QStringLiteral("box/into"));
        QDir().mkpath(into);
        bool refused = false;
        try {
            RuviArchive::extract(archive, into);
        } catch (const RuviRuntimeError& error) {
            QCOMPARE(error.code(), Code::installationFailed);
            refused = true;
        }
        QCOMPARE(!refused, accepted);
        // Nothing ever lands beside the folder.
        QCOMPARE(filesBelow(m_dir->filePath(QStringLiteral("box"))).filter(QRegularExpression(QStringLiteral("^(?!into)"))),
                 QStringList());
        // /tmp/escaped is where the absolute entry would land if its path were honoured.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escaped")));
        if (accepted) {
            const QFileInfo python(into + QStringLiteral("/python/bin/python3"));
            QVERIFY(python.isSymLink());
            QVERIFY(python.isExecutable());
            // Set-user-ID never survives unpacking.
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(into + QStringLiteral("/python/bin/python3.11")).constData(), &status), 0);
            // Masking with 07777 keeps the permission and special bits, so the 04755 in the
            // archive must come out as exactly 0755.
            QCOMPARE(status.st_mode & 07777, mode_t(0755));
            // same.py is a hard link to os.py, whose x = 1 line with its newline is six bytes, so
            // the size shows the link got the right content.
            QCOMPARE(QFileInfo(into + QStringLiteral("/python/lib/same.py")).size(), 6);
        }
    }

    // Two 100-byte files break each limit in turn: a 99-byte entry limit, a 150-byte total against
    // 200 in all, and a one-entry count. The folder is emptied between tries so leftovers cannot
    // hide a result, and the default limits then accept the archive.
    void unpackingRefusesOversizedEntries()
    {
        const QString archive = m_dir->filePath(QStringLiteral("big.tar.gz"));
        makeArchive(archive, {entry(QStringLiteral("a"), QStringLiteral("file"), 0644, QString(100, QLatin1Char('a'))),
                              entry(QStringLiteral("b"), QStringLiteral("file"), 0644, QString(100, QLatin1Char('b')))});
        const QString into = m_dir->filePath(QStringLiteral("into"));
        QDir().mkpath(into);
        RuviArchive::Limits small;
        small.entryBytes = 99;
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError, RuviArchive::extract(archive, into, {}, small));
        RuviArchive::Limits total;
        total.totalBytes = 150;
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError, RuviArchive::extract(archive, into, {}, total));
        RuviArchive::Limits count;
        count.entries = 1;
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError, RuviArchive::extract(archive, into, {}, count));
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        RuviArchive::extract(archive, into);
        QCOMPARE(QFileInfo(into + QStringLiteral("/b")).size(), 100);

        QFile garbage(m_dir->filePath(QStringLiteral("garbage.tar.gz")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(5000, 'z'));
        garbage.close();
        // 5000 bytes of z are not a gzip stream, so extraction must fail with RuviRuntimeError
        // rather than some other error type.
        QVERIFY_THROWS_EXCEPTION(RuviRuntimeError, RuviArchive::extract(garbage.fileName(), into));
    }

    // The file callback fires once, reporting index 1 of 7 for the Python archive. The returned
    // interpreter sits under bootstrap/<digest>, the archive is cached under downloads/, and only
    // one request is made.
    void preparesTheVerifiedRuntimeOnce()
    {
        const QByteArray archive = makeArchive(m_dir->filePath(QStringLiteral("p.tar.gz")), pythonEntries());
        publish(archive);
        QList<std::pair<int, int>> files;
        int progressCalls = 0;
        const QString interpreter = test::waitFor(RuviBootstrap::prepare(
            m_root, m_resources, [&](std::optional<double>, const QString&) { ++progressCalls; },
            [&](int index, int total) { files.append({index, total}); }, {}, options()));
        const QString digest = sha256Hex(archive);
        QCOMPARE(interpreter, m_root + QStringLiteral("/bootstrap/") + digest + QStringLiteral("/python/bin/python3"));
        QVERIFY(QFileInfo(interpreter).isExecutable());
        QCOMPARE(files, (QList<std::pair<int, int>>{{1, 7}}));
        QVERIFY(progressCalls > 0);
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/downloads/") + digest + QStringLiteral(".tar.gz")));
        // 0x0077 selects the group and other bits of QFileDevice::Permissions, so downloads/ must
        // be accessible to its owner alone.
        QCOMPARE(QFileInfo(m_root + QStringLiteral("/downloads")).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(noStagingLeft());
        QCOMPARE(archiveRequests(), 1);

        // Present: returned at once, nothing fetched, nothing reported.
        files.clear();
        // Deleting the cache shows that a second call relies only on the unpacked runtime: it
        // returns the same path without recreating downloads/, reporting files or contacting the
        // server.
        QDir(m_root + QStringLiteral("/downloads")).removeRecursively();
        QCOMPARE(test::waitFor(RuviBootstrap::prepare(m_root, m_resources, {},
                                                      [&](int i, int t) { files.append({i, t}); }, {}, options())),
                 interpreter);
        QVERIFY(files.isEmpty());
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/downloads")));
        QCOMPARE(archiveRequests(), 1);
    }

    // A truncated file at the cache path must fail verification and be replaced by exactly one
    // download. After bootstrap/ is deleted, the now-valid cache is unpacked again with no second
    // request.
    void cachedArchiveIsReusedAndABrokenOneReplaced()
    {
        const QByteArray archive = makeArchive(m_dir->filePath(QStringLiteral("p.tar.gz")), pythonEntries());
        publish(archive);
        const QString digest = sha256Hex(archive);
        QDir().mkpath(m_root + QStringLiteral("/downloads"));
        QFile cached(m_root + QStringLiteral("/downloads/") + digest + QStringLiteral(".tar.gz"));
        QVERIFY(cached.open(QIODevice::WriteOnly));
        cached.write(archive.left(archive.size() / 2)); // truncated
        cached.close();
        QCOMPARE(failureOf(prepare()), QString());
        QCOMPARE(archiveRequests(), 1);

        QDir(m_root + QStringLiteral("/bootstrap")).removeRecursively();
        QCOMPARE(failureOf(prepare()), QString()); // unpacked again from the cache
        QCOMPARE(archiveRequests(), 1);
    }

    // The pinned digest is not the archive's, so the bytes never match. The error names the Python
    // runtime download, and neither downloads/ nor bootstrap/ receives anything.
    void wrongDigestNeverReachesTheCache()
    {
        const QByteArray archive = makeArchive(m_dir->filePath(QStringLiteral("p.tar.gz")), pythonEntries());
        publish(archive, QString(64, QLatin1Char('0')));
        const QString failure = failureOf(prepare());
        QVERIFY2(failure.startsWith(QStringLiteral("Download failed: Python runtime")), qPrintable(failure));
        QCOMPARE(filesBelow(m_root + QStringLiteral("/downloads")), QStringList());
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/bootstrap")));
    }

    // One traversal entry makes the whole archive fail. No staging folder and no digest folder
    // remain, and no file named escaped exists anywhere under the temporary folder.
    void traversalArchiveIsRefusedWhole()
    {
        QJsonArray entries = pythonEntries();
        entries.append(entry(QStringLiteral("python/../../../escaped.txt")));
        const QByteArray archive = makeArchive(m_dir->filePath(QStringLiteral("p.tar.gz")), entries);
        publish(archive);
        QCOMPARE(failureOf(prepare()), ruvi(Code::installationFailed));
        QVERIFY(noStagingLeft());
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/bootstrap/") + sha256Hex(archive)));
        QCOMPARE(filesBelow(m_dir->path()).filter(QStringLiteral("escaped")), QStringList());
    }

    // A well-formed archive without python/bin/python3 fails installation even though its download
    // verified.
    void archiveWithoutPythonIsRefused()
    {
        const QByteArray archive = makeArchive(m_dir->filePath(QStringLiteral("p.tar.gz")),
                                               {entry(QStringLiteral("other/bin/python3"), QStringLiteral("file"), 0755)});
        publish(archive);
        QCOMPARE(failureOf(prepare()), ruvi(Code::installationFailed));
        QVERIFY(noStagingLeft());
        // The archive itself was right: it stays cached.
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/downloads/") + sha256Hex(archive) + QStringLiteral(".tar.gz")));
    }

    // The server sends 100 bytes of the declared length and then stalls, so the download is still
    // running when the token is cancelled after 300 ms. The run must report cancelled and leave no
    // partial file in downloads/ and no bootstrap/ folder.
    void cancellationStopsTheDownload()
    {
        const QByteArray archive = makeArchive(m_dir->filePath(QStringLiteral("p.tar.gz")), pythonEntries());
        m_server->route("GET", QStringLiteral("/python.tar.gz"), [archive](const HttpRequest&) {
            HttpResponse response;
            response.contentLength = archive.size();
            response.body = {HttpStep::send(archive.left(100)), HttpStep::stall()};
            return response;
        });
        writePins(sha256Hex(archive), m_server->localhostUrl(QStringLiteral("/python.tar.gz")).toString());
        CancelToken token;
        QTimer::singleShot(300, [token]() mutable { token.cancel(); });
        QCOMPARE(failureOf(prepare(token)), QStringLiteral("cancelled"));
        QCOMPARE(filesBelow(m_root + QStringLiteral("/downloads")), QStringList());
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/bootstrap")));
    }

    // Before any pins.json exists the failure is a system error. Pins with 500 wheels and 499
    // models total 1001 files, so prepare fails with installationFailed.
    void missingPinsIsAFileError()
    {
        QVERIFY(failureOf(prepare()).startsWith(QStringLiteral("system: ")));
        writePins(QString(64, QLatin1Char('a')), QStringLiteral("https://example.org/p.tar.gz"), 500, 499);
        QCOMPARE(failureOf(prepare()), ruvi(Code::installationFailed));
    }
};

QTEST_GUILESS_MAIN(TestRuviBootstrap)
#include "tst_ruvibootstrap.moc"
