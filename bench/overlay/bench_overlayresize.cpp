// The overlay with a full transcript (400 lines, the most it keeps) on the offscreen platform,
// the real coordinator in mock mode behind it:
// - the user drags its width from 480 to 360 and back, twice, one step of 4 px per frame: each
//   new size arrives from the event loop as the window system delivers it, and the layouts
//   and paints it leads to follow as they would;
// - the user reads the transcript back from the top to the end, a page at a time (the follow
//   switch off), then goes on with the call.
// The interface thread's stalls are measured as a user feels them, by a heartbeat
// (bench/common/StallMeter.h). Reported: the longest stall, its 99th percentile, how many
// passed a frame (16 ms), and memory: what the 400 lines cost the overlay (the heap it holds
// with them beyond the same overlay with none) and what reading them back added. Beside the
// stalls, the interface thread's own processor time per resize step, with 400 lines and with
// none: on a busy machine a stall is longer than the work in it, the processor time is not.
// Goal: no resize step over 16 ms.
#include "../common/OffscreenBenchMain.h"
#include "OverlayBench.h"
#include "../common/StallMeter.h"
#include "coordinator/AppCoordinator.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/OverlayView.h"
#include "stores/TranscriptStore.h"
#include "support/TempHome.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace cw;

namespace {

constexpr int lineCount = 400;
constexpr double goalMs = 16;

const QStringList spoken{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year, and it took a while to get the "
                   "consumers right: every one of them keeps its own offset now."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
    QStringLiteral("Every consumer keeps its own offset and the handlers are idempotent, so a replay is always safe, "
                   "and the dead-letter queue takes what fails three times. We watched it for two weeks before "
                   "switching the old path off."),
    QStringLiteral("Makes sense."),
};

struct Scene : bench::OverlayScene {
    explicit Scene(int lines) : OverlayScene(lines, spoken) {}
    // The transcript's scrolling area, found as a user's tools would find it.
    QAbstractScrollArea* list() const
    {
        return view->transcriptPane()->findChild<QAbstractScrollArea*>(QStringLiteral("transcript-scroll"));
    }
    // The heap the overlay holds beyond what the program held before it was made.
    double viewHeap() const { return bench::liveHeapMiB() - heapBeforeView; }
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Resizes {
    int steps = 0;
    std::vector<double> cpuMs; // per step, sorted
    double median() const { return cpuMs.empty() ? 0 : cpuMs[cpuMs.size() / 2]; }
    double worst() const { return cpuMs.empty() ? 0 : cpuMs.back(); }
};

// Drags the width from 480 to 360 and back, twice, a step of 4 px per frame.
Resizes dragWidth(Scene& scene)
{
    Resizes out;
    for (int round = 0; round < 2; ++round) {
        for (const int direction : {-1, 1}) {
            for (int step = 1; step <= 30; ++step, ++out.steps) {
                const int width = direction < 0 ? 480 - 4 * step : 360 + 4 * step;
                const double before = threadCpuMs();
                QTimer::singleShot(0, scene.view.get(), [&scene, width] { scene.view->resize(width, 900); });
                bench::StallMeter::spin(16);
                out.cpuMs.push_back(threadCpuMs() - before);
            }
        }
    }
    // Work left for idle time is done before the meter stops.
    bench::StallMeter::spin(500);
    std::sort(out.cpuMs.begin(), out.cpuMs.end());
    return out;
}

void report(const char* what, const bench::StallMeter& meter, const QString& extra)
{
    std::printf("%s: longest_turn_ms=%.1f p99_ms=%.1f over_16ms=%zu %s goal_ms=%.0f met=%s\n", what, meter.longestMs(),
                meter.percentileMs(99), meter.over(goalMs), qPrintable(extra), goalMs,
                meter.longestMs() <= goalMs ? "yes" : "no");
    std::fflush(stdout);
}

void BM_ResizeWith400Lines(benchmark::State& state)
{
    for (auto _ : state) {
        // Once before measuring, so the caches any overlay fills (fonts, glyphs, styles) are
        // there for both of the overlays compared.
        { Scene warm(lineCount); }
        // The same overlay without a line first: what the lines cost is the difference.
        double emptyHeap = 0;
        Resizes empty;
        {
            Scene none(0);
            emptyHeap = none.viewHeap();
            empty = dragWidth(none);
        }
        Scene scene(lineCount);
        const double linesHeap = scene.viewHeap() - emptyHeap;
        const double rssBefore = bench::residentMiB();
        bench::StallMeter meter;
        meter.start();
        const Resizes full = dragWidth(scene);
        meter.stop();
        const int steps = full.steps;
        state.counters["steps"] = steps;
        state.counters["lines"] = double(scene.coordinator->transcript().lines().size());
        state.counters["longest_turn_ms"] = meter.longestMs();
        state.counters["p99_ms"] = meter.percentileMs(99);
        state.counters["over_16ms"] = double(meter.over(goalMs));
        state.counters["rss_growth_mib"] = bench::residentMiB() - rssBefore;
        state.counters["lines_heap_mib"] = linesHeap;
        state.counters["cpu_per_step_ms"] = full.median();
        state.counters["cpu_per_step_ms_empty"] = empty.median();
        report("overlay resize, 400 lines", meter,
               QStringLiteral("steps=%1 cpu_per_step_ms=%2 (max %3; without lines %4, max %5) lines_heap_mib=%6 "
                              "rss_growth_mib=%7")
                   .arg(steps)
                   .arg(full.median(), 0, 'f', 2)
                   .arg(full.worst(), 0, 'f', 1)
                   .arg(empty.median(), 0, 'f', 2)
                   .arg(empty.worst(), 0, 'f', 1)
                   .arg(linesHeap, 0, 'f', 2)
                   .arg(bench::residentMiB() - rssBefore, 0, 'f', 1));
    }
    state.SetLabel("goal: every resize step <= 16 ms");
}

void BM_ReadBack400Lines(benchmark::State& state)
{
    for (auto _ : state) {
        Scene scene(lineCount);
        QAbstractScrollArea* list = scene.list();
        scene.view->transcriptPane()->setFollowTranscript(false);
        bench::StallMeter::spin(50);
        const double heapBefore = bench::liveHeapMiB();
        bench::StallMeter meter;
        meter.start();
        QScrollBar* bar = list->verticalScrollBar();
        QTimer::singleShot(0, list, [bar] { bar->setValue(0); });
        bench::StallMeter::spin(16);
        int pages = 0;
        while (bar->value() < bar->maximum() && pages < 5000) {
            QTimer::singleShot(0, list, [bar] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); });
            bench::StallMeter::spin(16);
            ++pages;
        }
        // The call goes on: lines arrive below while the user stays where they are.
        for (int n = 0; n < 20; ++n) {
            QTimer::singleShot(0, list, [&scene] { scene.say(); });
            bench::StallMeter::spin(16);
        }
        meter.stop();
        const double grown = bench::liveHeapMiB() - heapBefore;
        state.counters["pages"] = pages;
        state.counters["longest_turn_ms"] = meter.longestMs();
        state.counters["p99_ms"] = meter.percentileMs(99);
        state.counters["heap_growth_mib"] = grown;
        report("overlay read back, 400 lines", meter,
               QStringLiteral("pages=%1 heap_growth_after_reading_mib=%2").arg(pages).arg(grown, 0, 'f', 2));
    }
}

} // namespace

BENCHMARK(BM_ResizeWith400Lines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBack400Lines)->Iterations(1)->Unit(benchmark::kMillisecond);

CW_OFFSCREEN_BENCHMARK_MAIN()
