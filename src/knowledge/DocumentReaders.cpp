#include "knowledge/DocumentReaders.h"

#include "core/SidekinError.h"

#include <QFileInfo>
#include <QLibrary>

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace cw {

namespace {

std::atomic<const readers::DocumentReadingFunctions*> loaded{nullptr};

// The folder of the shared library holding this code: the module is built and installed
// beside it.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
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
    QLibrary library(ownFolder() + QStringLiteral("/" CW_DOCUMENT_READING_MODULE));
    using Entry = const readers::DocumentReadingFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(readers::kDocumentReadingEntry));
    const readers::DocumentReadingFunctions* functions = entry ? entry() : nullptr;
    if (!functions || functions->version != readers::kDocumentReadingVersion)
        throw SidekinError(QStringLiteral("The document reader could not be loaded: ")
                           + (entry ? QStringLiteral("it belongs to another version.") : library.errorString()));
    loaded.store(functions, std::memory_order_release);
    return *functions;
}

bool documentReadersLoaded() { return loaded.load(std::memory_order_acquire) != nullptr; }

} // namespace cw
