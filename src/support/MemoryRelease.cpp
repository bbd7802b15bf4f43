#include "support/MemoryRelease.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <malloc.h>

namespace cw::memory {

namespace {

// One thread at a time: a second trim right after the first finds nothing left to do.
QThreadPool& releasing()
{
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        threads->setObjectName(QStringLiteral("cw-memory-release"));
        return threads;
    }();
    return *pool;
}

std::atomic<bool> queued{false};

void start()
{
    queued = false;
    // Every arena, not only the calling thread's: the readers' and writers' threads free
    // most of what a long history or a long call took.
    releasing().start([] { ::malloc_trim(0); });
}

} // namespace

void releaseFreedMemory()
{
    if (queued.exchange(true))
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &start, Qt::QueuedConnection);
    else
        start();
}

} // namespace cw::memory
