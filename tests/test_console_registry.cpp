// The registry of console variables and commands: registration rules, the
// two listings and the console's own commands.
#include "harness.h"
#include "sdl_leak_suppression.h"

#include <string>
#include <vector>

static std::vector<std::string> CVarNames()
{
    std::vector<std::string> names;
    for (const cvar_t *v = cvars; v; v = v->next)
        names.push_back(v->name);
    return names;
}

static std::vector<std::string> CmdNames()
{
    std::vector<std::string> names;
    for (const cmd_t *c = cmds; c; c = c->next)
        names.push_back(c->name);
    return names;
}

static void Nothing(void) {}

// Names are unique across both lists, compared case-sensitively; a refused
// registration changes nothing; the newest record heads its list.
TEST_F(GameTest, RegistrationKeepsNamesUniqueAcrossBothLists)
{
    static cvar_t alpha = {"alpha", 3, nullptr, 0, 0, nullptr};
    static cvar_t beta = {"beta", 5, "Beta.", 1, 0, nullptr};
    static cvar_t gamma = {"gamma", 7, "Gamma.", 0, 0, nullptr};

    CON_AddCVar(&alpha);
    EXPECT_EQ(alpha.value, 3);
    EXPECT_STREQ(alpha.description, "No description available!");

    CON_AddCmd("beta", Nothing, "Beta command.");
    CON_AddCVar(&beta);  // taken by a command
    EXPECT_EQ(beta.value, 0);
    CON_AddCVar(&gamma);
    EXPECT_EQ(CVarNames(), (std::vector<std::string>{"gamma", "alpha"}));

    // Registering a record again neither resets its value nor moves it.
    alpha.value = 42;
    CON_AddCVar(&alpha);
    EXPECT_EQ(alpha.value, 42);
    EXPECT_EQ(CVarNames(), (std::vector<std::string>{"gamma", "alpha"}));

    CON_AddCmd("alpha", Nothing, "Taken by a variable.");
    CON_AddCmd("beta", Nothing, "Taken by a command.");
    CON_AddCmd("Alpha", Nothing, "Differs in letter case.");
    CON_AddCmd("BETA", Nothing, "Differs in letter case.");
    EXPECT_EQ(CmdNames(), (std::vector<std::string>{"BETA", "Alpha", "beta"}));
    EXPECT_STREQ(cmds->next->next->description, "Beta command.");

    EXPECT_EQ(CON_CVarOrCmdExist("alpha"), 1);
    EXPECT_EQ(CON_CVarOrCmdExist("beta"), 1);
    EXPECT_EQ(CON_CVarOrCmdExist("ALPHA"), 0);
    EXPECT_EQ(CON_CVarOrCmdExist("alph"), 0);

    CON_FreeCmdList();
    EXPECT_EQ(cmds, nullptr);
    EXPECT_EQ(CVarNames(), (std::vector<std::string>{"gamma", "alpha"}));
}

// `cmdlist` before the first match: the console's own commands and
// showVersion, newest first, without cmdlist and exit.
static const std::vector<std::string> kConsoleCmdRows = {
    " CONSOLE COMMANDS",
    "showVersion - Shows the version of the game.",
    "cursorToggle - Updates the cursor state.",
    "fade - Fades out the console.",
    "clear - Clears the console.",
    "sndrestart - Restarts the audio subsystem.",
    "vidrestart - Restarts the video subsystem.",
    "quit - Quits the game.",
    "cvarlist - Lists all console variables.",
};

static const std::vector<std::string> kConsoleCVarRows = {
    " CONSOLE VARIABLES",
    "useBot = false default: false type: boolean - Activates the bot  if true.",
    "noSound = false default: false type: boolean - Disables sound  if true.",
    "showCursor = true default: true type: boolean - 1 = Cursor visible 0 = Cursor hidden",
    "rFullscreen = false default: false type: boolean - 1 = Fullscreen 0 = Windowed",
};

// On the splash screen the match has not registered its variables and
// commands yet: the console knows only its own four and ten.
TEST_F(GameTest, SplashScreenKnowsOnlyTheConsolesOwnEntries)
{
    Start({"-windowed"});
    ASSERT_EQ(curState, STATE_SPLASH);

    CON_Clear();
    CON_CVarList_f();
    EXPECT_EQ(History(), kConsoleCVarRows);

    CON_Clear();
    CON_CmdList_f();
    EXPECT_EQ(History(), kConsoleCmdRows);
    EXPECT_EQ(CmdNames().size(), 10u);

    CON_Clear();
    SubmitLine("playerSpeed");
    EXPECT_EQ(History(), (std::vector<std::string>{"playerSpeed", "Unknown command."}));
}

TEST_F(GameTest, ListingsAfterTheFirstMatchSetUp)
{
    StartMatch();

    CON_Clear();
    CON_CVarList_f();
    std::vector<std::string> expected = {
        " CONSOLE VARIABLES",
        "cheats = false default: false type: boolean - Allows cheating  if true.",
        "noObstacles = false default: false type: boolean - Prevents obstacles from spawning  if true.",
        "noPowerups = false default: false type: boolean - Prevents powerups from spawning  if true.",
        "noCollisionDetection = false default: false type: boolean - Disables collision detection  if true.",
        "reloadTime = 400 default: 400 type: integer - Time a player needs to reload in miliseconds.",
        "bulletSpeed = 20 default: 20 type: integer - Moving speed of a bullet in the game.",
        "playerSpeed = 4 default: 4 type: integer - Moving speed of the player in the game.",
    };
    expected.insert(expected.end(), kConsoleCVarRows.begin() + 1, kConsoleCVarRows.end());
    EXPECT_EQ(History(), expected);

    // The listing shows current values next to the defaults.
    playerSpeed.value = 9;
    cheats.value = 1;
    CON_Clear();
    CON_CVarList_f();
    EXPECT_EQ(History()[1], "cheats = true default: false type: boolean - Allows cheating  if true.");
    EXPECT_EQ(History()[7], "playerSpeed = 9 default: 4 type: integer - Moving speed of the player in the game.");

    CON_Clear();
    CON_CmdList_f();
    std::vector<std::string> commands = {
        " CONSOLE COMMANDS",
        "giveAll - More powerups...",
        "god - Activates/deactivates god mode.",
        "roundrestart - Restarts the round.",
    };
    commands.insert(commands.end(), kConsoleCmdRows.begin() + 1, kConsoleCmdRows.end());
    EXPECT_EQ(History(), commands);
}

// A listing stops after 13 rows: the header is not counted, and neither are
// the skipped cmdlist and exit, so with two extra commands all 13 listable
// ones still fit, while a third extra one pushes out the oldest listed ones.
TEST_F(GameTest, ListingsStopAfterThirteenRows)
{
    static cvar_t extraVars[3] = {
        {"extraVar1", 1, "One.", 0, 0, nullptr},
        {"extraVar2", 2, "Two.", 0, 0, nullptr},
        {"extraVar3", 3, "Three.", 0, 0, nullptr},
    };
    StartMatch();

    CON_AddCmd("extra1", Nothing, "One.");
    CON_AddCmd("extra2", Nothing, "Two.");
    CON_Clear();
    CON_CmdList_f();
    auto rows = History();
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[1], "extra2 - Two.");
    EXPECT_EQ(rows[13], "cvarlist - Lists all console variables.");

    CON_AddCmd("extra3", Nothing, "Three.");
    CON_Clear();
    CON_CmdList_f();
    rows = History();
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[1], "extra3 - Three.");
    EXPECT_EQ(rows[13], "quit - Quits the game.");

    for (cvar_t &v : extraVars)
        CON_AddCVar(&v);
    CON_Clear();
    CON_CVarList_f();
    rows = History();
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[1], "extraVar3 = 3 default: 3 type: integer - Three.");
    EXPECT_EQ(rows[13], "showCursor = true default: true type: boolean - 1 = Cursor visible 0 = Cursor hidden");
}

struct SwitchCase {
    std::vector<std::string> args;
    std::vector<std::string> rows;  // the four console variables, newest first
};

class SwitchDefaults : public GameTest, public ::testing::WithParamInterface<SwitchCase> {};

// The start-up switches change the defaults, and so the values, of the
// console's variables.
TEST_P(SwitchDefaults, ShowInTheVariableListing)
{
    Start(GetParam().args);
    ASSERT_EQ(commonLoaded, 1);
    CON_Clear();
    CON_CVarList_f();
    auto rows = History();
    rows.erase(rows.begin());
    EXPECT_EQ(rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchDefaults,
    ::testing::Values(
        SwitchCase{{},
                   {"useBot = false default: false type: boolean - Activates the bot  if true.",
                    "noSound = false default: false type: boolean - Disables sound  if true.",
                    "showCursor = true default: true type: boolean - 1 = Cursor visible 0 = Cursor hidden",
                    "rFullscreen = true default: true type: boolean - 1 = Fullscreen 0 = Windowed"}},
        SwitchCase{{"-windowed", "-nosound", "-usebot"},
                   {"useBot = true default: true type: boolean - Activates the bot  if true.",
                    "noSound = true default: true type: boolean - Disables sound  if true.",
                    "showCursor = true default: true type: boolean - 1 = Cursor visible 0 = Cursor hidden",
                    "rFullscreen = false default: false type: boolean - 1 = Fullscreen 0 = Windowed"}}),
    [](const ::testing::TestParamInfo<SwitchCase> &info) {
        return info.param.args.empty() ? std::string("NoSwitches") : std::string("AllSwitches");
    });

static bool LogHas(const std::vector<std::string> &log, size_t from, const std::string &text)
{
    for (size_t i = from; i < log.size(); i++) {
        if (log[i] == text)
            return true;
    }
    return false;
}

// On the splash screen vidrestart reloads the splash picture only; the
// console stays open and the match is not set up.
TEST_F(GameTest, VidrestartOnTheSplashScreenReloadsTheSplash)
{
    Start({"-windowed"});
    OpenConsole();
    size_t logBefore = ReadLog().size();

    TypeLine("vidrestart");
    auto log = ReadLog();
    EXPECT_TRUE(LogHas(log, logBefore, "data/splash.jpg"));
    EXPECT_FALSE(LogHas(log, logBefore, "data/background.jpg"));
    EXPECT_EQ(curState, STATE_SPLASH);
    EXPECT_NE(splashSurf, nullptr);
    EXPECT_EQ(CON_CVarOrCmdExist("playerSpeed"), 0);
    EXPECT_EQ(consoleActive, 1);
    EXPECT_EQ(yStart, 0);
    Frame();
    EXPECT_EQ(PixelRGB(screen, 400, 590), PixelRGB(splashSurf, 400, 590));
}

// During a match vidrestart sets the match up afresh but keeps every value
// typed into the console, and asks for full screen as rFullscreen says.
TEST_F(GameTest, VidrestartDuringAMatchResetsItAndKeepsValues)
{
    StartMatch();
    int startX = player2.x;
    Hold(SDLK_LEFT);
    Hold(SDLK_RCTRL);
    Frames(3);
    ReleaseAll();
    ASSERT_LT(player2.x, startX);
    ASSERT_EQ(bullets[0].active, 1);

    OpenConsole();
    TypeLine("playerSpeed 9");
    TypeLine("rFullscreen 1");
    TypeLine("vidrestart");
    EXPECT_EQ(player2.x, startX);
    EXPECT_EQ(player2.y, 10);
    for (const bullet_t &b : bullets)
        EXPECT_EQ(b.active, 0);
    EXPECT_EQ(playerSpeed.value, 9);
    EXPECT_EQ(rFullscreen.value, 1);
    EXPECT_TRUE(screen->flags & SDL_FULLSCREEN);
    EXPECT_EQ(consoleActive, 1);
    EXPECT_EQ(yStart, 0);
    EXPECT_EQ(CmdNames().size(), 13u);

    TypeLine("rFullscreen 0");
    TypeLine("vidrestart");
    EXPECT_FALSE(screen->flags & SDL_FULLSCREEN);
    Frame();
    EXPECT_EQ(PixelRGB(screen, 400, 590), PixelRGB(backgroundSurf, 400, 590));
}

// sndrestart closes the device and opens it again with the start-up format.
TEST_F(GameTest, SndrestartReopensTheAudioDevice)
{
    StartMatch();
    SubmitLine("sndrestart");
    int rate = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(format, AUDIO_S16LSB);
    EXPECT_EQ(channels, 2);
}

// showCursor alone changes nothing visible; cursorToggle applies it.
TEST_F(GameTest, CursorToggleAppliesShowCursor)
{
    StartMatch();
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SubmitLine("showCursor 0");
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SubmitLine("cursorToggle");
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    SubmitLine("showCursor 1");
    SubmitLine("cursortoggle");
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

class QuitCommand : public GameTest, public ::testing::WithParamInterface<const char *> {};

// quit and exit end the program after the frame in which they are typed.
TEST_P(QuitCommand, EndsTheProgram)
{
    StartMatch();
    OpenConsole();
    TypeLine(GetParam());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(History().back(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Names, QuitCommand, ::testing::Values("quit", "exit", "QUIT"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

TEST_F(GameTest, FadeClosesTheOpenConsole)
{
    StartMatch();
    OpenConsole();
    TypeLine("fade");
    EXPECT_EQ(fadingOut, 1);
    Frames(24);
    EXPECT_EQ(consoleActive, 0);
    EXPECT_EQ(yStart, -470);
}
