#pragma once

#include "support/Cancellation.h"

#include <QString>

namespace cw {

// What an archive may unpack to.
struct RuviArchiveLimits {
    qint64 entryBytes = 512LL * 1024 * 1024;       // one file
    qint64 totalBytes = 2LL * 1024 * 1024 * 1024;  // everything unpacked
    qint64 entries = 100000;
};

// Unpacks a gzip-compressed tar archive into an empty private folder, in process, refusing
// anything that could reach outside that folder or fill the disk: names ArchivePath does not
// take, names that pass through a link unpacked earlier, links whose target leaves the
// folder, devices, FIFOs and sockets, and entries or totals above the limits.
// Permission bits are kept except set-user-ID, set-group-ID, sticky and write for others.
class RuviArchive {
public:
    using Limits = RuviArchiveLimits;

    // Blocking: run it off the GUI thread. Throws RuviRuntimeError(installationFailed) for an
    // unreadable, malformed or refused archive, CancelledError when `token` is cancelled
    // (checked between blocks). What was unpacked before a failure stays for the caller to
    // remove with the folder.
    static void extract(const QString& archive, const QString& destination, const CancelToken& token = {},
                        const Limits& limits = Limits{});
};

} // namespace cw
