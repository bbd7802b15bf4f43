/*
 * Builds the ordered list of addresses a model file may be fetched from, and installs a model kind
 * below a models root. candidateURLs joins the distribution address, the catalogue mirrors,
 * mirrors derived by hostMirrors and the primary address, then drops exact-text duplicates.
 * install downloads each file of the catalogue entry into a private staging folder, moves each
 * verified file into a payload folder, and writes a marker of file sizes. commit then swaps the
 * payload in for the model folder, keeping a backup until the swap succeeds. sweepLeftovers clears
 * the staging folders and backups that a process stopping mid-install leaves behind.
 */
#include "core/LocalModelInstaller.h"

#include "core/SidekinError.h"
#include "support/ArchivePath.h"
#include "support/CancelledError.h"
#include "support/Detached.h"
#include "support/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace cw {

// hostMirrors reads these: an address on the primary model host gets its host replaced, and
// release and archive addresses are wrapped by the proxy hosts. Release addresses of
// pythonRuntimeProject also go to the university mirrors.
const QString LocalModelInstaller::primaryModelHost = QStringLiteral("huggingface.co");
const QString LocalModelInstaller::primaryMirrorHost = QStringLiteral("hf-mirror.com");
const QString LocalModelInstaller::releaseHost = QStringLiteral("github.com");
const QString LocalModelInstaller::archiveHost = QStringLiteral("codeload.github.com");
const QStringList LocalModelInstaller::releaseProxyHosts = {
    QStringLiteral("gh-proxy.com"), QStringLiteral("hk.gh-proxy.com"), QStringLiteral("ghfast.top")};
const QStringList LocalModelInstaller::archiveProxyHosts = {QStringLiteral("hk.gh-proxy.com")};
const QStringList LocalModelInstaller::universityReleaseMirrors = {
    QStringLiteral("https://mirrors.tuna.tsinghua.edu.cn/github-release"),
    QStringLiteral("https://mirror.nju.edu.cn/github-release")};
const QString LocalModelInstaller::pythonRuntimeProject = QStringLiteral("astral-sh/python-build-standalone");
const QString LocalModelInstaller::stagingPrefix = QStringLiteral(".install-");
const QString LocalModelInstaller::backupPrefix = QStringLiteral(".previous-");

namespace {

// Only release-host addresses containing this path count as release assets, and universityMirrors
// keeps the text that follows it.
const QString kReleasePath = QStringLiteral("/releases/download/");

QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// lstat, not stat, so a dangling symbolic link still counts as present and no link is followed.
bool existsAt(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A rename that never replaces what is already at the target (moves stay on one volume).
void moveNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // With RENAME_NOREPLACE the kernel refuses an existing target with EEXIST in the same step as
    // the rename.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    // EINVAL or ENOSYS means the file system or kernel lacks the flag; the code then checks for
    // the target itself, reports EEXIST if it is there, and otherwise does a plain rename.
    if (error == EINVAL || error == ENOSYS) {
        // A file system without no-replace renames: check, then rename.
        if (existsAt(to))
            throw SystemError(errnoText(EEXIST));
        if (::rename(source.constData(), target.constData()) == 0)
            return;
        error = errno;
    }
    // Any other errno, such as EEXIST from renameat2 or EXDEV across volumes, becomes a
    // SystemError carrying the system's message.
    throw SystemError(errnoText(error));
}

void makePrivateFolder(const QString& path)
{
    // Mode 0700, reduced by the umask, makes the folder owner-only. mkdir fails on an existing
    // path rather than reusing it, which is why callers give each folder a fresh uuid name.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw SystemError(errnoText(errno));
}

// Removes the folder recursively on every exit from its scope, including exception unwinding. An
// empty path turns it off.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

} // namespace

QList<QUrl> LocalModelInstaller::candidateURLs(const ModelDownload& download, const std::optional<QUrl>& distributionBase)
{
    QList<QUrl> list;
    // Used only when a base is set and the download is marked as available there. Each non-empty
    // ossKey segment is percent-encoded on its own so the slashes stay separators: base path
    // "/models" and key "bge/a b.gguf" give "/models/bge/a%20b.gguf".
    if (distributionBase && download.availableOnDistribution) {
        QUrl address = *distributionBase;
        QString path = address.path(QUrl::FullyEncoded);
        for (const QString& piece : download.ossKey().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
            path += QString::fromLatin1(QUrl::toPercentEncoding(piece));
        }
        address.setPath(path, QUrl::StrictMode);
        list << address;
    }
    list << download.mirrors;
    list << hostMirrors(download.url);
    list << download.url;

    // Deduplication compares the fully encoded text, so the first copy keeps its place. The
    // primary address comes last, so the result is never empty.
    QList<QUrl> unique;
    QSet<QString> seen;
    for (const QUrl& url : std::as_const(list)) {
        const QString text = url.toString(QUrl::FullyEncoded);
        if (seen.contains(text))
            continue;
        seen.insert(text);
        unique << url;
    }
    return unique;
}

QList<QUrl> LocalModelInstaller::hostMirrors(const QUrl& url)
{
    // Only https addresses get mirrors, and the host is compared in lowercase. A mirror keeps the
    // original's path and query.
    if (url.scheme().toLower() != QLatin1String("https"))
        return {};
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return {};
    if (host == primaryModelHost) {
        QUrl mirror = url;
        mirror.setHost(primaryMirrorHost);
        return mirror.isValid() ? QList<QUrl>{mirror} : QList<QUrl>{};
    }
    // A release asset of the Python runtime project goes first to the university mirrors, then to
    // each release proxy. Other pages on the release host get no mirrors.
    if (host == releaseHost && url.path().contains(kReleasePath)) {
        QList<QUrl> result;
        if (url.path().contains(QLatin1Char('/') + pythonRuntimeProject + kReleasePath))
            result << universityMirrors(url);
        result << prefixMirrors(releaseProxyHosts, url);
        return result;
    }
    if (host == archiveHost)
        return prefixMirrors(archiveProxyHosts, url);
    return {};
}

QList<QUrl> LocalModelInstaller::prefixMirrors(const QStringList& hosts, const QUrl& url)
{
    QList<QUrl> result;
    for (const QString& host : hosts) {
        const QUrl mirror(QStringLiteral("https://") + host + QLatin1Char('/') + url.toString(QUrl::FullyEncoded),
                          QUrl::StrictMode);
        if (mirror.isValid())
            result << mirror;
    }
    return result;
}

QList<QUrl> LocalModelInstaller::universityMirrors(const QUrl& url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype at = text.indexOf(kReleasePath);
    if (at < 0)
        return {};
    // tail is "tag/file". The mirror is base + "/" + pythonRuntimeProject + "/" + tail, so the
    // project named in the original address is not reused.
    const QString tail = text.mid(at + kReleasePath.size());
    QList<QUrl> result;
    for (const QString& base : universityReleaseMirrors) {
        const QUrl mirror(base + QLatin1Char('/') + pythonRuntimeProject + QLatin1Char('/') + tail, QUrl::StrictMode);
        if (mirror.isValid())
            result << mirror;
    }
    return result;
}

QCoro::Task<> LocalModelInstaller::install(LocalModelKind kind, QString root, Downloader downloader, Status status,
                                           CancelToken token, LocalModelCatalogue catalogue)
{
    const auto say = [&status](const QString& text) {
        if (status)
            status(text);
    };
    const LocalModelCatalogue::Entry entry = catalogue.entry(kind);

    // The staging folder is created inside root, so every later move stays within one volume and
    // moveNoReplace is a plain rename.
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root))
        throw SystemError(QStringLiteral("The models folder could not be created."));
    const QString staging = root + QLatin1Char('/') + stagingPrefix + uuidText();
    makePrivateFolder(staging);
    RemoveOnExit cleanup{staging};
    const QString payload = staging + QStringLiteral("/payload");
    // Downloads land in staging under their download names. Only verified files move into payload
    // under their installed names, so an unchecked file never reaches the folder that is swapped
    // in.
    makePrivateFolder(payload);

    for (const ModelDownload& download : entry.downloads) {
        // Catalogue names become paths inside our folders: only plain names are acceptable.
        if (!ArchivePath::isPlainName(download.name) || !ArchivePath::isPlainName(download.installedFileName()))
            throw SidekinError(kLocalModelInstallationFailed);
        say(kDownloadingLocalModel);
        const QString downloaded = staging + QLatin1Char('/') + download.name;
        // (Tasks are made before co_await: g++ 12 destroys temporaries of a co_await
        // expression twice inside loops.)
        QCoro::Task<bool> fetching = downloader(download, downloaded, token);
        // A true result means the downloader already hashed the bytes. On false the file is hashed
        // here on a detached worker, and anything verify throws ends the installation.
        const bool verified = co_await std::move(fetching);
        say(kVerifyingLocalModel);
        if (!verified) {
            // Not tied to the token: a check under way runs to its end, and the installation
            // stops right after it.
            QCoro::Task<> verifying = runDetached([download, downloaded] { download.verify(downloaded); });
            co_await std::move(verifying);
        }
        // Cancellation is checked after each file is verified and before it moves, and once more
        // after the loop.
        throwIfCancelled(token);
        // The installed name must not exist yet in payload, so two downloads with the same
        // installed name make this throw.
        moveNoReplace(downloaded, payload + QLatin1Char('/') + download.installedFileName());
    }
    throwIfCancelled(token);

    QJsonObject marker;
    // Each listed file must be in payload and be a non-empty regular file rather than a link; a
    // listed file that no download supplied fails here with ENOENT. isInstalledAt later compares
    // the sizes recorded here.
    for (const QString& name : entry.files) {
        if (!ArchivePath::isPlainName(name))
            throw SidekinError(kLocalModelInstallationFailed);
        const QString path = payload + QLatin1Char('/') + name;
        if (!existsAt(path))
            throw SystemError(errnoText(ENOENT));
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile() || info.size() < 1)
            throw SidekinError(kLocalModelInstallationFailed);
        marker.insert(name, info.size());
    }
    // QSaveFile writes to a temporary file and renames it on commit, so the marker is either whole
    // or absent. Write errors surface at commit.
    QSaveFile file(payload + QLatin1Char('/') + kInstalledMarker);
    if (!file.open(QIODevice::WriteOnly))
        throw SystemError(file.errorString());
    file.write(QJsonDocument(marker).toJson(QJsonDocument::Compact));
    if (!file.commit())
        throw SystemError(file.errorString());

    // The marker is in place before the swap, so the moment target holds the payload it already
    // counts as installed.
    const QString target = catalogue.location(kind, root);
    commit(payload, target);
}

void LocalModelInstaller::commit(const QString& source, const QString& target)
{
    // The backup lies beside the target, in the same parent folder, so both moves are renames
    // within one folder.
    const QString backup = QFileInfo(target).absolutePath() + QLatin1Char('/') + backupPrefix + uuidText();
    const bool hadTarget = existsAt(target);
    if (hadTarget)
        moveNoReplace(target, backup);
    // If the payload cannot move in, the backup is moved back. A failure of that restore is
    // swallowed so the first error is the one rethrown, and the backup stays for sweepLeftovers.
    try {
        moveNoReplace(source, target);
    } catch (...) {
        if (hadTarget) {
            try {
                moveNoReplace(backup, target);
            } catch (...) {
            }
        }
        throw;
    }
    // The old folder is deleted only after the new one is in place.
    if (hadTarget)
        QDir(backup).removeRecursively();
}

void LocalModelInstaller::sweepLeftovers(const QString& root, const LocalModelCatalogue& catalogue)
{
    const QDir dir(root);
    if (!dir.exists())
        return;
    // Hidden is needed because both prefixes start with a dot. NoSymLinks keeps links out of the
    // list, so nothing is removed through a link.
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& info : entries) {
        if (info.fileName().startsWith(stagingPrefix))
            QDir(info.absoluteFilePath()).removeRecursively();
    }
    for (const QFileInfo& info : entries) {
        if (!info.fileName().startsWith(backupPrefix))
            continue;
        const QString backup = info.absoluteFilePath();
        // A backup belongs to the first kind whose marker it satisfies. It is moved back when the
        // model folder is missing, ignoring a failed move so the next sweep retries, and deleted
        // when the folder is complete. Backups that match no kind stay untouched.
        for (LocalModelKind kind : allCases<LocalModelKind>()) {
            if (!catalogue.isInstalledAt(kind, backup))
                continue;
            const QString target = catalogue.location(kind, root);
            if (!existsAt(target)) {
                try {
                    moveNoReplace(backup, target);
                } catch (const SystemError&) {
                }
            } else if (catalogue.isInstalled(kind, root)) {
                QDir(backup).removeRecursively();
            }
            // A model folder that exists but is incomplete beside a complete backup is left
            // for the user to resolve: neither copy is thrown away.
            break;
        }
    }
}

} // namespace cw
