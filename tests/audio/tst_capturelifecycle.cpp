/*
 * Runs the system-audio and microphone capture managers against FakeAudioServer through start,
 * stop, failure and server notices, and checks what each leaves behind: the capture state, the
 * user's message, the stages in the journal, lines in the debug log and the streams still open on
 * the server. Frames are played into a stream's handlers from a thread of their own, and the
 * 16-bit output is gathered in a PCMSink to check its rate and its bytes. init() gives each test a
 * new journal and a new server, and a stop during a start is staged by holding the server at one
 * step.
 */
#include "AudioTestSupport.h"
#include "FakeAudioServer.h"

#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <thread>

using namespace cw;
using cw::test::FakeAudioServer;
using cw::test::JournalRecorder;
using cw::test::PCMSink;
using Stage = CaptureDiagnostics::Stage;

namespace {

// Shown instead of the server's own error text when the server cannot be reached, as the no-server
// rows of both failure tests check.
const QString serverRequired =
    QStringLiteral("A running audio server (PulseAudio or PipeWire) is required. Start it, then start listening again.");
const QString noMicrophone = QStringLiteral("No microphone was found. Connect one, then start listening again.");
const QString deviceChanged =
    QStringLiteral("Microphone device configuration changed. Stop/start listening to use the current device.");

// Every scripted error is in the "pulse" domain, which the journal checks expect back.
AudioServerError serverError(qint64 code, const QString& text) { return {QStringLiteral("pulse"), code, text}; }

// Flushes first so lines just written are in the file; each line keeps only what follows its first
// "] ", and lines without one are dropped. An unreadable file gives an empty list, so any check
// for a line then fails.
QStringList logLines()
{
    DebugLog::flush();
    QFile file(DebugLog::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const qsizetype at = line.indexOf("] "); at >= 0)
            lines << QString::fromUtf8(line.mid(at + 2));
    return lines;
}

// Plays frames into a stream from a thread of its own, as the server would.
void play(const AudioServerConnection::Handlers& handlers, const std::vector<float>& samples, quint32 channels)
{
    // Joined at once, so the captured references stay valid; samples are interleaved, so the frame
    // count is the sample count over the channels, e.g. 24000 stereo frames from 48000 floats.
    std::thread([&] { handlers.onFrames(samples.data(), quint32(samples.size() / channels)); }).join();
}

void notify(const AudioServerConnection::Handlers& handlers, AudioStreamNotice notice)
{
    // As play(): the notice arrives off the calling thread, and the join lets only one run at a
    // time.
    std::thread([&] { handlers.onNotice(notice); }).join();
}

// Waits on this thread alone, so that no queued call or coroutine gets to run meanwhile.
bool waitWithoutEvents(const std::function<bool()>& done)
{
    // At most 500 polls of 10 ms, about five seconds, before the final check decides.
    for (int n = 0; n < 500 && !done(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

std::vector<float> sine(double rate, quint32 channels, std::size_t frames)
{
    std::vector<float> out;
    for (std::size_t n = 0; n < frames; ++n)
        for (quint32 ch = 0; ch < channels; ++ch)
            out.push_back(float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(n) / rate)));
    return out;
}

} // namespace

class CaptureLifecycleTest : public QObject {
    Q_OBJECT
    test::TempHome m_home; // the debug log goes here
    // A new recorder for each test, reset in cleanup() so that the recorder it installed is
    // removed before the next test.
    std::unique_ptr<JournalRecorder> m_journal;
    std::shared_ptr<FakeAudioServer> m_server;

private Q_SLOTS:
    void init()
    {
        m_journal = std::make_unique<JournalRecorder>();
        m_server = std::make_shared<FakeAudioServer>();
    }
    void cleanup() { m_journal.reset(); }

    // System audio.

    void systemStartDeliversConvertedAudio()
    {
        AudioCaptureManager manager(m_server->connector());
        PCMSink sink;
        manager.setOnPCM16([&sink](const QByteArray& pcm) { sink.append(pcm); });
        // Set before the start; while capturing, configure() is ignored, as
        // systemStartWhileCapturingAndConfigureAreIgnored shows.
        manager.configure(16000);
        QCoro::waitFor(manager.start());
        QVERIFY(manager.isCapturing());
        QVERIFY(!manager.lastError());
        QCOMPARE(m_journal->stages(), (QStringList{"systemStart", "systemReady"}));
        const auto ready = m_journal->events().back();
        // The ready stage reports 24 kHz and one channel, not the configured 16 kHz.
        QCOMPARE(ready.details->sampleRate, std::optional<double>(24000));
        QCOMPARE(ready.details->channels, std::optional<quint32>(1));
        QVERIFY(!ready.code);
        // The server is asked for 24 kHz in the output's channels; only the converter knows of
        // 16 kHz and mono.
        QCOMPARE(m_server->recordedFormat(), (AudioFormat{SampleFormat::float32, 24000, 2}));
        QVERIFY(logLines().contains(QStringLiteral("AUDIO capture started OK")));

        // A callback assigned during capture waits for the next start.
        PCMSink late;
        manager.setOnPCM16([&late](const QByteArray& pcm) { late.append(pcm); });
        // One second at 24 kHz stereo: 24000 frames, 48000 floats.
        play(m_server->streamHandlers(0), sine(24000, 2, 24000), 2);
        // One second at 16 kHz is 16000 samples, allowed 64 either way.
        QTRY_VERIFY(std::abs(sink.sampleCount() - 16000) < 64);
        // The first sink gets all of it, the newly assigned one nothing.
        QCOMPARE(late.sampleCount(), qsizetype(0));
    }

    // The server's thread only queues the audio: the callback runs on the GUI thread, and
    // what was queued for a stream that has since stopped is not delivered.
    void audioIsHandedToTheGuiThreadAndEndsWithTheStop()
    {
        // Both passes share one server, since init() runs once per test function.
        for (const bool microphone : {false, true}) {
            std::unique_ptr<CaptureManagerBase> manager;
            if (microphone)
                manager = std::make_unique<MicCaptureManager>(m_server->connector());
            else
                manager = std::make_unique<AudioCaptureManager>(m_server->connector());
            QList<QThread*> threads;
            manager->setOnPCM16([&threads](const QByteArray&) { threads << QThread::currentThread(); });
            // Starts and stops go through the concrete type; the microphone's stop returns at
            // once, the system capture's stop is a task that is waited for.
            if (microphone)
                QCoro::waitFor(static_cast<MicCaptureManager&>(*manager).start());
            else
                QCoro::waitFor(static_cast<AudioCaptureManager&>(*manager).start());
            QVERIFY(manager->isCapturing());
            // The system capture opened stream 0 in the first pass, so the microphone's stream is
            // 1.
            const auto stream = m_server->streamHandlers(microphone ? 1 : 0);
            const quint32 channels = microphone ? 1 : 2; // the fake's devices
            play(stream, sine(24000, channels, 4800), channels);
            QTRY_VERIFY(!threads.isEmpty());
            // Every call ran on the application's main thread, none on the thread that play()
            // made.
            QVERIFY(threads.size() == threads.count(QCoreApplication::instance()->thread()));

            // These frames are queued for the GUI thread just before the stop; none of them may
            // reach the callback afterwards.
            play(stream, sine(24000, channels, 4800), channels);
            const qsizetype before = threads.size();
            if (microphone)
                static_cast<MicCaptureManager&>(*manager).stop();
            else
                QCoro::waitFor(static_cast<AudioCaptureManager&>(*manager).stop());
            // Runs events, giving any queued delivery its chance; the count must stay where it was
            // before the stop.
            QTest::qWait(20);
            QCOMPARE(threads.size(), before);
        }
    }

    void systemStartWhileCapturingAndConfigureAreIgnored()
    {
        AudioCaptureManager manager(m_server->connector());
        QCoro::waitFor(manager.start());
        QVERIFY(manager.isCapturing());
        m_journal->clear();
        // A second start while capturing records nothing and opens no second connection; the
        // configure() after it is ignored, leaving the 24 kHz rate.
        QCoro::waitFor(manager.start());
        manager.configure(16000);
        QCOMPARE(manager.outputSampleRate(), 24000.0);
        QVERIFY(m_journal->stages().isEmpty());
        QCOMPARE(m_server->connections(), 1);

        // Stopping twice records one systemStopped and stops one stream.
        QCoro::waitFor(manager.stop());
        QCoro::waitFor(manager.stop());
        QCOMPARE(m_journal->stages(), QStringList{"systemStopped"});
        QCOMPARE(m_server->stoppedStreams(), 1);
        QVERIFY(!manager.isCapturing());
        // Once stopped, configure() takes effect again.
        manager.configure(16000);
        QCOMPARE(manager.outputSampleRate(), 16000.0);
    }

    void systemStopOvertakesAStart_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("reaching the server") << QStringLiteral("connect");
        QTest::newRow("finding the output") << QStringLiteral("monitor");
        QTest::newRow("opening the stream") << QStringLiteral("record");
    }

    void systemStopOvertakesAStart()
    {
        QFETCH(QString, step);
        AudioCaptureManager manager(m_server->connector());
        m_server->hold(step);
        // Kept, not awaited, so the start runs on up to the held step.
        QCoro::Task<> starting = manager.start();
        // The held step must block a thread other than this one, or this wait could never see it
        // reached.
        QTRY_VERIFY(m_server->reached(step));
        // Stops while the start hangs at the step.
        QCoro::waitFor(manager.stop());
        m_server->release(step);
        // The stop closed the start's connection at once: a stream it was opening is not
        // left running until the start resumes (at shutdown it may never resume).
        if (step == QLatin1String("record")) {
            // With no events run here the start's coroutine cannot resume; the record call still
            // returns, and finding no running stream shows the stop had already cancelled that
            // connection.
            QVERIFY(waitWithoutEvents([&] { return m_server->recordsDone() == 1; }));
            QCOMPARE(m_server->runningStreams(), 0);
        }
        // Lets the start resume and finish.
        QCoro::waitFor(std::move(starting));
        // The start gives up silently and leaves no stream running behind it.
        QCOMPARE(m_journal->stages(), QStringList{"systemStart"});
        QVERIFY(!manager.isCapturing());
        QVERIFY(!manager.lastError());
        QCOMPARE(m_server->runningStreams(), 0);
    }

    void systemStartFailures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("domain");
        // Each failing start records its start and then systemFailed.
        const QStringList failed{"systemStart", "systemFailed"};
        QTest::newRow("no server") << "connect" << serverRequired << failed << qint64(6) << "pulse";
        // A query's or stream's error text is shown to the user as it is, unlike a connect
        // error's.
        QTest::newRow("devices unreadable") << "monitor" << "The audio server did not report its devices (Timeout)."
                                            << failed << qint64(8) << "pulse";
        // A missing output is no server error: code 0 in the "other" domain.
        QTest::newRow("no output device") << "no monitor" << "No audio output was found to capture system audio from."
                                          << failed << qint64(0) << "other";
        QTest::newRow("stream refused") << "record" << "The audio server could not open the capture stream (Access denied)."
                                        << failed << qint64(1) << "pulse";
    }

    void systemStartFailures()
    {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(QStringList, stages);
        QFETCH(qint64, code);
        QFETCH(QString, domain);
        if (failing == QLatin1String("connect"))
            m_server->connectError = serverError(6, QStringLiteral("Cannot connect to the audio server (Connection refused)."));
        else if (failing == QLatin1String("monitor"))
            m_server->monitor = serverError(8, message);
        else if (failing == QLatin1String("no monitor"))
            m_server->monitor = std::optional<AudioDevice>();
        else
            m_server->recordError = serverError(1, message);

        AudioCaptureManager manager(m_server->connector());
        // Set up before the start so both changes of the message are counted.
        QSignalSpy errors(&manager, &AudioCaptureManager::lastErrorChanged);
        QCoro::waitFor(manager.start());
        QVERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastError(), std::optional<QString>(message));
        QCOMPARE(manager.lastErrorText(), message);
        QCOMPARE(errors.count(), 2); // cleared at the start, then set
        QCOMPARE(m_journal->stages(), stages);
        // Every failure keeps its cause for the journal: the layer and its code.
        const auto failure = m_journal->events().back();
        QCOMPARE(failure.code, std::optional<qint64>(code));
        QCOMPARE(failure.details->errorDomain, std::optional<QString>(domain));
        // A connect failure's message is serverRequired, not the server's text, so its log line is
        // not looked for here.
        if (failing != QLatin1String("connect"))
            QVERIFY(logLines().contains(QStringLiteral("AUDIO capture FAILED: ") + message));
        // No failure leaves a stream open.
        QCOMPARE(m_server->runningStreams(), 0);

        // The next start clears the message before trying again.
        m_server->connectError.reset();
        m_server->recordError.reset();
        m_server->monitor = std::optional<AudioDevice>(
            AudioDevice{QStringLiteral("fake.monitor"), QString(), AudioFormat{SampleFormat::float32, 48000, 2}});
        QCoro::waitFor(manager.start());
        QVERIFY(manager.isCapturing());
        QVERIFY(!manager.lastError());
    }

    void systemStreamStoppedByTheServer()
    {
        AudioCaptureManager manager(m_server->connector());
        QCoro::waitFor(manager.start());
        const auto firstStream = m_server->streamHandlers(0);
        // The server reports the running stream failed, with code 11.
        notify(firstStream, {AudioStreamNotice::Kind::failed,
                             serverError(11, QStringLiteral("The connection to the audio server was lost (Connection terminated)."))});
        // The capture stops by itself and shows the server's text.
        QTRY_VERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), QStringLiteral("The connection to the audio server was lost (Connection terminated)."));
        QCOMPARE(m_journal->stages(), (QStringList{"systemStart", "systemReady", "systemFailed"}));
        QCOMPARE(m_journal->events().back().code, std::optional<qint64>(11));
        QCOMPARE(m_journal->events().back().details->errorDomain, std::optional<QString>("pulse"));

        // The stream is still held: stop() ends it and says so.
        QCoro::waitFor(manager.stop());
        QCOMPARE(m_journal->stages().back(), QStringLiteral("systemStopped"));
        // Only the stop removes the stream from the server's running ones.
        QCOMPARE(m_server->runningStreams(), 0);

        // A late notice of that stream does not touch the next capture.
        QCoro::waitFor(manager.start());
        m_journal->clear();
        notify(firstStream, {AudioStreamNotice::Kind::failed, serverError(11, QStringLiteral("late"))});
        // Gives any queued handling of the late notice the chance to run before the checks.
        QCoreApplication::processEvents();
        QTest::qWait(0);
        QVERIFY(manager.isCapturing());
        QVERIFY(!manager.lastError());
        QVERIFY(m_journal->stages().isEmpty());
    }

    // Microphone.

    void micStartRecordsEachStepAndDelivers()
    {
        MicCaptureManager manager(m_server->connector());
        PCMSink sink;
        manager.setOnPCM16([&sink](const QByteArray& pcm) { sink.append(pcm); });
        manager.configure(16000);
        QCoro::waitFor(manager.start());
        QVERIFY(manager.isCapturing());
        // Permission and format are each recorded twice, first bare and then with their details,
        // as events 0 to 3 show.
        QCOMPARE(m_journal->stages(), (QStringList{"micPermission", "micPermission", "micFormat", "micFormat", "micTap",
                                                   "micEngine", "micReady"}));
        const auto events = m_journal->events();
        QVERIFY(!events[0].details);
        QCOMPARE(events[1].details->permissionGranted, std::optional<bool>(true));
        QVERIFY(!events[2].details);
        QCOMPARE(events[3].details->sampleRate, std::optional<double>(48000));
        QCOMPARE(events[3].details->channels, std::optional<quint32>(1));
        QCOMPARE(events[3].details->echoCancellation, std::optional<bool>(false));
        // The device's own format is recorded; conversion happens here.
        QCOMPARE(m_server->recordedFormat(), (AudioFormat{SampleFormat::float32, 48000, 1}));
        const QStringList log = logLines();
        QVERIFY(log.contains(QStringLiteral("MIC voice processing (AEC) DISABLED (Config.micEchoCancellation=false)")));
        QVERIFY(log.contains(QStringLiteral("MIC capture started OK (input 48000.0Hz)")));

        // One second at 48 kHz mono must come out as about 16000 samples at 16 kHz, a third of the
        // frames.
        play(m_server->streamHandlers(0), sine(48000, 1, 48000), 1);
        QTRY_VERIFY(std::abs(sink.sampleCount() - 16000) < 64);

        // Not a task: its stage and log line are there as soon as it returns.
        manager.stop();
        QCOMPARE(m_journal->stages().back(), QStringLiteral("micStopped"));
        QVERIFY(logLines().contains(QStringLiteral("MIC capture stopped")));
        QCOMPARE(m_server->runningStreams(), 0);
        m_journal->clear();
        // A second stop records nothing.
        manager.stop();
        QVERIFY(m_journal->stages().isEmpty());
    }

    void micStartWhileCapturingAsksAgainAndChangesNothing()
    {
        MicCaptureManager manager(m_server->connector());
        QCoro::waitFor(manager.start());
        m_journal->clear();
        QSignalSpy errors(&manager, &MicCaptureManager::lastErrorChanged);
        // Starting again while capturing records both permission stages once more, but leaves the
        // error and the running stream as they were.
        QCoro::waitFor(manager.start());
        QCOMPARE(m_journal->stages(), (QStringList{"micPermission", "micPermission"}));
        QCOMPARE(errors.count(), 0);
        QVERIFY(manager.isCapturing());
        QCOMPARE(m_server->runningStreams(), 1);
        manager.configure(16000);
        // The rate stays at its 24 kHz default while capturing.
        QCOMPARE(manager.outputSampleRate(), 24000.0);
    }

    void micStopOvertakesAStart_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("stages");
        // Held at the input query, the stop leaves only the first permission stage; the input
        // device is asked for within the permission step.
        QTest::newRow("asking for access") << QStringLiteral("input") << QStringList{"micPermission"};
        // Held at record, every stage up to micEngine is already recorded, but not micReady.
        QTest::newRow("starting the stream")
            << QStringLiteral("record")
            << QStringList{"micPermission", "micPermission", "micFormat", "micFormat", "micTap", "micEngine"};
    }

    void micStopOvertakesAStart()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, stages);
        MicCaptureManager manager(m_server->connector());
        m_server->hold(step);
        QCoro::Task<> starting = manager.start();
        QTRY_VERIFY(m_server->reached(step));
        // Returns at once, so no event loop runs between the stop and the release.
        manager.stop();
        m_server->release(step);
        if (step == QLatin1String("record")) {
            // Without events the start cannot resume; a record that returns while no stream runs
            // shows the stop cancelled it first.
            QVERIFY(waitWithoutEvents([&] { return m_server->recordsDone() == 1; }));
            QCOMPARE(m_server->runningStreams(), 0);
        }
        QCoro::waitFor(std::move(starting));
        // No micFailed or micStopped follows: the start gives up after its last stage without a
        // trace.
        QCOMPARE(m_journal->stages(), stages);
        QVERIFY(!manager.isCapturing());
        QCOMPARE(m_server->runningStreams(), 0);
    }

    // The capture's own messages reach the interface, which shows them in Chinese too.
    void ownMessagesHaveChinese()
    {
        // Each of these must have a Simplified Chinese text; a message without one is printed in
        // the failure.
        for (const QString& message :
             {serverRequired, noMicrophone, AudioCaptureManager::outputChangedMessage,
              QStringLiteral("No audio output was found to capture system audio from."),
              QStringLiteral("No microphone input available."),
              QStringLiteral("Microphone device configuration changed. Stop/start listening to use the current device."),
              QStringLiteral("The recorded audio device was removed."),
              QStringLiteral("Cannot set up the audio server connection."),
              QStringLiteral("The audio server is not connected.")})
            QVERIFY2(L10n::simplifiedChinese(message).has_value(), qPrintable(message));
        // Messages ending in the server's reason give it in Chinese too.
        QCOMPARE(L10n::text(QStringLiteral("The audio server ended the capture stream (connection ended)."),
                            AppLanguage::simplifiedChinese),
                 QStringLiteral("音频服务器结束了采集流（连接已终止）。"));
        // The reason in parentheses is translated along with the rest.
        QCOMPARE(L10n::text(QStringLiteral("The capture could not follow the new audio output (no such device)."),
                            AppLanguage::simplifiedChinese),
                 QStringLiteral("采集无法跟随新的音频输出（找不到设备）。"));
    }

    void micStartFailures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<QString>("logLine");
        // A start that fails during the permission step ends with micFailed right after the second
        // micPermission.
        const QStringList denied{"micPermission", "micPermission", "micFailed"};
        // A device without a usable format fails after the format stages.
        const QStringList noFormat{"micPermission", "micPermission", "micFormat", "micFormat", "micFailed"};
        // Each cause with its own message: no server, a server that does not answer, no device.
        QTest::newRow("no server") << "connect" << serverRequired << denied
                                   << "MIC capture FAILED: Cannot connect to the audio server (Connection refused).";
        QTest::newRow("devices unreadable")
            << "input" << "The audio server did not report its devices (Timeout)." << denied
            << "MIC capture FAILED: The audio server did not report its devices (Timeout).";
        QTest::newRow("no input device") << "no input" << noMicrophone << denied << "MIC no input device";
        // A zero channel count and a zero rate give the same message and log line.
        QTest::newRow("no channels") << "no channels" << "No microphone input available." << noFormat
                                     << "MIC no input format";
        QTest::newRow("no rate") << "no rate" << "No microphone input available." << noFormat << "MIC no input format";
        QTest::newRow("stream refused")
            << "record" << "The audio server could not open the capture stream (Access denied)."
            << QStringList{"micPermission", "micPermission", "micFormat", "micFormat", "micTap", "micEngine", "micFailed"}
            << "MIC capture FAILED: The audio server could not open the capture stream (Access denied).";
    }

    void micStartFailures()
    {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(QStringList, stages);
        QFETCH(QString, logLine);
        // Stereo, and used only by the rows that zero its channels or its rate.
        AudioDevice device{QStringLiteral("fake.mic"), QStringLiteral("Mic"), AudioFormat{SampleFormat::float32, 48000, 2}};
        if (failing == QLatin1String("connect"))
            m_server->connectError = serverError(6, QStringLiteral("Cannot connect to the audio server (Connection refused)."));
        else if (failing == QLatin1String("input"))
            m_server->input = serverError(8, QStringLiteral("The audio server did not report its devices (Timeout)."));
        else if (failing == QLatin1String("no input"))
            m_server->input = std::optional<AudioDevice>();
        else if (failing == QLatin1String("no channels"))
            device.format.channels = 0, m_server->input = std::optional<AudioDevice>(device);
        else if (failing == QLatin1String("no rate"))
            device.format.sampleRate = 0, m_server->input = std::optional<AudioDevice>(device);
        else
            m_server->recordError = serverError(1, QStringLiteral("The audio server could not open the capture stream (Access denied)."));

        MicCaptureManager manager(m_server->connector());
        QCoro::waitFor(manager.start());
        QVERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), message);
        QCOMPARE(m_journal->stages(), stages);
        const auto events = m_journal->events();
        // Only a server that cannot be reached or does not answer withholds access.
        const bool serverFailed = failing == QLatin1String("connect") || failing == QLatin1String("input");
        QCOMPARE(events[1].details->permissionGranted, std::optional<bool>(!serverFailed));
        if (failing == QLatin1String("record") || serverFailed) {
            // The codes scripted above: 1 for record, 6 for connect, 8 for the input query.
            const qint64 code = failing == QLatin1String("record") ? 1 : failing == QLatin1String("connect") ? 6 : 8;
            QCOMPARE(events.back().code, std::optional<qint64>(code));
            QCOMPARE(events.back().details->errorDomain, std::optional<QString>("pulse"));
        } else if (failing == QLatin1String("no input")) {
            // No input device: code 0 in the "other" domain, as with the system capture's missing
            // output.
            QCOMPARE(events.back().code, std::optional<qint64>(0));
            QCOMPARE(events.back().details->errorDomain, std::optional<QString>("other"));
        } else {
            // A format failure carries neither a code nor details.
            QVERIFY(!events.back().code);
            QVERIFY(!events.back().details);
        }
        if (!logLine.isEmpty())
            QVERIFY(logLines().contains(logLine));
        QCOMPARE(m_server->runningStreams(), 0);
    }

    void micStreamNotices_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stages");
        // A changed device gets its own message instead of the server's text; both kinds stop the
        // capture.
        QTest::newRow("device changed") << int(AudioStreamNotice::Kind::deviceChanged) << deviceChanged
                                        << QStringList{"micDeviceChanged", "micStopped"};
        QTest::newRow("server gone") << int(AudioStreamNotice::Kind::failed)
                                     << QStringLiteral("The connection to the audio server was lost (Connection terminated).")
                                     << QStringList{"micFailed", "micStopped"};
    }

    void micStreamNotices()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, stages);
        MicCaptureManager manager(m_server->connector());
        QCoro::waitFor(manager.start());
        m_journal->clear();
        const auto stream = m_server->streamHandlers(0);
        // The same server error goes with either kind; only a failure shows its text.
        notify(stream, {AudioStreamNotice::Kind(kind),
                        serverError(11, QStringLiteral("The connection to the audio server was lost (Connection terminated)."))});
        QTRY_VERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), message);
        QCOMPARE(m_journal->stages(), stages);
        QCOMPARE(m_server->runningStreams(), 0);
        // It does not start again by itself, and a second notice finds nothing to stop.
        notify(stream, {AudioStreamNotice::Kind(kind), serverError(11, QStringLiteral("again"))});
        QTest::qWait(0);
        // Still one connection: no new start was made.
        QCOMPARE(m_server->connections(), 1);
        QCOMPARE(m_journal->stages(), stages);
        QCOMPARE(manager.lastErrorText(), message);
    }

    void micRestartConvertsAfresh()
    {
        MicCaptureManager manager(m_server->connector());
        PCMSink sink;
        manager.setOnPCM16([&sink](const QByteArray& pcm) { sink.append(pcm); });
        manager.configure(16000);
        QCoro::waitFor(manager.start());
        // 4096 frames at 48 kHz, played into the first capture and again into the second.
        const std::vector<float> audio = sine(48000, 1, 4096);
        play(m_server->streamHandlers(0), audio, 1);
        manager.stop();
        // The stop ends delivery, so the sink starts the second capture empty.
        sink.clear();
        QCoro::waitFor(manager.start());
        QVERIFY(manager.isCapturing());
        play(m_server->streamHandlers(1), audio, 1);
        // Nothing of the first capture is carried into the second.
        PCMConverter fresh;
        fresh.configure(16000);
        // The second capture must deliver exactly what a newly configured converter makes of the
        // same frames.
        const QByteArray expected = *fresh.convert(PCMBuffer{AudioFormat{SampleFormat::float32, 48000, 1}, audio.data(), 4096});
        // Waits for the queued delivery to fill the sink before the bytes are compared.
        QTRY_COMPARE(sink.bytes().size(), expected.size());
        QCOMPARE(sink.bytes(), expected);
    }
};

QTEST_GUILESS_MAIN(CaptureLifecycleTest)
#include "tst_capturelifecycle.moc"
