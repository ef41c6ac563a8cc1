/*
 * Puts the game's clock, random numbers, mouse and joystick under a test's control and drives the
 * game one frame at a time in a scratch directory. SetUp points the game's COM_ hooks at the fakes
 * before Start parses the switches and initialises; Frame then runs input, update and drawing, and
 * moves the clock on. The fakes' values live in globals that SetUp does not reset, so tests
 * sharing a process would inherit them. Other helpers place objects straight into the game's
 * pools, run whole programs as child processes and compare screen pixels.
 */
#include "harness.h"
#include "launch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

Uint32 fakeNow = 1000;
Uint32 fakeStep = 0;
Sint16 fakeAxis[2][2];
Uint8 fakeButton[2];
int fakeMouseRelX, fakeMouseRelY;

static std::deque<int> randQueue;
static int randDraws;

// With fakeNow at 1000 and fakeStep at 5, three readings give 1000, 1005 and 1010. Code that loops
// until time has passed needs a non-zero step, or it would never leave the loop.
Uint32 FakeTicks(void)
{
    Uint32 now = fakeNow;
    fakeNow += fakeStep;
    return now;
}

static int FakeRand(void)
{
    // Counted before the empty check, so draws that the test did not queue for show up in
    // RandDraws too.
    randDraws++;
    if (randQueue.empty())
        return 0;
    int v = randQueue.front();
    randQueue.pop_front();
    return v;
}

void QueueRand(const std::vector<int> &values)
{
    randQueue.insert(randQueue.end(), values.begin(), values.end());
}

size_t RandLeft(void)
{
    return randQueue.size();
}
int RandDraws(void)
{
    return randDraws;
}

// The handle is a small number cast to a pointer and is never dereferenced: 2 gives slot 1,
// anything else, null included, slot 0.
static int JoySlot(SDL_Joystick *joystick)
{
    return reinterpret_cast<intptr_t>(joystick) == 2 ? 1 : 0;
}

static Sint16 FakeAxis(SDL_Joystick *joystick, int axis)
{
    // The mask keeps the index within the two axes: axis 2 reads as axis 0, axis 3 as axis 1.
    return fakeAxis[JoySlot(joystick)][axis & 1];
}

static Uint8 FakeButton(SDL_Joystick *joystick, int button)
{
    return button == 0 ? fakeButton[JoySlot(joystick)] : 0;
}

static Uint8 FakeRelativeMouse(int *x, int *y)
{
    *x = fakeMouseRelX;
    *y = fakeMouseRelY;
    fakeMouseRelX = fakeMouseRelY = 0;
    return 0;
}

void PushMouseMotion(int dx, int dy)
{
    // Motions add up until the next reading, while each event keeps its own step: (3, 0) and then
    // (4, 1) read as (7, 1).
    fakeMouseRelX += dx;
    fakeMouseRelY += dy;
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_MOUSEMOTION;
    ev.motion.xrel = static_cast<Sint16>(dx);
    ev.motion.yrel = static_cast<Sint16>(dy);
    SDL_PushEvent(&ev);
}

void PushMouseClick(Uint8 button)
{
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = button;
    ev.button.state = SDL_PRESSED;
    SDL_PushEvent(&ev);
}

bullet_t *PlaceBullet(int slot, int x, int y, int movesRight, int quad)
{
    bullets[slot] = bullet_t{x, y, movesRight, quad, 1};
    return &bullets[slot];
}

// A bullet flying right starts at x - 15 and one step of 20 takes it to x + 5; one flying left
// goes from x + 55 to x + 35. Both end inside the player's 50 pixels.
bullet_t *BulletOneStepBefore(player_t *target, int slot, int quad)
{
    // Player 2 stands on the right: bullets that reach it fly to the right.
    if (target == &player2)
        return PlaceBullet(slot, target->x - 15, target->y + 20, 1, quad);
    return PlaceBullet(slot, target->x + 55, target->y + 20, 0, quad);
}

bullet_t *DoomPlayer(player_t *victim, int slot)
{
    victim->hits = 2;
    return BulletOneStepBefore(victim, slot);
}

obstacle_t *PlaceObstacle(int slot, int x, int y, int kind, int damage)
{
    obstacles[slot] = obstacle_t{x, y, kind, damage, 1};
    return &obstacles[slot];
}

powerup_t *PlacePowerup(int slot, int type, int x, int y)
{
    powerups[slot] = powerup_t{type, x, y, 1};
    return &powerups[slot];
}

void ParkPlayers(int y)
{
    player1.x = 10;
    player1.y = y;
    player2.x = 740;
    player2.y = y;
}

void RunSpawnClock(Uint32 ms)
{
    // Restarting from the present makes the elapsed time exactly `ms`, whatever ran before.
    lastSpawn = fakeNow;
    fakeNow += ms;
}

// With `passing` 3 and `period` 10, draws of 3 and 13 must spawn and 2, 4 and 0 must not. The
// table therefore needs a `passing` other than 0 and a `period` above 1. fakeStep must be 0, since
// a clock reading would otherwise move fakeNow away from the value compared with lastSpawn.
void ExpectSpawnTestOnTheSharedClock(const SpawnRule &rule, const std::function<void()> &expectPlaced)
{
    struct {
        Uint32 elapsed;
        int test;
        bool spawns;
    } cases[] = {
        {1000, rule.passing, false},  // clock not yet run out: nothing is drawn
        {1001, rule.passing, true},
        {1001, rule.passing + rule.period, true},
        {1001, rule.passing - 1, false},
        {1001, rule.passing + 1, false},
        {1001, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed << " draw " << c.test);
        *rule.slotActive = 0;
        RunSpawnClock(c.elapsed);
        bool drawsTest = c.elapsed > 1000;
        if (drawsTest)
            QueueRand({c.test});
        if (c.spawns)
            QueueRand(rule.placement);
        int before = RandDraws();

        rule.spawn();

        // A spawn costs the deciding draw plus three for placement. The empty queue checked next
        // shows that none of the queued numbers was left over.
        EXPECT_EQ(RandDraws() - before, c.spawns ? 4 : drawsTest ? 1 : 0);
        EXPECT_EQ(RandLeft(), 0u);
        EXPECT_EQ(*rule.slotActive, c.spawns ? 1 : 0);
        // Without a spawn, lastSpawn must still hold the time that RunSpawnClock gave it, which is
        // `elapsed` before now.
        EXPECT_EQ(lastSpawn, c.spawns ? fakeNow : fakeNow - c.elapsed);
        if (c.spawns)
            expectPlaced();
    }
}

std::string InFreshProcess(const std::function<std::string()> &body)
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string result = body();
        ssize_t ignored = write(out[1], result.data(), result.size());
        (void)ignored;
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        _exit(0);
    }
    // While the parent held its own write end, the read loop below would never see the end of the
    // data.
    close(out[1]);
    std::string result;
    char buf[256];
    ssize_t n;
    // Reading comes before waiting: a child whose result overfills the pipe blocks in write until
    // someone reads.
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The status reported is the raw wait status, not the exit code: on Linux an exit code of 1
    // appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child died: status " + std::to_string(status);
    return result;
}

void GameTest::SetUp()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    COM_GetTicks = FakeTicks;
    COM_Rand = FakeRand;
    COM_GetRelativeMouseState = FakeRelativeMouse;
    COM_JoystickGetAxis = FakeAxis;
    COM_JoystickGetButton = FakeButton;

    oldDir = fs::current_path().string();
    dir = MakeGameDir("test");
    ASSERT_NE(dir, "");
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

// The game shuts down while its scratch directory is still current, and the directory is removed
// only after the process has left it.
void GameTest::TearDown()
{
    if (commonLoaded)
        COM_Quit();
    if (chdir(oldDir.c_str()) != 0)
        return;
    RemoveScratchDir(dir);
}

void GameTest::CopyData()
{
    fs::path data = fs::path(dir) / "data";
    // Removing a link leaves the shipped assets it points to alone. On a directory with files in
    // it this call throws, so a second CopyData in one test fails.
    fs::remove(data);
    fs::copy(fs::path(HARKWIN_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
}

std::vector<std::string> GameTest::ReadLog() const
{
    return SplitLines(ReadFile(dir + "/" + COM_LOG_FILE));
}

// The argv entries point into `prog` and `args`, so they are valid only until this returns. Unlike
// main's argv, there is no null entry after the last argument.
void GameTest::Start(std::vector<std::string> args)
{
    std::vector<char *> argv;
    std::string prog = "Harkwin";
    argv.push_back(prog.data());
    for (auto &a : args)
        argv.push_back(a.data());
    ParseArgs(static_cast<int>(argv.size()), argv.data());
    COM_Init();
}

void GameTest::StartMatch(std::vector<std::string> extra)
{
    extra.insert(extra.begin(), {"-nosplash", "-windowed"});
    Start(extra);
    // A fatal assertion leaves only this function; the test that called it carries on.
    ASSERT_EQ(commonLoaded, 1);
    ASSERT_EQ(curState, STATE_GAME);
}

void GameTest::Frame(Uint32 ms)
{
    COM_Input();
    COM_Update();
    COM_Draw();
    SDL_Flip(screen);
    // Moved last, so that input, update and drawing of one frame see the same time while fakeStep
    // is 0.
    fakeNow += ms;
}

void GameTest::Frames(int n, Uint32 ms)
{
    for (int i = 0; i < n; i++)
        Frame(ms);
}

void GameTest::Hold(SDLKey key, bool held)
{
    // Writes into SDL's own key table, so the key stays down across frames until released. No
    // event is queued.
    SDL_GetKeyState(nullptr)[key] = held ? 1 : 0;
}

void GameTest::ReleaseAll()
{
    int n = 0;
    Uint8 *keys = SDL_GetKeyState(&n);
    memset(keys, 0, static_cast<size_t>(n));
}

void GameTest::PushKey(SDLKey key, SDLMod mod)
{
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = key;
    ev.key.keysym.mod = mod;
    // The modifier state changes at once while the event waits in the queue, so keys with
    // different modifiers need a frame between them.
    SDL_SetModState(mod);
    SDL_PushEvent(&ev);
}

void GameTest::PushQuit()
{
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

void GameTest::TypeLine(const std::string &text)
{
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Capitals go out as the lower-case key with shift: 'A' becomes SDLK_a with KMOD_LSHIFT.
        // Other characters are sent as their own code, unshifted.
        if (isupper(u))
            PushKey(static_cast<SDLKey>(tolower(u)), KMOD_LSHIFT);
        else
            PushKey(static_cast<SDLKey>(u));
        Frame();
    }
    SDL_SetModState(KMOD_NONE);
    PushKey(SDLK_RETURN);
    Frame();
}

void GameTest::OpenConsole()
{
    Hold(SDLK_TAB);
    Frame();
    Hold(SDLK_TAB, false);
    Frames(20);
}

// Calls the console directly, without key events or frames.
void SubmitLine(const std::string &text)
{
    for (char c : text)
        CON_AddCharToLine(c);
    CON_ProcessLine();
}

std::vector<std::string> GameTest::History() const
{
    std::vector<std::string> rows;
    for (int i = 0; i < oldLinesUsed; i++) {
        std::string row(oldLines[i], strnlen(oldLines[i], CON_LINE_LEN));
        // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased and an empty string remains.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// Waits until `ready` holds or the program has ended on its own (checked
// without reaping it), for at most a minute; then a still running program gets
// SIGTERM.
static void StopWhenReady(pid_t pid, const std::function<bool()> &ready)
{
    // Real time, not the fake clock, which would not move during this wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        if (HasEnded(pid))
            return;
        if (ready() || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child has not been reaped, so its pid cannot have passed to another process even if it
    // ended just now.
    kill(pid, SIGTERM);
}

// The streams are files rather than pipes, so a program with much output cannot block on a full
// pipe. Status -1 with empty texts also stands for a scratch directory that could not be made.
static RunResult SpawnProgram(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
                              const std::vector<std::string> &env, const std::string &input,
                              const std::function<bool()> &ready)
{
    fs::path scratch = MakeScratchDir("run");
    if (scratch.empty())
        return RunResult{-1, "", ""};
    launch_t child{exe, args, cwd, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}};
    child.env.insert(child.env.end(), env.begin(), env.end());
    child.in = (scratch / "in").string();
    child.out = (scratch / "out").string();
    child.err = (scratch / "err").string();
    // The temporary stream closes at the end of this statement, so the input is written out before
    // the child starts.
    std::ofstream(child.in, std::ios::binary) << input;

    RunResult r{-1, "", ""};
    pid_t pid = Launch(child);
    if (pid > 0) {
        if (ready)
            StopWhenReady(pid, ready);
        r.status = WaitForExit(pid);
    }
    r.out = ReadFile(child.out);
    r.err = ReadFile(child.err);
    RemoveScratchDir(scratch);
    return r;
}

RunResult RunProgram(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
                     const std::vector<std::string> &env, const std::string &input)
{
    return SpawnProgram(exe, args, cwd, env, input, nullptr);
}

RunResult RunProgramUntil(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
                          const std::vector<std::string> &env, const std::function<bool()> &ready)
{
    return SpawnProgram(exe, args, cwd, env, "", ready);
}

void HoldSounds(void)
{
    SDL_PauseAudio(1);
    // An effect that finds no free channel is not played and would be missing from the count.
    Mix_AllocateChannels(1024);
    Mix_HaltChannel(-1);
}

int SoundsPlaying(void)
{
    return Mix_Playing(-1);
}

Uint32 RawPixel(SDL_Surface *surf, int x, int y)
{
    SDL_LockSurface(surf);
    // Rows are `pitch` bytes apart, which may be more than the width needs. Nothing checks x and
    // y, so they must lie within the surface.
    const Uint8 *p = static_cast<const Uint8 *>(surf->pixels) + y * surf->pitch + x * surf->format->BytesPerPixel;
    Uint32 pixel = 0;
    memcpy(&pixel, p, surf->format->BytesPerPixel);
    SDL_UnlockSurface(surf);
    return pixel;
}

// A pixel value in `format` as 0xRRGGBB.
static Uint32 PackedRGB(Uint32 pixel, const SDL_PixelFormat *format)
{
    Uint8 r, g, b;
    SDL_GetRGB(pixel, format, &r, &g, &b);
    return (Uint32(r) << 16) | (Uint32(g) << 8) | b;
}

Uint32 PixelRGB(SDL_Surface *surf, int x, int y)
{
    return PackedRGB(RawPixel(surf, x, y), surf->format);
}

Uint32 ScreenRGB(Uint8 r, Uint8 g, Uint8 b)
{
    // Going through the screen's format applies its rounding, so the result can be compared
    // exactly with PixelRGB even where the screen stores fewer bits per colour.
    return PackedRGB(SDL_MapRGB(screen->format, r, g, b), screen->format);
}

// Whether every pixel of the screen's w x h area at (x, y) that `picture`,
// drawn with its top-left corner at (px, py), covers with an opaque pixel
// shows that pixel.
static bool AreaShows(SDL_Surface *picture, int px, int py, int x, int y, int w, int h)
{
    Uint32 transparent = PackedRGB(picture->format->colorkey, picture->format);
    bool keyed = picture->flags & SDL_SRCCOLORKEY;
    for (int sy = y; sy < y + h; sy++) {
        for (int sx = x; sx < x + w; sx++) {
            // Screen position to picture position: with the picture at (100, 50), screen pixel
            // (110, 55) is its pixel (10, 5). The area must lie within both surfaces.
            Uint32 pixel = PixelRGB(picture, sx - px, sy - py);
            if (!(keyed && pixel == transparent) && PixelRGB(screen, sx, sy) != pixel)
                return false;
        }
    }
    return true;
}

bool ScreenShows(SDL_Surface *picture, int x, int y)
{
    return AreaShows(picture, x, y, x, y, picture->w, picture->h);
}

bool ScreenShowsBackground(int x, int y, int w, int h)
{
    return AreaShows(backgroundSurf, 0, 0, x, y, w, h);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Keeps a last line without a newline, while a final newline adds no empty line: "a\n\nb"
    // gives "a", "" and "b", and "a\n" gives just "a".
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}
