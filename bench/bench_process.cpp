// The real Harkwin program measured from outside, with flip_shim preloaded
// (see there): the time from process start to the first flipped frame with
// "-nosplash" on the dummy drivers, and the peak resident memory of a match
// of a few hundred frames ended by SIGTERM (which SDL turns into the same
// quit event as closing the window).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "launch.h"

static constexpr int MATCH_FRAMES = 300;

static double MonotonicNs(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

struct childRun_t {
    int status = -1;    // exit status, or 128 + signal
    long maxRssKb = 0;  // peak resident memory
    double cpuMs = 0;   // processor time of all its threads, user and system
};

static double Ms(const timeval &tv)
{
    return tv.tv_sec * 1e3 + tv.tv_usec / 1e3;
}

// Runs Harkwin with `args` in `dir` on the dummy drivers with the shim
// preloaded and `env` added; *spawnNs receives the monotonic time just before
// the process was created.
static childRun_t RunGame(const std::string &dir, const std::vector<std::string> &args,
                          const std::vector<std::string> &env, double *spawnNs)
{
    launchSpec_t spec{HARKWIN_EXE,
                      args,
                      dir,
                      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", std::string("LD_PRELOAD=") + FLIP_SHIM_PATH}};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    childRun_t run;
    *spawnNs = MonotonicNs();
    rusage usage{};
    run.status = WaitForExit(Launch(spec), &usage);
    run.maxRssKb = usage.ru_maxrss;
    run.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    return run;
}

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
