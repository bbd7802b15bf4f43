// The cost on the GUI thread of one streamed delta of an answer in the overlay, offscreen: the
// answer's store takes the text, the coordinator raises its revision, the answer list checks
// for new cards and the answer's card redraws, lays out again and paints. For answers of 500, 2,000
// and 8,000 characters, with 0 and with 20 earlier (finished) cards in the list.
// Goal: under 2 ms at 8,000 characters, and the same with 0 or 20 earlier cards.
#include "../common/OffscreenBenchMain.h"
#include "coordinator/AppCoordinator.h"
#include "overlay/AnswerMessageView.h"
#include "overlay/ConversationFlowView.h"
#include "overlay/OverlayView.h"
#include "stores/SuggestionStore.h"
#include "support/FakeReasoningProvider.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <map>

using namespace cw;

namespace {

const QString paragraph = QStringLiteral(
    "I led the migration of the **billing service** to an event log [S1], keeping every consumer idempotent "
    "so that retries were safe. The hardest part was the *cut-over*: we ran both paths side by side for two "
    "weeks and compared totals daily [S2].\n\n");

QString answerOf(qsizetype length)
{
    QString text = QStringLiteral("## Suggested answer\n");
    while (text.size() < length)
        text += paragraph;
    text.truncate(length - 60);
    return text + QStringLiteral("\n## Evidence & notes\nThe handbook asks for two referees [S2].");
}

void settle(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents();
}

// One coordinator in mock mode with `earlier` finished answers and one answer still streaming,
// shown in the overlay at its usual width.
struct Scene {
    cw::test::TempHome home;
    std::shared_ptr<cw::test::FakeReasoningProvider> reasoning = std::make_shared<cw::test::FakeReasoningProvider>();
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<OverlayView> view;
    SuggestionStore* streaming = nullptr;
    AnswerMessageView* card = nullptr;

    explicit Scene(int earlier)
    {
        AppCoordinator::Options options;
        options.mock = true;
        options.mockReasoning = reasoning;
        coordinator = std::make_unique<AppCoordinator>(options);
        cw::test::waitFor(coordinator->startupFinished());
        coordinator->setAnswerTimeoutSeconds(24 * 3600);
        view = std::make_unique<OverlayView>(*coordinator, coordinator->settingsDefaults());
        view->resize(480, 900);
        view->show();
        reasoning->deltas = {answerOf(2000)};
        for (int i = 0; i < earlier; ++i) {
            coordinator->askText(QStringLiteral("Earlier question %1?").arg(i));
            while (coordinator->answerIsRunning() || coordinator->answers().size() < i + 1)
                QCoreApplication::processEvents();
        }
        reasoning->deltas = {};
        reasoning->endless = true;
        coordinator->askText(QStringLiteral("Tell me about a migration you led."));
        while (!coordinator->answerIsRunning())
            QCoreApplication::processEvents();
        streaming = coordinator->answers().constLast().store.get();
        card = view->conversation()->card(coordinator->answers().constLast().id);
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

Scene& scene(int earlier)
{
    auto& slot = scenes()[earlier];
    if (!slot)
        slot = std::make_unique<Scene>(earlier);
    return *slot;
}

void BM_AnswerDelta(benchmark::State& state)
{
    const qsizetype length = state.range(0);
    Scene& s = scene(int(state.range(1)));
    const QString base = answerOf(length);
    const QString delta = QStringLiteral(" and then");
    const auto restart = [&] {
        s.streaming->begin(SuggestionMode::reply, QStringLiteral("Tell me about a migration you led."));
        s.streaming->appendDelta(base);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    restart();
    int appended = 0;
    for (auto _ : state) {
        s.streaming->appendDelta(delta);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        s.card->repaint();
        // Keep the answer near its nominal length.
        if (++appended == 50) {
            state.PauseTiming();
            restart();
            appended = 0;
            state.ResumeTiming();
        }
    }
    state.counters["earlier_cards"] = double(s.coordinator->answers().size() - 1);
}

} // namespace

BENCHMARK(BM_AnswerDelta)
    ->ArgsProduct({{500, 2000, 8000}, {0, 20}})
    ->ArgNames({"chars", "earlier"})
    ->Unit(benchmark::kMicrosecond);

CW_OFFSCREEN_BENCHMARK_MAIN(scenes().clear())
