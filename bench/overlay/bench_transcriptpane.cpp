// The cost on the GUI thread of the overlay's transcript pane following a live conversation,
// offscreen: one partial update (several arrive a second while someone speaks) and one final
// line arriving, with 50, 100, 200 and 400 finished lines shown (400 is the most the pane keeps).
// Each iteration is the store change, the pane's update and the posted events it leaves
// (layout, and the paint of what it marked dirty).
// Goal: a partial update under 1 ms at 400 lines, and flat from 50 to 400.
#include "../common/OffscreenBenchMain.h"
#include "OverlayBench.h"
#include "stores/TranscriptStore.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>

using namespace cw;

namespace {

const QStringList spoken{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year, and it took a while."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
    QStringLiteral("Every consumer keeps its own offset and the handlers are idempotent."),
};

struct Scene : bench::OverlayScene {
    explicit Scene(int lines) : OverlayScene(lines, spoken) {}
};

// Made on first use and destroyed by main() while the application object still exists (the
// widgets cannot outlive it).
std::map<int, std::unique_ptr<Scene>>& scenes()
{
    static std::map<int, std::unique_ptr<Scene>> made;
    return made;
}

Scene& scene(int lines)
{
    auto& slot = scenes()[lines];
    if (!slot)
        slot = std::make_unique<Scene>(lines);
    return *slot;
}

void BM_PartialUpdate(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    TranscriptStore& transcript = s.coordinator->transcript();
    const QString words = QStringLiteral("and then we split the ledger by region so that each");
    int length = 0;
    for (auto _ : state) {
        // The recogniser's text grows word by word, as it does while someone speaks.
        length = length >= words.size() ? 4 : length + 4;
        transcript.setPartialThem(words.left(length));
        QCoreApplication::sendPostedEvents();
    }
    transcript.setPartialThem({});
    state.counters["lines"] = double(transcript.lines().size());
}

void BM_FinalLine(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    TranscriptStore& transcript = s.coordinator->transcript();
    const qsizetype shown = transcript.lines().size();
    for (auto _ : state) {
        // At 400 lines the oldest leaves as the new one arrives.
        s.say();
        QCoreApplication::sendPostedEvents();
        if (transcript.lines().size() > shown && shown < 400) {
            state.PauseTiming();
            transcript.clear();
            for (int i = 0; i < shown; ++i)
                s.say();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            state.ResumeTiming();
        }
    }
    state.counters["lines"] = double(transcript.lines().size());
}

} // namespace

BENCHMARK(BM_PartialUpdate)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->ArgName("lines")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinalLine)->Arg(50)->Arg(400)->ArgName("lines")->Unit(benchmark::kMicrosecond);

CW_OFFSCREEN_BENCHMARK_MAIN(scenes().clear())
