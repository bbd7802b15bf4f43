// GUI-thread cost of one live event taken in by the coordinator (the epoch check, the
// conversation state, the transcript store, the translation store and the question state)
// with a two-hour meeting behind it: 4,800 final fragments at one every 1.5 s. Each event
// is timed on its own; the median and the 99th percentile are reported in microseconds,
// of the thread's processor time (`cpu`) and of the wall clock (`wall`, which also counts
// the time the thread was not running on a shared machine).
//
// Rows: a final fragment with translation off and on (the translation store then keeps
// the lines to translate; its requests wait, since no event loop runs between events), and
// a partial transcript update. The coordinator runs in mock mode in a temporary home.
#include "coordinator/AppCoordinator.h"
#include "core/MockReasoningProvider.h"
#include "stores/TranscriptTranslationStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

using namespace cw;

namespace {

constexpr qint64 meetingFragments = 4800;

const QStringList utterances{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year"),
    QStringLiteral("and the hardest part was keeping the consumers idempotent."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
};

struct Meeting {
    AppCoordinator coordinator{[] {
        AppCoordinator::Options options;
        options.mock = true;
        return options;
    }()};
    QDateTime start = QDateTime::currentDateTimeUtc();
    qint64 next = 0;

    LiveEvent nextFragment(Speaker& speaker)
    {
        const qint64 n = next++;
        speaker = n % 4 == 3 ? Speaker::you : Speaker::them;
        const qint64 at = n * 1500;
        return LiveEvent::transcript(TranscriptFragment{QStringLiteral("item_%1").arg(n, 8, 10, QLatin1Char('0')),
                                                        speaker, utterances[n % utterances.size()], at, at + 1200,
                                                        start.addMSecs(at)});
    }

    explicit Meeting(bool translate)
    {
        if (translate)
            coordinator.translation().start(TranscriptTranslationStore::Language::simplified,
                                            std::make_shared<MockReasoningProvider>(), {});
        Speaker speaker;
        for (qint64 i = 0; i < meetingFragments; ++i) {
            const LiveEvent event = nextFragment(speaker);
            coordinator.receiveMockEvent(event, speaker);
        }
    }
};

double threadMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double wallMicros()
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Samples {
    std::vector<double> cpu;
    std::vector<double> wall;

    template <typename F>
    void time(F&& step)
    {
        const double cpuBegin = threadMicros();
        const double wallBegin = wallMicros();
        step();
        wall.push_back(wallMicros() - wallBegin);
        cpu.push_back(threadMicros() - cpuBegin);
    }

    static void put(benchmark::State& state, std::vector<double>& values, const char* name)
    {
        std::sort(values.begin(), values.end());
        state.counters[std::string(name) + "_median_us"] = values[values.size() / 2];
        state.counters[std::string(name) + "_p99_us"] = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    }

    void report(benchmark::State& state)
    {
        put(state, cpu, "cpu");
        put(state, wall, "wall");
    }
};

void BM_ReceiveFinalFragment(benchmark::State& state)
{
    Meeting meeting(state.range(0) != 0);
    Samples samples;
    for (auto _ : state) {
        Speaker speaker;
        const LiveEvent event = meeting.nextFragment(speaker);
        samples.time([&] { meeting.coordinator.receiveMockEvent(event, speaker); });
    }
    samples.report(state);
}
BENCHMARK(BM_ReceiveFinalFragment)->ArgName("translation")->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_ReceivePartial(benchmark::State& state)
{
    Meeting meeting(false);
    Samples samples;
    qint64 n = 0;
    for (auto _ : state) {
        const LiveEvent event = LiveEvent::partialTranscript(utterances[n++ % utterances.size()]);
        samples.time([&] { meeting.coordinator.receiveMockEvent(event, Speaker::them); });
    }
    samples.report(state);
}
BENCHMARK(BM_ReceivePartial)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Never the real home: settings, sessions and the knowledge folder go to a scratch one.
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QString::fromLatin1(variable)).toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
