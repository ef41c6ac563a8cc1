// The ways SDL2 beneath the 1.2 compatibility layer can put the game's frames
// on a real X server, measured on the real Harkwin program with flip_shim
// preloaded (see there): a bot match in a window, in a window scaled up by
// the factor the installed harkwin command picks for the screen (where that
// is more than 1), and full screen, on each X screen named in
// HARKWIN_BENCH_SCREENS ("SIZE,DISPLAY,SERVER_PID,FACTOR ...", e.g.
// "1920x1080,:1,4242,1 3840x2160,:2,4243,3"; full screen needs a window
// manager on each). Each run plays STATS_FRAMES frames after a second of warm-up,
// paced to the game's frame floor, and reports:
//   time         the mean wall-clock time of an SDL_Flip
//   flip_cpu_ms  the process's processor time (all threads) inside a flip
//   frame_cpu_ms the process's processor time per frame, all its work
//   x_cpu_ms     the X server's processor time per frame
//   peak_rss_MB  the process's peak resident memory
//   start_ms     from the preloaded shim's start to the end of the first flip
//   opengl       1 if the process loaded OpenGL
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"

// The first second of play is left out: the window is mapped, made full
// screen by the window manager, and the textures are set up.
static constexpr int WARMUP_FRAMES = 25;
static constexpr int STATS_FRAMES = 125;

struct renderer_t {
    const char *name;
    std::vector<std::string> env;
};

// The variables are removed first, so that the caller's own settings do not
// leak into a run.
static const renderer_t RENDERERS[] = {
    // What SDL picks on X11 when nothing is set: its OpenGL renderer, which
    // without a GPU driver is Mesa's software OpenGL (llvmpipe).
    {"opengl", {"SDL_RENDER_DRIVER=opengl", "SDL_FRAMEBUFFER_ACCELERATION"}},
    // SDL's software renderer into a window framebuffer that SDL itself keeps
    // as an OpenGL texture.
    {"software", {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION"}},
    // SDL's software renderer into the X11 window framebuffer (shared-memory
    // images): no OpenGL at all.
    {"framebuffer", {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"}},
};

struct screen_t {
    std::string size;
    std::string display;
    std::string serverPid;
    std::string factor;  // the window scaling the harkwin command picks
};

struct videoMode_t {
    std::string name;
    bool fullscreen;
    std::string scaling;  // SDL12COMPAT_WINDOW_SCALING, or "" for none
};

static std::vector<screen_t> ScreensFromEnvironment(void)
{
    std::vector<screen_t> screens;
    const char *list = getenv("HARKWIN_BENCH_SCREENS");
    std::istringstream in(list ? list : "");
    std::string entry;
    while (in >> entry) {
        std::istringstream fields(entry);
        screen_t s;
        if (std::getline(fields, s.size, ',') && std::getline(fields, s.display, ',') &&
            std::getline(fields, s.serverPid, ',') && std::getline(fields, s.factor, ','))
            screens.push_back(s);
    }
    return screens;
}

struct flipStats_t {
    long frames = 0;
    long long flipWallNs = 0, flipCpuNs = 0, frameCpuNs = 0, xCpuNs = 0, firstFlipNs = 0;
    int openGL = 0;
};

static bool ReadStats(const std::string &path, flipStats_t *s)
{
    std::ifstream in(path);
    return static_cast<bool>(in >> s->frames >> s->flipWallNs >> s->flipCpuNs >> s->frameCpuNs >> s->xCpuNs >>
                             s->firstFlipNs >> s->openGL);
}

static void BM_RendererX11(benchmark::State &state, const renderer_t &renderer, const screen_t &screen,
                           const videoMode_t &mode)
{
    std::string dir = MakeGameDir("bench");
    std::string statsPath = dir + "/flip-stats.txt";
    std::vector<std::string> args{"-nosplash", "-usebot"};
    if (!mode.fullscreen)
        args.push_back("-windowed");
    std::vector<std::string> env{"SDL_VIDEODRIVER=x11",
                                 "DISPLAY=" + screen.display,
                                 "HARKWIN_FLIP_PACE_MS=" + std::to_string(FRAME_MIN_MS),
                                 "HARKWIN_FLIP_QUIT_AT=" + std::to_string(WARMUP_FRAMES + STATS_FRAMES),
                                 "HARKWIN_FLIP_WARMUP=" + std::to_string(WARMUP_FRAMES),
                                 "HARKWIN_FLIP_STATS=" + statsPath,
                                 "HARKWIN_FLIP_XSERVER_PID=" + screen.serverPid,
                                 mode.scaling.empty() ? "SDL12COMPAT_WINDOW_SCALING"
                                                      : "SDL12COMPAT_WINDOW_SCALING=" + mode.scaling};
    env.insert(env.end(), renderer.env.begin(), renderer.env.end());
    for (auto _ : state) {
        double spawnNs = 0;
        remove(statsPath.c_str());
        childRun_t run = RunGame(dir, args, env, &spawnNs);
        flipStats_t s;
        if (run.status != 0 || !ReadStats(statsPath, &s) || s.frames != STATS_FRAMES) {
            state.SkipWithError("the game did not play its frames to the end");
            break;
        }
        state.SetIterationTime(s.flipWallNs / 1e9 / s.frames);
        state.counters["flip_cpu_ms"] = s.flipCpuNs / 1e6 / s.frames;
        state.counters["frame_cpu_ms"] = s.frameCpuNs / 1e6 / s.frames;
        state.counters["x_cpu_ms"] = s.xCpuNs < 0 ? -1 : s.xCpuNs / 1e6 / s.frames;
        state.counters["peak_rss_MB"] = run.maxRssKb / 1024.0;
        state.counters["start_ms"] = s.firstFlipNs / 1e6;
        state.counters["opengl"] = s.openGL;
    }
    RemoveScratchDir(dir);
}

// One run of the program per repetition.
static void FiveRuns(benchmark::internal::Benchmark *b)
{
    RepeatWithSpread(b->Iterations(1), 5);
}

int main(int argc, char **argv)
{
    std::vector<screen_t> screens = ScreensFromEnvironment();
    if (screens.empty()) {
        fprintf(stderr, "HARKWIN_BENCH_SCREENS names no X screen (\"SIZE,DISPLAY,SERVER_PID,FACTOR ...\")\n");
        return 1;
    }
    for (const screen_t &screen : screens) {
        std::vector<videoMode_t> modes{{"window", false, ""}};
        if (atoi(screen.factor.c_str()) > 1)
            modes.push_back({"window-x" + screen.factor, false, screen.factor});
        modes.push_back({"fullscreen", true, ""});
        for (const videoMode_t &mode : modes)
            for (const renderer_t &renderer : RENDERERS) {
                std::string name = "BM_RendererX11/" + screen.size + "/" + mode.name + "/" + renderer.name;
                benchmark::RegisterBenchmark(name.c_str(), BM_RendererX11, renderer, screen, mode)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Apply(FiveRuns);
            }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
