// Test harness: every test runs headless (SDL's dummy video and audio
// drivers) in a scratch working directory that holds data/, with the tick
// clock and the random numbers under the test's control.
#ifndef HARKWIN_TEST_HARNESS_H
#define HARKWIN_TEST_HARNESS_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harkwin.h"
#include "scratch.h"

// The controlled clock: every reading returns fakeNow and then advances it by
// fakeStep (0 by default, so time stands still until the test moves it).
extern Uint32 fakeNow;
extern Uint32 fakeStep;
Uint32 FakeTicks(void);

// Queues numbers for COM_Rand; an empty queue answers 0.
void QueueRand(const std::vector<int> &values);
size_t RandLeft(void);
int RandDraws(void);

// Joystick readings for COM_JoystickGetAxis/COM_JoystickGetButton, indexed by
// the handle's slot (tests store (SDL_Joystick *)1 and (SDL_Joystick *)2).
extern Sint16 fakeAxis[2][2];
extern Uint8 fakeButton[2];
// Relative mouse motion that the next reading reports (then reset to 0, 0).
extern int fakeMouseRelX, fakeMouseRelY;
// Queues a mouse-motion event whose reading is (dx, dy), and a left click.
void PushMouseMotion(int dx, int dy);
void PushMouseClick(Uint8 button = SDL_BUTTON_LEFT);

// Bullets placed live in the bullet pool's `slot`.
bullet_t *PlaceBullet(int slot, int x, int y, int movesRight, int quad = 0);
// A bullet one step before `target` (player1 or player2), flying towards it
// 20 pixels below its top: the next bullet update hits `target`. The step is
// the default bulletSpeed of 20 into a 50-pixel-wide player.
bullet_t *BulletOneStepBefore(player_t *target, int slot = 0, int quad = 0);
// `victim` with two hits and a bullet one step before it: the next bullet
// update kills it.
bullet_t *DoomPlayer(player_t *victim, int slot = 0);

// An obstacle of set `kind` (0 or 1) that has taken `damage` hits (0 to 3),
// and a power-up of `type`, placed live in their pool's `slot`.
obstacle_t *PlaceObstacle(int slot, int x, int y, int kind = 0, int damage = 0);
powerup_t *PlacePowerup(int slot, int type, int x, int y);

// How many records of a pool (bullets, powerups, obstacles) are live.
template <typename Pool>
int CountActive(const Pool &pool)
{
    int n = 0;
    for (const auto &record : pool)
        n += record.active;
    return n;
}
// Player 1 at (10, y) and player 2 at (740, y), out of the way of what a test
// places above row y.
void ParkPlayers(int y);

// Restarts the spawn clock that power-ups and obstacles share (lastSpawn) and
// lets `ms` pass: after more than 1000 ms a spawner's next attempt draws.
void RunSpawnClock(Uint32 ms = 1001);
// A spawner's test on the shared clock: nothing is drawn until more than
// 1000 ms have passed, then one draw decides and only a value that is
// `passing` modulo `period` spawns. A spawn takes the three `placement`
// draws, fills the slot whose flag `slotActive` points at and restarts the
// clock; `expectPlaced` then checks the slot.
struct SpawnRule {
    void (*spawn)(void);
    int passing, period;
    std::vector<int> placement;
    int *slotActive;
};
void ExpectSpawnTestOnTheSharedClock(const SpawnRule &rule, const std::function<void()> &expectPlaced);

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Working directory of this test; holds data/ (a link to the shipped
    // assets unless the test asked for a copy) and messages.txt.
    std::string dir;
    std::string oldDir;

    // Replace data/ with a private copy that the test may damage.
    void CopyData();
    std::vector<std::string> ReadLog() const;

    // ParseArgs and COM_Init with the given switches.
    void Start(std::vector<std::string> args = {});
    // Start with -nosplash -windowed: a running match.
    void StartMatch(std::vector<std::string> extra = {});
    // One pass of the main loop, without the frame wait; the clock then moves
    // on by `ms`.
    void Frame(Uint32 ms = FRAME_MIN_MS);
    void Frames(int n, Uint32 ms = FRAME_MIN_MS);

    // Keyboard: held keys (read through SDL_GetKeyState) and queued events.
    void Hold(SDLKey key, bool held = true);
    void ReleaseAll();
    void PushKey(SDLKey key, SDLMod mod = KMOD_NONE);
    void PushQuit();
    // Types text into the open console one character per frame, then Enter.
    void TypeLine(const std::string &text);
    // Holds Tab for one frame, releases it and runs the rest of the opening
    // slide: 21 frames in all, after which the console is open.
    void OpenConsole();

    std::vector<std::string> History() const;
};

// Runs a program with the given arguments, environment additions and standard
// input, in `cwd`; collects its output and exit status.
RunResult RunProgram(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
                     const std::vector<std::string> &env = {}, const std::string &input = "");
// Runs a program that goes on until it is told to stop: once `ready` holds
// (polled, for at most a minute), a program still running gets SIGTERM, which
// SDL turns into a quit event, so the game shuts down the normal way.
RunResult RunProgramUntil(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
                          const std::vector<std::string> &env, const std::function<bool()> &ready);

// Runs `body` in a child process, where the game's state is as at program
// start (the game starts once per process); returns what the body returned,
// or a note of how the child died.
std::string InFreshProcess(const std::function<std::string()> &body);

// Sound effects: HoldSounds pauses the audio device (the mixer then consumes
// nothing, so every effect started stays "playing"), gives the mixer plenty
// of channels and halts them all; SoundsPlaying counts the effects started
// since then.
void HoldSounds(void);
int SoundsPlaying(void);

// Pixel of `surf` at (x, y) in the surface's own format, and as 0xRRGGBB.
Uint32 RawPixel(SDL_Surface *surf, int x, int y);
Uint32 PixelRGB(SDL_Surface *surf, int x, int y);
// The screen's own rendering of a colour, as PixelRGB reports it.
Uint32 ScreenRGB(Uint8 r, Uint8 g, Uint8 b);
// Whether the screen shows `picture` with its top-left corner at (x, y): every
// pixel of it that is not its transparent colour.
bool ScreenShows(SDL_Surface *picture, int x, int y);
// Whether the screen's w x h area at (x, y) shows the match background.
bool ScreenShowsBackground(int x, int y, int w, int h);
std::string ReadFile(const std::string &path);
// Puts `text` into the console's input line character by character and
// processes it as Enter in the console does.
void SubmitLine(const std::string &text);
std::vector<std::string> SplitLines(const std::string &text);

#endif
