/*
 * Unpacks a gzip-compressed tar archive into a destination folder through libarchive, one entry at
 * a time. The first entry that breaks a rule stops everything with an installation-failed error.
 * Each name must resolve inside the destination and must not pass through a symbolic link unpacked
 * earlier. Only regular files, directories, symbolic links that stay inside, and hard links to
 * inside targets are accepted. Entry counts and byte sizes are held to the given limits.
 * Cancellation is checked before each header and each data block.
 */
#include "detection/RuviArchive.h"

#include "detection/RuviRuntimeError.h"
#include "support/ArchivePath.h"
#include "support/CancelledError.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include <sys/stat.h>

namespace cw {

namespace {

// Throws; the owning pointers free both archives as the exception unwinds.
[[noreturn]] void refuse() { throw RuviRuntimeError(RuviRuntimeError::Code::installationFailed); }

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Whether the path passes through (or is) one of the links unpacked so far.
bool throughLink(const QString& path, const QSet<QString>& links)
{
    // Example: with links {"lib/a"}, the path "lib/a/b" builds prefixes "lib" then "lib/a" and is
    // caught; the path itself is the last prefix tested.
    QString prefix;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        prefix = prefix.isEmpty() ? part : prefix + QLatin1Char('/') + part;
        if (links.contains(prefix))
            return true;
    }
    return false;
}

} // namespace

void RuviArchive::extract(const QString& archivePath, const QString& destination, const CancelToken& token,
                          const Limits& limits)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        refuse();
    // Only the gzip filter and the tar formats are enabled, so any other archive fails to open or
    // to read a header.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // Our own checks above guard the names; these make libarchive refuse the same on its side.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                                     | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        refuse();

    // A trailing slash is ensured so root + path is one well-formed path.
    const QString root = destination.endsWith(QLatin1Char('/')) ? destination : destination + QLatin1Char('/');
    QSet<QString> links;
    qint64 entries = 0;
    qint64 total = 0;
    for (;;) {
        throwIfCancelled(token);
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings are tolerated; any other non-OK status refuses.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            refuse();
        // Incremented before the test, so a limit of 100 admits 100 entries and the 101st is
        // refused.
        if (++entries > limits.entries)
            refuse();

        const char* rawName = archive_entry_pathname(entry);
        const auto checked = ArchivePath::inside(rawName ? QString::fromUtf8(rawName) : QString(),
                                                 ArchivePath::Form::lenient);
        if (!checked)
            refuse();
        // "." or "./": the folder being unpacked into, which already exists.
        if (checked->isEmpty())
            continue;
        const QString& path = *checked;
        // Even a link that stays inside may not be written through, since later writes would land
        // wherever it points.
        if (throughLink(path, links))
            refuse();

        const mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink) {
            const auto target = ArchivePath::inside(QString::fromUtf8(hardlink), ArchivePath::Form::lenient);
            if (!target || target->isEmpty() || throughLink(*target, links))
                refuse();
            // The hard-link target must be a real entry inside, not the root itself or anything
            // reached through a link, and is rewritten to its full path under root.
            archive_entry_set_hardlink(entry, QFile::encodeName(root + *target).constData());
        } else if (type == AE_IFLNK) {
            const char* symlink = archive_entry_symlink(entry);
            if (!symlink || !ArchivePath::linkStaysInside(path, QString::fromUtf8(symlink)))
                refuse();
            // Recorded after its own path passed, so only later entries beneath it are refused.
            links.insert(path);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            // Devices, pipes, sockets and other types are refused.
            refuse();
        }
        if (archive_entry_size_is_set(entry)) {
            const qint64 size = archive_entry_size(entry);
            // Written as a subtraction so total + size cannot overflow: with totalBytes 100, total
            // 90 and size 20, 20 > 10 refuses.
            if (size < 0 || size > limits.entryBytes || size > limits.totalBytes - total)
                refuse();
        }

        archive_entry_set_pathname(entry, QFile::encodeName(root + path).constData());
        // The mask drops setuid, setgid and sticky bits and group and other write bits: 04777
        // becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        // The archive's recorded owner and group are replaced by 0.
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            refuse();

        qint64 written = 0;
        for (;;) {
            throwIfCancelled(token);
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &length, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK && read != ARCHIVE_WARN)
                refuse();
            written += qint64(length);
            // Counts bytes actually read, so the limits hold even when the header gives no size or
            // a wrong one.
            if (written > limits.entryBytes || total + written > limits.totalBytes)
                refuse();
            if (archive_write_data_block(writer.get(), block, length, offset) != ARCHIVE_OK)
                refuse();
        }
        total += written;
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            refuse();
    }
    // Closing the disk writer can still fail, for example when it applies the deferred metadata of
    // directories, and that failure refuses too.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        refuse();
}

} // namespace cw
