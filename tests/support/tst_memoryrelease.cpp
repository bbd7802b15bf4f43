// Memory the program freed goes back to the system when asked, without the caller waiting
// for it: a heap left full of freed blocks under one still in use (the shape a long history
// or a long call leaves) shrinks once the request has run.

#include "support/MemoryRelease.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace cw;

// A sanitizer replaces the C library's allocator with its own, which holds freed blocks back
// on purpose (to catch their later use) and which the C library's trim cannot reach.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define CW_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) \
    || __has_feature(hwaddress_sanitizer)
#define CW_OWN_ALLOCATOR 1
#endif
#endif

namespace {

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

} // namespace

class MemoryReleaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freedMemoryGoesBackWhenAsked()
    {
#ifdef CW_OWN_ALLOCATOR
        QSKIP("A sanitizer's allocator keeps freed memory in its own quarantine, out of the trim's reach");
#endif
        // 64 MiB of small blocks, each written, then all freed but the last: the allocator
        // cannot give back what lies below a block in use, and keeps it.
        std::vector<char*> blocks;
        for (int i = 0; i < 16384; ++i) {
            blocks.push_back(static_cast<char*>(std::malloc(4000)));
            std::memset(blocks.back(), 1, 4000);
        }
        char* const last = static_cast<char*>(std::malloc(4000));
        std::memset(last, 1, 4000);
        for (char* block : blocks)
            std::free(block);
        const double held = residentMiB();

        memory::releaseFreedMemory();
        memory::releaseFreedMemory(); // one request while one waits is the same request
        QTRY_VERIFY_WITH_TIMEOUT(residentMiB() < held - 48, 10000);
        std::free(last);
    }
};

QTEST_GUILESS_MAIN(MemoryReleaseTest)
#include "tst_memoryrelease.moc"
