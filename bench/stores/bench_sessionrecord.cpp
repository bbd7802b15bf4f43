// What writing a three-hour call costs the thread that does it (since the end-of-call save
// runs on a thread of its own, no longer the interface thread): the record of 3,000 lines
// with their fragments, as the coordinator builds it from the clock (UTC dates), encoded
// as the stored document and as its plain-text draft. Argument 1 holds the same record
// with local-time dates, as records built elsewhere may carry.
#include "stores/SessionRecord.h"
#include "support/JsonText.h"

#include <benchmark/benchmark.h>

using namespace cw;

namespace {

const QStringList spoken{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year"),
    QStringLiteral("and the hardest part was keeping the consumers idempotent."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
};

SessionRecord longCall(bool localDates)
{
    const QDateTime utcStart = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
    const QDateTime start = localDates ? utcStart.toLocalTime() : utcStart;
    QList<SessionLine> lines;
    QList<TranscriptFragment> fragments;
    for (int i = 0; i < 3000; ++i) {
        const QString id = QStringLiteral("item_%1").arg(i, 8, 10, QLatin1Char('0'));
        const QDateTime at = start.addSecs(qint64(i) * 3);
        const Speaker speaker = i % 4 == 3 ? Speaker::you : Speaker::them;
        lines.append(SessionLine{QUuid::createUuid(), speaker, at, spoken[i % spoken.size()], QStringList{id}});
        fragments.append(TranscriptFragment{id, speaker, spoken[i % spoken.size()], i * 3000, i * 3000 + 3000, at});
    }
    SessionRecord record(QUuid::createUuid(), start, start.addSecs(3 * 3600), lines);
    record.fragments = fragments;
    record.answers = QList<SessionAnswer>{};
    record.schemaVersion = SessionRecord::currentSchemaVersion;
    return record;
}

void BM_EncodeDocument(benchmark::State& state)
{
    const SessionRecord record = longCall(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(json::pretty(record.toJson(), /*escapeSlashes=*/true));
    state.SetLabel(state.range(0) ? "local dates" : "UTC dates");
}
BENCHMARK(BM_EncodeDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DraftText(benchmark::State& state)
{
    const SessionRecord record = longCall(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(record.exportText(false));
    state.SetLabel(state.range(0) ? "local dates" : "UTC dates");
}
BENCHMARK(BM_DraftText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
