/*
 * Manages a self-updating tree of version folders under one root, switched by a `current` link.
 * forExecutable recognises such a tree from the program's own path. stage moves an unpacked
 * version into versions/ and records its archive digest, which isStaged later checks. activate
 * swaps `current` to that folder, and prune deletes versions not kept. stage and activate both
 * refuse any version not above the one `current` names.
 */
#include "updates/UpdateInstallation.h"

#include "support/PrivateFiles.h"
#include "support/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cw {

namespace {

// The same folder name is refused even when neither name parses. A parsed installed version
// refuses anything not strictly above it: installed 1.4.0 refuses 1.4.0 and 1.3.9. An unparseable
// installed name refuses only an identical name.
void refuseDowngrade(const ReleaseVersion& version, const QString& installedName)
{
    const auto installed = ReleaseVersion::parse(installedName);
    if (installedName == version.description() || (installed && version <= *installed))
        throw SystemError(QStringLiteral("This version is not newer than the installed one."));
}

// Reports the C library's text for errno, so it must run before anything else can change errno.
[[noreturn]] void systemFailure() { throw SystemError(QString::fromLocal8Bit(std::strerror(errno))); }

QString readLink(const QString& path)
{
    // readlink does not terminate the name, so the returned length alone bounds it. A failure
    // gives empty text, which currentVersionName reads as no link.
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    if (length < 0)
        return {};
    return QFile::decodeName(QByteArray(buffer, qsizetype(length)));
}

} // namespace

UpdateInstallation::UpdateInstallation(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

// For /home/u/cw/versions/1.4.0/bin/cuewright, the walk goes bin, then 1.4.0, then versions, and
// the root becomes /home/u/cw; any other shape gives nullopt.
std::optional<UpdateInstallation> UpdateInstallation::forExecutable(const QString& executablePath)
{
    const QFileInfo program(executablePath);
    const QString canonical = program.canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    const QDir bin = QFileInfo(canonical).dir();
    QDir version = bin;
    if (bin.dirName() != QLatin1String("bin") || !version.cdUp())
        return std::nullopt;
    QDir versions = version;
    if (!versions.cdUp() || versions.dirName() != QLatin1String("versions"))
        return std::nullopt;
    QDir root = versions;
    if (!root.cdUp())
        return std::nullopt;
    UpdateInstallation installation(root.absolutePath());
    const QFileInfo current(installation.currentLink());
    // `current` must be a link resolving to this very version folder, so a copy not started
    // through the link is refused.
    if (!current.isSymLink() || current.canonicalFilePath() != version.canonicalPath())
        return std::nullopt;
    if (!QFileInfo(root.absolutePath()).isWritable() || !QFileInfo(versions.absolutePath()).isWritable())
        return std::nullopt;
    return installation;
}

bool UpdateInstallation::isSystemProgram(const QString& executablePath)
{
    const QFileInfo program(QFileInfo(executablePath).canonicalFilePath());
    return program.exists() && program.ownerId() == 0 && ::geteuid() != 0;
}

std::optional<UpdateInstallation> UpdateInstallation::running()
{
    return forExecutable(QCoreApplication::applicationFilePath());
}

QString UpdateInstallation::versionFolder(const ReleaseVersion& version) const
{
    // Stable versions only ever get here, so the name is digits and dots.
    return versionsFolder() + QLatin1Char('/') + version.description();
}

QString UpdateInstallation::receiptPath(const QString& versionName) const
{
    return versionsFolder() + QLatin1Char('/') + versionName + QStringLiteral(".sha256");
}

QString UpdateInstallation::currentVersionName() const
{
    const QString target = readLink(currentLink());
    if (!target.startsWith(QLatin1String("versions/")))
        return {};
    // Drops the 9 characters of "versions/", so "versions/1.4.0" gives "1.4.0"; an absolute or
    // other target gives empty.
    return target.mid(9);
}

bool UpdateInstallation::isStaged(const ReleaseVersion& version, const QByteArray& sha256) const
{
    QFile receipt(receiptPath(version.description()));
    if (!receipt.open(QIODevice::ReadOnly))
        return false;
    // The receipt holds hex digits and a newline; trimming and decoding yield raw bytes, and an
    // empty expected digest never matches.
    const QByteArray recorded = QByteArray::fromHex(receipt.read(128).trimmed());
    const QFileInfo program(versionFolder(version) + QLatin1Char('/') + programPath);
    return !sha256.isEmpty() && recorded == sha256 && program.isFile() && !program.isSymLink();
}

void UpdateInstallation::stage(const ReleaseVersion& version, const QString& unpackedFolder,
                               const QByteArray& sha256) const
{
    const QString name = version.description();
    // Refusing first means the target name is above `current`, so the removal below never hits the
    // version that runs.
    refuseDowngrade(version, currentVersionName());
    if (!QDir().mkpath(versionsFolder()))
        throw SystemError(QStringLiteral("The versions folder cannot be created."));
    const QString target = versionFolder(version);
    // The old receipt goes before the folder changes, and the new one is written only after the
    // rename. A receipt therefore exists only beside a fully moved folder, and isStaged stays
    // false if any step between fails.
    QFile::remove(receiptPath(name));
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively())
        throw SystemError(QStringLiteral("An earlier copy of this version cannot be removed."));
    // rename moves the whole folder in one step but needs both paths on the same file system; on
    // failure the errno text becomes the error.
    if (::rename(QFile::encodeName(unpackedFolder).constData(), QFile::encodeName(target).constData()) != 0)
        systemFailure();
    if (!files::writePrivateAtomically(receiptPath(name), sha256.toHex() + '\n'))
        throw SystemError(QStringLiteral("The version record cannot be written."));
}

QString UpdateInstallation::activate(const ReleaseVersion& version) const
{
    const QString name = version.description();
    const QFileInfo folder(versionFolder(version));
    if (!folder.isDir() || folder.isSymLink())
        throw SystemError(QStringLiteral("The new version is not unpacked."));
    const QString previous = currentVersionName();
    refuseDowngrade(version, previous);
    const QString temporary =
        m_root + QStringLiteral("/.current-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray target = QFile::encodeName(QStringLiteral("versions/") + name);
    if (::symlink(target.constData(), QFile::encodeName(temporary).constData()) != 0)
        systemFailure();
    // Renaming over `current` replaces it atomically. On failure the temporary link is removed
    // with errno preserved, so the error reports the rename's cause.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(currentLink()).constData()) != 0) {
        const int saved = errno;
        ::unlink(QFile::encodeName(temporary).constData());
        errno = saved;
        systemFailure();
    }
    // Make the switch durable before the old process goes away.
    const int directory = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the root cannot be opened, the sync is skipped and the switch still stands.
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return previous;
}

void UpdateInstallation::prune(const QStringList& keep) const
{
    const QDir versions(versionsFolder());
    const auto entries = versions.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        QString name = entry.fileName();
        // "1.3.0.sha256" becomes "1.3.0", so a record shares its folder's keep decision.
        const bool receipt = name.endsWith(QLatin1String(".sha256"));
        if (receipt)
            name.chop(7);
        if (keep.contains(name))
            continue;
        // Links and plain files go through QFile::remove, so a link is deleted itself and never
        // followed into its target; QDir::System also lists broken links.
        if (receipt || entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.filePath());
        else
            QDir(entry.filePath()).removeRecursively();
    }
}

} // namespace cw
