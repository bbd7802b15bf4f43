// A capture manager destroyed while its start waits on the audio server: the start's stream
// must not outlive it, nor call into what died with it. Built with AddressSanitizer, so
// that any such call is a reported use after free rather than silent luck.

#include "AudioTestSupport.h"
#include "FakeAudioServer.h"

#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "support/PrivatePulseServer.h"
#include "support/Services.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTest>

#include <chrono>
#include <thread>

using namespace cw;
using namespace cw::test;

namespace {

// What a receiver keeps; plain memory, so that a late call writing to it is caught.
struct Received {
    qsizetype bytes = 0;
};

bool waitWithoutEvents(const std::function<bool()>& done)
{
    for (int n = 0; n < 500 && !done(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

class CaptureStartTeardownTest : public QObject {
    Q_OBJECT
    TempHome m_home;
    JournalRecorder m_journal;

private Q_SLOTS:
    void managerDestroyedWhileItsStreamOpens_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::newRow("system audio") << false;
        QTest::newRow("microphone") << true;
    }

    void managerDestroyedWhileItsStreamOpens()
    {
        QFETCH(bool, microphone);
        auto server = std::make_shared<FakeAudioServer>();
        auto sink = std::make_unique<Received>();
        std::unique_ptr<CaptureManagerBase> manager;
        if (microphone)
            manager = std::make_unique<MicCaptureManager>(server->connector());
        else
            manager = std::make_unique<AudioCaptureManager>(server->connector());
        manager->setOnPCM16([receiver = sink.get()](const QByteArray& pcm) { receiver->bytes += pcm.size(); });
        server->hold(QStringLiteral("record"));
        // Never resumed: the application is going away.
        QCoro::Task<> starting = microphone ? static_cast<MicCaptureManager&>(*manager).start()
                                            : static_cast<AudioCaptureManager&>(*manager).start();
        QTRY_VERIFY(server->reached(QStringLiteral("record")));
        manager.reset();
        sink.reset();
        server->release(QStringLiteral("record"));
        QVERIFY(waitWithoutEvents([&] { return server->recordsDone() == 1; }));

        // Audio and notices arriving for whatever the start left behind reach nobody.
        if (const auto handlers = server->streamHandlers(0); handlers.onFrames) {
            const std::vector<float> frames(4800 * 2, 0.25f); // enough for either device
            std::thread([&] {
                handlers.onFrames(frames.data(), 4800);
                handlers.onNotice({AudioStreamNotice::Kind::failed, {QStringLiteral("pulse"), 1, QStringLiteral("x")}});
            }).join();
        }
        QTest::qWait(20);
        QCOMPARE(server->runningStreams(), 0);
    }

    // The same against the real server: the start is cut off wherever it is.
    void managerDestroyedRightAfterStartingOnTheServer()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        for (int delayMs : {0, 1, 3, 10, 30}) {
            for (const bool microphone : {false, true}) {
                auto sink = std::make_unique<Received>();
                std::unique_ptr<CaptureManagerBase> manager;
                if (microphone)
                    manager = std::make_unique<MicCaptureManager>();
                else
                    manager = std::make_unique<AudioCaptureManager>();
                manager->setOnPCM16([receiver = sink.get()](const QByteArray& pcm) { receiver->bytes += pcm.size(); });
                QCoro::Task<> starting = microphone ? static_cast<MicCaptureManager&>(*manager).start()
                                                    : static_cast<AudioCaptureManager&>(*manager).start();
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                manager.reset();
                sink.reset();
            }
        }
        // Whatever the audio thread still had queued finds nothing to call.
        QTest::qWait(300);
    }
};

QTEST_GUILESS_MAIN(CaptureStartTeardownTest)
#include "tst_capturestartteardown.moc"
