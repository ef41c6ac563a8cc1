// The real Harkwin program measured from outside, with flip_shim preloaded
// (see there): the time from process start to the first flipped frame with
// "-nosplash" on the dummy drivers, and the peak resident memory of a match
// of a few hundred frames ended by SIGTERM (which SDL turns into the same
// quit event as closing the window).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

extern char **environ;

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
    std::vector<std::string> envStore;
    for (char **e = environ; *e; e++)
        envStore.push_back(*e);
    envStore.insert(envStore.end(),
                    {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", std::string("LD_PRELOAD=") + FLIP_SHIM_PATH});
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (auto &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStore{HARKWIN_EXE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

    childRun_t run;
    pid_t pid;
    *spawnNs = MonotonicNs();
    if (posix_spawn(&pid, HARKWIN_EXE, &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.maxRssKb = usage.ru_maxrss;
        run.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    }
    posix_spawn_file_actions_destroy(&fa);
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
