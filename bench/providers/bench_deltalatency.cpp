// How long an answer delta takes from the loopback HTTPS server writing it to the reader
// holding it. "readyread" is the floor: a bare QNetworkReply signalling that bytes arrived.
// "provider" is the whole path a delta takes in the application: transport, line splitting,
// event assembly, JSON, the chat client and the answer stream's hop to the reader. Both
// read the same server, one delta per iteration (the server waits at a gate until the
// benchmark releases it), so the difference of the two medians is what this code adds
// (medians, because a shared machine's scheduler adds long outliers to both).
#include "core/AnswerRequest.h"
#include "providers/ChatCompletionsProvider.h"
#include "providers/NetworkTransport.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace cw;
using namespace cw::test;

namespace {

constexpr int kWarmUp = 5;
constexpr int kDeltas = 400;

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString gate(int n) { return QStringLiteral("delta-%1").arg(n); }

// Every delta waits at its own gate; the stream ends after the last.
HttpResponse gatedStream()
{
    HttpResponse response;
    response.framing = HttpResponse::Framing::Chunked;
    response.setHeader("Content-Type", "text/event-stream");
    for (int n = 0; n < kWarmUp + kDeltas; ++n) {
        response.body << HttpStep::hold(gate(n));
        response.body << HttpStep::chunk("data: {\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
                                         "\"delta\":{\"content\":\"词" + QByteArray::number(n) + " \"},"
                                         "\"finish_reason\":null}]}\n\n");
    }
    response.body << HttpStep::chunk("data: [DONE]\n\n");
    return response;
}

double g_readyReadMedian = 0;
double g_providerMedian = 0;

// Records each latency and reports the median and 95th percentile in microseconds.
double summarise(benchmark::State& state, std::vector<double> latencies)
{
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    state.counters["median_us"] = median * 1e6;
    state.counters["p95_us"] = latencies[latencies.size() * 95 / 100] * 1e6;
    return median;
}

void BM_ReadyRead(benchmark::State& state)
{
    TestHttpServer server(TestHttpServer::Scheme::Https);
    server.route("POST", QStringLiteral("/chat"), gatedStream());
    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    QNetworkRequest request(server.url(QStringLiteral("/chat")));
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = manager->post(request, QByteArray("{}"));
    double received = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        received = nowSeconds();
        reply->readAll();
    });
    const auto deliver = [&](int n) {
        received = 0;
        const double sent = nowSeconds();
        server.release(gate(n));
        while (received == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return received - sent;
    };
    for (int n = 0; n < kWarmUp; ++n)
        deliver(n);
    int n = kWarmUp;
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.push_back(deliver(n++));
        state.SetIterationTime(latencies.back());
    }
    g_readyReadMedian = summarise(state, latencies);
    reply->abort();
    reply->deleteLater();
}

void BM_ProviderDelta(benchmark::State& state)
{
    TestHttpServer server(TestHttpServer::Scheme::Https);
    server.route("POST", QStringLiteral("/chat"), gatedStream());
    auto manager = TestCertificates::shared().makeNetworkAccessManager();
    auto transport = std::make_shared<NetworkTransport>(manager.get());
    ChatCompletionsProvider provider(QStringLiteral("sk-bench"), QStringLiteral("qwen3.8-flash"),
                                     server.url(QStringLiteral("/chat")), ReasoningService::compatible,
                                     AnalysisThinking::modelDefault, std::nullopt, transport);
    AnswerRequest request;
    request.query.question = QStringLiteral("What is a B-tree?");
    AnswerStream stream = provider.stream(request);
    const auto nextDelta = [&]() -> QCoro::Task<std::optional<QString>> {
        auto next = stream.next();
        co_return co_await std::move(next);
    };
    const auto deliver = [&](int n) {
        const double sent = nowSeconds();
        server.release(gate(n));
        const std::optional<QString> delta = QCoro::waitFor(nextDelta());
        benchmark::DoNotOptimize(delta);
        return nowSeconds() - sent;
    };
    for (int n = 0; n < kWarmUp; ++n)
        deliver(n);
    int n = kWarmUp;
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.push_back(deliver(n++));
        state.SetIterationTime(latencies.back());
    }
    g_providerMedian = summarise(state, latencies);
    stream.cancel();
}

} // namespace

BENCHMARK(BM_ReadyRead)->UseManualTime()->Iterations(kDeltas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProviderDelta)->UseManualTime()->Iterations(kDeltas)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (!TestCertificates::shared().isValid()) {
        std::fprintf(stderr, "test certificates: %s\n", qPrintable(TestCertificates::shared().errorString()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_readyReadMedian > 0 && g_providerMedian > 0)
        std::printf("added per delta (medians): %.1f us (provider %.1f us, bare readyRead %.1f us)\n",
                    (g_providerMedian - g_readyReadMedian) * 1e6, g_providerMedian * 1e6, g_readyReadMedian * 1e6);
    return 0;
}
