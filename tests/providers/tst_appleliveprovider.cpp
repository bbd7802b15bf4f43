/*
 * Exercises AppleLiveProvider against a scripted on-device speech service and a manual clock,
 * turning every event it emits into text and comparing the lists. Each test builds a Harness,
 * which owns the shared clock and the scripted speech object (with zh_CN installed), builds the
 * provider for Chinese and records its events. take() drains the record, so each check sees only
 * what followed the previous one. Gates on the scripted transcriber hold preparation, finalisation
 * or finishing open, so a test can send audio, disconnect or advance the clock while that step
 * waits. The tests cover preparation failures, buffering and chunking, the audio limits, how
 * results become fragments and previews, endpointing, format conversion, failures while running,
 * and every disconnect path including the watchdog.
 */
#include "LiveEventText.h"

#include "core/SidekinError.h"
#include "providers/AppleLiveProvider.h"
#include "providers/AppleSpeechSupport.h"
#include "support/CancelledError.h"
#include "support/Clock.h"
#include "support/ScriptedOnDeviceSpeech.h"

#include <QCoroTask>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <stdexcept>

using namespace cw;
using cw::test::Gate;
using cw::test::ScriptedConverter;
using cw::test::ScriptedOnDeviceSpeech;
using cw::test::ScriptedTranscriber;

namespace {

// Text of an empty partial event; in every expected list it comes just before a failure or a
// close.
const QString partialCleared = QStringLiteral("partial: ");
const QString closedUnconfirmed = QStringLiteral("closed unconfirmed");
const QString generalFailure = QStringLiteral("failed: ") + AppleLiveProvider::generalMessage;

// A square wave at the given level (well above the endpointing's highest threshold).
QByteArray tone(int milliseconds, qint16 level = 3000)
{
    // 16 kHz mono 16-bit audio is 16 samples and 32 bytes per millisecond, so tone(100) is 3,200
    // bytes. The sign flips every 8 samples.
    QByteArray pcm(milliseconds * 32, Qt::Uninitialized);
    for (int i = 0; i < milliseconds * 16; ++i)
        qToLittleEndian<qint16>(qint16((i / 8) % 2 ? level : -level), pcm.data() + 2 * i);
    return pcm;
}

// Zero samples at the same 32 bytes per millisecond, for example quiet(800) is 25,600 bytes.
QByteArray quiet(int milliseconds) { return QByteArray(milliseconds * 32, '\0'); }

// Quiet samples that differ from one chunk to the next, so order and placement can be checked.
QByteArray pattern(qsizetype bytes, char seed)
{
    QByteArray pcm(bytes, '\0');
    // Only the even (low) byte of each little-endian sample is set, so every sample stays between
    // 0 and 21 and counts as quiet.
    for (qsizetype i = 0; i < bytes; i += 2)
        pcm[i] = char(seed % 16 + (i / 2) % 7);
    return pcm;
}

// Start and duration are in seconds, so result(1.0, 1.5, ...) becomes the 1000-2500 ms span seen
// in fragment ids.
SpeechResult result(double start, double duration, const QString& text, bool final)
{
    return {start, duration, text, final};
}

// Wraps a domain and a code as an exception that the scripted transcriber throws, for the tests
// that sort errors by domain and code.
std::exception_ptr speechError(const char* domain, qint64 code)
{
    return std::make_exception_ptr(OnDeviceSpeechError(QString::fromLatin1(domain), code));
}

struct Harness {
    // The clock is shared with the provider, so advance() moves the provider's time and releases
    // its sleepers.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedOnDeviceSpeech> speech = std::make_shared<ScriptedOnDeviceSpeech>();
    std::unique_ptr<AppleLiveProvider> provider;
    QStringList events;

    Harness()
    {
        speech->installedLocales.insert(QStringLiteral("zh_CN"));
    }

    AppleLiveProvider& make(Speaker speaker = Speaker::them, std::optional<QDateTime> start = std::nullopt)
    {
        // Without an explicit start the session begins at the current clock time, so result times
        // and session times coincide.
        provider = std::make_unique<AppleLiveProvider>(speaker, AppleSpeechLanguage::chinese,
                                                       start ? start : clock->now(), speech, clock);
        // Each event is stored as liveEventText, so expectations are plain strings such as "ready"
        // or "speech 1".
        provider->onEvent = [this](const LiveEvent& event) { events.append(liveEventText(event)); };
        return *provider;
    }

    ScriptedTranscriber& transcriber() { return *speech->transcriber; }

    // Returns the recorded events and clears them, so later comparisons start from an empty list.
    QStringList take() { return std::exchange(events, {}); }

    // Blocks until the provider's disconnect coroutine has finished, close events included.
    void disconnect() { QCoro::waitFor(provider->disconnect()); }
};

} // namespace

class AppleLiveProviderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without on-device speech the provider still runs the whole connect and disconnect cycle, but
    // reports the requirement message.
    void linuxHasNoOnDeviceTranscriber()
    {
        QVERIFY(!AppleSpeechSupport::available());
        QVERIFY(!QCoro::waitFor(AppleSpeechSupport::installed(AppleSpeechLanguage::chinese)));
        QVERIFY(!QCoro::waitFor(AppleSpeechSupport::installed(AppleSpeechLanguage::english)));
        QString thrown;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                QCoro::Task<> installing = AppleSpeechSupport::install(AppleSpeechLanguage::english);
                co_await std::move(installing);
            } catch (const SidekinError& error) {
                thrown = error.message();
            }
        }());
        QCOMPARE(thrown, AppleSpeechSupport::requirementMessage);

        auto clock = std::make_shared<ManualClock>();
        // A null speech service stands in for the missing platform support.
        AppleLiveProvider provider(Speaker::you, AppleSpeechLanguage::english, clock->now(), nullptr, clock);
        QStringList events;
        provider.onEvent = [&](const LiveEvent& event) { events.append(liveEventText(event)); };
        provider.connect(QString());
        // QTRY is needed because the failure arrives asynchronously after connect() returns.
        QTRY_COMPARE(events, (QStringList{partialCleared, QStringLiteral("failed: ") + AppleSpeechSupport::requirementMessage}));
        provider.sendAudio(tone(100));
        QCoro::waitFor(provider.disconnect());
        // mid(2) skips the two connect events. Audio sent after the failure adds nothing, and the
        // close still reports speech 0 and an unconfirmed close.
        QCOMPARE(events.mid(2), (QStringList{partialCleared, QStringLiteral("speech 0"), closedUnconfirmed}));
    }

    // Maps each preparation step that can break to the message shown. Three different causes share
    // notDownloadedMessage.
    void preparationFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("language not installed") << "not installed" << AppleLiveProvider::notDownloadedMessage;
        QTest::newRow("no supported locale") << "no locale" << AppleLiveProvider::notDownloadedMessage;
        QTest::newRow("reservation refused") << "reserve" << AppleLiveProvider::notDownloadedMessage;
        QTest::newRow("no transcriber") << "no transcriber" << AppleLiveProvider::generalMessage;
        QTest::newRow("no audio format") << "no format" << AppleLiveProvider::noFormatMessage;
        QTest::newRow("no converter to the format") << "no converter" << AppleLiveProvider::noFormatMessage;
        QTest::newRow("analyzer preparation fails") << "prepare" << AppleLiveProvider::generalMessage;
    }

    void preparationFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        Harness h;
        // Each branch breaks exactly one step of the scripted preparation, leaving the others
        // working.
        if (failure == "not installed")
            h.speech->installedLocales.clear();
        else if (failure == "no locale")
            h.speech->supportedLocales = {QStringLiteral("en_US")};
        else if (failure == "reserve")
            h.speech->reserveError = std::make_exception_ptr(std::runtime_error("refused"));
        else if (failure == "no transcriber")
            h.speech->makesTranscriber = false;
        else if (failure == "no format")
            h.transcriber().bestFormat = std::nullopt;
        else if (failure == "no converter") {
            // A 48 kHz float format differs from the provider's input format, so a converter is
            // required, and the next line removes it.
            h.transcriber().bestFormat = SpeechAudioFormat{48000, 1, SpeechAudioFormat::Sample::float32, true};
            h.speech->converter = std::nullopt;
        } else if (failure == "prepare") {
            // Opening the gate with an exception makes prepare throw instead of completing.
            h.transcriber().prepareGate = Gate();
            h.transcriber().prepareGate->open(std::make_exception_ptr(std::runtime_error("prepare failed")));
        }

        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        provider.sendAudio(tone(100)); // held back while preparing, dropped by the failure
        QTRY_COMPARE(h.events, (QStringList{partialCleared, QStringLiteral("failed: ") + message}));
        h.take();
        // After a failure the provider is inactive and has dropped any audio it was holding back.
        QVERIFY(!provider.isActive());
        QCOMPARE(provider.pendingBytes(), 0);
        provider.sendAudio(tone(100));
        h.disconnect();
        QCOMPARE(h.take(), (QStringList{partialCleared, QStringLiteral("speech 0"), closedUnconfirmed}));
    }

    // With preparation held, audio sent after connect is buffered and delivered in order once the
    // analyzer starts. Audio sent before connect is never counted.
    void audioWaitsForTheAnalyzerInOrder()
    {
        Harness h;
        h.transcriber().prepareGate = Gate();
        AppleLiveProvider& provider = h.make();
        provider.sendAudio(pattern(1000, 'x')); // before connecting: ignored
        provider.connect(QString());
        const QByteArray first = pattern(1000, 'a');
        const QByteArray second = pattern(22000, 'b');
        provider.sendAudio(first);
        provider.sendAudio(second);
        // 1,000 + 22,000 bytes. The 1,000 bytes sent before connect are not included.
        QCOMPARE(provider.pendingBytes(), 23000);
        QVERIFY(h.events.isEmpty());
        // Only prepare has run so far. Start waits for the gate.
        QCOMPARE(h.transcriber().calls, QStringList{"prepare"});

        h.transcriber().prepareGate->open();
        QTRY_COMPARE(h.events, QStringList{"ready"});
        h.take();
        QCOMPARE(h.transcriber().calls, (QStringList{"prepare", "start"}));
        QCOMPARE(provider.pendingBytes(), 0);
        const QByteArray third = pattern(20000, 'c');
        provider.sendAudio(third);

        // Each analyzer input carries at most 8,000 bytes (4,000 frames) and is stamped with its
        // first frame on a 16 kHz timescale.
        const QList<SpeechAnalyzerInput> inputs = h.transcriber().takeInputs();
        QList<qint64> sizes, starts;
        QByteArray delivered;
        for (const SpeechAnalyzerInput& input : inputs) {
            sizes.append(input.buffer.data.size());
            starts.append(input.startFrame);
            QCOMPARE(input.timescale, 16000);
            QCOMPARE(input.buffer.format, AppleLiveProvider::inputFormat());
            QCOMPARE(input.buffer.frames, input.buffer.data.size() / 2);
            delivered += input.buffer.data;
        }
        // The 23,000 held bytes split into 8,000, 8,000 and 7,000. The third chunk of 20,000
        // bytes, sent live, splits into 8,000, 8,000 and 4,000.
        QCOMPARE(sizes, (QList<qint64>{8000, 8000, 7000, 8000, 8000, 4000}));
        // Start frames accumulate across both batches: 8,000 + 3,500 = 11,500, then 15,500 and
        // 19,500. The total is 43,000 bytes, which gives 21,500 frames.
        QCOMPARE(starts, (QList<qint64>{0, 4000, 8000, 11500, 15500, 19500}));
        QCOMPARE(delivered, first + second + third);
        QCOMPARE(provider.audioFrames(), 21500);
        QCOMPARE(h.transcriber().preparedFormat, AppleLiveProvider::inputFormat());
        // When the transcriber accepts the input format directly, no converter is requested.
        QCOMPARE(h.speech->calls.contains("converter"), false);
    }

    // Twelve seconds of 16 kHz 16-bit audio is 12 × 32,000 = 384,000 bytes. That is the most that
    // may be held back, or sent in one chunk once ready. Two more bytes fail, and so does any odd
    // byte count.
    void audioLimits_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<bool>("fails");
        QTest::newRow("12 s held back") << false << QList<int>{384000} << false;
        QTest::newRow("12 s held back in parts") << false << QList<int>{383998, 2} << false;
        QTest::newRow("beyond 12 s held back") << false << QList<int>{384000, 2} << true;
        QTest::newRow("odd byte count") << true << QList<int>{3} << true;
        QTest::newRow("odd byte count while preparing") << false << QList<int>{3} << true;
        QTest::newRow("empty chunk") << true << QList<int>{0} << false;
        QTest::newRow("12 s in one chunk") << true << QList<int>{384000} << false;
        QTest::newRow("beyond 12 s in one chunk") << true << QList<int>{384002} << true;
    }

    void audioLimits()
    {
        QFETCH(bool, ready);
        QFETCH(QList<int>, sizes);
        QFETCH(bool, fails);
        Harness h;
        // Holding preparation keeps the provider not ready, so the sizes go to the held-back
        // buffer.
        if (!ready)
            h.transcriber().prepareGate = Gate();
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        QCOMPARE(provider.isReady(), ready);
        h.take();
        for (int size : sizes)
            provider.sendAudio(QByteArray(size, '\0'));
        const QStringList expected = fails ? QStringList{partialCleared, generalFailure} : QStringList{};
        QCOMPARE(h.take(), expected);
        QCOMPARE(provider.hasFailed(), fails);
        if (fails) {
            QCOMPARE(provider.pendingBytes(), 0);
            // Once ready, a failure cancels the running transcriber. While preparing, the check
            // accepts either outcome.
            QTRY_VERIFY(h.transcriber().cancelled || !ready);
        }
    }

    // The provider starts 3 s after the given session start. Fragment ids carry result times,
    // while the second pair is shifted by that 3,000 ms.
    void resultsBecomeFragmentsAndPreview()
    {
        Harness h;
        const QDateTime start = h.clock->now();
        h.clock->advance(3000);
        AppleLiveProvider& provider = h.make(Speaker::you, start);
        provider.connect(QString());
        QCOMPARE(h.take(), QStringList{"ready"});
        h.clock->advance(500);

        // A volatile result shows as a partial preview.
        h.transcriber().push(result(0.5, 0.4, QStringLiteral("he"), false));
        // Final text is trimmed and prefixed with a space: "  hi \n" becomes " hi", so the event
        // shows two spaces after the colon.
        h.transcriber().push(result(1.0, 1.5, QStringLiteral("  hi \n"), true));
        h.transcriber().push(result(3.0, 0.5, QStringLiteral("wor"), false));
        h.transcriber().push(result(4.0, -1.0, QStringLiteral("x"), false)); // clamped to 4000-4000
        h.transcriber().push(result(1.2, 0.2, QStringLiteral("late"), true)); // before the committed point
        QTRY_COMPARE(h.events.size(), 6);
        // The final result ends the volatile "he" inside the committed stretch; the stale one
        // changes nothing but still shows the preview.
        QCOMPARE(h.take(), (QStringList{"partial: he", "transcript apple-You-1000-2500 4000-5500:  hi", "partial: ",
                                        "partial: wor", "partial: wor x", "partial: wor x"}));

        // This final starts at 0, but the committed point is 2.5 s, so the fragment becomes
        // 2500-4200 (5500-7200 shifted). Both volatile results lie before 4.2 s, so the preview
        // clears.
        h.transcriber().push(result(0.0, 4.2, QStringLiteral("all of it"), true));
        QTRY_COMPARE(h.events, (QStringList{"transcript apple-You-2500-4200 5500-7200:  all of it", "partial: "}));
    }

    // Checks each field of a delivered fragment. receivedAt is the clock time when the result was
    // handled, here 1,234 ms after connect.
    void fragmentCarriesTheTimeItWasMade()
    {
        Harness h;
        TranscriptFragment fragment;
        AppleLiveProvider& provider = h.make(Speaker::room);
        // Replaces the harness recorder so the fragment itself can be inspected.
        provider.onEvent = [&](const LiveEvent& event) {
            if (const auto* transcript = event.as<LiveEvent::Transcript>())
                fragment = transcript->fragment;
        };
        provider.connect(QString());
        h.clock->advance(1234);
        h.transcriber().push(result(0, 1, QStringLiteral("ok"), true));
        QTRY_VERIFY(!fragment.id.isEmpty());
        // The id is built from the speaker name and the millisecond span 0-1000.
        QCOMPARE(fragment.id, QStringLiteral("apple-Room-0-1000"));
        QCOMPARE(fragment.speaker, Speaker::room);
        QCOMPARE(fragment.text, QStringLiteral(" ok"));
        QCOMPARE(fragment.startMS, 0);
        QCOMPARE(fragment.endMS, 1000);
        QCOMPARE(fragment.receivedAt, h.clock->now());
    }

    void endsOfSpeechFinaliseEarly()
    {
        Harness h;
        // Holding finalisation lets later ends of speech pile up behind the first one.
        h.transcriber().finalizeGate = Gate();
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        h.take();

        // 200 ms of voice, then quiet: the end is decided on the 38th quiet window.
        provider.sendAudio(tone(200));
        QCOMPARE(h.take(), QStringList{"speech 1"});
        provider.sendAudio(quiet(800));
        QCOMPARE(h.take(), QStringList{"speech 0"});
        // 200 ms of tone is 3,200 frames and each window is 320 frames, so the end falls at 3,200
        // + 12,160 = 15,360 frames.
        const qint64 firstEnd = 3200 + 38 * 320;
        QCOMPARE(h.transcriber().finalizedFrames, QList<qint64>{firstEnd});

        // Two more ends while that finalisation runs: only the later one follows it.
        provider.sendAudio(tone(200) + quiet(800));
        provider.sendAudio(tone(200) + quiet(800));
        QCOMPARE(h.take(), (QStringList{"speech 1", "speech 0", "speech 1", "speech 0"}));
        QCOMPARE(h.transcriber().finalizedFrames, QList<qint64>{firstEnd});
        h.transcriber().finalizeGate->open();
        // Each tone-plus-quiet block is 16,000 frames. The third block begins at 32,000, so its
        // end is 32,000 + 15,360 = 47,360. The second block's end at 31,360 is skipped.
        const qint64 lastEnd = 16000 * 2 + 3200 + 38 * 320;
        QTRY_COMPARE(h.transcriber().finalizedFrames, (QList<qint64>{firstEnd, lastEnd}));
        QVERIFY(!provider.hasFailed());
    }

    // When the analyzer wants 48 kHz float samples, every 16 kHz chunk is converted. Timing stays
    // in input samples.
    void convertsToTheAnalyzerFormat()
    {
        Harness h;
        const SpeechAudioFormat wanted{48000, 1, SpeechAudioFormat::Sample::float32, true};
        h.transcriber().bestFormat = wanted;
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        QCOMPARE(h.take(), QStringList{"ready"});
        QCOMPARE(h.transcriber().preparedFormat, wanted);
        provider.sendAudio(quiet(300)); // 9,600 bytes: 4,000 and 800 samples
        // 300 ms of quiet is 4,800 samples, chunked as 4,000 and 800. Capacity is the resampled
        // count plus 1,024: 12,000 + 1,024 and 2,400 + 1,024.
        const QList<qint64> capacities{48000 * 4000 / 16000 + 1024, 48000 * 800 / 16000 + 1024};
        QCOMPARE(h.speech->converterCapacities, capacities);
        const QList<SpeechAnalyzerInput> inputs = h.transcriber().takeInputs();
        QCOMPARE(inputs.size(), 2);
        QCOMPARE(inputs[0].buffer.format, wanted);
        QCOMPARE(inputs[0].buffer.frames, 12000);
        QCOMPARE(inputs[1].startFrame, 4000); // the time line stays in input samples
    }

    // Each row breaks the running session in a different way. Every one must end in the general
    // failure and a cancelled transcriber.
    void failuresWhileRunning_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("results end with an error") << "results";
        QTest::newRow("early finalisation fails") << "finalize";
        QTest::newRow("conversion fails") << "conversion";
        QTest::newRow("conversion yields nothing") << "empty conversion";
        QTest::newRow("analyzer input full") << "input full";
        QTest::newRow("analyzer input ended") << "input ended";
    }

    void failuresWhileRunning()
    {
        QFETCH(QString, cause);
        Harness h;
        if (cause.contains("conversion")) {
            // An 8 kHz format forces a converter, scripted either to throw or to return no
            // samples.
            h.transcriber().bestFormat = SpeechAudioFormat{8000, 1, SpeechAudioFormat::Sample::int16, true};
            h.speech->converter = cause == "conversion" ? ScriptedConverter::Behaviour::fail
                                                        : ScriptedConverter::Behaviour::empty;
        }
        if (cause == "finalize")
            h.transcriber().finalizeError = speechError("SFSpeechErrorDomain", 1);
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        QCOMPARE(h.take(), QStringList{"ready"});

        if (cause == "results") {
            h.transcriber().failResults(speechError("SFSpeechErrorDomain", 2));
        } else if (cause == "finalize") {
            provider.sendAudio(tone(200) + quiet(800));
        } else if (cause == "input full") {
            provider.sendAudio(quiet(12000)); // 48 inputs
            provider.sendAudio(quiet(4000));  // 16 more: 64 waiting
            QVERIFY(!provider.hasFailed());
            // Nothing has been consumed, so the queue is still 64 deep and this input finds it
            // full.
            provider.sendAudio(quiet(100));
        } else if (cause == "input ended") {
            // Ending the analyzer's input makes the next send fail.
            h.transcriber().input->finish();
            provider.sendAudio(quiet(100));
        } else {
            provider.sendAudio(quiet(100));
        }
        QTRY_VERIFY(provider.hasFailed());
        QStringList events = h.take();
        // Speech events depend on the cause (only the finalize row sends a tone), so they are
        // removed before comparing.
        events.removeAll(QStringLiteral("speech 1"));
        events.removeAll(QStringLiteral("speech 0"));
        QCOMPARE(events, (QStringList{partialCleared, generalFailure}));
        QTRY_VERIFY(h.transcriber().cancelled);

        // Silent from now on, until disconnect() closes it unconfirmed.
        provider.sendAudio(quiet(100));
        h.transcriber().push(result(0, 1, QStringLiteral("late"), true));
        // Lets the queued late result be delivered. After a failure it must produce no events.
        QTest::qWait(0);
        QCOMPARE(h.take(), QStringList{});
        h.disconnect();
        QCOMPARE(h.take(), (QStringList{partialCleared, QStringLiteral("speech 0"), closedUnconfirmed}));
    }

    void reconnectingRightAfterAnUnconfirmedClose()
    {
        // The results of the closed session are cut off while the next one starts: that
        // ending belongs to the old session and must not fail the new one.
        Harness h;
        // Finishing the old session throws, so it closes unconfirmed while the new one starts.
        h.transcriber().finishError = std::make_exception_ptr(std::runtime_error("finish failed"));
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        provider.sendAudio(tone(100));
        QTest::qWait(50);
        h.take();
        // Connecting inside the same coroutine, right after disconnect resolves, leaves no
        // event-loop turn between the two sessions.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            QCoro::Task<> closing = provider.disconnect();
            co_await std::move(closing);
            provider.connect(QString());
        }());
        QTest::qWait(50);
        // The old session's closing events come before the new session's ready.
        QCOMPARE(h.take(), (QStringList{partialCleared, QStringLiteral("speech 0"), closedUnconfirmed, QStringLiteral("ready")}));
        QVERIFY(provider.isActive());
        QVERIFY(!provider.hasFailed());
    }

    // A second disconnect, overlapping the first or after it, closes nothing more.
    void disconnectTwiceClosesOnce()
    {
        // Covers both orders: two disconnects started together, and one after the other.
        for (const bool overlapping : {true, false}) {
            Harness h;
            AppleLiveProvider& provider = h.make();
            provider.connect(QString());
            QTRY_VERIFY(provider.isReady());
            h.take();
            if (overlapping) {
                QCoro::Task<> first = provider.disconnect();
                QCoro::Task<> second = provider.disconnect();
                QCoro::waitFor(std::move(second));
                QCoro::waitFor(std::move(first));
            } else {
                h.disconnect();
                h.disconnect();
            }
            const QStringList events = h.take();
            // Exactly one cleared partial and one closed event, whichever order was used.
            QCOMPARE(events.count(partialCleared), 1);
            QCOMPARE(events.filter(QStringLiteral("closed")).size(), 1);
        }
    }

    void disconnectWhilePreparing()
    {
        Harness h;
        // Preparation never completes, so the disconnect happens mid-preparation.
        h.transcriber().prepareGate = Gate();
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        provider.sendAudio(tone(100));
        h.disconnect();
        QCOMPARE(h.take(), (QStringList{partialCleared, QStringLiteral("speech 0"), closedUnconfirmed}));
        QVERIFY(h.transcriber().cancelled);
        QVERIFY(!h.transcriber().calls.contains("start"));
        QCOMPARE(h.clock->pendingSleepers(), 0); // the watchdog is gone
    }

    // A finish error in the speech domain with code 1 still counts as finalised, but only when no
    // result was heard. Other codes, domains or errors close unconfirmed.
    void disconnectOutcome_data()
    {
        QTest::addColumn<bool>("heardSpeech");
        QTest::addColumn<QString>("finishError");
        QTest::addColumn<bool>("finalized");
        QTest::newRow("clean finish") << false << QString() << true;
        QTest::newRow("clean finish after speech") << true << QString() << true;
        QTest::newRow("no speech error without speech") << false << "SFSpeechErrorDomain 1" << true;
        QTest::newRow("no speech error after speech") << true << "SFSpeechErrorDomain 1" << false;
        QTest::newRow("other code") << false << "SFSpeechErrorDomain 2" << false;
        QTest::newRow("other domain") << false << "kAFAssistantErrorDomain 1" << false;
        QTest::newRow("other error") << false << "other" << false;
    }

    void disconnectOutcome()
    {
        QFETCH(bool, heardSpeech);
        QFETCH(QString, finishError);
        QFETCH(bool, finalized);
        Harness h;
        if (finishError == "other")
            h.transcriber().finishError = std::make_exception_ptr(std::runtime_error("broken"));
        else if (!finishError.isEmpty()) {
            const QStringList parts = finishError.split(' ');
            // Error rows are "domain code": split on the space and rebuild the speech error.
            h.transcriber().finishError = speechError(parts[0].toLatin1().constData(), parts[1].toLongLong());
        }
        // The final result delivered while finishing. The session started at creation, so both
        // spans are 2000-3000.
        h.transcriber().resultsOnFinish = {result(2, 1, QStringLiteral("last words"), true)};
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        if (heardSpeech) {
            h.transcriber().push(result(0, 1, QStringLiteral("so"), false));
            // Two events: ready and the "so" partial.
            QTRY_COMPARE(h.events.size(), 2);
        }
        h.take();
        h.disconnect();
        QStringList expected;
        if (finishError.isEmpty())
            expected << "transcript apple-Them-2000-3000 2000-3000:  last words" << "partial: ";
        expected << partialCleared << "speech 0" << (finalized ? "closed finalized" : closedUnconfirmed);
        QCOMPARE(h.take(), expected);
        QVERIFY(!provider.isReady());
        // No clock sleeper remains once the disconnect has ended.
        QCOMPARE(h.clock->pendingSleepers(), 0);
    }

    void watchdogEndsAStuckFinish()
    {
        Harness h;
        // Finishing never returns on its own, so only the watchdog can end the close.
        h.transcriber().finishGate = Gate();
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        h.take();
        QCoro::Task<> closing = provider.disconnect();
        // At 14,999 ms the watchdog has not fired. qWait(0) gives any due timer a chance to run.
        h.clock->advance(14999);
        QTest::qWait(0);
        QVERIFY(h.events.isEmpty());
        // At 15,000 ms the watchdog cancels the transcriber and the close completes unconfirmed.
        h.clock->advance(1);
        QCoro::waitFor(std::move(closing));
        QVERIFY(h.transcriber().cancelled);
        QCOMPARE(h.take(), (QStringList{partialCleared, QStringLiteral("speech 0"), closedUnconfirmed}));
    }

    void secondConnectChangesNothing()
    {
        Harness h;
        AppleLiveProvider& provider = h.make();
        provider.connect(QString());
        provider.connect(QString());
        QCOMPARE(h.take(), QStringList{"ready"});
        // The second connect neither emits events nor makes another transcriber.
        QCOMPARE(h.speech->transcribersMade, 1);
    }

    void providerGoneWhileResultsArrive()
    {
        Harness h;
        h.make().connect(QString());
        h.transcriber().push(result(0, 1, QStringLiteral("a"), true));
        // Destroying the provider while a result is queued must cancel the transcriber and deliver
        // nothing more.
        h.provider.reset();
        QTest::qWait(0);
        QTRY_VERIFY(h.transcriber().cancelled);
        QCOMPARE(h.take(), QStringList{"ready"});
    }
};

// Runs without a GUI application, since only the event loop is needed.
QTEST_GUILESS_MAIN(AppleLiveProviderTest)
#include "tst_appleliveprovider.moc"
