// Interface texts are translated on every redraw: the cost of one lookup per language.
#include "core/L10n.h"

#include <benchmark/benchmark.h>

#include <QStringList>

using cw::AppLanguage;
using cw::L10n;

namespace {

// Collects the English text of every entry in L10n's table, so the Table rows look up only texts
// the table holds.
QStringList tableKeys()
{
    QStringList keys;
    for (const L10n::Entry& entry : L10n::entries())
        keys.append(entry.english);
    return keys;
}

// Texts with variable parts, such as a file name or an HTTP status, that the Rules rows look up
// instead of table keys.
const QStringList kRuleTexts{
    QStringLiteral("Listening · Them ready · You ready"),
    QStringLiteral("Room: connecting to Live…"),
    QStringLiteral("Indexing Quarterly report.pdf"),
    QStringLiteral("Service is temporarily unavailable. Retry shortly. (HTTP 503)"),
    QStringLiteral("Service request failed (HTTP 502) upstream"),
    QStringLiteral("A text that no rule knows and stays English."),
};

// Steps through the texts in order and wraps with the modulo: with six texts, the seventh lookup
// asks for the first again. Each lookup counts as one item.
void run(benchmark::State& state, const QStringList& texts, AppLanguage language)
{
    std::size_t i = 0;
    for (auto _ : state) {
        QString shown = L10n::text(texts.at(qsizetype(i++ % std::size_t(texts.size()))), language);
        // Keeps the result alive so the lookup is not optimized away.
        benchmark::DoNotOptimize(shown);
    }
    state.SetItemsProcessed(state.iterations());
}

// The key list is built once per row, before the timed loop, so its cost is not counted.
void BM_TableSimplified(benchmark::State& state) { run(state, tableKeys(), AppLanguage::simplifiedChinese); }
void BM_TableTraditional(benchmark::State& state) { run(state, tableKeys(), AppLanguage::traditionalChinese); }
void BM_TableEnglish(benchmark::State& state) { run(state, tableKeys(), AppLanguage::english); }
void BM_TableSystem(benchmark::State& state) { run(state, tableKeys(), AppLanguage::system); }
void BM_RulesSimplified(benchmark::State& state) { run(state, kRuleTexts, AppLanguage::simplifiedChinese); }
void BM_RulesTraditional(benchmark::State& state) { run(state, kRuleTexts, AppLanguage::traditionalChinese); }

} // namespace

BENCHMARK(BM_TableEnglish);
BENCHMARK(BM_TableSystem);
BENCHMARK(BM_TableSimplified);
BENCHMARK(BM_TableTraditional);
BENCHMARK(BM_RulesSimplified);
BENCHMARK(BM_RulesTraditional);

BENCHMARK_MAIN();
