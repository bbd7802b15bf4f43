// What the program keeps after a three-hour call, in one process on the offscreen platform:
// the real coordinator (mock services) with the overlay on screen and 2,000 saved sessions,
// idle once its folder has been read; then 3,000 final transcript lines with three partial
// updates before each and an answer of about 2,000 characters after every 50th line, the
// session saved as when listening stops, and 10 s of nothing. Reports the resident set then
// against the idle one before the call (goal: back within 5 MiB), the program's own part of
// it (anonymous memory, without the pages of libraries and fonts the call read for the first
// time), and how much of the heap is in use, so the figure can be read: what the overlay still
// shows of the call (its transcript and answers, until the next call begins) is in use. The
// first run is the program's first call; the later ones find those pages read already.
#include "../common/OffscreenBenchMain.h"
#include "../common/SessionSet.h"
#include "../common/LongCall.h"
#include "../common/StallMeter.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "stores/SessionStore.h"
#include "support/Clock.h"
#include "support/FakeReasoningProvider.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>

using namespace cw;

namespace {

using namespace bench::longcall;

constexpr double goalMiB = 5;

double anonymousMiB()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Anonymous:"))
            return line.mid(10).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void BM_AfterACall(benchmark::State& state)
{
    for (auto _ : state) {
        cw::test::TempHome home;
        bench::SessionSet set;
        set.idPrefix = QStringLiteral("ca11a000");
        set.write(AppPaths::dataDirectory(true) + QStringLiteral("/sessions"));
        QTemporaryDir knowledge;

        AppCoordinator coordinator(streamingOptions(answerDeltas(), knowledge.path()));
        cw::test::waitFor(coordinator.startupFinished());
        coordinator.setAnswerTimeoutSeconds(24 * 3600);
        auto* overlay = new OverlayWindow();
        OverlayView::install(*overlay, coordinator);
        overlay->reveal();
        bench::StallMeter::spinUntil([&] { return !coordinator.sessions().isLoading(); }, 120000);
        bench::StallMeter::spin(10000);
        const double idle = bench::residentMiB();
        const double idleAnonymous = anonymousMiB();
        const double idleHeap = bench::liveHeapMiB();

        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int n = 0; n < finalLines; ++n) {
            const Speaker speaker = n % 4 == 3 ? Speaker::you : Speaker::them;
            const QString& text = spoken()[n % spoken().size()];
            for (int p = 1; p <= partialsPerLine; ++p) {
                coordinator.receiveMockEvent(
                    LiveEvent::partialTranscript(text.left(text.size() * p / (partialsPerLine + 1))), speaker);
                QCoreApplication::processEvents();
            }
            const qint64 at = qint64(n) * 3600;
            coordinator.receiveMockEvent(
                LiveEvent::transcript(TranscriptFragment{QStringLiteral("item_%1").arg(n, 8, 10, QLatin1Char('0')),
                                                         speaker, text, at, at + 3000, start.addMSecs(at)}),
                speaker);
            QCoreApplication::processEvents();
            if (n % answerEvery == answerEvery - 1) {
                while (coordinator.answerIsRunning())
                    bench::StallMeter::spin(2);
                coordinator.askText(QStringLiteral("How would you answer question %1?").arg(n));
            }
        }
        while (coordinator.answerIsRunning())
            bench::StallMeter::spin(2);
        const double during = bench::residentMiB();
        const qsizetype listed = coordinator.sessions().sessions().size();
        coordinator.saveSession();
        bench::StallMeter::spinUntil([&] {
            return !coordinator.isSavingSession() && coordinator.sessions().sessions().size() > listed;
        });
        bench::StallMeter::spin(10000);
        const double after = bench::residentMiB();
        const double afterAnonymous = anonymousMiB();
        const double afterHeap = bench::liveHeapMiB();

        state.counters["idle_mib"] = idle;
        state.counters["call_mib"] = during;
        state.counters["after_mib"] = after;
        state.counters["kept_mib"] = after - idle;
        state.counters["kept_anonymous_mib"] = afterAnonymous - idleAnonymous;
        state.counters["heap_in_use_growth_mib"] = afterHeap - idleHeap;
        std::printf("after a three-hour call: resident %.1f MiB idle, %.1f at the end of the call, %.1f 10 s after "
                    "the save: kept_mib=%.1f goal_mib=%.0f met=%s\n",
                    idle, during, after, after - idle, goalMiB, after - idle <= goalMiB ? "yes" : "no");
        std::printf("after a three-hour call: of that the program's own (anonymous) memory %.1f MiB; heap in use "
                    "%.1f -> %.1f MiB (+%.1f: the call the overlay still shows)\n",
                    afterAnonymous - idleAnonymous, idleHeap, afterHeap, afterHeap - idleHeap);
        delete overlay;
    }
    state.SetLabel("goal: within 5 MiB of idle after the call");
}
BENCHMARK(BM_AfterACall)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

CW_OFFSCREEN_BENCHMARK_MAIN()
