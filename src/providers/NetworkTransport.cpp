#include "providers/NetworkTransport.h"

#include "core/ServiceHTTPFailure.h"
#include "providers/StreamingLines.h"
#include "providers/TransportError.h"
#include "support/CancelledError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <coroutine>
#include <utility>

namespace cw {

namespace {

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// QNetworkReply names some HTTP statuses as errors too; these are the ones where the
// exchange itself broke.
bool isNetworkLayerError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code <= 9) || error == QNetworkReply::UnknownNetworkError || (code >= 101 && code <= 199);
}

// One request in flight, shared by the reading coroutine, the silence watchdog and the
// signal handlers. Everything here is touched on the reply's thread only.
struct ReplyState {
    QPointer<QNetworkReply> reply;
    std::shared_ptr<Clock> clock;
    qint64 timeoutMs = HTTPRequest::defaultTimeoutMs;
    double lastActivity = 0;
    bool finished = false;
    bool halted = false; // stopped by us before it finished
    bool timedOut = false;
    bool cancelled = false;
    std::coroutine_handle<> waiter;
    CancelToken watchdogStop;

    void touch() { lastActivity = clock->uptime(); }
    void wake()
    {
        if (auto handle = std::exchange(waiter, nullptr))
            handle.resume();
    }
    bool isOver() const { return finished || halted || !reply; }
    bool isReady() const { return isOver() || reply->bytesAvailable() > 0; }

    // Stops the request. Qt reports an HTTP error status as an error of its own when the
    // body ends; aborting such a reply first makes that a second error, which Qt refuses
    // noisily. Deleting it (the owner's job) ends the request just as well.
    static bool mayAbort(QNetworkReply* reply)
    {
        if (reply->isFinished() || reply->error() != QNetworkReply::NoError)
            return false;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return !status.isValid() || isSuccess(status.toInt());
    }

    void halt()
    {
        if (isOver())
            return;
        halted = true;
        if (mayAbort(reply))
            reply->abort();
        wake();
    }
};

// Suspends until body bytes are available or the reply has finished (or is gone).
struct ActivityAwaiter {
    ReplyState* state;
    bool await_ready() const { return state->isReady(); }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const {}
};

// Aborts the reply once nothing has arrived for the time-out; any arrival restarts it.
QCoro::Task<> watchSilence(std::shared_ptr<ReplyState> state)
{
    for (;;) {
        const qint64 idleMs = qRound64((state->clock->uptime() - state->lastActivity) * 1000.0);
        const qint64 remainingMs = state->timeoutMs - idleMs;
        if (remainingMs <= 0) {
            state->timedOut = true;
            state->halt();
            co_return;
        }
        auto sleeping = state->clock->sleep(remainingMs, state->watchdogStop);
        const bool slept = co_await sleeping;
        if (!slept || state->isOver())
            co_return;
    }
}

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

class PendingReply {
public:
    // Redirects followed for one request, as browsers allow about as many.
    static constexpr int maximumRedirects = 10;

    PendingReply(QNetworkAccessManager& manager, HTTPRequest request, std::shared_ptr<Clock> clock,
                 const CancelToken& token)
        : m_state(std::make_shared<ReplyState>()), m_manager(&manager), m_request(std::move(request)),
          m_token(token)
    {
        m_state->clock = std::move(clock);
        m_state->timeoutMs = m_request.timeoutMs;
        send();

        // The canceller may be on another thread, and inside a call of the reader's own
        // stream: halt from the manager's event loop, never from inside that call.
        const std::weak_ptr<ReplyState> weak = m_state;
        const QPointer<QNetworkAccessManager> context(&manager);
        m_cancel = token.onCancel([weak, context] {
            QNetworkAccessManager* target = context.data();
            if (!target)
                return;
            QMetaObject::invokeMethod(target, [weak] {
                if (auto state = weak.lock()) {
                    state->cancelled = true;
                    state->halt();
                }
            }, Qt::QueuedConnection);
        });

        auto watchdog = watchSilence(m_state);
        Q_UNUSED(watchdog) // runs on by itself until the reply ends or falls silent
    }

    ~PendingReply()
    {
        m_cancel.reset();
        m_state->watchdogStop.cancel();
        retire();
        m_state->waiter = nullptr;
    }

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Once the response head is known: sends the request again to where a 307 or 308
    // points, when that stays on the request's origin. Any other redirect is left for the
    // caller to see as its status.
    bool followRedirect()
    {
        QNetworkReply* reply = m_state->reply.data();
        const int code = status();
        if (!reply || m_state->halted || isCancelled() || (code != 307 && code != 308)
            || m_redirects >= maximumRedirects || !m_manager)
            return false;
        const QByteArray location = reply->rawHeader("Location");
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        if (location.isEmpty() || !target.isValid() || !isSameOrigin(target, m_request.url))
            return false;
        ++m_redirects;
        retire();
        m_request.url = target;
        send();
        return true;
    }

    ActivityAwaiter activity() const { return ActivityAwaiter{m_state.get()}; }
    bool isFinished() const { return m_state->isOver(); }
    bool isCancelled() const { return m_token.isCancelled() || m_state->cancelled; }

    QByteArray read(qint64 maximum = -1)
    {
        QNetworkReply* reply = m_state->reply.data();
        if (!reply || !reply->isOpen())
            return {};
        return maximum < 0 ? reply->readAll() : reply->read(maximum);
    }

    // The HTTP status, 0 while (or when) there is no HTTP response head.
    int status() const
    {
        QNetworkReply* reply = m_state->reply.data();
        if (!reply)
            return 0;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() ? status.toInt() : 0;
    }

    // After the reply finished: why the exchange broke, or nothing when a response (of
    // whatever status) arrived whole.
    std::exception_ptr failure() const
    {
        if (isCancelled())
            return std::make_exception_ptr(CancelledError());
        if (m_state->timedOut)
            return std::make_exception_ptr(TransportError(TransportError::Code::timedOut));
        QNetworkReply* reply = m_state->reply.data();
        if (!reply)
            return std::make_exception_ptr(TransportError(TransportError::Code::other));
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError)
            return nullptr;
        const int code = status();
        if (code > 0 && !isSuccess(code) && !isNetworkLayerError(error))
            return nullptr;
        return std::make_exception_ptr(TransportError(TransportError::codeFor(error)));
    }

private:
    void send()
    {
        const QNetworkRequest wire = NetworkTransport::networkRequest(m_request);
        // Qt handles POST and GET best through their own calls.
        QNetworkReply* reply = m_request.method == "POST"  ? m_manager->post(wire, m_request.body)
                               : m_request.method == "GET" ? m_manager->get(wire)
                                                           : m_manager->sendCustomRequest(wire, m_request.method,
                                                                                          m_request.body);
        m_state->reply = reply;
        m_state->finished = false;
        m_state->touch();

        // Signals of a reply left behind by a redirect are ignored.
        const std::weak_ptr<ReplyState> weak = m_state;
        const auto current = [weak, reply]() -> std::shared_ptr<ReplyState> {
            auto state = weak.lock();
            return state && state->reply == reply ? state : nullptr;
        };
        const auto touch = [current] {
            if (auto state = current())
                state->touch();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, touch);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [current] {
            if (auto state = current()) {
                state->touch();
                state->wake();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [current] {
            if (auto state = current()) {
                state->finished = true;
                state->wake();
            }
        });
        QObject::connect(reply, &QObject::destroyed, [weak] {
            // The manager went away with the current reply (its pointer is null by now).
            if (auto state = weak.lock(); state && !state->reply)
                state->wake();
        });
    }

    void retire()
    {
        if (QNetworkReply* reply = m_state->reply.data()) {
            if (ReplyState::mayAbort(reply))
                reply->abort();
            reply->deleteLater();
        }
    }

    std::shared_ptr<ReplyState> m_state;
    QPointer<QNetworkAccessManager> m_manager;
    HTTPRequest m_request;
    CancelToken m_token;
    CancelToken::Registration m_cancel;
    int m_redirects = 0;
};

} // namespace

NetworkTransport::NetworkTransport(QNetworkAccessManager* manager, std::shared_ptr<Clock> clock)
    : m_manager(manager), m_clock(std::move(clock))
{
}

QNetworkRequest NetworkTransport::networkRequest(const HTTPRequest& request)
{
    QNetworkRequest result(request.url);
    for (const auto& [name, value] : request.headers)
        result.setRawHeader(name, value);
    // Qt's default policy would follow a redirect to another host with the Authorization
    // header still on it, and its same-origin policy re-sends a redirected POST unreliably
    // in Qt 6.4: redirects are followed by hand (PendingReply::followRedirect).
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return result;
}

QCoro::Task<HTTPResponse> NetworkTransport::data(HTTPRequest request, CancelToken token)
{
    throwIfCancelled(token);
    QNetworkAccessManager* manager = m_manager.data();
    if (!manager)
        throw TransportError(TransportError::Code::other);
    PendingReply pending(*manager, request, m_clock, token);
    QByteArray body;
    for (;;) {
        auto wait = pending.activity();
        co_await wait;
        if (pending.isCancelled())
            break;
        if (pending.followRedirect()) {
            body.clear();
            continue;
        }
        const bool finished = pending.isFinished();
        body += pending.read();
        if (finished)
            break;
    }
    if (std::exception_ptr failure = pending.failure())
        std::rethrow_exception(failure);
    co_return HTTPResponse{body, pending.status()};
}

HTTPTransport::LineStream NetworkTransport::lines(HTTPRequest request)
{
    return LineStream::start([manager = m_manager, clock = m_clock,
                              request = std::move(request)](LineStream::Writer out) -> QCoro::Task<> {
        const CancelToken token = out.token();
        if (token.isCancelled())
            co_return;
        if (!manager)
            throw TransportError(TransportError::Code::other);
        PendingReply pending(*manager, request, clock, token);
        StreamingLines splitter;
        QByteArray errorBody;
        for (;;) {
            auto wait = pending.activity();
            co_await wait;
            if (pending.isCancelled())
                co_return;
            if (pending.followRedirect())
                continue;
            const bool finished = pending.isFinished();
            const int status = pending.status();
            if (!isSuccess(status)) {
                // Also a response that is not HTTP at all (status 0): its body is read the same way.
                errorBody += pending.read(errorBodyLimit - errorBody.size());
                if (errorBody.size() < errorBodyLimit && !finished)
                    continue;
                if (finished) {
                    if (std::exception_ptr failure = pending.failure())
                        std::rethrow_exception(failure);
                }
                throw ServiceHTTPFailure(status, errorBody);
            }
            bool stopped = false;
            splitter.consume(pending.read(), [&](QString line) {
                if (!stopped && (token.isCancelled() || !out.yield(std::move(line))))
                    stopped = true;
            });
            if (stopped)
                co_return;
            if (finished) {
                if (std::exception_ptr failure = pending.failure())
                    std::rethrow_exception(failure);
                if (std::optional<QString> last = splitter.finish())
                    out.yield(std::move(*last));
                co_return;
            }
        }
    });
}

std::shared_ptr<HTTPTransport> HTTPTransport::standard()
{
    static const std::shared_ptr<HTTPTransport> transport =
        std::make_shared<NetworkTransport>(new QNetworkAccessManager(QCoreApplication::instance()));
    return transport;
}

} // namespace cw
