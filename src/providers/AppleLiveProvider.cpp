/*
 * Turns a feed of 16-bit PCM audio into live transcript events through an on-device speech
 * transcriber. connect() starts a connection task that prepares the transcriber, any format
 * converter and the input stream. Audio that arrives before `ready` is held in m_pending and
 * flushed afterwards. sendAudio() cuts audio into steps, converts and queues each one, and feeds
 * an endpoint detector whose speech ends trigger finalisation up to that frame. A separate task
 * reads results into consume(). fail() and disconnect() end a session; after either, later audio
 * is dropped.
 */
#include "providers/AppleLiveProvider.h"

#include "core/SidekinError.h"
#include "providers/AppleSpeechSupport.h"
#include "support/CancelledError.h"
#include "support/TextUnits.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <variant>

namespace cw {

namespace {

// Ticks per second passed alongside frame positions, both when queueing buffers and when
// finalizing at an endpoint.
constexpr int analyzerTimescale = 16000;
// Results further out than this (about 31,000 years) cannot come from a real session; they
// are dropped rather than allowed to overflow the fragment times.
constexpr double maxResultMS = 1e15;

// The one error of the speech service that ends a session without speech and is no failure.
bool isNoSpeechError(const OnDeviceSpeechError& error)
{
    return error.domain() == QLatin1String("SFSpeechErrorDomain") && error.code() == 1;
}

// Errors from the immediate cancel are swallowed, so ending an analyzer from the destructor,
// fail() or the watchdog never throws into a task nobody awaits.
QCoro::Task<> cancelNow(std::shared_ptr<OnDeviceTranscriber> analyzer)
{
    try {
        QCoro::Task<> cancelling = analyzer->cancelAndFinishNow();
        co_await std::move(cancelling);
    } catch (...) {
        // Nothing is left to report to: the session has already ended.
    }
}

} // namespace

AppleLiveProvider::AppleLiveProvider(Speaker speaker, AppleSpeechLanguage language,
                                     std::optional<QDateTime> sessionStart, QObject* parent)
    : AppleLiveProvider(speaker, language, std::move(sessionStart), onDeviceSpeech(), Clock::system(), parent)
{
}

// A null speech service or clock falls back to the system one; without a session start, the
// session begins now.
AppleLiveProvider::AppleLiveProvider(Speaker speaker, AppleSpeechLanguage language,
                                     std::optional<QDateTime> sessionStart, std::shared_ptr<OnDeviceSpeech> speech,
                                     std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_speaker(speaker),
      m_language(language),
      m_speech(speech ? std::move(speech) : onDeviceSpeech()),
      m_clock(clock ? std::move(clock) : Clock::system()),
      m_sessionStart(sessionStart ? *sessionStart : m_clock->now())
{
}

AppleLiveProvider::~AppleLiveProvider()
{
    // onEvent is cleared first, so nothing below can call back into an object being destroyed.
    onEvent = nullptr;
    m_active = false;
    m_loading.cancel();
    m_resultTask.cancel();
    m_endpointTask.cancel();
    if (m_continuation)
        m_continuation->finish();
    if (m_analyzer)
        endAnalyzer(std::exchange(m_analyzer, nullptr));
}

void AppleLiveProvider::connect(const QString& context)
{
    Q_UNUSED(context); // this engine takes no context
    if (m_active)
        return;
    m_active = true;
    m_heardSpeech = false;
    m_endpoint = PCMEndpoint();
    // Fragment times are shifted by the time since the session start, e.g. connecting 2,500 ms
    // after it adds 2,500 to each fragment's start and end.
    const qint64 elapsed = m_sessionStart.msecsTo(m_clock->now());
    // A clock behind the session start gives 0 rather than a negative offset.
    m_offsetMS = elapsed < 1 ? 0 : elapsed;
    // The task holds a QPointer rather than `this`, so it can notice the provider being destroyed
    // across each suspension.
    m_loading = TaskHandle::start([self = QPointer<AppleLiveProvider>(this)](CancelToken token) {
        return connection(self, token);
    });
}

QCoro::Task<> AppleLiveProvider::connection(QPointer<AppleLiveProvider> self, CancelToken token)
{
    if (!self)
        co_return;
    // Any error from prepare() is caught, so the provider's existence can be checked first; only a
    // SidekinError carries its own message, and other errors get the general one in fail().
    bool failed = false;
    std::optional<QString> message;
    try {
        QCoro::Task<> preparing = self->prepare(token);
        co_await std::move(preparing);
    } catch (const SidekinError& error) {
        failed = true;
        message = error.message();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // A preparation interrupted by disconnect() is no failure of the session.
        if (self->m_active)
            self->fail(message);
        co_return;
    }
    if (!self->m_active || token.isCancelled())
        co_return;
    self->m_ready = true;
    // report() may run the owner's handler, which can delete the provider, so it is checked again
    // before the held audio goes through the ready path.
    self->report(LiveEvent::ready());
    if (!self)
        co_return;
    const QByteArray held = std::exchange(self->m_pending, QByteArray());
    self->sendAudio(held);
}

QCoro::Task<> AppleLiveProvider::prepare(CancelToken token)
{
    QPointer<AppleLiveProvider> self(this);
    // Preparing again while an analyzer is set does nothing.
    if (m_analyzer)
        co_return;
    // Where the system has no transcriber at all, downloading a language cannot help.
    if (!AppleSpeechSupport::available(m_speech))
        throw SidekinError(AppleSpeechSupport::requirementMessage);
    QCoro::Task<bool> checking = AppleSpeechSupport::installed(m_language, m_speech);
    const bool installed = co_await std::move(checking);
    if (!self)
        throw CancelledError();
    if (!installed)
        throw SidekinError(notDownloadedMessage);
    const std::optional<QString> locale = m_speech->supportedLocale(rawValue(m_language));
    if (!locale)
        throw SidekinError(notDownloadedMessage);

    std::shared_ptr<OnDeviceTranscriber> transcriber = m_speech->makeTranscriber(*locale);
    if (!transcriber)
        throw std::runtime_error("no transcriber for the locale");
    throwIfCancelled(token);

    const std::optional<SpeechAudioFormat> format = transcriber->bestAvailableAudioFormat(inputFormat());
    if (!format)
        throw SidekinError(noFormatMessage);
    m_targetFormat = format;
    m_converter.reset();
    // When the transcriber's best format differs from the input, a converter is required; without
    // one, the session fails the same way as with no format.
    if (*format != inputFormat()) {
        m_converter = m_speech->makeConverter(inputFormat(), *format);
        if (!m_converter)
            throw SidekinError(noFormatMessage);
    }

    // Stored before prepareToAnalyze, so the destructor, fail() or disconnect() can end it while
    // it is still preparing.
    m_analyzer = transcriber;
    {
        // Cancelling the connection ends an analyzer still preparing; its wait then ends too.
        const auto stop = token.onCancel([transcriber] { endAnalyzer(transcriber); });
        QCoro::Task<> preparing = transcriber->prepareToAnalyze(*format);
        co_await std::move(preparing);
    }
    if (!self)
        throw CancelledError();
    throwIfCancelled(token);

    auto input = std::make_shared<SpeechInputStream>(inputCapacity);
    m_continuation = input;
    // The results reader is started before start() gives the transcriber its input stream.
    m_resultTask = TaskHandle::start([self, results = transcriber->results()](CancelToken taskToken) mutable {
        return readResults(self, std::move(results), taskToken);
    });
    transcriber->start(input);
}

QCoro::Task<> AppleLiveProvider::readResults(QPointer<AppleLiveProvider> self, AsyncStream<SpeechResult> results,
                                             CancelToken token)
{
    results.cancelOn(token);
    for (;;) {
        std::optional<SpeechResult> result;
        bool threw = false;
        try {
            auto next = results.next();
            result = co_await std::move(next);
        } catch (const CancelledError&) {
            // Our own token ended the reading: this session is over, whatever runs now.
            co_return;
        } catch (...) {
            threw = true;
        }
        // Other errors fail the session only while it is active or closing; after a failure or a
        // finished disconnect they are ignored.
        if (threw) {
            if (self && (self->m_active || self->m_closing))
                self->fail();
            co_return;
        }
        if (!result || !self || token.isCancelled())
            co_return;
        self->consume(*result);
    }
}

void AppleLiveProvider::sendAudio(const QByteArray& pcm)
{
    // Audio is dropped once disconnect has begun or after a failure. An odd byte count cannot be
    // 16-bit samples, and a chunk over maxChunkBytes is refused; both fail the session.
    if (!m_active || m_closing || pcm.isEmpty())
        return;
    if (pcm.size() % 2 != 0 || pcm.size() > maxChunkBytes) {
        fail();
        return;
    }
    // Before ready, audio is buffered up to maxChunkBytes in total; overflowing it fails the
    // session rather than losing audio silently.
    if (!m_ready) {
        if (m_pending.size() + pcm.size() > maxChunkBytes)
            fail();
        else
            m_pending.append(pcm);
        return;
    }

    QPointer<AppleLiveProvider> self(this);
    // Cuts the chunk into stepBytes pieces, the last possibly shorter; each piece starts at the
    // running sample count, e.g. 3,200-byte pieces start at frames 0, 1,600 and 3,200.
    for (qsizetype offset = 0; offset < pcm.size(); offset += stepBytes) {
        const QByteArray chunk = pcm.mid(offset, stepBytes);
        std::optional<SpeechAudioBuffer> buffer = makeBuffer(chunk);
        if (!buffer) {
            fail();
            return;
        }
        const qint64 startFrame = m_audioFrames;
        m_audioFrames += chunk.size() / 2;
        // Any result other than enqueued fails the session.
        if (!m_continuation
            || m_continuation->yield({std::move(*buffer), startFrame, analyzerTimescale})
                   != SpeechInputStream::Yield::enqueued) {
            fail();
            return;
        }
        // Each event is reported through the owner's handler, which may delete the provider or
        // stop the session, so every report is followed by a check.
        for (const PCMEndpoint::Event& event : m_endpoint.consume(chunk)) {
            if (std::holds_alternative<PCMEndpoint::Started>(event)) {
                m_speaking = true;
                m_heardSpeech = true;
                report(LiveEvent::speechActivity(true));
                if (!self || !m_active || m_closing)
                    return;
            } else {
                m_speaking = false;
                // Only the newest end is kept; an end not yet finalised is overwritten, and
                // finalizeEnds picks up the latest.
                m_pendingEndpoint = std::get<PCMEndpoint::Ended>(event).frame;
                report(LiveEvent::speechActivity(false));
                if (!self || !m_active || m_closing)
                    return;
                finalizeEndpoint();
            }
        }
    }
}

std::optional<SpeechAudioBuffer> AppleLiveProvider::makeBuffer(const QByteArray& chunk)
{
    const qint64 frames = chunk.size() / 2;
    if (frames <= 0)
        return std::nullopt;
    SpeechAudioBuffer input{inputFormat(), chunk, frames};
    if (!m_converter || !m_targetFormat)
        return input;
    // Output room is the input length scaled to the target rate plus 1,024 frames of slack, e.g.
    // 1,600 frames from 16,000 Hz to 48,000 Hz gives 4,800 + 1,024 = 5,824.
    const double capacity = std::trunc(m_targetFormat->sampleRate * double(frames) / sampleRate) + 1024;
    if (!std::isfinite(capacity) || capacity < 1 || capacity > double(maxChunkBytes) * 64)
        return std::nullopt;
    std::optional<SpeechAudioBuffer> output = m_converter->convert(input, qint64(capacity));
    if (!output || output->frames <= 0)
        return std::nullopt;
    return output;
}

void AppleLiveProvider::finalizeEndpoint()
{
    // A running finalisation picks up the newest end when it is done with the current one.
    if (m_endpointTask.isRunning() || !m_analyzer)
        return;
    m_endpointTask = TaskHandle::start([self = QPointer<AppleLiveProvider>(this), analyzer = m_analyzer](CancelToken token) {
        return finalizeEnds(self, analyzer, token);
    });
}

QCoro::Task<> AppleLiveProvider::finalizeEnds(QPointer<AppleLiveProvider> self,
                                              std::shared_ptr<OnDeviceTranscriber> analyzer, CancelToken token)
{
    // Keeps going while new ends arrive during each finalize; a failure counts only while the
    // session is active and this task is not cancelled.
    while (self && self->m_pendingEndpoint && self->m_active && !token.isCancelled()) {
        const qint64 frame = *std::exchange(self->m_pendingEndpoint, std::nullopt);
        bool threw = false;
        try {
            QCoro::Task<> finalizing = analyzer->finalize(frame, analyzerTimescale);
            co_await std::move(finalizing);
        } catch (...) {
            threw = true;
        }
        if (threw && self && self->m_active && !token.isCancelled())
            self->fail();
    }
}

void AppleLiveProvider::consume(const SpeechResult& result)
{
    if (!m_active && !m_closing)
        return;
    // Times are truncated to whole milliseconds; a non-finite or out-of-range time drops the
    // result without a report.
    const double startMS = std::trunc(result.startSeconds * 1000);
    const double endMS = std::trunc((result.startSeconds + result.durationSeconds) * 1000);
    if (!std::isfinite(startMS) || !std::isfinite(endMS) || std::abs(startMS) > maxResultMS
        || std::abs(endMS) > maxResultMS)
        return;
    const QString text = text::trimmed(result.text);
    if (!text.isEmpty())
        m_heardSpeech = true;
    // Negative starts clamp to 0, and the end never precedes the start, e.g. start 1.2 s with
    // duration -0.5 s gives 1,200 and 1,200.
    const qint64 start = std::max<qint64>(qint64(startMS), 0);
    const qint64 end = std::max<qint64>(qint64(endMS), start);

    QPointer<AppleLiveProvider> self(this);
    if (const std::optional<SpeechPreviewState::Part> part = m_textState.accept(start, end, text, result.isFinal)) {
        TranscriptFragment fragment;
        // The id is built from speaker and part times, so the same part always gets the same id.
        fragment.id = QStringLiteral("apple-%1-%2-%3").arg(rawValue(m_speaker)).arg(part->startMS).arg(part->endMS);
        fragment.speaker = m_speaker;
        fragment.text = QLatin1Char(' ') + text::trimmed(part->text);
        fragment.startMS = m_offsetMS + part->startMS;
        fragment.endMS = m_offsetMS + part->endMS;
        fragment.receivedAt = m_clock->now();
        report(LiveEvent::transcript(std::move(fragment)));
        if (!self)
            return;
    }
    // The preview is reported after any settled fragment, even when none came.
    report(LiveEvent::partialTranscript(m_textState.preview()));
}

void AppleLiveProvider::fail(const std::optional<QString>& message)
{
    // m_failed is not cleared by connect() or disconnect(), so failure is reported at most once
    // per provider.
    if (m_failed)
        return;
    m_failed = true;
    m_active = false;
    m_pending.clear();
    if (m_continuation)
        m_continuation->finish();
    // The analyzer is copied before reporting, because the handler may destroy the provider; the
    // copy is then ended without touching members.
    const std::shared_ptr<OnDeviceTranscriber> analyzer = m_analyzer;
    QPointer<AppleLiveProvider> self(this);
    report(LiveEvent::partialTranscript(QString()));
    if (self)
        report(LiveEvent::failed(message.value_or(generalMessage)));
    if (analyzer)
        endAnalyzer(analyzer);
}

void AppleLiveProvider::endAnalyzer(std::shared_ptr<OnDeviceTranscriber> analyzer)
{
    // The returned handle is not kept; the lambda's shared_ptr keeps the analyzer alive until the
    // cancel ends.
    TaskHandle::start([analyzer = std::move(analyzer)](CancelToken) { return cancelNow(analyzer); });
}

// If disconnect() is still running after shutdownWatchdogMs, the session is marked failed, so the
// final closed event reports no clean end, and the analyzer is ended.
QCoro::Task<> AppleLiveProvider::watchdog(QPointer<AppleLiveProvider> self, std::shared_ptr<Clock> clock,
                                          CancelToken token)
{
    QCoro::Task<bool> sleeping = clock->sleep(shutdownWatchdogMs, token);
    const bool elapsed = co_await std::move(sleeping);
    if (!elapsed || token.isCancelled() || !self)
        co_return;
    self->m_failed = true;
    if (self->m_analyzer)
        endAnalyzer(self->m_analyzer);
}

QCoro::Task<> AppleLiveProvider::disconnect()
{
    // One session, one end: a second call (the owner stopping twice, or from its own event
    // handler) must not emit a second closing pair.
    if (m_disconnected)
        co_return;
    m_disconnected = true;
    QPointer<AppleLiveProvider> self(this);
    m_closing = true;
    m_active = false;
    const TaskHandle guard = TaskHandle::start([self, clock = m_clock](CancelToken token) {
        return watchdog(self, clock, token);
    });
    // Cancels the watchdog on every return path, including the early ones taken when the provider
    // is destroyed.
    struct StopWatchdog {
        TaskHandle task;
        ~StopWatchdog() { task.cancel(); }
    } stopWatchdog{guard};

    // Not ready means the connection task may still be preparing; it is cancelled and awaited
    // before teardown continues.
    if (!m_ready) {
        m_loading.cancel();
        QCoro::Task<> loadingEnded = m_loading.finished();
        co_await std::move(loadingEnded);
        if (!self)
            co_return;
    }
    if (m_endpointTask.isValid()) {
        m_endpointTask.cancel();
        QCoro::Task<> finalisationEnded = m_endpointTask.finished();
        co_await std::move(finalisationEnded);
        if (!self)
            co_return;
    }
    m_pendingEndpoint.reset();
    if (m_continuation)
        m_continuation->finish();

    bool finalized = false;
    if (m_ready) {
        // A clean end needs no earlier failure and no audio still held back.
        finalized = !m_failed && m_pending.isEmpty();
        if (const std::shared_ptr<OnDeviceTranscriber> analyzer = m_analyzer) {
            std::optional<OnDeviceSpeechError> speechError;
            bool threw = false;
            try {
                QCoro::Task<> finishing = analyzer->finalizeAndFinishThroughEndOfInput();
                co_await std::move(finishing);
            } catch (const OnDeviceSpeechError& error) {
                threw = true;
                speechError = error;
            } catch (...) {
                threw = true;
            }
            if (!self)
                co_return;
            if (threw) {
                // The no-speech error is a clean end only if neither the endpoint detector nor any
                // result found speech.
                finalized = speechError && isNoSpeechError(*speechError) && !m_heardSpeech;
            } else {
                // The last results are still handled: `closing` is set.
                QCoro::Task<> resultsEnded = m_resultTask.finished();
                co_await std::move(resultsEnded);
                if (!self)
                    co_return;
            }
        }
    } else if (const std::shared_ptr<OnDeviceTranscriber> analyzer = m_analyzer) {
        QCoro::Task<> cancelling = cancelNow(analyzer);
        co_await std::move(cancelling);
        if (!self)
            co_return;
    }

    // Handles and buffers are released before the closing events, so the owner's handlers see an
    // idle provider.
    m_endpointTask.cancel();
    m_resultTask.cancel();
    m_loading.cancel();
    m_pending.clear();
    m_continuation.reset();
    m_analyzer.reset();
    m_ready = false;
    m_closing = false;

    report(LiveEvent::partialTranscript(QString()));
    if (!self)
        co_return;
    report(LiveEvent::speechActivity(false));
    if (!self)
        co_return;
    // closed is true only for a clean end that no failure or watchdog expiry marked as failed
    // during shutdown.
    report(LiveEvent::closed(finalized && !m_failed));
}

} // namespace cw
