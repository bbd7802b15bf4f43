/*
 * Extracts the plain body text of a DOCX for the reading module. docxText opens the ZIP package
 * with libzip, and mainPartName reads the package relationships to find the part that holds the
 * document. inflate then streams that part in 64 KiB blocks into a QXmlStreamReader, and BodyText
 * drains the reader after each block. Decompressed bytes are counted against a cap, encrypted
 * entries and DTDs are refused, and every failure surfaces as a SidekinError carrying one of two
 * user-facing messages.
 */
#include "knowledge/DocxReader.h"
#include "knowledge/readers/DocumentReading.h"

#include "core/SidekinError.h"
#include "support/ArchivePath.h"

#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>
#include <optional>
#include <vector>

namespace cw::DocxReader {

namespace {

const QString unreadableMessage = QStringLiteral("DOCX is unreadable or password protected.");
const QString tooLargeMessage = QStringLiteral("DOCX is too large once unpacked; split it into smaller documents.");

// Cap on the unpacked size of _rels/.rels, which is buffered whole before it is parsed.
constexpr qint64 maxRelationshipBytes = 1024 * 1024;

struct ZipCloser {
    // zip_discard closes the archive without writing anything back, which matches the read-only
    // open.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

[[noreturn]] void unreadable() { throw SidekinError(unreadableMessage); }
[[noreturn]] void tooLarge() { throw SidekinError(tooLargeMessage); }

// Streams one entry of the archive to `consume` in blocks, refusing encrypted entries and
// stopping (with `onTooLarge`) once more than `cap` bytes have come out.
template <typename Consume>
void inflate(zip_t* archive, const QByteArray& name, qint64 cap, Consume consume)
{
    const zip_int64_t index = zip_name_locate(archive, name.constData(), 0);
    if (index < 0)
        unreadable();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0)
        unreadable();
    // These checks only use fields libzip marks valid; an entry whose size is unknown falls
    // through to the byte count below.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        unreadable();
    // A declared size over the cap fails before any inflation starts.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(cap))
        tooLarge();
    const Entry entry(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!entry)
        unreadable();
    // The size in the directory is only a claim: count what actually comes out.
    std::vector<char> block(64 * 1024);
    qint64 total = 0;
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), block.data(), block.size());
        // A negative count is a libzip read or decompression error, reported as an unreadable
        // file.
        if (read < 0)
            unreadable();
        if (read == 0)
            break;
        total += read;
        // Example: with the 1 MiB relationships cap, an entry that claims 10 KiB but inflates to 2
        // MiB fails on the seventeenth 64 KiB block. That block is never passed to `consume`.
        if (total > cap)
            tooLarge();
        consume(QByteArrayView(block.data(), qsizetype(read)));
    }
}

// The main part named by the package relationships, or the usual name when they say
// nothing usable. Only plain relative names inside the package are accepted.
QByteArray mainPartName(zip_t* archive)
{
    const QByteArray fallback = QByteArrayLiteral("word/document.xml");
    // A package with no relationships part is still tried under the conventional name.
    if (zip_name_locate(archive, "_rels/.rels", 0) < 0)
        return fallback;
    QByteArray relationships;
    inflate(archive, QByteArrayLiteral("_rels/.rels"), maxRelationshipBytes,
            [&](QByteArrayView block) { relationships.append(block); });
    QXmlStreamReader reader(relationships);
    while (!reader.atEnd()) {
        // Any DTD is refused before a single relationship is looked at.
        if (reader.readNext() == QXmlStreamReader::DTD)
            unreadable();
        if (!reader.isStartElement() || reader.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // Only the type's ending is compared, so the transitional and strict relationship URIs
        // both match.
        if (!attributes.value(QLatin1String("Type")).endsWith(u"/officeDocument"))
            continue;
        // Part names start at the package's root, with or without a leading "/".
        QStringView target = attributes.value(QLatin1String("Target"));
        if (target.startsWith(u'/'))
            target = target.mid(1);
        // If ArchivePath::inside rejects the target, or the target names a folder, the usual name
        // is used instead of failing.
        const auto part = ArchivePath::inside(target);
        if (!part || target.endsWith(u'/'))
            return fallback;
        // The first officeDocument relationship wins; any later ones are never read.
        return part->toUtf8();
    }
    return fallback;
}

constexpr QStringView mainNamespace = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr QStringView strictNamespace = u"http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr QStringView compatibilityNamespace = u"http://schemas.openxmlformats.org/markup-compatibility/2006";

// Turns the body's markup into plain text as the parser walks it.
class BodyText {
public:
    // Called once per inflated block. It consumes every complete token available and stops at a
    // premature-end error, so that after the next addData parsing resumes where it stopped.
    void take(QXmlStreamReader& reader)
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            switch (token) {
            case QXmlStreamReader::Invalid:
                if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return; // wait for the next block
                // Any other parse error rejects the whole file.
                unreadable();
            case QXmlStreamReader::DTD: unreadable(); // never in a DOCX; refuse entity tricks
            case QXmlStreamReader::StartElement: open(reader); break;
            case QXmlStreamReader::EndElement: close(); break;
            case QXmlStreamReader::Characters:
                // Character data counts only when its innermost open element is a text element and
                // no Fallback branch is open.
                if (m_skipping == 0 && !m_stack.empty() && m_stack.back() == Kind::text)
                    m_text.append(reader.text());
                break;
            case QXmlStreamReader::EndDocument: m_finished = true; return;
            default: break;
            }
        }
    }

    bool finished() const { return m_finished; }
    QString result() && { return std::move(m_text); }

private:
    enum class Kind : char { other, paragraph, run, text, fallback };

    void open(const QXmlStreamReader& reader)
    {
        const QStringView ns = reader.namespaceUri();
        const QStringView name = reader.name();
        Kind kind = Kind::other;
        if (ns == compatibilityNamespace && name == u"Fallback") {
            // Alternate content repeats what the chosen branch already holds.
            kind = Kind::fallback;
            // m_skipping counts nested Fallback elements, so text stays suppressed until the
            // outermost one closes.
            ++m_skipping;
        } else if (ns == mainNamespace || ns == strictNamespace) {
            // Tabs and breaks count only as direct children of a run; elements with the same names
            // elsewhere, such as tab stops in paragraph properties, add nothing.
            const bool inRun = !m_stack.empty() && m_stack.back() == Kind::run;
            if (name == u"p")
                kind = Kind::paragraph;
            else if (name == u"r")
                kind = Kind::run;
            else if (name == u"t")
                kind = Kind::text;
            else if (inRun && m_skipping == 0) {
                if (name == u"tab")
                    m_text.append(QLatin1Char('\t'));
                else if (name == u"br" || name == u"cr")
                    m_text.append(QLatin1Char('\n'));
                else if (name == u"noBreakHyphen")
                    m_text.append(QLatin1Char('-'));
            }
        }
        // Every start element is pushed, unknown ones included, so close() pops in step with the
        // document's nesting.
        m_stack.push_back(kind);
    }

    void close()
    {
        if (m_stack.empty())
            return;
        const Kind kind = m_stack.back();
        m_stack.pop_back();
        // Each paragraph end adds a newline, so paragraphs come out one per line and an empty
        // paragraph yields a blank line.
        if (kind == Kind::fallback)
            --m_skipping;
        else if (kind == Kind::paragraph && m_skipping == 0)
            m_text.append(QLatin1Char('\n'));
    }

    // Kinds of the currently open elements, innermost last.
    std::vector<Kind> m_stack;
    int m_skipping = 0;
    // Set only on EndDocument, so a part that stops early can be told apart after the last block.
    bool m_finished = false;
    QString m_text;
};

} // namespace

} // namespace cw::DocxReader

namespace cw::readers {

QString docxText(const QString& path)
{
    using namespace DocxReader;
    int error = 0;
    // libzip's error code is not reported; every failure to open reads as an unreadable file.
    const Archive archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive)
        unreadable();
    const QByteArray part = mainPartName(archive.get());

    QXmlStreamReader reader;
    BodyText body;
    // Each block is handed to the reader and parsed straight away, so the part is parsed while it
    // inflates rather than afterwards.
    inflate(archive.get(), part, maxPartBytes, [&](QByteArrayView block) {
        reader.addData(block.toByteArray());
        body.take(reader);
    });
    // A block may end mid-document without any error, so a part that stops early is only caught
    // here.
    if (!body.finished())
        unreadable();
    return std::move(body).result();
}

} // namespace cw::readers
