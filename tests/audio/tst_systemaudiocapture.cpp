#include "support/DebugLogText.h"
#include "AudioTestSupport.h"

#include "audio/AudioCaptureManager.h"
#include "audio/PCMEndpoint.h"
#include "support/PrivatePulseServer.h"
#include "support/Services.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;

// System audio from the harness's audio server: what plays on its default output (the
// null sink cuewright_speakers) comes back from that output's monitor. Tests that stop or
// reconfigure a server use a private one.
class SystemAudioCaptureTest : public QObject {
    Q_OBJECT
    TempHome m_home;
    QTemporaryDir m_sounds;
    std::unique_ptr<JournalRecorder> m_journal;

    QString sound(const QString& name) const { return m_sounds.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sounds.isValid());
        QString error;
        QVERIFY2(runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", "-b", "16", sound("tone.wav"), "synth",
                                                 "1.0", "sine", "1000", "gain", "-6"},
                         &error),
                 qPrintable(error));
        QVERIFY2(runTool(QStringLiteral("espeak-ng"),
                         {"-w", sound("speech.wav"), "Please tell me about the last project you worked on."}, &error),
                 qPrintable(error));
    }

    void init() { m_journal = std::make_unique<JournalRecorder>(); }
    void cleanup() { m_journal.reset(); }

    void capturesWhatPlays_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("cloud rate") << 24000.0;
        QTest::newRow("local rate") << 16000.0;
    }

    void capturesWhatPlays()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        QFETCH(double, rate);
        AudioCaptureManager manager;
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, rate), qPrintable(manager.lastErrorText()));
        QCOMPARE(m_journal->stages(), (QStringList{"systemStart", "systemReady"}));
        const qsizetype before = sink.sampleCount();
        QVERIFY(playSound(sound("tone.wav")));
        QVERIFY2(listenFor(sink, rate, 0.4), captureState(manager));
        QCoro::waitFor(manager.stop());
        QCOMPARE(m_journal->stages(), (QStringList{"systemStart", "systemReady", "systemStopped"}));

        const std::vector<qint16> samples = sink.samples();
        // Nothing played before the tone: the monitor carried silence.
        QVERIFY2(rms(samples, 0, std::size_t(before)) < 30, qPrintable(QString::number(rms(samples, 0, std::size_t(before)))));
        // One second of 1 kHz at half scale, measured on the output's own rate: a wrong
        // rate would show as a wrong pitch and length.
        const auto [first, last] = loudRange(samples, 0.1 * 32768);
        QVERIFY(first >= std::size_t(before));
        const double seconds = double(last - first) / rate;
        // PipeWire's null sink, on a loaded machine, now and then inserts or skips a quantum
        // (10-21 ms) of what plays, once or twice in a second; a wrong rate is a third off.
        const double lengthTolerance = PrivatePulseServer::isPipeWire() ? 0.05 : 0.02;
        QVERIFY2(std::abs(seconds - 1.0) < lengthTolerance, qPrintable(QString::number(seconds)));
        const std::size_t from = first + std::size_t(rate * 0.1), to = last - std::size_t(rate * 0.1);
        const double pitch = steadyFrequency(samples, rate, from, to);
        QVERIFY2(std::abs(pitch - 1000) < 2, qPrintable(QString::number(pitch)));
        const double level = steadyToneAmplitude(samples, 1000, rate, from, to) / 32768;
        QVERIFY2(std::abs(level - 0.5) < 0.03, qPrintable(QString::number(level)));
        // Delivered in small pieces (under 100 ms on average), not held back in large ones.
        QVERIFY(sink.chunks() > int(double(samples.size()) / rate * 10));
    }

    void speechIsFoundByTheEndpointing()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        AudioCaptureManager manager;
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, 16000), qPrintable(manager.lastErrorText()));
        QVERIFY(playSound(sound("speech.wav")));
        QVERIFY2(listenFor(sink, 16000, 1.2), captureState(manager));
        QCoro::waitFor(manager.stop());

        const std::vector<qint16> samples = sink.samples();
        const auto [first, last] = loudRange(samples, 300);
        QVERIFY(first < last);
        PCMEndpoint endpoint;
        const std::vector<PCMEndpoint::Event> events = endpoint.consume(sink.bytes());
        // The whole sentence is one utterance (its pauses are short), starting with the
        // voice and ending once 0.76 s of quiet followed it.
        QCOMPARE(events.size(), std::size_t(2));
        QVERIFY(std::holds_alternative<PCMEndpoint::Started>(events[0]));
        const qint64 end = std::get<PCMEndpoint::Ended>(events[1]).frame;
        const double quietAfter = double(end - qint64(last)) / 16000;
        QVERIFY2(quietAfter > 0.7 && quietAfter < 0.85, qPrintable(QString::number(quietAfter)));
        QVERIFY(rms(samples, first, last) > 1000);
    }

    void serverWithoutAnyOutput()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        // Both servers then stand in a silent "Dummy Output" (auto_null): PulseAudio through
        // module-always-sink, PipeWire through WirePlumber, unasked. Its monitor is no output.
        PrivatePulseServer server;
        const QStringList configuration = PrivatePulseServer::isPipeWire()
                                              ? QStringList()
                                              : QStringList{QStringLiteral("load-module module-always-sink")};
        QVERIFY2(server.start(configuration), qPrintable(server.error()));
        QByteArray info;
        QTRY_VERIFY_WITH_TIMEOUT(server.pactl({QStringLiteral("info")}, &info) == 0 && info.contains("Default Sink: auto_null"),
                                 10000);
        AudioCaptureManager manager(audioServerConnector(server.address()));
        QCoro::waitFor(manager.start());
        QVERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), QStringLiteral("No audio output was found to capture system audio from."));
        QCOMPARE(m_journal->stages(), (QStringList{"systemStart", "systemFailed"}));
        QCOMPARE(m_journal->events().back().code, std::optional<qint64>(0));
        QCOMPARE(m_journal->events().back().details->errorDomain, std::optional<QString>("other"));
    }

    void serverStoppingEndsTheCapture()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        AudioCaptureManager manager(audioServerConnector(server.address()));
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, 24000), qPrintable(manager.lastErrorText()));
        server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isCapturing(), 10000);
        QVERIFY2(manager.lastErrorText().startsWith(QStringLiteral("The connection to the audio server was lost (")),
                 qPrintable(manager.lastErrorText()));
        QCOMPARE(m_journal->stages(), (QStringList{"systemStart", "systemReady", "systemFailed"}));
        const auto failed = m_journal->events().back();
        QVERIFY(failed.code.value_or(0) > 0);
        QCOMPARE(failed.details->errorDomain, std::optional<QString>("pulse"));

        QCoro::waitFor(manager.stop());
        QCOMPARE(m_journal->stages().back(), QStringLiteral("systemStopped"));
        QVERIFY(manager.lastError());

        // With the server gone, the next start says what is missing.
        QCoro::waitFor(manager.start());
        QCOMPARE(manager.lastErrorText(), AudioCaptureManager::serverRequiredMessage);
    }

    void noServerAtAll()
    {
        // Needs no audio server: there is none at this address.
        const QTemporaryDir nowhere;
        AudioCaptureManager manager(audioServerConnector(QStringLiteral("unix:") + nowhere.path() + QStringLiteral("/native")));
        QCoro::waitFor(manager.start());
        QVERIFY(!manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), QStringLiteral("A running audio server (PulseAudio or PipeWire) is required. "
                                                         "Start it, then start listening again."));
        QCOMPARE(m_journal->stages(), (QStringList{"systemStart", "systemFailed"}));
        // The journal keeps why: the audio server layer's own code.
        QVERIFY(m_journal->events().back().code.value_or(0) > 0);
        QCOMPARE(m_journal->events().back().details->errorDomain, std::optional<QString>("pulse"));
        // ...and the debug log the server's own words, which no sentence shown carries.
        QVERIFY(cw::test::debugLogText().contains(QStringLiteral("audio.server_error ")));
    }

    // A headset becoming the default output mid-call: the capture moves to its monitor and
    // the other side stays audible, without a new start.
    void followsTheDefaultOutput()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        PrivatePulseServer server;
        QVERIFY2(server.start(PrivatePulseServer::standardConfiguration()
                              + QStringList{QStringLiteral("load-module module-null-sink sink_name=private_headset "
                                                           "sink_properties=device.description=Headset")}),
                 qPrintable(server.error()));
        AudioCaptureManager manager(audioServerConnector(server.address()));
        PCMSink sink;
        QVERIFY2(startAndListen(manager, sink, 16000), qPrintable(manager.lastErrorText()));
        m_journal->clear();
        QSignalSpy capturing(&manager, &AudioCaptureManager::isCapturingChanged);

        QCOMPARE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("private_headset")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_journal->stages().contains(QStringLiteral("systemDeviceChanged")), 10000);
        QCOMPARE(m_journal->stages(), QStringList{"systemDeviceChanged"});
        QVERIFY(manager.isCapturing());
        QCOMPARE(manager.lastErrorText(), AudioCaptureManager::outputChangedMessage);
        QCOMPARE(capturing.count(), 0);

        // What the headset plays is what the capture hears now.
        sink.clear();
        QVERIFY(playSound(sound("tone.wav"), QStringLiteral("private_headset"), server.address()));
        QVERIFY2(listenFor(sink, 16000, 0.3), captureState(manager));
        const std::vector<qint16> samples = sink.samples();
        const auto [first, last] = loudRange(samples, 0.1 * 32768);
        QVERIFY2(last > first && double(last - first) / 16000 > 0.9, qPrintable(QString::number(double(last - first) / 16000)));
        const std::size_t from = first + 1600, to = last - 1600;
        const double pitch = steadyFrequency(samples, 16000, from, to);
        QVERIFY2(std::abs(pitch - 1000) < 2, qPrintable(QString::number(pitch)));

        // And the old output is no longer heard.
        sink.clear();
        QVERIFY(playSound(sound("tone.wav"), QStringLiteral("private_speakers"), server.address()));
        QVERIFY2(listenFor(sink, 16000, 0.3), captureState(manager));
        QVERIFY(rms(sink.samples()) < 30);

        // Unplugged again: back to what is now the default.
        m_journal->clear();
        QVERIFY(server.unloadModuleWith(QStringLiteral("sink_name=private_headset")));
        QTRY_VERIFY_WITH_TIMEOUT(m_journal->stages().contains(QStringLiteral("systemDeviceChanged")), 10000);
        QVERIFY(manager.isCapturing());
        sink.clear();
        QVERIFY(playSound(sound("tone.wav"), QStringLiteral("private_speakers"), server.address()));
        QVERIFY2(listenFor(sink, 16000, 0.3), captureState(manager));
        QVERIFY(rms(sink.samples()) > 1000);
        QCoro::waitFor(manager.stop());
        QCOMPARE(m_journal->stages().back(), QStringLiteral("systemStopped"));
    }
};

QTEST_GUILESS_MAIN(SystemAudioCaptureTest)
#include "tst_systemaudiocapture.moc"
