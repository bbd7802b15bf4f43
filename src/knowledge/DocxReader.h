#pragma once

#include <QString>

namespace cw::DocxReader {

// Inflated bytes of the main document part we are prepared to read: far beyond any text
// the index can hold, and small enough that a crafted archive cannot exhaust memory.
inline constexpr qint64 maxPartBytes = 256LL * 1024 * 1024;

// The plain text of a Word (Office Open XML) document's body: paragraphs end with a line
// feed, tabs and breaks become a tab or line feed, deleted text and field codes are left
// out. The main part is stream-parsed while it is inflated. Throws SidekinError when the
// file is no readable DOCX, holds encrypted entries, or inflates beyond maxPartBytes.
QString text(const QString& path);

} // namespace cw::DocxReader
