// One long saved session's timeline in the history window, offscreen, at the size a user who
// records every meeting reaches: a three-hour call of 3,000 transcript lines and 60 answers of
// about 2,000 characters with citations (3,120 items), beside a 300-line and a short session.
//
// The interface thread's stalls are measured with a heartbeat (StallMeter), so timer callbacks,
// layouts and paints count as the user feels them, and the work is driven through the event
// loop as the user drives it: a click on a session (a queued selection, as the list's click
// handler makes it), page steps on the scroll bar, window resizes.
//
// Figures and goals (each prints a line with `met=yes|no`; beside the stalls, the interface
// thread's own processor time in them, which on a busy machine can be much shorter):
// - opening the long session: the first screen painted within 200 ms, no turn over 16 ms;
// - reading it near its end, clicking another session and clicking back: no turn over 16 ms;
// - paging through all of it, one page per 20 ms: no turn over 16 ms; the memory opening and
//   paging add at most 20 MB, given back (all but 2 MB) when the session is left;
// - resizing the window step by step once every item has been seen: at most 16 ms per step
//   (and, for comparison, the same window showing a 10-line session);
// - the memory opening a 300- and a 3,000-line session adds (not growing with length).
#include "../common/OffscreenBenchMain.h"
#include "../common/StallMeter.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryTimeline.h"
#include "stores/SessionStore.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>

using namespace cw;
using bench::StallMeter;

namespace {

constexpr double turnGoalMs = 16;
constexpr double firstScreenGoalMs = 200;
constexpr double growthGoalMiB = 20;
// What may stay behind once the session is left: allocator bookkeeping, caches of fonts.
constexpr double leftBehindGoalMiB = 2;

const QStringList spoken{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year, and the cut-over took two weeks."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
    QStringLiteral("Every consumer keeps its own offset and the handlers are idempotent."),
    QStringLiteral("What would you change if you built it again today?"),
};

QUuid idOf(int n) { return QUuid::fromString(QStringLiteral("c0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

QString answerText(int n)
{
    QString text = QStringLiteral("## Suggested answer\n");
    while (text.size() < 1900)
        text += QStringLiteral("I led the migration of the **billing service** to an event log [S1], keeping every "
                               "consumer idempotent so that retries were safe (answer %1). ")
                    .arg(n);
    return text + QStringLiteral("\n## Evidence & notes\nThe handbook asks for two referees [S2].");
}

SessionRecord longSession(int n, int lineCount, int answerCount)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(-4 * 3600 - n);
    QList<SessionLine> lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(SessionLine{idOf(n * 100000 + i), i % 3 == 2 ? Speaker::you : Speaker::them,
                                 start.addSecs(i * 3), spoken[i % spoken.size()], std::nullopt});
    SessionRecord record(idOf(n), start, start.addSecs(lineCount * 3 + 5), lines);
    QList<SessionAnswer> answers;
    for (int a = 0; a < answerCount; ++a) {
        SessionAnswer answer;
        answer.id = idOf(n * 100000 + 50000 + a);
        answer.questionID = idOf(n * 100000 + 60000 + a);
        answer.automatic = true;
        answer.createdAt = start.addSecs(qint64(a) * lineCount * 3 / qMax(1, answerCount) + 1);
        answer.question = spoken[2];
        answer.text = answerText(a);
        answer.state = QStringLiteral("completed");
        answer.sources = {SessionCitation{1, QStringLiteral("d1"), QStringLiteral("Handbook"), 3, 0,
                                          QStringLiteral("Retries back off exponentially.")},
                          SessionCitation{2, QStringLiteral("d2"), QStringLiteral("Runbook"), std::nullopt, 1,
                                          QStringLiteral("Poison messages go to the dead-letter queue.")}};
        answers.append(answer);
    }
    record.answers = answers;
    record.generatedTitle = QStringLiteral("Long call %1").arg(n);
    return record;
}

constexpr int longOne = 1; // 3,000 lines, 60 answers
constexpr int mediumOne = 2; // 300 lines, 6 answers
constexpr int shortOne = 3; // 10 lines, 1 answer

const QString& folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString sessions = dir.path() + QStringLiteral("/sessions");
        QDir().mkpath(sessions);
        SessionStore locator(sessions);
        for (const SessionRecord& record : {longSession(longOne, 3000, 60), longSession(mediumOne, 300, 6),
                                            longSession(shortOne, 10, 1)}) {
            QFile file(*locator.fileURL(record.id));
            if (file.open(QIODevice::WriteOnly))
                file.write(QJsonDocument(record.toJson()).toJson());
        }
        return sessions;
    }();
    return path;
}

// The ids of the long session's last items: reading "near its end" means one of them is at the top.
const QStringList& lastItemsOfLongOne()
{
    static const QStringList ids = [] {
        QStringList out;
        const QList<SessionEvent> events = longSession(longOne, 3000, 60).timeline();
        for (qsizetype i = events.size() - 60; i < events.size(); ++i)
            out.append(events.at(i).id);
        return out;
    }();
    return ids;
}

struct Window {
    SessionStore store{folder()};
    std::unique_ptr<HistoryBrowser> browser;

    Window()
    {
        browser = std::make_unique<HistoryBrowser>(&store, AppLanguage::english, nullptr, nullptr, QStringList{});
        browser->resize(900, 700);
        browser->show();
        click(shortOne);
        StallMeter::spin(200);
    }

    // A click on the session's row: the selection arrives as the list's click handler makes it,
    // from the event loop. Returns once the session's timeline is there and has settled.
    void click(int n)
    {
        const QPointer<HistoryTimeline> before = browser->timeline();
        QMetaObject::invokeMethod(browser.get(), [this, n] { browser->select(idOf(n)); }, Qt::QueuedConnection);
        StallMeter::spinUntil([&] { return browser->timeline() && browser->timeline() != before.data(); });
        StallMeter::spin(100);
    }
    HistoryTimeline* timeline() const { return browser->timeline(); }
    QScrollBar* bar() const { return timeline()->verticalScrollBar(); }
    QString top() const { return timeline()->topItemID().value_or(QString()); }

    // One page down, as a click in the scroll bar's groove does it, and 20 ms of reading.
    void pageDown()
    {
        QMetaObject::invokeMethod(bar(), [bar = QPointer<QScrollBar>(bar())] {
            if (bar)
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }, Qt::QueuedConnection);
        StallMeter::spin(20);
    }
    // Pages down until the end of the session is in view and nothing moves any more.
    int pageToTheEnd()
    {
        int pages = 0;
        int still = 0;
        while (still < 3 && pages < 20000) {
            const int value = bar()->value();
            const int maximum = bar()->maximum();
            pageDown();
            ++pages;
            still = bar()->value() == value && bar()->maximum() == maximum && value == maximum ? still + 1 : 0;
        }
        return pages;
    }
};

// What the process holds: its live heap (what the program keeps, whatever the allocator does
// with what was freed) and its resident memory, read once the allocator has given back what
// it keeps free, so that memory freed before does not hide what is added after.
struct Memory {
    double heap = 0;
    double resident = 0;
};
Memory heldMemory()
{
    malloc_trim(0);
    return {bench::liveHeapMiB(), bench::residentMiB()};
}

// The goal is on the stalls as felt; beside them, the interface thread's own processor time
// in its longest gap, which on a busy machine can be much shorter than the gap.
void reportTurns(benchmark::State& state, const char* what, const StallMeter& meter, double goal = turnGoalMs)
{
    const double longest = meter.longestMs();
    state.counters["longest_turn_ms"] = longest;
    state.counters["p99_ms"] = meter.percentileMs(99);
    state.counters["turns_over_16ms"] = double(meter.over(16));
    state.counters["longest_cpu_ms"] = meter.longestCpuMs();
    std::printf("%s: longest_turn_ms=%.1f p99_ms=%.1f over_16ms=%zu goal_ms=%.0f met=%s (thread cpu: longest %.1f ms, "
                "p99 %.1f ms)\n",
                what, longest, meter.percentileMs(99), meter.over(16), goal, longest <= goal ? "yes" : "no",
                meter.longestCpuMs(), meter.percentileCpuMs(99));
}

// The memory opening the long session and paging to its end adds, and what is still held
// once it is left.
void BM_MemoryOfPaging(benchmark::State& state)
{
    for (auto _ : state) {
        Window window;
        StallMeter::spin(200);
        const Memory before = heldMemory();
        window.click(longOne);
        const int pages = window.pageToTheEnd();
        const Memory atEnd = heldMemory();
        window.click(shortOne);
        StallMeter::spin(500);
        const Memory left = heldMemory();
        const double grown = std::max(atEnd.heap - before.heap, atEnd.resident - before.resident);
        const double kept = std::max(left.heap - before.heap, left.resident - before.resident);
        state.counters["pages"] = pages;
        state.counters["heap_growth_mib"] = atEnd.heap - before.heap;
        state.counters["rss_growth_mib"] = atEnd.resident - before.resident;
        state.counters["heap_kept_after_leaving_mib"] = left.heap - before.heap;
        state.counters["rss_kept_after_leaving_mib"] = left.resident - before.resident;
        std::printf("page through 3,000 lines: heap_growth_mib=%.1f rss_growth_mib=%.1f goal_mib=%.0f met=%s\n",
                    atEnd.heap - before.heap, atEnd.resident - before.resident, growthGoalMiB,
                    grown <= growthGoalMiB ? "yes" : "no");
        std::printf("page through 3,000 lines, then leave: heap_kept_mib=%.1f rss_kept_mib=%.1f goal_mib=%.0f met=%s\n",
                    left.heap - before.heap, left.resident - before.resident, leftBehindGoalMiB,
                    kept <= leftBehindGoalMiB ? "yes" : "no");
    }
}
BENCHMARK(BM_MemoryOfPaging)->Iterations(1)->Unit(benchmark::kMillisecond);

// Paging down through the whole long session, one page per 20 ms as a reader would: the stalls.
void BM_PageThrough(benchmark::State& state)
{
    for (auto _ : state) {
        Window window;
        StallMeter::spin(200);
        StallMeter meter;
        meter.start();
        window.click(longOne);
        state.counters["pages"] = window.pageToTheEnd();
        meter.stop();
        reportTurns(state, "page through 3,000 lines", meter);
    }
}
BENCHMARK(BM_PageThrough)->Iterations(1)->Unit(benchmark::kMillisecond);

// Clicking the long session in the list: the time until its first screen has been painted,
// and the stalls from the click until two seconds later (work left for later must not freeze
// the window).
void BM_OpenLongSession(benchmark::State& state)
{
    Window window;
    double firstScreen = 0;
    StallMeter meter;
    // Sees the first paint inside a timeline other than the one shown before the click.
    struct FirstPaint : QObject {
        HistoryBrowser* browser = nullptr;
        QPointer<HistoryTimeline> before;
        bool painted = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (painted || event->type() != QEvent::Paint || !watched->isWidgetType())
                return false;
            HistoryTimeline* now = browser->timeline();
            if (now && now != before.data() && now->isAncestorOf(static_cast<QWidget*>(watched)))
                painted = true;
            return false;
        }
    } spy;
    spy.browser = window.browser.get();
    qApp->installEventFilter(&spy);
    for (auto _ : state) {
        spy.before = window.timeline();
        spy.painted = false;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(window.browser.get(), [&window] { window.browser->select(idOf(longOne)); },
                                  Qt::QueuedConnection);
        StallMeter::spinUntil([&] { return spy.painted; });
        firstScreen = std::max(firstScreen, double(clock.nsecsElapsed()) / 1e6);
        StallMeter::spin(2000);
        meter.stop();
        state.PauseTiming();
        window.click(shortOne);
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&spy);
    state.counters["first_screen_ms"] = firstScreen;
    std::printf("open 3,000-line session: first_screen_ms=%.0f goal_ms=%.0f met=%s\n", firstScreen,
                firstScreenGoalMs, firstScreen <= firstScreenGoalMs ? "yes" : "no");
    reportTurns(state, "open 3,000-line session", meter);
}
BENCHMARK(BM_OpenLongSession)->Iterations(3)->Unit(benchmark::kMillisecond);

// Reading the long session near its end, then a click on another session and one back: the
// timeline opens again at the item that was at the top.
void BM_ReturnToBookmark(benchmark::State& state)
{
    Window window;
    window.click(longOne);
    int pages = 0;
    while (!lastItemsOfLongOne().contains(window.top()) && pages++ < 20000)
        window.pageDown();
    const QString bookmark = window.top();
    StallMeter meter;
    bool reached = true;
    for (auto _ : state) {
        meter.start();
        window.click(shortOne);
        window.click(longOne);
        reached = StallMeter::spinUntil([&] { return window.top() == bookmark; }, 10000) && reached;
        StallMeter::spin(500);
        meter.stop();
    }
    state.counters["back_at_bookmark"] = reached ? 1 : 0;
    std::printf("return to a bookmark near the end: back_at_bookmark=%s\n", reached ? "yes" : "no");
    reportTurns(state, "return to a bookmark near the end", meter);
}
BENCHMARK(BM_ReturnToBookmark)->Iterations(3)->Unit(benchmark::kMillisecond);

// With the long session read to its end (every item seen), the window is narrowed and widened
// again in steps of 8 pixels, one step per 20 ms as a drag on its edge gives them. Beside it,
// the same with a 10-line session shown: what the rest of the window costs per step.
void BM_ResizeWindow(benchmark::State& state)
{
    const bool long_ = state.range(0) != 0;
    Window window;
    if (long_) {
        window.click(longOne);
        window.pageToTheEnd();
    }
    StallMeter meter;
    int steps = 0;
    for (auto _ : state) {
        meter.start();
        for (int pass = 0; pass < 2; ++pass) {
            for (int step = 0; step < 30; ++step) {
                const int width = pass == 0 ? 900 - 8 * (step + 1) : 660 + 8 * (step + 1);
                QMetaObject::invokeMethod(window.browser.get(), [&window, width] { window.browser->resize(width, 700); },
                                          Qt::QueuedConnection);
                StallMeter::spin(20);
                ++steps;
            }
        }
        meter.stop();
    }
    state.counters["steps"] = steps;
    if (long_)
        reportTurns(state, "resize the window, 3,120 items seen", meter);
    else
        reportTurns(state, "resize the window, 10-line session (the rest of the window)", meter);
}
BENCHMARK(BM_ResizeWindow)->Arg(0)->Arg(1)->ArgName("long")->Iterations(2)->Unit(benchmark::kMillisecond);

// Memory the opening adds, for 300 and 3,000 lines: what is not on screen must not cost memory.
void BM_MemoryOfOpening(benchmark::State& state)
{
    const int which = int(state.range(0)) == 3000 ? longOne : mediumOne;
    for (auto _ : state) {
        Window window;
        StallMeter::spin(200);
        const Memory before = heldMemory();
        window.click(which);
        StallMeter::spin(500);
        const Memory after = heldMemory();
        state.counters["heap_growth_mib"] = after.heap - before.heap;
        state.counters["rss_growth_mib"] = after.resident - before.resident;
        std::printf("open a %d-line session: heap_growth_mib=%.1f rss_growth_mib=%.1f\n", int(state.range(0)),
                    after.heap - before.heap, after.resident - before.resident);
    }
}
BENCHMARK(BM_MemoryOfOpening)->Arg(300)->Arg(3000)->ArgName("lines")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

CW_OFFSCREEN_BENCHMARK_MAIN()
