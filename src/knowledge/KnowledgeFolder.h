#pragma once

#include "knowledge/KnowledgeDocument.h"

#include <QString>

#include <optional>

namespace cw::KnowledgeFolder {

// Creates `path` and any missing parents with mode 0700; an existing folder is left as it
// is. Throws the file system's error.
void createPrivateDirectory(const QString& path);

// "<directory>/originals/<id>" for an id in canonical upper-case UUID form, nullopt for any
// other text: an id from a record never names a folder of its own choosing.
std::optional<QString> originalsFolder(const QString& directory, const QString& id);

// Copies `source` into the document's originals folder under its own file name (folder
// 0700, copy 0600 from the first byte) and returns the copy's path. On failure nothing of
// the attempt stays behind and the file system's error is thrown.
QString storeOriginal(const QString& directory, const QString& id, const QString& source);

// Removes the document's originals folder with its contents, if there is one; links inside
// are removed, never followed. Ids that are not canonical UUIDs are left alone.
void removeOriginal(const QString& directory, const QString& id);

// The record's stored copy, only when it lies inside the record's own originals folder
// (after resolving links); otherwise throws SidekinError asking for a new import.
QString confinedOriginal(const QString& directory, const KnowledgeDocument& document);

} // namespace cw::KnowledgeFolder
