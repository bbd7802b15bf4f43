/*
 * Runs one writer thread per journal that drains a shared queue of events and reader jobs strictly
 * in queue order. record() stamps each event on the caller's thread and queues it under the mutex.
 * run() hands each stretch of consecutive events to CaptureDiagnostics::append as one batch, and
 * runs function jobs one at a time with the lock released. events(), the readers built on it, and
 * flush() go through onWriter, which queues a job and blocks on its future, so they see every
 * event queued before them. The destructor sets stopping, and the thread exits only once the queue
 * is empty.
 */
#include "core/CaptureJournal.h"

#include "core/AppPaths.h"
#include "support/DateText.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <variant>

namespace cw {

using Event = CaptureDiagnostics::Event;
using Stage = CaptureDiagnostics::Stage;

// The mutex guards queue, stopping and captureID. path, recording and clock are set before the
// thread starts and are only read afterwards.
struct CaptureJournal::Private {
    using Job = std::variant<Event, std::function<void()>>;

    QString path;
    bool recording = false;
    std::shared_ptr<Clock> clock;
    QString build = AppInfo::build();
    // Read once per journal and stamped onto every event it records.
    qint32 pid = qint32(::getpid());

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    std::optional<QUuid> captureID; // guarded by mutex
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate covers spurious wakeups. record(), onWriter() and the destructor are
            // the only notifiers.
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty())
                return; // stopping, and everything queued is written
            if (std::holds_alternative<Event>(queue.front())) {
                // Events queued back to back cost one rewrite together; the file ends up
                // as if each had been appended on its own.
                QList<Event> batch;
                while (!queue.empty() && std::holds_alternative<Event>(queue.front())) {
                    batch.append(std::move(std::get<Event>(queue.front())));
                    queue.pop_front();
                }
                // The lock is released during file I/O so record() callers never wait on the disk;
                // events queued meanwhile go into the next batch.
                lock.unlock();
                // A failure loses these events and nothing else; nobody is told.
                CaptureDiagnostics::append(batch, path);
                lock.lock();
            } else {
                // A job queued between two events ends one batch, so a reader sees exactly the
                // events queued before it.
                auto job = std::move(std::get<std::function<void()>>(queue.front()));
                queue.pop_front();
                lock.unlock();
                // Jobs run on the writer thread itself, so a job that waited on another onWriter
                // call would never return.
                job();
                lock.lock();
            }
        }
    }

    template <typename T>
    T onWriter(std::function<T()> work)
    {
        // The promise is held by a shared_ptr because std::function needs a copyable callable and
        // std::promise is move-only.
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> result = promise->get_future();
        {
            std::lock_guard lock(mutex);
            queue.emplace_back(std::function<void()>([promise, work = std::move(work)] { promise->set_value(work()); }));
        }
        wake.notify_one();
        // Blocks the caller until the writer thread has run every job queued before this one.
        return result.get();
    }
};

CaptureJournal::CaptureJournal(QString filePath, bool recording, std::shared_ptr<Clock> clock)
    : d(std::make_unique<Private>())
{
    d->path = std::move(filePath);
    d->recording = recording;
    d->clock = std::move(clock);
    // Started last so the thread sees the fields set above. The raw pointer stays valid because
    // the destructor joins before d is freed.
    d->thread = std::thread([p = d.get()] { p->run(); });
}

CaptureJournal::~CaptureJournal()
{
    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex so the writer cannot check the predicate and then miss the notify.
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

const QString& CaptureJournal::filePath() const { return d->path; }

bool CaptureJournal::isRecording() const { return d->recording; }

void CaptureJournal::record(Stage stage, std::optional<qint64> code, std::optional<CaptureDiagnostics::Details> details)
{
    // With recording off nothing is queued, but the readers still read whatever the file holds.
    if (!d->recording)
        return;
    Event event;
    event.time = dates::secondsSince2001(d->clock->now());
    event.stage = stage;
    event.code = code;
    event.schema = CaptureDiagnostics::schemaVersion;
    event.launchID = CaptureDiagnostics::launchID();
    event.build = d->build;
    event.pid = d->pid;
    event.uptime = d->clock->uptime();
    event.details = std::move(details);
    {
        // The capture identifier is drawn and stamped under the queue's lock, so the
        // events in the file carry the identifiers in the order they were recorded.
        std::lock_guard lock(d->mutex);
        // Each listeningStart draws a fresh identifier. Events before the first one carry none,
        // and later events carry the newest identifier until the next listeningStart.
        if (stage == Stage::listeningStart)
            d->captureID = QUuid::createUuid();
        event.captureID = d->captureID;
        d->queue.emplace_back(std::move(event));
    }
    d->wake.notify_one();
}

QList<Event> CaptureJournal::events()
{
    return d->onWriter<QList<Event>>([this] { return CaptureDiagnostics::read(d->path); });
}

QByteArray CaptureJournal::journal()
{
    const QByteArray bytes = CaptureDiagnostics::encode(events());
    return bytes.isEmpty() ? QByteArrayLiteral("[]") : bytes;
}

QString CaptureJournal::snapshot() { return CaptureDiagnostics::snapshot(events()); }

QString CaptureJournal::previousExitSummary() { return CaptureDiagnostics::previousExitSummary(events()); }

void CaptureJournal::flush()
{
    // The no-op job returns once every event queued earlier has been handed to append, whether or
    // not that write succeeded.
    d->onWriter<bool>([] { return true; });
}

} // namespace cw
