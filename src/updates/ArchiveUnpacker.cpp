/*
 * Extracts an update ZIP into a fresh folder in two passes. The first pass runs each entry through
 * checkedEntry and adds up the declared sizes, so a bad name, a link, an encrypted entry, too many
 * entries or too large a declared total refuses before anything is written. The second pass
 * creates the destination, builds each entry's parent folders, then writes each file with an
 * exclusive create while counting the real inflated bytes against the same cap. Any refusal throws
 * SystemError and may leave a partly filled destination for the caller to remove.
 */
#include "updates/ArchiveUnpacker.h"

#include "support/ArchivePath.h"
#include "support/SystemError.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cw::ArchiveUnpacker {

namespace {

// Deleters for unique_ptr: zip_discard closes a read-only archive without writing anything back.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Every refusal goes through here, so the caller sees a single exception type carrying the reason.
[[noreturn]] void refuse(const QString& reason) { throw SystemError(reason); }

struct Entry {
    zip_uint64_t index = 0;
    QString path; // relative, without a trailing "/"
    bool folder = false;
};

// The entry's name as a safe relative path, or a refusal.
Entry checkedEntry(zip_t* archive, zip_uint64_t index)
{
    // ZIP_FL_ENC_RAW gives the stored bytes unconverted; they are then read as UTF-8.
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!raw)
        refuse(QStringLiteral("The update archive has an unreadable entry."));
    const QString name = QString::fromUtf8(raw);
    const auto path = ArchivePath::inside(name);
    if (!path)
        refuse(QStringLiteral("The update archive has an entry outside its folder: ") + name);
    Entry entry;
    entry.index = index;
    // A folder is recognised only by its trailing "/"; ArchivePath::inside gives the path with it
    // removed, so "share/" becomes "share".
    entry.folder = name.endsWith(QLatin1Char('/'));
    entry.path = *path;

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        refuse(QStringLiteral("The update archive has an unreadable entry."));
    if (system == ZIP_OPSYS_UNIX) {
        // Unix mode bits sit in the upper 16 bits of the external attributes. A type of 0 means
        // none was recorded, and the entry is then judged by its name alone.
        const mode_t type = mode_t(attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            refuse(QStringLiteral("The update archive holds a link or special file: ") + name);
        // When a type is recorded it must agree with the name: an S_IFDIR entry needs a trailing
        // "/", and a regular file must not have one.
        if ((type == S_IFDIR) != entry.folder && type != 0)
            refuse(QStringLiteral("The update archive has an inconsistent entry: ") + name);
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        refuse(QStringLiteral("The update archive has an unreadable entry."));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        refuse(QStringLiteral("The update archive holds an encrypted entry."));
    // A folder entry that claims content is refused rather than having its bytes dropped.
    if (entry.folder && (stat.valid & ZIP_STAT_SIZE) && stat.size != 0)
        refuse(QStringLiteral("The update archive has an inconsistent entry: ") + name);
    return entry;
}

void makeFolder(const QString& path)
{
    // EEXIST is tolerated because the same parent is made again for each entry below it; the lstat
    // that follows checks what is actually there.
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0 && errno != EEXIST)
        throw SystemError(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info;
    // Only folders this run made can be here: nothing in the archive becomes a link.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        refuse(QStringLiteral("The update archive has a file where a folder belongs: ") + path);
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

void makeParents(const QString& root, const QString& relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString path = root;
    // Every part except the last is a parent. For "bin/sub/tool" this makes root/bin and then
    // root/bin/sub.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        makeFolder(path);
    }
}

} // namespace

int modeFor(const QString& relativePath, bool folder)
{
    if (folder)
        return 0755;
    // The prefix test is on the relative path, so "bin/tool" gets 0755 and "share/bin/tool" gets
    // 0644.
    if (relativePath.startsWith(QLatin1String("bin/")) || relativePath.startsWith(QLatin1String("libexec/")))
        return 0755;
    return 0644;
}

void unpack(const QString& archivePath, const QString& destination, const Limits& limits,
            const std::function<void(double)>& progress)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        refuse(QStringLiteral("The update archive is not a readable ZIP file."));
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // A negative count is the library's error value and is refused along with counts over the
    // limit.
    if (count < 0 || count > limits.entries)
        refuse(QStringLiteral("The update archive has too many entries."));

    // Judge every entry before writing anything.
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    zip_uint64_t declared = 0;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        entries.push_back(checkedEntry(archive.get(), index));
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Declared sizes are only claims, but adding them up early refuses an archive that admits
        // it is too large before the destination exists.
        if (zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            declared += stat.size;
        if (declared > zip_uint64_t(limits.inflatedBytes))
            refuse(QStringLiteral("The update archive is too large once unpacked."));
    }

    // Unlike makeFolder, EEXIST is not tolerated here: the destination must be new.
    if (::mkdir(QFile::encodeName(destination).constData(), 0755) != 0)
        throw SystemError(QString::fromLocal8Bit(std::strerror(errno)));
    ::chmod(QFile::encodeName(destination).constData(), 0755);

    qint64 total = 0;
    std::vector<char> block(256 * 1024);
    for (size_t done = 0; done < entries.size(); ++done) {
        const Entry& entry = entries[done];
        const QString target = destination + QLatin1Char('/') + entry.path;
        makeParents(destination, entry.path);
        if (entry.folder) {
            makeFolder(target);
        } else {
            // O_EXCL and O_NOFOLLOW: a repeated name or anything already there refuses.
            const int fd = ::open(QFile::encodeName(target).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                refuse(QStringLiteral("The update archive repeats or shadows an entry: ") + entry.path);
            const auto closeFd = qScopeGuard([fd] { ::close(fd); });
            std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive.get(), entry.index, 0));
            if (!file)
                refuse(QStringLiteral("The update archive has an unreadable entry: ") + entry.path);
            // The sizes in the directory are claims: count what actually comes out.
            for (;;) {
                const zip_int64_t read = zip_fread(file.get(), block.data(), block.size());
                if (read < 0)
                    refuse(QStringLiteral("The update archive has a damaged entry: ") + entry.path);
                if (read == 0)
                    break;
                // total covers every file in the archive, so the cap applies to the archive as a
                // whole. For example, with a 2 GiB cap, a 1 KiB entry that inflates past 2 GiB is
                // refused in the middle of its read.
                total += read;
                if (total > limits.inflatedBytes)
                    refuse(QStringLiteral("The update archive is too large once unpacked."));
                const char* data = block.data();
                zip_int64_t left = read;
                while (left > 0) {
                    const ssize_t written = ::write(fd, data, size_t(left));
                    if (written < 0) {
                        // An interrupted write is retried with the same data and remaining length.
                        if (errno == EINTR)
                            continue;
                        throw SystemError(QString::fromLocal8Bit(std::strerror(errno)));
                    }
                    data += written;
                    left -= written;
                }
            }
            // fsync makes the bytes durable before the file counts as unpacked.
            if (::fchmod(fd, mode_t(modeFor(entry.path, false))) != 0 || ::fsync(fd) != 0)
                throw SystemError(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (progress)
            progress(double(done + 1) / double(entries.size()));
    }
}

} // namespace cw::ArchiveUnpacker
