// Conversion of captured audio to what the live engines take: 48 kHz stereo float (a
// typical output device) to 16 kHz and 24 kHz mono 16-bit, in 1024-frame buffers as a
// capture delivers them. "realtime_x" is seconds of audio converted per second of one
// core: how many times faster than real time.
#include "audio/PCMConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double inputRate = 48000;
constexpr quint32 frames = 1024;

std::vector<float> speechLikeStereo(std::size_t count)
{
    // A mix of tones with a slow envelope: every sample does the full work.
    std::vector<float> samples(count * 2);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / inputRate;
        const double value = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1700 * t)
                             + 0.1 * std::sin(2 * std::numbers::pi * 5300 * t);
        samples[2 * n] = float(value * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t)));
        samples[2 * n + 1] = float(value * 0.8);
    }
    return samples;
}

void convert(benchmark::State& state, cw::SampleFormat format, double outputRate)
{
    const std::vector<float> floats = speechLikeStereo(std::size_t(inputRate));
    std::vector<qint16> ints(floats.size());
    for (std::size_t n = 0; n < floats.size(); ++n)
        ints[n] = qint16(std::lround(floats[n] * 32767));
    cw::PCMConverter converter;
    converter.configure(outputRate);
    const quint32 buffers = quint32(floats.size() / 2 / frames);
    quint32 next = 0;
    std::size_t produced = 0;
    for (auto _ : state) {
        const std::size_t offset = std::size_t(next) * frames * 2;
        const void* data = format == cw::SampleFormat::float32 ? static_cast<const void*>(floats.data() + offset)
                                                                : static_cast<const void*>(ints.data() + offset);
        const auto pcm = converter.convert(cw::PCMBuffer{cw::AudioFormat{format, inputRate, 2}, data, frames});
        produced += pcm ? std::size_t(pcm->size()) : 0;
        benchmark::DoNotOptimize(pcm);
        next = (next + 1) % buffers;
    }
    const double audioSeconds = double(state.iterations()) * frames / inputRate;
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["out_frames_per_buffer"] =
        benchmark::Counter(double(produced) / 2 / double(state.iterations()));
}

void BM_Float48kStereoTo16kMono(benchmark::State& state) { convert(state, cw::SampleFormat::float32, 16000); }
void BM_Float48kStereoTo24kMono(benchmark::State& state) { convert(state, cw::SampleFormat::float32, 24000); }
void BM_Int16_48kStereoTo16kMono(benchmark::State& state) { convert(state, cw::SampleFormat::int16, 16000); }
void BM_Float48kStereoTo48kMono(benchmark::State& state) { convert(state, cw::SampleFormat::float32, 48000); }

} // namespace

BENCHMARK(BM_Float48kStereoTo16kMono);
BENCHMARK(BM_Float48kStereoTo24kMono);
BENCHMARK(BM_Int16_48kStereoTo16kMono);
// Down-mix and sample conversion alone, no resampling: the floor of the cost.
BENCHMARK(BM_Float48kStereoTo48kMono);

BENCHMARK_MAIN();
