/*
 * Turns chosen or dropped file locations into the list of documents an import may read. load()
 * parses a drop's URI list into absolute URLs and hands them to validate(). validate() checks each
 * URL against the parser's supported extensions and against the file system, and drops repeats. A
 * single unfit entry raises SidekinError for the whole batch.
 */
#include "knowledge/DocumentImport.h"

#include "core/SidekinError.h"
#include "knowledge/DocumentParser.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

namespace cw::DocumentImport {

QList<QUrl> validate(const QList<QUrl>& urls)
{
    QList<QUrl> accepted;
    for (const QUrl& url : urls) {
        // A URL that is not a local file gets an empty path, which the check below refuses.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        if (path.isEmpty() || !DocumentParser::supportedExtensions().contains(info.suffix().toLower())
            || !info.isFile())
            throw SidekinError(QStringLiteral(
                "Choose local PDF, Markdown, TXT or DOCX files. Folders and web links are not supported."));
        // Cleaning the path lets "a/./b.pdf" and "a/b.pdf" compare equal, so the second one is
        // dropped as a repeat.
        const QUrl standardized = QUrl::fromLocalFile(QDir::cleanPath(path));
        if (!accepted.contains(standardized))
            accepted.append(standardized);
    }
    return accepted;
}

QList<QUrl> load(const QMimeData& data)
{
    // A drop that carries no formats at all yields an empty list rather than an error.
    if (data.formats().isEmpty())
        return {};
    const QString unreadable = QStringLiteral("Could not read the dropped files. Try choosing them with the file picker.");
    const QString uriList = QStringLiteral("text/uri-list");
    if (!data.hasFormat(uriList))
        throw SidekinError(unreadable);
    QList<QUrl> urls;
    // RFC 2483: one URI per line, CR LF separated, lines starting with "#" are comments.
    const QList<QByteArray> lines = data.data(uriList).split('\n');
    // Each line is taken by value so that trimmed() can strip the CR that splitting on LF alone
    // leaves behind.
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        // A relative reference cannot name a file, so it refuses the whole drop.
        if (!url.isValid() || url.isRelative())
            throw SidekinError(unreadable);
        urls.append(url);
    }
    return validate(urls);
}

} // namespace cw::DocumentImport
