// Frames run again after a correction, on the real game with sound: what
// the player hears and sees comes once, from the run that first makes it;
// a sound the correction takes back stops, one it brings plays; the
// console's rows and slide do not move again.
#include "harness.h"
#include "match.h"
#include "rerun.h"

#include <cstring>

namespace {

constexpr Uint64 SEED = 20261216;

class RerunTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        const char *windowed = "-windowed";
        ASSERT_TRUE(MATCH_Start(SEED, MATCH_TICK_BASE, &windowed, 1));
        RERUN_Begin();
    }

    void TearDown() override
    {
        RERUN_End();
        GameTest::TearDown();
    }
};

// Player 1 (this computer's) with `keys`, player 2 (the other's) with a
// console line or none.
frameInput_t Input(Uint8 keys, const char *line)
{
    frameInput_t in;
    memset(&in, 0, sizeof in);
    in.players[0].keys = keys;
    if (line) {
        snprintf(in.players[1].lines[0], sizeof in.players[1].lines[0], "%s", line);
        in.players[1].numLines = 1;
    }
    return in;
}

}  // namespace

// Frame 0 runs first with one input, then again from the state before it
// with the corrected input.
TEST_F(RerunTest, WhatAFrameRunAgainLetsThePlayerHearAndSee)
{
    const struct {
        const char *what;
        frameInput_t first, again;
        int soundsChange;  // effects playing after the run again, against before it
        int rowsChange;    // console rows likewise
    } cases[] = {
        {"the same frame again", Input(MATCH_FIRE, nullptr), Input(MATCH_FIRE, nullptr), 0, 0},
        {"a shot the correction takes back", Input(MATCH_FIRE, nullptr), Input(0, nullptr), -1, 0},
        {"a shot the correction brings", Input(0, nullptr), Input(MATCH_FIRE, nullptr), 1, 0},
        {"a line run again", Input(0, "cheats 1"), Input(0, "cheats 1"), 0, 0},
        {"a line that came late", Input(0, nullptr), Input(0, "cheats 1"), 0, 1},
    };
    static matchSnapshot_t start;
    MATCH_SaveState(&start);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MATCH_RestoreState(&start);
        RERUN_First(0, &c.again, 0);
        Uint64 corrected = MATCH_Checksum();

        MATCH_RestoreState(&start);
        HoldSounds();
        CON_Clear();
        RERUN_First(0, &c.first, 0);
        int sounds = SoundsPlaying(), rows = oldLinesUsed;
        MATCH_RestoreState(&start);
        RERUN_Again(0, &c.again);
        EXPECT_EQ(SoundsPlaying() - sounds, c.soundsChange);
        EXPECT_EQ(oldLinesUsed - rows, c.rowsChange);
        EXPECT_EQ(MATCH_Checksum(), corrected) << "the match is as the corrected input makes it";
    }
}

// The console opens here while frames run; running them again leaves its
// slide where the first runs brought it, and the match as it was.
TEST_F(RerunTest, ConsoleSlideStandsStillWhileFramesRunAgain)
{
    static matchSnapshot_t snapshots[4];
    frameInput_t held = Input(0, nullptr);
    held.players[0].paused = 1;  // a console open here holds the match
    CON_FadeIn();
    for (Uint32 f = 0; f < 3; f++) {
        MATCH_SaveState(&snapshots[f]);
        RERUN_First(f, &held, 0);
    }
    int slide = yStart, band = bgRectY;
    Uint64 checksum = MATCH_Checksum();
    ASSERT_TRUE(consoleActive && fadingIn);

    MATCH_RestoreState(&snapshots[0]);
    for (Uint32 f = 0; f < 3; f++)
        RERUN_Again(f, &held);
    EXPECT_EQ(yStart, slide);
    EXPECT_EQ(bgRectY, band);
    EXPECT_TRUE(consoleActive && fadingIn);
    EXPECT_EQ(MATCH_Checksum(), checksum);
}
