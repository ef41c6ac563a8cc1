// The renderer the game asks SDL for: in a window of the game's own size on
// X11, SDL's software renderer writing straight into the X11 window
// framebuffer, without OpenGL; full screen, in a scaled window, on other video
// drivers, or whenever the user has set either variable, whatever SDL picks
// by itself; after vidrestart, what a start in the new mode gets. The X11
// cases run the game in a private X server (Xvfb) of their own.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "harness.h"
#include "sdl_leak_suppression.h"

extern char **environ;

namespace {

constexpr const char *RENDER = "SDL_RENDER_DRIVER";
constexpr const char *FRAMEBUFFER = "SDL_FRAMEBUFFER_ACCELERATION";
constexpr const char *UNSET = "(unset)";

std::string Env(const char *name)
{
    const char *value = getenv(name);
    return value ? value : UNSET;
}

// Sets `name` to `value`, or removes it for UNSET.
void SetEnv(const char *name, const char *value)
{
    if (strcmp(value, UNSET) == 0)
        unsetenv(name);
    else
        setenv(name, value, 1);
}

bool OpenGLLoaded(void)
{
    void *gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (gl)
        dlclose(gl);
    return gl != nullptr;
}

// One choice, or a start and a switch: the video driver, full screen before
// (-1 for none: a start) and after, the environment as the user left it, and
// what the game leaves.
struct choiceCase_t {
    const char *what;
    const char *driver;
    int from, to;
    const char *scaling;                       // SDL12COMPAT_WINDOW_SCALING
    const char *userRender, *userFramebuffer;  // as the user left them
    const char *render, *framebuffer;          // as the game leaves them
    int changed;                               // what the last choice returns
};

template <size_t N>
void ExpectChoices(const choiceCase_t (&cases)[N])
{
    for (const choiceCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        SetEnv("SDL12COMPAT_WINDOW_SCALING", c.scaling);
        SetEnv(RENDER, c.userRender);
        SetEnv(FRAMEBUFFER, c.userFramebuffer);
        rendererChoice_t choice{};
        if (c.from >= 0)
            COM_ChooseRenderer(&choice, c.driver, c.from);
        EXPECT_EQ(COM_ChooseRenderer(&choice, c.driver, c.to), c.changed);
        EXPECT_EQ(Env(RENDER), c.render);
        EXPECT_EQ(Env(FRAMEBUFFER), c.framebuffer);
    }
}

TEST(RendererChoice, SoftwareFramebufferOnlyInAnUnscaledWindowOnX11AndNeverOverTheUsersSetting)
{
    const choiceCase_t cases[] = {
        {"window on X11", "x11", -1, 0, UNSET, UNSET, UNSET, "software", "0", 1},
        {"full screen on X11", "x11", -1, 1, UNSET, UNSET, UNSET, UNSET, UNSET, 0},
        {"window scaled by 2", "x11", -1, 0, "2", UNSET, UNSET, UNSET, UNSET, 0},
        {"window scaled by 1.5", "x11", -1, 0, "1.5", UNSET, UNSET, UNSET, UNSET, 0},
        {"window scaled by 1", "x11", -1, 0, "1", UNSET, UNSET, "software", "0", 1},
        {"a scaling the layer ignores", "x11", -1, 0, "none", UNSET, UNSET, "software", "0", 1},
        {"window on the dummy driver", "dummy", -1, 0, UNSET, UNSET, UNSET, UNSET, UNSET, 0},
        {"window on Wayland", "wayland", -1, 0, UNSET, UNSET, UNSET, UNSET, UNSET, 0},
        {"no video driver", "", -1, 0, UNSET, UNSET, UNSET, UNSET, UNSET, 0},
        {"the user's renderer", "x11", -1, 0, UNSET, "opengl", UNSET, "opengl", UNSET, 0},
        {"the user's software renderer alone", "x11", -1, 0, UNSET, "software", UNSET, "software", UNSET, 0},
        {"the user's framebuffer setting", "x11", -1, 0, UNSET, UNSET, "1", UNSET, "1", 0},
        {"the user's framebuffer setting, off", "x11", -1, 0, UNSET, UNSET, "0", UNSET, "0", 0},
        {"set but empty", "x11", -1, 0, UNSET, "", UNSET, "", UNSET, 0},
        {"both the user's, full screen", "x11", -1, 1, UNSET, "software", "0", "software", "0", 0},
    };
    ExpectChoices(cases);
}

// A switch between window and full screen (rFullscreen and vidrestart) gets
// what a start in the new mode gets, and says whether the renderer made for
// the old mode must go; the user's own setting still stands whole.
TEST(RendererChoice, ASwitchOfModeGetsWhatAStartInThatModeGets)
{
    const choiceCase_t cases[] = {
        {"window to full screen on X11", "x11", 0, 1, UNSET, UNSET, UNSET, UNSET, UNSET, 1},
        {"full screen to window on X11", "x11", 1, 0, UNSET, UNSET, UNSET, "software", "0", 1},
        {"window to window", "x11", 0, 0, UNSET, UNSET, UNSET, "software", "0", 0},
        {"full screen to full screen", "x11", 1, 1, UNSET, UNSET, UNSET, UNSET, UNSET, 0},
        {"scaled window to full screen", "x11", 0, 1, "2", UNSET, UNSET, UNSET, UNSET, 0},
        {"full screen to a scaled window", "x11", 1, 0, "2", UNSET, UNSET, UNSET, UNSET, 0},
        {"the user's renderer, to full screen", "x11", 0, 1, UNSET, "software", UNSET, "software", UNSET, 0},
        {"the user's renderer, to a window", "x11", 1, 0, UNSET, "opengl", UNSET, "opengl", UNSET, 0},
        {"the user's framebuffer setting, to a window", "x11", 1, 0, UNSET, UNSET, "1", UNSET, "1", 0},
        {"window to full screen on the dummy driver", "dummy", 0, 1, UNSET, UNSET, UNSET, UNSET, UNSET, 0},
    };
    ExpectChoices(cases);
}

// Starts Xvfb on a display number it picks itself (-displayfd) and waits, for
// at most 15 s, until it accepts clients. Returns its PID, or -1.
pid_t StartXvfb(std::string *display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::string fdArg = std::to_string(fds[1]);
    std::string args[] = {"Xvfb", "-displayfd", fdArg, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (pid > 0 && poll(&ready, 1, 15000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid > 0 && number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    *display = ":" + number;
    return pid;
}

// The game on SDL's X11 video driver in a private X server, with neither
// variable set beforehand, whatever the environment the tests run in.
class X11GameTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        std::string display;
        xvfb = StartXvfb(&display);
        ASSERT_GT(xvfb, 0) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv(RENDER);
        unsetenv(FRAMEBUFFER);
        unsetenv("SDL12COMPAT_WINDOW_SCALING");
    }

    // The game lets go of the display before its server is ended.
    void TearDown() override
    {
        GameTest::TearDown();
        SDL_Quit();
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }

    pid_t xvfb = -1;
};

// What SDL2 beneath the 1.2 layer says of the game's window, asked of the
// libraries the game has loaded: the name of the renderer it draws with
// ("software", "opengl", ...) and the window's title.
struct windowFacts_t {
    std::string renderer;
    std::string title;
};

windowFacts_t WindowFacts(void)
{
    struct rendererInfo_t {
        const char *name;  // the first field of SDL2's SDL_RendererInfo
        Uint32 rest[32];   // room for the others
    };
    using getWindow_t = void *(*)(void);
    using getRenderer_t = void *(*)(void *);
    using getInfo_t = int (*)(void *, rendererInfo_t *);
    using getTitle_t = const char *(*)(void *);
    windowFacts_t facts{"(no renderer)", "(no window)"};
    auto getWindow = reinterpret_cast<getWindow_t>(dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"));
    void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void *window = getWindow ? getWindow() : nullptr;
    if (!sdl2 || !window)
        return facts;
    auto getRenderer = reinterpret_cast<getRenderer_t>(dlsym(sdl2, "SDL_GetRenderer"));
    auto getInfo = reinterpret_cast<getInfo_t>(dlsym(sdl2, "SDL_GetRendererInfo"));
    auto getTitle = reinterpret_cast<getTitle_t>(dlsym(sdl2, "SDL_GetWindowTitle"));
    void *renderer = getRenderer ? getRenderer(window) : nullptr;
    rendererInfo_t info{};
    if (renderer && getInfo && getInfo(renderer, &info) == 0)
        facts.renderer = info.name;
    if (getTitle)
        facts.title = getTitle(window);
    dlclose(sdl2);
    return facts;
}

std::string RendererInUse(void)
{
    return WindowFacts().renderer;
}

// A window draws with the software renderer; switched to full screen it
// gets the renderer a full-screen start gets (OpenGL, where it works), and
// back in a window the software renderer again. Each mode still shows the
// match, and the console still takes lines.
TEST_F(X11GameTest, EachModeAfterVidrestartDrawsAsAStartInItWould)
{
    StartMatch();
    EXPECT_EQ(Env(RENDER), "software");
    EXPECT_EQ(Env(FRAMEBUFFER), "0");
    Frame();
    EXPECT_EQ(RendererInUse(), "software");
    EXPECT_FALSE(OpenGLLoaded());
    std::string title = WindowFacts().title;
    EXPECT_EQ(title.rfind("Harkwin Version: ", 0), 0u) << title;

    OpenConsole();
    for (const char *mode : {"1", "0"}) {
        SCOPED_TRACE(std::string("rFullscreen ") + mode);
        bool fullscreen = mode[0] == '1';
        TypeLine(std::string("rFullscreen ") + mode);
        WithoutLeakChecks([this] { TypeLine("vidrestart"); });
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ((screen->flags & SDL_FULLSCREEN) != 0, fullscreen);
        EXPECT_EQ(Env(RENDER), fullscreen ? UNSET : "software");
        EXPECT_EQ(Env(FRAMEBUFFER), fullscreen ? UNSET : "0");
        if (fullscreen)
            EXPECT_NE(RendererInUse(), "software");
        else
            EXPECT_EQ(RendererInUse(), "software");
        EXPECT_EQ(WindowFacts().title, title) << "the new window has lost its title";
        Frame();
        EXPECT_EQ(PixelRGB(screen, 400, 590), PixelRGB(backgroundSurf, 400, 590));
        EXPECT_EQ(SDL_Flip(screen), 0);
    }
    TypeLine("showVersion");
    EXPECT_EQ(History().back(), GAME_VERSION) << "the console no longer takes lines";
}

// What SDL picks by itself for a full-screen start, with neither variable
// set; the switch above must end with the same.
TEST_F(X11GameTest, FullScreenLeavesTheChoiceToSdl)
{
    Start({"-nosplash"});
    ASSERT_EQ(commonLoaded, 1);
    EXPECT_EQ(Env(RENDER), UNSET);
    EXPECT_EQ(Env(FRAMEBUFFER), UNSET);
    EXPECT_NE(RendererInUse(), "software");
}

// A user who turned the framebuffer's acceleration off but named no renderer
// gets SDL's own renderer choice, not the game's.
TEST_F(X11GameTest, TheUsersOwnSettingStands)
{
    setenv(FRAMEBUFFER, "0", 1);
    StartMatch();
    EXPECT_EQ(Env(RENDER), UNSET);
    EXPECT_EQ(Env(FRAMEBUFFER), "0");
}

}  // namespace
