#pragma once

#include "support/Cancellation.h"

#include <QByteArrayView>
#include <QCoroTask>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace cw {

// One GET for the updater: HTTPS only, redirects followed only to HTTPS on the same host and
// port (at most five), status 200 only, and never more than `limit` body bytes (an announced
// length above it refuses at once). `sink` takes the body as it arrives and returns false to
// stop with its own failure. Throws SystemError with the reason, or CancelledError.
namespace SecureFetch {

struct Request {
    QUrl url;
    qint64 limit = 0;
    qint64 idleTimeoutMs = 30000; // no byte for this long ends the transfer
};

QCoro::Task<> get(QNetworkAccessManager& network, Request request, std::function<bool(QByteArrayView)> sink,
                  CancelToken token = {});

} // namespace SecureFetch

} // namespace cw
