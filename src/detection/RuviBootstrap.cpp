/*
 * Reads the Python pin from the resources' pins.json, then either returns an interpreter already
 * unpacked in the folder named by the digest or makes sure the archive in the downloads folder
 * hashes to the pinned digest, reusing a matching file and downloading anew otherwise. It then
 * unpacks the archive on a detached thread into a uniquely named private staging folder and
 * renames that folder into place. Hashing and unpacking both go through runDetached, so the
 * coroutine only awaits them. A scope guard removes the staging folder on every exit; after a
 * successful rename that path no longer exists and the guard finds nothing. pythonPin and
 * downloadFileTotal check the pin file before any file-system work and throw on the first shape
 * they reject.
 */
#include "detection/RuviBootstrap.h"

#include "detection/RuviArchive.h"
#include "detection/RuviRuntimeError.h"
#include "support/CancelledError.h"
#include "support/Detached.h"
#include "support/PrivateFiles.h"
#include "support/SystemError.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <stdio.h>

namespace cw {

namespace {

// Every refused pin value or archive ends here, so callers see one error code whichever check
// failed.
[[noreturn]] void installationFailed() { throw RuviRuntimeError(RuviRuntimeError::Code::installationFailed); }

QJsonObject parsedObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Text that is not JSON at all raises a SystemError carrying the parser's message, while valid
    // JSON of the wrong shape, such as a top-level array, is an installation failure.
    if (error.error != QJsonParseError::NoError)
        throw SystemError(error.errorString());
    if (!document.isObject())
        installationFailed();
    return document.object();
}

bool isObjectList(const QJsonValue& value)
{
    // An empty array does not count as a list, so a pin file with no wheels or no model files is
    // refused, as is a list holding any non-object entry such as a bare string.
    if (!value.isArray() || value.toArray().isEmpty())
        return false;
    const QJsonArray list = value.toArray();
    return std::all_of(list.begin(), list.end(), [](const QJsonValue& entry) { return entry.isObject(); });
}

} // namespace

std::pair<QUrl, QString> RuviBootstrap::pythonPin(const QByteArray& pins)
{
    // Static, so the pattern is compiled once; it is anchored at both ends, so uppercase
    // hexadecimal or a string of 63 or 65 characters fails.
    static const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{64}$"));
    const QJsonObject root = parsedObject(pins);
    const QJsonValue python = root.value(QStringLiteral("python"));
    if (!python.isObject())
        installationFailed();
    const QJsonValue digest = python.toObject().value(QStringLiteral("sha256"));
    const QJsonValue address = python.toObject().value(QStringLiteral("url"));
    if (!digest.isString() || !lowerHex.match(digest.toString()).hasMatch() || !address.isString())
        installationFailed();
    // StrictMode makes an address with invalid characters invalid instead of letting it be
    // corrected; after that, only https with a non-empty host passes, so relative or file
    // addresses are refused.
    const QUrl url(address.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        installationFailed();
    return {url, digest.toString()};
}

int RuviBootstrap::downloadFileTotal(const QByteArray& pins)
{
    const QJsonObject root = parsedObject(pins);
    const QJsonValue wheels = root.value(QStringLiteral("wheels"));
    const QJsonValue model = root.value(QStringLiteral("model"));
    if (!isObjectList(wheels) || !isObjectList(model))
        installationFailed();
    const qsizetype count = wheels.toArray().size() + model.toArray().size();
    // The cap is checked before the int conversion, so the value returned below is at most 1000.
    if (count > maxPinnedFiles)
        installationFailed();
    // With 3 wheels and 2 model files the result is 7: the five pinned files plus 2 for the Python
    // archive and the source.
    return int(count) + 2;
}

QCoro::Task<bool> RuviBootstrap::matches(QString path, QString digest)
{
    // The task is named before it is awaited: g++ 12 destroys a temporary inside a co_await
    // expression twice, and this one holds the two texts.
    QCoro::Task<bool> hashing = runDetached([path, digest] {
        // Any failure to read or hash the file, including a missing file, counts as a mismatch
        // instead of propagating, so probing an absent cached archive simply yields false.
        try {
            return ModelDownload::sha256OfFile(path) == digest;
        } catch (...) {
            return false;
        }
    });
    const bool equal = co_await std::move(hashing);
    co_return equal;
}

ModelDownload RuviBootstrap::pythonDownload(const QUrl& url, const QString& digest)
{
    ModelDownload download;
    download.url = url;
    download.sha256 = digest;
    download.name = QStringLiteral("Python runtime");
    // The storage key is derived from the digest alone, so each pinned archive has its own key.
    download.ossObjectKey = QStringLiteral("ruvi/python/") + digest + QStringLiteral(".tar.gz");
    download.availableOnDistribution = true;
    return download;
}

QCoro::Task<QString> RuviBootstrap::prepare(QString root, QString resources, Progress progress, FileCallback file,
                                           CancelToken token, ModelDownloadOptions options)
{
    // A missing or unreadable pin file is a file-system error, not an installation failure.
    QFile pinFile(resources + QStringLiteral("/pins.json"));
    if (!pinFile.open(QIODevice::ReadOnly))
        throw SystemError(pinFile.errorString());
    const QByteArray pins = pinFile.readAll();
    pinFile.close();
    // No structured binding: g++ 12 mishandles them across a coroutine's suspensions.
    const std::pair<QUrl, QString> pin = pythonPin(pins);
    const QUrl url = pin.first;
    const QString digest = pin.second;
    const int total = downloadFileTotal(pins);

    const QString target = root + QStringLiteral("/bootstrap/") + digest;
    const QString interpreter = target + QStringLiteral("/python/bin/python3");
    // A completed earlier run left the interpreter in the digest folder, and returning it skips
    // downloading and hashing. Because the folder is named by the digest, a new pin always gets a
    // fresh folder.
    if (RuviBootstrap::isExecutableFile(interpreter))
        co_return interpreter;

    const QString downloads = root + QStringLiteral("/downloads");
    if (!files::makePrivateFolder(downloads))
        throw SystemError(QStringLiteral("Could not create %1.").arg(downloads));
    const QString archive = downloads + QLatin1Char('/') + digest + QStringLiteral(".tar.gz");

    // An archive left by an earlier interrupted or completed download is reused only when its hash
    // matches.
    QCoro::Task<bool> checkingCache = matches(archive, digest);
    const bool cached = co_await std::move(checkingCache);
    if (!cached) {
        // The isSymLink test also catches a dangling link, which exists() reports as absent; the
        // path is cleared so the downloader writes a fresh file.
        if (QFileInfo::exists(archive) || QFileInfo(archive).isSymLink()) {
            QFile stale(archive);
            if (!stale.remove())
                throw SystemError(stale.errorString());
        }
        // The archive is file 1 of the total computed above, and the callback fires only when a
        // download actually starts.
        if (file)
            file(1, total);
        QCoro::Task<> downloading =
            ModelDownloader::download(pythonDownload(url, digest), archive, progress, token, options);
        co_await std::move(downloading);
        // Whoever delivered the file, nothing is unpacked that is not the pinned archive.
        QCoro::Task<bool> checkingDownload = matches(archive, digest);
        const bool verified = co_await std::move(checkingDownload);
        if (!verified) {
            QFile::remove(archive);
            installationFailed();
        }
    }
    // Cancellation is checked again after the possibly long download and hash, before any staging
    // folder is created.
    throwIfCancelled(token);

    // A fresh UUID on each run keeps concurrent or interrupted runs from sharing a staging folder.
    const QString staging = root + QStringLiteral("/bootstrap/staging-") + newUuidText();
    if (!files::makePrivateFolder(staging))
        throw SystemError(QStringLiteral("Could not create %1.").arg(staging));
    struct StagingCleanup {
        QString path;
        ~StagingCleanup() { QDir(path).removeRecursively(); }
    } cleanup{staging};

    QCoro::Task<> unpacking = runDetached([archive, staging, token] { RuviArchive::extract(archive, staging, token); });
    co_await std::move(unpacking);
    throwIfCancelled(token);
    // An archive that unpacks without error but holds no runnable python/bin/python3 is refused.
    if (!RuviBootstrap::isExecutableFile(staging + QStringLiteral("/python/bin/python3")))
        installationFailed();
    // Another run may have installed the same digest while this one was unpacking; its result is
    // kept and the guard discards this staging copy instead of renaming it over that result.
    if (RuviBootstrap::isExecutableFile(interpreter))
        co_return interpreter;
    // The rename moves the whole tree in one step, so the target folder never appears half-filled;
    // on failure the errno text becomes the error message.
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0)
        throw SystemError(QString::fromLocal8Bit(std::strerror(errno)));
    co_return interpreter;
}

bool RuviBootstrap::isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo follows symbolic links here, so a link to a runnable file also counts.
    return info.isFile() && info.isExecutable();
}

} // namespace cw
