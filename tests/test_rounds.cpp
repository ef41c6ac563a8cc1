// Rounds of a match: the end in the frame a player dies, the pause of just
// over two seconds on the tick clock, restarting a round, and what carries
// over from one round to the next (settings, registrations, reload timers).
#include "harness.h"

#include <algorithm>
#include <cstring>

namespace {

class RoundTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        StartMatch();
        HoldSounds();
    }

    // Ends the round in a frame run at tick `tick`.
    void EndRoundAt(Uint32 tick)
    {
        DoomPlayer(&player2);
        fakeNow = tick;
        Frame();
        ASSERT_EQ(roundEnd, 1);
    }

    void CloseConsole()
    {
        PushKey(SDLK_TAB);
        Frames(25);
        ASSERT_EQ(consoleActive, 0);
    }

    int PicturesLoaded() const
    {
        auto log = ReadLog();
        return static_cast<int>(std::count(log.begin(), log.end(), "Loading image:"));
    }

    static void ExpectFreshRound()
    {
        EXPECT_EQ(roundEnd, 0);
        EXPECT_EQ(player1.x, 10);
        EXPECT_EQ(player1.y, 10);
        EXPECT_EQ(player2.x, 740);
        EXPECT_EQ(player2.y, 10);
        EXPECT_EQ(player1.hits + player2.hits + player1.dead + player2.dead, 0);
        for (const bullet_t &b : bullets)
            ASSERT_EQ(b.active, 0);
    }
};

}  // namespace

// The round ends in the update that kills; during the pause nothing moves and
// no timer runs out.
TEST_F(RoundTest, RoundEndsInTheFrameAPlayerDies)
{
    EndRoundAt(5000);
    EXPECT_EQ(roundEndTime, 5000u);
    EXPECT_EQ(player2.dead, 1);

    PlaceBullet(7, 300, 300, 1);
    player1.quad = 1;
    player1.quadStart = 0;
    player1.regen = 1;
    player1.hits = 1;
    Frames(10);
    EXPECT_EQ(bullets[7].x, 300);
    EXPECT_EQ(player1.quad, 1);
    EXPECT_EQ(player1.hits, 1);
    EXPECT_EQ(roundEndTime, 5000u);
}

TEST_F(RoundTest, BothPlayersDyingTogetherEndTheRoundOnce)
{
    DoomPlayer(&player1, 0);
    DoomPlayer(&player2, 1);
    fakeNow = 6000;
    Frame();
    EXPECT_EQ(player1.dead, 1);
    EXPECT_EQ(player2.dead, 1);
    EXPECT_EQ(roundEnd, 1);
    Frame();
    EXPECT_EQ(roundEndTime, 6000u);
}

// The next round is loaded in the first update more than 2000 ms after the
// end, measured in unsigned 32-bit ticks.
TEST_F(RoundTest, PauseLastsMoreThanTwoSeconds)
{
    struct {
        Uint32 end, now;
        bool newRound;
    } cases[] = {
        {5000, 7000, false},
        {5000, 7001, true},
        {0xFFFFFC00u, 0xFFFFFC00u + 2000u, false},
        {0xFFFFFC00u, 0xFFFFFC00u + 2001u, true},  // across the wrap of the clock
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "end " << c.end << " now " << c.now);
        COM_RoundRestart_f();
        EndRoundAt(c.end);
        int loaded = PicturesLoaded();
        fakeNow = c.now;
        Frame();
        if (c.newRound) {
            ExpectFreshRound();
            EXPECT_EQ(PicturesLoaded() - loaded, 25);
        } else {
            EXPECT_EQ(roundEnd, 1);
            EXPECT_EQ(PicturesLoaded(), loaded);
        }
    }
}

// The pause runs on while the console is open; when the console has slid
// out after more than 2000 ms, the new round starts in that very frame.
TEST_F(RoundTest, PauseCountsOnWhileTheConsoleIsOpen)
{
    EndRoundAt(5000);
    OpenConsole();
    fakeNow = 8000;
    Frames(3);
    EXPECT_EQ(roundEnd, 1);

    PushKey(SDLK_TAB);
    for (int i = 0; i < 30 && consoleActive; i++) {
        EXPECT_EQ(roundEnd, 1);
        Frame();
    }
    ASSERT_EQ(consoleActive, 0);
    ExpectFreshRound();
}

// roundrestart loads a new round at once, whatever the state: in the running
// round, in the pause, typed into the open console (which keeps the match
// paused until it has slid out).
TEST_F(RoundTest, RoundRestartLoadsANewRoundAtOnce)
{
    player1.x = 200;
    player2.hits = 1;
    PlaceBullet(3, 300, 300, 1);
    OpenConsole();
    TypeLine("roundrestart");
    ExpectFreshRound();

    PlaceBullet(3, 300, 300, 1);
    Frames(2);
    EXPECT_EQ(bullets[3].x, 300);
    CloseConsole();
    EXPECT_GT(bullets[3].x, 300);

    EndRoundAt(fakeNow);
    COM_RoundRestart_f();
    ExpectFreshRound();
}

// lastShotTime survives the new round: the reload runs from the last shot.
TEST_F(RoundTest, ReloadRunsOnAcrossARestart)
{
    fakeNow = 6000;
    COM_Shoot(&player1);
    COM_RoundRestart_f();
    fakeNow = 6399;
    COM_Shoot(&player1);
    EXPECT_EQ(bullets[0].active, 0);
    fakeNow = 6400;
    COM_Shoot(&player1);
    EXPECT_EQ(bullets[0].active, 1);
}

// useBot is read when a round starts, not while one runs.
TEST_F(RoundTest, UseBotTakesEffectAtTheNextRound)
{
    OpenConsole();
    TypeLine("useBot 1");
    EXPECT_EQ(useBot.value, 1);
    CloseConsole();
    EXPECT_EQ(startedGameWithBot, 0);
    Hold(SDLK_d);
    Frame();
    EXPECT_EQ(player1.x, 14);
    ReleaseAll();

    EndRoundAt(fakeNow);
    fakeNow += 2001;
    Frame();
    EXPECT_EQ(roundEnd, 0);
    EXPECT_EQ(startedGameWithBot, 1);
    EXPECT_EQ(botPlayer, &player1);
    EXPECT_EQ(botEnemy, &player2);
    Hold(SDLK_d);
    Frame();
    EXPECT_EQ(player1.x, 10);

    useBot.value = 0;
    COM_RoundRestart_f();
    EXPECT_EQ(startedGameWithBot, 0);
}

// The music plays at volume 32 (the shooting sound too, the other effects at
// full volume); it halts in the next game frame after noSound is set (not
// while the console is open) and starts again when it is cleared; a round
// loaded with noSound set does not play it.
TEST_F(RoundTest, MusicFollowsNoSound)
{
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 32);
    EXPECT_EQ(Mix_VolumeChunk(shootingSnd, -1), 32);
    for (Mix_Chunk *chunk : {explosionSnd, quadSnd, speedSnd, regenSnd})
        EXPECT_EQ(Mix_VolumeChunk(chunk, -1), MIX_MAX_VOLUME);

    OpenConsole();
    TypeLine("noSound 1");
    Frames(2);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    CloseConsole();
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(musicStopped, 1);

    COM_RoundRestart_f();
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(musicStopped, 1);

    EndRoundAt(fakeNow);
    noSound.value = 0;
    Frame();
    EXPECT_EQ(Mix_PlayingMusic(), 1) << "the follow-up also runs in the pause";
    EXPECT_EQ(musicStopped, 0);
    EXPECT_EQ(Mix_VolumeMusic(-1), 32);
}

// The match's variables and commands are registered once per run and keep
// their values over every new round.
TEST_F(RoundTest, RegistrationHappensOnceAndValuesSurviveRounds)
{
    const char *names[] = {"playerSpeed", "bulletSpeed", "reloadTime", "noCollisionDetection",
                           "noPowerups",  "noObstacles", "cheats",     "roundrestart",
                           "god",         "giveAll"};
    playerSpeed.value = 7;
    cheats.value = 1;
    EndRoundAt(fakeNow);
    fakeNow += 2001;
    Frame();
    ASSERT_EQ(roundEnd, 0);
    COM_RoundRestart_f();
    EXPECT_EQ(playerSpeed.value, 7);
    EXPECT_EQ(cheats.value, 1);
    for (const char *name : names) {
        SCOPED_TRACE(name);
        int n = 0;
        for (const cvar_t *v = cvars; v; v = v->next)
            n += !strcmp(v->name, name);
        for (const cmd_t *c = cmds; c; c = c->next)
            n += !strcmp(c->name, name);
        EXPECT_EQ(n, 1);
    }
}
