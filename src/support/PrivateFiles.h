#pragma once

#include <QByteArray>
#include <QString>

namespace cw::files {

// Creates `folder` and every missing folder above it with mode 0700. Folders that
// already exist keep their mode. False when the folder is not there afterwards.
bool makePrivateFolder(const QString& folder);

// Replaces `path` with `bytes` through a temporary file in the same folder that is
// created 0600 before its first byte, flushed to disk and renamed over the target, so a
// reader sees the old file or the new one, never a part. The target ends up 0600 even
// when an older file had a wider mode. The folder must exist.
bool writePrivateAtomically(const QString& path, const QByteArray& bytes);

} // namespace cw::files
