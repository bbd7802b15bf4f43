#include "knowledge/DocumentReaders.h"

#include "core/DebugLog.h"
#include "core/SidekinError.h"

#include <QFileInfo>
#include <QLibrary>

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace cw {

namespace {

std::atomic<const readers::DocumentReadingFunctions*> loaded{nullptr};

// The folder of the file holding this code (our shared library, or the program where our code
// is linked into it): the module is installed beside it.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

// Where the module is: beside this code, or for a program linked with our code and run from
// the build tree (a benchmark, say), where the build wrote it.
QString modulePath()
{
    const QString beside = ownFolder() + QStringLiteral("/" CW_DOCUMENT_READING_MODULE);
#ifdef CW_DOCUMENT_READING_BUILD_FOLDER
    if (!QFileInfo::exists(beside))
        return QStringLiteral(CW_DOCUMENT_READING_BUILD_FOLDER "/" CW_DOCUMENT_READING_MODULE);
#endif
    return beside;
}

} // namespace

const readers::DocumentReadingFunctions& documentReaders()
{
    if (const auto* functions = loaded.load(std::memory_order_acquire))
        return *functions;
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (const auto* functions = loaded.load(std::memory_order_acquire))
        return *functions;
    // Never unloaded: the library object may go, the module stays for the process.
    QLibrary library(modulePath());
    using Entry = const readers::DocumentReadingFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(readers::kDocumentReadingEntry));
    const readers::DocumentReadingFunctions* functions = entry ? entry() : nullptr;
    if (!functions || functions->version != readers::kDocumentReadingVersion) {
        // The loader's own English words are for support, in the debug log.
        if (!entry)
            DebugLog::log(QStringLiteral("documents.reader_unavailable: ") + library.errorString());
        throw SidekinError(QStringLiteral("The document reader could not be loaded: ")
                           + (entry ? QStringLiteral("it belongs to another version.")
                                    : QStringLiteral("it is missing or cannot be opened.")));
    }
    loaded.store(functions, std::memory_order_release);
    return *functions;
}

bool documentReadersLoaded() { return loaded.load(std::memory_order_acquire) != nullptr; }

} // namespace cw
