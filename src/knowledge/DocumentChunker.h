#pragma once

#include "core/SourceChunk.h"
#include "knowledge/DocumentSection.h"

#include <QList>

namespace cw::DocumentChunker {

// Cuts a document's sections into overlapping passages of at most `maxCharacters`
// characters (grapheme clusters; at least 128), ending each passage, where it can, at the
// last sentence or word boundary in the second half of its window. Consecutive passages
// of a section share `overlap` characters (0 to a third of the size). Passages are
// numbered across the whole document, get fresh ids, and carry no vector yet.
QList<SourceChunk> chunk(const QList<DocumentSection>& sections, const QString& documentID, const QString& name,
                         int maxCharacters = 1600, int overlap = 180);

} // namespace cw::DocumentChunker
