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
// feed and no key, the program never asks the network for updates.
//   {"feed": "https://…/appcast.json", "publicKeys": ["<base64 of 32 bytes>", …],
//    "automaticChecks": false}
// The file sits in the program's own folder, so only whoever may replace the program may
// change it.
struct UpdateSource {
    static inline const QString fileName = QStringLiteral("updates.json");

    // No file, or one that configures nothing (as a build without a feed writes it); a feed
    // and keys that can be used; or a file that tries to configure updates and cannot be used
    // (the build never updates itself then either, but that is a fault to report, not a choice).
    enum class State { absent, configured, invalid };

    State state = State::absent;
    // Why an invalid file was refused (for the log; no secret is in the file).
    QString problem;
    // The signed feed (JSON); its detached signature is at the same address plus ".sig".
    QUrl feedURL;
    // Raw 32-byte Ed25519 public keys, newest first.
    QList<QByteArray> publicKeys;
    // Whether automatic checks are on until the user changes the setting.
    bool automaticChecks = false;

    bool isConfigured() const { return state == State::configured; }

    // Reads `updates.json` in `programDirectory`; an invalid one is logged. Only a file that
    // is well-formed throughout is used: an HTTPS feed with a host and no user information
    // (the host after an "@" is the one contacted), and only keys of 32 bytes in base64.
    static UpdateSource forProgram(const QString& programDirectory);
    static UpdateSource parse(const QByteArray& bytes);
};

} // namespace cw
