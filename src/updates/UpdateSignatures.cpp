/*
 * Checks Ed25519 signatures with libsodium for the update feed and update archives. verifyDetached
 * checks a base64 signature over bytes already in memory. verifyArchive reads a file once, feeding
 * each block both to a SHA-256 hash and to a multi-part Ed25519ph state, and tries the signature
 * only after the digest matches. Both functions first make sure libsodium has started through one
 * shared static flag. Both skip keys of the wrong length and succeed on the first key that
 * verifies.
 */
#include "updates/UpdateSignatures.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>

#include <vector>

namespace cw::UpdateSignatures {

namespace {

bool sodiumReady()
{
    // sodium_init is safe to call from several threads and more than once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A key of any other length is skipped by the callers rather than failing the whole check.
bool isKey(const QByteArray& key) { return key.size() == qsizetype(crypto_sign_PUBLICKEYBYTES); }

} // namespace

bool verifyDetached(QByteArrayView message, QByteArrayView signatureText, const QList<QByteArray>& keys)
{
    if (!sodiumReady())
        return false;
    // Trimming drops white space such as a trailing newline; with AbortOnBase64DecodingErrors,
    // malformed text decodes to nothing and then fails the size test below.
    const QByteArray signature = QByteArray::fromBase64(signatureText.toByteArray().trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (signature.size() != qsizetype(crypto_sign_BYTES))
        return false;
    // An empty key list, or one with no 32-byte key, ends in false.
    for (const QByteArray& key : keys) {
        if (!isKey(key))
            continue;
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                        reinterpret_cast<const unsigned char*>(message.data()),
                                        quint64(message.size()),
                                        reinterpret_cast<const unsigned char*>(key.constData()))
            == 0)
            return true;
    }
    return false;
}

QString verifyArchive(const QString& path, const QByteArray& sha256, const QByteArray& signature,
                      const QList<QByteArray>& keys, const std::function<bool()>& cancelled)
{
    if (!sodiumReady())
        return QStringLiteral("The signature library could not start.");
    // Both sizes are checked before the file is opened, so a malformed digest or signature costs
    // no disk read.
    if (sha256.size() != 32 || signature.size() != qsizetype(crypto_sign_BYTES))
        return QStringLiteral("The update has no usable digest or signature.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    crypto_sign_state state;
    crypto_sign_init(&state);
    // A 256 KiB buffer on the heap, reused for every read.
    std::vector<char> block(256 * 1024);
    for (;;) {
        // Asked before each read, including the first; an empty function means the check is never
        // cancelled.
        if (cancelled && cancelled())
            return cancelledReason();
        const qint64 read = file.read(block.data(), qint64(block.size()));
        if (read < 0)
            return file.errorString();
        // A read of zero bytes is the end of the file.
        if (read == 0)
            break;
        hash.addData(QByteArrayView(block.data(), read));
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.data()), quint64(read));
    }
    // The whole file has been hashed at this point; a digest mismatch is reported apart from a bad
    // signature and skips every key.
    if (hash.result() != sha256)
        return QStringLiteral("The update archive does not match its SHA-256 digest.");
    for (const QByteArray& key : keys) {
        if (!isKey(key))
            continue;
        // Verifying consumes the state: each key gets its own copy.
        crypto_sign_state copy = state;
        if (crypto_sign_final_verify(&copy, reinterpret_cast<unsigned char*>(const_cast<char*>(signature.constData())),
                                     reinterpret_cast<const unsigned char*>(key.constData()))
            == 0)
            return {};
    }
    // Also returned when no key in the list has 32 bytes.
    return QStringLiteral("The update archive's signature is not valid.");
}

// The same text verifyArchive returns when cancelled, so a caller can compare its result with it.
QString cancelledReason() { return QStringLiteral("The check of the update was cancelled."); }

} // namespace cw::UpdateSignatures
