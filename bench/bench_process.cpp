// The real Harkwin program measured from outside, with flip_shim preloaded
// (see there): the time from process start to the first flipped frame with
// "-nosplash" on the dummy drivers, and the peak resident memory of a match
// of a few hundred frames ended by SIGTERM (which SDL turns into the same
// quit event as closing the window).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "bench_support.h"

static constexpr int MATCH_FRAMES = 300;

static std::string LastLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

static void BM_StartToFirstFlip(benchmark::State &state)
{
    std::string dir = MakeGameDir("bench");
    std::string report = dir + "/first-flip.txt";
    double sinceLoadMs = 0, sinceKernelStartMs = 0, cpuMs = 0;
    for (auto _ : state) {
        double spawnNs = 0;
        childRun_t run = RunGame(dir, {"-nosplash"}, {"HARKWIN_FLIP_REPORT=" + report}, &spawnNs);
        std::ifstream in(report);
        long long loadNs = 0, flipNs = 0, kernelNs = 0;
        if (run.status != 0 || !(in >> loadNs >> flipNs >> kernelNs)) {
            state.SkipWithError("the game did not reach its first flip");
            break;
        }
        state.SetIterationTime((flipNs - spawnNs) / 1e9);
        sinceLoadMs += (flipNs - loadNs) / 1e6;
        sinceKernelStartMs += kernelNs / 1e6;
        cpuMs += run.cpuMs;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["since_preload_ms"] = benchmark::Counter(sinceLoadMs, benchmark::Counter::kAvgIterations);
    state.counters["since_kernel_start_ms"] =
        benchmark::Counter(sinceKernelStartMs, benchmark::Counter::kAvgIterations);
    RemoveScratchDir(dir);
}

static void BM_MatchPeakMemory(benchmark::State &state)
{
    std::string dir = MakeGameDir("bench");
    long maxRssKb = 0;
    for (auto _ : state) {
        double spawnNs = 0;
        childRun_t run =
            RunGame(dir, {"-nosplash", "-usebot"}, {"HARKWIN_FLIP_QUIT_AT=" + std::to_string(MATCH_FRAMES)}, &spawnNs);
        state.SetIterationTime((MonotonicNs() - spawnNs) / 1e9);
        if (run.status != 0 || LastLine(dir + "/messages.txt") != "Game is shut down.") {
            state.SkipWithError("the game did not end cleanly on SIGTERM");
            break;
        }
        maxRssKb = std::max(maxRssKb, run.maxRssKb);
    }
    state.counters["peak_rss_MB"] = maxRssKb / 1024.0;
    RemoveScratchDir(dir);
}

// One run of the program per repetition.
static void TwentyFiveRuns(benchmark::internal::Benchmark *b)
{
    RepeatWithSpread(b->Iterations(1), 25);
}

static void ThreeRuns(benchmark::internal::Benchmark *b)
{
    RepeatWithSpread(b->Iterations(1), 3);
}

BENCHMARK(BM_StartToFirstFlip)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(TwentyFiveRuns);
BENCHMARK(BM_MatchPeakMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(ThreeRuns);

BENCHMARK_MAIN();
