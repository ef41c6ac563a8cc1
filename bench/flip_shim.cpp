// Preloaded into the real Harkwin program by bench_process (LD_PRELOAD), so
// the game is measured as shipped, without hooks of its own.  It wraps
// SDL_Flip:
//   HARKWIN_FLIP_REPORT=path  after the first flip, writes to `path` the
//       CLOCK_MONOTONIC times (ns) of the library's constructor and of the end
//       of that flip, and the time since the kernel's process start (ns, at
//       the kernel's tick resolution), then ends the process with status 0.
//   HARKWIN_FLIP_QUIT_AT=n    after the n-th flip, sends the process SIGTERM,
//       which SDL turns into a quit event: the game then ends as when its
//       window is closed.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

struct SDL_Surface;

static long long constructorNs;
static long flipCount;

static long long ClockNs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

__attribute__((constructor)) static void ShimLoaded(void)
{
    constructorNs = ClockNs(CLOCK_MONOTONIC);
}

// Field 22 of /proc/self/stat: the process start in clock ticks since boot.
static long long KernelStartNs(void)
{
    char buf[1024];
    int fd = open("/proc/self/stat", O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    const char *p = strrchr(buf, ')');
    for (int field = 2; p && field < 22; field++)
        p = strchr(p + 1, ' ');
    if (!p)
        return -1;
    return strtoll(p + 1, nullptr, 10) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

static void ReportFirstFlip(const char *path)
{
    long long flipNs = ClockNs(CLOCK_MONOTONIC);
    long long sinceKernelStart = ClockNs(CLOCK_BOOTTIME) - KernelStartNs();
    char text[128];
    int len = snprintf(text, sizeof text, "%lld %lld %lld\n", constructorNs, flipNs, sinceKernelStart);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (write(fd, text, static_cast<size_t>(len)) != len)
            _exit(1);
        close(fd);
    }
    _exit(0);
}

extern "C" int SDL_Flip(SDL_Surface *screen)
{
    using flip_fn = int (*)(SDL_Surface *);
    static flip_fn realFlip = reinterpret_cast<flip_fn>(dlsym(RTLD_NEXT, "SDL_Flip"));
    int result = realFlip(screen);
    flipCount++;
    if (const char *path = getenv("HARKWIN_FLIP_REPORT"))
        ReportFirstFlip(path);
    const char *quitAt = getenv("HARKWIN_FLIP_QUIT_AT");
    if (quitAt && flipCount == atol(quitAt))
        kill(getpid(), SIGTERM);
    return result;
}
