// Obstacles: the spawn test on the shared clock, the order of the random
// draws, where candidates are moved and when they are drawn again, damage by
// bullets, and what noObstacles, noCollisionDetection and missing pictures
// change.
#include "harness.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ObstacleTest : public GameTest {
protected:
    void StartRound()
    {
        StartMatch();
        ParkPlayers(540);  // out of the way of everything the tests place
    }

    // One spawn attempt with the clock run out; returns the draws it took.
    int SpawnAttempt()
    {
        RunSpawnClock();
        int before = RandDraws();
        OBST_SpawnObstacles();
        return RandDraws() - before;
    }
};

void ClearObstacles()
{
    for (obstacle_t &o : obstacles)
        o.active = 0;
}

// A bullet of player 1 that the next frame's bullet update moves to (x, y).
void FireBulletAt(int x, int y)
{
    PlaceBullet(0, x - bulletSpeed.value, y, 1);
}

}  // namespace

// The clock must have run for more than 1000 ms, then one draw decides: only
// a value that is 10 modulo 20 spawns.  A spawn draws x, then y, then the
// set, and restarts the clock.
TEST_F(ObstacleTest, SpawnsOneInTwentyOnceTheClockHasRunOut)
{
    StartRound();
    ExpectSpawnTestOnTheSharedClock({OBST_SpawnObstacles, 10, 20, {300, 200, 3}, &obstacles[0].active}, [] {
        EXPECT_EQ(obstacles[0].x, 300);
        EXPECT_EQ(obstacles[0].y, 200);
        EXPECT_EQ(obstacles[0].kind, 1);
        EXPECT_EQ(obstacles[0].damage, 0);
    });
}

// A candidate keeps clear of the leftmost 100 pixels, the right edge and the
// lower part of the arena, measured with a 64-pixel block.
TEST_F(ObstacleTest, CandidatePositionIsAdjusted)
{
    StartRound();
    player2.y = 10;  // clear of the lower right corner
    struct {
        int x, y, wantX, wantY;
    } cases[] = {
        {50, 450, 150, 386}, {780, 100, 716, 100}, {736, 100, 736, 100}, {737, 100, 673, 100},
        {0, 0, 100, 0},      {99, 436, 199, 436},  {100, 437, 100, 373}, {799, 599, 735, 535},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "drawn at " << c.x << "," << c.y);
        ClearObstacles();
        QueueRand({10, c.x, c.y, 0});

        EXPECT_EQ(SpawnAttempt(), 4);

        EXPECT_EQ(obstacles[0].x, c.wantX);
        EXPECT_EQ(obstacles[0].y, c.wantY);
    }
}

// A candidate overlapping player 1, player 2 or a live obstacle is dropped and
// a completely new one drawn; touching edges do not count as overlapping.
TEST_F(ObstacleTest, CandidateOnPlayerOrObstacleIsDrawnAgain)
{
    StartRound();
    player1.x = 200;
    player1.y = 200;
    player2.x = 600;
    player2.y = 300;
    PlaceObstacle(0, 400, 100);
    QueueRand({10, 210, 210,  // on player 1
               610, 310,      // on player 2
               450, 150,      // on the obstacle
               250, 200,      // right beside player 1
               1});

    EXPECT_EQ(SpawnAttempt(), 10);

    EXPECT_EQ(obstacles[1].active, 1);
    EXPECT_EQ(obstacles[1].x, 250);
    EXPECT_EQ(obstacles[1].y, 200);
    EXPECT_EQ(obstacles[1].kind, 1);
}

// Player 2 is measured with player 1's undamaged picture when a candidate is
// tested: with player 1's picture 64 x 64 and player 2's 30 x 30, a
// candidate 40 pixels right of player 2 is drawn again.
TEST_F(ObstacleTest, CandidateMeasuresBothPlayersWithPlayerOnesPicture)
{
    CopyData();
    fs::copy_file("data/obstacle1pic1.bmp", "data/player1.bmp", fs::copy_options::overwrite_existing);
    fs::copy_file("data/health.bmp", "data/player2.bmp", fs::copy_options::overwrite_existing);
    StartRound();
    player2.x = 500;
    player2.y = 100;
    QueueRand({10, 540, 100, 300, 300, 0});

    EXPECT_EQ(SpawnAttempt(), 6);

    EXPECT_EQ(obstacles[0].x, 300);
}

// Without a free place the attempt gives up after OBST_MAX_CANDIDATES
// candidates and counts as an attempt with a full table: the clock restarts.
TEST_F(ObstacleTest, CandidateDrawsAreCapped)
{
    StartRound();
    // Every candidate drawn as 0, 0 lands at 100, 0, on player 1.
    player1.x = 100;
    player1.y = 0;

    std::vector<int> draws(2 * (OBST_MAX_CANDIDATES - 1), 0);
    draws.insert(draws.begin(), 10);
    draws.insert(draws.end(), {300, 300, 0});
    QueueRand(draws);
    EXPECT_EQ(SpawnAttempt(), 2 * OBST_MAX_CANDIDATES + 2);
    EXPECT_EQ(obstacles[0].active, 1);
    EXPECT_EQ(obstacles[0].x, 300);

    ClearObstacles();
    QueueRand({10});
    EXPECT_EQ(SpawnAttempt(), 2 * OBST_MAX_CANDIDATES + 1);
    EXPECT_EQ(obstacles[0].active, 0);
    EXPECT_EQ(lastSpawn, fakeNow);
}

// With all five slots live an attempt draws no set and changes nothing but
// the shared clock, so the next power-up waits more than 1000 ms too.
TEST_F(ObstacleTest, FullTableChangesNothingButRestartsTheSharedClock)
{
    StartRound();
    for (int i = 0; i < MAX_OBSTACLES; i++)
        PlaceObstacle(i, 100 + 70 * i, 100, i % 2, i % 4);
    obstacle_t before[MAX_OBSTACLES];
    std::copy(std::begin(obstacles), std::end(obstacles), before);
    QueueRand({10, 300, 300});

    EXPECT_EQ(SpawnAttempt(), 3);

    EXPECT_EQ(lastSpawn, fakeNow);
    for (int i = 0; i < MAX_OBSTACLES; i++) {
        EXPECT_EQ(obstacles[i].x, before[i].x);
        EXPECT_EQ(obstacles[i].y, before[i].y);
        EXPECT_EQ(obstacles[i].kind, before[i].kind);
        EXPECT_EQ(obstacles[i].damage, before[i].damage);
        EXPECT_EQ(obstacles[i].active, 1);
    }

    Uint32 attempt = fakeNow;
    QueueRand({25, 300, 200, 0});
    fakeNow = attempt + 1000;
    PU_SpawnPowerups();
    EXPECT_EQ(RandLeft(), 4u);
    fakeNow = attempt + 1001;
    PU_SpawnPowerups();
    EXPECT_EQ(RandLeft(), 0u);
}

// Every bullet hit raises the damage and changes the picture; the fourth hit
// removes the obstacle, and that bullet is stopped as well.
TEST_F(ObstacleTest, FourBulletHitsWearAnObstacleDown)
{
    StartRound();
    PlaceObstacle(0, 300, 200, 1);
    Frame();
    ASSERT_TRUE(ScreenShows(obstacleSurfaces[4], 300, 200));

    for (int hit = 1; hit <= 4; hit++) {
        SCOPED_TRACE(testing::Message() << "hit " << hit);
        FireBulletAt(290, 230);

        Frame();

        EXPECT_EQ(bullets[0].active, 0);
        if (hit < 4) {
            EXPECT_EQ(obstacles[0].active, 1);
            EXPECT_EQ(obstacles[0].damage, hit);
            EXPECT_TRUE(ScreenShows(obstacleSurfaces[4 + hit], 300, 200));
            EXPECT_FALSE(ScreenShows(obstacleSurfaces[4 + hit - 1], 300, 200));
        } else {
            EXPECT_EQ(obstacles[0].active, 0);
            EXPECT_TRUE(ScreenShowsBackground(300, 200, 64, 64));
        }
    }
}

// Where obstacles overlap, a hit damages only the one in the lowest slot; a
// touch without damage (a moving player) changes none.
TEST_F(ObstacleTest, OnlyTheLowestOverlappingSlotIsHit)
{
    StartRound();
    PlaceObstacle(2, 300, 200);
    PlaceObstacle(3, 320, 220);
    SDL_Rect rect = COM_MakeRect(330, 230, 12, 6);

    EXPECT_EQ(OBST_DetectCollisionWithObstacles(&rect, 0), 1);
    EXPECT_EQ(obstacles[2].damage, 0);
    EXPECT_EQ(obstacles[3].damage, 0);

    EXPECT_EQ(OBST_DetectCollisionWithObstacles(&rect, 1), 1);
    EXPECT_EQ(obstacles[2].damage, 1);
    EXPECT_EQ(obstacles[3].damage, 0);
}

// Collisions use the size of set 0's undamaged picture for every obstacle,
// here 50 x 50 while set 1's pictures are 64 x 64.
TEST_F(ObstacleTest, CollisionSizeComesFromTheFirstSetsUndamagedPicture)
{
    CopyData();
    fs::copy_file("data/player1.bmp", "data/obstacle1pic1.bmp", fs::copy_options::overwrite_existing);
    StartRound();
    ASSERT_EQ(obstacleSurfaces[0]->w, 50);
    ASSERT_EQ(obstacleSurfaces[6]->w, 64);
    PlaceObstacle(0, 300, 200, 1, 2);
    struct {
        int x, y;
        int hit;
    } cases[] = {{349, 249, 1}, {350, 200, 0}, {300, 250, 0}};
    for (const auto &c : cases) {
        SDL_Rect dot = COM_MakeRect(c.x, c.y, 1, 1);
        EXPECT_EQ(OBST_DetectCollisionWithObstacles(&dot, 0), c.hit) << c.x << "," << c.y;
    }
}

// Without set 0's undamaged picture, obstacles collide as 64 x 64 and that
// picture is left out when drawing while the others are still drawn.
TEST_F(ObstacleTest, MissingFirstPictureFallsBackTo64AndIsNotDrawn)
{
    CopyData();
    fs::remove("data/obstacle1pic1.bmp");
    StartRound();
    ASSERT_EQ(obstacleSurfaces[0], nullptr);
    PlaceObstacle(0, 300, 200, 0, 0);
    PlaceObstacle(1, 500, 200, 0, 1);
    struct {
        int x, y;
        int hit;
    } cases[] = {{363, 263, 1}, {364, 200, 0}, {300, 264, 0}};
    for (const auto &c : cases) {
        SDL_Rect dot = COM_MakeRect(c.x, c.y, 1, 1);
        EXPECT_EQ(OBST_DetectCollisionWithObstacles(&dot, 0), c.hit) << c.x << "," << c.y;
    }

    Frame();

    EXPECT_TRUE(ScreenShowsBackground(300, 200, 64, 64));
    EXPECT_TRUE(ScreenShows(obstacleSurfaces[1], 500, 200));
}

// With noObstacles set during a round no obstacle appears, but those already
// there are drawn, block players and take damage.
TEST_F(ObstacleTest, NoObstaclesKeepsTheExistingOnes)
{
    StartRound();
    PlaceObstacle(0, 200, 200);
    player1.x = 148;
    player1.y = 200;
    noObstacles.value = 1;
    fakeNow = lastSpawn + 5000;
    QueueRand({0, 10, 300, 300, 0});
    Hold(SDLK_d);
    FireBulletAt(200, 230);

    Frame();

    EXPECT_EQ(RandDraws(), 1);  // the power-up test only
    EXPECT_EQ(obstacles[1].active, 0);
    EXPECT_EQ(player1.x, 148);
    EXPECT_EQ(bullets[0].active, 0);
    EXPECT_EQ(obstacles[0].damage, 1);
    EXPECT_TRUE(ScreenShows(obstacleSurfaces[1], 200, 200));
}

// With noCollisionDetection set the first candidate is taken even on a player
// or an obstacle, players and bullets pass through, and nothing is damaged.
TEST_F(ObstacleTest, NoCollisionDetectionLetsEverythingThrough)
{
    StartRound();
    PlaceObstacle(0, 300, 300);
    player1.x = 248;
    player1.y = 310;
    noCollisionDetection.value = 1;
    fakeNow = lastSpawn + 5000;
    QueueRand({0, 10, 300, 300, 1});
    Hold(SDLK_d);
    FireBulletAt(290, 320);

    Frame();

    EXPECT_EQ(RandDraws(), 5);
    EXPECT_EQ(obstacles[1].active, 1);
    EXPECT_EQ(obstacles[1].x, 300);
    EXPECT_EQ(obstacles[1].y, 300);
    EXPECT_EQ(player1.x, 252);
    EXPECT_EQ(bullets[0].active, 1);
    EXPECT_EQ(obstacles[0].damage, 0);
    EXPECT_EQ(obstacles[1].damage, 0);
}
