// The text work done for every streamed delta of an answer (citation clean-up, sections
// and cited sources of the whole text so far) and for every passage indexed (lexical terms).
#include "core/CitationPolicy.h"
#include "core/LexicalTokenizer.h"
#include "core/SuggestionParser.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

QString answerOfLength(int characters)
{
    const QString paragraph = QStringLiteral(
        "## Suggested answer\nWe moved the ledger to Postgres because JSONB let us keep the schema flexible "
        "while the audit queries stayed fast.\n\n**Evidence & notes**\n- Migration finished in 2023 [S1].\n"
        "- 中文说明：迁移后查询延迟下降了百分之四十 [S2] [S7]\n");
    QString text;
    while (text.size() < characters)
        text += paragraph;
    return text.left(characters);
}

void perDelta(benchmark::State& state)
{
    const QString text = answerOfLength(int(state.range(0)));
    for (auto _ : state) {
        const QString shown = cw::CitationPolicy::sanitized(text, 3);
        benchmark::DoNotOptimize(cw::SuggestionParser::sections(shown));
        benchmark::DoNotOptimize(cw::SuggestionParser::citedIndices(text, 3));
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(perDelta)->Arg(500)->Arg(2000)->Arg(8000);

void lexicalTermsOfAPassage(benchmark::State& state)
{
    const QString passage = answerOfLength(1600);
    for (auto _ : state)
        benchmark::DoNotOptimize(cw::LexicalTokenizer::terms(passage));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lexicalTermsOfAPassage);

} // namespace

BENCHMARK_MAIN();
