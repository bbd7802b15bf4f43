// Opening one long saved session in the history window, offscreen: a three-hour call of 3,000
// transcript lines and 60 answers of about 2,000 characters with citations. Reports the time
// to the first screen painted, the longest turn of the event loop in the two seconds after it
// (work left for later must not freeze the window), the resident memory the opening added
// beside that of a 300-line session (what is not on screen must not cost memory), and the
// longest turn while the user pages through the whole session.
// Goals: first screen under 200 ms, no later turn over 16 ms, memory not growing with length.
#include "../common/TurnMeter.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryTimeline.h"
#include "stores/SessionStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace cw;

namespace {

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

// 1: 3,000 lines; 2: 300 lines; 3: a short one to start from.
const QString& folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString sessions = dir.path() + QStringLiteral("/sessions");
        QDir().mkpath(sessions);
        SessionStore locator(sessions);
        for (const SessionRecord& record : {longSession(1, 3000, 60), longSession(2, 300, 6), longSession(3, 10, 1)}) {
            QFile file(*locator.fileURL(record.id));
            if (file.open(QIODevice::WriteOnly))
                file.write(QJsonDocument(record.toJson()).toJson());
        }
        return sessions;
    }();
    return path;
}

// Runs the event loop for `ms` as the application would, going to sleep when idle.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Window {
    SessionStore store{folder()};
    std::unique_ptr<HistoryBrowser> browser;
    Window()
    {
        store.finishLoading();
        browser = std::make_unique<HistoryBrowser>(&store, AppLanguage::english, nullptr, nullptr, QStringList{});
        browser->resize(900, 700);
        browser->show();
        browser->select(idOf(3));
        spin(100);
    }
    void open(int n)
    {
        browser->select(idOf(n));
        // The record is read off the interface thread.
        while (browser->isLoadingRecord())
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        browser->repaint();
    }
};

void BM_OpenLongSession(benchmark::State& state)
{
    Window window;
    for (auto _ : state) {
        window.open(1);
        state.PauseTiming();
        window.browser->select(idOf(3));
        spin(20);
        state.ResumeTiming();
    }
    state.SetLabel("3,000 lines, 60 answers; goal < 200 ms");
}
BENCHMARK(BM_OpenLongSession)->Unit(benchmark::kMillisecond);

void BM_TurnsAfterOpening(benchmark::State& state)
{
    Window window;
    double longest = 0;
    for (auto _ : state) {
        window.open(1);
        bench::TurnMeter meter;
        spin(2000);
        longest = std::max(longest, meter.longestMs());
        state.counters["turns"] = double(meter.count());
        state.PauseTiming();
        window.browser->select(idOf(3));
        spin(20);
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = longest;
    state.SetLabel("goal: longest turn <= 16 ms");
}
BENCHMARK(BM_TurnsAfterOpening)->Iterations(2)->Unit(benchmark::kMillisecond);

// Resident memory added by opening the session, for 300 and 3,000 lines.
void BM_MemoryOfOpening(benchmark::State& state)
{
    const int which = int(state.range(0)) == 3000 ? 1 : 2;
    double grown = 0;
    for (auto _ : state) {
        Window window;
        spin(200);
        const double before = bench::residentMiB();
        window.open(which);
        spin(500);
        grown = bench::residentMiB() - before;
        state.counters["items_built"] = double(window.browser->timeline()->messages().size());
        state.counters["turns"] = 0;
    }
    state.counters["rss_growth_mib"] = grown;
}
BENCHMARK(BM_MemoryOfOpening)->Arg(300)->Arg(3000)->ArgName("lines")->Iterations(1)->Unit(benchmark::kMillisecond);

// Paging down through the whole 3,000-line session, one page per 20 ms, as a reader would.
void BM_PageThrough(benchmark::State& state)
{
    double longest = 0;
    double p99 = 0;
    for (auto _ : state) {
        Window window;
        window.open(1);
        spin(100);
        QScrollBar* bar = window.browser->timeline()->verticalScrollBar();
        bench::TurnMeter meter;
        int pages = 0;
        while (!window.browser->timeline()->isComplete() || bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + window.browser->timeline()->viewport()->height());
            spin(20);
            if (++pages > 20000)
                break;
        }
        longest = meter.longestMs();
        p99 = meter.percentileMs(99);
        state.counters["pages"] = pages;
        state.counters["rss_mib"] = bench::residentMiB();
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["p99_turn_ms"] = p99;
}
BENCHMARK(BM_PageThrough)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The plain event dispatcher reports each pass of the loop (waking and going to sleep).
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
