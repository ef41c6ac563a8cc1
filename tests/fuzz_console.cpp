// libFuzzer target for the console: arbitrary key events handled by the open
// console in real frames, and arbitrary byte texts put into the input line,
// the interpreter and the history.
//
// The input is a sequence of operations, each chosen by one byte:
//   0  key press: 2 bytes key symbol (taken modulo SDLK_LAST), 2 bytes modifiers
//   1  one frame of the main loop (input, update, draw), 32 at most
//   2  1 byte n, then n bytes typed into the input line as they are
//   3  Enter: the line is echoed, interpreted and cleared
//   4  2 bytes n (up to 600), then n bytes added to the history as one text
//   5  the interpreter alone on the current line
//   6  Backspace
//   7  window close
// Missing bytes at the end read as 0.
//
// The game reads data/ and writes messages.txt in its working directory, so
// the target moves into a scratch directory at start: give it absolute paths
// (corpus, dictionary, artifacts), as tools/run-fuzz.sh does.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harkwin.h"
#include "scratch.h"
#include "sdl_leak_suppression.h"

static Uint32 fuzzNow = 1000;
static Uint32 fuzzRandState;
static std::string scratchDir;

static Uint32 FuzzTicks(void)
{
    return fuzzNow;
}

// A fixed sequence per input, so a finding replays the same way.
static int FuzzRand(void)
{
    fuzzRandState = fuzzRandState * 1103515245u + 12345u;
    return static_cast<int>((fuzzRandState >> 16) & 0x7fff);
}

// Under the sanitizers a frame takes milliseconds, and reloading the match or
// reopening a device far longer; an input gets each of these commands once
// and at most MAX_FRAMES frames, which keeps the fuzzer at a useful pace.
static constexpr int MAX_FRAMES = 32;
static int framesLeft;

struct slowCmd_t {
    const char *name;
    void (*function)(void);
    int left;
};

static slowCmd_t slowCmds[] = {{"vidrestart", nullptr, 0}, {"sndrestart", nullptr, 0}, {"roundrestart", nullptr, 0}};

template <int I>
static void RunSlowCmdOnce(void)
{
    if (slowCmds[I].left-- > 0)
        slowCmds[I].function();
}

static void (*const slowCmdWrappers[])(void) = {RunSlowCmdOnce<0>, RunSlowCmdOnce<1>, RunSlowCmdOnce<2>};

static void WrapSlowCmds(void)
{
    for (cmd_t *c = cmds; c; c = c->next) {
        for (size_t i = 0; i < sizeof slowCmds / sizeof slowCmds[0]; i++) {
            if (!strcmp(c->name, slowCmds[i].name)) {
                slowCmds[i].function = c->function;
                c->function = slowCmdWrappers[i];
            }
        }
    }
}

// The normal shut-down at the end of a run, so the media library's audio
// thread has stopped before the process tears down.
static void ShutDownGame(void)
{
    if (commonLoaded)
        COM_Quit();
}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos;

    bool More() const { return pos < size; }
    unsigned Byte() { return pos < size ? data[pos++] : 0; }
    unsigned Word()
    {
        unsigned low = Byte();
        return low | (Byte() << 8);
    }
    std::string Bytes(size_t n)
    {
        n = std::min(n, size - pos);
        std::string s(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        return s;
    }
};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    COM_GetTicks = FuzzTicks;
    COM_Rand = FuzzRand;

    scratchDir = MakeGameDir("fuzz");
    if (scratchDir.empty())
        abort();
    atexit([] { RemoveScratchDir(scratchDir); });
    if (chdir(scratchDir.c_str()) != 0)
        abort();

    char prog[] = "fuzz_console", nosplash[] = "-nosplash", windowed[] = "-windowed", nosound[] = "-nosound";
    char *argv[] = {prog, nosplash, windowed, nosound};
    ParseArgs(4, argv);
    COM_Init();
    if (!commonLoaded)
        abort();
    atexit(ShutDownGame);
    WrapSlowCmds();
    return 0;
}

// Every input starts with the console open, an empty line and history, the
// variables at their defaults and no pending events.
static void ResetConsole(void)
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    SDL_SetModState(KMOD_NONE);
    FILE *log = fopen("messages.txt", "w");  // keeps the log from growing run after run
    if (log)
        fclose(log);
    fuzzRandState = 1;
    framesLeft = MAX_FRAMES;
    for (slowCmd_t &c : slowCmds)
        c.left = 1;
    done = 0;
    consoleActive = 1;
    fadingIn = fadingOut = 0;
    yStart = 0;
    CON_ClearLine();
    CON_Clear();
    for (cvar_t *v = cvars; v; v = v->next)
        v->value = v->defaultValue;
}

static void PushKeyEvent(Reader &in)
{
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = static_cast<SDLKey>(in.Word() % SDLK_LAST);
    ev.key.keysym.mod = static_cast<SDLMod>(in.Word());
    SDL_SetModState(ev.key.keysym.mod);
    SDL_PushEvent(&ev);
}

static void RunFrame(void)
{
    if (framesLeft-- <= 0)
        return;
    COM_Input();
    COM_Update();
    COM_Draw();  // not presented: SDL_Flip only copies the finished picture
    fuzzNow += FRAME_MIN_MS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ResetConsole();
    Reader in{data, size, 0};
    while (in.More()) {
        switch (in.Byte() % 8) {
        case 0:
            PushKeyEvent(in);
            break;
        case 1:
            RunFrame();
            break;
        case 2:
            for (char c : in.Bytes(in.Byte()))
                CON_AddCharToLine(c);
            break;
        case 3:
            CON_ProcessLine();
            break;
        case 4:
            CON_AddStringToHistory(in.Bytes(in.Word() % 601).c_str());
            break;
        case 5:
            CON_CheckLine();
            break;
        case 6:
            CON_RemoveLastCharFromLine();
            break;
        case 7: {
            SDL_Event ev;
            memset(&ev, 0, sizeof ev);
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
            break;
        }
        }
    }
    done = 0;
    return 0;
}
