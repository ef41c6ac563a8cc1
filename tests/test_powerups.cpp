// Power-ups: the spawn test on the shared clock, the order of the random
// draws, keeping the pickup square on the screen, pickup by touch, and what
// noPowerups, noCollisionDetection and a missing picture change.
#include "harness.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class PowerupTest : public GameTest {
protected:
    void StartRound()
    {
        StartMatch();
        ParkPlayers(500);  // out of the way of everything the tests place
    }
};

}  // namespace

// The clock must have run for more than 1000 ms, then one draw decides: only
// a value that is 25 modulo 50 spawns.  A spawn draws y, then x, then the
// type, and restarts the clock.
TEST_F(PowerupTest, SpawnsOneInFiftyOnceTheClockHasRunOut)
{
    StartRound();
    ExpectSpawnTestOnTheSharedClock({PU_SpawnPowerups, 25, 50, {300, 200, 7}, &powerups[0].active}, [] {
        EXPECT_EQ(powerups[0].x, 200);
        EXPECT_EQ(powerups[0].y, 300);
        EXPECT_EQ(powerups[0].type, PU_REGEN);
    });
}

// The 30-pixel square is pushed back onto the screen at the right and lower
// edges only.
TEST_F(PowerupTest, PositionIsKeptOnTheScreen)
{
    StartRound();
    struct {
        int x, y, wantX, wantY;
    } cases[] = {
        {785, 590, 770, 570}, {770, 570, 770, 570}, {799, 599, 770, 570},
        {771, 300, 770, 300}, {300, 571, 300, 570}, {0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "drawn at " << c.x << "," << c.y);
        powerups[0].active = 0;
        RunSpawnClock();
        QueueRand({25, c.y, c.x, 0});

        PU_SpawnPowerups();

        EXPECT_EQ(powerups[0].active, 1);
        EXPECT_EQ(powerups[0].x, c.wantX);
        EXPECT_EQ(powerups[0].y, c.wantY);
    }
}

// A power-up spawn restarts the shared clock before the obstacle test of the
// same frame, which then draws nothing and waits more than 1000 ms.
TEST_F(PowerupTest, SpawnHoldsBackTheObstacleSpawnerOfTheSameFrame)
{
    StartRound();
    Uint32 start = lastSpawn;
    fakeNow = start + 1001;
    QueueRand({25, 300, 200, 1, 10});
    Frame();
    EXPECT_EQ(powerups[0].active, 1);
    EXPECT_EQ(RandDraws(), 4);
    EXPECT_EQ(RandLeft(), 1u);
    EXPECT_EQ(lastSpawn, start + 1001);

    fakeNow = start + 2001;
    Frame();
    EXPECT_EQ(RandDraws(), 4);

    // The left-over 10 fails the power-up test; the next 10 passes the
    // obstacle test, which places set 1 at x 300, y 100.
    QueueRand({10, 300, 100, 1});
    fakeNow = start + 2002;
    Frame();
    EXPECT_EQ(RandDraws(), 9);
    EXPECT_EQ(obstacles[0].active, 1);
    EXPECT_EQ(obstacles[0].x, 300);
    EXPECT_EQ(obstacles[0].y, 100);
    EXPECT_EQ(CountActive(powerups), 1);
}

// The lowest free slot is filled; with none free nothing changes and the type
// is not drawn, but the shared clock restarts, which holds back the obstacles
// as well.
TEST_F(PowerupTest, FullTableDrawsNoTypeButRestartsTheSharedClock)
{
    StartRound();
    for (int i = 0; i < MAX_POWERUPS; i++)
        PlacePowerup(i, PU_HEALTH, 300, 300);
    powerups[42].active = 0;
    Uint32 start = lastSpawn;
    fakeNow = start + 1001;
    QueueRand({25, 100, 120, 1});
    Frame();
    EXPECT_EQ(powerups[42].active, 1);
    EXPECT_EQ(powerups[42].x, 120);
    EXPECT_EQ(powerups[42].type, PU_QUAD);

    fakeNow = start + 2002;
    QueueRand({25, 100, 100, 10, 10});
    int before = RandDraws();
    Frame();
    EXPECT_EQ(RandDraws() - before, 3);
    EXPECT_EQ(lastSpawn, start + 2002);
    EXPECT_EQ(CountActive(powerups), MAX_POWERUPS);
    EXPECT_TRUE(std::none_of(std::begin(powerups), std::end(powerups),
                             [](const powerup_t &p) { return p.x == 100 && p.y == 100; }));

    // The queued 10, 10 are the next frame's power-up test (no spawn) and
    // obstacle test (spawn); they are reached only after more than 1000 ms.
    QueueRand({300, 100, 0});
    fakeNow = start + 3002;
    before = RandDraws();
    Frame();
    EXPECT_EQ(RandDraws(), before);
    fakeNow = start + 3003;
    Frame();
    EXPECT_EQ(RandDraws() - before, 5);
    EXPECT_EQ(obstacles[0].active, 1);
}

// The pickup test runs right after the spawner, so a power-up dropped on a
// player is taken in the same frame; without collision detection it stays.
TEST_F(PowerupTest, PowerupDroppedOnPlayerIsTakenAtOnceUnlessCollisionsAreOff)
{
    StartRound();
    for (int off : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "noCollisionDetection " << off);
        noCollisionDetection.value = off;
        powerups[0].active = 0;
        player1.hits = 1;
        RunSpawnClock();
        QueueRand({25, player1.y + 10, player1.x + 10, PU_HEALTH});

        Frame();

        EXPECT_EQ(powerups[0].active, off);
        EXPECT_EQ(player1.hits, off ? 1 : 0);
    }
}

// A power-up touching both players goes to both, player 1 first; one that
// touches only player 2 is applied to player 2 alone.
TEST_F(PowerupTest, PowerupTouchingBothPlayersGoesToBoth)
{
    StartRound();
    player1.x = 340;
    player1.y = 100;
    player2.x = 410;
    player2.y = 100;
    PlacePowerup(0, PU_QUAD, 385, 110);  // overlaps 340..390 and 410..460
    PlacePowerup(1, PU_SPEED, 450, 140);
    fakeStep = 1;  // every tick reading is one millisecond later

    PU_UpdatePowerups(player1, player2);

    fakeStep = 0;
    EXPECT_EQ(powerups[0].active, 0);
    EXPECT_EQ(powerups[1].active, 0);
    EXPECT_EQ(player1.quad, 1);
    EXPECT_EQ(player2.quad, 1);
    EXPECT_LT(player1.quadStart, player2.quadStart);
    EXPECT_EQ(player1.speed, 0);
    EXPECT_EQ(player2.speed, 1);
    EXPECT_EQ(player1.pickedPowerup, 0);
    EXPECT_EQ(player2.pickedPowerup, 0);
}

// Each player touches with the size of its own undamaged picture, whatever
// picture its damage shows.  Player 1's picture is made 64 x 64 and player
// 2's 30 x 30, while their damaged pictures stay 50 x 50.
TEST_F(PowerupTest, PickupMeasuresEachPlayerWithItsUndamagedPicture)
{
    CopyData();
    fs::copy_file("data/obstacle1pic1.bmp", "data/player1.bmp", fs::copy_options::overwrite_existing);
    fs::copy_file("data/health.bmp", "data/player2.bmp", fs::copy_options::overwrite_existing);
    StartRound();
    ASSERT_EQ(playerSurfaces[0]->w, 64);
    ASSERT_EQ(playerSurfaces[4]->w, 30);
    player1 = player_t{1, 2, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    player2 = player_t{2, 2, 600, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PlacePowerup(0, PU_HEALTH, 155, 100);  // inside 64, outside 50
    PlacePowerup(1, PU_HEALTH, 635, 300);  // outside 30, inside 50 and 64
    PlacePowerup(2, PU_REGEN, 625, 300);   // inside 30

    PU_UpdatePowerups(player1, player2);

    EXPECT_EQ(powerups[0].active, 0);
    EXPECT_EQ(player1.hits, 0);
    EXPECT_EQ(powerups[1].active, 1);
    EXPECT_EQ(player2.hits, 2);
    EXPECT_EQ(powerups[2].active, 0);
    EXPECT_EQ(player2.regen, 1);
}

// With noPowerups set during a round nothing spawns and nothing is picked up,
// but the power-ups lying on the arena are still drawn.
TEST_F(PowerupTest, NoPowerupsStopsSpawnAndPickupButNotDrawing)
{
    StartRound();
    PlacePowerup(0, PU_HEALTH, player1.x, player1.y);
    PlacePowerup(1, PU_QUAD, 300, 300);
    player1.hits = 1;
    noPowerups.value = 1;
    fakeNow = lastSpawn + 5000;
    QueueRand({25, 25, 25, 25});

    Frame();

    EXPECT_EQ(RandDraws(), 1);  // the obstacle test only
    EXPECT_EQ(CountActive(powerups), 2);
    EXPECT_EQ(player1.hits, 1);
    EXPECT_TRUE(ScreenShows(powerupSurfaces[PU_QUAD], 300, 300));
    EXPECT_FALSE(ScreenShowsBackground(300, 300, PU_SIZE, PU_SIZE));
}

// A picture that failed to load is left out when drawing; the others are
// still drawn.
TEST_F(PowerupTest, MissingPictureIsSkippedWhenDrawing)
{
    CopyData();
    fs::remove("data/quad.bmp");
    StartRound();
    ASSERT_EQ(powerupSurfaces[PU_QUAD], nullptr);
    auto log = ReadLog();
    auto it = std::find(log.begin(), log.end(), "data/quad.bmp");
    ASSERT_NE(it, log.end());
    ASSERT_NE(it + 1, log.end());
    EXPECT_EQ(*(it + 1), "Image loading error!");
    PlacePowerup(0, PU_QUAD, 300, 300);
    PlacePowerup(1, PU_HEALTH, 500, 300);

    Frame();

    EXPECT_TRUE(ScreenShowsBackground(300, 300, PU_SIZE, PU_SIZE));
    EXPECT_TRUE(ScreenShows(powerupSurfaces[PU_HEALTH], 500, 300));
}
