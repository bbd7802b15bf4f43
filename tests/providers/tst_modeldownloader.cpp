/*
 * Tests ModelDownloader::download end to end against a TestHttpServer over HTTPS whose routes each
 * test sets. It checks the destination, any leftover *.download files, the requests the server
 * saw, and the progress reports gathered by recorder(). init() gives each test a fresh server,
 * directory, report list and patterned content whose SHA-256 is the digest every item expects, so
 * a route serving other bytes fails verification. run() turns the end of a task into "",
 * "cancelled" or the error sentence. The last test drives ModelDownloadObserver directly on a
 * manual clock.
 */
#include "core/L10n.h"
#include "core/SidekinError.h"
#include "providers/ModelDownloadObserver.h"
#include "providers/ModelDownloader.h"
#include "support/CancelledError.h"
#include "support/DebugLogText.h"
#include "support/LocalModelFixtures.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace cw;
using namespace cw::test;

namespace {

// Deterministic bytes computed from each index, so any misplaced or missing range changes the
// digest.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    return bytes;
}

// One progress callback; fraction is empty when no share of the total can be given.
struct Report {
    std::optional<double> fraction;
    QString text;
};

} // namespace

// Downloads run against a real HTTPS server on loopback that misbehaves the ways model
// hosts do. The rules that matter: nothing reaches the destination without the right
// digest, a broken transfer continues where it stopped, and a cancelled download leaves
// nothing behind.
class ModelDownloaderTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<Report> m_reports;
    QByteArray m_content;

    // item({a, b}) makes b the url and a its only mirror, so a is requested first; every report
    // names "encoder.int8.onnx".
    ModelDownload item(const QList<QUrl>& sources) const
    {
        // The first source is the primary address; the others are mirrors tried before it.
        ModelDownload d{sources.last(), sha256Hex(m_content), "encoder.int8.onnx", std::nullopt, std::nullopt, false,
                        sources.mid(0, sources.size() - 1)};
        return d;
    }

    // The network factory comes from TestCertificates, no distribution base is offered, and the
    // clock can be replaced by a manual one.
    ModelDownloader::Options options(std::shared_ptr<Clock> clock = Clock::system()) const
    {
        ModelDownloader::Options o;
        o.makeNetwork = [] { return TestCertificates::shared().makeNetworkAccessManager(); };
        o.distributionBase = [] { return std::optional<QUrl>(); };
        o.clock = std::move(clock);
        return o;
    }

    ModelDownloader::Progress recorder()
    {
        return [this](std::optional<double> fraction, const QString& text) { m_reports << Report{fraction, text}; };
    }

    QString destination() const { return m_dir->path() + "/encoder.int8.onnx"; }

    // Any *.download file left in the directory, hidden ones included; an empty list means the
    // downloader cleaned up.
    QStringList leftovers() const { return QDir(m_dir->path()).entryList({"*.download"}, QDir::Files | QDir::Hidden); }

    // Counts requests by path alone, whatever their headers.
    int requestsTo(const QString& path) const
    {
        int n = 0;
        for (const HttpRequest& r : m_server->requests())
            n += r.path == path;
        return n;
    }

    // "" when the download succeeded, "cancelled", or the SidekinError sentence.
    QString run(QCoro::Task<> task)
    {
        try {
            cw::test::waitFor(std::move(task));
            return {};
        } catch (const CancelledError&) {
            return QStringLiteral("cancelled");
        } catch (const SidekinError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString())); }

    void init()
    {
        m_server = std::make_unique<TestHttpServer>(TestHttpServer::Scheme::Https);
        QVERIFY2(m_server->isListening(), qPrintable(m_server->errorString()));
        m_dir = std::make_unique<QTemporaryDir>();
        m_reports.clear();
        // 3 MiB plus 123 bytes, i.e. 3,145,851 bytes, which the reports show as "3.1 MB".
        m_content = patternBytes(3 * 1024 * 1024 + 123);
    }

    void deliversAVerifiedFile()
    {
        const QByteArray content = m_content;
        m_server->route("GET", "/file", [content](const HttpRequest& r) { return HttpResponse::byteRange(r, content); });
        m_server->route("GET", "/moved", HttpResponse::redirect(m_server->url("/file")));
        // The only source redirects; the file must arrive verified, with mode 0600, uncompressed
        // transfer requested, and reports running from 0 to "verified".
        QCOMPARE(run(ModelDownloader::download(item({m_server->url("/moved")}), destination(), recorder(), {}, options())),
                 QString());
        QCOMPARE(readBytes(destination()), m_content);
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(destination()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QVERIFY(leftovers().isEmpty());
        QCOMPARE(m_server->requests().last().header("accept-encoding"), QByteArray("identity"));
        QCOMPARE(m_reports.first().text, QStringLiteral("encoder.int8.onnx · 127.0.0.1 · 0.0 MB · 0.0 MB/s"));
        QCOMPARE(m_reports.first().fraction, std::optional<double>(0.0));
        QCOMPARE(m_reports.last().text, QStringLiteral("encoder.int8.onnx · 127.0.0.1 · verified"));
        QCOMPARE(m_reports.last().fraction, std::optional<double>(1.0));
        // The transfer's own last report (all bytes, fraction 1) is never throttled away.
        const Report& lastTransfer = m_reports[m_reports.size() - 2];
        QCOMPARE(lastTransfer.fraction, std::optional<double>(1.0));
        QVERIFY2(lastTransfer.text.startsWith("encoder.int8.onnx · 127.0.0.1 · 3.1 MB · "), qPrintable(lastTransfer.text));
    }

    void badSourcesAreSkipped_data()
    {
        QTest::addColumn<QString>("kind");
        // The mirror answers wrongly in one of three ways: a 404 page, an HTML page with status
        // 200, or 206 partial content to a request that asked for no range.
        QTest::newRow("404") << "404";
        QTest::newRow("html page with status 200") << "html";
        QTest::newRow("partial content to a plain request") << "206";
    }

    void badSourcesAreSkipped()
    {
        QFETCH(QString, kind);
        const QByteArray content = m_content;
        m_server->route("GET", "/good", [content](const HttpRequest& r) { return HttpResponse::byteRange(r, content); });
        m_server->route("GET", "/bad", [kind, content](const HttpRequest&) {
            if (kind == "404")
                return HttpResponse::text(404, "<html>Not Found</html>", "text/html");
            if (kind == "html")
                return HttpResponse::text(200, "<html><body>Please sign in</body></html>", "text/html");
            HttpResponse partial = HttpResponse::text(206, content.left(100), "application/octet-stream");
            partial.setHeader("Content-Range", "bytes 0-99/" + QByteArray::number(content.size()));
            return partial;
        });
        const QUrl bad = m_server->url("/bad");
        // The good source uses localhost, so its reports name a different host from the bad one.
        const QUrl good = m_server->localhostUrl("/good");
        QCOMPARE(run(ModelDownloader::download(item({bad, good}), destination(), recorder(), {}, options())), QString());
        QCOMPARE(readBytes(destination()), m_content);
        QCOMPARE(requestsTo("/bad"), 1); // a rejected answer is not asked again
        QVERIFY(leftovers().isEmpty());
        QStringList texts;
        for (const Report& r : m_reports)
            if (r.text.contains("failed") || r.text.endsWith("0.0 MB · 0.0 MB/s"))
                texts << r.text;
        QCOMPARE(texts, (QStringList{"encoder.int8.onnx · 127.0.0.1 · 0.0 MB · 0.0 MB/s",
                                     "encoder.int8.onnx · 127.0.0.1 failed; trying next source",
                                     "encoder.int8.onnx · localhost · 0.0 MB · 0.0 MB/s"}));
    }

    void whenEverySourceFailsTheLastOneIsReported()
    {
        m_server->route("GET", "/a", HttpResponse::text(404, "no"));
        m_server->route("GET", "/b", HttpResponse::text(200, "<html>wrong file</html>"));
        const QString result =
            run(ModelDownloader::download(item({m_server->url("/a"), m_server->localhostUrl("/b")}), destination(),
                                          recorder(), {}, options()));
        // Both sources fail and only the last one's reason is raised: the HTML page at localhost
        // failed verification, while the earlier 404 is not mentioned.
        QCOMPARE(result, QStringLiteral("Download failed: encoder.int8.onnx (localhost). Model verification failed. "
                                        "Download it again; the previous model was preserved."));
        QCOMPARE(m_reports.last().text, QStringLiteral("encoder.int8.onnx · localhost failed; trying next source"));
        QVERIFY(!m_reports.last().fraction);
        QVERIFY(!QFileInfo::exists(destination()));
        QVERIFY(leftovers().isEmpty());

        m_reports.clear();
        // With the 404 as the only source, the reason is the HTTP failure instead.
        QCOMPARE(run(ModelDownloader::download(item({m_server->url("/a")}), destination(), recorder(), {}, options())),
                 QStringLiteral("Download failed: encoder.int8.onnx (127.0.0.1). HTTP download failed: 127.0.0.1"));
    }

    void brokenTransfersResume_data()
    {
        QTest::addColumn<QString>("second"); // how the server answers the continuation
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("continued with 206") << "range" << true;
        QTest::newRow("server ignores the range") << "ignore" << true;
        QTest::newRow("dropped again") << "drop" << false;
        // The digest grows while the bytes arrive: it must cover the kept part and the rest.
        QTest::newRow("rest of another file") << "changed" << false;
    }

    void brokenTransfersResume()
    {
        QFETCH(QString, second);
        QFETCH(bool, succeeds);
        const QByteArray content = m_content;
        // Each source gets one continuation: the first request stops after 1,200,000 bytes and the
        // second asks for "bytes=1200000-". If that fails too, or brings bytes whose digest does
        // not match, /next is used.
        const qint64 cut = 1200000;
        QByteArray changed = content;
        changed[changed.size() - 1] = char(changed.at(changed.size() - 1) ^ 0x5a);
        m_server->route("GET", "/file", [content, changed, second, cut](const HttpRequest& r) {
            RangeOptions o;
            // Without a range header the transfer is cut at 1,200,000 bytes; in "drop" the
            // continuation is cut there as well.
            if (!r.hasHeader("range") || second == "drop")
                o.dropAfter = cut;
            // "ignore" answers the continuation with the whole file, and the download must still
            // end with exactly the right bytes.
            o.ignoreRange = second == "ignore";
            // "changed" differs only in its last byte, and only in the continuation.
            return HttpResponse::byteRange(r, second == "changed" && r.hasHeader("range") ? changed : content, o);
        });
        m_server->route("GET", "/next", [content](const HttpRequest& r) { return HttpResponse::byteRange(r, content); });
        const QList<QUrl> sources{m_server->url("/file"), m_server->localhostUrl("/next")};
        QCOMPARE(run(ModelDownloader::download(item(sources), destination(), recorder(), {}, options())), QString());
        QCOMPARE(readBytes(destination()), m_content);
        QCOMPARE(requestsTo("/file"), 2);
        const HttpRequest continuation = m_server->requests()[1];
        QCOMPARE(continuation.header("range"), "bytes=" + QByteArray::number(cut) + '-');
        QCOMPARE(requestsTo("/next"), succeeds ? 0 : 1);
        QVERIFY(leftovers().isEmpty());
    }

    void noContentLengthGivesNoFraction()
    {
        auto clock = std::make_shared<ManualClock>();
        const QByteArray content = m_content.left(700000);
        m_content = content;
        m_server->route("GET", "/file", [content](const HttpRequest&) {
            HttpResponse response;
            response.framing = HttpResponse::Framing::UntilClose;
            response.headers = {{"Content-Type", "application/octet-stream"}};
            // No length is sent: the body ends when the connection closes, with a hold between its
            // two parts.
            response.body = {HttpStep::send(content.left(500000)), HttpStep::hold("rest"), HttpStep::send(content.mid(500000))};
            return response;
        });
        auto task = ModelDownloader::download(item({m_server->url("/file")}), destination(), recorder(), {}, options(clock));
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTest::qWait(50); // the first half arrives while the clock stands still: no report yet
        // A second later the rest is released, so reports are due while the total stays unknown.
        clock->advance(1000);
        m_server->release("rest");
        QCOMPARE(run(std::move(task)), QString());
        QCOMPARE(readBytes(destination()), content);
        QList<Report> transfer;
        // Keeps only transfer reports, dropping the start line and the verified line; each must
        // lack a fraction yet still show a size.
        for (const Report& r : m_reports)
            if (!r.text.endsWith("0.0 MB · 0.0 MB/s") && !r.text.endsWith("verified"))
                transfer << r;
        QVERIFY(!transfer.isEmpty());
        for (const Report& r : transfer) {
            QVERIFY2(!r.fraction, qPrintable(r.text));
            QVERIFY2(r.text.contains(" MB · "), qPrintable(r.text));
        }
    }

    void aStalledTransferTimesOutAndIsRetriedOnce()
    {
        auto clock = std::make_shared<ManualClock>();
        const QByteArray content = m_content;
        m_server->route("GET", "/file", [content](const HttpRequest& r) {
            if (r.hasHeader("range"))
                return HttpResponse::silence();
            HttpResponse response;
            response.headers = {{"Content-Type", "application/octet-stream"}};
            response.contentLength = content.size();
            response.body = {HttpStep::send(content.left(100000)), HttpStep::stall()};
            return response;
        });
        auto task = ModelDownloader::download(item({m_server->url("/file")}), destination(), recorder(), {}, options(clock));
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTest::qWait(50);
        // 29 seconds of silence is not yet idle enough to give up on the request.
        clock->advance(29000);
        QTest::qWait(20);
        QCOMPARE(m_server->requests().size(), 1); // not idle long enough yet
        // The 30th second triggers the single retry, which resumes from byte 100000.
        clock->advance(1000);
        QTRY_COMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests()[1].header("range"), QByteArray("bytes=100000-"));
        QTest::qWait(20);
        // The retry gets silence; another 30 seconds fail the download with the timeout sentence.
        clock->advance(30000);
        QCOMPARE(run(std::move(task)),
                 QStringLiteral("Download failed: encoder.int8.onnx (127.0.0.1). The request timed out."));
        QVERIFY(leftovers().isEmpty());
        QVERIFY(!QFileInfo::exists(destination()));
    }

    void cancellingMidFileLeavesNothing()
    {
        const QByteArray content = m_content;
        m_server->route("GET", "/file", [content](const HttpRequest&) {
            HttpResponse response;
            response.contentLength = content.size();
            response.body = {HttpStep::send(content.left(200000)), HttpStep::stall()};
            return response;
        });
        m_server->route("GET", "/next", [content](const HttpRequest& r) { return HttpResponse::byteRange(r, content); });
        CancelToken token;
        auto task = ModelDownloader::download(item({m_server->url("/file"), m_server->url("/next")}), destination(),
                                              recorder(), token, options());
        QTRY_COMPARE(m_server->requests().size(), 1);
        // Waits until the partial file holds some bytes, so the cancel lands mid-file.
        QTRY_VERIFY(!leftovers().isEmpty() && QFileInfo(m_dir->filePath(leftovers().first())).size() > 0);
        token.cancel();
        QCOMPARE(run(std::move(task)), QStringLiteral("cancelled"));
        // Cancelling ends the whole download: the partial file is removed, the remaining source
        // /next is never tried, and the server sees its connection closed once.
        QVERIFY(leftovers().isEmpty());
        QVERIFY(!QFileInfo::exists(destination()));
        QCOMPARE(requestsTo("/next"), 0);
        QTRY_COMPARE(m_server->clientClosedCount(), 1);
    }

    // Bytes are written on a thread of their own: a write that fails there still ends the
    // source with the system's reason, and leaves nothing behind.
    void aFileThatCannotBeWrittenFailsTheSource()
    {
        const QByteArray content = m_content;
        m_server->route("GET", "/file", [content](const HttpRequest& r) { return HttpResponse::byteRange(r, content); });
        // Files of this process may grow to 1 MiB only; past it, a write fails with EFBIG.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = 1024 * 1024;
        // SIGXFSZ ends the process by default; ignoring it makes the oversize write fail with
        // EFBIG instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const QString result =
            run(ModelDownloader::download(item({m_server->url("/file")}), destination(), recorder(), {}, options()));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        QCOMPARE(result, QStringLiteral("Download failed: encoder.int8.onnx (127.0.0.1). "
                                        "The file “encoder.int8.onnx” could not be saved (too large)."));
        // L10n::text translates the same sentence into Simplified Chinese.
        QCOMPARE(L10n::text(result, AppLanguage::simplifiedChinese),
                 QStringLiteral("下载失败：encoder.int8.onnx（127.0.0.1）。无法保存文件“encoder.int8.onnx”（文件过大）。"));
        QVERIFY(!QFileInfo::exists(destination()));
        QVERIFY(leftovers().isEmpty());
        // The system's own wording for EFBIG goes to the debug log.
        QVERIFY(debugLogText().contains(QString::fromLocal8Bit(std::strerror(EFBIG))));
    }

    // Why the last source failed is said in the program's words, which read in Chinese too;
    // Qt's English words for it go to the debug log.
    void failuresReadInTheProgramsOwnWords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("logged");
        // Each row also gives, in "logged", the text the debug log must hold.
        QTest::newRow("nothing listens")
            << "refused" << "Could not connect to the server." << "无法连接到服务器。"
            << "model.download_failed 127.0.0.1: Connection refused";
        QTest::newRow("certificate not trusted")
            << "untrusted" << "An SSL error has occurred and a secure connection to the server cannot be made."
            << "发生 SSL 错误，无法与服务器建立安全连接。" << "model.download_failed 127.0.0.1: SSL handshake failed";
        QTest::newRow("destination taken")
            << "taken" << "The file “encoder.int8.onnx” could not be saved." << "无法保存文件“encoder.int8.onnx”。"
            << "file.error saved: Destination file exists";
    }

    void failuresReadInTheProgramsOwnWords()
    {
        QFETCH(QString, kind);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QFETCH(QString, logged);
        const QByteArray content = m_content;
        m_server->route("GET", "/file", [content](const HttpRequest& r) { return HttpResponse::byteRange(r, content); });
        QUrl source = m_server->url("/file");
        ModelDownloader::Options o = options();
        if (kind == "refused") {
            // A port that was free a moment ago.
            TestHttpServer closed(TestHttpServer::Scheme::Https);
            source = closed.url("/file");
        } else if (kind == "untrusted") {
            // A plain manager lacks the test certificate setup, so the handshake fails.
            o.makeNetwork = [] { return std::make_unique<QNetworkAccessManager>(); };
        } else {
            // A file already at the destination fails the save and must be left untouched.
            QVERIFY(writeBytes(destination(), "the user's own file"));
        }
        const QString result = run(ModelDownloader::download(item({source}), destination(), recorder(), {}, o));
        QCOMPARE(result, QStringLiteral("Download failed: encoder.int8.onnx (127.0.0.1). ") + english);
        QCOMPARE(L10n::text(result, AppLanguage::simplifiedChinese),
                 QStringLiteral("下载失败：encoder.int8.onnx（127.0.0.1）。") + chinese);
        QVERIFY2(debugLogText().contains(logged), qPrintable(debugLogText().right(800)));
        QVERIFY(leftovers().isEmpty());
        if (kind == "taken")
            QCOMPARE(readBytes(destination()), QByteArray("the user's own file"));
    }

    void theShippedVocabularyNeedsNoNetwork()
    {
        const QByteArray vocabulary = "▁THE -1.0\n▁A -2.0\n";
        // The vocabulary is found under resourcesDirectory at LocalRuntime/zipformer-bpe.vocab and
        // copied without any request.
        QVERIFY(writeBytes(m_dir->path() + "/resources/LocalRuntime/zipformer-bpe.vocab", vocabulary));
        ModelDownload bpe = ModelDownload::zipBPE();
        bpe.url = m_server->url("/bpe.vocab");
        bpe.sha256 = sha256Hex(vocabulary);
        ModelDownloader::Options o = options();
        o.resourcesDirectory = m_dir->path() + "/resources";
        QCOMPARE(run(ModelDownloader::download(bpe, destination(), recorder(), {}, o)), QString());
        QCOMPARE(readBytes(destination()), vocabulary);
        QCOMPARE(m_server->requests().size(), 0);
        // A single report, "verified" with fraction 1, stands for the whole copy.
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports.first().text, QStringLiteral("zipformer-bpe.vocab · verified"));
        QCOMPARE(m_reports.first().fraction, std::optional<double>(1.0));

        // A damaged copy is refused at once, without trying the network.
        QFile::remove(destination());
        bpe.sha256 = sha256Hex("other");
        // A copy that fails its digest is refused with kModelVerificationFailed, and the network
        // is not tried.
        QCOMPARE(run(ModelDownloader::download(bpe, destination(), recorder(), {}, o)), kModelVerificationFailed);
        QCOMPARE(m_server->requests().size(), 0);
        QVERIFY(!QFileInfo::exists(destination()));
    }

    void progressIsThrottledAndFormatted()
    {
        auto clock = std::make_shared<ManualClock>();
        QList<Report> reports;
        ModelDownloadObserver observer([&](std::optional<double> f, const QString& t) { reports << Report{f, t}; }, clock);
        observer.begin();
        clock->advance(100);
        // 100 ms after begin falls within the 0.2 second throttle, so nothing is reported.
        observer.didWrite(5000, 1000000);
        QCOMPARE(reports.size(), 0); // within 0.2 s
        clock->advance(900);
        observer.didWrite(50000, 1000000);
        // At 1 s, 50000 bytes of 1000000 give fraction 0.05 and "0.1 MB" at 50 KB/s.
        QCOMPARE(reports.last().text, QStringLiteral("0.1 MB · 50 KB/s"));
        QCOMPARE(reports.last().fraction, std::optional<double>(0.05));
        clock->advance(1000);
        observer.didWrite(200000, 1000000);
        // Speed uses the bytes since the previous report over the time since it: 150000 bytes in
        // one second gives 0.15 MB/s, not the 0.1 MB/s average.
        QCOMPARE(reports.last().text, QStringLiteral("0.2 MB · 0.15 MB/s"));
        clock->advance(10);
        // Only 10 ms later, but every byte is in, so it is reported despite the throttle.
        observer.didWrite(1000000, 1000000); // the last bytes are always reported
        QCOMPARE(reports.size(), 3);
        QCOMPARE(reports.last().fraction, std::optional<double>(1.0));
        clock->advance(500);
        // A total of 0 means the size is unknown, so no fraction is given.
        observer.didWrite(1200000, 0);
        QVERIFY(!reports.last().fraction);
        // Zero bytes in zero time formats as "0.0 MB · 0 KB/s".
        QCOMPARE(ModelDownloadObserver::transferDetail(0, 0), QStringLiteral("0.0 MB · 0 KB/s"));
    }
};

QTEST_GUILESS_MAIN(ModelDownloaderTest)
#include "tst_modeldownloader.moc"
