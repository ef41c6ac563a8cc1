// What power-ups and cheats do to a player: the four pickups, the expiry of
// the timed ones on exact tick boundaries, regeneration, god and giveAll.
#include "harness.h"

#include <algorithm>
#include <cstring>

namespace {

class EffectsTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        StartMatch();
        HoldSounds();
    }

    static player_t &Player(int number) { return number == 1 ? player1 : player2; }

    static void Pick(int number, int type)
    {
        player_t copy = Player(number);
        copy.pickedPowerup = type;
        COM_UpdatePlayerPowerups(copy);
    }

    // A frame whose updates run at exactly `tick`.
    void FrameAt(Uint32 tick)
    {
        fakeNow = tick;
        Frame();
    }
};

}  // namespace

// Each pickup changes only the record its copy's number names; health is
// silent, the three timed ones play their own sound; other types do nothing.
TEST_F(EffectsTest, PickupsChangeTheNamedPlayer)
{
    struct {
        int number, type, noSound;
        int hits, quad, speed, regen;
        Mix_Chunk **sound;
    } cases[] = {
        {1, PU_HEALTH, 0, 0, 0, 1, 0, nullptr},  {2, PU_HEALTH, 0, 0, 0, 1, 0, nullptr},
        {1, PU_QUAD, 0, 2, 1, 1, 0, &quadSnd},   {2, PU_SPEED, 0, 2, 0, 1, 0, &speedSnd},
        {2, PU_REGEN, 0, 2, 0, 1, 1, &regenSnd}, {1, PU_QUAD, 1, 2, 1, 1, 0, nullptr},
        {1, 4, 0, 2, 0, 1, 0, nullptr},          {2, -1, 0, 2, 0, 1, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "player " << c.number << " type " << c.type << " noSound " << c.noSound);
        COM_RoundRestart_f();
        HoldSounds();
        noSound.value = c.noSound;
        player_t &p = Player(c.number);
        p.hits = 2;
        p.dead = 1;
        p.speed = 1;
        player_t other = Player(3 - c.number);
        player_t before = p;
        fakeNow = 10000;
        fakeStep = 1;
        Pick(c.number, c.type);
        fakeStep = 0;

        EXPECT_EQ(p.hits, c.hits);
        EXPECT_EQ(p.dead, 1);
        EXPECT_EQ(p.quad, c.quad);
        EXPECT_EQ(p.speed, c.speed);
        EXPECT_EQ(p.regen, c.regen);
        EXPECT_EQ(p.quadStart, c.type == PU_QUAD ? 10000 : before.quadStart);
        EXPECT_EQ(p.speedStart, c.type == PU_SPEED ? 10000 : before.speedStart);
        EXPECT_EQ(p.regenStart, c.type == PU_REGEN ? 10000 : before.regenStart);
        // Regeneration reads the tick a second time for its step timer.
        EXPECT_EQ(p.lastRegenTick, c.type == PU_REGEN ? 10001 : before.lastRegenTick);
        EXPECT_EQ(memcmp(&Player(3 - c.number), &other, sizeof other), 0);
        ASSERT_EQ(SoundsPlaying(), c.sound ? 1 : 0);
        if (c.sound) {
            EXPECT_EQ(Mix_GetChunk(0), *c.sound);
        }
    }
}

// A timed power-up is still on when exactly its duration has passed and ends
// at the first update after that; taking it again restarts its time.
TEST_F(EffectsTest, TimedPowerupsEndJustAfterTheirDuration)
{
    struct {
        int number, type;
        Uint32 duration;
        int player_t::*flag;
    } cases[] = {
        {1, PU_QUAD, 2000, &player_t::quad},
        {2, PU_SPEED, 4000, &player_t::speed},
        {1, PU_REGEN, 6000, &player_t::regen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        COM_RoundRestart_f();
        player_t &p = Player(c.number);
        fakeNow = 10000;
        Pick(c.number, c.type);
        FrameAt(10000 + c.duration);
        EXPECT_EQ(p.*c.flag, 1);
        FrameAt(10000 + c.duration + 1);
        EXPECT_EQ(p.*c.flag, 0);

        fakeNow = 20000;
        Pick(c.number, c.type);
        fakeNow = 21000;
        Pick(c.number, c.type);
        FrameAt(20000 + c.duration + 1);
        EXPECT_EQ(p.*c.flag, 1);
        FrameAt(21000 + c.duration);
        EXPECT_EQ(p.*c.flag, 1);
        FrameAt(21000 + c.duration + 1);
        EXPECT_EQ(p.*c.flag, 0);
    }
}

// One hit is healed per update more than 500 ms after the last step; at 0
// hits the step timer stands still.
TEST_F(EffectsTest, RegenerationHealsOneHitPerHalfSecond)
{
    player2.hits = 2;
    fakeNow = 10000;
    Pick(2, PU_REGEN);
    struct {
        Uint32 tick;
        int hits;
        int lastRegenTick;
    } steps[] = {
        {10500, 2, 10000}, {10501, 1, 10501}, {11001, 1, 10501},
        {11002, 0, 11002}, {12000, 0, 11002}, {15000, 0, 11002},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.tick);
        FrameAt(s.tick);
        EXPECT_EQ(player2.hits, s.hits);
        EXPECT_EQ(player2.lastRegenTick, s.lastRegenTick);
    }

    // A hit taken later heals in the very next update: the step timer is old.
    player2.hits = 1;
    FrameAt(15001);
    EXPECT_EQ(player2.hits, 0);

    // Expiry comes first: the update in which regeneration ends heals nothing.
    player2.hits = 1;
    player2.lastRegenTick = 0;
    FrameAt(16001);
    EXPECT_EQ(player2.regen, 0);
    EXPECT_EQ(player2.hits, 1);
}

// Bullets are updated before regeneration: a hit taken more than 500 ms
// after the last step is healed in the frame it lands.
TEST_F(EffectsTest, HitIsHealedInTheFrameItLands)
{
    fakeNow = 10000;
    Pick(1, PU_REGEN);
    BulletOneStepBefore(&player1);
    FrameAt(12000);
    EXPECT_EQ(bullets[0].active, 0);
    EXPECT_EQ(player1.hits, 0);
}

// god and giveAll refuse while cheats is 0; god toggles and says so (the
// history shows the comma and the apostrophe as blanks); god mode outlasts
// rounds and the cheats setting.
TEST_F(EffectsTest, GodModeCommand)
{
    OpenConsole();
    TypeLine("god");
    EXPECT_EQ(History().back(), "Cheats must be activated to use this cmd!");
    EXPECT_EQ(godMode, 0);

    TypeLine("cheats 1");
    TypeLine("god");
    EXPECT_EQ(History().back(), "God mode enabled!");
    EXPECT_EQ(godMode, 1);
    TypeLine("god");
    EXPECT_EQ(History().back(), "God mode disabled  you re human again...");
    EXPECT_EQ(godMode, 0);
    TypeLine("god");
    TypeLine("cheats 0");
    TypeLine("roundrestart");
    EXPECT_EQ(godMode, 1);
    TypeLine("god");
    EXPECT_EQ(History().back(), "Cheats must be activated to use this cmd!");
    EXPECT_EQ(godMode, 1);
}

// giveAll gives all three power-ups to both players silently, one tick reading
// per player, leaving hits and the regeneration step timer alone.
TEST_F(EffectsTest, GiveAllCommand)
{
    player1.hits = 2;
    player1.lastRegenTick = 0;
    player_t p1 = player1, p2 = player2;
    SubmitLine("giveAll");
    EXPECT_EQ(History().back(), "You get nothing until you set cheats to 1!");
    EXPECT_EQ(memcmp(&player1, &p1, sizeof p1), 0);
    EXPECT_EQ(memcmp(&player2, &p2, sizeof p2), 0);

    cheats.value = 1;
    int rows = static_cast<int>(History().size());
    fakeNow = 30000;
    fakeStep = 1;
    SubmitLine("giveAll");
    fakeStep = 0;
    EXPECT_EQ(static_cast<int>(History().size()), std::min(rows + 1, CON_HISTORY_ROWS));
    EXPECT_EQ(History().back(), "giveAll");
    EXPECT_EQ(SoundsPlaying(), 0);
    for (player_t *p : {&player1, &player2}) {
        SCOPED_TRACE(p->number);
        int tick = p->number == 1 ? 30000 : 30001;
        EXPECT_EQ(p->quad + p->speed + p->regen, 3);
        EXPECT_EQ(p->quadStart, tick);
        EXPECT_EQ(p->speedStart, tick);
        EXPECT_EQ(p->regenStart, tick);
    }
    EXPECT_EQ(player1.hits, 2);
    EXPECT_EQ(player1.lastRegenTick, 0);

    FrameAt(30040);
    EXPECT_EQ(player1.hits, 1);
}

// Power-up times run on while the console is open: quad damage given from the
// console has run out when the console has slid out 2.5 seconds later.
TEST_F(EffectsTest, GiveAllTimesRunWhileTheConsoleIsOpen)
{
    cheats.value = 1;
    OpenConsole();
    TypeLine("giveAll");
    fakeNow += 2500;
    PushKey(SDLK_TAB);
    Frames(25);
    ASSERT_EQ(consoleActive, 0);
    EXPECT_EQ(player1.quad + player2.quad, 0);
    EXPECT_EQ(player1.speed + player2.speed, 2);
    EXPECT_EQ(player1.regen + player2.regen, 2);
}
