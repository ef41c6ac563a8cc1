// Shooting and bullets: the reload rule, the bullet pool, where shots start,
// how bullets fly and leave the screen, and everything a bullet can meet in
// its turn (the opposing player, bullets flying the other way, obstacles).
#include "harness.h"

namespace {

class ShootingTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        StartMatch();
        HoldSounds();
    }
};

}  // namespace

// Fires once the elapsed time reaches the reload time; speed quarters it,
// rounding down; the difference is taken in unsigned 32-bit arithmetic.
TEST_F(ShootingTest, ReloadTime)
{
    struct {
        int reload;
        int speed;
        Uint32 lastShot;
        Uint32 now;
        bool fires;
    } cases[] = {
        {400, 0, 1000, 1399, false},        {400, 0, 1000, 1400, true}, {400, 1, 1000, 1099, false},
        {400, 1, 1000, 1100, true},         {403, 1, 1000, 1100, true},  // 403 / 4 rounds down to 100
        {3, 1, 1000, 1000, true},                                        // a quarter of 3 is 0: every call fires
        {400, 0, 0xFFFFFF00u, 0x100, true},                              // 512 ms across the wrap of the clock
        {400, 0, 0xFFFFFF00u, 0x8F, false},                              // 399 ms across the wrap
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "reload " << c.reload << " speed " << c.speed << " now " << c.now);
        for (bullet_t &b : bullets)
            b.active = 0;
        HoldSounds();
        reloadTime.value = c.reload;
        player1.speed = c.speed;
        player1.lastShotTime = static_cast<int>(c.lastShot);
        fakeNow = c.now;
        COM_Shoot(&player1);
        EXPECT_EQ(CountActive(bullets), c.fires ? 1 : 0);
        EXPECT_EQ(SoundsPlaying(), c.fires ? 1 : 0);
        EXPECT_EQ(static_cast<Uint32>(player1.lastShotTime), c.fires ? c.now : c.lastShot);
    }
}

TEST_F(ShootingTest, ShotTakesLowestFreeSlotAndFullPoolRefusesSilently)
{
    PlaceBullet(0, 300, 300, 1);
    PlaceBullet(1, 300, 320, 1);
    PlaceBullet(3, 300, 340, 1);
    COM_Shoot(&player2);
    EXPECT_EQ(bullets[2].active, 1);
    EXPECT_EQ(bullets[2].movesRight, 0);
    EXPECT_EQ(CountActive(bullets), 4);

    for (int i = 0; i < MAX_BULLETS; i++)
        PlaceBullet(i, 300, 300, 1);
    HoldSounds();
    player1.lastShotTime = 0;
    fakeNow = 5000;
    COM_Shoot(&player1);
    EXPECT_EQ(player1.lastShotTime, 0);
    EXPECT_EQ(SoundsPlaying(), 0);
    for (const bullet_t &b : bullets)
        ASSERT_EQ(b.movesRight, 1);
}

// Player 1's bullet starts at its right edge, player 2's at its own left edge;
// the top edge of both is at the player's vertical middle.
TEST_F(ShootingTest, ShotStartsAtTheShootersEdge)
{
    int w = playerSurfaces[0]->w, h = playerSurfaces[0]->h;
    struct {
        player_t *player;
        int x, y, quad;
        bullet_t expected;
    } cases[] = {
        {&player1, 100, 200, 1, {100 + w, 200 + h / 2, 1, 1, 1}},
        {&player2, 600, 201, 0, {600, 201 + h / 2, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.player->number);
        bullets[0].active = 0;
        c.player->x = c.x;
        c.player->y = c.y;
        c.player->quad = c.quad;
        c.player->lastShotTime = 0;
        COM_Shoot(c.player);
        EXPECT_EQ(bullets[0].x, c.expected.x);
        EXPECT_EQ(bullets[0].y, c.expected.y);
        EXPECT_EQ(bullets[0].movesRight, c.expected.movesRight);
        EXPECT_EQ(bullets[0].quad, c.expected.quad);
        EXPECT_EQ(bullets[0].active, 1);
    }
}

// A bullet moves by bulletSpeed per update and is freed, unmoved, when the
// step would reach the screen edge.
TEST_F(ShootingTest, BulletMovesAndIsFreedAtTheEdges)
{
    struct {
        int movesRight, x, speed, expectedX, active;
    } cases[] = {
        {0, 21, 20, 1, 1},    {0, 20, 20, 20, 0},  {1, 779, 20, 799, 1},
        {1, 780, 20, 780, 0}, {1, 100, 7, 107, 1}, {0, 100, 7, 93, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " right " << c.movesRight);
        bulletSpeed.value = c.speed;
        bullet_t *b = PlaceBullet(0, c.x, 300, c.movesRight);
        COM_UpdateBullets();
        EXPECT_EQ(b->x, c.expectedX);
        EXPECT_EQ(b->active, c.active);
    }
}

TEST_F(ShootingTest, HitsCountUpAndKill)
{
    struct {
        int target, hitsBefore, quad, hits, dead;
    } cases[] = {
        {2, 0, 0, 1, 0}, {2, 1, 0, 2, 0}, {2, 2, 0, 3, 1}, {2, 0, 1, 3, 1},
        {1, 0, 0, 1, 0}, {1, 2, 0, 3, 1}, {1, 1, 1, 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "player " << c.target << " hits " << c.hitsBefore << " quad " << c.quad);
        HoldSounds();
        player_t *p = c.target == 1 ? &player1 : &player2;
        p->hits = c.hitsBefore;
        p->dead = 0;
        bullet_t *b = BulletOneStepBefore(p, 0, c.quad);
        COM_UpdateBullets();
        EXPECT_EQ(p->hits, c.hits);
        EXPECT_EQ(p->dead, c.dead);
        EXPECT_EQ(b->active, 0);
        EXPECT_EQ(SoundsPlaying(), 1);
    }
}

TEST_F(ShootingTest, FourthHitInTheSameUpdateLeavesThreeHits)
{
    player2.hits = 2;
    BulletOneStepBefore(&player2, 0);
    BulletOneStepBefore(&player2, 1);
    COM_UpdateBullets();
    EXPECT_EQ(player2.hits, 3);
    EXPECT_EQ(player2.dead, 1);
    EXPECT_EQ(CountActive(bullets), 0);
    EXPECT_EQ(SoundsPlaying(), 2);
}

// In god mode bullets fly through both players, yet still meet bullets
// flying the other way and obstacles.
TEST_F(ShootingTest, GodModeLetsBulletsPassThroughPlayers)
{
    godMode = 1;
    bullet_t *toP2 = BulletOneStepBefore(&player2, 0, 1);
    bullet_t *toP1 = BulletOneStepBefore(&player1, 1);
    COM_UpdateBullets();
    EXPECT_EQ(toP2->active, 1);
    EXPECT_EQ(toP2->x, player2.x + 5);
    EXPECT_EQ(toP1->active, 1);
    EXPECT_EQ(player1.hits + player2.hits + player1.dead + player2.dead, 0);
    EXPECT_EQ(SoundsPlaying(), 0);

    bullet_t *right = PlaceBullet(2, 300, 300, 1);
    bullet_t *left = PlaceBullet(3, 325, 300, 0);
    bullet_t *intoRock = PlaceBullet(4, 300, 400, 1);
    PlaceObstacle(0, 330, 380);
    toP2->active = toP1->active = 0;
    COM_UpdateBullets();
    EXPECT_EQ(right->active + left->active + intoRock->active, 0);
    EXPECT_EQ(obstacles[0].damage, 1);
    EXPECT_EQ(SoundsPlaying(), 2);
}

// Slot 0 moves first and meets slot 1 where slot 1 still is: both vanish with
// one explosion, and slot 1, freed before its turn, does not move.
TEST_F(ShootingTest, OppositeBulletsCancelWithOneSoundPerPair)
{
    bullet_t *right = PlaceBullet(0, 300, 300, 1);
    bullet_t *left = PlaceBullet(1, 325, 300, 0);
    bullet_t *sameWay = PlaceBullet(2, 305, 300, 1);
    COM_UpdateBullets();
    EXPECT_EQ(right->active, 0);
    EXPECT_EQ(left->active, 0);
    EXPECT_EQ(left->x, 325);
    EXPECT_EQ(sameWay->active, 1) << "bullets flying the same way never collide";
    EXPECT_EQ(SoundsPlaying(), 1);

    HoldSounds();
    sameWay->active = 0;
    PlaceBullet(0, 300, 300, 1);
    PlaceBullet(1, 325, 300, 0);
    PlaceBullet(2, 322, 302, 0);
    COM_UpdateBullets();
    EXPECT_EQ(CountActive(bullets), 0);
    EXPECT_EQ(SoundsPlaying(), 2);
}

TEST_F(ShootingTest, ObstacleStopsBulletAndTakesDamage)
{
    PlaceObstacle(0, 400, 280);
    bullet_t *b = PlaceBullet(0, 370, 300, 1);
    COM_UpdateBullets();
    EXPECT_EQ(b->active, 0);
    EXPECT_EQ(obstacles[0].damage, 1);
    EXPECT_EQ(SoundsPlaying(), 1);
}

// A bullet's turn does not stop once the bullet is freed: hitting the player,
// meeting an opposite bullet and hitting an obstacle all happen, each with its
// own explosion, also for a bullet freed at the screen edge (tested at its
// last position); noSound only silences them.
TEST_F(ShootingTest, EveryEffectOfOneTurnHappens)
{
    struct {
        int startX, endX, noSound, sounds;
    } cases[] = {
        {725, 745, 0, 3},
        {780, 780, 0, 3},  // freed at the right edge, unmoved
        {725, 745, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.startX << " noSound " << c.noSound);
        HoldSounds();
        noSound.value = c.noSound;
        player2.hits = 0;
        player2.x = c.endX - 20;
        bullet_t *b = PlaceBullet(0, c.startX, 30, 1);
        bullet_t *opposite = PlaceBullet(1, c.endX + 5, 30, 0);
        PlaceObstacle(0, c.endX + 5, 20);
        COM_UpdateBullets();
        EXPECT_EQ(b->active, 0);
        EXPECT_EQ(b->x, c.endX);
        EXPECT_EQ(player2.hits, 1);
        EXPECT_EQ(opposite->active, 0);
        EXPECT_EQ(obstacles[0].damage, 1);
        EXPECT_EQ(SoundsPlaying(), c.sounds);
    }
}
