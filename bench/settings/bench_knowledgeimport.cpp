// A user imports 100 documents while the settings window shows the Knowledge page: the real
// coordinator (mock embedding) indexes them one after the other, and the page follows every
// report (the batch starting, each document appearing and finishing, the progress, the batch
// ending). The interface thread's stalls are measured as a user feels them, by a heartbeat
// (bench/common/StallMeter.h), from the import's start until the batch has ended and the page
// has caught up.
// Reports the longest stall, its 99th percentile, how many stalls passed a frame (16 ms), the
// import's wall time and the memory the program holds before and after.
// Goal: no turn over 16 ms.
#include "../common/OffscreenBenchMain.h"
#include "../common/StallMeter.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "settings/KnowledgePage.h"
#include "settings/SettingsRules.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace cw;

namespace {

constexpr int documents = 100;
constexpr double goalMs = 16;

void BM_ImportWithPageShown(benchmark::State& state)
{
    for (auto _ : state) {
        cw::test::TempHome home;
        QTemporaryDir knowledge;
        QTemporaryDir files;
        QList<QUrl> urls;
        for (int i = 0; i < documents; ++i) {
            const QString path = files.filePath(QStringLiteral("Interview notes %1.md").arg(i, 3, 10, QLatin1Char('0')));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                QString text = QStringLiteral("# Notes %1\n\n").arg(i);
                for (int p = 0; p < 6; ++p)
                    text += QStringLiteral("Retries stay safe because every consumer keeps its own offset and the "
                                           "handlers are idempotent; the billing migration ran both paths side by "
                                           "side for two weeks before the old one was switched off (%1).\n\n")
                                .arg(p);
                file.write(text.toUtf8());
            }
            urls.append(QUrl::fromLocalFile(path));
        }

        AppCoordinator::Options options;
        options.mock = true;
        options.mockKnowledgeDirectory = knowledge.path();
        AppCoordinator coordinator(options);
        cw::test::waitFor(coordinator.startupFinished());
        // The page is live, as it is for a user who can import: the cloud embedding (mock
        // here) has passed its check.
        coordinator.updateSettings([](AppSettings& s) { s.embeddingService = EmbeddingService::openAI; });
        cw::test::waitFor(coordinator.verifyEmbeddingIfNeeded());
        bench::StallMeter::spinUntil([&] { return coordinator.embeddingVerification().isReady(); }, 10000);
        AppWindows windows(coordinator, {});
        windows.openSettings(SettingsPage::knowledge);
        bench::StallMeter::spin(300);
        auto* page = windows.settingsWindow()->findChild<KnowledgePage*>();
        const bool shown = page && page->isVisible();
        // Whether the page shows its content live, or greyed while the embedding is unverified.
        const QWidget* content = page ? page->findChild<QWidget*>(QStringLiteral("knowledge-content")) : nullptr;
        const bool configured = content && content->isEnabled();

        const double rssBefore = bench::residentMiB();
        const double heapBefore = bench::liveHeapMiB();
        bench::StallMeter meter;
        QElapsedTimer wall;
        wall.start();
        meter.start();
        // As a drop on the page does: the command, from the event loop.
        QTimer::singleShot(0, &coordinator, [&] { coordinator.importDocuments(urls); });
        bench::StallMeter::spin(20);
        bench::StallMeter::spinUntil([&] { return !coordinator.isIndexing(); }, 300000);
        bench::StallMeter::spin(200);
        meter.stop();
        const double seconds = wall.elapsed() / 1000.0;

        const int listed = int(coordinator.knowledgeDocuments().size());
        state.counters["documents"] = listed;
        state.counters["longest_turn_ms"] = meter.longestMs();
        state.counters["p99_ms"] = meter.percentileMs(99);
        state.counters["over_16ms"] = double(meter.over(goalMs));
        state.counters["import_s"] = seconds;
        state.counters["rss_mib"] = bench::residentMiB();
        state.counters["rss_growth_mib"] = bench::residentMiB() - rssBefore;
        state.counters["heap_growth_mib"] = bench::liveHeapMiB() - heapBefore;
        std::printf("knowledge import: documents=%d page_shown=%s configured=%s longest_turn_ms=%.1f p99_ms=%.1f "
                    "over_16ms=%zu import_s=%.2f rss_growth_mib=%.1f goal_ms=%.0f met=%s\n",
                    listed, shown ? "yes" : "no", configured ? "yes" : "no",
                    meter.longestMs(), meter.percentileMs(99), meter.over(goalMs), seconds,
                    bench::residentMiB() - rssBefore, goalMs, meter.longestMs() <= goalMs ? "yes" : "no");
        std::fflush(stdout);
    }
    state.SetLabel("goal: no turn over 16 ms");
}
BENCHMARK(BM_ImportWithPageShown)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

CW_OFFSCREEN_BENCHMARK_MAIN()
