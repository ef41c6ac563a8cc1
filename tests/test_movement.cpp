// Players' movement inside their halves, the rectangle overlap test, and the
// picture sizes the geometry measures.
#include "harness.h"

namespace {

class MovementTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        StartMatch();
        ASSERT_EQ(playerSurfaces[0]->w, 50);
        ASSERT_EQ(playerSurfaces[0]->h, 50);
    }
};

// Writes a plain blue picture of the given size over a shipped one.
void ReplacePicture(const char *path, int w, int h)
{
    SDL_Surface *surf = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 0, 0, 255));
    ASSERT_EQ(SDL_SaveBMP(surf, path), 0);
    SDL_FreeSurface(surf);
}

}  // namespace

TEST_F(GameTest, CollisionNeedsARealOverlap)
{
    struct {
        SDL_Rect a, b;
        int overlap;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 10, 10}, 0},                                        // sharing the vertical edge
        {{0, 0, 10, 10}, {9, 0, 10, 10}, 1},  {{0, 0, 10, 10}, {0, 10, 10, 10}, 0},  // sharing the horizontal edge
        {{0, 0, 10, 10}, {0, 9, 10, 10}, 1},  {{0, 0, 10, 10}, {3, 3, 2, 2}, 1},     // one inside the other
        {{0, 0, 10, 10}, {9, 10, 5, 5}, 0},                                          // corners only touch
        {{-5, -5, 10, 10}, {4, 4, 5, 5}, 1},                                         // negative positions are signed
        {{-5, -5, 10, 10}, {5, 5, 5, 5}, 0},  {{-30000, 0, 40000, 10}, {9000, 0, 10, 10}, 1},  // widths are unsigned
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a.x << "," << c.a.y << " b " << c.b.x << "," << c.b.y);
        EXPECT_EQ(COM_DetectCollision(&c.a, &c.b), c.overlap);
        EXPECT_EQ(COM_DetectCollision(&c.b, &c.a), c.overlap);
    }
    noCollisionDetection.value = 1;
    SDL_Rect a = {0, 0, 10, 10}, b = a;
    EXPECT_EQ(COM_DetectCollision(&a, &b), 0);
}

// Steps that would put the moving edge on or beyond a limit are refused whole
// (no clamping); the axes are decided independently; speed doubles the step
// before the limit test.
TEST_F(MovementTest, StepsStayStrictlyInsideTheHalf)
{
    struct {
        int number, x, y, speed, dx, dy, expX, expY;
    } cases[] = {
        {1, 3, 100, 0, -4, 0, 3, 100},     {1, 4, 100, 0, -4, 0, 4, 100},     // new left edge 0 is not inside
        {1, 5, 100, 0, -4, 0, 1, 100},     {1, 345, 100, 0, 4, 0, 349, 100},  // new right edge 399
        {1, 346, 100, 0, 4, 0, 346, 100},                                     // new right edge 400
        {2, 404, 100, 0, -4, 0, 404, 100}, {2, 405, 100, 0, -4, 0, 401, 100},
        {2, 745, 100, 0, 4, 0, 749, 100},  {2, 746, 100, 0, 4, 0, 746, 100},
        {1, 100, 3, 0, 0, -4, 100, 3},     {1, 100, 5, 0, 0, -4, 100, 1},
        {2, 500, 545, 0, 0, 4, 500, 549},                                  // new bottom edge 599
        {2, 500, 546, 0, 0, 4, 500, 546},  {1, 9, 100, 1, -4, 0, 1, 100},  // speed: 8 pixels
        {1, 8, 100, 1, -4, 0, 8, 100},                                     // the doubled step is what is tested
        {2, 500, 541, 1, 0, 4, 500, 549},  {2, 500, 542, 1, 0, 4, 500, 542},
        {1, 3, 100, 0, -4, 4, 3, 104},     // x refused, y moves
        {1, 100, 546, 0, 4, 4, 104, 546},  // y refused, x moves
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "player " << c.number << " at " << c.x << "," << c.y << " speed " << c.speed
                                        << " step " << c.dx << "," << c.dy);
        player_t *p = c.number == 1 ? &player1 : &player2;
        p->x = c.x;
        p->y = c.y;
        p->speed = c.speed;
        COM_MovePlayer(p, c.dx, c.dy);
        EXPECT_EQ(p->x, c.expX);
        EXPECT_EQ(p->y, c.expY);
    }
}

// A step that ends overlapping an active obstacle is undone on both axes; a
// player already overlapping one cannot move at all; without collision
// detection obstacles block nothing.
TEST_F(MovementTest, ObstaclesUndoTheStep)
{
    struct {
        int ox, oy, x, y, dx, dy, noCollision, expX, expY;
    } cases[] = {
        {154, 100, 100, 100, 4, 0, 0, 104, 100},                                            // ends touching: allowed
        {154, 100, 101, 100, 4, 0, 0, 101, 100},  {300, 153, 346, 100, 4, 4, 0, 346, 100},  // only y moved, y goes back
        {300, 153, 340, 100, 4, 4, 0, 340, 100},                                            // both moved, both go back
        {120, 120, 100, 100, -4, 0, 0, 100, 100},                                           // stuck inside
        {120, 120, 100, 100, 0, -4, 0, 100, 100}, {154, 100, 101, 100, 4, 0, 1, 105, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "obstacle " << c.ox << "," << c.oy << " player " << c.x << "," << c.y);
        PlaceObstacle(0, c.ox, c.oy);
        noCollisionDetection.value = c.noCollision;
        player1.x = c.x;
        player1.y = c.y;
        COM_MovePlayer(&player1, c.dx, c.dy);
        EXPECT_EQ(player1.x, c.expX);
        EXPECT_EQ(player1.y, c.expY);
    }
}

// Movement, shot placement and player 2's start use player 1's undamaged
// picture for both players; hits on player 2 use player 2's own picture.
TEST_F(GameTest, PlayerSizesComeFromTheirPictures)
{
    CopyData();
    ReplacePicture("data/player1.bmp", 40, 40);
    ReplacePicture("data/player2.bmp", 20, 20);
    StartMatch();
    EXPECT_EQ(player2.x, 800 - 40 - 10);

    struct {
        player_t *p;
        int x, y, dx, dy, expX, expY;
    } steps[] = {
        {&player1, 355, 100, 4, 0, 359, 100}, {&player1, 356, 100, 4, 0, 356, 100},
        {&player2, 755, 100, 4, 0, 759, 100}, {&player2, 756, 100, 4, 0, 756, 100},
        {&player2, 500, 556, 0, 4, 500, 556},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << "player " << s.p->number << " at " << s.x << "," << s.y);
        s.p->x = s.x;
        s.p->y = s.y;
        COM_MovePlayer(s.p, s.dx, s.dy);
        EXPECT_EQ(s.p->x, s.expX);
        EXPECT_EQ(s.p->y, s.expY);
    }

    player2.x = 700;
    player2.y = 10;
    COM_Shoot(&player2);
    EXPECT_EQ(bullets[0].y, 10 + 20);
    bullets[0].active = 0;

    // Player 2's box is 20 x 20: a bullet at its y + 20 passes below it.
    PlaceBullet(1, 685, 30, 1);
    PlaceBullet(2, 685, 24, 1);
    COM_UpdateBullets();
    EXPECT_EQ(bullets[1].active, 1);
    EXPECT_EQ(bullets[2].active, 0);
    EXPECT_EQ(player2.hits, 1);
}
