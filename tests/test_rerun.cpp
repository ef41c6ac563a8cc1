// Frames run again after a correction, on the real game with sound: what
// the player hears and sees comes once, from the run that first makes it;
// a sound the correction takes back stops, one it brings plays; the
// console's rows and slide do not move again; a round that starts again
// keeps what its first start loaded.
#include "harness.h"
#include "match.h"
#include "rerun.h"
#include "sdl_leak_suppression.h"  // a case restarts the video

#include <algorithm>
#include <cstring>
#include <filesystem>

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
frameInput_t Input(Uint8 keys, const char *line, int typedBy = 1)
{
    frameInput_t in;
    memset(&in, 0, sizeof in);
    in.players[0].keys = keys;
    if (line) {
        snprintf(in.players[typedBy].lines[0], sizeof in.players[typedBy].lines[0], "%s", line);
        in.players[typedBy].numLines = 1;
    }
    return in;
}

int PicturesLoaded(const std::vector<std::string> &log)
{
    return static_cast<int>(std::count(log.begin(), log.end(), "Loading image:"));
}

namespace fs = std::filesystem;

// Every data file of the test's folder is taken away but the music, which
// would play again if it were loaded again.
void TakeDataButMusicAway(const std::string &dir)
{
    fs::rename(dir + "/data", dir + "/data-away");
    fs::create_directory(dir + "/data");
    fs::create_symlink(dir + "/data-away/music.wav", dir + "/data/music.wav");
}

void BringDataBack(const std::string &dir)
{
    fs::remove_all(dir + "/data");
    fs::rename(dir + "/data-away", dir + "/data");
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

// A frame that starts a round runs again with the data files gone (all but
// the music) and the music stopped: the round starts (the match is as the
// corrected input makes it) on the pictures, sounds and music loaded before,
// and nothing is read, logged or played anew. The first run still reloads as
// the game does.
TEST_F(RerunTest, RoundStartRunAgainKeepsWhatWasLoaded)
{
    constexpr int MATCH_PICTURES = 25;
    const struct {
        const char *what;
        frameInput_t first, again;
        int roundEnded;  // the round ended more than the pause before
    } cases[] = {
        {"a round restarted by the other player", Input(0, "roundrestart"), Input(0, "roundrestart"), 0},
        {"a video restart typed here", Input(0, "vidrestart", 0), Input(0, "vidrestart", 0), 0},
        {"the pause after a round's end runs out", Input(0, nullptr), Input(0, nullptr), 1},
        {"a restart the correction brings", Input(0, nullptr), Input(0, "roundrestart"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        player1.x = player2.y = 300;  // a fresh round puts them back
        roundEnd = c.roundEnded;
        roundEndTime = 0;
        static matchSnapshot_t start;
        MATCH_SaveState(&start);
        RERUN_First(0, &c.again, 0);
        Uint64 corrected = MATCH_Checksum();

        MATCH_RestoreState(&start);
        int before = PicturesLoaded(ReadLog());
        RERUN_First(0, &c.first, 0);
        const std::vector<std::string> log = ReadLog();
        int restarted = c.first.players[0].numLines + c.first.players[1].numLines + c.roundEnded;
        EXPECT_EQ(PicturesLoaded(log) - before, restarted * MATCH_PICTURES) << "a first run reloads";
        EXPECT_EQ(Mix_PlayingMusic(), 1);

        Mix_HaltMusic();
        TakeDataButMusicAway(dir);
        MATCH_RestoreState(&start);
        RERUN_Again(0, &c.again);
        BringDataBack(dir);
        EXPECT_EQ(MATCH_Checksum(), corrected);
        EXPECT_EQ(ReadLog(), log) << "nothing logged again";
        EXPECT_EQ(Mix_PlayingMusic(), 0) << "the music not started over";
        const void *const media[] = {backgroundSurf,      playerSurfaces[7], bulletSurf, powerupSurfaces[3],
                                     obstacleSurfaces[7], shootingSnd,       regenSnd,   music};
        for (const void *loaded : media)
            EXPECT_NE(loaded, nullptr) << "kept, not freed or loaded again";
    }
}
