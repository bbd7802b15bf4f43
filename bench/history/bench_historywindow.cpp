// The history window with the history of a user who records every meeting (2,000 saved
// sessions of 200 lines, bench/common/SessionSet.h), on the offscreen platform, as the user
// drives it: the folder read when the program starts, the window opened, a search typed, and
// a three-hour call saved while the window shows the list. The interface thread's stalls are
// measured with a heartbeat (bench/common/StallMeter.h), so timer callbacks and paints count.
// Each reports its longest stall and 99th percentile against the goal of one frame (16 ms),
// and the memory it takes.
#include "../common/OffscreenBenchMain.h"
#include "../common/SessionSet.h"
#include "../common/StallMeter.h"
#include "history/HistoryBrowser.h"
#include "stores/SessionStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace cw;

namespace {

constexpr double goalMs = 16;

const QString& folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString sessions = dir.path() + QStringLiteral("/sessions");
        bench::SessionSet().write(sessions);
        return sessions;
    }();
    return path;
}

void report(benchmark::State& state, const char* what, const bench::StallMeter& meter)
{
    state.counters["longest_turn_ms"] = meter.longestMs();
    state.counters["p99_turn_ms"] = meter.percentileMs(99);
    state.counters["turns_over_16ms"] = double(meter.over(goalMs));
    state.counters["rss_mib"] = bench::residentMiB();
    std::printf("%s: longest_turn_ms=%.1f p99_ms=%.1f goal_ms=%.0f met=%s rss_mib=%.1f\n", what, meter.longestMs(),
                meter.percentileMs(99), goalMs, meter.longestMs() <= goalMs ? "yes" : "no", bench::residentMiB());
}

std::unique_ptr<HistoryBrowser> makeBrowser(SessionStore& store)
{
    auto browser = std::make_unique<HistoryBrowser>(&store, AppLanguage::english, nullptr, nullptr, QStringList{});
    browser->resize(720, 460);
    return browser;
}

bool settled(const HistoryBrowser& browser) { return !browser.isSearching() && !browser.isLoadingRecord(); }

// The program starts: the store reads the folder while the interface goes on. What the list
// keeps of 2,000 sessions is the memory a long history costs for as long as the program runs.
void BM_ReadFolder(benchmark::State& state)
{
    const QString& sessions = folder();
    for (auto _ : state) {
        const double heapBefore = bench::liveHeapMiB();
        bench::StallMeter meter;
        meter.start();
        QElapsedTimer wall;
        wall.start();
        auto store = std::make_unique<SessionStore>(sessions);
        meter.measure([] {});
        bench::StallMeter::spinUntil([&] { return !store->isLoading(); }, 120000);
        const double readMs = double(wall.elapsed());
        meter.stop();
        state.counters["read_ms"] = readMs;
        state.counters["sessions"] = double(store->sessions().size());
        state.counters["list_heap_mib"] = bench::liveHeapMiB() - heapBefore;
        report(state, "read the folder", meter);
        std::printf("read the folder: %lld sessions listed in %.0f ms off the interface thread, the list holds "
                    "%.1f MiB\n",
                    qlonglong(store->sessions().size()), readMs, bench::liveHeapMiB() - heapBefore);
    }
}
BENCHMARK(BM_ReadFolder)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening the window: built, shown, painted, the newest session's record read and shown.
void BM_OpenWindow(benchmark::State& state)
{
    SessionStore store(folder());
    store.finishLoading();
    for (auto _ : state) {
        const double before = bench::residentMiB();
        bench::StallMeter meter;
        meter.start();
        std::unique_ptr<HistoryBrowser> browser;
        meter.measure([&] {
            browser = makeBrowser(store);
            browser->show();
        });
        bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); });
        bench::StallMeter::spin(500);
        meter.stop();
        state.counters["rss_growth_mib"] = bench::residentMiB() - before;
        report(state, "open the window", meter);
        state.PauseTiming();
        browser.reset();
        bench::StallMeter::spin(50);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

// The window opened right at the start, while the folder is still being read.
void BM_OpenWindowWhileReading(benchmark::State& state)
{
    for (auto _ : state) {
        bench::StallMeter meter;
        meter.start();
        QElapsedTimer wall;
        wall.start();
        std::unique_ptr<SessionStore> store;
        std::unique_ptr<HistoryBrowser> browser;
        meter.measure([&] {
            store = std::make_unique<SessionStore>(folder());
            browser = makeBrowser(*store);
            browser->show();
        });
        bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); }, 120000);
        state.counters["listed_ms"] = double(wall.elapsed());
        bench::StallMeter::spin(300);
        meter.stop();
        report(state, "open the window while the folder is read", meter);
    }
}
BENCHMARK(BM_OpenWindowWhileReading)->Iterations(1)->Unit(benchmark::kMillisecond);

// Typing a search of two words at a brisk pace (a key every 120 ms) and clearing it; each
// keystroke's result comes from the store's search off the interface thread.
void BM_Search(benchmark::State& state)
{
    SessionStore store(folder());
    store.finishLoading();
    auto browser = makeBrowser(store);
    browser->show();
    bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); });
    auto* field = browser->findChild<QLineEdit*>(QStringLiteral("history-search"));
    const QString typed = QStringLiteral("idempotent rollback");
    for (auto _ : state) {
        bench::StallMeter meter;
        meter.start();
        double answerMs = 0;
        for (qsizetype at = 0; at < typed.size(); ++at) {
            const QString c(typed[at]);
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, c));
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, c));
            QElapsedTimer answered;
            answered.start();
            // The key reaches the field through the loop; its search is under way from then on.
            bench::StallMeter::spinUntil([&] { return field->text() == typed.left(at + 1) && settled(*browser); });
            answerMs = std::max(answerMs, double(answered.elapsed()));
            bench::StallMeter::spin(std::max(0, 120 - int(answered.elapsed())));
        }
        const qsizetype found = browser->filtered().size();
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier));
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
        bench::StallMeter::spin(300);
        meter.stop();
        state.counters["matches"] = double(found);
        state.counters["slowest_result_ms"] = answerMs;
        report(state, "type a search", meter);
        std::printf("type a search: %lld of %lld sessions match \"%s\"; the slowest keystroke's result came after "
                    "%.0f ms\n",
                    qlonglong(found), qlonglong(store.sessions().size()), qPrintable(typed), answerMs);
    }
}
BENCHMARK(BM_Search)->Iterations(2)->Unit(benchmark::kMillisecond);

// A three-hour call (3,000 lines) saved while the window shows the 2,000 sessions: from the
// save to the session listed at the top and painted.
void BM_NewSessionArrives(benchmark::State& state)
{
    SessionStore store(folder());
    store.finishLoading();
    auto browser = makeBrowser(store);
    browser->show();
    bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); });
    bench::SessionSet call;
    call.lines = 3000;
    call.answers = 60;
    call.idPrefix = QStringLiteral("ca110000");
    call.newestSecondsAgo = 60;
    const SessionRecord record = call.session(0);
    for (auto _ : state) {
        bench::StallMeter meter;
        meter.start();
        const qsizetype listed = store.sessions().size();
        meter.measure([&] { store.saveInBackground(record, {}); });
        bench::StallMeter::spinUntil([&] { return store.sessions().size() > listed; });
        bench::StallMeter::spin(300);
        meter.stop();
        report(state, "a saved call arrives", meter);
        state.PauseTiming();
        store.deleteSession(record.id);
        bench::StallMeter::spin(100);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewSessionArrives)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

CW_OFFSCREEN_BENCHMARK_MAIN()
