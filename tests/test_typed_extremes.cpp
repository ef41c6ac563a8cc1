// The largest values the console accepts for the speeds. Typed numbers wrap
// modulo 2^32, so playerSpeed and bulletSpeed can hold any int, INT_MAX and
// INT_MIN included; steps, doubled steps and positions then wrap the same way
// instead of overflowing (the sanitizer build stops on a signed overflow).
#include "harness.h"

#include <climits>

namespace {

class TypedExtremesTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        StartMatch();
        HoldSounds();
    }
};

// Typed as the console takes them: INT_MAX, 2^31 (INT_MIN) and 2^32 - 1 (-1).
struct typedValue_t {
    const char *typed;
    int value;
};
const typedValue_t EXTREMES[] = {
    {"2147483647", INT_MAX},
    {"2147483648", INT_MIN},
    {"4294967295", -1},
};

}  // namespace

// One keyboard step of player 1 from the middle of its half: a step that
// wraps to a small number moves by it (even against the key's direction), a
// huge one is refused; speed doubles the step modulo 2^32 (2 * INT_MAX is -2,
// 2 * INT_MIN is 0).
TEST_F(TypedExtremesTest, KeyboardStepsWrap)
{
    struct {
        int value;
        int speed;
        SDLKey key;
        int expX;
    } cases[] = {
        {INT_MAX, 0, SDLK_d, 200}, {INT_MAX, 0, SDLK_a, 200}, {INT_MAX, 1, SDLK_d, 198}, {INT_MAX, 1, SDLK_a, 202},
        {INT_MIN, 0, SDLK_d, 200}, {INT_MIN, 0, SDLK_a, 200}, {INT_MIN, 1, SDLK_d, 200}, {INT_MIN, 1, SDLK_a, 200},
        {-1, 0, SDLK_d, 199},      {-1, 0, SDLK_a, 201},      {-1, 1, SDLK_d, 198},      {-1, 1, SDLK_a, 202},
    };
    for (const auto &c : cases) {
        for (const typedValue_t &e : EXTREMES) {
            if (e.value == c.value)
                SubmitLine(std::string("playerSpeed ") + e.typed);
        }
        ASSERT_EQ(playerSpeed.value, c.value);
        SCOPED_TRACE(testing::Message() << "playerSpeed " << c.value << " speed " << c.speed << " key " << c.key);
        player1.x = 200;
        player1.y = 200;
        player1.speed = c.speed;
        player1.speedStart = static_cast<int>(fakeNow);
        Hold(c.key);
        Frame();
        ReleaseAll();
        EXPECT_EQ(player1.x, c.expX);
        EXPECT_EQ(player1.y, 200);
    }
}

// One turn of a bullet at x 400: leaving across the left edge, or flying on
// to the wrapped position.
TEST_F(TypedExtremesTest, BulletStepsWrap)
{
    struct {
        const char *typed;
        int movesRight;
        int active;
        int expX;
    } cases[] = {
        {"2147483647", 0, 0, 400},           {"2147483647", 1, 1, INT_MIN + 399}, {"2147483648", 0, 0, 400},
        {"2147483648", 1, 1, 400 + INT_MIN}, {"4294967295", 0, 1, 401},           {"4294967295", 1, 1, 399},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "bulletSpeed " << c.typed << " moving right " << c.movesRight);
        SubmitLine(std::string("bulletSpeed ") + c.typed);
        PlaceBullet(0, 400, 300, c.movesRight);
        COM_UpdateBullets();
        EXPECT_EQ(bullets[0].active, c.active);
        EXPECT_EQ(bullets[0].x, c.expX);
    }
}

// Whole frames of a match at each extreme: the bot and player 2 move and
// shoot with and without the doubled speed, with every speed typed into the
// console; nothing overflows, and the players stay inside their halves.
TEST_F(TypedExtremesTest, MatchPlaysOnAtEveryExtreme)
{
    OpenConsole();
    TypeLine("useBot 1");
    TypeLine("cheats 1");
    TypeLine("roundrestart");
    ASSERT_EQ(startedGameWithBot, 1);
    for (const typedValue_t &player : EXTREMES) {
        for (const typedValue_t &bullet : EXTREMES) {
            SCOPED_TRACE(testing::Message() << "playerSpeed " << player.typed << " bulletSpeed " << bullet.typed);
            TypeLine(std::string("playerSpeed ") + player.typed);
            TypeLine(std::string("bulletSpeed ") + bullet.typed);
            TypeLine("giveAll");
            ASSERT_EQ(playerSpeed.value, player.value);
            ASSERT_EQ(bulletSpeed.value, bullet.value);
            PushKey(SDLK_TAB);
            for (int i = 0; i < 150; i++) {
                // Player 2 walks a square and fires; the first 100 frames
                // under giveAll's doubled speed, then at the typed speed.
                static const SDLKey walk[] = {SDLK_LEFT, SDLK_UP, SDLK_RIGHT, SDLK_DOWN};
                Hold(walk[(i / 10) % 4]);
                Hold(SDLK_RCTRL);
                Frame(FRAME_MIN_MS);
                ReleaseAll();
                for (const player_t *p : {&player1, &player2}) {
                    EXPECT_GT(p->x, p->number == 1 ? 0 : SCREEN_WIDTH / 2);
                    EXPECT_LT(p->x, p->number == 1 ? SCREEN_WIDTH / 2 : SCREEN_WIDTH);
                    EXPECT_GT(p->y, 0);
                    EXPECT_LT(p->y, SCREEN_HEIGHT);
                }
            }
            OpenConsole();
            ASSERT_EQ(consoleActive, 1);
        }
    }
}
