#include "providers/ModelDownloader.h"

#include "core/DebugLog.h"
#include "core/FileError.h"
#include "core/LocalModelInstaller.h"
#include "core/ModelDistribution.h"
#include "core/Sha256.h"
#include "core/SidekinError.h"
#include "providers/ModelDownloadObserver.h"
#include "providers/TransportError.h"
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
#include <deque>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cw {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// Received bytes go to the writing thread in blocks of this size, and at most kBlocks of them
// exist per transfer: a disk slower than the network holds the receiving thread back rather
// than filling the memory.
constexpr qint64 kBlockBytes = 1024 * 1024;
constexpr int kBlocks = 16;

QString lastSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Why a transfer failed on this side, as the sentence the user sees (the system's own words go
// to the debug log): it names the file being downloaded, not the temporary one.
QString savingFailed(const QString& destination, FileAction action, int errorNumber)
{
    return fileError(destination, action, errorNumber).message();
}

// Writes and hashes the file a transfer fills, on a thread of its own, in the order asked.
// The thread that receives the bytes (the GUI thread) copies them once, out of the network
// reply straight into a block that is used again and again, and hands each full block over;
// the writing thread hashes it from memory as it writes it, so the digest is ready with the
// last byte. (Writing on the receiving thread, with a fresh allocation per network chunk,
// and reading each block back from the disk to hash it, cost the receiving thread more than
// twice what a plain GET of the same file costs it.)
class FileWriter {
public:
    FileWriter(int fd, QString destination)
        : m_fd(fd), m_destination(std::move(destination)), m_thread([this] { run(); })
    {
    }
    ~FileWriter()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Takes every byte `source` has ready, for the end of the file: how many, or -1 once a
    // write has failed since the last restart (settle() tells why). Waits while every block
    // is queued for the disk.
    qint64 appendFrom(QIODevice& source)
    {
        qint64 taken = 0;
        for (;;) {
            if (!m_filling) {
                std::unique_lock lock(m_mutex);
                if (m_free.empty() && m_made == kBlocks)
                    waitLocked(lock, [this] { return !m_free.empty() || !m_error.isEmpty(); });
                if (!m_error.isEmpty())
                    return -1;
                if (m_free.empty()) {
                    m_filling = std::make_unique<char[]>(kBlockBytes);
                    ++m_made;
                } else {
                    m_filling = std::move(m_free.back());
                    m_free.pop_back();
                }
                m_filled = 0;
            }
            const qint64 read = source.read(m_filling.get() + m_filled, kBlockBytes - m_filled);
            if (read <= 0)
                break;
            m_filled += read;
            taken += read;
            if (m_filled == kBlockBytes && !handOver())
                return -1;
        }
        // While the writing thread has nothing to do, what arrived goes to the disk now rather
        // than once a block is full (a transfer that stalls has what it received in its file);
        // while it is busy, the block keeps filling.
        return handOver(true) ? taken : -1;
    }
    // Empties the file and hashes again from nothing; whatever was received before is dropped.
    void restart()
    {
        m_filled = 0;
        enqueue(Job::Kind::restart, 0);
    }
    // Hashes the first `size` bytes already in the file (read back from it) before anything
    // appended after.
    void rehash(qint64 size) { enqueue(Job::Kind::rehash, size); }

    // Hands over what was received and waits until everything is done: what went wrong, or
    // nothing. (Only from the receiving thread, or while it waits for this.)
    QString settle()
    {
        handOver();
        std::unique_lock lock(m_mutex);
        waitLocked(lock, [this] { return m_jobs.empty() && !m_busy; });
        return m_error;
    }
    // The file's size once everything received is written.
    qint64 size()
    {
        settle();
        struct stat status {};
        return ::fstat(m_fd, &status) == 0 ? qint64(status.st_size) : 0;
    }
    // The digest of everything received, once it is written; throws SystemError when a write
    // or the read-back of kept bytes failed.
    QCoro::Task<QString> digest()
    {
        QCoro::Task<QString> waiting = runDetached([this] {
            const QString error = settle();
            if (!error.isEmpty())
                throw SystemError(error);
            const std::lock_guard lock(m_mutex);
            return m_hash.hexResult();
        });
        co_return co_await std::move(waiting);
    }

private:
    struct Job {
        enum class Kind { append, restart, rehash };
        Kind kind;
        quint64 generation;
        std::unique_ptr<char[]> block;
        qint64 size; // bytes in `block`, or to hash again
    };

    // Queues the block being filled, if it holds anything (and, `whenIdle`, only if the writing
    // thread has nothing else to do); false once a write has failed.
    bool handOver(bool whenIdle = false)
    {
        const std::lock_guard lock(m_mutex);
        if (m_filled > 0 && m_error.isEmpty() && (!whenIdle || (m_jobs.empty() && !m_busy))) {
            m_jobs.push_back(Job{Job::Kind::append, m_generation, std::move(m_filling), m_filled});
            m_filled = 0;
            if (m_idle)
                m_wake.notify_all();
        }
        return m_error.isEmpty();
    }

    void enqueue(Job::Kind kind, qint64 size)
    {
        const std::lock_guard lock(m_mutex);
        if (kind == Job::Kind::restart) {
            ++m_generation;
            m_error.clear();
        }
        m_jobs.push_back(Job{kind, m_generation, nullptr, size});
        m_wake.notify_all();
    }

    template <typename Predicate>
    void waitLocked(std::unique_lock<std::mutex>& lock, Predicate done)
    {
        ++m_waiters;
        m_progressed.wait(lock, done);
        --m_waiters;
    }

    bool writeAll(const char* data, qint64 length)
    {
        while (length > 0) {
            const ssize_t written = ::write(m_fd, data, size_t(length));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            length -= written;
        }
        return true;
    }

    // Runs `job` without the lock held: what went wrong, or nothing.
    QString perform(const Job& job)
    {
        switch (job.kind) {
        case Job::Kind::append:
            if (!writeAll(job.block.get(), job.size))
                return savingFailed(m_destination, FileAction::saved, errno);
            m_hash.addData(QByteArrayView(job.block.get(), job.size));
            return {};
        case Job::Kind::restart:
            m_hash.reset();
            if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
                return savingFailed(m_destination, FileAction::saved, errno);
            return {};
        case Job::Kind::rehash: {
            m_hash.reset();
            const auto block = std::make_unique<char[]>(kBlockBytes);
            for (qint64 from = 0; from < job.size;) {
                const ssize_t read = ::pread(m_fd, block.get(), size_t(std::min(kBlockBytes, job.size - from)), from);
                if (read < 0 && errno == EINTR)
                    continue;
                if (read <= 0)
                    return savingFailed(m_destination, FileAction::read, read < 0 ? errno : 0);
                m_hash.addData(QByteArrayView(block.get(), read));
                from += read;
            }
            if (::lseek(m_fd, job.size, SEEK_SET) != job.size)
                return savingFailed(m_destination, FileAction::read, errno);
            return {};
        }
        }
        return {};
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_idle = true;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            m_idle = false;
            if (m_stopping)
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Bytes received before a restart, or after a failed write, are not written.
            const bool skip = job.generation != m_generation || (job.kind != Job::Kind::restart && !m_error.isEmpty());
            m_busy = true;
            lock.unlock();
            errno = 0;
            const QString error = skip ? QString() : perform(job);
            lock.lock();
            m_busy = false;
            if (job.block)
                m_free.push_back(std::move(job.block));
            if (!error.isEmpty() && job.generation == m_generation && m_error.isEmpty())
                m_error = error;
            if (m_waiters > 0)
                m_progressed.notify_all();
        }
    }

    const int m_fd;
    const QString m_destination;
    std::mutex m_mutex;
    std::condition_variable m_wake;       // the writing thread waits here for jobs
    std::condition_variable m_progressed; // others wait here for the writing thread
    std::deque<Job> m_jobs;
    std::vector<std::unique_ptr<char[]>> m_free; // written blocks, to be filled again
    int m_made = 0;                              // blocks allocated so far
    std::unique_ptr<char[]> m_filling;           // the receiving thread's block
    qint64 m_filled = 0;
    quint64 m_generation = 0;
    int m_waiters = 0;
    bool m_idle = false;
    bool m_busy = false;
    bool m_stopping = false;
    QString m_error;
    Sha256 m_hash; // used by the writing thread only while it is busy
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
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw SystemError(lastSystemError());
        m_writer = std::make_unique<FileWriter>(m_fd, destination);
    }
    ~PartialFile()
    {
        m_writer.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept)
            QFile::remove(m_path);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const QString& path() const { return m_path; }
    qint64 size() { return m_writer->size(); }
    void restart() { m_writer->restart(); }
    // Takes what `source` has ready: how many bytes, or -1 once a write failed (settle()
    // tells why). They go to the disk and the hash on the writing thread.
    qint64 appendFrom(QIODevice& source) { return m_writer->appendFrom(source); }
    // What an earlier attempt kept is hashed again from the disk, ahead of what a resumed
    // transfer appends.
    void rehash() { m_writer->rehash(size()); }
    // Waits for the writing thread to catch up (off this thread): what went wrong, or nothing.
    QCoro::Task<QString> settle()
    {
        FileWriter* writer = m_writer.get();
        QCoro::Task<QString> waiting = runDetached([writer] { return writer->settle(); });
        co_return co_await std::move(waiting);
    }
    QCoro::Task<QString> digest()
    {
        QCoro::Task<QString> hashing = m_writer->digest();
        co_return co_await std::move(hashing);
    }

    // Moves the finished file to `destination`, which must not exist yet.
    void moveTo(const QString& destination)
    {
        m_writer.reset();
        ::close(std::exchange(m_fd, -1));
        QFile finished(m_path);
        if (!finished.rename(destination))
            throw fileError(destination, FileAction::saved, finished);
        m_kept = true;
    }

private:
    QString m_path;
    int m_fd = -1;
    std::unique_ptr<FileWriter> m_writer;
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
        partial.restart();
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
    bool writeFailed = false;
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
                partial.restart();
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
        if (rejected || writeFailed) {
            // An error status (4xx, 5xx) ends with a network error of its own and its page is
            // small: let it finish rather than report a second error by aborting.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 400 && reply->error() == QNetworkReply::NoError && !reply->isFinished())
                reply->abort();
            return;
        }
        const qint64 taken = partial.appendFrom(*reply);
        if (taken < 0) {
            writeFailed = true; // why is known once the writing thread has settled
            reply->abort();
            return;
        }
        if (taken == 0)
            return;
        written += taken;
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
    // Every byte received is on the disk (or has failed to get there) before the outcome is
    // judged and a resumed attempt asks for the rest.
    QCoro::Task<QString> settling = partial.settle();
    if (const QString error = co_await std::move(settling); !error.isEmpty())
        writeError = error;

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
        // Qt's words are English prose for support, in the debug log; the user reads ours.
        if (!state->timedOut)
            DebugLog::log(QStringLiteral("model.download_failed %1: %2").arg(host, reply->errorString()));
        failed.error = TransportError::messageFor(state->timedOut ? TransportError::Code::timedOut
                                                                  : TransportError::codeFor(reply->error()));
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
