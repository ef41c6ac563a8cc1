// Bots and tournaments: what a bot's seeing and thinking costs a frame at
// each level, how many frames a second a tournament runs for pairs whose
// rounds are short and long, and what a new round costs in a tournament (the
// game reloads every picture and sound for it). Processor time of the
// measuring thread, each in a fresh process.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tournament.h"

static constexpr Uint64 SEED = 20261219;
static constexpr Uint64 THINKING_FRAMES = 20000;
static constexpr int TOURNAMENT_ROUNDS = 100;
static constexpr int NEW_ROUNDS_TIMED = 200;

static std::string scratch;

static double ProcessorSeconds(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A tournament of a and b in a child process, played while `more` says so;
// returns the processor seconds it took, its frames and rounds, and its
// bots' thinking in ns and frames.
static std::vector<double> PlayTournament(int a, int b, int rounds, bool (*more)(const tournament_t *))
{
    return InChild(scratch, [&] {
        static tournament_t t;
        if (!TOUR_Start(&t, a, b, rounds, SEED))
            return std::vector<double>{};
        double start = ProcessorSeconds();
        while (more(&t) && TOUR_PlayRound(&t)) {
        }
        double took = ProcessorSeconds() - start;
        TOUR_End();
        return std::vector<double>{took, static_cast<double>(t.frames), static_cast<double>(t.played),
                                   static_cast<double>(t.thinkingNs[0] + t.thinkingNs[1]),
                                   static_cast<double>(t.thoughts[0] + t.thoughts[1])};
    });
}

// Seeing and thinking of a bot, per frame, over THINKING_FRAMES frames of two
// bots of the level against each other.
static void BM_BotThinking(benchmark::State &state)
{
    int level = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> r =
            PlayTournament(level, level, 1000000, [](const tournament_t *t) { return t->frames < THINKING_FRAMES; });
        if (r.size() != 5 || r[4] == 0) {
            state.SkipWithError("the tournament did not start");
            return;
        }
        state.SetIterationTime(r[3] / r[4] / 1e9);
    }
}

// A whole tournament of TOURNAMENT_ROUNDS rounds: frames per second of
// processor time, rounds ending and starting included.
static void BM_Tournament(benchmark::State &state, int a, int b)
{
    double frames = 0, seconds = 0, rounds = 0;
    for (auto _ : state) {
        std::vector<double> r = PlayTournament(a, b, TOURNAMENT_ROUNDS, [](const tournament_t *) { return true; });
        if (r.size() != 5) {
            state.SkipWithError("the tournament did not start");
            return;
        }
        state.SetIterationTime(r[0]);
        seconds += r[0];
        frames += r[1];
        rounds += r[2];
    }
    state.counters["frames_per_cpu_s"] = frames / seconds;
    state.counters["frames_per_round"] = frames / rounds;
}

// The frame that starts a new round in a tournament: the roundrestart line
// that reloads the round's pictures, sounds and music through the game.
static void BM_TournamentNewRound(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> r = InChild(scratch, [] {
            static tournament_t t;
            if (!TOUR_Start(&t, 1, 1, 1, SEED))
                return std::vector<double>{};
            frameInput_t in;
            memset(&in, 0, sizeof in);
            snprintf(in.players[0].lines[0], sizeof in.players[0].lines[0], "roundrestart");
            in.players[0].numLines = 1;
            double start = ProcessorSeconds();
            for (int i = 0; i < NEW_ROUNDS_TIMED; i++)
                MATCH_Step(&in, -1);
            double each = (ProcessorSeconds() - start) / NEW_ROUNDS_TIMED;
            TOUR_End();
            return std::vector<double>{each};
        });
        if (r.size() != 1) {
            state.SkipWithError("the tournament did not start");
            return;
        }
        state.SetIterationTime(r[0]);
    }
}

BENCHMARK(BM_BotThinking)
    ->DenseRange(BOTS_MIN_LEVEL, BOTS_MAX_LEVEL)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply(FifteenRuns);
static void FiveRuns(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
    RepeatWithSpread(b, 5);
}
BENCHMARK_CAPTURE(BM_Tournament, 2_vs_1, 2, 1)->Apply(FiveRuns);
BENCHMARK_CAPTURE(BM_Tournament, 3_vs_classic, 3, TOUR_CLASSIC)->Apply(FiveRuns);
BENCHMARK_CAPTURE(BM_Tournament, 5_vs_4, 5, 4)->Apply(FiveRuns);
BENCHMARK(BM_TournamentNewRound)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Apply(FifteenRuns);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    scratch = MakeGameDir("bots");
    benchmark::RunSpecifiedBenchmarks();
    RemoveScratchDir(scratch);
    return 0;
}
