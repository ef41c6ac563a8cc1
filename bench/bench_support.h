// Shared set-up of the in-process benchmarks: the real game started on the
// chosen SDL drivers in a scratch working directory that links the shipped
// data/, with the tick clock standing still and a fixed random sequence, so
// every timed iteration starts from the same state.
#ifndef HARKWIN_BENCH_SUPPORT_H
#define HARKWIN_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "harkwin.h"
#include "scratch.h"

// The tick every clock reading returns while a benchmark runs.
constexpr Uint32 BENCH_NOW = 100000;

// Reports `repetitions` runs as their mean, median, standard deviation,
// coefficient of variation, minimum and maximum.
void RepeatWithSpread(benchmark::internal::Benchmark *b, int repetitions);
// The repetitions of the in-process benchmarks: 15.
void FifteenRuns(benchmark::internal::Benchmark *b);

// One run of the real Harkwin program (see RunGame).
struct childRun_t {
    int status = -1;    // exit status, or 128 + signal
    long maxRssKb = 0;  // peak resident memory
    double cpuMs = 0;   // processor time of all its threads, user and system
};

double MonotonicNs(void);

// Runs `body` in a child process, in `dir` on SDL's dummy drivers with the
// game's state as at program start; returns the numbers it reports (empty if
// it failed).
std::vector<double> InChild(const std::string &dir, const std::function<std::vector<double>()> &body);

// Runs the real Harkwin program with `args` in `dir`, with bench/flip_shim
// preloaded, its output thrown away, on SDL's dummy video and audio drivers,
// in this process's environment changed by `env`: "NAME=value" sets NAME,
// a bare "NAME" removes it. *spawnNs receives the monotonic time just before
// the process was created. Returns when the program has ended.
childRun_t RunGame(const std::string &dir, const std::vector<std::string> &args, const std::vector<std::string> &env,
                   double *spawnNs);

// Runs the registered benchmarks around a match ("-nosplash -windowed")
// started on SDL_VIDEODRIVER=videoDriver and the dummy audio driver, in a
// scratch directory; the body of each in-process benchmark program's main.
int RunBenchmarks(int argc, char **argv, const std::string &videoDriver);

#endif
