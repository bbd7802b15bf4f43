#pragma once

#include "core/FileError.h"

#include <QString>

namespace cw::SetAsideNotice {

// What the user is told about stored copies of documents that the knowledge database did not
// list when it opened, moved untouched to `folder`. The folder's path is part of the sentence
// and is never translated.
QString text(const QString& folder);

// The ICU pattern of those sentences, made from the same words: group 1 the folder.
QString pattern();

// What the user is told at every opening while such copies cannot be set aside: they stay
// where they are, since `unwritable` (the originals folder, a copy's own folder, or the record
// of folders beside the database) could not be written, for `reason` where the system's error
// gives one the user can act on. The path is kept as it is.
QString keptInPlaceText(const QString& unwritable, FileReason reason);

// The ICU pattern of those sentences: group 1 what could not be written, group 2 the reason
// (absent where there is none).
QString keptInPlacePattern();

} // namespace cw::SetAsideNotice
