// A new card in a window that holds 100 or 400 cards already (a column in a scrolled page, as
// the overlay's conversation holds its answers, with a header and a field around it): what it
// costs to put the card where it is drawn in the Tab order, the card made, shown and laid out
// before the clock starts. Each card has a question label, a copy button, an evidence toggle and a
// source link. Goal: the same at 400 cards as at 100.
#include "../common/OffscreenBenchMain.h"

#if __has_include("ui/BlockReplacer.h")
#include "ui/BlockReplacer.h"
#else
#include "ui/TabOrder.h" // before the rule had a name of its own
#endif

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QWidget* card(QWidget* parent)
{
    auto* out = new QWidget(parent);
    auto* column = new QVBoxLayout(out);
    column->addWidget(new QLabel(QStringLiteral("What should I say first?"), out));
    column->addWidget(new QPushButton(QStringLiteral("Copy"), out));
    auto* toggle = new QToolButton(out);
    toggle->setText(QStringLiteral("Evidence & notes"));
    toggle->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(toggle);
    column->addWidget(new QPushButton(QStringLiteral("Sources"), out));
    return out;
}

void placeInTabOrder(QWidget* made)
{
#if __has_include("ui/BlockReplacer.h")
    cw::BlockReplacer::replace(nullptr, made);
#else
    cw::TabOrder::replaceBlock(nullptr, made);
#endif
}

void BM_NewCard(benchmark::State& state)
{
    const int cards = int(state.range(0));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QPushButton(QStringLiteral("Settings"), &window));
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* flow = new QVBoxLayout(page);
    for (int i = 0; i < cards; ++i)
        flow->addWidget(card(page));
    area->setWidget(page);
    column->addWidget(area);
    column->addWidget(new QLineEdit(&window));
    window.resize(400, 600);
    window.show();
    placeInTabOrder(flow->itemAt(0)->widget()); // the window in its drawn order once
    for (auto _ : state) {
        state.PauseTiming();
        QWidget* made = card(page);
        flow->addWidget(made);
        // Shown and laid out before the clock starts: that pass over the column is the
        // layout's, paid once per turn of the event loop however the card is ordered.
        made->show();
        state.ResumeTiming();
        placeInTabOrder(made);
        state.PauseTiming();
        delete made; // the window keeps its number of cards
        state.ResumeTiming();
    }
    state.counters["cards"] = cards;
}

} // namespace

BENCHMARK(BM_NewCard)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

CW_OFFSCREEN_BENCHMARK_MAIN()
