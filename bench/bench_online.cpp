// Online play between two processes on this computer, through the tests'
// UDP relay at a 50, 100 and 150 ms round trip with 10 ms of jitter and 5 %
// loss each way, 1,000 frames each (the scripted players of the tests, on
// SDL's dummy drivers): bytes per second each way (with UDP and IP headers),
// processor time of the network work per frame, time spent waiting for the
// other computer's input per 1,000 frames, and the share of one core each
// process takes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "launch.h"

static constexpr int FRAMES = 1000;

struct side_t {
    pid_t pid = -1;
    std::string out;
    double cpuSeconds = 0;
    // From the peer's report.
    double frames = 0, seconds = 0, waited = 0, network = 0, sent = 0;
};

static std::string scratch;

static pid_t Spawn(const char *exe, const std::vector<std::string> &args, const std::string &out)
{
    launch_t child{exe, args, scratch, {}};
    child.out = out;
    child.err = out + ".err";
    return Launch(child);
}

static void Finish(side_t *s)
{
    rusage usage{};
    WaitForExit(s->pid, &usage);
    s->cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(s->out);
    std::string word;
    double received, delay, desync, exitStatus;
    in >> word >> s->frames >> word >> desync >> word >> delay >> word >> s->seconds >> word >> s->waited >> word >>
        s->network >> word >> s->sent >> word >> received >> word >> exitStatus;
}

static bool HostWaits(void)
{
    std::ifstream in(scratch + "/host.out.err");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find("waiting for the other player") != std::string::npos;
}

static void BM_OnlineMatch(benchmark::State &state)
{
    const int roundTripMs = static_cast<int>(state.range(0));
    side_t host, join;
    for (auto _ : state) {
        int port = 37000 + getpid() % 500 * 2;
        pid_t relay = Spawn(UDP_RELAY_EXE,
                            {std::to_string(port + 1), std::to_string(port), std::to_string(roundTripMs / 2), "10", "5",
                             "20261216", "300"},
                            scratch + "/relay.out");
        host.out = scratch + "/host.out";
        join.out = scratch + "/join.out";
        host.pid =
            Spawn(ONLINE_PEER_EXE, {"--host", std::to_string(port), "--frames", std::to_string(FRAMES)}, host.out);
        for (int i = 0; i < 200 && !HostWaits(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        join.pid =
            Spawn(ONLINE_PEER_EXE,
                  {"--join", "127.0.0.1:" + std::to_string(port + 1), "--frames", std::to_string(FRAMES)}, join.out);
        Finish(&host);
        Finish(&join);
        kill(relay, SIGTERM);
        WaitForExit(relay);
        if (host.frames != FRAMES || join.frames != FRAMES) {
            state.SkipWithError("the match did not run its frames");
            return;
        }
        state.SetIterationTime(host.seconds);
    }
    state.counters["sent_B_per_s_host"] = host.sent / host.seconds;
    state.counters["sent_B_per_s_join"] = join.sent / join.seconds;
    state.counters["network_us_per_frame"] = 1e6 * std::max(host.network, join.network) / FRAMES;
    state.counters["waited_ms_per_1000_frames"] = 1e3 * std::max(host.waited, join.waited) * 1000 / FRAMES;
    state.counters["cpu_percent"] = 100 * std::max(host.cpuSeconds / host.seconds, join.cpuSeconds / join.seconds);
}

BENCHMARK(BM_OnlineMatch)->Arg(50)->Arg(100)->Arg(150)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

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
