/*
 * Tests how DocumentParser::extract turns PDF, DOCX, Markdown and plain text files into
 * DocumentSection lists, and which messages it throws when a file is refused, read back through
 * test::failure. Inputs are built in a temporary folder at run time: PDFs by writePdf or byte by
 * byte by handMadePdf, DOCX packages by writeZip, and text in several encodings. Further slots
 * call PdfReader's radical mapping and DocxReader directly, check file error messages in English
 * and in their Chinese text via L10n, and check how DocumentImport validates chosen URLs and reads
 * dropped mime data, including raw bytes supplied by RawDrop.
 */
#include "KnowledgeFixtures.h"

#include "core/SidekinError.h"
#include "knowledge/DocumentImport.h"
#include "core/L10n.h"
#include "knowledge/DocumentParser.h"
#include "core/FileError.h"
#include "support/DebugLogText.h"
#include "knowledge/DocxReader.h"
#include "knowledge/PdfReader.h"

#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include <functional>

#include "support/ThrownMessage.h"

using namespace cw;

namespace {

using test::failure;

// A PDF of the given objects (numbered from 1, the first the catalog), built by hand for
// what QPdfWriter cannot write.
QByteArray handMadePdf(const QList<QByteArray>& objects, const QByteArray& trailerExtras = {})
{
    // Byte offsets are recorded before each object, since the cross-reference table must point at
    // exact positions; the header alone is 9 bytes, so object 1 sits at offset 9.
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 heads the free list and Size counts it too; every entry is exactly 20 bytes with the
    // offset padded to ten digits, so object 1 at offset 9 becomes 0000000009 00000 n.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // Object 1 is always the root; trailerExtras go straight into the trailer dictionary, and
    // startxref gives the table's own offset.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtras
           + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray stream(const QByteArray& content)
{
    // Length is the byte count of content alone, without the newlines around it.
    return "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// One page whose trailer names a standard security handler with a password the empty
// password does not open.
QByteArray lockedPdf()
{
    // Object 4 is the encryption dictionary named from the trailer, whose /ID the standard
    // security handler uses when deriving keys.
    return handMadePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                        "<< /Filter /Standard /V 1 /R 2 /P -44 /O <" + QByteArray(64, '7') + "> /U <"
                            + QByteArray(64, '3') + "> >>"},
                       "/Encrypt 4 0 R /ID [<" + QByteArray(32, 'a') + "><" + QByteArray(32, 'a') + ">]");
}

// One line of text whose font maps its codes to Kangxi and CJK-supplement radicals, as some
// PDF writers do for ideographs that share a glyph with a radical.
QByteArray radicalPdf()
{
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                            "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "3 beginbfchar <41> <2F00> <42> <2F08> <43> <2E9F> endbfchar\n"
                            "endcmap CMapName currentdict /CMap defineresource pop end end";
    // The page shows the string ABC in font F1, and the ToUnicode stream maps each of those codes
    // to one radical, so extraction must turn them into the ideographs the test expects.
    return handMadePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        stream("BT /F1 24 Tf 20 100 Td (ABC) Tj ET"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>", stream(cmap)});
}

// Drop data as the window system hands it over: raw bytes, which QMimeData::setData would
// clean up for a URI list.
class RawDrop : public QMimeData {
public:
    // Holds a single format and its bytes.
    RawDrop(QString format, QByteArray bytes) : m_format(std::move(format)), m_bytes(std::move(bytes)) {}
    QStringList formats() const override { return {m_format}; }
    bool hasFormat(const QString& format) const override { return format == m_format; }

protected:
    // Ignores the requested type and returns the bytes as given, or an invalid value for any other
    // format.
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        return format == m_format ? QVariant(m_bytes) : QVariant();
    }

private:
    QString m_format;
    QByteArray m_bytes;
};

} // namespace

class DocumentParserTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Test data that cannot be written aborts the whole run rather than failing one slot.
    QString file(const QString& name, const QByteArray& bytes) const
    {
        const QString target = path(name);
        if (!test::writeBytes(target, bytes))
            qFatal("cannot write fixture");
        return target;
    }

private Q_SLOTS:
    void pdfGivesEveryPageWithItsNumber()
    {
        // Upper-case extension: the format must still be recognised.
        const QString pdf = path("Report.PDF");
        // The middle page is empty, yet it still gets its own section.
        QVERIFY(test::writePdf(pdf, {"Quarterly revenue grew by twelve percent.", "", "Third page: hiring plan."}));
        const QList<DocumentSection> sections = DocumentParser::extract(pdf);
        QCOMPARE(sections.size(), 3);
        // Pages count from 1 in document order.
        QCOMPARE(sections[0].page, std::optional<qint64>(1));
        QCOMPARE(sections[1].page, std::optional<qint64>(2));
        QCOMPARE(sections[2].page, std::optional<qint64>(3));
        QCOMPARE(sections[0].text.simplified(), QStringLiteral("Quarterly revenue grew by twelve percent."));
        QVERIFY(sections[1].text.trimmed().isEmpty());
        QCOMPARE(sections[2].text.simplified(), QStringLiteral("Third page: hiring plan."));
    }

    void pdfChineseTextComesBackAsTyped()
    {
        // A non-ASCII file name as well as Chinese text.
        const QString pdf = path("中文.pdf");
        const QString line = QStringLiteral("知识库检索一人入门，大小不一。");
        QVERIFY(test::writePdf(pdf, {line}));
        const QList<DocumentSection> sections = DocumentParser::extract(pdf);
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections[0].text.simplified(), line);
    }

    void radicalsBecomeTheIdeographsTheyStandFor()
    {
        const QList<DocumentSection> sections = DocumentParser::extract(file("radicals.pdf", radicalPdf()));
        QCOMPARE(sections.size(), 1);
        // Below, the fullwidth Ｆ and the ﬁ ligature stay as they are, so the mapping covers
        // radicals only, not general compatibility normalisation.
        QCOMPARE(sections[0].text.trimmed(), QStringLiteral("一人母"));
        // U+2F00 KANGXI RADICAL ONE, U+2F08 RADICAL MAN, U+2E9F CJK RADICAL MOTHER.
        QCOMPARE(PdfReader::normalizedRadicals(QStringLiteral("\u2F00\u2F08 x \u2E9F")), QStringLiteral("一人 x 母"));
        // Radicals without a compatibility mapping, and everything else, stay.
        QCOMPARE(PdfReader::normalizedRadicals(QStringLiteral("\u2E80 Ｆ ﬁ")), QStringLiteral("\u2E80 Ｆ ﬁ"));
    }

    void pdfFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A locked file and a file that is not a PDF get the same message.
        QTest::newRow("password") << lockedPdf() << "PDF is unreadable or password protected.";
        QTest::newRow("not a pdf") << QByteArray("just some words") << "PDF is unreadable or password protected.";
    }

    void pdfFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString pdf = file("bad.pdf", bytes);
        QCOMPARE(failure([&] { DocumentParser::extract(pdf); }), std::optional(message));
    }

    void popplerWritesNothingToStandardError()
    {
        // A damaged file makes poppler complain; none of it may reach the terminal or log.
        QByteArray damaged = lockedPdf();
        // Breaking the xref keyword and appending junk gives poppler something to warn about.
        damaged.replace("xref", "xxxx");
        const QString pdf = file("damaged.pdf", damaged + "trailer garbage");
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // Flushing first keeps earlier buffered output out of the capture; the descriptor is
        // duplicated so the real stream can be put back afterwards.
        fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        dup2(captured.handle(), STDERR_FILENO);
        try {
            // Whether extraction throws does not matter here; only the captured output is checked.
            DocumentParser::extract(pdf);
        } catch (const SidekinError&) {
        }
        // Flush again before restoring, so anything still buffered lands in the capture file.
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        ::close(saved);
        QCOMPARE(QFileInfo(captured.fileName()).size(), 0);
    }

    void pdfWithoutTextNeedsOcr()
    {
        const QString pdf = path("scan.pdf");
        // Two pages drawn with no text at all.
        QVERIFY(test::writePdf(pdf, {"", ""}));
        QCOMPARE(failure([&] { DocumentParser::extract(pdf); }),
                 std::optional(QStringLiteral("No extractable text. Scanned PDFs need OCR before import.")));
    }

    void docxBodyText()
    {
        const QString docx = path("Notes.docx");
        // The body mixes what must appear with what must not: tab stop definitions, deleted text,
        // field instructions and the fallback copy of alternate content.
        const QByteArray body =
            "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
            "<w:r><w:t>Agenda</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\">item one</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>Line</w:t><w:br/><w:t>break &amp; more</w:t></w:r>"
            "<w:del><w:r><w:delText>removed words</w:delText></w:r></w:del>"
            "<w:r><w:instrText>PAGE \\* MERGEFORMAT</w:instrText></w:r></w:p>"
            "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>chosen</w:t></mc:Choice>"
            "<mc:Fallback><w:p><w:r><w:t>fallback copy</w:t></w:r></w:p></mc:Fallback></mc:AlternateContent></w:r></w:p>"
            "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>单元格一</w:t></w:r></w:p></w:tc>"
            "<w:tc><w:p><w:r><w:t>单元格二</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
        QVERIFY(test::writeDocx(docx, body));
        const QList<DocumentSection> sections = DocumentParser::extract(docx);
        QCOMPARE(sections.size(), 1);
        // DOCX has no pages, so page stays empty.
        QVERIFY(!sections[0].page);
        // Tab runs become tab characters, breaks and paragraph ends become newlines, entities are
        // decoded, the chosen alternate is kept, and each table cell paragraph gets its own line.
        QCOMPARE(sections[0].text, QStringLiteral("Agenda\titem one\nLine\nbreak & more\nchosen\n单元格一\n单元格二\n"));
    }

    void docxMainPartFromTheRelationships()
    {
        const QString docx = path("moved.docx");
        // A leading slash makes the target relative to the package root; no content types entry is
        // written.
        const QByteArray rels = QByteArray(test::packageRelationships()).replace("word/document.xml", "/content/main.xml");
        QVERIFY(test::writeZip(docx, {{"_rels/.rels", rels}, {"content/main.xml", test::wordDocument(test::paragraph("Moved body"))}}));
        QCOMPARE(DocxReader::text(docx), QStringLiteral("Moved body\n"));

        // A target that climbs out of the package is ignored in favour of the usual name.
        const QString escaping = path("escaping.docx");
        const QByteArray outside = QByteArray(test::packageRelationships()).replace("word/document.xml", "../../etc/passwd");
        QVERIFY(test::writeZip(escaping, {{"_rels/.rels", outside}, {"word/document.xml", test::wordDocument(test::paragraph("Usual"))}}));
        QCOMPARE(DocxReader::text(escaping), QStringLiteral("Usual\n"));
    }

    void docxRefusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("encrypted entry") << 0;
        QTest::newRow("not an archive") << 1;
        QTest::newRow("no main part") << 2;
        QTest::newRow("broken markup") << 3;
        QTest::newRow("document type declaration") << 4;
    }

    void docxRefusals()
    {
        QFETCH(int, kind);
        // Each kind gets its own file name, so rows never read one another's package.
        const QString docx = path(QStringLiteral("refused%1.docx").arg(kind));
        // Kinds: 0 encrypts the main part, 1 writes bytes that only start like an archive, 2
        // leaves out word/document.xml, 3 leaves markup unclosed, 4 adds a document type
        // declaration with an entity.
        switch (kind) {
        case 0: QVERIFY(test::writeDocx(docx, test::paragraph("secret"), true)); break;
        case 1: QVERIFY(test::writeBytes(docx, "PK but not really a zip archive")); break;
        case 2: QVERIFY(test::writeZip(docx, {{"word/other.xml", "<x/>"}})); break;
        case 3: QVERIFY(test::writeZip(docx, {{"word/document.xml", "<w:document><w:body><w:p>"}})); break;
        case 4:
            QVERIFY(test::writeZip(docx, {{"word/document.xml",
                                           "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaa\">]>"
                                           "<d>&a;</d>"}}));
            break;
        }
        // Every refusal gets the same message.
        QCOMPARE(failure([&] { DocumentParser::extract(docx); }),
                 std::optional(QStringLiteral("DOCX is unreadable or password protected.")));
    }

    void docxThatInflatesPastTheCapIsRefused()
    {
        // About 270 MB of markup that deflates to a few hundred kilobytes.
        const qsizetype filler = DocxReader::maxPartBytes + 1024;
        // Spaces compress to almost nothing, so the archive stays under 2 MB while its unpacked
        // part exceeds maxPartBytes by 1024 bytes plus the wrapping markup.
        const QByteArray body = test::wordDocument("<w:p><w:r><w:t>" + QByteArray(filler, ' ') + "</w:t></w:r></w:p>");
        const QString docx = path("bomb.docx");
        QVERIFY(test::writeZip(docx, {{"word/document.xml", body}}));
        QVERIFY(QFileInfo(docx).size() < 2 * 1024 * 1024);
        QCOMPARE(failure([&] { DocumentParser::extract(docx); }),
                 std::optional(QStringLiteral("DOCX is too large once unpacked; split it into smaller documents.")));
    }

    void textEncodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString sample = QStringLiteral("Café 知识 🙂");
        QByteArray le("\xFF\xFE", 2);
        QByteArray be("\xFE\xFF", 2);
        QByteArray bare;
        // Iterates UTF-16 code units, so the emoji is written as its two surrogates; low byte
        // first is little-endian, and bare holds the little-endian bytes without a mark.
        for (QChar c : sample) {
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
            bare.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        }
        QTest::newRow("utf-8") << sample.toUtf8() << sample;
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + sample.toUtf8() << sample;
        QTest::newRow("utf-16 little-endian mark") << le << sample;
        QTest::newRow("utf-16 big-endian mark") << be << sample;
        QTest::newRow("utf-16 without mark") << bare << sample;
        // Two bytes are an even length that could be read as UTF-16, yet valid UTF-8 is kept as
        // UTF-8.
        QTest::newRow("even-length utf-8 stays utf-8") << QByteArray("ab") << "ab";
    }

    void textEncodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // The .md name makes the file plain text; each row must decode to the same string and have
        // no page.
        const QList<DocumentSection> sections = DocumentParser::extract(file("text.md", bytes));
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections[0].text, text);
        QVERIFY(!sections[0].page);
    }

    void fixedFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // C3 followed by a non-continuation byte is invalid UTF-8, and three bytes cannot be
        // UTF-16.
        QTest::newRow("neither encoding") << "odd.txt" << QByteArray("\xC3\x28\x41") << "Save this text document as UTF-8 or UTF-16 and retry.";
        // A little-endian mark followed by one high surrogate with nothing to pair with.
        QTest::newRow("lone surrogate") << "lone.txt" << QByteArray("\xFF\xFE\x00\xD8", 4) << "Save this text document as UTF-8 or UTF-16 and retry.";
        // Whitespace alone counts as no text and gets the same message as a scanned PDF.
        QTest::newRow("blank markdown") << "blank.markdown" << QByteArray("  \n\t\n ") << "No extractable text. Scanned PDFs need OCR before import.";
        // Extensions outside the four supported types are refused.
        QTest::newRow("rich text") << "letter.rtf" << QByteArray("{\\rtf1 hello}") << "Supported documents: PDF, Markdown, TXT and DOCX.";
    }

    void fixedFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString target = file(name, bytes);
        QCOMPARE(failure([&] { DocumentParser::extract(target); }), std::optional(message));
    }

    void sizeLimitComesFirstAndIsInclusive()
    {
        const QString sizeMessage = QStringLiteral("Choose a regular document smaller than 50 MB.");
        // A file of exactly maxDocumentBytes is accepted and read whole.
        const QString exact = file("exact.txt", QByteArray(DocumentParser::maxDocumentBytes, 'a'));
        QCOMPARE(DocumentParser::extract(exact).first().text.size(), DocumentParser::maxDocumentBytes);
        // One byte more is refused with the size message even though .rtf would otherwise be
        // refused as unsupported, so size is checked first.
        const QString over = file("over.rtf", QByteArray(DocumentParser::maxDocumentBytes + 1, 'a'));
        QCOMPARE(failure([&] { DocumentParser::extract(over); }), std::optional(sizeMessage));
        // A folder is not a regular file, so it gets the size message despite its .pdf name.
        QVERIFY(QDir(m_dir.path()).mkdir("folder.pdf"));
        QCOMPARE(failure([&] { DocumentParser::extract(path("folder.pdf")); }), std::optional(sizeMessage));
        // The two large files are removed at once rather than left until the folder goes.
        QFile::remove(exact);
        QFile::remove(over);
    }

    // A missing file is said in the program's words, whole in the interface language; the
    // system's own words are kept in the debug log.
    void missingFileGivesTheSystemError()
    {
        const std::optional<QString> message = failure([&] { DocumentParser::extract(path("gone.txt")); });
        QCOMPARE(message, std::optional(QStringLiteral("The file “gone.txt” could not be read (not found).")));
        QCOMPARE(L10n::text(*message, AppLanguage::simplifiedChinese), QStringLiteral("无法读取文件“gone.txt”（未找到）。"));
        QVERIFY(test::debugLogText().contains(QStringLiteral("file.error read: No such file or directory")));
    }

    // A reason the user can act on is named; one they cannot is left out of the sentence.
    void fileFailuresNameWhatTheUserCanActOn_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("no permission") << int(EACCES) << QStringLiteral("The file “a.md” could not be copied (permission denied).")
                                       << QStringLiteral("无法复制文件“a.md”（没有权限）。");
        QTest::newRow("disk full") << int(ENOSPC) << QStringLiteral("The file “a.md” could not be copied (disk full).")
                                   << QStringLiteral("无法复制文件“a.md”（磁盘已满）。");
        QTest::newRow("nothing to act on") << int(EBADF) << QStringLiteral("The file “a.md” could not be copied.")
                                           << QStringLiteral("无法复制文件“a.md”。");
    }

    void fileFailuresNameWhatTheUserCanActOn()
    {
        QFETCH(int, error);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // Only the file name appears in the message, not the folder part of the path.
        const SidekinError failure = fileError(QStringLiteral("/home/alex/a.md"), FileAction::copied, error);
        QCOMPARE(failure.message(), english);
        QCOMPARE(L10n::text(failure.message(), AppLanguage::simplifiedChinese), chinese);
    }

    void validation()
    {
        const QString pdf = file("Report.PDF", "x");
        const QString md = file("notes.md", "x");
        QVERIFY(QDir(m_dir.path()).mkpath("sub"));
        // Reaches notes.md through a .. step; it is left out of the result, which keeps md and pdf
        // in the order given.
        const QString viaParent = m_dir.path() + "/sub/../notes.md";
        const QList<QUrl> accepted =
            DocumentImport::validate({QUrl::fromLocalFile(md), QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(viaParent)});
        QCOMPARE(accepted, (QList<QUrl>{QUrl::fromLocalFile(md), QUrl::fromLocalFile(pdf)}));
        // An empty list is accepted and gives an empty list.
        QVERIFY(DocumentImport::validate({}).isEmpty());

        const QString refusal =
            QStringLiteral("Choose local PDF, Markdown, TXT or DOCX files. Folders and web links are not supported.");
        const QString noExtension = file("README", "x");
        QVERIFY(QDir(m_dir.path()).mkpath("docs.pdf"));
        // One bad entry refuses the whole list even though md is valid: a web link, a name without
        // extension, a folder with a .pdf name, and a file that does not exist.
        for (const QUrl& bad : {QUrl("https://example.com/a.pdf"), QUrl::fromLocalFile(noExtension),
                                QUrl::fromLocalFile(path("docs.pdf")), QUrl::fromLocalFile(path("absent.md"))}) {
            QCOMPARE(failure([&] { DocumentImport::validate({QUrl::fromLocalFile(md), bad}); }), std::optional(refusal));
        }
    }

    void droppedItems()
    {
        const QString md = file("dropped.md", "x");
        const QString txt = file("dropped.txt", "x");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(md), QUrl::fromLocalFile(txt)});
        // URLs come back in the order dropped.
        QCOMPARE(DocumentImport::load(files), (QList<QUrl>{QUrl::fromLocalFile(md), QUrl::fromLocalFile(txt)}));
        // Empty mime data is simply nothing dropped, while data that carries only text is refused
        // below.
        QVERIFY(DocumentImport::load(QMimeData()).isEmpty());

        const QString unreadable = QStringLiteral("Could not read the dropped files. Try choosing them with the file picker.");
        QMimeData words;
        words.setText("not files");
        QCOMPARE(failure([&] { DocumentImport::load(words); }), std::optional(unreadable));
        // Raw uri-list bytes: the comment line is skipped and CRLF line ends are accepted.
        const RawDrop good("text/uri-list", "# comment\r\n" + QUrl::fromLocalFile(md).toEncoded() + "\r\n");
        QCOMPARE(DocumentImport::load(good), (QList<QUrl>{QUrl::fromLocalFile(md)}));
        // One unparseable line makes the whole drop fail, the valid first URL included.
        const RawDrop broken("text/uri-list", QUrl::fromLocalFile(md).toEncoded() + "\r\nhttp://[::1/x.md\r\n");
        QCOMPARE(failure([&] { DocumentImport::load(broken); }), std::optional(unreadable));
    }
};

QTEST_MAIN(DocumentParserTest)
#include "tst_documentparser.moc"
