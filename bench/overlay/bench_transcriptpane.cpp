// The cost on the GUI thread of the overlay's transcript pane following a live conversation,
// offscreen: one partial update (several arrive a second while someone speaks) and one final
// line arriving, with 50, 100, 200 and 400 finished lines shown (400 is the most the pane keeps).
// Each iteration is the store change, the pane's update and the posted events it leaves
// (layout, and the paint of what it marked dirty).
// Goal: a partial update under 1 ms at 400 lines, and flat from 50 to 400.
#include "../common/OffscreenBenchMain.h"
#include "coordinator/AppCoordinator.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/OverlayView.h"
#include "stores/TranscriptStore.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>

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

void settle(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents();
}

TranscriptFragment fragmentAt(int n)
{
    // Far enough apart that every fragment is a line of its own.
    const qint64 start = qint64(n) * 10000;
    return TranscriptFragment{QStringLiteral("f%1").arg(n), n % 3 == 2 ? Speaker::you : Speaker::them,
                              spoken[n % spoken.size()], start, start + 2000, QDateTime::currentDateTimeUtc()};
}

struct Scene {
    cw::test::TempHome home;
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<OverlayView> view;
    int next = 0;

    explicit Scene(int lines)
    {
        AppCoordinator::Options options;
        options.mock = true;
        coordinator = std::make_unique<AppCoordinator>(options);
        cw::test::waitFor(coordinator->startupFinished());
        view = std::make_unique<OverlayView>(*coordinator, coordinator->settingsDefaults());
        view->resize(480, 900);
        view->show();
        TranscriptStore& transcript = coordinator->transcript();
        for (; next < lines; ++next)
            transcript.ingest(fragmentAt(next));
        settle();
    }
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
        transcript.ingest(fragmentAt(s.next++));
        QCoreApplication::sendPostedEvents();
        if (transcript.lines().size() > shown && shown < 400) {
            state.PauseTiming();
            transcript.clear();
            for (int i = 0; i < shown; ++i)
                transcript.ingest(fragmentAt(s.next++));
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
