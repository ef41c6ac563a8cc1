// The bot: its timeline from the round start, the state cycle, its patrol,
// what it does against obstacles and with playerSpeed 0, when it is not run,
// and a whole round it wins through the real main-loop functions.
#include "harness.h"

#include <algorithm>
#include <utility>

namespace {

class BotTest : public GameTest {
protected:
    // A round with the bot; the clock stands at the round start (1000).
    void StartBotRound()
    {
        StartMatch({"-usebot"});
        ASSERT_EQ(startedGameWithBot, 1);
    }

    // One frame at tick `now`, with the reload time always run out; reports
    // whether the bot moved and whether it fired.
    struct Action {
        bool moved;
        bool fired;
    };
    Action FrameAt(Uint32 now)
    {
        fakeNow = now;
        player1.lastShotTime = 0;
        int x = player1.x, y = player1.y;
        Frame();
        return {player1.x != x || player1.y != y, player1.lastShotTime != 0};
    }
};

std::pair<int, int> Position(const player_t &p)
{
    return {p.x, p.y};
}

}  // namespace

// From the round start (both players at y 10, the bot at x 10), with 40 ms
// frames: 500 ms standing still, one frame turning from idle to move without
// acting, then the cycle move > 1000 ms, move and shoot > 3000 ms, shoot
// > 500 ms, idle > 250 ms.  Player 1's keys do nothing; player 2 is never
// driven.
TEST_F(BotTest, TimelineFromTheRoundStart)
{
    StartBotRound();
    godMode = 1;  // keeps player 2 alive under fire
    Hold(SDLK_d);
    Hold(SDLK_s);
    auto enemyStart = Position(player2);

    std::vector<int> changes;
    int firstShot = -1;
    std::vector<int> movedFrames;
    int lowestY = 0;
    for (int frame = 0; frame <= 136; frame++) {
        int state = botState;
        auto pos = Position(player1);
        int lastShot = player1.lastShotTime;
        Frame();
        if (botState != state)
            changes.push_back(frame);
        if (Position(player1) != pos)
            movedFrames.push_back(frame);
        lowestY = std::max(lowestY, player1.y);
        if (player1.lastShotTime != lastShot && firstShot < 0)
            firstShot = frame;
        if (frame == 14) {
            // One step up; the horizontal direction turns right and steps.
            EXPECT_EQ(Position(player1), std::make_pair(14, 6));
            EXPECT_EQ(botMovDirX, 1);
            EXPECT_EQ(botMovDirY, 0);
        }
        if (frame == 15) {
            // Above y 10 the vertical direction turns down and steps; a
            // step right.
            EXPECT_EQ(Position(player1), std::make_pair(18, 10));
            EXPECT_EQ(botMovDirY, 1);
        }
    }

    // 520 ms after the start idle gives way to move; move starts at 1520 and
    // is left at 2560, move and shoot at 5600, shoot at 6120, idle at 6400.
    EXPECT_EQ(changes, (std::vector<int>{13, 39, 115, 128, 135}));
    EXPECT_EQ(firstShot, 40);
    // It moves in every frame of its moving states (from the frame after
    // idle ended up to the frame that leaves move and shoot): an axis that
    // turns steps in its new direction.  Vertically it goes down until it is
    // 204 pixels below the enemy (y 214), turns and heads back up.  It stands
    // in shoot and idle and moves again in the frame after the next change.
    std::vector<int> wantMoved;
    for (int frame = 14; frame <= 115; frame++)
        wantMoved.push_back(frame);
    wantMoved.push_back(136);
    EXPECT_EQ(movedFrames, wantMoved);
    EXPECT_EQ(lowestY, 214);
    EXPECT_EQ(player1.y, 14);
    EXPECT_EQ(Position(player2), enemyStart);
    EXPECT_EQ(botPlayer, &player1);
    EXPECT_EQ(botEnemy, &player2);
}

// Each state is left in the first frame after its time has been exceeded, and
// that frame still performs the old state's action; the new state acts from
// the next frame.
TEST_F(BotTest, StateCycleWithDurationsAndActions)
{
    StartBotRound();
    godMode = 1;
    struct {
        int state;
        Uint32 duration;
        int next;
        bool moves;
        bool fires;
    } cycle[] = {
        {BOT_STATE_IDLE, 250, BOT_STATE_MOVE, false, false},
        {BOT_STATE_MOVE, 1000, BOT_STATE_MOVE_SHOOT, true, false},
        {BOT_STATE_MOVE_SHOOT, 3000, BOT_STATE_SHOOT, true, true},
        {BOT_STATE_SHOOT, 500, BOT_STATE_IDLE, false, true},
    };
    Uint32 start = 10000;
    for (size_t i = 0; i < 4; i++) {
        const auto &s = cycle[i];
        const auto &next = cycle[(i + 1) % 4];
        SCOPED_TRACE(testing::Message() << "state " << s.state);
        player1.x = 200;
        player1.y = 100;
        fakeNow = start;
        BOT_ChangeState(s.state);

        for (Uint32 at : {start + 1, start + s.duration}) {
            Action a = FrameAt(at);
            EXPECT_EQ(botState, s.state) << "at +" << at - start;
            EXPECT_EQ(a.moved, s.moves) << "at +" << at - start;
            EXPECT_EQ(a.fired, s.fires) << "at +" << at - start;
        }
        Action last = FrameAt(start + s.duration + 1);
        EXPECT_EQ(botState, s.next);
        EXPECT_EQ(stateStart, start + s.duration + 1);
        EXPECT_EQ(last.moved, s.moves);
        EXPECT_EQ(last.fired, s.fires);
        Action first = FrameAt(start + s.duration + 2);
        EXPECT_EQ(first.moved, next.moves);
        EXPECT_EQ(first.fired, next.fires);
        start += 10000;
    }
}

// One move: an axis either steps in its direction or turns and steps in its
// new direction.
// Horizontally it turns at x 50 and 330; vertically when the enemy is more
// than 200 pixels away, and moving up also above y 10.
TEST_F(BotTest, PatrolTurns)
{
    StartBotRound();
    struct {
        int x, y, enemyY, dirX, dirY;
        int wantX, wantY, wantDirX, wantDirY;
    } cases[] = {
        {50, 100, 100, 0, 0, 54, 96, 1, 0},    {51, 100, 100, 0, 0, 47, 96, 0, 0},
        {330, 100, 100, 1, 0, 326, 96, 0, 0},  {329, 100, 100, 1, 0, 333, 96, 1, 0},
        {200, 100, 301, 0, 0, 196, 104, 0, 1}, {200, 100, 300, 0, 0, 196, 96, 0, 0},
        {200, 301, 100, 0, 1, 196, 297, 0, 0}, {200, 300, 100, 0, 1, 196, 304, 0, 1},
        {200, 9, 10, 0, 0, 196, 13, 0, 1},     {200, 10, 10, 0, 0, 196, 6, 0, 0},
        {50, 9, 300, 0, 0, 54, 13, 1, 1},  // both turn, both step
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " enemy y " << c.enemyY << " dir " << c.dirX
                                        << "," << c.dirY);
        player1.x = c.x;
        player1.y = c.y;
        player2.y = c.enemyY;
        botMovDirX = c.dirX;
        botMovDirY = c.dirY;

        BOT_Move();

        EXPECT_EQ(player1.x, c.wantX);
        EXPECT_EQ(player1.y, c.wantY);
        EXPECT_EQ(botMovDirX, c.wantDirX);
        EXPECT_EQ(botMovDirY, c.wantDirY);
    }
}

// A move into an obstacle is undone on both axes, even though the vertical
// step alone would be free; the bot stays pressed against it and the obstacle
// takes no damage.
TEST_F(BotTest, PressesAgainstAnObstacle)
{
    StartBotRound();
    player1.x = 200;
    player1.y = 100;
    player2.y = 100;
    PlaceObstacle(0, 136, 100);  // touches the bot's left edge
    fakeNow = 5000;
    BOT_ChangeState(BOT_STATE_MOVE);

    for (int i = 0; i < 5; i++) {
        Frame();
        EXPECT_EQ(Position(player1), std::make_pair(200, 100));
    }
    EXPECT_EQ(botMovDirX, 0);
    EXPECT_EQ(botMovDirY, 0);
    EXPECT_EQ(obstacles[0].damage, 0);
}

// Every round starts the bot afresh: idle, moving left and up, with a new
// 500 ms stand-still.
TEST_F(BotTest, EveryRoundStartsTheBotAfresh)
{
    StartBotRound();
    godMode = 1;
    Frames(60);
    ASSERT_EQ(botState, BOT_STATE_MOVE_SHOOT);
    ASSERT_NE(Position(player1), std::make_pair(10, 10));
    ASSERT_EQ(botMovDirY, 1);

    Uint32 restart = fakeNow;
    COM_RoundRestart_f();

    EXPECT_EQ(botState, BOT_STATE_IDLE);
    EXPECT_EQ(stateStart, restart);
    EXPECT_EQ(roundStart, restart);
    EXPECT_EQ(botMovDirX, 0);
    EXPECT_EQ(botMovDirY, 0);
    Frame(500);
    Frame(1);  // 500 ms after the restart: still standing
    EXPECT_EQ(botState, BOT_STATE_IDLE);
    EXPECT_EQ(stateStart, restart);
    Frame();  // 501 ms: idle has run out long ago
    EXPECT_EQ(botState, BOT_STATE_MOVE);
    EXPECT_EQ(Position(player1), std::make_pair(10, 10));
    Frame();
    EXPECT_EQ(Position(player1), std::make_pair(14, 6));
}

// While the console is open and during the pause after a death the bot is
// not run: it neither moves nor changes state, but its clock runs on, so the
// first frame afterwards catches up with the state change.
TEST_F(BotTest, NotRunWhileTheConsoleIsOpenOrTheRoundIsOver)
{
    StartBotRound();
    godMode = 1;
    Frames(20);
    ASSERT_EQ(botState, BOT_STATE_MOVE);

    Hold(SDLK_TAB);
    Frame();
    Hold(SDLK_TAB, false);
    ASSERT_EQ(consoleActive, 1);
    auto pos = Position(player1);
    Frames(50);
    PushKey(SDLK_TAB);
    for (int i = 0; i < 100 && consoleActive; i++)
        Frame();
    ASSERT_EQ(consoleActive, 0);
    EXPECT_EQ(Position(player1), pos);
    EXPECT_EQ(botState, BOT_STATE_MOVE);

    Frame();
    EXPECT_EQ(botState, BOT_STATE_MOVE_SHOOT);
    EXPECT_NE(Position(player1), pos);

    player2.dead = 1;
    Frame();
    ASSERT_EQ(roundEnd, 1);
    pos = Position(player1);
    int state = botState;
    Uint32 entered = stateStart;
    Frames(50);  // the whole 2000 ms pause
    ASSERT_EQ(roundEnd, 1);
    EXPECT_EQ(Position(player1), pos);
    EXPECT_EQ(botState, state);
    EXPECT_EQ(stateStart, entered);
}

// A whole round through the main-loop functions: with playerSpeed 0 the bot
// never moves, but it fires in its shooting states, and player 2, standing
// still at its start in the bot's line of fire, dies; the next round loads
// more than 2000 ms later with the bot starting afresh.
TEST_F(BotTest, BotWinsARoundAndTheNextOneLoads)
{
    StartBotRound();
    playerSpeed.value = 0;
    int shots = 0;
    int frames = 0;
    while (!roundEnd && frames < 200) {
        int lastShot = player1.lastShotTime;
        Frame();
        frames++;
        shots += player1.lastShotTime != lastShot;
        ASSERT_EQ(Position(player1), std::make_pair(10, 10));
    }
    ASSERT_EQ(roundEnd, 1);
    EXPECT_EQ(player2.dead, 1);
    EXPECT_EQ(player2.hits, 3);
    EXPECT_EQ(player1.dead, 0);
    EXPECT_GE(shots, 3);

    Uint32 ended = roundEndTime;
    while (roundEnd && frames < 400) {
        Frame();
        frames++;
    }
    ASSERT_EQ(roundEnd, 0);
    EXPECT_GT(roundStart - ended, 2000u);
    EXPECT_EQ(startedGameWithBot, 1);
    EXPECT_EQ(botState, BOT_STATE_IDLE);
    EXPECT_EQ(player2.dead, 0);
    EXPECT_EQ(player2.hits, 0);
}
