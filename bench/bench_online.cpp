// Online play between two processes on this computer, through the tests'
// UDP relay at a 50, 100, 150 and 200 ms round trip with 10 ms of jitter and
// 5 % loss each way (the scripted players of the tests, on SDL's dummy
// drivers), in each way of playing: the program's own (rollback) and
// lockstep with the delay chosen from the round trip.
//
// BM_OnlineMatch plays 3,000 frames: the input delay of the local player,
// the share of frames run again and the longest correction, the processor
// time of the worst correction, the time spent waiting for the other side,
// bytes per second each way (with UDP and IP headers), the processor time
// of the network work per frame, and the share of one core of the busier
// process. BM_OnlineStall plays 1,000 frames and stops the joining process
// for 3 seconds after about 300: how many frames the host needs afterwards
// to play as before.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "launch.h"

static constexpr int MATCH_FRAMES = 3000;
static constexpr int STALL_FRAMES = 1000;
static constexpr int STALL_AFTER_S = 12;  // about 300 frames into the match
static constexpr int STALL_S = 3;

// How each side plays: the program's own way, or lockstep.
static const char *const MODE_SWITCHES[] = {nullptr, "--lockstep"};

struct side_t {
    pid_t pid = -1;
    std::string out;
    double cpuSeconds = 0;
    std::map<std::string, double> report;  // the peer's last line, by name

    double Get(const std::string &name) const
    {
        auto found = report.find(name);
        return found == report.end() ? -1 : found->second;
    }
};

static std::string scratch;

static pid_t Spawn(const char *exe, const std::vector<std::string> &args, const std::string &out)
{
    launch_t child{exe, args, scratch, {}};
    child.out = out;
    child.err = out + ".err";
    return Launch(child);
}

// The peer's last line is "name value name value ...".
static void Finish(side_t *s)
{
    rusage usage{};
    WaitForExit(s->pid, &usage);
    s->cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(s->out);
    std::string name;
    double value;
    s->report.clear();
    while (in >> name >> value)
        s->report[name] = value;
}

static bool HostWaits(void)
{
    std::ifstream in(scratch + "/host.out.err");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find("waiting for the other player") != std::string::npos;
}

// One match through the relay; `stallAfterS` > 0 stops the joining process
// for STALL_S seconds that long after it started. False (and why on
// stderr) when it did not run all its frames.
static bool PlayMatch(int mode, int roundTripMs, int frames, int stallAfterS, side_t *host, side_t *join)
{
    int port = 37000 + getpid() % 500 * 2;
    pid_t relay = Spawn(
        UDP_RELAY_EXE,
        {std::to_string(port + 1), std::to_string(port), std::to_string(roundTripMs / 2), "10", "5", "20261216", "400"},
        scratch + "/relay.out");
    std::vector<std::string> common{"--frames", std::to_string(frames)};
    if (MODE_SWITCHES[mode])
        common.push_back(MODE_SWITCHES[mode]);
    std::vector<std::string> hostArgs{"--host", std::to_string(port)};
    std::vector<std::string> joinArgs{"--join", "127.0.0.1:" + std::to_string(port + 1)};
    hostArgs.insert(hostArgs.end(), common.begin(), common.end());
    joinArgs.insert(joinArgs.end(), common.begin(), common.end());
    host->out = scratch + "/host.out";
    join->out = scratch + "/join.out";
    host->pid = Spawn(ONLINE_PEER_EXE, hostArgs, host->out);
    for (int i = 0; i < 200 && !HostWaits(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    join->pid = Spawn(ONLINE_PEER_EXE, joinArgs, join->out);
    if (stallAfterS > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(stallAfterS));
        kill(join->pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(STALL_S));
        kill(join->pid, SIGCONT);
    }
    Finish(host);
    Finish(join);
    kill(relay, SIGTERM);
    WaitForExit(relay);
    if (host->Get("frames") == frames && join->Get("frames") == frames)
        return true;
    for (const side_t *s : {host, join}) {
        std::ifstream err(s->out + ".err");
        std::stringstream text;
        text << err.rdbuf();
        fprintf(stderr, "bench_online: %s: %.0f frames; %s\n", s == host ? "host" : "joiner", s->Get("frames"),
                text.str().c_str());
    }
    return false;
}

static double Larger(double a, double b)
{
    return a > b ? a : b;
}

static void BM_OnlineMatch(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0)), roundTripMs = static_cast<int>(state.range(1));
    side_t host, join;
    for (auto _ : state) {
        if (!PlayMatch(mode, roundTripMs, MATCH_FRAMES, 0, &host, &join)) {
            state.SkipWithError("the match did not run its frames");
            return;
        }
        state.SetIterationTime(host.Get("seconds"));
    }
    double seconds = host.Get("seconds");
    state.counters["input_delay_frames"] = Larger(host.Get("delay"), join.Get("delay"));
    state.counters["run_again_percent"] = 100 * Larger(host.Get("again"), join.Get("again")) / MATCH_FRAMES;
    state.counters["longest_correction_frames"] = Larger(host.Get("longest"), join.Get("longest"));
    state.counters["worst_correction_ms"] = 1e3 * Larger(host.Get("worst"), join.Get("worst"));
    state.counters["waited_percent"] = 100 * Larger(host.Get("waited") / seconds, join.Get("waited") / seconds);
    state.counters["sent_B_per_s_host"] = host.Get("sent") / seconds;
    state.counters["sent_B_per_s_join"] = join.Get("sent") / join.Get("seconds");
    state.counters["network_us_per_frame"] = 1e6 * Larger(host.Get("network"), join.Get("network")) / MATCH_FRAMES;
    state.counters["cpu_percent"] = 100 * Larger(host.cpuSeconds / seconds, join.cpuSeconds / join.Get("seconds"));
}

static void BM_OnlineStall(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0)), roundTripMs = static_cast<int>(state.range(1));
    side_t host, join;
    for (auto _ : state) {
        if (!PlayMatch(mode, roundTripMs, STALL_FRAMES, STALL_AFTER_S, &host, &join)) {
            state.SkipWithError("the match did not run its frames");
            return;
        }
        state.SetIterationTime(host.Get("seconds"));
    }
    state.counters["recovery_frames"] = host.Get("recovery");
    state.counters["input_delay_at_end"] = host.Get("delay");
    state.counters["waited_s"] = host.Get("waited");
}

static void OnlineArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"mode", "rtt"});
    for (int mode = 0; mode < 2; mode++) {
        for (int rtt : {50, 100, 150, 200})
            b->Args({mode, rtt});
    }
    b->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
}

BENCHMARK(BM_OnlineMatch)->Apply(OnlineArgs);
BENCHMARK(BM_OnlineStall)->Apply(OnlineArgs);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    scratch = MakeGameDir("online");
    benchmark::RunSpecifiedBenchmarks();
    RemoveScratchDir(scratch);
    return 0;
}
