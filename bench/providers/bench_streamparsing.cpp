// Line splitting and server-sent-event assembly over a large recorded-style answer stream
// (chat-completions chunks with mixed Chinese and English deltas), fed in 16 KiB pieces as
// TLS records arrive. Throughput is in bytes_per_second; a real answer stream runs at a
// few kB/s, so anything in the hundreds of MB/s leaves the parser out of the latency budget.
// "memchr floor" only looks for line feeds: the speed of memory, the ceiling to compare to.
#include "providers/ServerSentEvents.h"
#include "providers/StreamingLines.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>

namespace {

QByteArray recordedStream(const QByteArray& eol)
{
    const QList<QByteArray> words{"B 树", "是一种", " self-balancing", " search tree", "，", "它把", " keys",
                                  " sorted", "，并", "允许", " searches", " in", " logarithmic", " time", "。 🌲"};
    QByteArray stream;
    // Reserving 12 MiB leaves room above the 8 MiB target, so the loop's final overshoot of one
    // round stays inside the buffer.
    stream.reserve(12 << 20);
    // Each round appends a keep-alive comment line and one data line followed by an empty line
    // that ends the event; words cycle modulo their count of 15, and the loop stops once the size
    // reaches 8 MiB.
    for (int i = 0; stream.size() < (8 << 20); ++i) {
        const QByteArray& word = words[i % words.size()];
        stream += ": keep-alive" + eol;
        stream += "data: {\"id\":\"chatcmpl-8f2c1e\",\"object\":\"chat.completion.chunk\",\"created\":1760000000,"
                  "\"model\":\"qwen3.8-flash\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\""
                  + word + "\"},\"finish_reason\":null}]}" + eol + eol;
    }
    // The closing event comes after the loop, so it is appended exactly once.
    stream += "data: [DONE]" + eol + eol;
    return stream;
}

// Both streams are function-local statics built on first call and shared by every benchmark; 0
// selects LF and any other value selects CRLF.
const QByteArray& streamWith(int ending)
{
    static const QByteArray lf = recordedStream("\n");
    static const QByteArray crlf = recordedStream("\r\n");
    return ending == 0 ? lf : crlf;
}

constexpr qsizetype kPiece = 16 * 1024;

void BM_LineSplitting(benchmark::State& state)
{
    const QByteArray& stream = streamWith(int(state.range(0)));
    qint64 lines = 0;
    for (auto _ : state) {
        cw::StreamingLines splitter;
        // The last piece is cut short by std::min: for a stream of 8,400,000 bytes, 512 full
        // pieces cover 8,388,608 bytes and the 513th holds 11,392.
        for (qsizetype at = 0; at < stream.size(); at += kPiece)
            splitter.consume(QByteArrayView(stream).sliced(at, std::min(kPiece, stream.size() - at)),
                             [&](QString line) { lines += line.size() >= 0; });
        // The end-of-stream call is inside the timed loop, and its result is kept from being
        // discarded.
        benchmark::DoNotOptimize(splitter.finish());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
    // The line count accumulates over all iterations, so dividing by the iteration count gives the
    // lines per pass.
    state.counters["lines"] = double(lines) / double(state.iterations());
}

void BM_LineSplittingByteByByte(benchmark::State& state)
{
    const QByteArray& stream = streamWith(0);
    for (auto _ : state) {
        cw::StreamingLines splitter;
        qint64 lines = 0;
        // Each single byte goes through consume, and a returned value counts as one completed
        // line.
        for (char byte : stream)
            lines += splitter.consume(byte).has_value();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
}

void BM_EventAssembly(benchmark::State& state)
{
    const QByteArray& stream = streamWith(0);
    QStringList lines;
    cw::StreamingLines splitter;
    // Splitting happens once, outside the timed loop, so only event assembly is measured; the byte
    // rate still uses the raw stream size so the figures compare.
    splitter.consume(stream, [&](QString line) { lines.append(line); });
    for (auto _ : state) {
        // A fresh assembler per pass keeps partial events from carrying over between iterations.
        cw::ServerSentEvents events;
        qint64 payloads = 0;
        for (const QString& line : std::as_const(lines))
            payloads += events.consume(line).has_value();
        benchmark::DoNotOptimize(payloads);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
}

void BM_SplitAndAssemble(benchmark::State& state)
{
    const QByteArray& stream = streamWith(int(state.range(0)));
    qint64 payloads = 0;
    for (auto _ : state) {
        cw::StreamingLines splitter;
        cw::ServerSentEvents events;
        for (qsizetype at = 0; at < stream.size(); at += kPiece)
            splitter.consume(QByteArrayView(stream).sliced(at, std::min(kPiece, stream.size() - at)),
                             [&](QString line) { payloads += events.consume(line).has_value(); });
    }
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
    state.counters["events"] = double(payloads) / double(state.iterations());
}

void BM_MemchrFloor(benchmark::State& state)
{
    const QByteArray& stream = streamWith(0);
    for (auto _ : state) {
        qint64 lines = 0;
        const char* at = stream.constData();
        const char* const end = at + stream.size();
        // After the last line feed, end - at is zero, memchr finds nothing and the loop ends.
        while (const void* found = std::memchr(at, '\n', std::size_t(end - at))) {
            ++lines;
            at = static_cast<const char*>(found) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
}

} // namespace

// Argument 0 feeds the LF stream and 1 the CRLF stream.
BENCHMARK(BM_LineSplitting)->Arg(0)->Arg(1)->ArgName("crlf")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineSplittingByteByByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndAssemble)->Arg(0)->Arg(1)->ArgName("crlf")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
