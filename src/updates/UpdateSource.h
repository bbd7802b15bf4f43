#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace cw {

// Where this build's updates come from, as its packager configured it (the CMake options
// CUEWRIGHT_UPDATE_FEED_URL, CUEWRIGHT_UPDATE_PUBLIC_KEYS and
// CUEWRIGHT_UPDATE_AUTOMATIC_CHECKS, written at build time into `updates.json` beside the
// program and installed with it). Nothing is built in: without that file, or with an empty
// feed or no key, the program never asks the network for updates.
//   {"feed": "https://…/appcast.json", "publicKeys": ["<base64 of 32 bytes>", …],
//    "automaticChecks": false}
// The file sits in the program's own folder, so only whoever may replace the program may
// change it.
struct UpdateSource {
    static inline const QString fileName = QStringLiteral("updates.json");

    // The signed feed (JSON); its detached signature is at the same address plus ".sig".
    QUrl feedURL;
    // Raw 32-byte Ed25519 public keys, newest first.
    QList<QByteArray> publicKeys;
    // Whether automatic checks are on until the user changes the setting.
    bool automaticChecks = false;

    // An HTTPS feed and at least one well-formed key.
    bool isConfigured() const;

    // Reads `updates.json` in `programDirectory`; an empty source when it is missing or not
    // well-formed (a key that is not 32 bytes of base64 makes the whole file count as absent).
    static UpdateSource forProgram(const QString& programDirectory);
    static UpdateSource parse(const QByteArray& bytes);
};

} // namespace cw
