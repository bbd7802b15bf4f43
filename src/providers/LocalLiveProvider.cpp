/*
 * Drives one live session over the local inference program: connect() starts loadTask, which pings
 * the worker (starting the child and loading the model) and, for the hotword model, sends the
 * terms before marking the provider ready. sendAudio() appends PCM to a bounded backlog, and
 * drain() starts pumpTask, which sends the backlog in chunks, one request at a time, and hands
 * each reply to consume() to become events. fail() and disconnect() both close the worker and end
 * with a cleared partial line; disconnect() first lets the pump finish and asks the program to
 * flush. The tasks hold a QPointer to the provider and recheck it after each await or reported
 * event, since an event handler may delete the provider.
 */
#include "providers/LocalLiveProvider.h"

#include "core/SidekinError.h"
#include "core/TranscriptCasing.h"
#include "providers/LocalInferenceWorker.h"
#include "support/CancelledError.h"
#include "support/TextUnits.h"
#include "support/Uuid.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace cw {

namespace {

// The inference program's client as the provider uses it.
class InferenceProcessWorker final : public LocalLiveProvider::Worker {
public:
    InferenceProcessWorker(const QString& mode, const QString& directory, const QString& executable,
                           std::shared_ptr<Clock> clock)
        : m_worker(std::make_unique<LocalInferenceWorker>(mode, directory, executable, std::move(clock)))
    {
    }

    // Forwards unchanged to the owned LocalInferenceWorker, which starts its child on the first
    // call and keeps it between calls.
    QCoro::Task<QJsonObject> call(QJsonObject request, double timeoutSeconds, CancelToken token) override
    {
        return m_worker->call(std::move(request), timeoutSeconds, std::move(token));
    }
    void close() override { m_worker->close(); }

private:
    std::unique_ptr<LocalInferenceWorker> m_worker;
};

// Reply times are whole milliseconds; anything else (fractions, huge values) is not a time.
std::optional<qint64> milliseconds(const QJsonValue& value)
{
    // JSON numbers all arrive as doubles, so the checks run on the double: 1500.0 gives 1500,
    // while 12.5, NaN or 1e300 give nullopt, and consume() then skips the segment.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double limit = 9007199254740992.0; // 2^53: every integer below is exact
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) >= limit)
        return std::nullopt;
    return qint64(number);
}

// The recogniser marks language and events with bracketed tags such as <|en|>.
QString withoutTags(const QString& text)
{
    // Removes every <|...|> run, so "<|en|>hello" becomes "hello"; a "<|" with no closing "|>"
    // stays. The pattern is static, so it is compiled once.
    static const QRegularExpression tags(QStringLiteral("<\\|[^>]+\\|>"));
    QString cleaned = text;
    cleaned.remove(tags);
    return cleaned;
}

} // namespace

// The worker gets the system clock when none is given; the delegated constructor applies the same
// default to its own copy.
LocalLiveProvider::LocalLiveProvider(QString directory, Speaker speaker, QDateTime sessionStart, QString executable,
                                     bool contextual, QStringList terms, std::optional<QStringList> displayTerms,
                                     std::shared_ptr<Clock> clock, QObject* parent)
    : LocalLiveProvider(std::make_shared<InferenceProcessWorker>(mode(contextual), directory, executable,
                                                                 clock ? clock : Clock::system()),
                        speaker, std::move(sessionStart), contextual, std::move(terms), std::move(displayTerms),
                        clock, parent)
{
}

// Members initialise in declaration order, so m_nextTerms copies `terms` before m_displayTerms may
// move from it when no display list is given.
LocalLiveProvider::LocalLiveProvider(std::shared_ptr<Worker> worker, Speaker speaker, QDateTime sessionStart,
                                     bool contextual, QStringList terms, std::optional<QStringList> displayTerms,
                                     std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_speaker(speaker),
      m_worker(std::move(worker)),
      m_clock(clock ? std::move(clock) : Clock::system()),
      m_sessionStart(std::move(sessionStart)),
      m_contextual(contextual),
      m_nextTerms(terms),
      m_displayTerms(displayTerms ? std::move(*displayTerms) : std::move(terms))
{
}

// The callback and m_active are cleared first; loadTask and pumpTask call fail() only while
// m_active is set, so cancelling them and closing the worker does not turn into a Failed event.
LocalLiveProvider::~LocalLiveProvider()
{
    onEvent = nullptr;
    m_active = false;
    m_loading.cancel();
    m_pump.cancel();
    m_worker->close();
}

QString LocalLiveProvider::mode(bool contextual)
{
    return contextual ? QStringLiteral("zipformer") : QStringLiteral("paraformer");
}

void LocalLiveProvider::updateTerms(QStringList terms, std::optional<QStringList> display)
{
    m_displayTerms = display ? std::move(*display) : terms;
    m_nextTerms = std::move(terms);
}

void LocalLiveProvider::connect(const QString& context)
{
    Q_UNUSED(context); // the local models take no context
    if (m_active)
        return;
    m_active = true;
    m_closing = false;
    // The offset puts the program's times on the session clock: a session that began 2500 ms ago
    // turns a segment at start_ms 100 into 2600; a start time in the future gives 0.
    const qint64 elapsed = m_sessionStart.msecsTo(m_clock->now());
    m_offsetMS = elapsed < 1 ? 0 : elapsed;
    m_loading = TaskHandle::start([self = QPointer<LocalLiveProvider>(this)](CancelToken token) {
        return loadTask(self, token);
    });
}

QCoro::Task<> LocalLiveProvider::loadTask(QPointer<LocalLiveProvider> self, CancelToken token)
{
    if (!self)
        co_return;
    bool prepared = true;
    // Any preparation failure other than a runtime fault is reported with the generic stopped
    // message.
    QString reason = stoppedMessage;
    try {
        QCoro::Task<> preparing = self->prepare(token);
        co_await std::move(preparing);
    } catch (const SidekinError& error) {
        prepared = false;
        // A runtime that is missing or cannot start is an installation fault: its own text
        // says what to do, where "check model files" would send the user the wrong way.
        if (error.message() == kLocalRuntimeMissing || error.message() == kLocalRuntimeCouldNotStart)
            reason = error.message();
    } catch (...) {
        prepared = false;
    }
    if (!self)
        co_return;
    // With m_active false, disconnect() or the destructor is already ending the session and
    // reports the end itself, so no Failed event is added.
    if (!prepared) {
        if (self->m_active)
            self->fail(reason);
        co_return;
    }
    // A load cancelled by disconnect() or the destructor must not mark the provider ready.
    if (!self->m_active || token.isCancelled())
        co_return;
    self->m_ready = true;
    self->report(LiveEvent::ready());
    // Audio that arrived while loading waits in m_pending, and drain() starts sending it; report()
    // may have deleted the provider, hence the check.
    if (self)
        self->drain();
}

// Starting the program and loading the model happen inside the ping.
QCoro::Task<> LocalLiveProvider::prepare(CancelToken token)
{
    QPointer<LocalLiveProvider> self(this);
    const std::shared_ptr<Worker> worker = m_worker;
    const QJsonObject ping{{QStringLiteral("op"), QStringLiteral("ping")}};
    // The time-out also covers starting the child, since the worker starts it on this first call.
    QCoro::Task<QJsonObject> pinging = worker->call(ping, requestTimeoutSeconds, token);
    co_await std::move(pinging);
    // The shared worker copy keeps the worker alive across the await; a provider destroyed
    // meanwhile becomes CancelledError, which loadTask counts as a failed preparation.
    if (!self)
        throw CancelledError();
    QCoro::Task<> terms = applyTerms(token);
    co_await std::move(terms);
}

QCoro::Task<> LocalLiveProvider::applyTerms(CancelToken token)
{
    if (!m_contextual)
        co_return;
    // The list is copied at send time and stored in m_sentTerms only after the program accepts it,
    // so a list changed by updateTerms() during the call differs from m_sentTerms and goes out
    // before the next chunk.
    const QStringList terms = m_nextTerms;
    if (m_sentTerms && *m_sentTerms == terms)
        co_return;
    QPointer<LocalLiveProvider> self(this);
    const std::shared_ptr<Worker> worker = m_worker;
    const QJsonObject request{{QStringLiteral("op"), QStringLiteral("terms")},
                              {QStringLiteral("terms"), QJsonArray::fromStringList(terms)}};
    QCoro::Task<QJsonObject> sending = worker->call(request, requestTimeoutSeconds, token);
    co_await std::move(sending);
    if (!self)
        throw CancelledError();
    m_sentTerms = terms;
}

void LocalLiveProvider::sendAudio(const QByteArray& pcm)
{
    if (!m_active || m_closing)
        return;
    // Example: with 380000 bytes pending, an 8000-byte buffer makes 388000, over maxPendingBytes
    // (384000), and the session fails instead of growing further.
    if (m_pending.size() + pcm.size() <= maxPendingBytes) {
        m_pending.append(pcm);
        drain();
        return;
    }
    // Further behind than the backlog allows: better to stop than to lag ever more.
    m_inferenceFailed = true;
    fail(fellBehindMessage);
}

void LocalLiveProvider::drain()
{
    // Only one pump runs, so only one request is in flight; a running pump loops until m_pending
    // is empty, so it also sends bytes appended while it works.
    if (!m_ready || m_pump.isRunning())
        return;
    m_pump = TaskHandle::start([self = QPointer<LocalLiveProvider>(this)](CancelToken token) {
        return pumpTask(self, token);
    });
}

QCoro::Task<> LocalLiveProvider::pumpTask(QPointer<LocalLiveProvider> self, CancelToken token)
{
    while (self && !self->m_pending.isEmpty() && !token.isCancelled()) {
        // Chunks are at most chunkBytes: 40000 pending bytes go out as 16000, 16000 and 8000. The
        // chunk leaves m_pending before the call, so a failed call loses it.
        const QByteArray chunk = self->m_pending.left(chunkBytes);
        self->m_pending.remove(0, chunk.size());
        // A shared copy keeps the worker alive across the awaits even if the provider is
        // destroyed.
        const std::shared_ptr<Worker> worker = self->m_worker;
        bool failed = false;
        QJsonObject reply;
        try {
            QCoro::Task<> terms = self->applyTerms(token);
            co_await std::move(terms);
            if (!self)
                co_return;
            const QJsonObject request{{QStringLiteral("op"), QStringLiteral("audio")},
                                      {QStringLiteral("pcm"), QString::fromLatin1(chunk.toBase64())}};
            QCoro::Task<QJsonObject> sending = worker->call(request, requestTimeoutSeconds, token);
            reply = co_await std::move(sending);
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return;
        if (failed) {
            // The chunk is lost; so is the session.
            self->m_inferenceFailed = true;
            if (self->m_active)
                self->fail(stoppedMessage);
            co_return;
        }
        // Replies still count while disconnect() waits for the pump.
        if (self->m_active || self->m_closing)
            self->consume(reply);
    }
}

void LocalLiveProvider::consume(const QJsonObject& reply)
{
    QPointer<LocalLiveProvider> self(this);

    // A missing or non-boolean "speaking" counts as silence, and an event is reported only when
    // the state flips.
    const QJsonValue speakingValue = reply.value(QStringLiteral("speaking"));
    const bool speaking = speakingValue.isBool() && speakingValue.toBool();
    const bool changed = speaking != m_speaking;
    m_speaking = speaking;
    if (changed) {
        report(LiveEvent::speechActivity(speaking));
        // A report() may run a handler that deletes the provider, so every later step is guarded
        // by `self`.
        if (!self)
            return;
    }

    const QJsonValue segments = reply.value(QStringLiteral("segments"));
    if (segments.isArray()) {
        for (const QJsonValue& value : segments.toArray()) {
            if (!value.isObject())
                continue;
            const QJsonObject segment = value.toObject();
            const QJsonValue rawText = segment.value(QStringLiteral("text"));
            const std::optional<qint64> startMS = milliseconds(segment.value(QStringLiteral("start_ms")));
            const std::optional<qint64> endMS = milliseconds(segment.value(QStringLiteral("end_ms")));
            // Segments lacking text or whole-millisecond times are skipped rather than failing the
            // session.
            if (!rawText.isString() || !startMS || !endMS)
                continue;
            // Tags go before trimming and casing; a segment made only of tags ends up empty and is
            // dropped below.
            QString text = text::trimmed(withoutTags(rawText.toString()));
            if (m_contextual)
                text = TranscriptCasing::format(text, m_displayTerms);
            if (text.isEmpty())
                continue;
            TranscriptFragment fragment;
            fragment.id = QStringLiteral("local-") + newUuidText();
            fragment.speaker = m_speaker;
            fragment.text = QLatin1Char(' ') + text;
            // m_offsetMS, set in connect(), shifts the reply's times onto the session clock.
            fragment.startMS = m_offsetMS + *startMS;
            fragment.endMS = m_offsetMS + *endMS;
            fragment.receivedAt = m_clock->now();
            report(LiveEvent::transcript(std::move(fragment)));
            if (!self)
                return;
        }
    }

    const QJsonValue partial = reply.value(QStringLiteral("partial"));
    // The comparison uses the raw hypothesis stored in m_partial; the casing applies only to the
    // text emitted.
    if (partial.isString() && partial.toString() != m_partial) {
        m_partial = partial.toString();
        report(LiveEvent::partialTranscript(m_contextual ? TranscriptCasing::format(m_partial, m_displayTerms)
                                                         : m_partial));
    }
}

// Closing the worker makes any request still in flight throw. m_failed and the cleared backlog
// keep disconnect() from flushing and make it report a non-finalized end. The empty partial goes
// out before Failed, and Failed is skipped if the first report deleted the provider.
void LocalLiveProvider::fail(const QString& message)
{
    m_active = false;
    m_failed = true;
    m_pending.clear();
    m_worker->close();
    m_partial.clear();
    QPointer<LocalLiveProvider> self(this);
    report(LiveEvent::partialTranscript(QString()));
    if (self)
        report(LiveEvent::failed(message));
}

QCoro::Task<> LocalLiveProvider::watchdog(std::shared_ptr<Worker> worker, std::shared_ptr<Clock> clock,
                                          CancelToken token)
{
    // The sleep returns false when cancelled; disconnect() cancels it as it ends, so the worker is
    // closed here only when shutting down takes longer than shutdownWatchdogMs (15 s).
    QCoro::Task<bool> sleeping = clock->sleep(shutdownWatchdogMs, token);
    const bool elapsed = co_await std::move(sleeping);
    // Closing the worker ends whatever request still waits for the program.
    if (elapsed && !token.isCancelled())
        worker->close();
}

QCoro::Task<> LocalLiveProvider::disconnect()
{
    // One session, one end: a second call (the owner stopping twice, or from its own event
    // handler) must not emit a second closing pair.
    if (m_disconnected)
        co_return;
    m_disconnected = true;
    QPointer<LocalLiveProvider> self(this);
    m_closing = true;
    m_active = false;
    m_loading.cancel();
    const std::shared_ptr<Worker> worker = m_worker;
    // The guard's destructor cancels the watchdog on every way out of disconnect(), including the
    // early returns after the provider was deleted.
    struct StopWatchdog {
        TaskHandle task;
        ~StopWatchdog() { task.cancel(); }
    } stopWatchdog{TaskHandle::start([worker, clock = m_clock](CancelToken token) {
        return watchdog(worker, clock, token);
    })};

    // A session that failed, also in its preparation, did not end as it should have.
    bool finalized = m_pending.isEmpty() && !m_inferenceFailed && !m_failed;
    // When not ready (still loading or failed), no request is made and finalized keeps its first
    // value: stopping during loading with audio buffered in m_pending gives false, and with
    // nothing buffered and no failure it gives true.
    if (m_ready) {
        if (m_pump.isRunning()) {
            // It sends what is still pending; its replies are consumed, since `closing` is set.
            QCoro::Task<> pumped = m_pump.finished();
            co_await std::move(pumped);
            if (!self)
                co_return;
        }
        if (m_inferenceFailed || m_failed) {
            finalized = false;
        } else {
            bool flushed = true;
            QJsonObject reply;
            try {
                const QJsonObject flush{{QStringLiteral("op"), QStringLiteral("flush")}};
                // The flush carries no cancel token, so only flushTimeoutSeconds (15 s), the
                // watchdog or a closed worker can end it.
                QCoro::Task<QJsonObject> flushing = worker->call(flush, flushTimeoutSeconds, CancelToken());
                reply = co_await std::move(flushing);
            } catch (...) {
                flushed = false;
            }
            if (!self)
                co_return;
            if (flushed) {
                consume(reply); // the program's last segments and final partial
                if (!self)
                    co_return;
                finalized = m_pending.isEmpty();
            } else {
                finalized = false;
            }
        }
    }

    // The worker is closed even after a clean flush, ending the child; the empty partial then goes
    // out before Closed.
    worker->close();
    m_pump.cancel();
    m_pending.clear();
    m_ready = false;
    m_partial.clear();
    report(LiveEvent::partialTranscript(QString()));
    if (self)
        report(LiveEvent::closed(finalized));
}

} // namespace cw
