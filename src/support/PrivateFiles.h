#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace cw::files {

// Creates `folder` and every missing folder above it with mode 0700. Folders that
// already exist keep their mode. False when the folder is not there afterwards.
bool makePrivateFolder(const QString& folder);

// Replaces `path` with `bytes` through a temporary file in the same folder ("<path>.XXXXXX")
// that is created 0600 before its first byte, flushed to disk and renamed over the target,
// so a reader sees the old file or the new one, never a part; the folder is flushed after
// the rename, so the new file survives a power loss once this returns true. The target
// ends up 0600 even when an older file had a wider mode. The folder must exist.
//
// With `modeRefused` given, a file system that keeps no modes (FAT, some network shares)
// refusing the final chmod does not fail the write: the file is written and
// `*modeRefused` becomes true so the caller can warn. Without it such a write fails.
//
// With a `temporaryTag` the temporary is "<path>.<tag>-XXXXXX": a folder shared with the
// user's own files then tells its temporaries from a user's "<name>.backup" at a glance.
//
// `madeTemporary`, when given, is called with the temporary's path once it exists and before
// its first byte: a caller writing into the user's folders notes it there, so that what a
// crash leaves is known for its own later and a user's file of a like name never is.
bool writePrivateAtomically(const QString& path, const QByteArray& bytes, bool* modeRefused = nullptr,
                            QStringView temporaryTag = {},
                            const std::function<void(const QString& temporary)>& madeTemporary = {});

// True when `name` is a temporary that writePrivateAtomically makes for a target file
// named `targetName` in the same folder with the same tag (left behind only when the
// process died mid-write).
bool isTemporaryFor(QStringView name, QStringView targetName, QStringView temporaryTag = {});

// The content of a regular file of at most `maxBytes`; nullopt for anything else: a
// symbolic link (not followed), a folder, pipe or device, a larger file or a failed read.
// Never blocks on a pipe.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

// The names in a folder (only those that begin with `prefix`, when given), unsorted, without
// looking at each entry: a folder of thousands of sessions is listed in about a millisecond.
// What is not a regular file is for the reader to refuse, without following it.
QStringList namesIn(const QString& folder, const QString& prefix = {});

// Whether the folder holds any entry at all; stops at the first one, so a folder of thousands
// of files costs what an empty one does. False when it cannot be listed.
bool hasEntries(const QString& folder);

} // namespace cw::files
