// Preloaded into the real Harkwin program by bench_process and
// bench_renderer_x11 (LD_PRELOAD), so the game is measured as shipped, without
// hooks of its own.  It wraps SDL_Flip (and SDL_GetTicks while pacing):
//   HARKWIN_FLIP_REPORT=path  after the first flip, writes to `path` the
//       CLOCK_MONOTONIC times (ns) of the library's constructor and of the end
//       of that flip, and the time since the kernel's process start (ns, at
//       the kernel's tick resolution), then ends the process with status 0.
//   HARKWIN_FLIP_QUIT_AT=n    after the n-th flip, sends the process SIGTERM,
//       which SDL turns into a quit event: the game then ends as when its
//       window is closed.
//   HARKWIN_FLIP_PACE_MS=ms   the game's clock (SDL_GetTicks) moves on by
//       exactly `ms` at each flip, and each frame is filled up to `ms` of real
//       time by sleeping: the game's own frame floor then ends at once instead
//       of spinning a core, so the process's processor time is its real work.
//   HARKWIN_FLIP_STATS=path   with PACE_MS, QUIT_AT and HARKWIN_FLIP_WARMUP=w
//       (at least 1): at the n-th flip, writes to `path` the number of frames
//       measured (those after the first w), the wall-clock and the process's processor time
//       (all threads, ns) spent inside SDL_Flip in them, the process's
//       processor time over them, the X server's processor time over them
//       (HARKWIN_FLIP_XSERVER_PID, from /proc/PID/schedstat; -1 without it)
//       the time from the library's constructor to the end of the first
//       flip, and 1 if the process has loaded OpenGL (libGL), else 0.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct SDL_Surface;

static long long constructorNs;
static long flipCount;
static const char *reportPath;
static const char *statsPath;
static long quitAt;
static long paceMs;
static long xServerPid;
static long warmupFrames;

struct flipStats_t {
    long long firstFlipNs = -1;  // end of the first flip, since the constructor
    long long frameStartNs = 0;  // monotonic; the end of the previous flip
    long long flipWallNs = 0;
    long long flipCpuNs = 0;
    long long cpuAtWarmupNs = 0;  // process processor time at the end of the warm-up
    long long xAtWarmupNs = 0;    // X server processor time then
};
static flipStats_t stats;

static long long ClockNs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static long EnvLong(const char *name)
{
    const char *value = getenv(name);
    return value ? atol(value) : 0;
}

__attribute__((constructor)) static void ShimLoaded(void)
{
    constructorNs = ClockNs(CLOCK_MONOTONIC);
    reportPath = getenv("HARKWIN_FLIP_REPORT");
    statsPath = getenv("HARKWIN_FLIP_STATS");
    quitAt = EnvLong("HARKWIN_FLIP_QUIT_AT");
    paceMs = EnvLong("HARKWIN_FLIP_PACE_MS");
    xServerPid = EnvLong("HARKWIN_FLIP_XSERVER_PID");
    warmupFrames = EnvLong("HARKWIN_FLIP_WARMUP");
}

// Reads the start of /proc/`file` into buf; false if it cannot be read.
static bool ReadProc(const char *file, char *buf, size_t size)
{
    int fd = open(file, O_RDONLY);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    return true;
}

// Field 22 of /proc/self/stat: the process start in clock ticks since boot.
static long long KernelStartNs(void)
{
    char buf[1024];
    if (!ReadProc("/proc/self/stat", buf, sizeof buf))
        return -1;
    const char *p = strrchr(buf, ')');
    for (int field = 2; p && field < 22; field++)
        p = strchr(p + 1, ' ');
    if (!p)
        return -1;
    return strtoll(p + 1, nullptr, 10) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

// The X server's time on a processor (ns; it runs on one thread), or -1.
static long long XServerCpuNs(void)
{
    char file[64], buf[128];
    snprintf(file, sizeof file, "/proc/%ld/schedstat", xServerPid);
    if (xServerPid <= 0 || !ReadProc(file, buf, sizeof buf))
        return -1;
    return strtoll(buf, nullptr, 10);
}

static void WriteFile(const char *path, const char *text, int len)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (write(fd, text, static_cast<size_t>(len)) != len)
        _exit(1);
    close(fd);
}

static void ReportFirstFlip(void)
{
    long long flipNs = ClockNs(CLOCK_MONOTONIC);
    long long sinceKernelStart = ClockNs(CLOCK_BOOTTIME) - KernelStartNs();
    char text[128];
    int len = snprintf(text, sizeof text, "%lld %lld %lld\n", constructorNs, flipNs, sinceKernelStart);
    WriteFile(reportPath, text, len);
    _exit(0);
}

static bool OpenGLLoaded(void)
{
    void *gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (gl)
        dlclose(gl);
    return gl != nullptr;
}

static void WriteStats(void)
{
    long long xNs = XServerCpuNs();
    char text[256];
    int len = snprintf(text, sizeof text, "%ld %lld %lld %lld %lld %lld %d\n", flipCount - warmupFrames,
                       stats.flipWallNs, stats.flipCpuNs, ClockNs(CLOCK_PROCESS_CPUTIME_ID) - stats.cpuAtWarmupNs,
                       xNs < 0 || stats.xAtWarmupNs < 0 ? -1 : xNs - stats.xAtWarmupNs, stats.firstFlipNs,
                       OpenGLLoaded() ? 1 : 0);
    WriteFile(statsPath, text, len);
}

// Sleeps until the frame that began at the end of the previous flip has
// lasted paceMs, and starts the next one.
static void PaceFrame(void)
{
    long long due = stats.frameStartNs + paceMs * 1000000LL;
    timespec ts{static_cast<time_t>(due / 1000000000LL), static_cast<long>(due % 1000000000LL)};
    if (stats.frameStartNs > 0)
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    stats.frameStartNs = ClockNs(CLOCK_MONOTONIC);
}

extern "C" uint32_t SDL_GetTicks(void)
{
    using ticks_fn = uint32_t (*)(void);
    static ticks_fn realTicks = reinterpret_cast<ticks_fn>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    static uint32_t startTicks = realTicks();
    if (paceMs <= 0)
        return realTicks();
    return startTicks + static_cast<uint32_t>(flipCount * paceMs);
}

extern "C" int SDL_Flip(SDL_Surface *screen)
{
    using flip_fn = int (*)(SDL_Surface *);
    static flip_fn realFlip = reinterpret_cast<flip_fn>(dlsym(RTLD_NEXT, "SDL_Flip"));
    long long wallNs = ClockNs(CLOCK_MONOTONIC), cpuNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
    int result = realFlip(screen);
    long long endNs = ClockNs(CLOCK_MONOTONIC);
    flipCount++;
    if (reportPath)
        ReportFirstFlip();
    if (flipCount == 1)
        stats.firstFlipNs = endNs - constructorNs;
    if (flipCount > warmupFrames) {
        stats.flipWallNs += endNs - wallNs;
        stats.flipCpuNs += ClockNs(CLOCK_PROCESS_CPUTIME_ID) - cpuNs;
    } else if (flipCount == warmupFrames) {
        stats.cpuAtWarmupNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        stats.xAtWarmupNs = XServerCpuNs();
    }
    if (paceMs > 0)
        PaceFrame();
    if (quitAt && flipCount == quitAt) {
        if (statsPath)
            WriteStats();
        kill(getpid(), SIGTERM);
    }
    return result;
}
