#include "providers/ModelDownloader.h"

#include "core/LocalModelInstaller.h"
#include "core/ModelDistribution.h"
#include "core/Sha256.h"
#include "core/SidekinError.h"
#include "providers/ModelDownloadObserver.h"
#include "support/CancelledError.h"
#include "support/Detached.h"
#include "support/SystemError.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace cw {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// The hashing thread is woken once per this many bytes written (and for the digest), not per
// network chunk (16 KiB TLS records): a wake per chunk, each for a small read-back and hash,
// held a transfer to about half a plain GET's speed.
constexpr qint64 kHashWakeBytes = 1024 * 1024;

// Hashes a file that is being written, on a thread of its own: it reads each block back
// from the page cache right behind the writer, so the thread that receives the bytes (the
// GUI thread) never computes the digest, and the digest is ready when the last byte is.
class FollowingHasher {
public:
    explicit FollowingHasher(QString path) : m_path(std::move(path)), m_thread([this] { run(); }) {}
    ~FollowingHasher()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    FollowingHasher(const FollowingHasher&) = delete;
    FollowingHasher& operator=(const FollowingHasher&) = delete;

    // The file now holds `size` bytes.
    void grew(qint64 size)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_size = size;
        }
        m_changed.notify_all();
    }
    // Hashes again from the first byte; the file now holds `size` bytes.
    void restart(qint64 size)
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_generation;
            m_size = size;
            m_hashed = 0;
            m_error.clear();
        }
        m_changed.notify_all();
    }
    // Waits until all `size` bytes are hashed; throws SystemError when the file could not
    // be read back.
    QCoro::Task<QString> digest(qint64 size)
    {
        grew(size);
        QCoro::Task<QString> waiting = runDetached([this, size] {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return !m_error.isEmpty() || (m_hashedGeneration == m_generation && m_hashed >= size && !m_busy);
            });
            if (!m_error.isEmpty())
                throw SystemError(m_error);
            return m_hash.hexResult();
        });
        co_return co_await std::move(waiting);
    }

private:
    void run()
    {
        QFile file(m_path);
        const bool opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] {
                return m_stopping || m_hashedGeneration != m_generation || (m_error.isEmpty() && m_hashed < m_size);
            });
            if (m_stopping)
                return;
            if (m_hashedGeneration != m_generation) {
                m_hash.reset();
                m_hashedGeneration = m_generation;
                m_changed.notify_all();
                continue;
            }
            if (!opened) {
                m_error = file.errorString();
                m_changed.notify_all();
                continue;
            }
            const quint64 generation = m_generation;
            const qint64 from = m_hashed;
            const qint64 length = std::min<qint64>(block.size(), m_size - from);
            m_busy = true;
            lock.unlock();
            const qint64 read = file.seek(from) ? file.read(block.data(), length) : -1;
            if (read > 0)
                m_hash.addData(QByteArrayView(block.constData(), read));
            lock.lock();
            m_busy = false;
            // After a restart meanwhile, this block counts for nothing: the hash starts again.
            if (generation == m_generation) {
                if (read <= 0)
                    m_error = file.errorString().isEmpty() ? QStringLiteral("The file could not be read.")
                                                           : file.errorString();
                else
                    m_hashed = from + read;
            }
            m_changed.notify_all();
        }
    }

    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_size = 0;
    qint64 m_hashed = 0;
    quint64 m_generation = 0;
    quint64 m_hashedGeneration = 0;
    bool m_busy = false;
    bool m_stopping = false;
    QString m_error;
    Sha256 m_hash;
    std::thread m_thread;
};

// The file a transfer writes into: created exclusively and private, beside the destination
// (never in a shared temporary folder), kept between the two attempts at one source so the
// second can continue where the first stopped. It is hashed as it grows, so the check after
// the last byte costs nothing.
class PartialFile {
public:
    explicit PartialFile(const QString& destination)
        : m_path(QFileInfo(destination).absolutePath() + QLatin1Char('/')
                 + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".download"))
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw SystemError(QString::fromLocal8Bit(std::strerror(errno)));
        // Unbuffered: every byte written is in the file for the hasher to read back.
        if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(QFile::encodeName(m_path).constData());
            throw SystemError(m_file.errorString());
        }
        m_hasher = std::make_unique<FollowingHasher>(m_path);
    }
    ~PartialFile()
    {
        m_hasher.reset();
        if (m_file.isOpen())
            m_file.close();
        if (!m_kept)
            QFile::remove(m_path);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    QFile& file() { return m_file; }
    const QString& path() const { return m_path; }
    qint64 size() const { return m_file.size(); }
    bool restart()
    {
        const bool done = m_file.resize(0) && m_file.seek(0);
        m_hasher->restart(0);
        m_announced = 0;
        return done;
    }
    // Every byte is in the file at once (a resumed attempt continues after it); the hasher
    // hears of it per block, and of the rest when the digest is asked for.
    bool append(const QByteArray& bytes)
    {
        const bool done = m_file.write(bytes) == bytes.size();
        const qint64 size = m_file.pos();
        if (size - m_announced >= kHashWakeBytes || size < m_announced) {
            m_hasher->grew(size);
            m_announced = size;
        }
        return done;
    }
    // What an earlier attempt kept is hashed again from the disk, ahead of what a resumed
    // transfer appends.
    void rehash()
    {
        m_announced = m_file.size();
        m_hasher->restart(m_announced);
    }
    QCoro::Task<QString> digest()
    {
        QCoro::Task<QString> hashing = m_hasher->digest(m_file.size());
        co_return co_await std::move(hashing);
    }

    // Moves the finished file to `destination`, which must not exist yet.
    void moveTo(const QString& destination)
    {
        m_file.close();
        QFile finished(m_path);
        if (!finished.rename(destination))
            throw SystemError(finished.errorString());
        m_kept = true;
    }

private:
    QString m_path;
    QFile m_file;
    std::unique_ptr<FollowingHasher> m_hasher;
    qint64 m_announced = 0; // the size the hasher last heard of
    bool m_kept = false;
};

struct AttemptOutcome {
    enum class Kind { delivered, transferFailed, rejected };
    Kind kind = Kind::transferFailed;
    QString error;          // description of a failure
    bool resumable = false; // the partial file holds the start of an accepted response
    QByteArray validator;   // ETag or Last-Modified of the accepted response

    static AttemptOutcome make(Kind kind, QString error = {})
    {
        AttemptOutcome outcome;
        outcome.kind = kind;
        outcome.error = std::move(error);
        return outcome;
    }
};

QCoro::Task<> finishedSignal(QNetworkReply* reply) { co_await qCoro(reply, &QNetworkReply::finished); }

struct TransferState {
    double lastActivity = 0;
    bool timedOut = false;
};

// Aborts a transfer that stalls for `idleMs` or runs longer than `totalMs`, on the injected
// clock, so tests drive the time-outs without waiting for them.
QCoro::Task<> watchdog(QPointer<QNetworkReply> reply, std::shared_ptr<TransferState> state,
                       std::shared_ptr<Clock> clock, qint64 idleMs, qint64 totalMs, CancelToken stop)
{
    const double started = clock->uptime();
    for (;;) {
        const double now = clock->uptime();
        const double deadline = std::min(state->lastActivity + double(idleMs) / 1000.0, started + double(totalMs) / 1000.0);
        if (now >= deadline) {
            state->timedOut = true;
            if (reply)
                reply->abort();
            co_return;
        }
        QCoro::Task<bool> sleeping = clock->sleep(qint64(std::ceil((deadline - now) * 1000.0)), stop);
        if (!co_await std::move(sleeping))
            co_return;
    }
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"): FIRST and TOTAL (-1 when unknown).
std::optional<std::pair<qint64, qint64>> parseContentRange(const QByteArray& header)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
    const auto match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    return std::pair{match.captured(1).toLongLong(), total};
}

// One request at one source, writing what arrives into the partial file. A resumed attempt
// asks for the bytes after those kept; 206 from that offset appends, a plain 200 starts the
// file again, anything else rejects the source.
QCoro::Task<AttemptOutcome> attempt(QNetworkAccessManager& network, QUrl url, PartialFile& partial, bool resume,
                                    QByteArray validator, ModelDownloadObserver& observer, CancelToken token,
                                    const ModelDownloader::Options& options)
{
    const qint64 offset = resume ? partial.size() : 0;
    if (!resume || offset == 0) {
        if (!partial.restart())
            co_return AttemptOutcome::make(AttemptOutcome::Kind::transferFailed, partial.file().errorString());
    } else {
        partial.rehash();
    }
    QNetworkRequest request(url);
    // Transparent decompression would change the bytes counted, resumed and hashed.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        if (!validator.isEmpty())
            request.setRawHeader("If-Range", validator);
    }

    QNetworkReply* reply = network.get(request);
    QPointer<QNetworkReply> guard(reply);
    auto state = std::make_shared<TransferState>();
    state->lastActivity = options.clock->uptime();
    observer.begin(offset);

    bool accepted = false;
    bool rejected = false;
    QString writeError;
    qint64 written = offset;
    qint64 expected = -1;
    QByteArray responseValidator;

    const auto checkResponse = [&]() {
        accepted = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (status == 206 && offset > 0) {
            const auto range = parseContentRange(reply->rawHeader("Content-Range"));
            if (!range || range->first != offset) {
                rejected = true;
                return;
            }
            expected = range->second >= 0 ? range->second : (length.isValid() ? offset + length.toLongLong() : -1);
        } else if (status == 200) {
            if (offset > 0) {
                // The server sent the whole file again: start over.
                if (!partial.restart()) {
                    writeError = partial.file().errorString();
                    return;
                }
                written = 0;
                observer.begin(0);
            }
            expected = length.isValid() ? length.toLongLong() : -1;
        } else {
            rejected = true;
            return;
        }
        const QByteArray etag = reply->rawHeader("ETag");
        responseValidator = !etag.isEmpty() && !etag.startsWith("W/") ? etag : reply->rawHeader("Last-Modified");
    };
    const auto drain = [&]() {
        if (!accepted)
            checkResponse();
        if (rejected || !writeError.isEmpty()) {
            // An error status (4xx, 5xx) ends with a network error of its own and its page is
            // small: let it finish rather than report a second error by aborting.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 400 && reply->error() == QNetworkReply::NoError && !reply->isFinished())
                reply->abort();
            return;
        }
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty())
            return;
        if (!partial.append(bytes)) {
            writeError = partial.file().errorString();
            reply->abort();
            return;
        }
        written += bytes.size();
        state->lastActivity = options.clock->uptime();
        observer.didWrite(written, expected);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, state, clock = options.clock] {
        state->lastActivity = clock->uptime();
        // The final response's head: judge it before any of its body is read. (Redirects
        // are followed inside the reply and never reach here as a status.)
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!accepted && status != 0 && (status < 300 || status >= 400))
            drain();
    });

    const auto cancelled = token.onCancel([guard] {
        if (!guard)
            return;
        if (QThread::currentThread() == guard->thread())
            guard->abort();
        else
            QMetaObject::invokeMethod(guard.data(), [guard] {
                if (guard)
                    guard->abort();
            }, Qt::QueuedConnection);
    });
    CancelToken stopWatch;
    watchdog(guard, state, options.clock, options.idleTimeoutMs, options.transferTimeoutMs, stopWatch);

    if (!reply->isFinished()) {
        QCoro::Task<> finishing = finishedSignal(reply);
        co_await std::move(finishing);
    }
    stopWatch.cancel();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
    throwIfCancelled(token);
    if (reply->error() == QNetworkReply::NoError)
        drain();
    if (!partial.file().flush() && writeError.isEmpty())
        writeError = partial.file().errorString();

    const QString host = url.host();
    if (rejected)
        co_return AttemptOutcome::make(AttemptOutcome::Kind::rejected, QStringLiteral("HTTP download failed: ") + host);
    AttemptOutcome failed = AttemptOutcome::make(AttemptOutcome::Kind::transferFailed);
    failed.resumable = accepted && written > 0;
    failed.validator = responseValidator;
    if (!writeError.isEmpty()) {
        failed.error = writeError;
        failed.resumable = false;
        co_return failed;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failed.error = state->timedOut ? QStringLiteral("The request timed out.") : reply->errorString();
        co_return failed;
    }
    if (expected >= 0 && written != expected) {
        failed.error = QStringLiteral("The network connection was lost.");
        co_return failed;
    }
    co_return AttemptOutcome::make(AttemptOutcome::Kind::delivered);
}

} // namespace

QCoro::Task<> ModelDownloader::download(ModelDownload item, QString destination, Progress progress, CancelToken token,
                                        Options options)
{
    const auto report = [&progress](std::optional<double> fraction, const QString& text) {
        if (progress)
            progress(fraction, text);
    };
    if (!options.clock)
        options.clock = Clock::system();

    // The zipformer vocabulary may ship with the application.
    if (item.name == ModelDownload::zipBPE().name && !options.resourcesDirectory.isEmpty()) {
        const QString shipped = options.resourcesDirectory + QStringLiteral("/LocalRuntime/zipformer-bpe.vocab");
        if (QFileInfo(shipped).isFile()) {
            QCoro::Task<> checking = runDetached([item, shipped] { item.verify(shipped); });
            co_await std::move(checking);
            QFile source(shipped);
            if (!source.copy(destination))
                throw SystemError(source.errorString());
            report(1.0, item.name + QStringLiteral(" · verified"));
            co_return;
        }
    }

    const std::optional<QUrl> base = options.distributionBase ? options.distributionBase() : ModelDistribution::baseURL();
    const QList<QUrl> sources = LocalModelInstaller::candidateURLs(item, base);
    for (qsizetype index = 0; index < sources.size(); ++index) {
        throwIfCancelled(token);
        const QUrl& url = sources[index];
        const QString host = url.host();
        const QString prefix = item.name + kSeparator + host;
        report(0.0, prefix + QStringLiteral(" · 0.0 MB · 0.0 MB/s"));

        std::unique_ptr<QNetworkAccessManager> network =
            options.makeNetwork ? options.makeNetwork() : std::make_unique<QNetworkAccessManager>();
        PartialFile partial(destination);
        ModelDownloadObserver observer(
            [&report, prefix](std::optional<double> fraction, const QString& detail) {
                report(fraction, prefix + kSeparator + detail);
            },
            options.clock);

        QString failure;
        QCoro::Task<AttemptOutcome> first = attempt(*network, url, partial, false, {}, observer, token, options);
        AttemptOutcome outcome = co_await std::move(first);
        if (outcome.kind == AttemptOutcome::Kind::transferFailed) {
            throwIfCancelled(token);
            QCoro::Task<AttemptOutcome> second =
                attempt(*network, url, partial, outcome.resumable, outcome.validator, observer, token, options);
            outcome = co_await std::move(second);
        }
        if (outcome.kind == AttemptOutcome::Kind::delivered) {
            try {
                // Ready with the last byte; a resumed file waits for its kept part too.
                QCoro::Task<QString> hashing = partial.digest();
                if (co_await std::move(hashing) != item.sha256)
                    throw SidekinError(kModelVerificationFailed);
                throwIfCancelled(token);
                partial.moveTo(destination);
                report(1.0, prefix + QStringLiteral(" · verified"));
                co_return;
            } catch (const SidekinError& error) {
                failure = error.message();
            } catch (const SystemError& error) {
                failure = error.description();
            }
        } else {
            failure = outcome.error;
        }
        throwIfCancelled(token);
        report(std::nullopt, prefix + QStringLiteral(" failed; trying next source"));
        if (index == sources.size() - 1)
            throw SidekinError(QStringLiteral("Download failed: ") + item.name + QStringLiteral(" (") + host
                               + QStringLiteral("). ") + failure);
    }
    throw SidekinError(QStringLiteral("Download failed: ") + item.name);
}

} // namespace cw
