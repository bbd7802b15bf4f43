/*
 * Runs one real realtime session as a pass/fail check. It connects an OpenAILiveProvider for the
 * other speaker in a meeting and polls until the service reports ready or a failure. It then
 * streams either a WAV file's speech followed by silence, or one second of silence alone, in 100
 * ms chunks at real-time pace. Events arrive through onEvent into a shared Observed record, which
 * the loops read between sleeps. After connect, every exit path (cancelled, failed or passed)
 * first awaits disconnect, and each passed stage is announced through report in order.
 */
#include "providers/LiveSmokeCheck.h"

#include "audio/PCMConverter.h"
#include "audio/WavFile.h"
#include "core/FileError.h"
#include "core/SidekinError.h"
#include "support/CancelledError.h"

#include <QFile>

namespace cw::LiveSmokeCheck {

namespace {

// Startup is polled every 50 ms for 25 s, so about 500 polls at most before notStartedMessage is
// used.
constexpr double startTimeoutSeconds = 25;
constexpr qint64 pollMs = 50;
// 100 ms of 24 kHz mono 16-bit audio, sent every 100 ms: about real time.
constexpr qsizetype chunkBytes = 4800;
constexpr qint64 chunkMs = 100;
// Ten 100 ms chunks: the one second of silence sent when no file is given.
constexpr int silenceChunks = 10;
// Cap on the silent tail after a file's speech, counted in 100 ms chunks.
constexpr int maxTailChunks = 120;

// Written by the provider's event callback and read by run between sleeps. It is held by
// shared_ptr so the callback's copy keeps it alive for as long as the provider can call it.
struct Observed {
    bool started = false;
    std::optional<QString> failure;
    QString transcript;
    bool delegated = false;
    // Taken from the Closed event. It stays false if the session ends without one, and run treats
    // that as a failure even when every other stage passed.
    bool finalized = false;
};

// The file's audio as 24 kHz mono 16-bit PCM; throws SidekinError saying why the file could not
// be read, or the decode message for anything that is not usable WAV audio.
QByteArray readSpeech(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(path, FileAction::read, file);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw fileError(path, FileAction::read, file);

    const std::optional<WavFile> wav = WavFile::decode(bytes);
    // The raw file bytes are released as soon as they are decoded, before conversion makes a
    // second copy.
    bytes.clear();
    if (!wav)
        throw SidekinError(undecodableMessage);
    // A WAV file with no frames is not an error: it yields no speech, and run goes straight to the
    // silent tail.
    if (wav->frames == 0)
        return {};
    PCMConverter converter;
    const std::optional<QByteArray> pcm = converter.convert(wav->buffer());
    // A failed conversion, or one that produces no bytes, gets the same message as an undecodable
    // file.
    if (!pcm || pcm->isEmpty())
        throw SidekinError(undecodableMessage);
    return *pcm;
}

} // namespace

// Counts code points by Unicode block: Han covers CJK Extension A and the unified ideographs;
// Hangul covers the Jamo, compatibility Jamo and syllables. Latin counts ASCII letters only, so
// accented letters, digits and spaces count nowhere. For "한국 AI" the line reads Han=0, Latin=2,
// Hangul=2.
QString scriptCounts(const QString& transcript)
{
    int han = 0;
    int latin = 0;
    int hangul = 0;
    for (const char32_t scalar : transcript.toUcs4()) {
        if (scalar >= 0x3400 && scalar <= 0x9FFF)
            ++han;
        else if ((scalar >= U'A' && scalar <= U'Z') || (scalar >= U'a' && scalar <= U'z'))
            ++latin;
        else if ((scalar >= 0x1100 && scalar <= 0x11FF) || (scalar >= 0x3130 && scalar <= 0x318F)
                 || (scalar >= 0xAC00 && scalar <= 0xD7AF))
            ++hangul;
    }
    return QStringLiteral("Synthetic caption script counts: Han=%1, Latin=%2, Hangul=%3. Transcript text withheld.")
        .arg(han)
        .arg(latin)
        .arg(hangul);
}

QCoro::Task<> run(QString key, Options options, std::function<void(const QString&)> report, CancelToken token)
{
    const std::shared_ptr<Clock> clock = options.clock ? options.clock : Clock::system();
    // report may be empty; stages are then passed silently.
    const auto say = [&report](const QString& line) {
        if (report)
            report(line);
    };
    auto provider = std::make_unique<OpenAILiveProvider>(std::move(key), options.liveModel, Speaker::them,
                                                         ScenarioProfile::meeting, options.language,
                                                         options.endpoint, clock);
    auto seen = std::make_shared<Observed>();
    provider->onEvent = [seen](const LiveEvent& event) {
        if (event.as<LiveEvent::Ready>())
            seen->started = true;
        else if (const auto* failed = event.as<LiveEvent::Failed>())
            seen->failure = failed->message;
        else if (const auto* transcript = event.as<LiveEvent::Transcript>())
            seen->transcript += transcript->fragment.text;
        else if (event.as<LiveEvent::Delegation>())
            seen->delegated = true;
        else if (const auto* closed = event.as<LiveEvent::Closed>())
            seen->finalized = closed->finalized;
    };
    provider->connect(context);

    bool cancelled = false;
    // The deadline uses the clock's uptime, so a test clock drives both the polling and the
    // timeout.
    const double deadline = clock->uptime() + startTimeoutSeconds;
    while (!seen->started && !seen->failure && clock->uptime() < deadline) {
        // sleep yields false when the token is cancelled.
        if (!co_await clock->sleep(pollMs, token)) {
            cancelled = true;
            break;
        }
    }
    // Also catches a cancel that landed just as the loop ended on start, failure or deadline.
    if (cancelled || token.isCancelled()) {
        co_await provider->disconnect();
        throw CancelledError();
    }
    if (!seen->started) {
        co_await provider->disconnect();
        // A Failed event's own message is preferred over the generic timeout text.
        throw SidekinError(seen->failure.value_or(notStartedMessage));
    }
    say(startedLine);

    // The file is read only after the session has started. Its error is carried out of the catch
    // because co_await may not appear in a handler, and the session must be disconnected before
    // the error is thrown.
    const bool withFile = options.audioPath.has_value();
    QByteArray speech;
    std::optional<QString> fileError;
    if (withFile) {
        try {
            speech = readSpeech(*options.audioPath);
        } catch (const SidekinError& error) {
            fileError = error.message();
        }
    }
    if (fileError) {
        co_await provider->disconnect();
        throw SidekinError(*fileError);
    }

    const QByteArray silence(chunkBytes, '\0');
    // Example: 48,000 bytes (one second) go out as ten 4,800-byte chunks, and a shorter last chunk
    // is sent as it is. A cancel stops the stream after the current chunk's sleep.
    for (qsizetype offset = 0; offset < speech.size() && !cancelled; offset += chunkBytes) {
        provider->sendAudio(speech.mid(offset, chunkBytes));
        cancelled = !co_await clock->sleep(chunkMs, token);
    }
    speech.clear();
    if (withFile) {
        // Give the service time to finish the question: silence until both a transcript and
        // a delegation arrived, at most 12 s.
        int sent = 0;
        // At least one silent chunk always goes out, because the end condition is checked only
        // after each sleep.
        while (!cancelled) {
            provider->sendAudio(silence);
            ++sent;
            cancelled = !co_await clock->sleep(chunkMs, token);
            if (sent >= maxTailChunks || (seen->delegated && !seen->transcript.isEmpty()))
                break;
        }
    } else {
        for (int i = 0; i < silenceChunks && !cancelled; ++i) {
            provider->sendAudio(silence);
            cancelled = !co_await clock->sleep(chunkMs, token);
        }
    }

    // The session is disconnected before anything is judged, so cancellation and a missing Closed
    // event are both decided after it has closed.
    co_await provider->disconnect();
    if (cancelled || token.isCancelled())
        throw CancelledError();
    // Without a file the check passes right after the closed line. With a file, the script counts
    // are reported even when the question was not observed, before the failure is thrown.
    if (!seen->finalized)
        throw SidekinError(notFinalizedMessage);
    say(closedLine);
    if (!withFile)
        co_return;

    say(scriptCounts(seen->transcript));
    if (seen->delegated && !seen->transcript.isEmpty()) {
        say(delegationLine);
        co_return;
    }
    throw SidekinError(QStringLiteral("Live connected but synthetic question transcription/delegation was not "
                                      "observed (transcript=%1, delegated=%2).")
                           .arg(seen->transcript.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                                seen->delegated ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace cw::LiveSmokeCheck
