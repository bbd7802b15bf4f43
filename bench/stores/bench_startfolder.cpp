// What the start does with the sessions folder before the first window shows, with no saved
// session and with the history of a user who records every meeting (2,000 sessions of 200
// lines, each a document and its text: 4,000 files): whether the data folder holds earlier
// data (the setup guide's new-installation test) and what an earlier run left to recover (the
// store reads the folder itself later, off the interface thread). The goal is a start that
// does not depend on the history's size: the figures with 2,000 sessions against none.
#include "../common/SessionSet.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionCheckpoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace cw;

namespace {

// A data folder holding a sessions folder with `sessions` saved sessions.
const QString& dataFolder(int sessions)
{
    static QTemporaryDir empty;
    static QTemporaryDir full;
    static const QString emptyPath = [] {
        QDir().mkpath(empty.path() + QStringLiteral("/sessions"));
        return empty.path();
    }();
    static const QString fullPath = [] {
        bench::SessionSet set;
        set.write(full.path() + QStringLiteral("/sessions"));
        return full.path();
    }();
    return sessions == 0 ? emptyPath : fullPath;
}

void BM_EarlierData(benchmark::State& state)
{
    const QString& folder = dataFolder(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(OnboardingStore::hasEarlierData(folder));
    state.SetLabel(state.range(0) ? "2,000 sessions" : "no session");
}
BENCHMARK(BM_EarlierData)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The checkpoint's sweep of leftovers and the look for conversations to recover.
void BM_Recovery(benchmark::State& state)
{
    const QString sessions = dataFolder(int(state.range(0))) + QStringLiteral("/sessions");
    for (auto _ : state) {
        SessionCheckpoint checkpoint(sessions);
        benchmark::DoNotOptimize(SessionCheckpoint::leftBehind(sessions));
    }
    state.SetLabel(state.range(0) ? "2,000 sessions" : "no session");
}
BENCHMARK(BM_Recovery)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
