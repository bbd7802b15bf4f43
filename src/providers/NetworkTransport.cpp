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

TransportError::Code transportCode(QNetworkReply::NetworkError error)
{
    using Code = TransportError::Code;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return Code::cannotConnect;
    case QNetworkReply::HostNotFoundError: return Code::hostNotFound;
    case QNetworkReply::TimeoutError: return Code::timedOut;
    case QNetworkReply::SslHandshakeFailedError: return Code::secureConnectionFailed;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return Code::connectionLost;
    default: break;
    }
    const int code = int(error);
    return code >= 101 && code <= 199 ? Code::cannotConnect : Code::other;
}

// One request in flight, shared by the reading coroutine, the silence watchdog and the
// signal handlers. Everything here is touched on the reply's thread only.
struct ReplyState {
    QPointer<QNetworkReply> reply;
    std::shared_ptr<Clock> clock;
    qint64 timeoutMs = HTTPRequest::defaultTimeoutMs;
    double lastActivity = 0;
    bool finished = false;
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
    bool isReady() const { return finished || !reply || reply->bytesAvailable() > 0; }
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
            if (state->reply)
                state->reply->abort();
            co_return;
        }
        auto sleeping = state->clock->sleep(remainingMs, state->watchdogStop);
        const bool slept = co_await sleeping;
        if (!slept || state->finished)
            co_return;
    }
}

class PendingReply {
public:
    PendingReply(QNetworkAccessManager& manager, const HTTPRequest& request, std::shared_ptr<Clock> clock,
                 const CancelToken& token)
        : m_state(std::make_shared<ReplyState>()), m_token(token)
    {
        m_state->clock = std::move(clock);
        m_state->timeoutMs = request.timeoutMs;
        m_state->touch();
        QNetworkReply* reply =
            manager.sendCustomRequest(NetworkTransport::networkRequest(request), request.method, request.body);
        m_state->reply = reply;

        const std::weak_ptr<ReplyState> weak = m_state;
        const auto touch = [weak] {
            if (auto state = weak.lock())
                state->touch();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, touch);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
            if (auto state = weak.lock()) {
                state->touch();
                state->wake();
            }
        });
        const auto ended = [weak] {
            if (auto state = weak.lock()) {
                state->finished = true;
                state->wake();
            }
        };
        QObject::connect(reply, &QNetworkReply::finished, reply, ended);
        QObject::connect(reply, &QObject::destroyed, ended);

        // The canceller may be on another thread, and inside a call of the reader's own
        // stream: abort from the reply's event loop, never from inside that call.
        const QPointer<QNetworkReply> guard(reply);
        m_cancel = token.onCancel([weak, guard] {
            QNetworkReply* target = guard.data();
            if (!target)
                return;
            QMetaObject::invokeMethod(target, [weak] {
                if (auto state = weak.lock()) {
                    state->cancelled = true;
                    if (state->reply && !state->finished)
                        state->reply->abort();
                    state->wake();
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
        if (QNetworkReply* reply = m_state->reply.data()) {
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
        m_state->waiter = nullptr;
    }

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ActivityAwaiter activity() const { return ActivityAwaiter{m_state.get()}; }
    bool isFinished() const { return m_state->finished || !m_state->reply; }
    bool isCancelled() const { return m_token.isCancelled() || m_state->cancelled; }

    QByteArray read(qint64 maximum = -1)
    {
        QNetworkReply* reply = m_state->reply.data();
        if (!reply)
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
        return std::make_exception_ptr(TransportError(transportCode(error)));
    }

private:
    std::shared_ptr<ReplyState> m_state;
    CancelToken m_token;
    CancelToken::Registration m_cancel;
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
    // header still on it.
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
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
        const bool finished = pending.isFinished();
        body += pending.read();
        if (finished || pending.isCancelled())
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
