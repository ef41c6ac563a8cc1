#include "harness.h"

// A normal start with the splash screen, one frame, then leaving the game.
TEST_F(GameTest, StartsShowsSplashAndQuits)
{
    Start({"-windowed"});
    ASSERT_EQ(commonLoaded, 1);
    EXPECT_EQ(curState, STATE_SPLASH);
    Frame();
    Hold(SDLK_RETURN);
    Frame();
    EXPECT_EQ(curState, STATE_GAME);
    ReleaseAll();
    Frames(5);
    COM_Quit();
    auto log = ReadLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Shutting down everything...");
    EXPECT_EQ(log.back(), "Game is shut down.");
}
