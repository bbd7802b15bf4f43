// A three-hour call at high speed, in one process: the real
// coordinator (mock services) with the overlay on screen, the settings window opened once on
// the knowledge page and then hidden, and the history window open. The knowledge base holds
// 100 documents and the history 2,000 saved sessions. The script: 3,000 final transcript lines
// with three partial updates before each, and an answer of about 2,000 characters asked after
// every 50th line (60 in all), streamed in 100 deltas while the conversation goes on; at the
// end the session is saved and shows up in the history.
//
// The interface thread's stalls are measured with a heartbeat (bench/common/StallMeter.h): a
// step of the script the benchmark calls itself, and whatever the event loop runs after it
// (timer callbacks and paints included), hold the thread until the next beat. Reports, over
// the whole run (the call, the save and the turns until the history lists the session), the
// longest stall, its 99th percentile, how many stalls passed a frame (16 ms) and the
// resident-memory growth; on their own the longest stall of the session's first answer
// (asked until it ended), the longest before the save, the one that begins the save and the
// longest until its outcome has arrived and the history lists the session. Beside the
// longest stall and the first answer's, the interface thread's own processor time in that
// same stall (on a busy machine a stall can be longer than the work in it), and apart from
// them the most processor time of any one turn and how many turns held over 16 ms of it.
//
// Built twice: `bench_longcall` on the offscreen platform, and `longcall_x11` on xcb, which
// bench_longcall_x11.sh runs under a private X server with a window manager, where the overlay
// and the history are real windows drawn and sent to the server as on a user's desktop.
// Goals: longest turn <= 16 ms (no stall over a frame), growth <= 40 MB.
// Under callgrind (--instr-atstart=no), only the save and the turns until the history lists
// the session are counted: where the end of a call spends the interface thread's time.
#include "../common/SessionSet.h"
#include "../common/LongCall.h"
#include "../common/StallMeter.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "settings/SettingsRules.h"
#include "stores/SessionStore.h"
#include "support/Clock.h"
#include "support/FakeReasoningProvider.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

using namespace cw;

namespace {

using namespace bench::longcall;

constexpr int savedSessions = 2000;
constexpr int documents = 100;

void writeSessions(const QString& folder)
{
    bench::SessionSet set;
    set.sessions = savedSessions;
    set.idPrefix = QStringLiteral("d0000000");
    set.write(folder);
}

void BM_LongCall(benchmark::State& state)
{
    for (auto _ : state) {
        cw::test::TempHome home;
        writeSessions(AppPaths::dataDirectory(true) + QStringLiteral("/sessions"));
        QTemporaryDir knowledge;
        QTemporaryDir files;
        const QList<QUrl> urls =
            writeNotes(files, documents,
                       QStringLiteral("Notes %1 on retries, idempotent consumers and the dead-letter queue.\n\n"
                                      "The billing migration ran both paths side by side for two weeks.\n"));
        AppCoordinator coordinator(streamingOptions(
            answerDeltas(QStringLiteral("\n## Evidence & notes\nThe handbook asks for two referees [S2].")),
            knowledge.path()));
        cw::test::waitFor(coordinator.startupFinished());
        coordinator.setAnswerTimeoutSeconds(24 * 3600);

        auto* overlay = new OverlayWindow();
        OverlayView::install(*overlay, coordinator);
        overlay->reveal();
        AppWindows windows(coordinator, {});
        windows.setOverlay(overlay);

        coordinator.importDocuments(urls);
        QElapsedTimer waited;
        waited.start();
        while (coordinator.isIndexing() && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        windows.openSettings(SettingsPage::knowledge);
        QCoreApplication::processEvents();
        windows.settingsWindow()->hide();
        windows.openHistory();
        // The call begins with the history listed: on a busy machine reading 2,000 sessions can
        // take longer than half a minute, and a list that arrives during the call would be
        // measured as part of it.
        if (!bench::StallMeter::spinUntil([&] { return !coordinator.sessions().isLoading(); }, 600000)) {
            state.SkipWithError("the saved sessions were not listed within ten minutes");
            delete overlay;
            break;
        }
        bench::StallMeter::spin(300);

        const double before = bench::residentMiB();
        bench::StallMeter meter;
        meter.start();
        const auto loop = [] { QCoreApplication::processEvents(); };
        QElapsedTimer wall;
        wall.start();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        int asked = 0;
        size_t firstAsked = 0;
        size_t firstEnded = 0;
        for (int n = 0; n < finalLines; ++n) {
            const Speaker speaker = n % 4 == 3 ? Speaker::you : Speaker::them;
            const QString& text = spoken()[n % spoken().size()];
            for (int p = 1; p <= partialsPerLine; ++p) {
                const LiveEvent partial = LiveEvent::partialTranscript(text.left(text.size() * p / (partialsPerLine + 1)));
                meter.measure([&] { coordinator.receiveMockEvent(partial, speaker); });
                loop();
            }
            // Three seconds of conversation per line: three hours in all.
            const qint64 at = qint64(n) * 3600;
            const LiveEvent final = LiveEvent::transcript(TranscriptFragment{
                QStringLiteral("item_%1").arg(n, 8, 10, QLatin1Char('0')), speaker, text, at, at + 3000, start.addMSecs(at)});
            meter.measure([&] { coordinator.receiveMockEvent(final, speaker); });
            loop();
            if (n % answerEvery == answerEvery - 1) {
                // The previous answer ends first (it streams in real time while the lines
                // arrive faster than speech), so every one of the answers is asked and shown.
                // The wait idles in the event loop, as the program would, while it streams.
                while (coordinator.answerIsRunning())
                    bench::StallMeter::spin(2);
                if (asked == 1)
                    firstEnded = meter.count();
                else if (asked == 0)
                    firstAsked = meter.count();
                meter.measure([&] { coordinator.askText(QStringLiteral("How would you answer question %1?").arg(n)); });
                ++asked;
                loop();
            }
        }
        // The last answer ends, then the session is saved and joins the history.
        while (coordinator.answerIsRunning())
            bench::StallMeter::spin(2);
        // The record is taken on this thread and written on another; the turns until the
        // outcome arrives (and the history lists the session) count like any other. The
        // figures of the whole run take in the call, the save's own call and those turns
        // alike; each of the three is also reported on its own.
        const size_t callEnd = meter.count();
        const size_t firstAnswerEnd = firstEnded ? firstEnded : callEnd;
        CALLGRIND_START_INSTRUMENTATION;
        meter.measure([&] { coordinator.saveSession(); });
        const size_t saveEnd = meter.count();
        const qsizetype listed = coordinator.sessions().sessions().size();
        const bool saved = bench::StallMeter::spinUntil(
            [&] { return !coordinator.isSavingSession() && coordinator.sessions().sessions().size() > listed; }, 120000);
        bench::StallMeter::spin(500); // the history list brought up to date and painted
        CALLGRIND_STOP_INSTRUMENTATION;
        meter.stop();
        if (!saved) {
            state.SkipWithError("the session was not saved and listed within two minutes");
            delete overlay;
            break;
        }
        const size_t end = meter.count();
        const double longest = meter.longestMs();
        const double p99 = meter.percentileMs(99);
        const size_t over = meter.over(16);
        const double longestOwnCpu = meter.longestStallCpuMs();
        const double mostCpu = meter.longestCpuMs();
        const size_t overCpu = meter.overCpu(16);
        const double callLongest = meter.longestMs(0, callEnd);
        const double saveCall = meter.longestMs(callEnd, saveEnd);
        const double saveOutcome = meter.longestMs(saveEnd, end);
        const double callCpu = meter.longestCpuMs(0, callEnd);
        const double saveCallCpu = meter.longestCpuMs(callEnd, saveEnd);
        const double saveOutcomeCpu = meter.longestCpuMs(saveEnd, end);
        const double firstLongest = meter.longestMs(firstAsked, firstAnswerEnd);
        const double firstCpu = meter.longestStallCpuMs(firstAsked, firstAnswerEnd);
        const double grown = bench::residentMiB() - before;

        state.counters["longest_turn_ms"] = longest;
        state.counters["p99_turn_ms"] = p99;
        state.counters["turns_over_16ms"] = double(over);
        state.counters["rss_growth_mib"] = grown;
        state.counters["call_longest_turn_ms"] = callLongest;
        state.counters["save_call_ms"] = saveCall;
        state.counters["save_outcome_turn_ms"] = saveOutcome;
        state.counters["save_outcome_cpu_ms"] = saveOutcomeCpu;
        state.counters["longest_turn_cpu_ms"] = longestOwnCpu;
        state.counters["most_cpu_in_a_turn_ms"] = mostCpu;
        state.counters["turns_over_16ms_cpu"] = double(overCpu);
        state.counters["first_answer_longest_ms"] = firstLongest;
        state.counters["first_answer_cpu_ms"] = firstCpu;
        state.counters["answers"] = asked;
        state.counters["documents"] = double(coordinator.knowledgeDocuments().size());
        state.counters["call_wall_s"] = wall.elapsed() / 1000.0;
        std::printf("longcall (%s), the call and its save: longest_turn_ms=%.1f p99_ms=%.1f over_16ms=%zu "
                    "first_answer_ms=%.1f goal_ms=16 met=%s rss_growth_mib=%.1f goal_mib=40 met=%s (longest before "
                    "the save %.1f ms, the save's call %.1f ms, until listed %.1f ms)\n",
                    qPrintable(QGuiApplication::platformName()), longest, p99, over, firstLongest,
                    longest <= 16 ? "yes" : "no", grown, grown <= 40 ? "yes" : "no", callLongest, saveCall,
                    saveOutcome);
        std::printf("longcall (%s) processor time of the interface thread: longest_turn_cpu_ms=%.1f (in the longest "
                    "turn) most_cpu_ms=%.1f (the most in any one turn) over_16ms_cpu=%zu first_answer_cpu_ms=%.1f "
                    "(in the first answer's longest turn) save_outcome_cpu_ms=%.1f (the most in a turn until listed; "
                    "before the save %.1f ms, the save's call %.1f ms)\n",
                    qPrintable(QGuiApplication::platformName()), longestOwnCpu, mostCpu, overCpu, firstCpu,
                    saveOutcomeCpu, callCpu, saveCallCpu);
        std::fflush(stdout);
        delete overlay;
    }
    state.SetLabel("goals: longest turn <= 16 ms, growth <= 40 MiB");
}
BENCHMARK(BM_LongCall)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
#ifdef CW_LONGCALL_ON_X11
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
