// The cost of SDL_Flip on a real X server: the game started with SDL's X11
// video driver (DISPLAY must name a running server, e.g. Xvfb at 24 bits; the
// window is 800 x 600 at the game's 16 bits), a match frame drawn, then the
// screen flipped again and again.
#include <benchmark/benchmark.h>

#include "bench_support.h"

static void BM_FlipX11(benchmark::State &state)
{
    COM_Draw();
    for (auto _ : state)
        SDL_Flip(screen);
}

BENCHMARK(BM_FlipX11)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Apply(FifteenRuns);

int main(int argc, char **argv)
{
    return RunBenchmarks(argc, argv, "x11");
}
