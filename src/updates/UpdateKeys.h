#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace cw {

// Where updates come from and who may sign them: the one place that names the release
// signing keys. A public key is not a secret; the matching private keys never enter this
// tree. More than one key lets a new key take over before the old one is retired.
struct UpdateKeys {
    // Raw 32-byte Ed25519 public keys.
    static QList<QByteArray> publicKeys();
    // The signed feed (JSON); its detached signature is at the same address plus ".sig".
    static QUrl feedURL();
};

} // namespace cw
