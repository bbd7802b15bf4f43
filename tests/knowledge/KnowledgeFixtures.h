/*
 * Writes test documents to disk: writePdf draws each page's lines with QPainter into a PDF,
 * writeZip packs named byte buffers into a zip archive through libzip, and writeDocx combines
 * wordDocument, packageRelationships and writeZip into a minimal Word package. paragraph builds a
 * one-run paragraph for body markup. The writers report failure by returning false.
 */
#pragma once

// Documents made at test time: PDFs through QPdfWriter, DOCX archives through libzip.

#include "support/LocalModelFixtures.h" // writeBytes

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <optional>
#include <utility>
#include <vector>

namespace cw::test {

// One page per entry (an empty entry is a blank page), each line drawn as text in a font
// that has Chinese glyphs.
inline bool writePdf(const QString& path, const QStringList& pages)
{
    // 72 dpi makes one device pixel one point, so text starts 40 points in and each line sits 18
    // points below the last.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    painter.setFont(font);
    // Every page after the first is opened with newPage before drawing, so an empty entry still
    // yields its own blank page.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        int y = 40;
        for (const QString& line : pages[i].split(QLatin1Char('\n'))) {
            painter.drawText(40, y, line);
            y += 18;
        }
    }
    return painter.end();
}

// One file for writeZip; encrypted entries are protected with AES-256.
struct ZipEntry {
    QByteArray name;
    QByteArray content;
    bool encrypted = false;
};

inline bool writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE empties any existing archive at path, so each call writes only the given
    // entries.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry& entry : entries) {
        // libzip reads the buffer when the archive is closed; the entries outlive that.
        zip_source_t* source = zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        // ZIP_FL_OVERWRITE lets a later entry with the same name replace an earlier one instead of
        // failing.
        const zip_int64_t index = source ? zip_file_add(archive, entry.name.constData(), source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // On a failed add the source is freed here, and discarding drops the half-built
            // archive without writing it.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (entry.encrypted && zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret") != 0) {
            zip_discard(archive);
            return false;
        }
    }
    // Nothing reaches the disk until zip_close, which also reads every buffer; its result is the
    // function's result.
    return zip_close(archive) == 0;
}

inline QByteArray wordDocument(const QByteArray& body)
{
    // Declares both the w and mc namespaces, so bodies can use markup-compatibility elements.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
           R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><w:body>)"
           + body + "</w:body></w:document>";
}

// text is inserted as is, so it must already be escaped markup.
inline QByteArray paragraph(const QByteArray& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

inline const QByteArray& packageRelationships()
{
    // Built once; the main document relationship points at word/document.xml, and callers copy it
    // and rewrite that target.
    static const QByteArray rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)";
    return rels;
}

inline bool writeDocx(const QString& path, const QByteArray& body, bool encrypted = false)
{
    // Only the main document part can be encrypted; the content types part is a bare placeholder.
    return writeZip(path, {{"[Content_Types].xml", "<Types/>"},
                           {"_rels/.rels", packageRelationships()},
                           {"word/document.xml", wordDocument(body), encrypted}});
}

} // namespace cw::test
