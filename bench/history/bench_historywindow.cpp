// The history window with the history of a user who records every meeting (2,000 saved
// sessions of 200 lines, bench/common/SessionSet.h), on the offscreen platform, as the user
// drives it: the folder read when the program starts, the window opened, a search typed, a
// very long text pasted into the search, sessions deleted one after another, and a three-hour
// call saved while the window shows the list. The interface thread's stalls are
// measured with a heartbeat (bench/common/StallMeter.h), so timer callbacks and paints count.
// Each reports its longest stall and 99th percentile against the goal of one frame (16 ms),
// and the memory it takes.
#include "../common/BareQtWindow.h"
#include "../common/SessionSet.h"
#include "../common/StallMeter.h"
#include "history/HistoryBrowser.h"
#include "stores/SessionStore.h"
#include "ui/AppStyle.h"
#include "ui/Icons.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>
#include <memory>

using namespace cw;

namespace {

constexpr double goalMs = 16;
// How long an opening is left to settle (mapping, layout, paint) once it has what it shows.
constexpr int bareSettleMs = 500;

// The history, written once per run; or once for several runs into
// $CUEWRIGHT_BENCH_SESSIONS_DIR (bench_historywindow_x11.sh), which is kept as it is found when
// it holds sessions already: writing 2,000 sessions takes longer than the benchmarks.
const QString& folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString shared = qEnvironmentVariable("CUEWRIGHT_BENCH_SESSIONS_DIR");
        const QString sessions = shared.isEmpty() ? dir.path() + QStringLiteral("/sessions") : shared;
        if (shared.isEmpty() || QDir(sessions).isEmpty())
            bench::SessionSet().write(sessions);
        return sessions;
    }();
    return path;
}

void report(benchmark::State& state, const char* what, const bench::StallMeter& meter)
{
    state.counters["longest_turn_ms"] = meter.longestMs();
    state.counters["longest_turn_cpu_ms"] = meter.longestCpuMs();
    state.counters["p99_turn_ms"] = meter.percentileMs(99);
    state.counters["turns_over_16ms"] = double(meter.over(goalMs));
    state.counters["rss_mib"] = bench::residentMiB();
    std::printf("history (%s) %s: longest_turn_ms=%.1f longest_cpu_ms=%.1f p99_ms=%.1f over_16ms=%zu goal_ms=%.0f "
                "met=%s rss_mib=%.1f\n",
                qPrintable(QGuiApplication::platformName()), what, meter.longestMs(), meter.longestCpuMs(),
                meter.percentileMs(99), meter.over(goalMs), goalMs, meter.longestMs() <= goalMs ? "yes" : "no",
                bench::residentMiB());
    std::fflush(stdout);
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

// Opening the window: built, shown, painted, the newest session's record read and shown. The
// first opening of a run is the one the user waits for longest (the window's own styles, icons
// and fonts are loaded then) and is reported on its own. Before it, as in the program, another
// window is already on screen (the panel shows from the start): what any first window costs
// (the font database, the style, the drawing of symbols) is paid by then.
void BM_OpenWindow(benchmark::State& state)
{
    SessionStore store(folder());
    store.finishLoading();
    {
        QWidget panel;
        auto* column = new QVBoxLayout(&panel);
        column->addWidget(new QLabel(QStringLiteral("Listening")));
        column->addWidget(new QLineEdit(QStringLiteral("Ask a question")));
        column->addWidget(new QPushButton(Icons::icon(QStringLiteral("xmark")), QStringLiteral("Start")));
        auto* symbol = new QLabel;
        symbol->setPixmap(Icons::tinted(QStringLiteral("arrow.down"), 12, Qt::black));
        column->addWidget(symbol);
        panel.show();
        bench::StallMeter::spin(200);
    }
    // Qt's own floor in this run: a window of plain Qt widgets of the same kind and size opened
    // the first time, in a process of its own (this program again, with --bare), measured as
    // the history window is (bench/common/BareQtWindow.h).
    const std::optional<bench::Opening> bare = bench::openInOwnProcess(QStringLiteral("--bare"));
    if (!bare) {
        state.SkipWithError("the bare window's process failed");
        return;
    }
    std::printf("history (%s) a bare Qt window of the same kind, first opening: longest_turn_ms=%.1f "
                "longest_cpu_ms=%.1f over_16ms=%zu\n",
                qPrintable(QGuiApplication::platformName()), bare->longestMs, bare->cpuMs, bare->overFrame);
    // As in the program, the window is made once and closed (hidden) and shown again after.
    std::unique_ptr<HistoryBrowser> browser;
    bool first = true;
    for (auto _ : state) {
        const double before = bench::residentMiB();
        const double cpuBefore = bench::threadCpuMs();
        bench::StallMeter meter;
        meter.start();
        meter.measure([&] {
            if (!browser)
                browser = makeBrowser(store);
            browser->show();
            browser->raise();
            browser->activateWindow();
        });
        bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); });
        bench::StallMeter::spin(bareSettleMs);
        meter.stop();
        const double cpuMs = bench::threadCpuMs() - cpuBefore;
        state.counters["rss_growth_mib"] = bench::residentMiB() - before;
        if (first)
            state.counters["first_open_longest_turn_ms"] = meter.longestMs();
        report(state, first ? "open the window the first time in a run" : "open the window again", meter);
        if (first) {
            // The longest stalls, and the interface thread's processor time over each whole opening.
            std::printf("history (%s) first opening over the bare Qt window's: stall_ratio=%.2f cpu_ratio=%.2f "
                        "first_open_total_cpu_ms=%.1f bare_first_open_total_cpu_ms=%.1f\n",
                        qPrintable(QGuiApplication::platformName()), meter.longestMs() / std::max(bare->longestMs, 0.1),
                        cpuMs / std::max(bare->totalCpuMs, 0.1), cpuMs, bare->totalCpuMs);
            std::fflush(stdout);
        }
        first = false;
        state.PauseTiming();
        browser->close();
        bench::StallMeter::spin(200);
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

// A very long text pasted into the search (25,000 emoji, the worst a paste brings: every
// character a colour glyph of a fallback font), the field left on screen with its cursor
// blinking for a second and a half, then cleared.
void BM_PasteIntoSearch(benchmark::State& state)
{
    SessionStore store(folder());
    store.finishLoading();
    auto browser = makeBrowser(store);
    browser->show();
    browser->activateWindow();
    bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); });
    auto* field = browser->findChild<QLineEdit*>(QStringLiteral("history-search"));
    field->setFocus();
    const QString pasted = QString::fromUcs4(U"\U0001F600", 1).repeated(25000);
    for (auto _ : state) {
        QGuiApplication::clipboard()->setText(pasted);
        bench::StallMeter meter;
        meter.start();
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
        bench::StallMeter::spinUntil([&] { return !field->text().isEmpty() && settled(*browser); });
        const qsizetype kept = field->text().size();
        const size_t afterPaste = meter.count();
        const double pasteLongest = meter.longestMs();
        const double pasteCpu = meter.longestCpuMs();
        // The field kept what it could and waits with its cursor blinking.
        bench::StallMeter::spin(1500);
        const double blinkLongest = meter.longestMs(afterPaste, meter.count());
        const double blinkCpu = meter.longestCpuMs(afterPaste, meter.count());
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier));
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
        bench::StallMeter::spinUntil([&] { return field->text().isEmpty() && settled(*browser); });
        bench::StallMeter::spin(300);
        meter.stop();
        state.counters["kept_utf16_units"] = double(kept);
        state.counters["longest_turn_cpu_ms"] = meter.longestCpuMs();
        report(state, "paste 25,000 emoji into the search", meter);
        std::printf("history (%s) the paste's own turns: longest_turn_ms=%.1f longest_cpu_ms=%.1f\n",
                    qPrintable(QGuiApplication::platformName()), pasteLongest, pasteCpu);
        std::printf("history (%s) the field left with the kept text, its cursor blinking for 1.5 s: "
                    "longest_turn_ms=%.1f longest_cpu_ms=%.1f\n",
                    qPrintable(QGuiApplication::platformName()), blinkLongest, blinkCpu);
        std::printf("paste 25,000 emoji into the search: the field kept %lld of %lld UTF-16 units (limit %d); the "
                    "interface thread's own processor time in a turn: p99 %.1f ms, max %.1f ms\n",
                    qlonglong(kept), qlonglong(pasted.size()), field->maxLength(), meter.percentileCpuMs(99),
                    meter.longestCpuMs());
    }
}
BENCHMARK(BM_PasteIntoSearch)->Iterations(3)->Unit(benchmark::kMillisecond);

// Deleting sessions one after another with 2,000 listed, as from the header: the confirmation
// answered, the session's files removed, the list brought up to date and the next session
// shown. Each run deletes 15 from a copy of the history (hard links, so the set stays whole).
void BM_DeleteSessions(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir copy;
        const QString sessions = copy.path() + QStringLiteral("/sessions");
        QDir().mkpath(sessions);
        for (const QString& name : QDir(folder()).entryList(QDir::Files))
            ::link(QFile::encodeName(folder() + QLatin1Char('/') + name).constData(),
                   QFile::encodeName(sessions + QLatin1Char('/') + name).constData());
        auto store = std::make_unique<SessionStore>(sessions);
        store->finishLoading();
        auto browser = makeBrowser(*store);
        browser->show();
        bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); });
        state.ResumeTiming();

        bench::StallMeter meter;
        meter.start();
        const qsizetype listed = store->sessions().size();
        std::vector<double> confirms;
        std::vector<double> confirmsCpu;
        // The longest stall and processor time of each stretch: the confirmation asked for, the
        // click on it, and what follows until the next session is shown and painted.
        struct Stretch {
            double longest = 0;
            double cpu = 0;
        };
        Stretch asked, clicked, followed;
        const auto take = [&](Stretch& stretch, size_t from) {
            stretch.longest = std::max(stretch.longest, meter.longestMs(from, meter.count()));
            stretch.cpu = std::max(stretch.cpu, meter.longestCpuMs(from, meter.count()));
        };
        for (int i = 0; i < 15; ++i) {
            const QUuid shown = *browser->selectedID();
            const size_t asking = meter.count();
            browser->requestDelete(store->sessions().first());
            // The last one's box may still wait for its deletion.
            QPushButton* confirm = nullptr;
            for (auto* box : browser->findChildren<QMessageBox*>(QStringLiteral("history-delete-dialog")))
                if (box->isVisible())
                    confirm = box->findChild<QPushButton*>(QStringLiteral("history-delete-confirm"));
            bench::StallMeter::spin(50);
            take(asked, asking);
            QElapsedTimer took;
            took.start();
            const double cpuBefore = bench::threadCpuMs();
            const size_t clicking = meter.count();
            meter.measure([&] { confirm->click(); });
            confirms.push_back(double(took.nsecsElapsed()) / 1e6);
            confirmsCpu.push_back(bench::threadCpuMs() - cpuBefore);
            take(clicked, clicking);
            const size_t following = meter.count();
            // The next session's timeline, not the deleted one's still on screen.
            bench::StallMeter::spinUntil([&] {
                const auto id = browser->selectedID();
                if (!id || *id == shown || !settled(*browser) || !browser->timeline())
                    return false;
                for (const SessionSummary& next : browser->filtered())
                    if (next.id == *id)
                        return browser->timeline()->accessibleName() == next.title();
                return false;
            });
            bench::StallMeter::spin(100);
            take(followed, following);
        }
        const QByteArray platformName = QGuiApplication::platformName().toUtf8();
        const char* platform = platformName.constData();
        std::printf("history (%s) delete: the confirmation asked (its dialog opened): longest_turn_ms=%.1f "
                    "longest_cpu_ms=%.1f\n",
                    platform, asked.longest, asked.cpu);
        std::printf("history (%s) delete: the confirming click: longest_turn_ms=%.1f longest_cpu_ms=%.1f\n", platform,
                    clicked.longest, clicked.cpu);
        std::printf("history (%s) delete: after the click until the next session is shown: longest_turn_ms=%.1f "
                    "longest_cpu_ms=%.1f\n",
                    platform, followed.longest, followed.cpu);
        meter.stop();
        std::sort(confirms.begin(), confirms.end());
        std::sort(confirmsCpu.begin(), confirmsCpu.end());
        state.counters["deleted"] = double(listed - store->sessions().size());
        state.counters["median_confirm_ms"] = confirms[confirms.size() / 2];
        state.counters["slowest_confirm_ms"] = confirms.back();
        state.counters["slowest_confirm_cpu_ms"] = confirmsCpu.back();
        report(state, "delete 15 sessions with 2,000 listed", meter);
        std::printf("delete 15 sessions with 2,000 listed: each confirmation's turn min %.1f / median %.1f / max %.1f ms "
                    "(the interface thread's own processor time: min %.1f / median %.1f / max %.1f ms; longest gap's "
                    "%.1f ms), %lld sessions left\n",
                    confirms.front(), confirms[confirms.size() / 2], confirms.back(), confirmsCpu.front(),
                    confirmsCpu[confirmsCpu.size() / 2], confirmsCpu.back(), meter.longestCpuMs(),
                    qlonglong(store->sessions().size()));
        state.PauseTiming();
        browser.reset();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteSessions)->Iterations(3)->Unit(benchmark::kMillisecond);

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

// The window resized by its corner, as a window manager passes a drag on: 24 steps out to
// 1,100 by 720 and 24 back, a step every 40 ms, each drawn before the next.
void BM_ResizeWindow(benchmark::State& state)
{
    SessionStore store(folder());
    store.finishLoading();
    auto browser = makeBrowser(store);
    browser->show();
    bench::StallMeter::spinUntil([&] { return settled(*browser) && browser->timeline(); });
    bench::StallMeter::spin(300);
    const QSize small(720, 460);
    const QSize large(1100, 720);
    constexpr int steps = 24;
    for (auto _ : state) {
        bench::StallMeter meter;
        meter.start();
        for (int i = 1; i <= 2 * steps; ++i) {
            const int at = i <= steps ? i : 2 * steps - i;
            const QSize size(small.width() + (large.width() - small.width()) * at / steps,
                             small.height() + (large.height() - small.height()) * at / steps);
            browser->resize(size);
            bench::StallMeter::spin(40);
        }
        bench::StallMeter::spin(200);
        meter.stop();
        report(state, "resize the window", meter);
    }
}
BENCHMARK(BM_ResizeWindow)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

// With the program's own look, set before the first widget as the program does: its style and
// its font with the fallback faces (the CJK faces and the colour emoji face) named. Built
// twice: `bench_historywindow` on the offscreen platform, and `historywindow_x11` on xcb,
// which bench_historywindow_x11.sh runs under a private X server with a window manager, where
// mapping, drawing and sending frames to the X server count.
int main(int argc, char** argv)
{
#ifdef CW_HISTORY_ON_X11
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(QStringLiteral("--bare"))) {
        bench::BareQtWindow bare(bench::BareQtWindow::Kind::history, bench::SessionSet().sessions,
                                 bench::SessionSet().lines + bench::SessionSet().answers);
        return bench::openBare(bare, bareSettleMs, [] {}, [] {});
    }
    AppStyle::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
