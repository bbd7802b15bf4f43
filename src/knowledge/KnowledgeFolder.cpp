/*
 * Keeps each document's private copy in its own folder under "originals", named by the document's
 * id. storeOriginal creates the folder and copies the file in, removeOriginal deletes it, and
 * confinedOriginal checks a record's path before it is read again. All three derive the folder
 * from originalsFolder. Creation and copying use POSIX calls directly, so modes, exclusive
 * creation and link handling are set in the call itself.
 */
#include "knowledge/KnowledgeFolder.h"

#include "core/FileError.h"
#include "core/SidekinError.h"
#include "knowledge/DocumentParser.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cw::KnowledgeFolder {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Copies through two descriptors; the destination is created exclusively with mode 0600.
void copyFile(const QString& source, const QString& destination)
{
    // The source is opened before the destination is created, so an unreadable source leaves no
    // empty copy behind.
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw fileError(source, FileAction::read, errno);
    // O_EXCL fails rather than overwrite an existing file, and O_NOFOLLOW refuses a link placed at
    // the destination.
    const int out = ::open(native(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw fileError(destination, FileAction::copied, error);
    }
    auto fail = [&](const QString& path, FileAction action, int error) {
        ::close(in);
        ::close(out);
        throw fileError(path, action, error);
    };
    char block[65536];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(source, FileAction::read, errno);
        }
        if (n == 0)
            break;
        total += n;
        // The running total is checked before the block is written, so the block that crosses the
        // limit is never written.
        if (total > DocumentParser::maxDocumentBytes) {
            ::close(in);
            ::close(out);
            throw SidekinError(QStringLiteral("Choose a regular document smaller than 50 MB."));
        }
        // write may take fewer bytes than asked; the rest of the block goes on the next pass, and
        // EINTR retries.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, block + written, size_t(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail(destination, FileAction::copied, errno);
            }
            written += w;
        }
    }
    ::close(in);
    // Errors of earlier writes can also surface at close, so its result is checked.
    if (::close(out) != 0)
        throw fileError(destination, FileAction::copied, errno);
}

} // namespace

void createPrivateDirectory(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString built;
    // The path is rebuilt from the root one component at a time, e.g. /a, then /a/b, then /a/b/c,
    // creating each missing one with mode 0700.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        built += QLatin1Char('/') + part;
        // EEXIST passes even for a file; the final stat then rejects a path that is not a folder
        // with ENOTDIR.
        if (::mkdir(native(built).constData(), 0700) == 0 || errno == EEXIST)
            continue;
        throw fileError(built, FileAction::created, errno);
    }
    struct stat info;
    if (::stat(native(clean).constData(), &info) != 0)
        throw fileError(clean, FileAction::created, errno);
    if (!S_ISDIR(info.st_mode))
        throw fileError(clean, FileAction::created, ENOTDIR);
}

std::optional<QString> originalsFolder(const QString& directory, const QString& id)
{
    const std::optional<QUuid> uuid = parseUuid(id);
    // The parsed id is rendered back and compared, so text that parses but differs from uuidText's
    // form is refused.
    if (!uuid || uuidText(*uuid) != id)
        return std::nullopt;
    return directory + QStringLiteral("/originals/") + id;
}

QString storeOriginal(const QString& directory, const QString& id, const QString& source)
{
    const std::optional<QString> folder = originalsFolder(directory, id);
    if (!folder)
        throw fileError(directory + QStringLiteral("/originals"), FileAction::created, EINVAL);
    createPrivateDirectory(*folder);
    const QString copy = *folder + QLatin1Char('/') + QFileInfo(source).fileName();
    try {
        copyFile(source, copy);
    } catch (...) {
        removeOriginal(directory, id);
        throw;
    }
    return copy;
}

void removeOriginal(const QString& directory, const QString& id)
{
    const std::optional<QString> folder = originalsFolder(directory, id);
    if (!folder)
        return;
    struct stat info;
    // lstat looks at a link in the folder's place itself, so such a link is unlinked below, never
    // followed.
    if (::lstat(native(*folder).constData(), &info) != 0)
        return; // nothing there
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(native(*folder).constData()) != 0)
            throw fileError(*folder, FileAction::removed, errno);
        return;
    }
    // QDir removes links to folders as links; it never descends into them.
    if (!QDir(*folder).removeRecursively())
        throw fileError(*folder, FileAction::removed, EACCES);
}

QString confinedOriginal(const QString& directory, const KnowledgeDocument& document)
{
    const SidekinError missing(QStringLiteral("The stored copy of this document is missing; import it again."));
    const std::optional<QString> folder = originalsFolder(directory, document.id);
    if (!folder)
        throw missing;
    const QString root = QFileInfo(*folder).canonicalFilePath();
    const QString file = QFileInfo(document.localPath).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, and the trailing slash requires the file to
    // lie below the folder: "<root>/report.pdf" passes, while the folder itself or
    // "<root>-x/report.pdf" fails.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
        throw missing;
    return file;
}

} // namespace cw::KnowledgeFolder
