// How long captured audio takes to reach the capture callback. A private PulseAudio
// server plays short bursts through a low-latency playback stream into a null sink; the
// time from when the server will render a burst (write time plus the playback stream's
// reported latency) to the callback that carries it is the capture latency. It includes
// waiting for a capture buffer to fill (20 ms for system audio, 2048 frames for the
// microphone), the hop through the server's monitor or remap source, and the queued hand-off
// from the audio thread to the GUI thread, where the callback runs. The server hands
// a block to the monitor when it renders it, which can be before the playback stream's
// reported latency has passed, so "write_to_callback_ms" (from writing the burst, including
// the playback queue) is the upper bound to quote.
#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "support/PrivatePulseServer.h"

#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>

#include <QCoreApplication>
#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Plays silence continuously and, on request, one loud burst.
class Player {
public:
    Player(const QString& address, const char* device)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, 48000, 1};
        pa_buffer_attr attributes;
        attributes.maxlength = quint32(-1);
        attributes.tlength = quint32(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
        attributes.prebuf = quint32(-1);
        attributes.minreq = quint32(-1);
        attributes.fragsize = quint32(-1);
        const QByteArray server = address.toUtf8();
        int error = 0;
        m_stream = pa_simple_new(server.constData(), "bench", PA_STREAM_PLAYBACK, device, "latency probe", &spec,
                                 nullptr, &attributes, &error);
        if (m_stream)
            m_thread = std::thread([this] { run(); });
    }
    ~Player()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_stream)
            pa_simple_free(m_stream);
    }
    bool ok() const { return m_stream != nullptr; }

    void requestBurst() { m_burstRequested = true; }
    // When the server will render the burst, and when it was written.
    qint64 renderAt() const { return m_renderAt; }
    qint64 writtenAt() const { return m_writtenAt; }

private:
    void run()
    {
        constexpr int chunk = 240; // 5 ms
        const std::vector<qint16> silence(chunk, 0);
        std::vector<qint16> burst(chunk);
        for (int n = 0; n < chunk; ++n)
            burst[std::size_t(n)] = n % 8 < 4 ? 16000 : -16000;
        while (m_running) {
            const bool loud = m_burstRequested.exchange(false);
            if (loud) {
                int error = 0;
                const pa_usec_t queued = pa_simple_get_latency(m_stream, &error);
                const qint64 now = nowNs();
                m_writtenAt = now;
                m_renderAt = now + qint64(queued) * 1000;
            }
            int error = 0;
            if (pa_simple_write(m_stream, loud ? burst.data() : silence.data(), chunk * sizeof(qint16), &error) < 0)
                return;
        }
    }

    pa_simple* m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_burstRequested{false};
    std::atomic<qint64> m_renderAt{0};
    std::atomic<qint64> m_writtenAt{0};
};

struct Probe {
    std::atomic<bool> armed{false};
    std::atomic<qint64> heardAt{0};

    void hear(const QByteArray& pcm)
    {
        if (!armed || heardAt)
            return;
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        for (qsizetype n = 0; n < pcm.size() / 2; ++n) {
            if (std::abs(int(samples[n])) > 8000) {
                heardAt = nowNs();
                return;
            }
        }
    }
};

// Measures one burst after another; the manual time of an iteration is its latency.
template <typename Manager>
void measure(benchmark::State& state, const char* sink)
{
    cw::test::PrivatePulseServer server;
    if (!server.start()) {
        state.SkipWithError(qPrintable(QStringLiteral("no audio server: ") + server.error()));
        return;
    }
    Probe probe;
    Manager manager(cw::audioServerConnector(server.address()));
    manager.setOnPCM16([&probe](const QByteArray& pcm) { probe.hear(pcm); });
    manager.configure(16000);
    QCoro::waitFor(manager.start());
    if (!manager.isCapturing()) {
        state.SkipWithError(qPrintable(manager.lastErrorText()));
        return;
    }
    Player player(server.address(), sink);
    if (!player.ok()) {
        state.SkipWithError("cannot play into the null sink");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let both streams settle
    QCoreApplication::sendPostedEvents();
    double worst = 0, worstEndToEnd = 0, endToEnd = 0, queued = 0;
    for (auto _ : state) {
        // What arrived meanwhile (the last burst's tail) is heard before the probe is armed.
        QCoreApplication::sendPostedEvents();
        probe.heardAt = 0;
        probe.armed = true;
        player.requestBurst();
        const qint64 deadline = nowNs() + qint64(2e9);
        // The capture hands its audio to this (the GUI) thread through its event queue.
        while (!probe.heardAt && nowNs() < deadline) {
            QCoreApplication::sendPostedEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        probe.armed = false;
        if (!probe.heardAt) {
            state.SkipWithError("a burst never arrived");
            break;
        }
        const double latency = double(probe.heardAt - player.renderAt()) / 1e9;
        state.SetIterationTime(std::max(latency, 0.0));
        worst = std::max(worst, latency);
        const double written = double(probe.heardAt - player.writtenAt()) / 1e9;
        endToEnd += written;
        worstEndToEnd = std::max(worstEndToEnd, written);
        queued += double(player.renderAt() - player.writtenAt()) / 1e9;
        // Let the burst's tail pass before the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["play_queue_ms"] = queued / n * 1e3;
    state.counters["write_to_callback_ms"] = endToEnd / n * 1e3;
    state.counters["worst_write_to_callback_ms"] = worstEndToEnd * 1e3;
    if constexpr (std::is_same_v<Manager, cw::AudioCaptureManager>)
        QCoro::waitFor(manager.stop());
    else
        manager.stop();
}

void BM_SystemAudioCaptureLatency(benchmark::State& state) { measure<cw::AudioCaptureManager>(state, "private_speakers"); }
void BM_MicrophoneCaptureLatency(benchmark::State& state) { measure<cw::MicCaptureManager>(state, "private_mic_feed"); }

} // namespace

BENCHMARK(BM_SystemAudioCaptureLatency)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MicrophoneCaptureLatency)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
