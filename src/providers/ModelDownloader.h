#pragma once

#include "core/ModelDownload.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace cw {

// How ModelDownloader reaches its sources; tests put loopback servers and a manual clock here.
struct ModelDownloadOptions {
    // A fresh manager per source (no shared cookies, cache or credentials). Default: a
    // plain QNetworkAccessManager.
    std::function<std::unique_ptr<QNetworkAccessManager>()> makeNetwork;
    // The maker's distribution base. Default: ModelDistribution::baseURL().
    std::function<std::optional<QUrl>()> distributionBase;
    // The application's resource folder, where "LocalRuntime/zipformer-bpe.vocab" may ship
    // with the app. Empty: none.
    QString resourcesDirectory;
    std::shared_ptr<Clock> clock = Clock::system();
    qint64 idleTimeoutMs = 30000;        // a transfer that moves no byte for this long fails
    qint64 transferTimeoutMs = 1800000;  // no attempt lasts longer than this
};

// Fetches one model file over its sources in order (LocalModelInstaller::candidateURLs),
// and leaves it at the destination only once its SHA-256 is right. Each source gets one
// further attempt after a broken transfer, continued with a Range request from the bytes
// already kept in the partial file. Nothing is ever written at the destination itself
// before the digest check.
class ModelDownloader {
public:
    using Progress = std::function<void(std::optional<double> fraction, const QString& text)>;
    using Options = ModelDownloadOptions;

    // Throws CancelledError when `token` is cancelled (the partial file is removed and no
    // further source is tried); SidekinError "Download failed: NAME (HOST). …" when every
    // source failed; the verification or file error of a shipped vocabulary file.
    static QCoro::Task<> download(ModelDownload item, QString destination, Progress progress = {},
                                  CancelToken token = {}, Options options = {});
};

} // namespace cw
