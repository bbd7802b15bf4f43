/*
 * Test doubles for on-device speech. ScriptedOnDeviceSpeech hands out one shared
 * ScriptedTranscriber and fresh ScriptedConverters, and each double records its calls in a list
 * the test can compare. Operations the test wants to hold pause on an optional Gate until the test
 * opens it, and then throw any scripted error. Results go through the writer captured when
 * results() starts: push yields into it, and endResults or failResults closes it and opens
 * m_resultsEnd, which lets that stream's coroutine return. cancelAndFinishNow opens every set gate
 * with a CancelledError, so any operation still waiting ends with that error.
 */
#include "ScriptedOnDeviceSpeech.h"

#include "support/CancelledError.h"

#include <cmath>

namespace cw::test {

// Results pushed before the results() coroutine has stored a writer are dropped.
void ScriptedTranscriber::push(const SpeechResult& result)
{
    if (m_writer)
        m_writer->yield(result);
}

void ScriptedTranscriber::endResults()
{
    if (m_writer)
        m_writer->finish();
    // Opening m_resultsEnd lets the coroutine started by results() return, after the writer has
    // already been finished.
    m_resultsEnd.open();
}

void ScriptedTranscriber::failResults(std::exception_ptr error)
{
    if (m_writer)
        m_writer->fail(error);
    m_resultsEnd.open();
}

QList<SpeechAnalyzerInput> ScriptedTranscriber::takeInputs()
{
    QList<SpeechAnalyzerInput> inputs;
    // Before start() there is no input stream, so the result is an empty list.
    if (!input)
        return inputs;
    // Collects items from the input until take() returns nullopt.
    while (std::optional<SpeechAnalyzerInput> next = input->take())
        inputs.append(std::move(*next));
    return inputs;
}

std::optional<SpeechAudioFormat> ScriptedTranscriber::bestAvailableAudioFormat(const SpeechAudioFormat&)
{
    return bestFormat;
}

QCoro::Task<> ScriptedTranscriber::prepareToAnalyze(SpeechAudioFormat format)
{
    calls.append(QStringLiteral("prepare"));
    // The format is recorded before any wait, so a test can check it while prepare is still held
    // at the gate.
    preparedFormat = format;
    if (prepareGate) {
        QCoro::Task<> waiting = prepareGate->wait();
        co_await std::move(waiting);
    }
}

AsyncStream<SpeechResult> ScriptedTranscriber::results()
{
    // This relies on copies of a Gate sharing one state: endResults opens m_resultsEnd while the
    // coroutine waits on this copy, and the cancel callback opens another copy.
    const Gate end = m_resultsEnd;
    return AsyncStream<SpeechResult>::start([this, end](AsyncStream<SpeechResult>::Writer writer) -> QCoro::Task<> {
        // Each call to results() replaces the stored writer with its own stream's writer.
        m_writer = writer;
        // A reader that stops reading ends the transcriber's side too.
        Gate stop = end;
        // The registration is held until the coroutine returns, so a cancel from the reader still
        // reaches the gate while the coroutine is suspended.
        const auto registration = writer.token().onCancel([stop]() mutable { stop.open(); });
        QCoro::Task<> waiting = end.wait();
        co_await std::move(waiting);
    });
}

void ScriptedTranscriber::start(std::shared_ptr<SpeechInputStream> stream)
{
    calls.append(QStringLiteral("start"));
    // Kept so that takeInputs can later read what the code under test fed in.
    input = std::move(stream);
}

QCoro::Task<> ScriptedTranscriber::finalize(qint64 throughFrame, int timescale)
{
    // For example, finalize(48000, 16000) records "finalize 48000/16000".
    calls.append(QStringLiteral("finalize %1/%2").arg(throughFrame).arg(timescale));
    // Recorded before the gate, so a held finalize already shows up in finalizedFrames.
    finalizedFrames.append(throughFrame);
    if (finalizeGate) {
        const Gate gate = *finalizeGate;
        QCoro::Task<> waiting = gate.wait();
        co_await std::move(waiting);
    }
    // An error that opens the gate, such as the CancelledError from cancelAndFinishNow, comes out
    // of the co_await above; finalizeError is thrown only after a normal opening.
    if (finalizeError)
        std::rethrow_exception(finalizeError);
}

QCoro::Task<> ScriptedTranscriber::finalizeAndFinishThroughEndOfInput()
{
    calls.append(QStringLiteral("finish"));
    if (finishGate) {
        const Gate gate = *finishGate;
        QCoro::Task<> waiting = gate.wait();
        co_await std::move(waiting);
    }
    // On a scripted error, resultsOnFinish is not reported and the results stream stays open.
    if (finishError)
        std::rethrow_exception(finishError);
    for (const SpeechResult& result : resultsOnFinish)
        push(result);
    // A good finish reports resultsOnFinish in order and then ends the stream.
    endResults();
}

QCoro::Task<> ScriptedTranscriber::cancelAndFinishNow()
{
    calls.append(QStringLiteral("cancel"));
    cancelled = true;
    // Whatever still waits ends with an error, as the analyzer's operations would.
    const auto stopped = std::make_exception_ptr(CancelledError());
    for (std::optional<Gate>* gate : {&prepareGate, &finalizeGate, &finishGate})
        if (*gate)
            (*gate)->open(stopped);
    // The results stream itself ends normally, not with the cancellation error.
    endResults();
    // The co_return makes this body a coroutine, so it returns a Task that is already finished.
    co_return;
}

std::optional<SpeechAudioBuffer> ScriptedConverter::convert(const SpeechAudioBuffer& input, qint64 capacityFrames)
{
    // Capacities are recorded even for conversions scripted to fail.
    if (m_capacities)
        m_capacities->append(capacityFrames);
    if (m_behaviour == Behaviour::fail)
        return std::nullopt;
    // For example, 100 frames at 44100 Hz converted to 16000 Hz gives floor(100 * 16000 / 44100) =
    // floor(36.28) = 36 frames.
    const qint64 frames = m_behaviour == Behaviour::empty
                              ? 0
                              : qint64(std::floor(double(input.frames) * m_to.sampleRate / input.format.sampleRate));
    // The zero-filled buffer is frames times bytesPerFrame bytes long; capacityFrames does not
    // limit it.
    SpeechAudioBuffer output{m_to, QByteArray(qsizetype(frames * m_to.bytesPerFrame()), '\0'), frames};
    return output;
}

std::optional<QString> ScriptedOnDeviceSpeech::supportedLocale(const QString& identifier) const
{
    // Only exact matches count, and the identifier comes back unchanged.
    if (!supportedLocales.contains(identifier))
        return std::nullopt;
    return identifier;
}

QCoro::Task<> ScriptedOnDeviceSpeech::reserve(QString locale)
{
    // Recorded before the error is thrown, so failed reservations also appear in calls.
    calls.append(QStringLiteral("reserve ") + locale);
    if (reserveError)
        std::rethrow_exception(reserveError);
    co_return;
}

QCoro::Task<bool> ScriptedOnDeviceSpeech::assetInstalled(QString locale)
{
    calls.append(QStringLiteral("installed? ") + locale);
    if (assetGate) {
        const Gate gate = *assetGate;
        QCoro::Task<> waiting = gate.wait();
        co_await std::move(waiting);
    }
    // Checked after the gate, so a locale installed while this call waited counts.
    co_return installedLocales.contains(locale);
}

QCoro::Task<> ScriptedOnDeviceSpeech::downloadAndInstall(QString locale, CancelToken token)
{
    calls.append(QStringLiteral("download ") + locale);
    if (downloadGate) {
        Gate gate = *downloadGate;
        // Cancelling the caller's token ends the download, as the system's would.
        auto registration = token.onCancel([gate]() mutable { gate.open(std::make_exception_ptr(CancelledError())); });
        QCoro::Task<> waiting = gate.wait();
        co_await std::move(waiting);
    }
    // Checked after the wait, so a cancelled download stops before the locale is marked installed.
    throwIfCancelled(token);
    if (downloadError)
        std::rethrow_exception(downloadError);
    // Only a download that is neither cancelled nor failed marks the locale, so a later
    // assetInstalled returns true.
    installedLocales.insert(locale);
}

std::shared_ptr<OnDeviceTranscriber> ScriptedOnDeviceSpeech::makeTranscriber(QString locale)
{
    if (!makesTranscriber)
        return nullptr;
    ++transcribersMade;
    // Each call returns the same shared transcriber, so its script and record carry over, and
    // transcribersMade counts the calls.
    transcriber->locale = locale;
    return transcriber;
}

std::unique_ptr<SpeechAudioConverter> ScriptedOnDeviceSpeech::makeConverter(const SpeechAudioFormat&,
                                                                            const SpeechAudioFormat& to)
{
    calls.append(QStringLiteral("converter"));
    if (!converter)
        return nullptr;
    // Each converter appends to converterCapacities through a pointer into this object.
    return std::make_unique<ScriptedConverter>(to, *converter, &converterCapacities);
}

} // namespace cw::test
