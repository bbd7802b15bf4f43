#pragma once

#include <QString>

namespace cw::SetAsideNotice {

// What the user is told about stored copies of documents that the knowledge database did not
// list when it opened, moved untouched to `folder`. The folder's path is part of the sentence
// and is never translated.
QString text(const QString& folder);

// The ICU pattern of those sentences, made from the same words: group 1 the folder.
QString pattern();

} // namespace cw::SetAsideNotice
