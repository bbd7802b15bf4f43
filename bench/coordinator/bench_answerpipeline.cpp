// The answer pipeline's own overhead, measured in mock mode on the real knowledge index:
//
// - BM_QuestionToRequest: from the moment a typed question is admitted (the trace stage
//   analysis_dispatched) to the request leaving for the answer service (model_request),
//   with hybrid retrieval (a query vector and keywords) over 10,000 indexed passages in four
//   documents. The answer service answers at once, so nothing of its time is counted.
// - BM_AppendDelta: one streamed delta taken into an answer's store (the text cleaned of
//   citations beyond its sources and republished), for answers growing to 2,000 deltas.
// - BM_StreamLoopPerDelta: the whole per-delta path of the coordinator (store, publish,
//   request checks), the time from the first to the last delta of a 2,000-delta answer
//   divided by the deltas.
//
// Each sample is timed on its own; median and 95th percentile are reported as counters.
#include "coordinator/AppCoordinator.h"
#include "core/MockEmbeddingProvider.h"
#include "core/ReasoningProvider.h"
#include "knowledge/KnowledgeIndex.h"
#include "stores/SuggestionStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <random>
#include <vector>

using namespace cw;

namespace {

constexpr int documents = 4;
constexpr int passagesPerDocument = 2630;

// Answers at once with `count` deltas, all pushed before the reader looks.
class InstantProvider final : public ReasoningProvider {
public:
    int count = 1;
    AnswerStream stream(const AnswerRequest&) override
    {
        return AnswerStream::start([count = count](AnswerStream::Writer out) -> QCoro::Task<> {
            for (int i = 0; i < count; ++i)
                out.yield(QStringLiteral("word%1 ").arg(i % 97));
            co_return;
        });
    }
};

void report(benchmark::State& state, std::vector<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    state.counters[std::string("median_") + unit] = values[values.size() / 2];
    state.counters[std::string("p95_") + unit] = values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

void waitUntilIdle(AppCoordinator& coordinator)
{
    while (coordinator.answerIsRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString paragraph(std::mt19937& random, int number)
{
    static const QStringList words = [] {
        QStringList list;
        for (int i = 0; i < 5000; ++i)
            list.append(QStringLiteral("t%1q").arg(i, 3, 36, QLatin1Char('0')));
        return list;
    }();
    QString text = QStringLiteral("Passage %1.").arg(number);
    // Words by Zipf's law (rank r with weight 1/r), as in running text.
    std::uniform_real_distribution<double> uniform(0, 1);
    while (text.size() < 1350) {
        const double rank = std::exp(uniform(random) * std::log(double(words.size())));
        text += QLatin1Char(' ') + words[std::min(int(rank) - 1, int(words.size()) - 1)];
    }
    return text;
}

struct Fixture {
    QTemporaryDir folder;
    std::shared_ptr<MockEmbeddingProvider> embedder = std::make_shared<MockEmbeddingProvider>();
    std::shared_ptr<InstantProvider> provider = std::make_shared<InstantProvider>();
    std::unique_ptr<AppCoordinator> coordinator;
    int passages = 0;

    Fixture()
    {
        AppCoordinator::Options options;
        options.mock = true;
        options.mockEmbedding = embedder;
        options.mockReasoning = provider;
        options.mockKnowledgeDirectory = folder.path() + QStringLiteral("/knowledge");
        coordinator = std::make_unique<AppCoordinator>(options);
        QCoro::waitFor(coordinator->startupFinished());
        std::mt19937 random(7);
        for (int d = 0; d < documents; ++d) {
            const QString path = folder.path() + QStringLiteral("/handbook-%1.txt").arg(d);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            for (int p = 0; p < passagesPerDocument; ++p)
                file.write((paragraph(random, d * passagesPerDocument + p) + QStringLiteral("\n\n")).toUtf8());
            file.close();
            passages += QCoro::waitFor(coordinator->knowledge()->importDocument(path, embedder)).chunkCount;
        }
        coordinator->updateSettings([](AppSettings& s) {
            s.knowledgeMode = KnowledgeMode::hybrid;
            s.automaticSuggestions = false;
        });
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_QuestionToRequest(benchmark::State& state)
{
    Fixture& f = fixture();
    f.provider->count = 1;
    std::vector<double> ms, embedding, retrieval;
    int n = 0;
    for (auto _ : state) {
        // Content words of middling frequency, as a question names them.
        f.coordinator->askText(QStringLiteral("What does the handbook say about t%1q and t%2q?")
                                   .arg(200 + n * 37 % 3000, 3, 36, QLatin1Char('0'))
                                   .arg(300 + n * 53 % 3000, 3, 36, QLatin1Char('0')));
        ++n;
        waitUntilIdle(*f.coordinator);
        const auto& trace = *f.coordinator->answers().last().store->trace();
        const auto& times = trace.times();
        ms.push_back((times.at(PipelineTrace::Stage::modelRequest) - times.at(PipelineTrace::Stage::analysisDispatched))
                     * 1000.0);
        using S = PipelineTrace::Stage;
        embedding.push_back((times.at(S::embeddingComplete) - times.at(S::embeddingStart)) * 1000.0);
        retrieval.push_back((times.at(S::ragComplete) - times.at(S::embeddingComplete)) * 1000.0);
    }
    state.counters["passages"] = f.passages;
    report(state, ms, "ms");
    std::sort(embedding.begin(), embedding.end());
    std::sort(retrieval.begin(), retrieval.end());
    state.counters["embed_median_ms"] = embedding[embedding.size() / 2];
    state.counters["retrieve_median_ms"] = retrieval[retrieval.size() / 2];
}
BENCHMARK(BM_QuestionToRequest)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppendDelta(benchmark::State& state)
{
    std::vector<double> micros;
    for (auto _ : state) {
        SuggestionStore store;
        store.setSources(QList<RetrievedSource>(5));
        store.begin(SuggestionMode::reply, QStringLiteral("Question?"));
        for (int i = 0; i < 2000; ++i) {
            const QString delta = i % 50 == 49 ? QStringLiteral(" [S2].") : QStringLiteral("word%1 ").arg(i % 97);
            const auto begin = std::chrono::steady_clock::now();
            store.appendDelta(delta);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        }
    }
    report(state, micros, "us");
}
BENCHMARK(BM_AppendDelta)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_StreamLoopPerDelta(benchmark::State& state)
{
    Fixture& f = fixture();
    f.coordinator->updateSettings([](AppSettings& s) { s.knowledgeMode = KnowledgeMode::general; });
    f.provider->count = 2000;
    std::vector<double> micros;
    for (auto _ : state) {
        f.coordinator->askText(QStringLiteral("Tell me everything?"));
        waitUntilIdle(*f.coordinator);
        const auto& times = f.coordinator->answers().last().store->trace()->times();
        micros.push_back((times.at(PipelineTrace::Stage::answerComplete) - times.at(PipelineTrace::Stage::firstToken))
                         * 1e6 / 1999.0);
    }
    f.coordinator->updateSettings([](AppSettings& s) { s.knowledgeMode = KnowledgeMode::hybrid; });
    report(state, micros, "us");
}
BENCHMARK(BM_StreamLoopPerDelta)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Never the real home: settings, sessions and the knowledge folder go to a scratch one.
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QString::fromLatin1(variable)).toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
