// Cost of one live transcript fragment on the GUI thread once the visible window is full
// and a long meeting lies behind it, and of the two reads the coordinator makes of the
// whole transcript (the session snapshot, the recent context of a request).
//
// The archive argument is the number of fragments already ingested: 4,800 is a two-hour
// meeting at one fragment every 1.5 s; the larger ones show that ingest does not grow with
// it (differences between them are where the indexes happen to grow during the run).
// The "LinearScan" row is the same ingest done the plain way (a search of every revision
// and a fresh copy of the visible window per fragment), for the ratio.
#include "core/Config.h"
#include "stores/TranscriptStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace cw;

namespace {

const QDateTime t0(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);

const QStringList utterances{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral(" We moved the billing pipeline onto an event log last year"),
    QStringLiteral(" and the hardest part was keeping the consumers idempotent."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
};

// A meeting in speaker runs of three fragments of one side, one of the other: most
// fragments merge, every run starts a line.
struct Meeting {
    TranscriptStore store;
    qint64 next = 0;
    qint64 clockMS = 0;

    TranscriptFragment nextFragment()
    {
        const qint64 n = next++;
        const Speaker speaker = n % 4 == 3 ? Speaker::you : Speaker::them;
        TranscriptFragment f{QStringLiteral("item_%1").arg(n, 8, 10, QLatin1Char('0')), speaker,
                             utterances[n % utterances.size()], clockMS, clockMS + 1200, t0.addMSecs(clockMS)};
        clockMS += 1500;
        return f;
    }

    explicit Meeting(qint64 fragments)
    {
        for (qint64 i = 0; i < fragments; ++i)
            store.ingest(nextFragment());
    }
};

void BM_IngestFragment(benchmark::State& state)
{
    Meeting meeting(state.range(0));
    if (meeting.store.lines().size() < Config::transcriptLineLimit)
        state.SkipWithError("window not full");
    for (auto _ : state)
        meeting.store.ingest(meeting.nextFragment());
    state.counters["archived_lines"] = double(meeting.store.archivedLines().size());
}
BENCHMARK(BM_IngestFragment)->Arg(4800)->Arg(24000)->Arg(96000)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_IngestRevisionOfNewest(benchmark::State& state)
{
    Meeting meeting(state.range(0));
    TranscriptFragment newest = meeting.store.fragmentRevisions().last();
    const QString a = newest.text + QStringLiteral(" and");
    const QString b = newest.text + QStringLiteral(" but");
    bool flip = false;
    for (auto _ : state) {
        newest.text = (flip = !flip) ? a : b;
        meeting.store.ingest(newest);
    }
}
BENCHMARK(BM_IngestRevisionOfNewest)->Arg(4800)->Arg(48000)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The plain reading of the ingest steps, as a baseline for the indexed store.
struct LinearScanTranscript {
    QList<TranscriptLine> archived;
    QList<TranscriptLine> lines;
    QList<TranscriptFragment> revisions;
    std::array<std::optional<qint64>, 3> lastEnd{};

    void ingest(const TranscriptFragment& fragment)
    {
        auto latest = std::find_if(revisions.rbegin(), revisions.rend(),
                                   [&](const TranscriptFragment& r) { return r.id == fragment.id; });
        if (latest == revisions.rend() || !(*latest == fragment))
            revisions.append(fragment);
        const auto& end = lastEnd[std::size_t(fragment.speaker)];
        if (!archived.isEmpty() && archived.last().speaker == fragment.speaker && end && fragment.startMS >= *end
            && fragment.startMS - *end < 1600 && archived.last().content.size() < 1800)
            archived.last().content += fragment.text;
        else
            archived.append(TranscriptLine{QUuid::createUuid(), fragment.speaker, fragment.receivedAt, fragment.text});
        lastEnd[std::size_t(fragment.speaker)] = fragment.endMS;
        lines = archived.mid(std::max<qsizetype>(0, archived.size() - Config::transcriptLineLimit));
    }
};

void BM_IngestFragment_LinearScan(benchmark::State& state)
{
    Meeting source(0);
    LinearScanTranscript transcript;
    for (qint64 i = 0; i < state.range(0); ++i)
        transcript.ingest(source.nextFragment());
    for (auto _ : state)
        transcript.ingest(source.nextFragment());
}
BENCHMARK(BM_IngestFragment_LinearScan)->Arg(4800)->Arg(48000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_ArchiveSnapshot(benchmark::State& state)
{
    Meeting meeting(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(meeting.store.archiveSnapshot(t0));
    state.counters["archived_lines"] = double(meeting.store.archivedLines().size());
}
BENCHMARK(BM_ArchiveSnapshot)->Arg(4800)->Arg(48000)->Unit(benchmark::kMicrosecond);

void BM_RecentContext(benchmark::State& state)
{
    Meeting meeting(state.range(0));
    const QDateTime now = t0.addMSecs(meeting.clockMS);
    for (auto _ : state)
        benchmark::DoNotOptimize(meeting.store.recentContext(now));
}
BENCHMARK(BM_RecentContext)->Arg(4800)->Arg(48000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
