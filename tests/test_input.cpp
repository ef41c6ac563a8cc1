// Which device moves or fires which player, and when: the splash screen, the
// running round, the round-end pause, the bot and the mouse taking player 2
// over from the keyboard.
#include "harness.h"

#include <cstring>

namespace {

enum Situation { RUNNING, PAUSE, BOT, MOUSE_MODE };

// What the test does with the devices in one frame.
struct Devices {
    std::vector<SDLKey> keys;
    int joystick = -1;  // the joystick whose axes and button are set
    Sint16 axisX = 0, axisY = 0;
    Uint8 button = 0;
    bool mouseMoves = false;
    int mouseX = 0, mouseY = 0;
    bool click = false;
};

// How far a player moved and how many shots it fired.
struct Effect {
    int dx = 0, dy = 0, shots = 0;
};

struct InputCase {
    const char *name;
    Situation situation;
    Devices devices;
    Effect p1, p2;
};

class InputTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        StartMatch();
        joysticks[0] = reinterpret_cast<SDL_Joystick *>(1);
        joysticks[1] = reinterpret_cast<SDL_Joystick *>(2);
        useJoystick[0] = useJoystick[1] = 1;
    }

    // A running round with both players in mid-field and no bullets; the
    // bot is switched through a new round, as in the game.
    void Enter(Situation s)
    {
        if (startedGameWithBot != (s == BOT)) {
            useBot.value = s == BOT;
            COM_RoundRestart_f();
        }
        roundEnd = 0;
        mouseMovement = 0;
        for (bullet_t &b : bullets)
            b.active = 0;
        player1.x = 200;
        player2.x = 600;
        player1.y = player2.y = 200;
        player1.lastShotTime = player2.lastShotTime = 0;
        if (s == PAUSE) {
            roundEnd = 1;
            roundEndTime = fakeNow;
        }
        if (s == MOUSE_MODE)
            mouseMovement = 1;
    }

    void Use(const Devices &d)
    {
        ReleaseAll();
        memset(fakeAxis, 0, sizeof fakeAxis);
        memset(fakeButton, 0, sizeof fakeButton);
        for (SDLKey k : d.keys)
            Hold(k);
        if (d.joystick >= 0) {
            fakeAxis[d.joystick][0] = d.axisX;
            fakeAxis[d.joystick][1] = d.axisY;
            fakeButton[d.joystick] = d.button;
        }
        if (d.mouseMoves)
            PushMouseMotion(d.mouseX, d.mouseY);
        if (d.click)
            PushMouseClick();
    }
};

int Shots(int movesRight)
{
    int n = 0;
    for (const bullet_t &b : bullets)
        n += b.active && b.movesRight == movesRight;
    return n;
}

Devices Keys(std::vector<SDLKey> keys)
{
    Devices d;
    d.keys = keys;
    return d;
}

Devices Stick(int joystick, Sint16 x, Sint16 y, Uint8 button = 0)
{
    Devices d;
    d.joystick = joystick;
    d.axisX = x;
    d.axisY = y;
    d.button = button;
    return d;
}

Devices Mouse(int x, int y)
{
    Devices d;
    d.mouseMoves = true;
    d.mouseX = x;
    d.mouseY = y;
    return d;
}

Devices Click()
{
    Devices d;
    d.click = true;
    return d;
}

const Effect NONE{};
const Effect LEFT{-4, 0, 0}, RIGHT{4, 0, 0}, UP{0, -4, 0}, DOWN{0, 4, 0}, FIRE{0, 0, 1};

const InputCase inputCases[] = {
    {"arrow left", RUNNING, Keys({SDLK_LEFT}), NONE, LEFT},
    {"arrow right", RUNNING, Keys({SDLK_RIGHT}), NONE, RIGHT},
    {"arrow up", RUNNING, Keys({SDLK_UP}), NONE, UP},
    {"arrow down", RUNNING, Keys({SDLK_DOWN}), NONE, DOWN},
    {"right ctrl", RUNNING, Keys({SDLK_RCTRL}), NONE, FIRE},
    {"A", RUNNING, Keys({SDLK_a}), LEFT, NONE},
    {"D", RUNNING, Keys({SDLK_d}), RIGHT, NONE},
    {"W", RUNNING, Keys({SDLK_w}), UP, NONE},
    {"S", RUNNING, Keys({SDLK_s}), DOWN, NONE},
    {"left ctrl", RUNNING, Keys({SDLK_LCTRL}), FIRE, NONE},
    {"joystick 0 left", RUNNING, Stick(0, -10001, 0), NONE, LEFT},
    {"joystick 0 right", RUNNING, Stick(0, 10001, 0), NONE, RIGHT},
    {"joystick 0 up", RUNNING, Stick(0, 0, -10001), NONE, UP},
    {"joystick 0 down", RUNNING, Stick(0, 0, 10001), NONE, DOWN},
    {"joystick 0 at -10000", RUNNING, Stick(0, -10000, -10000), NONE, NONE},
    {"joystick 0 at 10000", RUNNING, Stick(0, 10000, 10000), NONE, NONE},
    {"joystick 0 diagonal", RUNNING, Stick(0, 32767, -32768), NONE, {4, -4, 0}},
    {"joystick 0 button", RUNNING, Stick(0, 0, 0, 1), NONE, FIRE},
    {"joystick 1 left", RUNNING, Stick(1, -10001, 0), LEFT, NONE},
    {"joystick 1 down", RUNNING, Stick(1, 0, 10001), DOWN, NONE},
    {"joystick 1 at 10000", RUNNING, Stick(1, 10000, -10000), NONE, NONE},
    {"joystick 1 button", RUNNING, Stick(1, 0, 0, 1), FIRE, NONE},
    {"mouse right", RUNNING, Mouse(11, 0), NONE, RIGHT},
    {"mouse left", RUNNING, Mouse(-11, 0), NONE, LEFT},
    {"mouse up", RUNNING, Mouse(0, -11), NONE, UP},
    {"mouse down", RUNNING, Mouse(0, 11), NONE, DOWN},
    {"mouse at the threshold", RUNNING, Mouse(10, -10), NONE, NONE},
    {"mouse at the other threshold", RUNNING, Mouse(-10, 10), NONE, NONE},
    {"mouse far, one step per axis", RUNNING, Mouse(300, -300), NONE, {4, -4, 0}},
    {"mouse click", RUNNING, Click(), NONE, FIRE},
    {"pause: arrows", PAUSE, Keys({SDLK_LEFT, SDLK_RCTRL}), NONE, NONE},
    {"pause: W A S D", PAUSE, Keys({SDLK_a, SDLK_w, SDLK_LCTRL}), NONE, NONE},
    {"pause: joystick 0", PAUSE, Stick(0, -20000, 0, 1), NONE, NONE},
    {"pause: joystick 1", PAUSE, Stick(1, -20000, 0, 1), NONE, NONE},
    {"pause: mouse moves", PAUSE, Mouse(11, 0), NONE, RIGHT},
    {"pause: mouse fires", PAUSE, Click(), NONE, FIRE},
    {"bot: W A S D", BOT, Keys({SDLK_a, SDLK_s, SDLK_LCTRL}), NONE, NONE},
    {"bot: joystick 1", BOT, Stick(1, -20000, 20000, 1), NONE, NONE},
    {"bot: arrows", BOT, Keys({SDLK_LEFT, SDLK_RCTRL}), NONE, {-4, 0, 1}},
    {"bot: joystick 0", BOT, Stick(0, 0, 20000, 1), NONE, {0, 4, 1}},
    {"mouse mode: arrows", MOUSE_MODE, Keys({SDLK_LEFT, SDLK_UP, SDLK_RCTRL}), NONE, NONE},
    {"mouse mode: joystick 0", MOUSE_MODE, Stick(0, 20000, 0, 1), NONE, {4, 0, 1}},
    {"mouse mode: click", MOUSE_MODE, Click(), NONE, FIRE},
    {"mouse mode: W A S D", MOUSE_MODE, Keys({SDLK_d, SDLK_LCTRL}), {4, 0, 1}, NONE},
};

void ExpectEffect(const player_t &p, int startX, int startY, const Effect &e, int shots)
{
    EXPECT_EQ(p.x - startX, e.dx);
    EXPECT_EQ(p.y - startY, e.dy);
    EXPECT_EQ(shots, e.shots);
}

}  // namespace

TEST_F(InputTest, DevicesDriveTheirPlayers)
{
    for (const InputCase &c : inputCases) {
        SCOPED_TRACE(c.name);
        Enter(c.situation);
        Use(c.devices);
        COM_Input();
        ExpectEffect(player1, 200, 200, c.p1, Shots(1));
        ExpectEffect(player2, 600, 200, c.p2, Shots(0));
        EXPECT_EQ(done, 0);
    }
}

// Every held key is its own step, in the order left, right, up, down: at a
// limit the refused step shows which came first.
TEST_F(InputTest, SeveralKeysInOneFrameStepInOrder)
{
    Enter(RUNNING);
    player1.x = 4;
    player1.y = 4;
    player2.x = 404;
    player2.y = 4;
    Use(Keys({SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_a, SDLK_d, SDLK_w, SDLK_s}));
    COM_Input();
    EXPECT_EQ(player2.x, 408);
    EXPECT_EQ(player2.y, 8);
    EXPECT_EQ(player1.x, 8);
    EXPECT_EQ(player1.y, 8);

    // Arrow keys and joystick 0 both move player 2 in the same frame.
    Enter(RUNNING);
    Use(Keys({SDLK_RIGHT}));
    fakeAxis[0][0] = 20000;
    COM_Input();
    EXPECT_EQ(player2.x, 608);
}

// A big mouse movement hands player 2 to the mouse: the arrows and Right Ctrl
// are ignored until a small movement or the next round; mouse buttons and
// joystick 0 keep working.
TEST_F(InputTest, MouseTakesPlayerTwoOverFromTheKeyboard)
{
    Enter(RUNNING);
    Use(Mouse(11, 0));
    Frame();
    EXPECT_EQ(mouseMovement, 1);
    EXPECT_EQ(mouseRelX, 11);
    EXPECT_EQ(player2.x, 604);

    fakeNow += 1000;
    Use(Keys({SDLK_LEFT, SDLK_RCTRL}));
    Frame();
    EXPECT_EQ(player2.x, 604);
    EXPECT_EQ(Shots(0), 0);

    Use(Keys({SDLK_LEFT, SDLK_RCTRL}));
    PushMouseClick();
    Frame();
    EXPECT_EQ(Shots(0), 1);

    Use(Mouse(10, -10));
    Frame();
    EXPECT_EQ(mouseMovement, 0);
    EXPECT_EQ(player2.x, 604);
    Use(Keys({SDLK_LEFT}));
    Frame();
    EXPECT_EQ(player2.x, 600);

    Use(Mouse(0, -50));
    Frame();
    EXPECT_EQ(mouseMovement, 1);
    COM_RoundRestart_f();
    EXPECT_EQ(mouseMovement, 0);
}

// Holding Tab opens the console and the rest of that frame's input still
// counts; from then on the console takes all input.
TEST_F(InputTest, TabOpensTheConsoleWhichThenTakesTheKeys)
{
    Enter(RUNNING);
    Use(Keys({SDLK_TAB, SDLK_LEFT}));
    COM_Input();
    EXPECT_EQ(consoleActive, 1);
    EXPECT_EQ(player2.x, 596);

    Use(Keys({SDLK_LEFT, SDLK_RCTRL, SDLK_ESCAPE}));
    fakeAxis[0][0] = 20000;
    PushMouseMotion(50, 0);
    PushMouseClick();
    Frames(3);
    EXPECT_EQ(player2.x, 596);
    EXPECT_EQ(Shots(0), 0);
    EXPECT_EQ(done, 0);
}

TEST_F(InputTest, EscapeOrCloseEndsTheProgramInMatchAndPause)
{
    struct {
        Situation situation;
        bool escape;
    } cases[] = {{RUNNING, true}, {PAUSE, true}, {RUNNING, false}, {PAUSE, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pause " << (c.situation == PAUSE) << " escape " << c.escape);
        done = 0;
        Enter(c.situation);
        Use(Keys(c.escape ? std::vector<SDLKey>{SDLK_ESCAPE, SDLK_LEFT} : std::vector<SDLKey>{SDLK_LEFT}));
        if (!c.escape)
            PushQuit();
        COM_Input();
        EXPECT_EQ(done, 1);
        // The frame goes on: the arrow still steps in a running round.
        EXPECT_EQ(player2.x, c.situation == RUNNING ? 596 : 600);
    }
}

class SplashKeyTest : public GameTest, public testing::WithParamInterface<SDLKey> {};

TEST_P(SplashKeyTest, LeavesTheSplashForTheMatch)
{
    SDLKey key = GetParam();
    Start({"-windowed"});
    Frame();
    EXPECT_EQ(curState, STATE_SPLASH);
    Hold(key);
    Frame();
    EXPECT_EQ(curState, STATE_GAME);
    EXPECT_EQ(splashSurf, nullptr);
    EXPECT_NE(playerSurfaces[0], nullptr);
    EXPECT_EQ(done, 0);
    // Keys are read as held: Escape still down in the match ends it.
    Frame();
    EXPECT_EQ(done, key == SDLK_ESCAPE ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(ReturnAndEscape, SplashKeyTest, testing::Values(SDLK_RETURN, SDLK_ESCAPE));

// On the splash screen only closing the window, Tab, Return and Escape do
// anything; mouse, joysticks and the players' keys are ignored.
TEST_F(GameTest, SplashIgnoresTheGameControls)
{
    Start({"-windowed"});
    joysticks[0] = reinterpret_cast<SDL_Joystick *>(1);
    joysticks[1] = reinterpret_cast<SDL_Joystick *>(2);
    useJoystick[0] = useJoystick[1] = 1;
    fakeAxis[0][0] = fakeAxis[1][1] = 20000;
    fakeButton[0] = fakeButton[1] = 1;
    PushMouseMotion(50, 50);
    PushMouseClick();
    for (SDLKey k : {SDLK_LEFT, SDLK_RCTRL, SDLK_a, SDLK_LCTRL})
        Hold(k);
    Frame();
    EXPECT_EQ(curState, STATE_SPLASH);
    EXPECT_EQ(mouseMovement, 0);
    EXPECT_EQ(mouseRelX, 0);
    EXPECT_EQ(player1.x + player2.x + player1.y + player2.y, 0);
    for (const bullet_t &b : bullets)
        ASSERT_EQ(b.active, 0);

    Hold(SDLK_TAB);
    Frame();
    EXPECT_EQ(consoleActive, 1);
    EXPECT_EQ(curState, STATE_SPLASH);
}

TEST_F(GameTest, ClosingTheWindowOnTheSplashEndsTheProgram)
{
    Start({"-windowed"});
    PushQuit();
    Frame();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(curState, STATE_SPLASH);
}
