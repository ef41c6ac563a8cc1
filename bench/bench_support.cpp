/*
 * Runs the game for the benchmarks in three ways. RunBenchmarks starts a match inside this
 * process, with clock and random source replaced, runs the registered benchmarks around it and
 * shuts it down. InChild forks, so that a body can change the game's state without touching the
 * parent, and gets its numbers back through a pipe. RunGame launches the real program and collects
 * its exit status, peak memory and processor time.
 */
#include "bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "launch.h"

namespace fs = std::filesystem;

static std::string scratchDir;
static std::string oldDir;
static unsigned benchSeed = 1;

static Uint32 BenchTicks(void)
{
    return BENCH_NOW;
}

// A fixed linear congruential sequence, the same in every run.
static int BenchRand(void)
{
    // Unsigned arithmetic wraps, as the sequence needs. Results lie in 0 to 32767; from seed 1 the
    // first is 16838.
    benchSeed = benchSeed * 1103515245u + 12345u;
    return static_cast<int>((benchSeed >> 16) & 0x7fff);
}

static bool EnterScratchDir(void)
{
    // Saved before the chdir, since StopBenchMatch must leave the scratch directory before
    // removing it.
    oldDir = fs::current_path().string();
    scratchDir = MakeGameDir("bench");
    return !scratchDir.empty() && chdir(scratchDir.c_str()) == 0;
}

// Starts the match ("-nosplash -windowed") on SDL_VIDEODRIVER=videoDriver and
// the dummy audio driver; false (with a message on stderr) if the game did not
// come up.
static bool StartBenchMatch(const std::string &videoDriver)
{
    setenv("SDL_VIDEODRIVER", videoDriver.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Both hooks are set before COM_Init, so that start-up already sees the fixed clock and random
    // sequence.
    COM_GetTicks = BenchTicks;
    COM_Rand = BenchRand;
    if (!EnterScratchDir()) {
        fprintf(stderr, "cannot create a scratch directory\n");
        return false;
    }
    char prog[] = "Harkwin", nosplash[] = "-nosplash", windowedArg[] = "-windowed";
    char *argv[] = {prog, nosplash, windowedArg};
    ParseArgs(3, argv);
    COM_Init();
    if (!commonLoaded || curState != STATE_GAME) {
        fprintf(stderr, "the game did not start on the %s video driver: %s\n", videoDriver.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

// Quits the game and removes the scratch directory.
static void StopBenchMatch(void)
{
    if (commonLoaded)
        COM_Quit();
    // An empty name means that no directory was made, so there is nothing to leave or remove.
    if (scratchDir.empty() || chdir(oldDir.c_str()) != 0)
        return;
    RemoveScratchDir(scratchDir);
}

double MonotonicNs(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

std::vector<double> InChild(const std::string &dir, const std::function<std::vector<double>()> &body)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<double> numbers;
        if (chdir(dir.c_str()) == 0)
            numbers = body();
        ssize_t ignored = write(out[1], numbers.data(), numbers.size() * sizeof(double));
        (void)ignored;
        // Skips the exit handlers and stdio buffers inherited from the parent.
        _exit(0);
    }
    // The parent must close its copy of the write end, or the read loop would never see end of
    // file.
    close(out[1]);
    std::vector<double> numbers;
    double v;
    while (read(out[0], &v, sizeof v) == sizeof v)
        numbers.push_back(v);
    close(out[0]);
    // Reaped only after the pipe is drained, since a child with more numbers than the pipe holds
    // blocks in write until they are read.
    waitpid(pid, nullptr, 0);
    return numbers;
}

static double Ms(const timeval &tv)
{
    return tv.tv_sec * 1e3 + tv.tv_usec / 1e3;
}

childRun_t RunGame(const std::string &dir, const std::vector<std::string> &args, const std::vector<std::string> &env,
                   double *spawnNs)
{
    launch_t child{HARKWIN_EXE,
                   args,
                   dir,
                   {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", std::string("LD_PRELOAD=") + FLIP_SHIM_PATH}};
    // The caller's entries come after the defaults, as bench_renderer_x11 passes its own
    // SDL_VIDEODRIVER.
    child.env.insert(child.env.end(), env.begin(), env.end());
    childRun_t run;
    *spawnNs = MonotonicNs();
    rusage usage{};
    run.status = WaitForExit(Launch(child), &usage);
    // Linux gives ru_maxrss in kilobytes.
    run.maxRssKb = usage.ru_maxrss;
    run.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    return run;
}

void RepeatWithSpread(benchmark::internal::Benchmark *b, int repetitions)
{
    b->Repetitions(repetitions)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

void FifteenRuns(benchmark::internal::Benchmark *b)
{
    RepeatWithSpread(b, 15);
}

int RunBenchmarks(int argc, char **argv, const std::string &videoDriver)
{
    // Takes the library's own flags out of argv first; any argument left over ends the run before
    // a game is started.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 1;
    if (StartBenchMatch(videoDriver)) {
        benchmark::RunSpecifiedBenchmarks();
        status = 0;
    }
    StopBenchMatch();
    benchmark::Shutdown();
    return status;
}
