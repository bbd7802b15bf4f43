/*
 * Forwards DOCX text extraction to the loaded document-reading module.
 */
#include "knowledge/DocxReader.h"

#include "knowledge/DocumentReaders.h"

namespace cw::DocxReader {

QString text(const QString& path) { return documentReaders().docxText(path); }

} // namespace cw::DocxReader
