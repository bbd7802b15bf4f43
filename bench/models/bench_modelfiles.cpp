// Figures for the local-model files:
// - verify: SHA-256 of a 634,553,760-byte file (the bge model's size) in 1 MiB reads, the way
//   every self-check checks a model, against `openssl dgst -sha256` on the same file as peer
//   (and Qt's own portable hashing, for reference). The file is written just before, so it
//   is read from the page cache: this is the hashing cost, not the disk's.
// - download: one 256 MiB model file from a loopback HTTPS server through ModelDownloader
//   (TLS, writing the partial file, progress, the digest check and the final move), against
//   plain GETs of the same file from the same server in the same run, each over a connection
//   of its own as every download has: Qt's network access doing nothing but discarding the
//   bytes, and curl writing to /dev/null. `ratio` is the downloader's speed over the faster
//   peer's (goal: at least 0.8); the three take turns within each iteration. The server runs
//   on a thread of its own and streams the file as the connection takes it, so its cost is
//   the same for all three and stays out of the client's threads.
#include "core/ModelDownload.h"
#include "providers/ModelDownloader.h"
#include "support/LocalModelFixtures.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/WaitFor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>

using namespace cw;

namespace {

constexpr qint64 kModelBytes = 634553760;
constexpr qint64 kDownloadBytes = 256ll * 1024 * 1024;

QByteArray noise(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937_64 random(42);
    auto* words = reinterpret_cast<quint64*>(bytes.data());
    for (qint64 i = 0; i < size / 8; ++i)
        words[i] = random();
    return bytes;
}

struct ModelFile {
    QTemporaryDir dir;
    QString path;
    ModelDownload download;

    ModelFile()
    {
        path = dir.filePath("bge-m3-Q8_0.gguf");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray block = noise(1 << 20);
        qint64 written = 0;
        while (written < kModelBytes) {
            const qint64 n = std::min<qint64>(block.size(), kModelBytes - written);
            file.write(block.constData(), n);
            written += n;
        }
        file.close();
        download = ModelDownload::bge();
        download.sha256 = ModelDownload::sha256OfFile(path);
    }
    static std::unique_ptr<ModelFile>& instance()
    {
        static std::unique_ptr<ModelFile> file;
        return file;
    }
    static ModelFile& shared()
    {
        if (!instance())
            instance() = std::make_unique<ModelFile>();
        return *instance();
    }
};

void BM_VerifyModelFile(benchmark::State& state)
{
    ModelFile& file = ModelFile::shared();
    for (auto _ : state)
        file.download.verify(file.path);
    state.SetBytesProcessed(state.iterations() * kModelBytes);
}
BENCHMARK(BM_VerifyModelFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_QtDeviceHashPeer(benchmark::State& state)
{
    ModelFile& file = ModelFile::shared();
    for (auto _ : state) {
        QFile device(file.path);
        device.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&device);
        benchmark::DoNotOptimize(hash.result());
    }
    state.SetBytesProcessed(state.iterations() * kModelBytes);
}
BENCHMARK(BM_QtDeviceHashPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpensslDgstPeer(benchmark::State& state)
{
    ModelFile& file = ModelFile::shared();
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty()) {
        state.SkipWithError("openssl is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.start(openssl, {"dgst", "-sha256", file.path});
        if (!process.waitForFinished(120000) || process.exitCode() != 0
            || !process.readAllStandardOutput().trimmed().endsWith(file.download.sha256.toLatin1())) {
            state.SkipWithError("openssl dgst failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kModelBytes);
}
BENCHMARK(BM_OpensslDgstPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Serves one file over HTTPS from a thread of its own, as a server elsewhere would: its work
// takes no time from the client's threads, and costs the same whichever client asks. Each
// connection gets one response, written at most kAhead bytes ahead of what the network has
// taken. (Handing TLS the whole body in one write makes buffering it, before the first byte
// leaves, the bulk of a transfer's time: then the figures measure the server.)
class FileServer {
public:
    explicit FileServer(QByteArray content) : m_content(std::move(content))
    {
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(m_context, [this] {
            auto* listener = new test::LoopbackTcpServer(true, m_context);
            m_error = listener->start();
            m_port = listener->serverPort();
            QObject::connect(listener, &test::LoopbackTcpServer::socketReady, m_context,
                             [this](QTcpSocket* socket) { serve(socket); });
        }, Qt::BlockingQueuedConnection);
    }
    ~FileServer()
    {
        m_thread.quit();
        m_thread.wait();
    }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    QString errorString() const { return m_error; }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/model.bin").arg(m_port)); }

private:
    static constexpr qint64 kAhead = 1024 * 1024;
    static constexpr qint64 kPiece = 64 * 1024;

    struct Exchange {
        QByteArray request;
        qint64 sent = -1; // body bytes written; -1 before the response
        bool closing = false;
    };

    void serve(QTcpSocket* plain)
    {
        auto* socket = qobject_cast<QSslSocket*>(plain);
        socket->setParent(m_context);
        auto exchange = std::make_shared<Exchange>();
        const auto pump = [this, socket, exchange] {
            if (exchange->sent < 0)
                return;
            const auto unsent = [socket] { return socket->bytesToWrite() + socket->encryptedBytesToWrite(); };
            while (exchange->sent < m_content.size() && unsent() < kAhead) {
                const qint64 piece = std::min(kPiece, m_content.size() - exchange->sent);
                socket->write(m_content.constData() + exchange->sent, piece);
                exchange->sent += piece;
            }
            if (exchange->sent == m_content.size() && unsent() == 0 && !exchange->closing) {
                exchange->closing = true;
                socket->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        const auto onRequest = [socket, exchange, pump, this] {
            exchange->request += socket->readAll();
            if (exchange->sent >= 0 || !exchange->request.contains("\r\n\r\n"))
                return;
            if (!exchange->request.startsWith("GET /model.bin ")) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                exchange->sent = m_content.size();
                return;
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(m_content.size()) + "\r\nConnection: close\r\n\r\n");
            exchange->sent = 0;
            pump();
        };
        QObject::connect(socket, &QIODevice::readyRead, socket, onRequest);
        // The request may have come with the end of the handshake.
        QMetaObject::invokeMethod(socket, onRequest, Qt::QueuedConnection);
    }

    const QByteArray m_content;
    QThread m_thread;
    QObject* m_context = new QObject;
    QString m_error;
    quint16 m_port = 0;
};

struct Server {
    QByteArray content = noise(kDownloadBytes);
    QString sha256 = test::sha256Hex(content);
    FileServer server{content};
    static std::unique_ptr<Server>& instance()
    {
        static std::unique_ptr<Server> s;
        return s;
    }
    static Server& shared()
    {
        if (!instance())
            instance() = std::make_unique<Server>();
        return *instance();
    }
};

double seconds(const std::function<bool()>& transfer, bool& ok)
{
    QElapsedTimer timer;
    timer.start();
    ok = transfer() && ok;
    return double(timer.nsecsElapsed()) / 1e9;
}

bool downloaderGet(Server& s, const QString& destination)
{
    ModelDownload item{s.server.url(), s.sha256, "model.bin", std::nullopt, std::nullopt, false, {}};
    ModelDownloader::Options options;
    options.makeNetwork = [] { return test::TestCertificates::shared().makeNetworkAccessManager(); };
    options.distributionBase = [] { return std::optional<QUrl>(); };
    try {
        test::waitFor(ModelDownloader::download(item, destination, {}, {}, options));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
    return QFileInfo(destination).size() == kDownloadBytes;
}

// A new manager, so a new connection, that only counts and discards what arrives.
bool qtGet(Server& s)
{
    auto network = test::TestCertificates::shared().makeNetworkAccessManager();
    QNetworkRequest request(s.server.url());
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    qint64 received = 0;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll().size(); });
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    received += reply->readAll().size();
    return received == kDownloadBytes;
}

bool curlGet(Server& s, const QString& curl)
{
    QProcess process;
    process.start(curl, {"--silent", "--show-error", "--output", "/dev/null", "--write-out", "%{size_download}",
                         "--cacert", test::TestCertificates::shared().caCertificatePath(), "--header",
                         "Accept-Encoding: identity", s.server.url().toString()});
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
           && process.readAllStandardOutput().trimmed().toLongLong() == kDownloadBytes;
}

void BM_LoopbackDownloadAgainstPlainGets(benchmark::State& state)
{
    Server& s = Server::shared();
    if (!s.server.errorString().isEmpty()) {
        state.SkipWithError(qPrintable(s.server.errorString()));
        return;
    }
    const QString curl = QStandardPaths::findExecutable("curl");
    double downloader = 0, qt = 0, viaCurl = 0;
    bool ok = true;
    for (auto _ : state) {
        // Removing the downloaded file is no part of the download.
        const QTemporaryDir dir;
        downloader += seconds([&] { return downloaderGet(s, dir.filePath("model.bin")); }, ok);
        QFile::remove(dir.filePath("model.bin"));
        qt += seconds([&] { return qtGet(s); }, ok);
        if (!curl.isEmpty())
            viaCurl += seconds([&] { return curlGet(s, curl); }, ok);
    }
    if (!ok) {
        state.SkipWithError("a transfer failed or came short");
        return;
    }
    const double megabytes = double(state.iterations()) * double(kDownloadBytes) / 1e6;
    const double fastestPeer = std::max(megabytes / qt, curl.isEmpty() ? 0.0 : megabytes / viaCurl);
    state.counters["downloader_MBps"] = megabytes / downloader;
    state.counters["qt_get_MBps"] = megabytes / qt;
    if (!curl.isEmpty())
        state.counters["curl_MBps"] = megabytes / viaCurl;
    state.counters["ratio"] = megabytes / downloader / fastestPeer;
    if (curl.isEmpty())
        state.SetLabel("curl is not installed: Qt's GET is the only peer");
}
BENCHMARK(BM_LoopbackDownloadAgainstPlainGets)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server and the 635 MB file go while the application still exists.
    Server::instance().reset();
    ModelFile::instance().reset();
    return 0;
}
