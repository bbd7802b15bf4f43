#pragma once

#include "knowledge/DocumentSection.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cw::DocumentParser {

// Lower-case file extensions the knowledge base reads, in the order the file picker offers them.
const QStringList& supportedExtensions();

// Largest document read, in bytes (inclusive).
inline constexpr qint64 maxDocumentBytes = 50'000'000;

// The text of one local file: a PDF page by page (sections carry 1-based page numbers;
// blank pages stay as blank sections), Markdown and text (UTF-8, else UTF-16) and DOCX
// as one section. Blocks while it reads; writes nothing. Throws SidekinError with a
// fixed message, or with the operating system's error where a file cannot be inspected or read.
QList<DocumentSection> extract(const QString& path);

} // namespace cw::DocumentParser
