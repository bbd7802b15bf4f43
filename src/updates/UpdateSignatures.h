#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

namespace cw {

// Ed25519 checks of the update feed and archives (libsodium). Keys are raw 32-byte public
// keys; a check passes when any one of them verifies.
namespace UpdateSignatures {

// The feed: a detached Ed25519 signature over its exact bytes. `signatureText` is the
// base64 text of the 64-byte signature (white space around it ignored).
bool verifyDetached(QByteArrayView message, QByteArrayView signatureText, const QList<QByteArray>& keys);

// An archive file, read once in blocks: its SHA-256 must equal `sha256` (32 bytes) and
// `signature` (64 bytes) must be an Ed25519ph signature of its bytes. Returns what failed,
// or an empty text when both hold. Blocking: run it on a worker. `cancelled`, when given, is
// asked between blocks; once it says yes the check stops and returns cancelledReason().
QString verifyArchive(const QString& path, const QByteArray& sha256, const QByteArray& signature,
                      const QList<QByteArray>& keys, const std::function<bool()>& cancelled = {});
QString cancelledReason();

} // namespace UpdateSignatures

} // namespace cw
