#pragma once

#include <QString>

#include <functional>

namespace cw {

// Unpacks an update archive (ZIP) into a new folder, trusting nothing in it: every entry
// name must be a plain relative path (no leading "/", no "." or ".." part, no backslash),
// only regular files and folders are accepted (links, devices, pipes and sockets refuse
// the whole archive, as do encrypted entries), the inflated bytes are counted as they come
// out and capped, and modes come from our own rules, never from the archive. Every entry
// is checked before the first byte is written. Blocking: run it on a worker.
namespace ArchiveUnpacker {

struct Limits {
    qint64 inflatedBytes = qint64(2) * 1024 * 1024 * 1024;
    qint64 entries = 100000;
};

// 0755 for folders and for files under "bin/" or "libexec/", 0644 for every other file.
int modeFor(const QString& relativePath, bool folder);

// `destination` must not exist; it is created (0755) and filled. Throws SystemError with
// the reason on refusal or failure; the caller removes the half-filled folder.
// `progress` (optional) receives fractions from 0 to 1 on the calling thread.
void unpack(const QString& archive, const QString& destination, const Limits& limits = {},
            const std::function<void(double)>& progress = {});

} // namespace ArchiveUnpacker

} // namespace cw
