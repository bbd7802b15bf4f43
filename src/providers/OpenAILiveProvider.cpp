/*
 * Runs one realtime session at a time over a WebSocket. openConnection creates the socket and a
 * start timer, opened sends the start event, received dispatches parsed events, and failed either
 * schedules a backed-off reconnect or deactivates the provider. Every socket callback carries the
 * generation UUID captured at open time, and each handler drops calls whose socket or generation
 * no longer match, so a retired socket never speaks for the current session. Outgoing events pass
 * through a byte-counted queue, one message in flight at a time. disconnect() sends a close event
 * and suspends until a closed event, a failure or the close timer ends the session through
 * finishConnection.
 */
#include "providers/OpenAILiveProvider.h"

#include "providers/LiveProtocol.h"
#include "providers/NetworkReachability.h"
#include "providers/WebSocketUpgradeStatus.h"
#include "support/JsonText.h"
#include "support/TextUnits.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <coroutine>

namespace cw {

namespace {

// How long a replaced socket may take to finish its closing handshake before it is cut.
constexpr int retireGraceMs = 3000;

// Lets the transport go: a connected socket gets the going-away close frame, anything else is
// cut at once. It no longer reports to anyone.
void retire(QWebSocket* socket)
{
    // Only a connected socket can take part in a closing handshake; any other state has nothing to
    // wait for.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so if the disconnected handler has already deleted
        // it, this fallback never runs.
        QTimer::singleShot(retireGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace

// The caller suspended in disconnect(), resumed once when the provider has finished. The
// resumption is queued: finishing happens deep inside socket and timer callbacks, and the
// caller may well delete the provider as soon as disconnect() returns.
struct OpenAILiveProvider::CloseWait {
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        // finish can be reached from the destructor, finishConnection and both timers; the flag
        // makes every call after the first a no-op.
        if (done)
            return;
        done = true;
        // Exchanging the handle clears it, so the waiting coroutine is resumed at most once.
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                      Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<CloseWait> wait;
        // When the session ended before the caller awaited, the coroutine does not suspend at all
        // and await_suspend is never called.
        bool await_ready() const noexcept { return wait->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

OpenAILiveProvider::Endpoint OpenAILiveProvider::Endpoint::official()
{
    // No offline hook, so transportFailed falls back to the system's reachability answer.
    return {LiveProtocol::endpoint(), QSslConfiguration::defaultConfiguration(), {}};
}

OpenAILiveProvider::OpenAILiveProvider(QString key, QString model, Speaker speaker, ScenarioProfile scenario,
                                       LiveSpeechLanguage language, QObject* parent)
    : OpenAILiveProvider(std::move(key), std::move(model), speaker, scenario, language, Endpoint::official(),
                         Clock::system(), parent)
{
}

OpenAILiveProvider::OpenAILiveProvider(QString key, QString model, Speaker speaker, ScenarioProfile scenario,
                                       LiveSpeechLanguage language, Endpoint endpoint, std::shared_ptr<Clock> clock,
                                       QObject* parent)
    : QObject(parent),
      m_key(std::move(key)),
      m_model(std::move(model)),
      m_speaker(speaker),
      m_scenario(scenario),
      m_language(language),
      m_endpoint(std::move(endpoint)),
      m_clock(clock ? std::move(clock) : Clock::system()),
      m_generation(QUuid::createUuid())
{
}

OpenAILiveProvider::~OpenAILiveProvider()
{
    // The handler is cleared and both tasks cancelled before the transport is retired, so nothing
    // reports into a provider that is being destroyed.
    onEvent = nullptr;
    m_reconnectTask.cancel();
    m_timeoutTask.cancel();
    m_active = false;
    m_closing = false;
    cleanTransport();
    // Wakes a caller still suspended in disconnect(); the resumption is queued, so it runs after
    // this object is gone.
    if (m_closeWait)
        m_closeWait->finish();
}

void OpenAILiveProvider::connect(const QString& context)
{
    // A second connect() while active is ignored, keeping the first context.
    if (m_active)
        return;
    m_context = context;
    m_active = true;
    m_closing = false;
    // Each connect() starts with the full reconnection budget; reconnects made by failed() do not
    // reset it.
    m_retries = 0;
    openConnection();
}

void OpenAILiveProvider::openConnection()
{
    // A fresh generation turns callbacks of any earlier socket, and the start timer of an earlier
    // attempt, into no-ops.
    m_generation = QUuid::createUuid();
    m_ready = false;
    const QUuid generation = m_generation;

    // The key goes only to a TLS endpoint whose certificate checks out.
    if (m_endpoint.url.scheme() != QLatin1String("wss") || !m_endpoint.url.isValid()) {
        // Passing false means no retry, so failed() leaves the provider inactive.
        failed(LiveProtocol::networkMessage, false);
        return;
    }

    QNetworkRequest request(m_endpoint.url);
    request.setRawHeader("Authorization", "Bearer " + m_key.toUtf8());

    // Parented to the provider, so a socket not retired earlier is destroyed along with it.
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QSslConfiguration tls = m_endpoint.tls;
    // Forced here whatever the endpoint's configuration says, so the endpoint can only choose
    // trusted authorities.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(tls);

    QObject::connect(socket, &QWebSocket::connected, this, [this, socket, generation] { opened(socket, generation); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket, generation](const QString& message) {
                         received(socket, generation, message.toUtf8());
                     });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, socket, generation](const QByteArray& message) { received(socket, generation, message); });
    QObject::connect(socket, &QWebSocket::bytesWritten, this, [this, socket, generation] { written(socket, generation); });
    // Qt 6.4 names the signal error(); a refused upgrade arrives here as ConnectionRefusedError,
    // its status read from the answer itself (see keepUpgradeAnswer) or, failing that, from
    // Qt's English error text.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket, generation](QAbstractSocket::SocketError error) {
                         // The status stays empty for drops without an HTTP answer, which
                         // transportFailed uses to decide whether to ask about being offline.
                         std::optional<int> status;
                         if (error == QAbstractSocket::ConnectionRefusedError)
                             status = refusedUpgradeStatus(socket);
                         if (!status)
                             status = webSocketUpgradeStatus(error, socket->errorString());
                         transportFailed(socket, generation, status, error);
                     });
    // A close frame from the service (or a drop already reported above) ends the connection too.
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket, generation] {
        transportFailed(socket, generation, std::nullopt, std::nullopt);
    });
    // Set before reporting, so an event handler that calls disconnect() or failed() finds this
    // socket and retires it.
    m_socket = socket;

    QPointer<OpenAILiveProvider> self(this);
    report(LiveEvent::status(rawValue(m_speaker) + QStringLiteral(": connecting to Live…")));
    // The status report runs owner code that may delete the provider, stop it, or open another
    // connection; any of these cancels this attempt.
    if (!self || m_generation != generation || !m_active)
        return;

    m_timeoutTask.cancel();
    // The task holds a QPointer and the generation rather than this, so it may outlive the
    // provider harmlessly.
    m_timeoutTask = TaskHandle::start([self, clock = m_clock, generation](CancelToken token) {
        return startTimer(self, clock, generation, token);
    });
    socket->open(request);
    keepUpgradeAnswer(socket);
}

QCoro::Task<> OpenAILiveProvider::startTimer(QPointer<OpenAILiveProvider> self, std::shared_ptr<Clock> clock,
                                             QUuid generation, CancelToken token)
{
    // Gives up on the attempt only when the full 20000 ms passed uncancelled, the provider still
    // exists, the generation is unchanged and no ready event arrived.
    const bool elapsed = co_await clock->sleep(startTimeoutMs, token);
    if (!elapsed || token.isCancelled() || !self || self->m_generation != generation || self->m_ready)
        co_return;
    // A start that hangs counts as transient, so it uses the retry budget.
    self->failed(LiveProtocol::startupTimeoutMessage, true);
}

void OpenAILiveProvider::opened(QWebSocket* socket, const QUuid& generation)
{
    if (socket != m_socket || generation != m_generation || !m_active || m_closing)
        return;
    // The current context goes into the start event, so a reconnected session is seeded with what
    // was said so far.
    enqueue(LiveProtocol::start(m_model, m_speaker, m_scenario, m_language, m_context));
}

void OpenAILiveProvider::received(QWebSocket* socket, const QUuid& generation, const QByteArray& bytes)
{
    // Unlike opened, this does not check m_active, so a closed event can still arrive while
    // closing.
    if (socket != m_socket || generation != m_generation)
        return;
    const std::optional<QJsonObject> object = json::parseObject(bytes);
    // Unparseable messages and events LiveProtocol does not recognise are dropped silently.
    if (!object)
        return;
    const std::optional<LiveEvent> event = LiveProtocol::parse(*object, m_speaker, m_clock->now());
    if (!event)
        return;

    switch (event->kind()) {
    case LiveEvent::Kind::transcript:
        // Transcript text is added to the rolling context before being reported, so a reconnect
        // seeds the new session with it.
        keepContext(m_context + event->as<LiveEvent::Transcript>()->fragment.text);
        report(*event);
        break;
    case LiveEvent::Kind::failed:
        failed(event->as<LiveEvent::Failed>()->message, false);
        break;
    case LiveEvent::Kind::closed: {
        // The closed report may delete the provider; finishConnection runs only if it survived.
        QPointer<OpenAILiveProvider> self(this);
        report(*event);
        if (self)
            finishConnection();
        break;
    }
    case LiveEvent::Kind::ready:
        // Readiness enables sendAudio and appendContext and stops the start timer from failing
        // this attempt.
        m_ready = true;
        m_timeoutTask.cancel();
        report(*event);
        break;
    default:
        report(*event);
        break;
    }
}

void OpenAILiveProvider::keepContext(QString text)
{
    // Counts graphemes, not UTF-16 units: a context of 6010 graphemes keeps its last 6000, and one
    // of 6000 is kept whole.
    m_context = text::graphemeCount(text) > contextCharacters ? text::graphemeSuffix(text, contextCharacters)
                                                              : std::move(text);
}

void OpenAILiveProvider::enqueue(const QJsonObject& event)
{
    QByteArray text = json::compact(event);
    // An event that serialises to nothing is dropped rather than queued.
    if (text.isEmpty())
        return;
    // Counted on entry and subtracted in sendNext, so m_queuedBytes never includes the message in
    // flight.
    m_queuedBytes += text.size();
    m_queue.push_back(std::move(text));
    sendNext();
}

// One message at a time: the next goes out once the socket has written the previous one, so
// what waits in `m_queue` is exactly what the connection has not yet taken.
void OpenAILiveProvider::sendNext()
{
    if (m_sending || !m_socket || m_queue.empty())
        return;
    QByteArray text = std::move(m_queue.front());
    m_queue.pop_front();
    m_queuedBytes -= text.size();
    m_sending = true;
    m_socket->sendTextMessage(QString::fromUtf8(text));
}

void OpenAILiveProvider::written(QWebSocket* socket, const QUuid& generation)
{
    // bytesWritten may fire several times for one message; the next message waits until the
    // socket's buffer is fully drained.
    if (socket != m_socket || generation != m_generation || !m_sending || socket->bytesToWrite() > 0)
        return;
    m_sending = false;
    sendNext();
}

void OpenAILiveProvider::sendAudio(const QByteArray& pcm)
{
    // Audio before ready, or while closing, is dropped with no report.
    if (!m_ready || m_closing)
        return;
    // A chunk with an odd byte count is discarded whole.
    if (pcm.size() % 2 != 0)
        return;
    // More than 192000 queued bytes means the upload is falling behind. failed() clears the queue
    // and reconnects with backoff, and this chunk is lost too.
    if (m_queuedBytes > backlogLimitBytes) {
        failed(uploadTooSlowMessage, true);
        return;
    }
    enqueue(LiveProtocol::inputAudioAppend(pcm));
}

void OpenAILiveProvider::appendContext(const QString& text, const std::optional<QString>& delegationID)
{
    // The context is kept even before ready, so the next start event carries it; only the live
    // send needs a ready session.
    keepContext(m_context + QLatin1Char('\n') + text);
    if (m_ready && !m_closing)
        enqueue(LiveProtocol::thinkingAppend(contextExcerpt(text), delegationID));
}

QString OpenAILiveProvider::contextExcerpt(const QString& text)
{
    // A UTF-16 unit never needs more than 3 UTF-8 bytes, so text of at most 150 units fits without
    // encoding; the second test is the exact byte size.
    if (text.size() * 3 <= excerptBytes || text.toUtf8().size() <= excerptBytes)
        return text;
    // The alias reads the QString's buffer without copying, so the text must outlive the iterator.
    icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU cannot create the iterator, nothing is sent rather than risk a cut inside a
    // character.
    if (U_FAILURE(status))
        return {};
    it->setText(alias);
    qsizetype total = 0;
    int32_t taken = 0;
    // Adds whole grapheme clusters until the next one would exceed 450 bytes. For 300 copies of a
    // 2-byte 'é' (600 bytes), 225 clusters make 450 bytes, the 226th would make 452, so 225 are
    // kept.
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        const qsizetype bytes = QStringView(text).mid(start, end - start).toUtf8().size();
        if (total + bytes > excerptBytes)
            break;
        total += bytes;
        taken = end;
    }
    return text.left(taken);
}

void OpenAILiveProvider::failed(const QString& message, bool retry)
{
    // Failures after the session ended or before connect() are ignored.
    if (!m_active)
        return;
    QPointer<OpenAILiveProvider> self(this);
    if (m_closing) {
        // The caller of disconnect() learns that the end was not confirmed; the cause is moot.
        report(LiveEvent::closed(false));
        if (self)
            finishConnection();
        return;
    }
    // The transport goes before the report, so a handler that reconnects or disconnects finds no
    // old socket.
    cleanTransport();
    report(LiveEvent::failed(message));
    if (!self || !m_active || m_closing)
        return; // the owner stopped the provider from its event handler

    if (retry && m_retries < maxReconnections) {
        // With m_retries at 0, 1 and 2 the delays are 1000, 2000 and 4000 ms. A fourth retryable
        // failure, or any non-retryable one, deactivates the provider.
        const qint64 delayMs = qint64(1000) << m_retries;
        ++m_retries;
        m_reconnectTask.cancel();
        m_reconnectTask = TaskHandle::start([self, clock = m_clock, delayMs](CancelToken token) {
            return reconnectAfter(self, clock, delayMs, token);
        });
    } else {
        m_active = false;
    }
}

QCoro::Task<> OpenAILiveProvider::reconnectAfter(QPointer<OpenAILiveProvider> self, std::shared_ptr<Clock> clock,
                                                 qint64 delayMs, CancelToken token)
{
    const bool elapsed = co_await clock->sleep(delayMs, token);
    // disconnect() cancels this task, and the flags are checked again in case the owner stopped
    // the provider while the delay ran.
    if (!elapsed || token.isCancelled() || !self || !self->m_active || self->m_closing)
        co_return;
    self->openConnection();
}

void OpenAILiveProvider::transportFailed(QWebSocket* socket, const QUuid& generation, std::optional<int> status,
                                         std::optional<QAbstractSocket::SocketError> error)
{
    // A drop can raise both the error and disconnected signals; the first one leads to
    // cleanTransport, which detaches the socket and changes the generation, so the second is
    // ignored.
    if (socket != m_socket || generation != m_generation || !m_active)
        return;
    LiveProtocol::ConnectionFailure failure = LiveProtocol::connectionFailure(status, error);
    // Without a network the lookup or the connection fails first, which would read as the
    // service's fault; the cure is the user's connection.
    if (failure.retry && !status) {
        // The endpoint's hook, when set, replaces the system check, so tests can simulate being
        // offline.
        const bool offline = m_endpoint.isOffline ? m_endpoint.isOffline() : NetworkReachability::isOffline();
        if (offline)
            failure.message = LiveProtocol::offlineMessage;
    }
    failed(failure.message, failure.retry);
}

void OpenAILiveProvider::cleanTransport()
{
    // The new generation turns pending callbacks of the old socket and its start timer into
    // no-ops, even for signals already queued.
    m_generation = QUuid::createUuid();
    m_ready = false;
    m_sending = false;
    m_timeoutTask.cancel();
    m_queue.clear();
    m_queuedBytes = 0;
    if (QWebSocket* socket = m_socket.data()) {
        m_socket.clear();
        // Detaching first keeps the close or abort in retire from coming back as a transport
        // failure.
        QObject::disconnect(socket, nullptr, this, nullptr);
        retire(socket);
    }
}

void OpenAILiveProvider::finishConnection()
{
    // Flags are cleared before the transport is retired, so nothing reached from here treats the
    // end as a failure to retry.
    m_active = false;
    m_closing = false;
    cleanTransport();
    // Taking the pointer out means a later call, such as one from the destructor, finds no waiter
    // to wake again.
    if (const std::shared_ptr<CloseWait> wait = std::exchange(m_closeWait, nullptr))
        wait->finish();
}

QCoro::Task<> OpenAILiveProvider::disconnect()
{
    // A second disconnect() while one is closing returns at once without waiting for the end.
    if (!m_active || m_closing)
        co_return;
    m_closing = true;
    m_reconnectTask.cancel();
    m_timeoutTask.cancel();
    // Before ready there is no session to close politely, so the transport is dropped at once.
    if (!m_ready) {
        finishConnection();
        co_return;
    }

    auto wait = std::make_shared<CloseWait>();
    m_closeWait = wait;
    // Audio not yet sent is of no use to a session that is ending.
    m_queue.clear();
    m_queuedBytes = 0;
    enqueue(LiveProtocol::close());
    // Replaces the start timer; cleanTransport cancels this task when the session ends another
    // way.
    m_timeoutTask = TaskHandle::start([self = QPointer<OpenAILiveProvider>(this), clock = m_clock](CancelToken token) {
        return closeTimer(self, clock, token);
    });
    CloseWait::Awaiter finished{wait};
    // Nothing after this await touches the provider, which may already be deleted when the caller
    // resumes.
    co_await finished;
}

QCoro::Task<> OpenAILiveProvider::closeTimer(QPointer<OpenAILiveProvider> self, std::shared_ptr<Clock> clock,
                                             CancelToken token)
{
    // cleanTransport cancels this task, so it only reaches the report when no closed event or
    // failure ended the session within 8000 ms.
    const bool elapsed = co_await clock->sleep(closeTimeoutMs, token);
    if (!elapsed || token.isCancelled() || !self)
        co_return;
    // The report may delete the provider, so self is checked again before finishing.
    self->report(LiveEvent::closed(false));
    if (self)
        self->finishConnection();
}

} // namespace cw
