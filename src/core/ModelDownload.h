#pragma once

#include "support/Cancellation.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace cw {

// One downloadable model file: where it comes from, the digest it must have and the name
// it is installed under.
struct ModelDownload {
    QUrl url;                              // primary address
    QString sha256;                        // 64 lowercase hexadecimal characters
    QString name;                          // unique in the catalogue; staging and progress name
    std::optional<QString> installedName;  // name in the model folder; absent: `name`
    std::optional<QString> ossObjectKey;   // key on the maker's distribution
    bool availableOnDistribution = false;
    QList<QUrl> mirrors;

    // Object key on the maker's distribution: ossObjectKey, else "local/" + name.
    QString ossKey() const;
    // The published size of the ten catalogue files, looked up by digest.
    std::optional<qint64> knownByteCount() const;
    QString installedFileName() const { return installedName.value_or(name); }

    // Throws unless the file's SHA-256 is `sha256`: SystemError when it cannot be read,
    // CancelledError when `token` is cancelled between blocks, SidekinError(kVerificationFailed)
    // on a mismatch. Reads 1 MiB at a time; blocking, so run it off the GUI thread.
    void verify(const QString& path, const CancelToken& token = {}) const;

    // SHA-256 of a whole file as lowercase hexadecimal, streamed in 1 MiB blocks.
    static QString sha256OfFile(const QString& path, const CancelToken& token = {});

    static const ModelDownload& paraformerEncoder();
    static const ModelDownload& paraformerDecoder();
    static const ModelDownload& paraformerTokens();
    static const ModelDownload& vad();
    static const ModelDownload& bge();
    static const ModelDownload& zipEncoder();
    static const ModelDownload& zipDecoder();
    static const ModelDownload& zipJoiner();
    static const ModelDownload& zipTokens();
    static const ModelDownload& zipBPE();

    bool operator==(const ModelDownload&) const = default;
};

inline const QString kModelVerificationFailed =
    QStringLiteral("Model verification failed. Download it again; the previous model was preserved.");

} // namespace cw
