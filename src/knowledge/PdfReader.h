#pragma once

#include "knowledge/DocumentSection.h"

#include <QList>
#include <QString>

#include <optional>

namespace cw::PdfReader {

// The text of every page of a PDF through poppler, in page order, each with its 1-based
// page number (blank pages give blank sections). nullopt when the file cannot be opened or
// needs a password. Poppler's own diagnostics are kept off standard error.
std::optional<QList<DocumentSection>> pages(const QString& path);

// Kangxi and CJK radical-supplement code points with a compatibility mapping replaced by
// the unified ideographs they stand for: some PDF writers map ideograph glyphs to the
// radicals, which look the same but match nothing a person types.
QString normalizedRadicals(const QString& text);

} // namespace cw::PdfReader
