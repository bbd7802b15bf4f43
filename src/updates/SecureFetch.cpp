/*
 * Streams one HTTPS GET into the caller's sink, enforcing a byte limit, an idle timeout,
 * same-origin HTTPS redirects and a 200 status, and throws SystemError with the first reason
 * found. The reply's signals drive three local lambdas: judge checks the status and declared
 * length, drain counts each chunk against the limit and passes it to the sink, and stop records a
 * reason and aborts. The token is checked after the wait and before any failure is reported.
 */
#include "updates/SecureFetch.h"

#include "support/CancelledError.h"
#include "support/SystemError.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <climits>
#include <memory>

namespace cw::SecureFetch {

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(443) == b.port(443);
}

QCoro::Task<> finished(QNetworkReply* reply) { co_await qCoro(reply, &QNetworkReply::finished); }

} // namespace

QCoro::Task<> get(QNetworkAccessManager& network, Request request, std::function<bool(QByteArrayView)> sink,
                  CancelToken token)
{
    if (request.url.scheme() != QLatin1String("https") || request.url.host().isEmpty())
        throw SystemError(QStringLiteral("Updates are only fetched over HTTPS."));
    throwIfCancelled(token);

    QNetworkRequest networkRequest(request.url);
    networkRequest.setRawHeader("Accept-Encoding", "identity");
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(5);

    QNetworkReply* reply = network.get(networkRequest);
    // The signal handlers capture this frame by reference, so the reply is disconnected before its
    // deferred deletion and no late signal can reach dead locals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) {
        // Nothing of this frame may be reached once it is gone.
        r->disconnect();
        r->deleteLater();
    });
    QString failure;
    qint64 received = 0;
    bool judged = false;
    // Only the first reason is kept, so the error caused by this abort never replaces it.
    const auto stop = [&](const QString& reason) {
        if (failure.isEmpty())
            failure = reason;
        if (!reply->isFinished())
            reply->abort();
    };

    // Each target is resolved against the original URL rather than the previous hop, and anything
    // but same-origin HTTPS aborts the transfer.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&, origin = request.url](const QUrl& target) {
        const QUrl resolved = origin.resolved(target);
        if (resolved.scheme() == QLatin1String("https") && sameOrigin(origin, resolved))
            Q_EMIT reply->redirectAllowed();
        else
            stop(QStringLiteral("The update server redirected to another address."));
    });
    // Runs until a final status is seen; 3xx codes are skipped as intermediate hops. A declared
    // length of 2048 against a limit of 1024 stops before any body reaches the sink.
    const auto judge = [&] {
        if (judged || !failure.isEmpty())
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        if (code >= 300 && code < 400)
            return; // a redirect on its way
        judged = true;
        if (code != 200) {
            stop(QStringLiteral("The update server answered with status %1.").arg(code));
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > request.limit)
            stop(QStringLiteral("The update server sent more than expected."));
    };
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(int(std::min<qint64>(request.idleTimeoutMs, INT_MAX)));
    QObject::connect(&idle, &QTimer::timeout, reply, [&] { stop(QStringLiteral("The update server stopped answering.")); });
    const auto drain = [&] {
        judge();
        // After a failure, pending bytes are still read and dropped, so none of them reach the
        // sink.
        if (!failure.isEmpty()) {
            reply->readAll();
            return;
        }
        // Restarted on every read, so the timeout measures silence between chunks rather than the
        // whole transfer.
        idle.start();
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        received += chunk.size();
        // Counts the bytes actually received, which catches a missing or understated
        // Content-Length.
        if (received > request.limit) {
            stop(QStringLiteral("The update server sent more than expected."));
            return;
        }
        if (!sink(chunk))
            stop(QStringLiteral("The download could not be kept."));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, judge);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QPointer<QNetworkReply> guard(reply);
    // The abort is queued onto the reply's event loop, and the guard skips it if the reply is
    // already gone.
    const auto cancelled = token.onCancel([guard] {
        if (!guard)
            return;
        QMetaObject::invokeMethod(guard.data(), [guard] {
            if (guard && !guard->isFinished())
                guard->abort();
        }, Qt::QueuedConnection);
    });
    idle.start();
    if (!reply->isFinished()) {
        QCoro::Task<> waiting = finished(reply);
        co_await std::move(waiting);
    }
    idle.stop();
    throwIfCancelled(token);
    // Picks up bytes that arrived with the finish but were not announced by a readyRead.
    if (failure.isEmpty() && reply->error() == QNetworkReply::NoError)
        drain();
    if (!failure.isEmpty())
        throw SystemError(failure);
    if (reply->error() != QNetworkReply::NoError)
        throw SystemError(reply->errorString());
    // No final status was ever seen, so the body cannot be trusted.
    if (!judged)
        throw SystemError(QStringLiteral("The update server gave no answer."));
}

} // namespace cw::SecureFetch
