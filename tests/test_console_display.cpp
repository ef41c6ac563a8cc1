// The console on screen: the slide animation, the keys it takes while it is
// active, and what it draws on the real (dummy-driver) video surface.
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

static constexpr Uint32 kCyan = 0x00FFFF;
static constexpr Uint32 kBlack = 0x000000;

// Number of pixels of colour `rgb` in the rectangle [x0, x1) x [y0, y1).
static int CountRGB(SDL_Surface *surf, int x0, int y0, int x1, int y1, Uint32 rgb)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, surf->h); y++) {
        for (int x = std::max(x0, 0); x < std::min(x1, surf->w); x++)
            n += PixelRGB(surf, x, y) == rgb;
    }
    return n;
}

static std::string LineText()
{
    return std::string(line, lineUsed);
}

class ConsoleTest : public GameTest {
protected:
    // One opening slide from the closed console, checked in every frame.
    // With `interfere`, Tab and the fade command arrive during the slide.
    void CheckOpening(int bandBefore, bool interfere)
    {
        Hold(SDLK_TAB);
        for (int k = 1; k <= 21; k++) {
            if (interfere && (k == 5 || k == 21))
                PushKey(SDLK_TAB);
            if (interfere && k == 10)
                SubmitLine("fade");
            Frame();
            Hold(SDLK_TAB, false);
            SCOPED_TRACE("opening frame " + std::to_string(k));
            EXPECT_EQ(consoleActive, 1);
            EXPECT_EQ(fadingIn, k < 21 ? 1 : 0);
            EXPECT_EQ(fadingOut, 0);
            EXPECT_EQ(yStart, k < 21 ? -400 + 20 * k : 0);
            EXPECT_EQ(bgRectY, bandBefore + 14 * k);
            EXPECT_EQ(bgRect.h, bgRectY);
        }
    }

    // One closing slide from the open console, started by Tab.
    void CheckClosing(int bandBefore, bool interfere)
    {
        PushKey(SDLK_TAB);
        for (int j = 1; j <= 25; j++) {
            if (interfere && j == 5)
                PushKey(SDLK_TAB);
            if (interfere && j == 10)
                SubmitLine("fade");
            Frame();
            SCOPED_TRACE("closing frame " + std::to_string(j));
            EXPECT_EQ(consoleActive, j < 25 ? 1 : 0);
            EXPECT_EQ(fadingOut, j < 25 ? 1 : 0);
            EXPECT_EQ(fadingIn, 0);
            EXPECT_EQ(yStart, j < 25 ? 10 - 20 * j : -470);
            EXPECT_EQ(bgRectY, std::max(bandBefore - 14 * j, 14));
        }
    }

    // Pushes the key events of one frame with modifier state `mod`.
    void PushKeys(const std::vector<SDLKey> &keys, SDLMod mod = KMOD_NONE)
    {
        for (SDLKey k : keys)
            PushKey(k, mod);
    }

    void SetLine(const std::string &text)
    {
        CON_ClearLine();
        for (char c : text)
            CON_AddCharToLine(c);
    }
};

// Opening takes 21 frames and closing 25; the band is 294 pixels after the
// first opening, 308 after later ones, and 14 after every closing.
TEST_F(ConsoleTest, SlidesOpenAndClosed)
{
    StartMatch();
    EXPECT_EQ(consoleActive, 0);
    EXPECT_EQ(yStart, -480);
    Frame();
    EXPECT_EQ(consoleActive, 0);

    CheckOpening(0, false);
    EXPECT_EQ(bgRectY, 294);
    CheckClosing(294, false);
    CheckOpening(14, false);
    EXPECT_EQ(bgRectY, 308);
    CheckClosing(308, false);
    EXPECT_EQ(bgRectY, 14);
}

// Tab and fade while a slide runs change nothing: the slide completes.
TEST_F(ConsoleTest, TabAndFadeDuringASlideAreIgnored)
{
    StartMatch();
    CheckOpening(0, true);
    CheckClosing(294, true);
}

// Keys in the open console: at most one character per frame (the last one
// typed, after any Backspace of the same frame), capitals for letters with
// Shift or Caps Lock, and never a control character.
TEST_F(ConsoleTest, KeysTypeOneCharacterPerFrame)
{
    struct {
        const char *before;
        std::vector<SDLKey> keys;
        SDLMod mod;
        const char *after;
    } cases[] = {
        {"", {SDLK_a}, KMOD_NONE, "a"},
        {"ab", {SDLK_7}, KMOD_NONE, "ab7"},
        {"", {SDLK_a, SDLK_b}, KMOD_NONE, "b"},
        {"", {SDLK_a, SDLK_SPACE, SDLK_1}, KMOD_NONE, "1"},
        {"xy", {SDLK_a, SDLK_BACKSPACE}, KMOD_NONE, "xa"},
        {"xy", {SDLK_BACKSPACE, SDLK_BACKSPACE, SDLK_BACKSPACE}, KMOD_NONE, ""},
        {"", {SDLK_BACKSPACE}, KMOD_NONE, ""},
        {"", {SDLK_a}, KMOD_LSHIFT, "A"},
        {"", {SDLK_q}, KMOD_RSHIFT, "Q"},
        {"", {SDLK_z}, KMOD_CAPS, "Z"},
        {"", {SDLK_m}, static_cast<SDLMod>(KMOD_LSHIFT | KMOD_CAPS), "M"},
        {"", {SDLK_m}, KMOD_LCTRL, "m"},
        {"a", {SDLK_SPACE}, KMOD_LSHIFT, "a "},
        {"a", {SDLK_SPACE}, KMOD_CAPS, "a "},
        {"", {SDLK_0}, KMOD_LSHIFT, "0"},
        {"", {SDLK_9}, static_cast<SDLMod>(KMOD_CAPS | KMOD_RSHIFT), "9"},
        {"ab", {SDLK_ESCAPE, SDLK_F1, SDLK_KP_ENTER, SDLK_MINUS, SDLK_COMMA, SDLK_UP, SDLK_KP5}, KMOD_NONE, "ab"},
    };
    StartMatch();
    OpenConsole();
    for (const auto &c : cases) {
        SetLine(c.before);
        PushKeys(c.keys, c.mod);
        Frame();
        SDL_SetModState(KMOD_NONE);
        EXPECT_EQ(LineText(), c.after) << "line before: \"" << c.before << "\"";
        for (char ch : LineText())
            EXPECT_GE(static_cast<unsigned char>(ch), 32) << "line before: \"" << c.before << "\"";
    }
    EXPECT_EQ(done, 0);
    EXPECT_EQ(consoleActive, 1);
}

// Enter works at once; the letter typed in the same frame starts the new line.
TEST_F(ConsoleTest, LetterAndEnterInOneFrame)
{
    StartMatch();
    OpenConsole();
    CON_Clear();
    SetLine("showVersion");
    PushKeys({SDLK_x, SDLK_RETURN});
    Frame();
    EXPECT_EQ(History(), (std::vector<std::string>{"showVersion", "0.01d"}));
    EXPECT_EQ(LineText(), "x");
}

// A full line of 256 characters drops further characters and shows no
// cursor mark; Backspace frees a place again.
TEST_F(ConsoleTest, FullLineDropsTheNextCharacter)
{
    StartMatch();
    OpenConsole();
    std::string full(CON_LINE_LEN, 'k');
    SetLine(full);
    PushKey(SDLK_b);
    Frame();
    EXPECT_EQ(LineText(), full);

    CON_AddSign();
    EXPECT_EQ(std::string(line, CON_LINE_LEN), full);

    PushKey(SDLK_BACKSPACE);
    Frame();
    PushKey(SDLK_b);
    Frame();
    EXPECT_EQ(LineText(), full.substr(1) + "b");

    SetLine("ab");
    CON_AddSign();
    EXPECT_EQ(line[2], '_');
    CON_RemoveSign();
    EXPECT_EQ(std::string(line, CON_LINE_LEN), "ab" + std::string(CON_LINE_LEN - 2, ' '));
}

// In the console Escape is just an ignored key; closing the window ends the
// program.
TEST_F(ConsoleTest, EscapeIsIgnoredButWindowCloseEnds)
{
    StartMatch();
    OpenConsole();
    Hold(SDLK_ESCAPE);
    PushKey(SDLK_ESCAPE);
    Frames(3);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(consoleActive, 1);

    PushQuit();
    Frame();
    EXPECT_EQ(done, 1);
}

// While the console is active the match stands still: no player, bot or
// bullet moves, and nothing is fired.
TEST_F(ConsoleTest, MatchStandsStillWhileTheConsoleIsActive)
{
    StartMatch({"-usebot"});
    Hold(SDLK_RCTRL);
    Frame();
    ReleaseAll();
    ASSERT_EQ(bullets[0].active, 1);

    OpenConsole();
    player_t p1 = player1, p2 = player2;
    std::vector<bullet_t> before(bullets, bullets + MAX_BULLETS);
    int state = botState;

    for (SDLKey k : {SDLK_LEFT, SDLK_UP, SDLK_RCTRL, SDLK_LCTRL, SDLK_w, SDLK_a})
        Hold(k);
    for (int i = 0; i < 30; i++) {
        PushMouseMotion(50, 50);
        PushMouseClick();
        Frame(500);
    }
    EXPECT_EQ(player1.x, p1.x);
    EXPECT_EQ(player1.y, p1.y);
    EXPECT_EQ(player2.x, p2.x);
    EXPECT_EQ(player2.y, p2.y);
    EXPECT_EQ(botState, state);
    for (int i = 0; i < MAX_BULLETS; i++) {
        EXPECT_EQ(bullets[i].active, before[i].active) << i;
        EXPECT_EQ(bullets[i].x, before[i].x) << i;
    }
    EXPECT_EQ(consoleActive, 1);
}

// The band is black over the full width from the top edge; below it the
// background picture shows. A closed console draws nothing.
TEST_F(ConsoleTest, DrawsTheBlackBand)
{
    StartMatch();
    const int x = 790;  // right of every console text
    auto checkBand = [&](int height) {
        EXPECT_EQ(CountRGB(screen, x, 0, x + 1, height, kBlack), height);
        EXPECT_EQ(CountRGB(screen, 100, height - 1, SCREEN_WIDTH, height, kBlack), SCREEN_WIDTH - 100);
        ASSERT_NE(PixelRGB(backgroundSurf, x, height), kBlack);
        EXPECT_EQ(PixelRGB(screen, x, height), PixelRGB(backgroundSurf, x, height));
    };

    OpenConsole();
    checkBand(294);
    PushKey(SDLK_TAB);
    Frames(25);
    EXPECT_EQ(PixelRGB(screen, x, 5), PixelRGB(backgroundSurf, x, 5));
    OpenConsole();
    checkBand(308);
}

// Rows stand at y 0, 18, ..., 252 from x 10 in cyan; the input line at y 270
// with the prompt ">" at x 0 and the cursor mark where the next character goes.
TEST_F(ConsoleTest, DrawsRowsPromptAndCursor)
{
    StartMatch();
    CON_Clear();
    for (int i = 0; i < CON_HISTORY_ROWS; i++)
        CON_AddStringToHistory(i % 2 == 0 ? "MMMM" : "");
    OpenConsole();

    for (int i = 0; i < CON_HISTORY_ROWS; i++) {
        int y = 18 * i;
        EXPECT_EQ(CountRGB(screen, 10, y, 80, y + 18, kCyan) > 0, i % 2 == 0) << "row " << i;
    }
    EXPECT_EQ(CountRGB(screen, 0, 0, 10, 270, kCyan), 0);
    // The prompt stands in the upper part of the input row, the cursor mark
    // "_" on its bottom line.
    EXPECT_GT(CountRGB(screen, 0, 270, 10, 286, kCyan), 0);
    EXPECT_GT(CountRGB(screen, 10, 286, 20, 294, kCyan), 0);
    EXPECT_EQ(CountRGB(screen, 30, 270, SCREEN_WIDTH, 294, kCyan), 0);

    // The cursor moves on behind typed text.
    PushKey(SDLK_SPACE);
    Frame();
    PushKey(SDLK_SPACE);
    Frame();
    EXPECT_EQ(CountRGB(screen, 0, 286, 18, 294, kCyan), 0);
    EXPECT_GT(CountRGB(screen, 18, 286, 40, 294, kCyan), 0);
}

// During a slide a row whose top is above the screen is not drawn at all,
// not even its lower part.
TEST_F(ConsoleTest, RowAboveTheTopEdgeIsNotDrawn)
{
    StartMatch();
    CON_Clear();
    for (int i = 0; i < CON_HISTORY_ROWS; i++)
        CON_AddStringToHistory("MMMM");
    Hold(SDLK_TAB);
    Frame();
    ReleaseAll();
    Frames(18);
    ASSERT_EQ(yStart, -20);  // row 1 at y -2, row 2 at y 16
    EXPECT_EQ(CountRGB(screen, 0, 0, 100, 16, kCyan), 0);
    EXPECT_GT(CountRGB(screen, 10, 16, 100, 34, kCyan), 0);
}

// The console is drawn over the splash screen as well.
TEST_F(ConsoleTest, DrawsOverTheSplashScreen)
{
    Start({"-windowed"});
    ASSERT_EQ(curState, STATE_SPLASH);
    OpenConsole();
    EXPECT_EQ(curState, STATE_SPLASH);
    EXPECT_EQ(PixelRGB(screen, 790, 100), kBlack);
    EXPECT_GT(CountRGB(screen, 10, 0, 200, 18, kCyan), 0);  // "Harkwin - Console"
    EXPECT_EQ(PixelRGB(screen, 790, 400), PixelRGB(splashSurf, 790, 400));
}

// Without its font the console still works: it opens, takes keys, runs
// commands, draws its band and closes; it shows no text.
TEST_F(ConsoleTest, WorksWithoutItsFont)
{
    CopyData();
    ASSERT_EQ(unlink((dir + "/data/font.ttf").c_str()), 0);
    StartMatch();
    EXPECT_EQ(font, nullptr);

    OpenConsole();
    EXPECT_EQ(yStart, 0);
    TypeLine("playerSpeed 8");
    EXPECT_EQ(playerSpeed.value, 8);
    EXPECT_EQ(History().back(), "playerSpeed 8");
    EXPECT_EQ(CountRGB(screen, 0, 0, SCREEN_WIDTH, 294, kBlack), SCREEN_WIDTH * 294);

    TypeLine("fade");
    Frames(24);
    EXPECT_EQ(consoleActive, 0);
}
