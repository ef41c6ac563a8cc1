// A whole round played through the real loop functions, frame by frame: from
// the splash screen into the match, player 1 firing until player 2 is dead,
// the round-end pause, and the next round loaded.
#include "harness.h"

#include <algorithm>

namespace {

int YellowPixelsInTheMiddle()
{
    Uint32 yellow = ScreenRGB(255, 255, 0);
    int n = 0;
    for (int y = 200; y < 450; y++) {
        for (int x = 0; x < screen->w; x++)
            n += PixelRGB(screen, x, y) == yellow;
    }
    return n;
}

}  // namespace

TEST_F(GameTest, PlayerOneShootsPlayerTwoDeadAndTheNextRoundLoads)
{
    Start({"-windowed"});
    Frame();
    Hold(SDLK_RETURN);
    Frame();
    ASSERT_EQ(curState, STATE_GAME);
    Hold(SDLK_RETURN, false);

    // Player 2 steps down a little; player 1 holds fire from the start.
    Hold(SDLK_DOWN);
    Frames(5);
    Hold(SDLK_DOWN, false);
    EXPECT_EQ(player2.y, 30);
    Hold(SDLK_LCTRL);

    // Shots leave every 400 ms (10 frames); each needs 34 updates to cross
    // from x 60 to player 2 at x 740.
    std::vector<int> hitFrames;
    int frame = 0;
    for (; frame < 200 && !roundEnd; frame++) {
        int hits = player2.hits;
        Frame();
        if (player2.hits != hits)
            hitFrames.push_back(frame);
    }
    ASSERT_EQ(roundEnd, 1);
    EXPECT_EQ(hitFrames, (std::vector<int>{33, 43, 53}));
    EXPECT_EQ(player2.dead, 1);
    EXPECT_EQ(player1.dead, 0);
    EXPECT_GT(YellowPixelsInTheMiddle(), 0);

    // The next round comes in the first frame more than 2000 ms after the
    // end, 51 frames later; until then player 2 cannot move.
    Hold(SDLK_UP);
    size_t logLines = ReadLog().size();
    int pauseFrames = 0;
    while (roundEnd && pauseFrames < 100) {
        EXPECT_EQ(player2.y, 30);
        Frame();
        pauseFrames++;
    }
    EXPECT_EQ(pauseFrames, 51);
    EXPECT_EQ(roundEnd, 0);
    EXPECT_EQ(player1.x, 10);
    EXPECT_EQ(player1.y, 10);
    EXPECT_EQ(player2.x, 740);
    EXPECT_EQ(player2.y, 10);
    EXPECT_EQ(player2.hits, 0);
    EXPECT_EQ(player2.dead, 0);
    for (const bullet_t &b : bullets)
        ASSERT_EQ(b.active, 0);

    auto log = ReadLog();
    std::vector<std::string> reload(log.begin() + static_cast<long>(logLines), log.end());
    EXPECT_EQ(reload.size(), 50u);
    EXPECT_EQ(std::count(reload.begin(), reload.end(), "Loading image:"), 25);
    EXPECT_EQ(std::count(reload.begin(), reload.end(), "Image loading error!"), 0);
    // The match's own 13 pictures come first, overlays before the players.
    const char *first[] = {"data/background.jpg",    "data/quadOnPlayer.bmp", "data/speedOnPlayer.bmp",
                           "data/regenOnPlayer.bmp", "data/player1.bmp",      "data/player1hurt1.bmp",
                           "data/player1hurt2.bmp",  "data/player1hurt3.bmp", "data/player2.bmp",
                           "data/player2hurt1.bmp",  "data/player2hurt2.bmp", "data/player2hurt3.bmp",
                           "data/bullet.bmp"};
    for (size_t i = 0; i < 13 && 2 * i + 1 < reload.size(); i++)
        EXPECT_EQ(reload[2 * i + 1], first[i]);

    ReleaseAll();
    Frame();
    EXPECT_EQ(YellowPixelsInTheMiddle(), 0);
    Hold(SDLK_ESCAPE);
    Frame();
    EXPECT_EQ(done, 1);
}
