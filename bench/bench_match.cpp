// Deterministic matches: how fast a recording verifies, what the state
// checksum, a snapshot, its restore and a correction of online play's
// rollback cost, how much of a core harkwin-match takes while it records or
// replays at the match's own 25 frames per second, and how large recordings
// grow. The recording is the scripted bot match of the tests, 10,000 frames
// (6 minutes 40 seconds of play), made once per run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "launch.h"
#include "match.h"
#include "match_script.h"
#include "rerun.h"

static constexpr Uint32 RECORDED_FRAMES = 10000;
static constexpr int CHECKSUMS_TIMED = 20000;
static constexpr int CORRECTIONS_TIMED = 500;
static constexpr double SHARE_SECONDS = 10;

static std::string scratch;
static std::string recording;

static double Seconds(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

static double Seconds(const timeval &tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Starts the recorded match; the caller reads its frames from `r`.
static bool StartRecording(recReader_t *r)
{
    matchSetup_t setup;
    char error[300];
    return REC_Open(r, recording.c_str(), &setup) && MATCH_StartFromSetup(&setup, true, true, error, sizeof error);
}

// Runs up to `frames` frames of the recording, each checked against its
// recorded checksum; false at the first difference.
static bool ReplayFrames(recReader_t *r, Uint32 frames)
{
    frameInput_t in;
    Uint64 recorded;
    for (Uint32 f = 0; f < frames && REC_ReadFrame(r, &in, &recorded) == REC_FRAME; f++) {
        MATCH_Step(&in, -1);
        if (MATCH_Checksum() != recorded)
            return false;
    }
    return true;
}

// The verify loop itself, without the program's start-up: read a frame, run
// it, compare the checksum.
static void BM_VerifyLoop(benchmark::State &state)
{
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        std::vector<double> t = InChild(scratch, [] {
            recReader_t r;
            if (!StartRecording(&r))
                return std::vector<double>{};
            double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
            if (!ReplayFrames(&r, RECORDED_FRAMES))
                return std::vector<double>{};
            return std::vector<double>{Seconds(CLOCK_MONOTONIC) - wall0, Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0};
        });
        if (t.size() != 2) {
            state.SkipWithError("the recording did not verify");
            return;
        }
        state.SetIterationTime(t[0]);
        wall += t[0];
        cpu += t[1];
    }
    double n = static_cast<double>(state.iterations()) * RECORDED_FRAMES;
    state.counters["frames_per_s"] = n / wall;
    state.counters["frames_per_cpu_s"] = n / cpu;
}

static pid_t Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    return Launch(launch_t{MATCH_EXE, args, scratch, env});
}

// The whole program: `harkwin-match --verify` from its start to its end.
static void BM_VerifyProgram(benchmark::State &state)
{
    for (auto _ : state) {
        double start = Seconds(CLOCK_MONOTONIC);
        if (WaitForExit(Spawn({"--verify", recording}, {})) != 0) {
            state.SkipWithError("harkwin-match --verify failed");
            return;
        }
        state.SetIterationTime(Seconds(CLOCK_MONOTONIC) - start);
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * RECORDED_FRAMES, benchmark::Counter::kIsRate);
}

// One checksum of the state of a running match (after 2,000 frames of the
// recording), averaged over many.
static void BM_Checksum(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> t = InChild(scratch, [] {
            recReader_t r;
            if (!StartRecording(&r))
                return std::vector<double>{};
            ReplayFrames(&r, 2000);
            Uint64 sink = 0;
            double start = Seconds(CLOCK_MONOTONIC);
            for (int i = 0; i < CHECKSUMS_TIMED; i++)
                sink += MATCH_Checksum();
            double each = (Seconds(CLOCK_MONOTONIC) - start) / CHECKSUMS_TIMED;
            benchmark::DoNotOptimize(sink);
            return std::vector<double>{each};
        });
        if (t.size() != 1) {
            state.SkipWithError("the match did not start");
            return;
        }
        state.SetIterationTime(t[0]);
    }
}

// One snapshot of the whole match state, and one restore of it, after 2,000
// frames of the recording; processor time, averaged over many.
static void StateCopies(benchmark::State &state, bool restore)
{
    for (auto _ : state) {
        std::vector<double> t = InChild(scratch, [restore] {
            recReader_t r;
            if (!StartRecording(&r))
                return std::vector<double>{};
            ReplayFrames(&r, 2000);
            static matchSnapshot_t snapshot;
            MATCH_SaveState(&snapshot);
            double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
            for (int i = 0; i < CHECKSUMS_TIMED; i++) {
                if (restore)
                    MATCH_RestoreState(&snapshot);
                else
                    MATCH_SaveState(&snapshot);
                benchmark::ClobberMemory();
            }
            return std::vector<double>{(Seconds(CLOCK_THREAD_CPUTIME_ID) - start) / CHECKSUMS_TIMED};
        });
        if (t.size() != 1) {
            state.SkipWithError("the match did not start");
            return;
        }
        state.SetIterationTime(t[0]);
    }
}

static void BM_Snapshot(benchmark::State &state)
{
    StateCopies(state, false);
}

static void BM_Restore(benchmark::State &state)
{
    StateCopies(state, true);
}

// Whether the game started a new round since the message log had `logBytes`
// bytes: a new round logs the loading of every picture.
static bool NewRoundSince(long logBytes)
{
    struct stat st {};
    return stat(COM_LOG_FILE, &st) == 0 && st.st_size > logBytes;
}

static long LogBytes(void)
{
    struct stat st {};
    return stat(COM_LOG_FILE, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The longest correction of online play's rollback: back RERUN_WINDOW frames
// to a snapshot, and every frame run again up to the present (each saved
// again, as the frame core does), CORRECTIONS_TIMED times over the same
// frames: a stretch of the recording's play (from frame 2,000), or one that
// ends with the first new round after it. Processor time: the mean and the
// worst.
static void BM_Correction(benchmark::State &state, bool newRound)
{
    std::vector<double> t;
    for (auto _ : state) {
        t = InChild(scratch, [newRound] {
            recReader_t r;
            if (!StartRecording(&r))
                return std::vector<double>{};
            RERUN_Begin();
            static matchSnapshot_t snapshots[RERUN_RING];
            static frameInput_t inputs[RERUN_RING];
            frameInput_t in;
            Uint64 recorded;
            Uint32 lastNewRound = 0;
            for (Uint32 f = 0; REC_ReadFrame(&r, &in, &recorded) == REC_FRAME; f++) {
                inputs[f % RERUN_RING] = in;
                MATCH_SaveState(&snapshots[f % RERUN_RING]);
                long logBytes = LogBytes();
                RERUN_First(f, &in, -1);
                if (NewRoundSince(logBytes))
                    lastNewRound = f;
                if (f < 2000 || (newRound ? lastNewRound != f : f - lastNewRound < RERUN_WINDOW))
                    continue;
                double sum = 0, worst = 0;
                Uint32 from = f + 1 - RERUN_WINDOW;
                for (int i = 0; i < CORRECTIONS_TIMED; i++) {
                    double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
                    MATCH_RestoreState(&snapshots[from % RERUN_RING]);
                    for (Uint32 g = from; g <= f; g++) {
                        if (g > from)
                            MATCH_SaveState(&snapshots[g % RERUN_RING]);
                        RERUN_Again(g, &inputs[g % RERUN_RING]);
                    }
                    double took = Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
                    sum += took;
                    worst = took > worst ? took : worst;
                }
                return std::vector<double>{sum / CORRECTIONS_TIMED, worst};
            }
            return std::vector<double>{};
        });
        if (t.size() != 2) {
            state.SkipWithError("no such stretch in the recording");
            return;
        }
        state.SetIterationTime(t[0]);
    }
    state.counters["worst_ms"] = 1e3 * t[1];
}

// Share of one core that harkwin-match takes, over SHARE_SECONDS of playing
// at its own pace: recording a bot match, or replaying the long recording.
// Video on the dummy driver, or on X11 where DISPLAY names a server.
static void CpuShare(benchmark::State &state, std::vector<std::string> args, const char *video)
{
    if (!strcmp(video, "x11") && !getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY for the X11 driver");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        double start = Seconds(CLOCK_MONOTONIC);
        pid_t pid = Spawn(args, {std::string("SDL_VIDEODRIVER=") + video, "SDL_AUDIODRIVER=dummy"});
        if (pid < 0) {
            state.SkipWithError("harkwin-match did not start");
            return;
        }
        timespec wait = {static_cast<time_t>(SHARE_SECONDS), 0};
        nanosleep(&wait, nullptr);
        kill(pid, SIGTERM);
        rusage usage{};
        WaitForExit(pid, &usage);
        double wall = Seconds(CLOCK_MONOTONIC) - start;
        share += (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = 100 * share / static_cast<double>(state.iterations());
}

static void BM_CpuShareRecording(benchmark::State &state, const char *video)
{
    CpuShare(state, {"--record", scratch + "/share.hkr", "-windowed", "-usebot"}, video);
}

static void BM_CpuShareReplay(benchmark::State &state, const char *video)
{
    CpuShare(state, {"--replay", recording}, video);
}

// Bytes of recording per minute of play, for the scripted match and for a
// bot match recorded by the program (no player input at all).
static void BM_RecordingSize(benchmark::State &state)
{
    struct stat st {};
    for (auto _ : state)
        stat(recording.c_str(), &st);
    state.counters["bytes_per_minute"] = static_cast<double>(st.st_size) * 1500 / RECORDED_FRAMES;
}

BENCHMARK(BM_VerifyLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Apply(FifteenRuns);
BENCHMARK(BM_VerifyProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Apply(FifteenRuns);
BENCHMARK(BM_Checksum)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Apply(FifteenRuns);
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Apply(FifteenRuns);
BENCHMARK(BM_Restore)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Apply(FifteenRuns);
BENCHMARK_CAPTURE(BM_Correction, play, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply(FifteenRuns);
BENCHMARK_CAPTURE(BM_Correction, new_round, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply(FifteenRuns);
static void ThreeRuns(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
    RepeatWithSpread(b, 3);
}

BENCHMARK_CAPTURE(BM_CpuShareRecording, dummy, "dummy")->Apply(ThreeRuns);
BENCHMARK_CAPTURE(BM_CpuShareReplay, dummy, "dummy")->Apply(ThreeRuns);
BENCHMARK_CAPTURE(BM_CpuShareRecording, x11, "x11")->Apply(ThreeRuns);
BENCHMARK_CAPTURE(BM_CpuShareReplay, x11, "x11")->Apply(ThreeRuns);
BENCHMARK(BM_RecordingSize)->Iterations(1);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    scratch = MakeGameDir("match");
    recording = scratch + "/scripted.hkr";
    std::vector<double> ok = InChild(scratch, [] {
        scriptStats_t stats;
        return std::vector<double>{
            static_cast<double>(RecordScriptedMatch(recording.c_str(), 20261216, RECORDED_FRAMES, &stats))};
    });
    if (ok.size() != 1 || ok[0] != 1) {
        fprintf(stderr, "bench_match: the scripted match could not be recorded\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    RemoveScratchDir(scratch);
    return 0;
}
