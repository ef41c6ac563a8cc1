// Rendered texts are kept across frames; what is drawn must stay exactly what
// a fresh rendering draws.
#include "harness.h"

#include <cstring>

namespace {

// The screen's pixels after drawing the current state once.
std::vector<Uint8> DrawnPixels()
{
    COM_Draw();
    std::vector<Uint8> pixels;
    SDL_LockSurface(screen);
    const Uint8 *p = static_cast<const Uint8 *>(screen->pixels);
    size_t rowBytes = static_cast<size_t>(screen->w) * screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; y++)
        pixels.insert(pixels.end(), p + y * screen->pitch, p + y * screen->pitch + rowBytes);
    SDL_UnlockSurface(screen);
    return pixels;
}

// The same with every text rendered anew: reopening the fonts drops the
// renderings kept for them.
std::vector<Uint8> FreshlyDrawnPixels()
{
    COM_CloseFont(&statusFont);
    COM_CloseFont(&font);
    statusFont = TTF_OpenFont("data/font.ttf", 40);
    font = TTF_OpenFont("data/font.ttf", 16);
    return DrawnPixels();
}

class TextRenderingsTest : public GameTest {
protected:
    // A match whose round has just ended with both players dead, under the
    // open console.
    void StartEndedRoundUnderConsole()
    {
        StartMatch();
        player1.hits = player2.hits = 3;
        player1.dead = player2.dead = 1;
        Frame();
        ASSERT_EQ(roundEnd, 1);
        Hold(SDLK_TAB);
        Frame();
        Hold(SDLK_TAB, false);
        Frames(20);
        ASSERT_EQ(yStart, 0);
        ASSERT_EQ(fadingIn, 0);
    }

    void Type(SDLKey key)
    {
        PushKey(key);
        Frame();
    }
};

TEST_F(TextRenderingsTest, ResultTextsAndConsoleDrawAsFreshRenderings)
{
    StartEndedRoundUnderConsole();
    Type(SDLK_a);
    Type(SDLK_b);
    std::vector<Uint8> fresh = FreshlyDrawnPixels();
    EXPECT_TRUE(DrawnPixels() == fresh);
    EXPECT_TRUE(DrawnPixels() == fresh);
}

TEST_F(TextRenderingsTest, TextThatComesBackDrawsAsFreshRendering)
{
    StartEndedRoundUnderConsole();
    Type(SDLK_a);
    Type(SDLK_b);
    std::vector<Uint8> before = DrawnPixels();
    Type(SDLK_BACKSPACE);
    EXPECT_FALSE(DrawnPixels() == before);
    Type(SDLK_b);
    EXPECT_TRUE(DrawnPixels() == before);
    EXPECT_TRUE(FreshlyDrawnPixels() == before);
}

TEST_F(TextRenderingsTest, MoreTextsThanKeptDrawAsFreshRenderings)
{
    StartEndedRoundUnderConsole();
    for (int i = 0; i < 60; i++) {
        std::string row = "row " + std::to_string(i);
        CON_AddStringToHistory(row.c_str());
        Frame();
    }
    std::vector<Uint8> kept = DrawnPixels();
    EXPECT_TRUE(FreshlyDrawnPixels() == kept);
}

}  // namespace
