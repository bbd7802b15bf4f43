/*
 * Reads a local document into sections of text. extract() first uses stat to check that the path
 * is a regular file within maxDocumentBytes. It then picks a reader by the lower-cased extension
 * alone: PdfReader for PDFs, DocxReader for DOCX, and readAll with UTF-8 then UTF-16 decoding for
 * Markdown and text. Whatever a reader returns is refused when every section is blank.
 */
#include "knowledge/DocumentParser.h"

#include "core/FileError.h"
#include "core/SidekinError.h"
#include "knowledge/DocxReader.h"
#include "knowledge/PdfReader.h"
#include "support/TextUnits.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cw::DocumentParser {

namespace {

const QString sizeMessage = QStringLiteral("Choose a regular document smaller than 50 MB.");

// The whole file, read through one descriptor so the size limit holds for the bytes
// actually read even when the file grows after it was inspected.
QByteArray readAll(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(path, FileAction::read, errno);
    QByteArray bytes;
    // A 64 KiB stack buffer; each block read is appended to the result.
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            // An interrupted read has not failed, so it is simply retried.
            if (errno == EINTR)
                continue;
            // errno is saved before close(), which may overwrite it.
            const int error = errno;
            ::close(fd);
            throw fileError(path, FileAction::read, error);
        }
        if (n == 0)
            break;
        bytes.append(block, n);
        // The limit is checked after every block, so it holds even if the file grew after
        // extract()'s stat. Exactly maxDocumentBytes bytes still pass; one byte more is refused.
        if (bytes.size() > maxDocumentBytes) {
            ::close(fd);
            throw SidekinError(sizeMessage);
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // With a stateless decoder, hasError() reports any invalid sequence anywhere in the bytes. One
    // bad byte rejects the whole text, and the caller then tries UTF-16.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// With a byte-order mark the mark decides; without one the text is taken as little-endian,
// the order of every desktop that writes UTF-16. Unpaired surrogates make it invalid.
std::optional<QString> decodeUtf16(const QByteArray& bytes)
{
    // UTF-16 code units are two bytes each, so an odd byte count cannot be UTF-16.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    bool bigEndian = false;
    qsizetype start = 0;
    if (bytes.size() >= 2) {
        const uchar a = uchar(bytes[0]);
        const uchar b = uchar(bytes[1]);
        // FE FF marks big-endian and FF FE marks little-endian. Either mark is skipped and never
        // appears in the text.
        if (a == 0xFE && b == 0xFF) {
            bigEndian = true;
            start = 2;
        } else if (a == 0xFF && b == 0xFE) {
            start = 2;
        }
    }
    QString text;
    text.reserve((bytes.size() - start) / 2);
    for (qsizetype i = start; i < bytes.size(); i += 2) {
        // In little-endian order the second byte is the high one: the bytes 41 00 give the unit
        // 0x0041, which is "A".
        const char16_t unit = bigEndian ? char16_t(uchar(bytes[i]) << 8 | uchar(bytes[i + 1]))
                                        : char16_t(uchar(bytes[i + 1]) << 8 | uchar(bytes[i]));
        text.append(QChar(unit));
    }
    // Checks surrogate pairing: a high surrogate must be followed by a low one, and the pair is
    // stepped over together. A lone low surrogate, or a high one at the end, rejects the text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

} // namespace

const QStringList& supportedExtensions()
{
    static const QStringList extensions{QStringLiteral("pdf"), QStringLiteral("md"), QStringLiteral("markdown"),
                                        QStringLiteral("txt"), QStringLiteral("docx")};
    return extensions;
}

QList<DocumentSection> extract(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        throw fileError(path, FileAction::read, errno);
    // Folders, devices and oversized files all get the same message.
    if (!S_ISREG(info.st_mode) || info.st_size > maxDocumentBytes)
        throw SidekinError(sizeMessage);

    const QString extension = QFileInfo(path).suffix().toLower();
    QList<DocumentSection> sections;
    if (extension == QLatin1String("pdf")) {
        std::optional<QList<DocumentSection>> pages = PdfReader::pages(path);
        if (!pages)
            throw SidekinError(QStringLiteral("PDF is unreadable or password protected."));
        sections = std::move(*pages);
    } else if (extension == QLatin1String("md") || extension == QLatin1String("markdown")
               || extension == QLatin1String("txt")) {
        const QByteArray bytes = readAll(path);
        std::optional<QString> text = decodeUtf8(bytes);
        // UTF-16 is tried only when UTF-8 decoding reports an error.
        if (!text)
            text = decodeUtf16(bytes);
        if (!text)
            throw SidekinError(QStringLiteral("Save this text document as UTF-8 or UTF-16 and retry."));
        // Unpaged text has no page number.
        sections.append(DocumentSection{std::move(*text), std::nullopt});
    } else if (extension == QLatin1String("docx")) {
        sections.append(DocumentSection{DocxReader::text(path), std::nullopt});
    } else {
        throw SidekinError(QStringLiteral("Supported documents: PDF, Markdown, TXT and DOCX."));
    }

    // Blank PDF pages are kept as sections; only a document in which every section is blank is
    // refused.
    const bool anyText = std::any_of(sections.cbegin(), sections.cend(),
                                     [](const DocumentSection& section) { return !text::isBlank(section.text); });
    if (!anyText)
        throw SidekinError(QStringLiteral("No extractable text. Scanned PDFs need OCR before import."));
    return sections;
}

} // namespace cw::DocumentParser
