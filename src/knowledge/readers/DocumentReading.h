#pragma once

#include <QString>
#include <QList>

#include <optional>
#include <utility>

// The document readers that need large libraries (poppler for PDF, libzip for DOCX) live in a
// module of their own, loaded the first time a document of that kind is read, so that starting
// the program never loads those libraries. This header is shared by the module and its loader.
namespace cw::readers {

// A page's 1-based number and its raw text as poppler lays it out.
using PageText = std::pair<qint64, QString>;

// The text of every page of a PDF poppler can make, in page order (blank pages give blank
// texts). nullopt when the file cannot be opened or needs a password.
std::optional<QList<PageText>> pdfPageTexts(const QString& path);

// The body text of a DOCX; throws SidekinError as DocxReader::text documents.
QString docxText(const QString& path);

// What the module hands its loader.
struct DocumentReadingFunctions {
    int version;
    std::optional<QList<PageText>> (*pdfPageTexts)(const QString& path);
    QString (*docxText)(const QString& path);
};

inline constexpr int kDocumentReadingVersion = 1;
inline constexpr const char* kDocumentReadingEntry = "cw_document_reading_functions";

} // namespace cw::readers
