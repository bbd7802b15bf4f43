/*
 * Builds test-time update material: an Ed25519 key pair that signs feeds and archives, zip
 * archives with chosen Unix modes and encryption, a JSON feed whose digests and signatures come
 * from the archives it lists, and a user-level install tree in a temporary folder. `FeedEntry`
 * ties these together: `feedJson` hashes and signs each entry's archive with the entry's key, so a
 * feed, its archives and the key that checks them must come from the same `SigningKey`.
 * `InstallRoot` lays out a versioned install whose `current` link points at one version folder.
 */
#pragma once

// Signed feeds and archives made at test time with a key pair of the test's own, and a
// user-level installation in a temporary folder.
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "updates/UpdateFramework.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <optional>
#include <vector>

namespace cw::test {

struct SigningKey {
    QByteArray publicKey;
    QByteArray secretKey;

    // Each instance makes a fresh key pair, so signatures from one key never verify against
    // another's public key.
    SigningKey()
    {
        // `sodium_init` returns 1 when libsodium is already started, so only a negative result is
        // fatal and many keys can be made in one run.
        if (sodium_init() < 0)
            qFatal("libsodium did not start");
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }

    // Detached Ed25519 over the bytes, base64: how the feed is signed.
    QByteArray signFeed(const QByteArray& bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        // The feed signature is returned as base64 text; `signArchive` returns raw bytes and
        // `feedJson` encodes those itself.
        return signature.toBase64();
    }

    // Ed25519ph over the bytes: how an archive is signed.
    QByteArray signArchive(const QByteArray& bytes) const
    {
        // Init, update and final_create form libsodium's multi-part Ed25519ph API (SHA-512
        // prehash), which yields signatures that a one-shot detached check does not accept.
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()));
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                 reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

struct ZipEntry {
    QByteArray name;
    QByteArray content;
    // Stored in the upper 16 bits of the external attributes with the Unix host system; for
    // example S_IFREG | 0755 becomes 0100755 << 16.
    std::optional<quint32> unixMode; // full st_mode (type and permissions)
    bool encrypted = false;
};

// Returns the bytes of a zip holding the entries in order, or an empty array if libzip fails to
// open, add or close.
inline QByteArray makeZip(const std::vector<ZipEntry>& entries)
{
    // The archive is written to disk in a temporary folder and read back before the folder is
    // removed when `dir` goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath("archive.zip");
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        // A trailing '/' marks a directory entry in the list; it is dropped before `zip_dir_add`.
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.chopped(1).constData(), ZIP_FL_ENC_RAW);
        } else {
            // With freep 0 libzip neither copies nor frees the buffer and reads it only at
            // `zip_close`; this works because `entries` outlives the close.
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
            // ZIP_FL_ENC_RAW stores the name bytes as given, so odd names reach the archive
            // unchanged.
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW);
        }
        if (index < 0) {
            zip_discard(archive);
            return {};
        }
        if (entry.unixMode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, *entry.unixMode << 16);
        if (entry.encrypted)
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret");
    }
    if (zip_close(archive) != 0)
        return {};
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// An archive of a well-formed version: the program, a library and a text file.
inline QByteArray goodArchive(const QByteArray& marker = "1.3.0")
{
    // The modes differ per entry: 0755 for the folder and program, 0777 for the library, and 04777
    // (setuid bit set) for the README.
    return makeZip({{"bin/", {}, S_IFDIR | 0755},
                    {"bin/cuewright", "#!/bin/sh\necho " + marker + "\n", S_IFREG | 0755},
                    {"lib/libthing.so", "elf", S_IFREG | 0777},
                    {"share/README", "read me", S_IFREG | 04777}});
}

struct FeedEntry {
    QString version;
    QUrl url;
    QByteArray archive;   // what the digest and the signature are made from
    // Must be set before `feedJson` runs: it is dereferenced for every entry without a check.
    SigningKey const* key = nullptr;
    QString arch = UpdateFeedItem::thisArchitecture();
    QString channel;
};

inline QByteArray feedJson(const QList<FeedEntry>& entries)
{
    QJsonArray items;
    for (const FeedEntry& entry : entries) {
        QJsonObject item{{"version", entry.version},
                         {"notes", "<p>Release " + entry.version + "</p>"},
                         {"os", "linux"},
                         {"arch", entry.arch},
                         {"package", "zip"},
                         {"url", entry.url.toString()},
                         {"length", double(entry.archive.size())},
                         {"sha256", QString::fromLatin1(QCryptographicHash::hash(entry.archive, QCryptographicHash::Sha256).toHex())},
                         {"signature", QString::fromLatin1(entry.key->signArchive(entry.archive).toBase64())}};
        // An empty channel leaves the key out of the item entirely.
        if (!entry.channel.isEmpty())
            item.insert("channel", entry.channel);
        items.append(item);
    }
    return QJsonDocument(QJsonObject{{"items", items}}).toJson(QJsonDocument::Compact);
}

// ROOT/versions/<version>/bin/cuewright and ROOT/current -> versions/<version>.
struct InstallRoot {
    // `dir` is created before the body runs, so `root()` is already usable; the program file is
    // given owner-only read, write and execute.
    explicit InstallRoot(const QString& version = "1.2.0")
    {
        const QString program = root() + "/versions/" + version + "/bin/cuewright";
        QDir().mkpath(QFileInfo(program).absolutePath());
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The link target is relative, so it resolves against the root folder and stays valid if
        // the tree moves.
        QFile::link("versions/" + version, root() + "/current");
    }
    QString root() const { return dir.path() + "/Cuewright"; }
    QString currentTarget() const { return QFile::symLinkTarget(root() + "/current"); }
    QString versionFolder(const QString& version) const { return root() + "/versions/" + version; }

    QTemporaryDir dir;
};

} // namespace cw::test
