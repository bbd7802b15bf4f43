// What one capture-journal event costs: the caller's side of record() (stamp and queue),
// and the writer's side (read, decode, encode and atomically rewrite a full journal).
#include "core/CaptureDiagnostics.h"
#include "core/CaptureJournal.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace cw;
using Stage = CaptureDiagnostics::Stage;

namespace {

CaptureDiagnostics::Event sampleEvent(int i)
{
    CaptureDiagnostics::Event event;
    event.time = 794050215.25 + i;
    event.stage = Stage::systemReady;
    event.code = i;
    event.schema = 2;
    event.launchID = QUuid::createUuid();
    event.captureID = QUuid::createUuid();
    event.build = QStringLiteral("1");
    event.pid = 4242;
    event.uptime = 1234.5 + i;
    CaptureDiagnostics::Details details;
    details.sampleRate = 48000;
    details.channels = 2;
    details.errorDomain = CaptureDiagnostics::pulseDomain;
    event.details = details;
    return event;
}

void BM_AppendToFullJournal(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/capture-diagnostics.json");
    QList<CaptureDiagnostics::Event> events;
    for (int i = 0; i < CaptureDiagnostics::maximumEvents; ++i)
        events << sampleEvent(i);
    CaptureDiagnostics::append(events, path);
    const CaptureDiagnostics::Event next = sampleEvent(999);
    for (auto _ : state)
        benchmark::DoNotOptimize(CaptureDiagnostics::append({next}, path));
}
BENCHMARK(BM_AppendToFullJournal)->Unit(benchmark::kMillisecond);

void BM_ReadFullJournal(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/capture-diagnostics.json");
    QList<CaptureDiagnostics::Event> events;
    for (int i = 0; i < CaptureDiagnostics::maximumEvents; ++i)
        events << sampleEvent(i);
    CaptureDiagnostics::append(events, path);
    for (auto _ : state)
        benchmark::DoNotOptimize(CaptureDiagnostics::read(path));
}
BENCHMARK(BM_ReadFullJournal)->Unit(benchmark::kMicrosecond);

// The time a capture thread spends in record(): it never waits for the file.
void BM_RecordCallerSide(benchmark::State& state)
{
    QTemporaryDir dir;
    CaptureJournal journal(dir.path() + QStringLiteral("/capture-diagnostics.json"), true);
    for (auto _ : state)
        journal.record(Stage::micTap, 1);
    journal.flush(); // after the timed loop: the writer's work is not the caller's
}
BENCHMARK(BM_RecordCallerSide)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
