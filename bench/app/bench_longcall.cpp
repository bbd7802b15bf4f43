// A three-hour call at high speed, in one process on the offscreen platform: the real
// coordinator (mock services) with the overlay on screen, the settings window opened once on
// the knowledge page and then hidden, and the history window open. The knowledge base holds
// 100 documents and the history 2,000 saved sessions. The script: 3,000 final transcript lines
// with three partial updates before each, and an answer of about 2,000 characters asked after
// every 50th line (60 in all), streamed in 100 deltas while the conversation goes on; at the
// end the session is saved and shows up in the history.
//
// Every step of the script and every pass of the event loop after it counts as one turn of
// the interface thread (the time the overlay cannot answer). Reports the longest turn, its
// 99th percentile and the resident-memory growth over the call; on their own the longest
// turn before the save, the turn that begins the save and the longest until its outcome
// has arrived.
// Goals: longest turn <= 16 ms, growth <= 40 MB.
#include "../common/OffscreenBenchMain.h"
#include "../common/TurnMeter.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace cw;

namespace {

constexpr int finalLines = 3000;
constexpr int partialsPerLine = 3;
constexpr int answerEvery = 50;
constexpr int savedSessions = 2000;
constexpr int documents = 100;

const QStringList spoken{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year"),
    QStringLiteral("and the hardest part was keeping the consumers idempotent."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
    QStringLiteral("Every consumer keeps its own offset, so a replay is always safe."),
};

QUuid idOf(int n) { return QUuid::fromString(QStringLiteral("d0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

void writeSessions(const QString& folder)
{
    QDir().mkpath(folder);
    SessionStore locator(folder);
    for (int n = 0; n < savedSessions; ++n) {
        const QDateTime start = QDateTime::currentDateTime().addSecs(-qint64(n + 1) * 3 * 3600);
        QList<SessionLine> lines;
        for (int i = 0; i < 12; ++i)
            lines.append(SessionLine{idOf(100000 + n * 20 + i), i % 3 == 2 ? Speaker::you : Speaker::them,
                                     start.addSecs(i * 20), spoken[(n + i) % spoken.size()], std::nullopt});
        SessionRecord record(idOf(n), start, start.addSecs(900), lines);
        record.answers = QList<SessionAnswer>{};
        record.generatedTitle = QStringLiteral("Design interview %1").arg(n);
        QFile file(*locator.fileURL(record.id));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(record.toJson()).toJson());
    }
}

QStringList answerDeltas()
{
    QString text = QStringLiteral("## Suggested answer\n");
    while (text.size() < 1950)
        text += QStringLiteral("I led the migration of the **billing service** to an event log [S1], keeping every "
                               "consumer idempotent so that retries were safe. ");
    text += QStringLiteral("\n## Evidence & notes\nThe handbook asks for two referees [S2].");
    QStringList deltas;
    const qsizetype piece = text.size() / 100 + 1;
    for (qsizetype at = 0; at < text.size(); at += piece)
        deltas.append(text.mid(at, piece));
    return deltas;
}

void BM_LongCall(benchmark::State& state)
{
    for (auto _ : state) {
        cw::test::TempHome home;
        writeSessions(AppPaths::dataDirectory(true) + QStringLiteral("/sessions"));
        QTemporaryDir knowledge;
        QTemporaryDir files;
        QList<QUrl> urls;
        for (int i = 0; i < documents; ++i) {
            const QString path = files.filePath(QStringLiteral("notes-%1.txt").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QStringLiteral("Notes %1 on retries, idempotent consumers and the dead-letter queue.\n\n"
                                          "The billing migration ran both paths side by side for two weeks.\n")
                               .arg(i)
                               .toUtf8());
            urls.append(QUrl::fromLocalFile(path));
        }

        auto reasoning = std::make_shared<cw::test::FakeReasoningProvider>();
        reasoning->deltas = answerDeltas();
        reasoning->clock = Clock::system();
        reasoning->delayMs = 2;
        AppCoordinator::Options options;
        options.mock = true;
        options.mockReasoning = reasoning;
        options.mockKnowledgeDirectory = knowledge.path();
        AppCoordinator coordinator(options);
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
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

        const double before = bench::residentMiB();
        bench::TurnMeter meter(false);
        const auto loop = [&] { meter.measure([] { QCoreApplication::processEvents(); }); };
        QElapsedTimer wall;
        wall.start();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        int asked = 0;
        for (int n = 0; n < finalLines; ++n) {
            const Speaker speaker = n % 4 == 3 ? Speaker::you : Speaker::them;
            const QString& text = spoken[n % spoken.size()];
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
                // The wait sleeps about one delta's time between turns, so it adds turns that
                // show a delta rather than thousands of empty ones.
                while (coordinator.answerIsRunning()) {
                    QThread::msleep(2);
                    loop();
                }
                meter.measure([&] { coordinator.askText(QStringLiteral("How would you answer question %1?").arg(n)); });
                ++asked;
                loop();
            }
        }
        // The last answer ends, then the session is saved and joins the history.
        while (coordinator.answerIsRunning())
            loop();
        // The record is taken on this thread and written on another; the turns until the
        // outcome arrives (and the history lists the session) count like any other. Both
        // are also reported on their own.
        const double callLongest = meter.longestMs();
        bench::TurnMeter saveCall(false);
        bench::TurnMeter saveOutcome(false);
        meter.measure([&] { saveCall.measure([&] { coordinator.saveSession(); }); });
        while (coordinator.isSavingSession()) {
            QThread::msleep(1);
            meter.measure([&] { saveOutcome.measure([] { QCoreApplication::processEvents(); }); });
        }
        for (int i = 0; i < 50; ++i)
            loop();
        const double grown = bench::residentMiB() - before;

        state.counters["turns"] = double(meter.count());
        state.counters["longest_turn_ms"] = meter.longestMs();
        state.counters["p99_turn_ms"] = meter.percentileMs(99);
        state.counters["p999_turn_ms"] = meter.percentileMs(99.9);
        state.counters["rss_growth_mib"] = grown;
        state.counters["call_longest_turn_ms"] = callLongest;
        state.counters["save_call_ms"] = saveCall.longestMs();
        state.counters["save_outcome_turn_ms"] = saveOutcome.longestMs();
        state.counters["answers"] = asked;
        state.counters["documents"] = double(coordinator.knowledgeDocuments().size());
        state.counters["call_wall_s"] = wall.elapsed() / 1000.0;
        delete overlay;
    }
    state.SetLabel("goals: longest turn <= 16 ms, growth <= 40 MiB");
}
BENCHMARK(BM_LongCall)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

CW_OFFSCREEN_BENCHMARK_MAIN()
