#pragma once

// The main() of a benchmark that drives real windows: an offscreen application object that
// outlives every benchmark, then Google Benchmark's usual run. Arguments are statements run
// before the application object goes: windows kept between runs must go first.

#include <QApplication>
#include <benchmark/benchmark.h>

#define CW_OFFSCREEN_BENCHMARK_MAIN(...)                                                                               \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                                       \
        QApplication app(argc, argv);                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        __VA_ARGS__;                                                                                                   \
        return 0;                                                                                                      \
    }
