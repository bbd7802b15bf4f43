/*
 * Runs MicCaptureManager against real PulseAudio servers, checking each start, stop and failure
 * through the audio it delivers and the stages it writes to the journal. Most tests use the
 * harness's own server. Tests that switch or remove a device, or kill the server, build a private
 * server and pass its address through audioServerConnector. initTestCase makes one tone with sox
 * for the whole run. init and cleanup give each test a fresh JournalRecorder, so every stage list
 * holds only that test's events. Tests that need PulseAudio are skipped through CW_REQUIRE_SERVICE
 * when it is absent.
 */
#include "AudioTestSupport.h"

#include "audio/MicCaptureManager.h"
#include "support/PrivatePulseServer.h"
#include "support/Services.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <thread>

using namespace cw;
using namespace cw::test;

namespace {

// These texts are compared verbatim with lastErrorText(), so any change to the manager's wording
// must be made here too.
const QString deviceChanged =
    QStringLiteral("Microphone device configuration changed. Stop/start listening to use the current device.");
const QString noMicrophone = QStringLiteral("No microphone was found. Connect one, then start listening again.");
const QString serverRequired =
    QStringLiteral("A running audio server (PulseAudio or PipeWire) is required. Start it, then start listening again.");

// A private server with a second microphone to switch to.
QStringList twoMicrophones()
{
    // The added null sink's monitor is remapped into private_other_microphone, which gives
    // set-default-source a second source to move to.
    return PrivatePulseServer::standardConfiguration()
           + QStringList{QStringLiteral("load-module module-null-sink sink_name=private_other_feed"),
                         QStringLiteral("load-module module-remap-source source_name=private_other_microphone "
                                        "master=private_other_feed.monitor")};
}

} // namespace

// The microphone from the harness's audio server: its default source is a remap of the
// monitor of the null sink cuewright_mic_feed, so what plays there is what the microphone
// hears. Switching and removing devices, and stopping the server, happen on private servers.
class MicCaptureTest : public QObject {
    Q_OBJECT
    TempHome m_home;
    QTemporaryDir m_sounds;
    // Held by pointer so that init() and cleanup() can replace it for each test.
    std::unique_ptr<JournalRecorder> m_journal;

    QString sound(const QString& name) const { return m_sounds.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sounds.isValid());
        QString error;
        // The tone is 0.8 s of 440 Hz, mono, 16-bit at 44100 Hz, with a gain of -6 dB, which is
        // about 0.501 of full scale; the level check below relies on that figure.
        QVERIFY2(runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "1", "-b", "16", sound("tone.wav"), "synth",
                                                 "0.8", "sine", "440", "gain", "-6"},
                         &error),
                 qPrintable(error));
    }

    void init() { m_journal = std::make_unique<JournalRecorder>(); }
    void cleanup() { m_journal.reset(); }

    void hearsTheMicrophone_data()
    {
        QTest::addColumn<double>("rate");
        // Each rate runs the whole test, so the duration and pitch checks are made at both 24000
        // and 16000 samples per second.
        QTest::newRow("cloud rate") << 24000.0;
        QTest::newRow("local rate") << 16000.0;
    }

    void hearsTheMicrophone()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        QFETCH(double, rate);
        MicCaptureManager manager;
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, rate), qPrintable(manager.lastErrorText()));
        // Each of permission and format is journaled twice; the fourth event, the second
        // micFormat, carries the format details read below.
        QCOMPARE(m_journal->stages(), (QStringList{"micPermission", "micPermission", "micFormat", "micFormat", "micTap",
                                                   "micEngine", "micReady"}));
        const auto format = m_journal->events()[3].details;
        QVERIFY(format->sampleRate.value_or(0) > 0);
        QVERIFY(format->channels.value_or(0) > 0);
        // Samples already captured before the tone plays must be near silence, with an RMS under
        // 30.
        const qsizetype before = sink.sampleCount();
        QVERIFY(playSound(sound("tone.wav"), QStringLiteral("cuewright_mic_feed")));
        QVERIFY2(listenFor(sink, rate, 0.4), captureState(manager));
        manager.stop();
        QCOMPARE(m_journal->stages().back(), QStringLiteral("micStopped"));
        QVERIFY(!manager.isCapturing());

        const std::vector<qint16> samples = sink.samples();
        QVERIFY(rms(samples, 0, std::size_t(before)) < 30);
        // The loud span is taken at a threshold of 0.1 × 32768 = 3276.8.
        const auto [first, last] = loudRange(samples, 0.1 * 32768);
        QVERIFY(first >= std::size_t(before));
        // At 16000 Hz, the 0.8 s tone spans about 12800 samples, and the 0.02 s tolerance allows
        // 320 samples either way.
        const double seconds = double(last - first) / rate;
        QVERIFY2(std::abs(seconds - 0.8) < 0.02, qPrintable(QString::number(seconds)));
        // 0.1 s is cut from each end of the tone (1600 samples at 16000 Hz) before the pitch is
        // measured.
        const std::size_t from = first + std::size_t(rate * 0.1), to = last - std::size_t(rate * 0.1);
        const double pitch = steadyFrequency(samples, rate, from, to);
        QVERIFY2(std::abs(pitch - 440) < 1, qPrintable(QString::number(pitch)));
        // The device's channels are averaged, not summed or reduced to one of them.
        const double level = steadyToneAmplitude(samples, 440, rate, from, to) / 32768;
        QVERIFY2(std::abs(level - 0.5) < 0.03, qPrintable(QString::number(level)));
    }

    void restartsAfterStopAndIgnoresChangesWhileRunning()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        MicCaptureManager manager;
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, 16000), qPrintable(manager.lastErrorText()));
        // Cleared so that the start below, made while already capturing, shows that it journals
        // only the permission check and opens no second stream.
        m_journal->clear();
        QCoro::waitFor(manager.start());
        QCOMPARE(m_journal->stages(), (QStringList{"micPermission", "micPermission"}));
        // A rate requested while running leaves the output rate at 16000; the new rate only shows
        // after stop and a fresh start.
        manager.configure(24000);
        QCOMPARE(manager.outputSampleRate(), 16000.0);
        manager.stop();
        sink.clear();
        QVERIFY2(startAndListen(manager, sink, 24000), qPrintable(manager.lastErrorText()));
        QCOMPARE(manager.outputSampleRate(), 24000.0);
        manager.stop();
    }

    void switchingTheDefaultMicrophoneStopsCapture()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        PrivatePulseServer server;
        QVERIFY2(server.start(twoMicrophones()), qPrintable(server.error()));
        MicCaptureManager manager(audioServerConnector(server.address()));
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, 16000), qPrintable(manager.lastErrorText()));
        m_journal->clear();
        // pactl returns the tool's exit status, so 0 means the default source was changed.
        QCOMPARE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("private_other_microphone")}), 0);
        // The manager learns of the change from server events, so the test polls for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isCapturing(), 10000);
        QCOMPARE(manager.lastErrorText(), deviceChanged);
        QCOMPARE(m_journal->stages(), (QStringList{"micDeviceChanged", "micStopped"}));
        // A start now follows the new default.
        QVERIFY2(startAndListen(manager, sink, 16000), qPrintable(manager.lastErrorText()));
        QVERIFY(!manager.lastError());
        manager.stop();
    }

    void removingTheMicrophoneStopsCapture()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        PrivatePulseServer server;
        QVERIFY2(server.start(twoMicrophones()), qPrintable(server.error()));
        MicCaptureManager manager(audioServerConnector(server.address()));
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, 16000), qPrintable(manager.lastErrorText()));
        m_journal->clear();
        // Removing the device in use gives the same text and stages as switching the default.
        QVERIFY(server.unloadModuleWith(QStringLiteral("source_name=private_microphone")));
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isCapturing(), 10000);
        QCOMPARE(manager.lastErrorText(), deviceChanged);
        QCOMPARE(m_journal->stages(), (QStringList{"micDeviceChanged", "micStopped"}));
    }

    void serverStoppingEndsTheCapture()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        MicCaptureManager manager(audioServerConnector(server.address()));
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, 16000), qPrintable(manager.lastErrorText()));
        m_journal->clear();
        server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isCapturing(), 10000);
        // Only the prefix is fixed; the server's error detail follows inside the parentheses.
        QVERIFY2(manager.lastErrorText().startsWith(QStringLiteral("The connection to the audio server was lost (")),
                 qPrintable(manager.lastErrorText()));
        QCOMPARE(m_journal->stages(), (QStringList{"micFailed", "micStopped"}));
        QCOMPARE(m_journal->events().front().details->errorDomain, std::optional<QString>("pulse"));
    }

    void noMicrophoneWithoutAnInputDevice()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        // Only an output: the server's default source is that output's monitor, which
        // must not pass for a microphone.
        PrivatePulseServer server;
        // Only a sink is loaded, so the default source can only be its monitor.
        QVERIFY2(server.start({QStringLiteral("load-module module-null-sink sink_name=private_speakers")}),
                 qPrintable(server.error()));
        MicCaptureManager manager(audioServerConnector(server.address()));
        QCoro::waitFor(manager.start());
        QVERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), noMicrophone);
        QCOMPARE(m_journal->stages(), (QStringList{"micPermission", "micPermission", "micFailed"}));
        // The server answered: nothing was refused, a device is missing.
        QCOMPARE(m_journal->events()[1].details->permissionGranted, std::optional<bool>(true));
        QCOMPARE(m_journal->events()[2].details->errorDomain, std::optional<QString>("other"));
    }

    void noServerAtAll()
    {
        const QTemporaryDir nowhere;
        // Nothing listens on a socket in a fresh empty directory, so the connection fails.
        MicCaptureManager manager(audioServerConnector(QStringLiteral("unix:") + nowhere.path() + QStringLiteral("/native")));
        QCoro::waitFor(manager.start());
        QVERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), serverRequired);
        QCOMPARE(m_journal->stages(), (QStringList{"micPermission", "micPermission", "micFailed"}));
        // Why, for the journal: the audio server's own error.
        QCOMPARE(m_journal->events()[1].details->permissionGranted, std::optional<bool>(false));
        // The code is the audio server's own error number, which is positive on this failure.
        QVERIFY(m_journal->events()[2].code.value_or(0) > 0);
        QCOMPARE(m_journal->events()[2].details->errorDomain, std::optional<QString>("pulse"));
    }

    // The audio reaches the receiver on the GUI thread, handed over without the server's
    // thread waiting: a receiver that waits for the GUI thread cannot freeze a stop.
    void receiverWaitingForTheGuiThreadDoesNotFreezeAStop()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        // Created on the test's thread, so gui.thread() is the thread that a delivery on the GUI
        // thread would run on.
        QObject gui;
        std::atomic<int> offThread = 0, chunks = 0;
        MicCaptureManager manager;
        manager.setOnPCM16([&](const QByteArray&) {
            ++chunks;
            if (QThread::currentThread() != gui.thread()) {
                ++offThread;
                // Called from any other thread, this blocks until the main thread runs its event
                // loop, which is the deadlock the watchdog looks for.
                QMetaObject::invokeMethod(&gui, [] {}, Qt::BlockingQueuedConnection);
            }
        });
        QCoro::waitFor(manager.start());
        QVERIFY2(manager.isCapturing(), qPrintable(manager.lastErrorText()));
        QTRY_VERIFY(chunks > 3);
        // Were the audio delivered on the server's thread, this would now wait for a handler
        // that waits for this thread. Fail loudly rather than hang the suite.
        std::atomic<bool> stopped = false;
        std::thread watchdog([&] {
            // The limit is 1000 × 10 ms, so 10 s, before the process is aborted.
            for (int n = 0; n < 1000 && !stopped; ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!stopped)
                qFatal("stop() froze: the audio thread waits for the GUI thread");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let audio queue up meanwhile
        manager.stop();
        stopped = true;
        watchdog.join();
        QCOMPARE(offThread.load(), 0);
        // qWait runs the event loop for 100 ms, so any delivery still queued after stop() would
        // raise the count here.
        const int atStop = chunks;
        QTest::qWait(100);
        QCOMPARE(chunks.load(), atStop);
    }

    // Audio-server work has threads of its own: a start does not queue behind other work
    // that fills Qt's global pool (document parsing, say).
    void startDoesNotWaitForTheGlobalThreadPool()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        QThreadPool* pool = QThreadPool::globalInstance();
        std::atomic<bool> release = false;
        // One spinning task for each pool thread keeps the whole global pool busy.
        for (int n = 0; n < pool->maxThreadCount(); ++n)
            pool->start([&] {
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        // The pool's work ends after 8 s: a start queued behind it would finish only then.
        std::thread releaser([&] {
            // 800 × 10 ms: the tasks are released after 8 s at the latest.
            for (int n = 0; n < 800 && !release; ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            release = true;
        });
        // Runs on every exit, including a failed QVERIFY, so the global pool is never left busy
        // for later tests.
        const auto unblock = qScopeGuard([&] {
            release = true;
            releaser.join();
            pool->waitForDone();
        });
        MicCaptureManager manager;
        QCoro::waitFor(manager.start());
        // release still false means the start finished before the releaser's 8 s had run out.
        QVERIFY2(!release, "the start waited for the global thread pool");
        QVERIFY2(manager.isCapturing(), qPrintable(manager.lastErrorText()));
        manager.stop();
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(MicCaptureTest)
#include "tst_miccapture.moc"
