/*
 * POSIX wrappers for files only their owner may read: making 0700 folders, replacing a file
 * atomically through a 0600 temporary, recognising those temporaries by name, reading a bounded
 * regular file without following links, and listing folders. Each path is turned into native bytes
 * with QFile::encodeName before any system call. writePrivateAtomically runs its steps in a fixed
 * order: create the temporary, writeAll, chmod, fsync, close, rename, then syncFolderOf.
 * isTemporaryFor checks the same name shape that writePrivateAtomically builds. No state is kept
 * between calls.
 */
#include "support/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cw::files {

namespace {

// stat follows links, so a link to a folder counts as a folder. A missing path gives false.
bool isFolder(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Loops because write may accept fewer bytes than asked. An interrupted call is retried, and any
// other zero or negative result fails. Empty bytes return true without writing.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += n;
    }
    return true;
}

void syncFolderOf(const QByteArray& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    // The folder part of the path: "a/b.json" gives "a", "/b.json" gives "/", and "b.json" gives
    // ".".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Some file systems refuse to flush a folder; the file itself is on disk already.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool makePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty())
        return false;
    // A folder that already exists is accepted as it is, and its mode is not touched.
    if (isFolder(path))
        return true;
    // Walk down from the top so every folder we create gets 0700, whatever the umask.
    for (qsizetype slash = path.indexOf('/', 1); ; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        if (!prefix.isEmpty() && !isFolder(prefix)) {
            // The umask can narrow mkdir's mode: under umask 0277, mkdir with 0700 gives 0500, and
            // the chmod restores 0700.
            if (::mkdir(prefix.constData(), 0700) == 0)
                ::chmod(prefix.constData(), 0700);
            else if (errno != EEXIST)
                return false;
        }
        if (slash < 0)
            break;
    }
    return isFolder(path);
}

bool writePrivateAtomically(const QString& path, const QByteArray& bytes, bool* modeRefused, QStringView temporaryTag,
                            const std::function<void(const QString& temporary)>& madeTemporary)
{
    if (modeRefused)
        *modeRefused = false;
    const QByteArray target = QFile::encodeName(path);
    // Example: "/d/s.json" with tag "tmp" becomes "/d/s.json.tmp-XXXXXX". mkostemp replaces the
    // X's in place, so `temporary` then holds the real name.
    QByteArray temporary = target + '.';
    if (!temporaryTag.isEmpty())
        temporary += QFile::encodeName(temporaryTag.toString()) + '-';
    temporary += "XXXXXX";
    // mkostemp creates the file 0600 before anything is written to it.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (madeTemporary) {
        // What the note costs must not become the write's reason for failing.
        const int error = errno;
        madeTemporary(QFile::decodeName(temporary));
        errno = error;
    }
    bool ok = writeAll(fd, bytes);
    // Only EPERM or ENOTSUP, and only when `modeRefused` was given, is forgiven. Any other chmod
    // error fails the write.
    if (ok && ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        if (modeRefused && (error == EPERM || error == ENOTSUP))
            *modeRefused = true;
        else
            ok = false;
        errno = error;
    }
    // The data is flushed before the rename, so the target name never points at bytes still in
    // memory. A failed close also counts as a failed write.
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temporary.constData(), target.constData()) != 0)
        ok = false;
    // On any failure the temporary is removed and the target keeps its old content, because the
    // rename either never ran or did not happen.
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    // The file had its mode before its first byte, so the rename is the whole replacement;
    // what is left is making the new name itself durable.
    syncFolderOf(target);
    return true;
}

bool isTemporaryFor(QStringView name, QStringView targetName, QStringView temporaryTag)
{
    // "<target>.[<tag>-]" and mkostemp's six characters, letters and digits.
    const qsizetype prefix = targetName.size() + 1 + (temporaryTag.isEmpty() ? 0 : temporaryTag.size() + 1);
    // Example: target "s.json" with tag "tmp" needs exactly 6+1+3+1+6 = 17 characters,
    // "s.json.tmp-" followed by six. The length test comes first, so the later indexing stays
    // inside `name`.
    if (name.size() != prefix + 6 || !name.startsWith(targetName) || name[targetName.size()] != u'.')
        return false;
    if (!temporaryTag.isEmpty()
        && (name.mid(targetName.size() + 1, temporaryTag.size()) != temporaryTag || name[prefix - 1] != u'-'))
        return false;
    for (qsizetype i = prefix; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    // lstat reports a link as a link, not as what it points to. Too large a size is refused before
    // anything is opened.
    if (::lstat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > maxBytes)
        return std::nullopt;
    // Checked again on the open file: the entry may have been swapped since.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= maxBytes) {
        QByteArray bytes;
        // Reserves the size fstat reported, but the loop still reads until end of file and counts
        // against maxBytes. For example, with maxBytes 100, a file that grew from 90 to 150 bytes
        // is refused.
        bytes.reserve(qsizetype(opened.st_size));
        char chunk[65536];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                break;
            // A file that grew past the cap since it was checked is refused too.
            if (n < 0 || bytes.size() + n > maxBytes) {
                ok = false;
                break;
            }
            bytes.append(chunk, n);
        }
        if (ok)
            result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

QStringList namesIn(const QString& folder, const QString& prefix)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    const QByteArray start = QFile::encodeName(prefix);
    while (const dirent* entry = ::readdir(dir)) {
        // The prefix is compared on the raw native bytes, and an empty prefix matches every name.
        if (!QByteArrayView(entry->d_name).startsWith(start))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        // "." and ".." only get here when the prefix is empty or begins with a dot.
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

bool hasEntries(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        // The first name that is neither "." nor ".." is enough.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace cw::files
