#include "core/DebugLog.h"

#include "core/AppPaths.h"
#include "support/PrivateFiles.h"

#include <QDateTime>
#include <QFile>

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cw {

namespace {

class Writer {
public:
    Writer()
    {
        const QString folder = AppPaths::logsDirectory();
        // Created once per process; if the folder disappears later, lines are lost until
        // the next launch rather than re-creating it on every write. Private, like the
        // file: the log records connection and keyring events.
        files::makePrivateFolder(folder);
        m_path = folder + QStringLiteral("/cuewright.log");
        m_pathBytes = QFile::encodeName(m_path);
        m_thread = std::thread([this] { run(); });
    }

    ~Writer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void enqueue(QString message)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(message));
            ++m_queued;
        }
        m_wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const quint64 target = m_queued;
        m_done.wait(lock, [&] { return m_written >= target; });
    }

    const QString& path() const { return m_path; }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty() && m_stopping)
                return;
            QString message = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            write(message);
            lock.lock();
            ++m_written;
            m_done.notify_all();
        }
    }

    void write(const QString& message) const
    {
        // The time is the time of the write, in the local zone.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
        const QByteArray line = (QLatin1Char('[') + stamp + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8();
        // Append, creating the file when missing. A failed open drops this line only; it
        // never replaces an existing log.
        const int fd = ::open(m_pathBytes.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        // A log left by an earlier version may be readable by others; the mode of a new one
        // is 0600 whatever the umask.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && (info.st_mode & 0077) != 0)
            ::fchmod(fd, 0600);
        qsizetype offset = 0;
        while (offset < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + offset, size_t(line.size() - offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            offset += n;
        }
        ::close(fd);
    }

    QString m_path;
    QByteArray m_pathBytes;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<QString> m_queue;
    quint64 m_queued = 0;
    quint64 m_written = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

Writer& writer()
{
    static Writer instance;
    return instance;
}

} // namespace

void DebugLog::log(const QString& message) { writer().enqueue(message); }

QString DebugLog::filePath() { return writer().path(); }

void DebugLog::flush() { writer().flush(); }

} // namespace cw
