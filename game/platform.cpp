// The common module's defences against the platform it runs on, kept apart
// from the game's rules: files that would block, the terminal closing under
// the game, the display going away, and the renderer SDL draws with.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "harkwin.h"

SDL_Surface *(*COM_SetVideoMode)(int, int, int, Uint32) = SDL_SetVideoMode;

// ===========================================================================
// Files
// ===========================================================================

FILE *COM_OpenRegularFile(const char *path, const char *mode)
{
    int flags = O_RDONLY;
    if (mode[0] == 'w')
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags = O_WRONLY | O_CREAT | O_APPEND;
    // Not blocking: opening a FIFO would wait for its other end, for ever if
    // nobody comes, and SIGTERM cannot end that wait. The check is made on
    // the opened file, so nothing can swap it between the check and the use.
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

// ===========================================================================
// The terminal closed
// ===========================================================================

// Closing the terminal the game runs in (SIGHUP) ends it the way closing its
// window does: the signal is passed on as SIGTERM, which SDL turns into a
// quit event. Only while SDL catches SIGTERM, and not under nohup.
static struct sigaction hangUpBefore;
static int hangUpCaught;

static void COM_HangUp(int)
{
    int savedErrno = errno;
    raise(SIGTERM);
    errno = savedErrno;
}

void COM_CatchHangUp(void)
{
    struct sigaction term;
    if (hangUpCaught || sigaction(SIGTERM, nullptr, &term) != 0 || term.sa_handler == SIG_DFL ||
        term.sa_handler == SIG_IGN || sigaction(SIGHUP, nullptr, &hangUpBefore) != 0 ||
        hangUpBefore.sa_handler == SIG_IGN)
        return;
    struct sigaction hup = {};
    hup.sa_handler = COM_HangUp;
    sigemptyset(&hup.sa_mask);
    hup.sa_flags = SA_RESTART;
    hangUpCaught = sigaction(SIGHUP, &hup, nullptr) == 0;
}

void COM_ReleaseHangUp(void)
{
    if (hangUpCaught)
        sigaction(SIGHUP, &hangUpBefore, nullptr);
    hangUpCaught = 0;
}

// ===========================================================================
// The display gone
// ===========================================================================

// When the X server goes away under the game, Xlib's fatal-error path calls
// exit(), whose exit handler SDL_Quit then waits for ever on the dead
// connection, ignoring SIGTERM. SDL installs no handler of its own for this,
// so the game does: it logs the loss and ends at once, skipping the exit
// handlers, with status 1 as Xlib's own handler would have ended it (the
// game did not end by the player's choice).
static constexpr int DISPLAY_LOST_STATUS = 1;

static int COM_DisplayLost(void *)
{
    COM_Output("Display connection lost!");
    _exit(DISPLAY_LOST_STATUS);
}

// SDL loads Xlib at run time, and only for its X11 video driver; the handler
// goes on the copy loaded now, if any. A video restart may have unloaded
// the copy that had it, so it is set again after every video mode.
static void COM_WatchDisplay(void)
{
    void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib)
        return;
    using ioErrorHandler_t = int (*)(void *);
    using setIOErrorHandler_t = ioErrorHandler_t (*)(ioErrorHandler_t);
    auto setHandler = reinterpret_cast<setIOErrorHandler_t>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setHandler)
        setHandler(COM_DisplayLost);
    dlclose(xlib);
}

// ===========================================================================
// Video modes and the renderer
// ===========================================================================

static constexpr const char *RENDER_VARIABLE = "SDL_RENDER_DRIVER";
static constexpr const char *FRAMEBUFFER_VARIABLE = "SDL_FRAMEBUFFER_ACCELERATION";

Uint32 COM_VideoFlags(int fullscreen)
{
    return SDL_HWSURFACE | SDL_DOUBLEBUF | (fullscreen ? SDL_FULLSCREEN : 0);
}

// On X11, SDL2 beneath the 1.2 layer draws through its OpenGL renderer unless
// told otherwise. Without a GPU driver that is a software OpenGL running in
// the game's own process: for a window of the game's own size it costs
// several times the processor time and memory of SDL's software renderer
// writing straight into the X11 window framebuffer (docs/benchmarks.md), and
// such a window has little to gain from a GPU. Wherever the picture is
// scaled, full screen or a window enlarged by SDL12COMPAT_WINDOW_SCALING,
// OpenGL stays: it scales in hardware where there is a GPU. Nothing is set if
// the user has set either variable, so the user's choice stands whole.
static bool COM_WantsSoftwareRenderer(const char *videoDriver, int fullscreen)
{
    const char *scaling = getenv("SDL12COMPAT_WINDOW_SCALING");
    bool scaled = fullscreen || (scaling && atof(scaling) > 0 && atof(scaling) != 1);
    return !scaled && strcmp(videoDriver, "x11") == 0;
}

int COM_ChooseRenderer(rendererChoice_t *choice, const char *videoDriver, int fullscreen)
{
    bool software = COM_WantsSoftwareRenderer(videoDriver, fullscreen);
    if (choice->softwareSet && !software) {
        unsetenv(RENDER_VARIABLE);
        unsetenv(FRAMEBUFFER_VARIABLE);
        choice->softwareSet = 0;
        return 1;
    }
    if (!choice->softwareSet && software && !getenv(RENDER_VARIABLE) && !getenv(FRAMEBUFFER_VARIABLE)) {
        setenv(RENDER_VARIABLE, "software", 1);
        setenv(FRAMEBUFFER_VARIABLE, "0", 1);
        choice->softwareSet = 1;
        return 1;
    }
    return 0;
}

// SDL reads the two variables when it makes the renderer, and the 1.2 layer
// keeps its renderer for every later mode of the same size and depth: a new
// renderer needs the video subsystem started anew. The window goes with it;
// the cursor's visibility is carried over.
static void COM_RestartVideo(void)
{
    int cursor = SDL_ShowCursor(SDL_QUERY);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        SDL_ShowCursor(cursor);
}

static rendererChoice_t rendererChoice;

SDL_Surface *COM_SetScreenMode(int fullscreen)
{
    char videoDriver[16] = "";
    SDL_VideoDriverName(videoDriver, sizeof videoDriver);
    if (COM_ChooseRenderer(&rendererChoice, videoDriver, fullscreen) && SDL_GetVideoSurface())
        COM_RestartVideo();
    SDL_Surface *surface = COM_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, COM_VideoFlags(fullscreen));
    if (surface)
        COM_WatchDisplay();
    return surface;
}
