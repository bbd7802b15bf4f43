// How long an answer delta takes from the loopback HTTPS server writing it to the reader
// holding it. "readyread" is the floor: a bare QNetworkReply signalling that bytes arrived.
// "provider" is the whole path a delta takes in the application: transport, line splitting,
// event assembly, JSON, the chat client and the answer stream's hop to the reader. Both
// read the same server, one delta per iteration (the server waits at a gate until the
// benchmark releases it), so the difference of the two means is what this code adds.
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

#include <chrono>
#include <cstdio>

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

double g_readyReadMean = 0;
double g_providerMean = 0;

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
    double total = 0;
    for (auto _ : state) {
        const double latency = deliver(n++);
        total += latency;
        state.SetIterationTime(latency);
    }
    g_readyReadMean = total / double(state.iterations());
    state.counters["mean_us"] = g_readyReadMean * 1e6;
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
    double total = 0;
    for (auto _ : state) {
        const double latency = deliver(n++);
        total += latency;
        state.SetIterationTime(latency);
    }
    g_providerMean = total / double(state.iterations());
    state.counters["mean_us"] = g_providerMean * 1e6;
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
    if (g_readyReadMean > 0 && g_providerMean > 0)
        std::printf("added per delta: %.1f us (provider %.1f us, bare readyRead %.1f us)\n",
                    (g_providerMean - g_readyReadMean) * 1e6, g_providerMean * 1e6, g_readyReadMean * 1e6);
    return 0;
}
