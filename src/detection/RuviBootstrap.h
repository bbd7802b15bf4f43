#pragma once

#include "core/ModelDownload.h"
#include "providers/ModelDownloader.h"
#include "support/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace cw {

// Provides the pinned standalone Python build the question-detection worker runs on: the
// archive named in "pins.json" is downloaded into "<root>/downloads", verified against its
// pinned SHA-256 and only then unpacked (in process, with the checks of RuviArchive) into a
// private staging folder that is moved whole to "<root>/bootstrap/<digest>".
class RuviBootstrap {
public:
    using Progress = ModelDownloader::Progress;
    using FileCallback = std::function<void(int index, int total)>;

    // The interpreter "<root>/bootstrap/<digest>/python/bin/python3". Throws SystemError for
    // file-system failures, RuviRuntimeError(installationFailed) for a malformed pin file or an
    // unusable archive, CancelledError when `token` is cancelled, and whatever the downloader
    // throws. No staging folder survives the call once unpacking began.
    static QCoro::Task<QString> prepare(QString root, QString resources, Progress progress = {},
                                        FileCallback file = {}, CancelToken token = {},
                                        ModelDownloadOptions options = {});

    // The archive's https address and its digest, which must be 64 lowercase hexadecimal
    // characters (it becomes a folder and a file name).
    static std::pair<QUrl, QString> pythonPin(const QByteArray& pins);
    // The files of a whole installation: the archive, the source, every wheel and model file.
    static int downloadFileTotal(const QByteArray& pins);
    // Whether a file's SHA-256 is exactly `digest` (lowercase); false when it cannot be read.
    static QCoro::Task<bool> matches(QString path, QString digest);
    // What the downloader is given for the archive.
    static ModelDownload pythonDownload(const QUrl& url, const QString& digest);

    // Whether `path` is a file this user may run (the interpreter of an installation).
    static bool isExecutableFile(const QString& path);

    static constexpr int maxPinnedFiles = 998;  // wheels and model files together
};

} // namespace cw
