// Opening the history window and searching in it with 2,000 saved sessions on disk, on the
// offscreen platform: reading the sessions folder, grouping by day, building the window and
// painting it once, and one keystroke of search (filter, list, detail) as the user types.
// Goals: under 300 ms to open, under 30 ms per keystroke.
#include "../common/OffscreenBenchMain.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryRules.h"
#include "stores/SessionStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace cw;

namespace {

constexpr int sessionCount = 2000;

const QStringList spoken{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
    QStringLiteral("Every consumer keeps its own offset and the handlers are idempotent."),
    QStringLiteral("What would you change if you built it again today?"),
};

QUuid idOf(int n) { return QUuid::fromString(QStringLiteral("b0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// A session of twelve lines and three answers with two citations each, one every few hours
// going back in time.
SessionRecord session(int n)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(-qint64(n) * 3 * 3600);
    QList<SessionLine> lines;
    for (int i = 0; i < 12; ++i) {
        lines.append(SessionLine{idOf(100000 + n * 20 + i), i % 3 == 2 ? Speaker::you : Speaker::them,
                                 start.addSecs(i * 20), spoken[(n + i) % spoken.size()] + QStringLiteral(" #%1").arg(n),
                                 std::nullopt});
    }
    SessionRecord record(idOf(n), start, start.addSecs(900), lines);
    QList<SessionAnswer> answers;
    for (int a = 0; a < 3; ++a) {
        SessionAnswer answer;
        answer.id = idOf(500000 + n * 4 + a);
        answer.questionID = idOf(700000 + n * 4 + a);
        answer.automatic = true;
        answer.createdAt = start.addSecs(60 + a * 200);
        answer.question = spoken[(n + a) % spoken.size()];
        answer.text = QStringLiteral("Keep handlers **idempotent** and retry with back-off [S1].\n\n### Evidence & notes\n"
                                     "The runbook describes the dead-letter queue [S2].");
        answer.state = QStringLiteral("completed");
        answer.sources = {SessionCitation{1, QStringLiteral("d1"), QStringLiteral("Handbook"), 3, 0,
                                          QStringLiteral("Retries back off exponentially.")},
                          SessionCitation{2, QStringLiteral("d2"), QStringLiteral("Runbook"), std::nullopt, 1,
                                          QStringLiteral("Poison messages go to the dead-letter queue.")}};
        answers.append(answer);
    }
    record.answers = answers;
    record.generatedTitle = QStringLiteral("Design interview %1").arg(n);
    return record;
}

const QString& folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString sessions = dir.path() + QStringLiteral("/sessions");
        QDir().mkpath(sessions);
        SessionStore locator(sessions);
        for (int n = 0; n < sessionCount; ++n) {
            const SessionRecord record = session(n);
            QFile file(*locator.fileURL(record.id));
            if (file.open(QIODevice::WriteOnly))
                file.write(QJsonDocument(record.toJson()).toJson());
        }
        return sessions;
    }();
    return path;
}

void BM_LoadSessions(benchmark::State& state)
{
    const QString& sessions = folder();
    for (auto _ : state) {
        SessionStore store(sessions);
        benchmark::DoNotOptimize(store.sessions().size());
    }
    state.SetLabel("2,000 sessions");
}
BENCHMARK(BM_LoadSessions)->Unit(benchmark::kMillisecond);

void BM_GroupByDay(benchmark::State& state)
{
    SessionStore store(folder());
    for (auto _ : state) {
        const auto groups = HistoryRules::groups(HistoryRules::filtered(store.sessions(), QString()), QDate::currentDate());
        benchmark::DoNotOptimize(groups.size());
    }
}
BENCHMARK(BM_GroupByDay)->Unit(benchmark::kMillisecond);

// Build, show and paint once with the sessions in memory: what opening the window costs
// (the application reads the sessions folder once at start-up, not per opening).
void BM_OpenWindow(benchmark::State& state)
{
    SessionStore store(folder());
    for (auto _ : state) {
        HistoryBrowser browser(&store, AppLanguage::english, nullptr, nullptr, {});
        browser.resize(720, 460);
        browser.show();
        QCoreApplication::processEvents();
        const QPixmap painted = browser.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    state.SetLabel("goal < 300 ms");
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

// The same from a cold start: the sessions folder is read as well.
void BM_OpenWindowReadingFolder(benchmark::State& state)
{
    const QString& sessions = folder();
    for (auto _ : state) {
        SessionStore store(sessions);
        HistoryBrowser browser(&store, AppLanguage::english, nullptr, nullptr, {});
        browser.resize(720, 460);
        browser.show();
        QCoreApplication::processEvents();
        const QPixmap painted = browser.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
}
BENCHMARK(BM_OpenWindowReadingFolder)->Unit(benchmark::kMillisecond);

// Typing "idempotent retry" one character at a time, then clearing: each iteration is one
// keystroke with the filter, the list and the detail brought up to date and painted.
void BM_SearchKeystroke(benchmark::State& state)
{
    SessionStore store(folder());
    HistoryBrowser browser(&store, AppLanguage::english, nullptr, nullptr, {});
    browser.resize(720, 460);
    browser.show();
    QCoreApplication::processEvents();
    browser.setQuery(QStringLiteral("i")); // the first keystroke folds every session once
    QCoreApplication::processEvents();
    const QString typed = QStringLiteral("idempotent retry #19");
    int length = 0;
    for (auto _ : state) {
        length = length >= typed.size() ? 0 : length + 1;
        browser.setQuery(typed.left(length));
        QCoreApplication::processEvents();
        browser.repaint();
    }
    state.SetLabel("goal < 30 ms");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The first character typed right after opening, before the window had idle time to fold
// the sessions' texts for the search (the worst case; normally that is done by then).
void BM_FirstKeystroke(benchmark::State& state)
{
    SessionStore store(folder());
    for (auto _ : state) {
        state.PauseTiming();
        auto browser = std::make_unique<HistoryBrowser>(&store, AppLanguage::english, nullptr, nullptr, QStringList{});
        browser->resize(720, 460);
        browser->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        browser->setQuery(QStringLiteral("i"));
        QCoreApplication::processEvents();
        browser->repaint();
        state.PauseTiming();
        browser.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstKeystroke)->Unit(benchmark::kMillisecond);

// A three-hour call (3,000 lines) saved while the history window shows the 2,000 sessions:
// what the interface thread spends from the save to the list being up to date and painted.
// With argument 0 the window is closed, which leaves what the store itself spends.
void BM_SaveLongCall(benchmark::State& state)
{
    SessionStore store(folder());
    std::unique_ptr<HistoryBrowser> browser;
    if (state.range(0)) {
        browser = std::make_unique<HistoryBrowser>(&store, AppLanguage::english, nullptr, nullptr, QStringList{});
        browser->resize(720, 460);
        browser->show();
        QCoreApplication::processEvents();
    }
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3 * 3600);
    QList<SessionLine> lines;
    for (int i = 0; i < 3000; ++i)
        lines.append(SessionLine{QUuid::createUuid(), i % 4 == 3 ? Speaker::you : Speaker::them, start.addSecs(i * 3),
                                 spoken[i % spoken.size()], std::nullopt});
    for (auto _ : state) {
        const auto saved = store.saveSnapshot(lines, start, start.addSecs(3 * 3600), {}, {});
        QCoreApplication::processEvents();
        if (browser)
            browser->repaint();
        state.PauseTiming();
        if (saved)
            store.deleteSession(*saved);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "window open" : "window closed");
}
BENCHMARK(BM_SaveLongCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

CW_OFFSCREEN_BENCHMARK_MAIN()
