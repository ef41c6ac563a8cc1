// Start-up and the frame loop: the command-line switches, the frame-rate
// floor, the last frame before shut-down, the window caption, and pictures
// that fail to load.
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Puts the program name in front of args, as a real command line has it, and returns SDL_main's
// result. The pointers in argv point into prog and the by-value args, so both must stay alive and
// unresized until SDL_main returns.
int RunSdlMain(std::vector<std::string> args)
{
    std::vector<char *> argv;
    std::string prog = "Harkwin";
    argv.push_back(prog.data());
    for (std::string &a : args)
        argv.push_back(a.data());
    return SDL_main(static_cast<int>(argv.size()), argv.data());
}

// A picture that failed leaves its announcement, its path and the error.
void ExpectLoadFailureLogged(const Lines &log, const std::string &path)
{
    // std::search looks for the three lines next to each other and in this order, so a message
    // logged between the path and the error would make the check fail.
    const Lines failure = {"Loading image:", path, "Image loading error!"};
    EXPECT_NE(std::search(log.begin(), log.end(), failure.begin(), failure.end()), log.end())
        << path << " not reported as failed";
}

}  // namespace

// Calls ParseArgs directly, without starting the game, and compares all four switch variables in
// every case, so a switch that also sets a neighbour's variable is caught.
TEST_F(GameTest, ParseArgsSetsExactlyTheSwitchesGiven)
{
    struct Case {
        const char *what;
        std::vector<std::string> argv;
        int noSplash, windowed, noSound, bot;
    };
    const Case cases[] = {
        {"no switches", {"Harkwin"}, 0, 0, 0, 0},
        {"-nosplash", {"Harkwin", "-nosplash"}, 1, 0, 0, 0},
        {"-windowed", {"Harkwin", "-windowed"}, 0, 1, 0, 0},
        {"-nosound", {"Harkwin", "-nosound"}, 0, 0, 1, 0},
        {"-usebot", {"Harkwin", "-usebot"}, 0, 0, 0, 1},
        {"all four", {"Harkwin", "-usebot", "-nosound", "-windowed", "-nosplash"}, 1, 1, 1, 1},
        {"the program path is scanned too", {"-windowed"}, 0, 1, 0, 0},
        {"other spellings are ignored",
         {"Harkwin", "-NOSPLASH", "-Windowed", "nosound", "--usebot", "-nosplash ", "-use", ""},
         0,
         0,
         0,
         0},
        {"a repeated switch acts once", {"Harkwin", "-usebot", "-usebot", "-nosound", "-nosound"}, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The switches are globals that carry over from one case to the next, so each case starts
        // from zero. For the bot it is the console variable's defaultValue that the switch sets,
        // not its value.
        noSplash = windowed = activateNoSound = useBot.defaultValue = 0;
        // The cases are const while ParseArgs takes writable char pointers, hence the copy; it
        // must outlive the call because argv points into it.
        std::vector<std::string> args = c.argv;
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        ParseArgs(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(noSplash, c.noSplash);
        EXPECT_EQ(windowed, c.windowed);
        EXPECT_EQ(activateNoSound, c.noSound);
        EXPECT_EQ(useBot.defaultValue, c.bot);
    }
    EXPECT_FALSE(fs::exists(dir + "/messages.txt")) << "switches produce no message";
}

// One start-up run: the switches given and what must hold right after Start. The name labels the
// test, so it has to be unique among the rows.
struct SwitchStart {
    const char *name;
    std::vector<std::string> args;
    int state;
    bool fullscreen;
    int noSoundValue;
    int useBotValue;
    bool musicPlaying;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwitchStart; without it a failure would print the parameter as raw bytes.
void PrintTo(const SwitchStart &start, std::ostream *os)
{
    *os << start.name;
}

class SwitchStartTest : public GameTest, public ::testing::WithParamInterface<SwitchStart> {};

// The switches decide the window, the first state and the starting values of
// the console variables that later restarts read.
TEST_P(SwitchStartTest, SwitchesShapeTheStart)
{
    const SwitchStart &p = GetParam();
    Start(p.args);
    ASSERT_EQ(commonLoaded, 1);
    EXPECT_EQ(curState, p.state);
    EXPECT_EQ((screen->flags & SDL_FULLSCREEN) != 0, p.fullscreen);
    EXPECT_EQ(rFullscreen.value, p.fullscreen ? 1 : 0);
    EXPECT_EQ(noSound.value, p.noSoundValue);
    EXPECT_EQ(useBot.value, p.useBotValue);
    // On the splash screen no match has begun yet, so this stays 0 there whatever the switch says;
    // only a start straight into the game takes over the bot setting.
    EXPECT_EQ(startedGameWithBot, p.state == STATE_GAME ? p.useBotValue : 0);
    EXPECT_EQ(Mix_PlayingMusic() != 0, p.musicPlaying);
    EXPECT_NE(Mix_QuerySpec(nullptr, nullptr, nullptr), 0) << "the audio device is always opened";
}

// The last argument builds the test names from the rows. GoogleTest accepts only letters, digits
// and underscores there, which is why the names join the switches with underscores.
INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchStartTest,
    ::testing::Values(SwitchStart{"none", {}, STATE_SPLASH, true, 0, 0, false},
                      SwitchStart{"windowed_nosound", {"-windowed", "-nosound"}, STATE_SPLASH, false, 1, 0, false},
                      SwitchStart{
                          "nosplash_usebot", {"-nosplash", "-usebot", "-windowed"}, STATE_GAME, false, 0, 1, true},
                      SwitchStart{"nosplash_nosound", {"-nosplash", "-nosound"}, STATE_GAME, true, 1, 0, false}),
    [](const ::testing::TestParamInfo<SwitchStart> &info) { return std::string(info.param.name); });

TEST_F(GameTest, WindowCaptionNamesVersionAndPlatform)
{
    Start({"-windowed"});
    ASSERT_EQ(commonLoaded, 1);
    char *title = nullptr;
    char *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Harkwin Version: 0.01d Platform: Linux");
}

// Every clock reading advances the clock by 1 ms, so the number of readings
// tells how long the wait lasted.
TEST_F(GameTest, ForceMaxFPSHoldsEveryFrameToFortyMilliseconds)
{
    struct Case {
        const char *what;
        Uint32 start;
        Uint32 work;
        Uint32 readings;
    };
    // A reading returns the clock before advancing it. With start 1000 and work 10 the readings
    // give 1010 to 1040, which is 31 of them; with work 39 they give 1039 and 1040, so 2. In the
    // first wrapping case the wait ends at 0x18, which is 0xFFFFFFF0 + 40 in 32 bits.
    const Case cases[] = {
        {"a 10 ms frame waits until 40 ms", 1000, 10, 31},
        {"39 ms is one short", 1000, 39, 2},
        {"a 40 ms frame goes on at once", 1000, 40, 1},
        {"a 55 ms frame is not lengthened", 1000, 55, 1},
        {"the counter wraps during the wait", 0xFFFFFFF0u, 10, 31},
        {"the counter wrapped during the work", 0xFFFFFFF0u, 55, 1},
    };
    fakeStep = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fakeNow = c.start + c.work;
        ForceMaxFPS(c.start);
        // Unsigned subtraction keeps the count right even when the clock has passed zero.
        EXPECT_EQ(fakeNow - (c.start + c.work), c.readings);
    }
}

// The frame in which the window is closed still runs to its end, held to the
// frame floor, before the game shuts down.
TEST_F(GameTest, MainLoopFinishesTheQuitFrameThenShutsDown)
{
    // The close is queued before the loop starts, so SDL must be up already.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    PushQuit();
    fakeStep = 1;
    Uint32 before = fakeNow;

    EXPECT_EQ(RunSdlMain({"-windowed"}), 0);

    EXPECT_EQ(done, 1);
    EXPECT_EQ(commonLoaded, 0);
    Uint32 readings = fakeNow - before;
    // The reading that ends the wait still advances the clock, so one held frame takes more than
    // FRAME_MIN_MS readings; a second frame would need at least as many again, which the upper
    // bound rules out.
    EXPECT_GT(readings, FRAME_MIN_MS) << "the quit frame was not held to the floor";
    EXPECT_LT(readings, 2 * FRAME_MIN_MS) << "more than one frame ran";
    Lines log = ReadLog();
    ASSERT_GE(log.size(), 3u);
    // The splash picture being the last thing logged before shut-down shows that no match was
    // loaded.
    EXPECT_EQ(Lines(log.end() - 3, log.end()),
              (Lines{"data/splash.jpg", "Shutting down everything...", "Game is shut down."}));
}

TEST_F(GameTest, SdlMainReturnsZeroWithoutLoopWhenStartUpFails)
{
    // SDL picks its video driver by this variable, and an unknown name makes its video start-up
    // fail. The final 1 replaces a value that is already set.
    setenv("SDL_VIDEODRIVER", "bogus", 1);
    fakeStep = 1;
    EXPECT_EQ(RunSdlMain({}), 0);
    EXPECT_EQ(commonLoaded, 0);
    // The whole log is compared, so the shut-down messages must be absent too: a start that failed
    // this early does not go through them.
    EXPECT_EQ(ReadLog(), (Lines{"Initializing Simple DirectMedia Layer...", "Failed to init SDL!"}));
}

TEST_F(GameTest, MissingSplashPictureDrawsNothingAndCanBeLeft)
{
    // The picture has to be gone before Start, which is what loads it.
    CopyData();
    fs::remove(dir + "/data/splash.jpg");
    Start({"-windowed"});
    ASSERT_EQ(commonLoaded, 1);
    ExpectLoadFailureLogged(ReadLog(), "data/splash.jpg");

    Frames(3);
    EXPECT_EQ(PixelRGB(screen, SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2), 0x000000u);
    Hold(SDLK_RETURN);
    Frame();
    ReleaseAll();
    EXPECT_EQ(curState, STATE_GAME);
    Frames(3);
    COM_Quit();
    EXPECT_EQ(ReadLog().back(), "Game is shut down.");
}

// Without player 1's picture the match still plays, through a round end and
// the reload of the next round; player 2 is placed as for a 50-pixel fighter.
TEST_F(GameTest, MissingPlayerPictureStillPlaysRounds)
{
    CopyData();
    fs::remove(dir + "/data/player1.bmp");
    StartMatch();
    ExpectLoadFailureLogged(ReadLog(), "data/player1.bmp");
    // The bullet tests put the right screen edge at 800, which makes this 740.
    EXPECT_EQ(player2.x, SCREEN_WIDTH - 50 - 10);

    Hold(SDLK_RCTRL);
    // The cap of 200 frames turns shots that never kill into a failed assertion instead of an
    // endless loop.
    for (int i = 0; i < 200 && !roundEnd; i++)
        Frame();
    ASSERT_EQ(roundEnd, 1) << "player 2's shots should have ended the round";
    ReleaseAll();
    // This loop has no cap: it relies on Frame moving the clock past the pause after a round,
    // until the next round is loaded and roundEnd is cleared.
    while (roundEnd)
        Frame();
    Frames(3);

    Lines log = ReadLog();
    // The first load and the reload for the second round each report the picture once. The exact
    // count also shows that no other picture failed.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Image loading error!"), 2) << "one report per round";
    COM_Quit();
    EXPECT_EQ(ReadLog().back(), "Game is shut down.");
}
