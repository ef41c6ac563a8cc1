// The bots of five levels: they see only what a player sees and nothing
// sooner than their reaction time allows; a match against a bot records and
// verifies; tournaments replay from their seed and take turns at the halves.
#include "bots.h"
#include "harness.h"
#include "tournament.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr Uint64 SEED = 20261219;

// Everything of the game the checks below change and put back.
struct gameState_t {
    player_t p1, p2;
    bullet_t b[MAX_BULLETS];
    powerup_t pu[MAX_POWERUPS];
    obstacle_t ob[MAX_OBSTACLES];
    Uint32 spawn, roundEndAt, botStateAt, botRoundAt;
    int state, dirX, dirY;

    void Take()
    {
        Each([](auto &mine, const auto &game) { memcpy(&mine, &game, sizeof mine); });
    }
    void PutBack()
    {
        Each([](const auto &mine, auto &game) { memcpy(&game, &mine, sizeof mine); });
    }
    // `copy` for each of the record's fields with the game's global it keeps.
    template <typename Copy>
    void Each(Copy copy)
    {
        copy(p1, player1), copy(p2, player2), copy(b, bullets), copy(pu, powerups), copy(ob, obstacles);
        copy(spawn, lastSpawn), copy(roundEndAt, roundEndTime), copy(botStateAt, stateStart);
        copy(botRoundAt, roundStart), copy(state, botState), copy(dirX, botMovDirX), copy(dirY, botMovDirY);
    }
};

// The free slot that the pool fills next, or a scratch record when all are
// taken.
template <typename Pool>
auto *FreeSlot(Pool &pool)
{
    static std::remove_reference_t<decltype(pool[0])> scratch;
    for (auto &slot : pool) {
        if (!slot.active)
            return &slot;
    }
    return &scratch;
}

struct change_t {
    const char *what;
    std::function<void()> change;
};

// What no player can see: the generator, the spawn clock (a power-up or an
// obstacle about to appear), what free pool slots hold, the classic bot's
// state and the round-end clock.
const std::vector<change_t> hiddenChanges = {
    {"the match's generator", [] { COM_Rand(), COM_Rand(), COM_Rand(); }},
    {"the spawn clock run out", [] { lastSpawn -= 4321; }},
    {"a free power-up slot",
     [] {
         powerup_t *p = FreeSlot(powerups);
         *p = powerup_t{PU_QUAD, p->x + 123, p->y + 45, 0};
     }},
    {"a free bullet slot",
     [] {
         bullet_t *b = FreeSlot(bullets);
         *b = bullet_t{b->x + 7, b->y + 9, !b->movesRight, 1, 0};
     }},
    {"a free obstacle slot",
     [] {
         obstacle_t *o = FreeSlot(obstacles);
         *o = obstacle_t{o->x + 30, o->y + 30, 1, 2, 0};
     }},
    {"the classic bot's state", [] { botState = (botState + 1) % 4, stateStart -= 700, botMovDirY ^= 1; }},
    {"the round-end clock", [] { roundEndTime += 999; }},
};

// What every player sees, changed after the bot has looked.
const std::vector<change_t> visibleChanges = {
    {"both players moved", [] { player1.y += 40, player2.x -= 40; }},
    {"a bullet more",
     [] {
         *FreeSlot(bullets) = bullet_t{300, player2.y + 20, 1, 1, 1};
     }},
    {"a power-up more",
     [] {
         *FreeSlot(powerups) = powerup_t{PU_SPEED, 500, 300, 1};
     }},
};

std::string Keys(const playerInput_t &in)
{
    return std::to_string(in.keys);
}

class BotsTest : public GameTest {};

}  // namespace

// A match of the classic bot (player 1) against a level-5 bot (player 2),
// with a bot of every level thinking for each side alongside, for 2,000
// frames of power-ups, obstacles and rounds. Every 20 frames: hidden state
// changed gives the same view byte for byte and the same keys; a visible
// change shows in the view, but made after the view was taken it does not
// change the keys (the bot thinks from the view alone).
TEST_F(BotsTest, SeesOnlyWhatAPlayerSees)
{
    const char *switches[] = {"-windowed", "-nosound", "-usebot"};
    ASSERT_TRUE(MATCH_Start(SEED, MATCH_TICK_BASE, switches, 3));
    static bot_t bots[2][BOTS_MAX_LEVEL];
    for (int side = 0; side < 2; side++) {
        for (int level = BOTS_MIN_LEVEL; level <= BOTS_MAX_LEVEL; level++)
            BOTS_Init(&bots[side][level - 1], level, side, SEED);
    }
    static bot_t copy;
    static botView_t view, again;
    int checks = 0, roundsEnded = 0, powerupsSeen = 0;
    for (Uint32 frame = 0; frame < 2000; frame++) {
        frameInput_t in;
        memset(&in, 0, sizeof in);
        for (int side = 0; side < 2; side++) {
            for (bot_t &bot : bots[side]) {
                BOTS_See(side, &view);
                powerupsSeen += view.numPowerups > 0;
                playerInput_t keys;
                if (frame % 20 == 10) {
                    gameState_t saved;
                    saved.Take();
                    memcpy(&copy, &bot, sizeof bot);
                    playerInput_t expected;
                    BOTS_Think(&copy, &view, &expected);
                    for (const auto &[changes, visible] :
                         {std::make_pair(&hiddenChanges, false), std::make_pair(&visibleChanges, true)}) {
                        for (const change_t &c : *changes) {
                            SCOPED_TRACE(std::string(c.what) + " at frame " + std::to_string(frame));
                            c.change();
                            BOTS_See(side, &again);
                            EXPECT_EQ(memcmp(&view, &again, sizeof view) != 0, visible);
                            memcpy(&copy, &bot, sizeof bot);
                            BOTS_Think(&copy, visible ? &view : &again, &keys);
                            EXPECT_EQ(Keys(keys), Keys(expected));
                            saved.PutBack();
                        }
                    }
                    checks++;
                }
                BOTS_Think(&bot, &view, &keys);
                if (&bot == &bots[1][BOTS_MAX_LEVEL - 1])
                    in.players[1] = keys;
            }
        }
        int wasEnded = roundEnd;
        MATCH_Step(&in, -1);
        roundsEnded += roundEnd && !wasEnded;
    }
    EXPECT_EQ(checks, 2 * BOTS_MAX_LEVEL * 100);
    EXPECT_GE(roundsEnded, 3);
    EXPECT_GT(powerupsSeen, 1000);
}

namespace {

// A scene on the game's own frames and the test's clock: the bot plays
// player 2 at (600, 250) against a player 1 at (150, 250) who does nothing;
// god mode keeps both alive, and nothing spawns. With `bulletAt` >= 0 a
// bullet flying at the bot appears before that frame. Returns the bot's keys
// of every frame.
class ReactionTest : public GameTest {
protected:
    std::vector<int> Play(int level, int frames, int bulletAt)
    {
        fakeNow = 50000;
        ReleaseAll();
        memset(bullets, 0, sizeof bullets);
        player1 = player_t{1, 0, 150, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        player2 = player_t{2, 0, 600, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        static bot_t bot;
        BOTS_Init(&bot, level, 1, SEED);
        std::vector<int> keys;
        for (int frame = 0; frame < frames; frame++) {
            if (frame == bulletAt)
                PlaceBullet(MAX_BULLETS - 1, player2.x - 300, player2.y + 20, 1);
            botView_t view;
            playerInput_t in;
            BOTS_See(1, &view);
            BOTS_Think(&bot, &view, &in);
            for (int k = 0; k < MATCH_NUM_KEYS; k++)
                Hold(MATCH_Key(1, k), in.keys >> k & 1);
            Frame();
            keys.push_back(in.keys);
        }
        return keys;
    }
};

}  // namespace

// The same scene with and without a bullet appearing at frame 40: the bot's
// keys are the same until its reaction time after the bullet appeared at
// the earliest. The top level, which notices every bullet, turns aside
// right then; the first level never does.
TEST_F(ReactionTest, NoLevelReactsSoonerThanItsReactionTime)
{
    StartMatch({"-nosound"});
    noPowerups.value = 1;
    noObstacles.value = 1;
    godMode = 1;
    constexpr int BULLET_AT = 40, FRAMES = 80;
    for (int level = BOTS_MIN_LEVEL; level <= BOTS_MAX_LEVEL; level++) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<int> calm = Play(level, FRAMES, -1);
        std::vector<int> shot = Play(level, FRAMES, BULLET_AT);
        int first = 0;
        while (first < FRAMES && calm[first] == shot[first])
            first++;
        int reaction = BOTS_ReactionFrames(level);
        EXPECT_GE(first, BULLET_AT + reaction);
        if (level == BOTS_MIN_LEVEL) {
            EXPECT_EQ(first, FRAMES) << "the first level does not dodge";
        } else if (level == BOTS_MAX_LEVEL) {
            EXPECT_EQ(first, BULLET_AT + reaction);
        }
    }
    EXPECT_GE(BOTS_ReactionFrames(BOTS_MIN_LEVEL) * FRAME_MIN_MS, 400u);
    EXPECT_GE(BOTS_ReactionFrames(BOTS_MAX_LEVEL) * FRAME_MIN_MS, 200u);
}

namespace {

// The recording a bot match left in recordings/, or "" while there is none.
std::string BotRecording(const std::string &dir)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir + "/recordings", ec))
        return entry.path().string();
    return "";
}

}  // namespace

// The program plays the player at this computer (right) against a bot
// (left), records the match in recordings/ as an online match is, and the
// recording verifies; the bot's keys are in it.
TEST_F(BotsTest, ProgramPlaysABotMatchThatVerifies)
{
    RunResult rec = RunProgramUntil(MATCH_EXE, {"--bot", "2", "-windowed", "-nosound"}, dir, {}, [&] {
        std::string path = BotRecording(dir);
        return !path.empty() && ReadFile(path).size() > 3000;
    });
    ASSERT_EQ(rec.status, 0) << rec.err;
    std::string path = BotRecording(dir);
    std::string name = path.substr(path.rfind('/') + 1);
    unsigned frames = 0;
    char stamp[32] = "";
    ASSERT_EQ(sscanf(rec.out.c_str(), "%u frames recorded in recordings/bot-%15[0-9-]-level2.hkr", &frames, stamp), 2)
        << rec.out;
    EXPECT_EQ(rec.out, std::to_string(frames) + " frames recorded in recordings/" + name + "\n");

    recReader_t r;
    matchSetup_t setup;
    ASSERT_TRUE(REC_Open(&r, path.c_str(), &setup)) << r.error;
    frameInput_t in;
    Uint64 checksum;
    int botKeys = 0, firing = 0;
    while (REC_ReadFrame(&r, &in, &checksum) == REC_FRAME) {
        botKeys += in.players[0].keys != 0;
        firing += (in.players[0].keys & MATCH_FIRE) != 0;
    }
    REC_Close(&r);
    EXPECT_GT(botKeys, 10);
    EXPECT_GT(firing, 0);

    RunResult ver = RunProgram(MATCH_EXE, {"--verify", path}, dir);
    EXPECT_EQ(ver.status, 0) << ver.err;
    EXPECT_EQ(ver.out, std::to_string(frames) + " frames verified\n");
}

// A tournament from a seed plays the same rounds every time: the same line,
// whose counts add up to the rounds; --rounds and --seed in either order.
TEST_F(BotsTest, TournamentFromASeedGivesTheSameLineTwice)
{
    const struct {
        std::vector<std::string> args;
        const char *a, *b;
        int rounds;
    } cases[] = {
        {{"2", "1", "--rounds", "5", "--seed", "7"}, "2", "1", 5},
        {{"classic", "4", "--seed", "3", "--rounds", "4"}, "classic", "4", 4},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"--tournament"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult first = RunProgram(MATCH_EXE, args, dir);
        RunResult second = RunProgram(MATCH_EXE, args, dir);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.out, second.out);
        int won[2] = {-1, -1}, drawn = -1, rounds = -1;
        std::string format =
            std::string(c.a) + " vs " + c.b + ": " + c.a + " won %d, " + c.b + " won %d, drawn %d of %d rounds";
        EXPECT_EQ(sscanf(first.out.c_str(), format.c_str(), &won[0], &won[1], &drawn, &rounds), 4) << first.out;
        EXPECT_EQ(rounds, c.rounds);
        EXPECT_EQ(won[0] + won[1] + drawn, c.rounds) << first.out;
        EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 1) << first.out;
    }
}

// Two levels swap halves from round to round; classic always plays player 1.
TEST_F(BotsTest, LevelsTakeTurnsAtEachHalf)
{
    // Per round: the level of player 1's bot (0: classic), then player 2's.
    const struct {
        int a, b;
        const char *halves;
    } cases[] = {
        {2, 5, "2/5 5/2 2/5 5/2 "},
        {3, TOUR_CLASSIC, "0/3 0/3 0/3 0/3 "},
        {TOUR_CLASSIC, 4, "0/4 0/4 0/4 0/4 "},
    };
    for (const auto &c : cases) {
        std::string halves = InFreshProcess([&] {
            static tournament_t t;
            if (!TOUR_Start(&t, c.a, c.b, 4, SEED))
                return std::string("the game did not start");
            std::string seen;
            while (TOUR_PlayRound(&t)) {
                int one = startedGameWithBot ? TOUR_CLASSIC : t.bots[0].level;
                seen += std::to_string(one) + "/" + std::to_string(t.bots[1].level) + " ";
            }
            TOUR_End();
            return seen;
        });
        EXPECT_EQ(halves, c.halves) << c.a << " vs " << c.b;
    }
}

// Command lines harkwin-match refuses, each in one line and the usage, with
// status 2 and nothing played.
TEST_F(BotsTest, ProgramRefusesWrongBotAndTournamentCommandLines)
{
    const std::vector<std::string> wrong[] = {
        {"--bot"},
        {"--bot", "0"},
        {"--bot", "6"},
        {"--bot", "3", "-usebot"},
        {"--tournament", "classic", "classic", "--rounds", "2"},
        {"--tournament", "3", "champion", "--rounds", "2"},
        {"--tournament", "1", "2"},
        {"--tournament", "1", "2", "--rounds", "0"},
        {"--tournament", "1", "2", "--rounds", "1000001"},
        {"--tournament", "1", "2", "--rounds", "2", "--seed", "-1"},
        {"--tournament", "1", "2", "--rounds", "2", "--seed"},
        {"--tournament", "1", "2", "--rounds", "2", "extra"},
    };
    for (const auto &args : wrong) {
        RunResult r = RunProgram(MATCH_EXE, args, dir);
        std::string line;
        for (const std::string &a : args)
            line += " " + a;
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(r.err.rfind("harkwin-match: ", 0), 0u) << line << ": " << r.err;
        EXPECT_NE(r.err.find("usage: "), std::string::npos) << line;
        EXPECT_FALSE(std::filesystem::exists(dir + "/recordings")) << line;
    }
}
