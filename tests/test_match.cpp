// Deterministic matches: a recorded match replays to the same checksum on
// every frame, the same input gives the same file byte for byte, a change of
// one value of the state shows at its very frame, each frame's input reaches
// the players as the game's devices would, and the console pauses and
// changes the match at a frame of its own.
#include "harness.h"
#include "match.h"
#include "match_script.h"
#include "play.h"
#include "rerun.h"
#include "sdl_leak_suppression.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

constexpr Uint64 SEED = 20261216;

// Records the scripted match in a fresh process; returns its statistics
// ("rounds power-ups obstacle-hits lines paused-frames") or what failed.
std::string Record(const std::string &path, Uint32 frames)
{
    return InFreshProcess([&] {
        scriptStats_t s;
        if (!RecordScriptedMatch(path.c_str(), SEED, frames, &s))
            return std::string("recording failed");
        return std::to_string(s.roundsEnded) + " " + std::to_string(s.powerupsTaken) + " " +
               std::to_string(s.obstaclesHit) + " " + std::to_string(s.linesRun) + " " + std::to_string(s.pausedFrames);
    });
}

// Replays a recording in a fresh process; `nudge` may change the state after
// a frame's step. Returns the first frame whose checksum differs from the
// recorded one, or "none".
std::string FirstDifference(const std::string &path, const std::function<void(Uint32)> &nudge)
{
    return InFreshProcess([&] {
        recReader_t r;
        matchSetup_t setup;
        if (!REC_Open(&r, path.c_str(), &setup))
            return std::string(r.error);
        char error[300];
        if (!MATCH_StartFromSetup(&setup, true, true, error, sizeof error))
            return std::string(error);
        frameInput_t in;
        Uint64 recorded;
        while (REC_ReadFrame(&r, &in, &recorded) == REC_FRAME) {
            MATCH_Step(&in, -1);
            nudge(MATCH_Frame() - 1);
            if (MATCH_Checksum() != recorded)
                return std::to_string(MATCH_Frame() - 1);
        }
        return std::string("none");
    });
}

class MatchTest : public GameTest {};

}  // namespace

// A bot match of several rounds, with kills, power-ups, obstacles, console
// changes, a round restart and a pause, recorded and then verified by the
// program: every frame's checksum agrees.
TEST_F(MatchTest, RecordedBotMatchVerifiesOnEveryFrame)
{
    std::string stats = Record("match.hkr", 3000);
    int rounds = 0, powerups = 0, obstacleHits = 0, lines = 0, paused = 0;
    ASSERT_EQ(sscanf(stats.c_str(), "%d %d %d %d %d", &rounds, &powerups, &obstacleHits, &lines, &paused), 5) << stats;
    EXPECT_GE(rounds, 3);
    EXPECT_GE(powerups, 1);
    EXPECT_GE(obstacleHits, 1);
    EXPECT_EQ(lines, 11);
    EXPECT_EQ(paused, 60);

    RunResult r = RunProgram(MATCH_EXE, {"--verify", "match.hkr"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3000 frames verified\n");
    EXPECT_EQ(r.err, "");

    // Going back up to the rollback window at every frame and running
    // again gives the same checksums: every part the match depends on is in
    // its snapshot.
    r = RunProgram(MATCH_EXE, {"--synctest", "match.hkr"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3000 frames verified and run again from up to 10 frames back\n");
}

TEST_F(MatchTest, SameInputGivesTheSameFileByteForByte)
{
    ASSERT_EQ(Record("first.hkr", 1200).find("recording failed"), std::string::npos);
    ASSERT_EQ(Record("second.hkr", 1200).find("recording failed"), std::string::npos);
    std::string first = ReadFile(dir + "/first.hkr");
    EXPECT_GT(first.size(), 1200u * 12);
    EXPECT_TRUE(first == ReadFile(dir + "/second.hkr"));
}

// One value of the state changed after a frame shows in that very frame's
// checksum: the checksum covers players, every pool slot, round and bot
// state, the variables and the random generator.
TEST_F(MatchTest, ChangedStateIsCaughtAtItsFrame)
{
    ASSERT_EQ(Record("match.hkr", 400).find("failed"), std::string::npos);
    ASSERT_EQ(FirstDifference("match.hkr", [](Uint32) {}), "none");
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"player 2 one pixel down", [] { player2.y++; }},
        {"player 1's reload clock", [] { player1.lastShotTime--; }},
        {"an unused bullet slot", [] { bullets[MAX_BULLETS - 1].x++; }},
        {"a power-up slot", [] { powerups[MAX_POWERUPS - 1].type ^= 1; }},
        {"an obstacle's damage", [] { obstacles[MAX_OBSTACLES - 1].damage++; }},
        {"the spawn clock", [] { lastSpawn++; }},
        {"the bot's state clock", [] { stateStart++; }},
        {"god mode", [] { godMode = !godMode; }},
        {"a console variable", [] { noPowerups.value = !noPowerups.value; }},
        {"the random generator", [] { COM_Rand(); }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FirstDifference("match.hkr",
                                  [&](Uint32 frame) {
                                      if (frame == 250)
                                          c.change();
                                  }),
                  "250");
    }
}

// Each part of the match state, changed on its own, changes the checksum,
// and a snapshot taken before puts it back: the checksum, the snapshot and
// the restore all see it.
TEST_F(MatchTest, ChecksumAndRestoreSeeEveryPartOfTheState)
{
    const char *const switches[] = {"-nosound", "-usebot"};
    ASSERT_TRUE(MATCH_Start(SEED, MATCH_TICK_BASE, switches, 2));
    for (Uint32 f = 0; f < 300; f++) {
        frameInput_t in;
        ScriptedInput(f, &in);
        MATCH_Step(&in, 0);
    }
    static matchSnapshot_t before;
    MATCH_SaveState(&before);
    frameInput_t paused;
    memset(&paused, 0, sizeof paused);
    paused.players[1].paused = 1;
    const struct {
        const char *what;
        std::function<void()> change;
        std::function<long()> value;  // what the change changes (nullptr: only the checksum tells)
    } parts[] = {
        {"player 1's place", [] { player1.x++; }, [] { return player1.x; }},
        {"player 2's hits", [] { player2.hits ^= 1; }, [] { return player2.hits; }},
        {"player 2's last field", [] { player2.lastRegenTick++; }, [] { return player2.lastRegenTick; }},
        {"the first bullet", [] { bullets[0].y++; }, [] { return bullets[0].y; }},
        {"the last bullet", [] { bullets[MAX_BULLETS - 1].active ^= 1; },
         [] { return bullets[MAX_BULLETS - 1].active; }},
        {"the first power-up", [] { powerups[0].x++; }, [] { return powerups[0].x; }},
        {"the last power-up", [] { powerups[MAX_POWERUPS - 1].type ^= 1; },
         [] { return powerups[MAX_POWERUPS - 1].type; }},
        {"the first obstacle", [] { obstacles[0].kind ^= 1; }, [] { return obstacles[0].kind; }},
        {"the last obstacle", [] { obstacles[MAX_OBSTACLES - 1].damage++; },
         [] { return obstacles[MAX_OBSTACLES - 1].damage; }},
        {"the game's state", [] { curState ^= 1; }, [] { return curState; }},
        {"the round's end", [] { roundEnd ^= 1; }, [] { return roundEnd; }},
        {"the round's end time", [] { roundEndTime++; }, [] { return roundEndTime; }},
        {"the bot at the start", [] { startedGameWithBot ^= 1; }, [] { return startedGameWithBot; }},
        {"god mode", [] { godMode ^= 1; }, [] { return godMode; }},
        {"the mouse's hold on player 2", [] { mouseMovement ^= 1; }, [] { return mouseMovement; }},
        {"the spawn clock", [] { lastSpawn++; }, [] { return lastSpawn; }},
        {"the bot's state", [] { botState ^= 1; }, [] { return botState; }},
        {"the bot's state clock", [] { stateStart++; }, [] { return stateStart; }},
        {"the bot's round clock", [] { roundStart++; }, [] { return roundStart; }},
        {"the bot's sideways way", [] { botMovDirX ^= 1; }, [] { return botMovDirX; }},
        {"the bot's up and down way", [] { botMovDirY ^= 1; }, [] { return botMovDirY; }},
        {"whom the bot drives", [] { std::swap(botPlayer, botEnemy); }, [] { return botPlayer == &player1; }},
        {"whom the bot fights", [] { botEnemy = nullptr; }, [] { return botEnemy != nullptr; }},
        {"playerSpeed", [] { playerSpeed.value++; }, [] { return playerSpeed.value; }},
        {"bulletSpeed", [] { bulletSpeed.value++; }, [] { return bulletSpeed.value; }},
        {"reloadTime", [] { reloadTime.value++; }, [] { return reloadTime.value; }},
        {"noCollisionDetection", [] { noCollisionDetection.value ^= 1; }, [] { return noCollisionDetection.value; }},
        {"noPowerups", [] { noPowerups.value ^= 1; }, [] { return noPowerups.value; }},
        {"noObstacles", [] { noObstacles.value ^= 1; }, [] { return noObstacles.value; }},
        {"cheats", [] { cheats.value ^= 1; }, [] { return cheats.value; }},
        {"useBot", [] { useBot.value ^= 1; }, [] { return useBot.value; }},
        {"the random generator", [] { COM_Rand(); }, nullptr},
        {"the frame count (a frame the console holds)", [&] { MATCH_Step(&paused, 0); },
         [] { return static_cast<long>(MATCH_Frame()); }},
    };
    for (const auto &part : parts) {
        SCOPED_TRACE(part.what);
        MATCH_RestoreState(&before);
        Uint64 checksum = MATCH_Checksum();
        long value = part.value ? part.value() : 0;
        part.change();
        EXPECT_NE(MATCH_Checksum(), checksum) << "the checksum misses it";
        if (part.value) {
            ASSERT_NE(part.value(), value) << "the change changes nothing";
        }
        MATCH_RestoreState(&before);
        EXPECT_EQ(MATCH_Checksum(), checksum) << "the restore misses it";
        if (part.value) {
            EXPECT_EQ(part.value(), value) << "the restore misses it";
        }
    }
}

// A part of the state that snapshots miss shows in the sync test at the
// very frame where it first makes a difference: here a flag outside the
// match that pushes player 2 down during the first run of frame 300 only.
// The recording has the push, and so has the sync test's first run; its
// runs again have not.
namespace {

Uint32 (*matchTicks)(void);
bool pushed;

Uint32 PushOnce(void)
{
    if (!pushed && MATCH_Frame() == 300) {
        player2.y++;
        pushed = true;
    }
    return matchTicks();
}

void PushOnceFromNowOn(void)
{
    matchTicks = COM_GetTicks;
    COM_GetTicks = PushOnce;
    pushed = false;
}

}  // namespace

TEST_F(MatchTest, SyncTestFindsStateTheSnapshotsMiss)
{
    std::string path = dir + "/pushed.hkr";
    ASSERT_EQ(InFreshProcess([&] {
                  const char *const switches[] = {"-windowed", "-nosound", "-usebot"};
                  if (!MATCH_Start(SEED, MATCH_TICK_BASE, switches, 3))
                      return std::string("the game did not start");
                  PushOnceFromNowOn();
                  matchSetup_t setup;
                  MATCH_TakeSetup(&setup);
                  recWriter_t w;
                  char error[300];
                  if (!REC_Create(&w, path.c_str(), &setup, error, sizeof error))
                      return std::string(error);
                  for (Uint32 f = 0; f < 400; f++) {
                      frameInput_t in;
                      ScriptedInput(f, &in);
                      MATCH_Step(&in, 0);
                      REC_WriteFrame(&w, &in, MATCH_Checksum());
                  }
                  return std::string(REC_Finish(&w) ? "recorded" : "not recorded");
              }),
              "recorded");
    EXPECT_EQ(InFreshProcess([&] {
                  recReader_t r;
                  matchSetup_t setup;
                  char error[300];
                  if (!REC_Open(&r, path.c_str(), &setup) ||
                      !MATCH_StartFromSetup(&setup, true, true, error, sizeof error))
                      return std::string("cannot start the recorded match");
                  PushOnceFromNowOn();
                  syncTest_t result;
                  RERUN_SyncTest(&r, &result);
                  return std::to_string(result.badFrame) + (result.fromRecording ? " from the recording" : " again");
              }),
              "300 again");
}

// What a frame's records hold reaches the players as the game's own devices
// would: player 1's keys and the second joystick, player 2's keys, the first
// joystick and the mouse.
TEST_F(MatchTest, FrameInputSteersThePlayersAsTheDevicesWould)
{
    const char *nosound = "-nosound";
    ASSERT_TRUE(MATCH_Start(SEED, MATCH_TICK_BASE, &nosound, 1));
    playerSpeed.value = 4;
    struct inputCase_t {
        const char *what;
        std::function<void(frameInput_t *)> set;
        int dx1, dy1, dx2, dy2;
    } cases[] = {
        {"player 1 right and down", [](frameInput_t *in) { in->players[0].keys = MATCH_RIGHT | MATCH_DOWN; }, 4, 4, 0,
         0},
        {"player 2 left and down", [](frameInput_t *in) { in->players[1].keys = MATCH_LEFT | MATCH_DOWN; }, 0, 0, -4,
         4},
        {"second joystick steers player 1", [](frameInput_t *in) { in->players[0].stickX = 20000; }, 4, 0, 0, 0},
        {"first joystick steers player 2", [](frameInput_t *in) { in->players[1].stickY = 20000; }, 0, 0, 0, 4},
        {"a small joystick push is no push", [](frameInput_t *in) { in->players[1].stickY = 9000; }, 0, 0, 0, 0},
        {"a quick mouse motion steers player 2",
         [](frameInput_t *in) {
             in->players[1].mouse[0] = mouseEvent_t{0, -40, 20};
             in->players[1].numMouse = 1;
         },
         0, 0, -4, 4},
    };
    for (const inputCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        mouseMovement = 0;
        player1.x = 100, player1.y = 100, player2.x = 600, player2.y = 100;
        frameInput_t in;
        memset(&in, 0, sizeof in);
        c.set(&in);
        MATCH_Step(&in, 0);
        EXPECT_EQ(player1.x - 100, c.dx1);
        EXPECT_EQ(player1.y - 100, c.dy1);
        EXPECT_EQ(player2.x - 600, c.dx2);
        EXPECT_EQ(player2.y - 100, c.dy2);
    }

    // After a quick mouse motion player 2's keys rest, as in the game; a
    // click fires for player 2, the fire keys and the joystick button too.
    frameInput_t in;
    memset(&in, 0, sizeof in);
    in.players[1].keys = MATCH_DOWN;
    MATCH_Step(&in, 0);
    EXPECT_EQ(player2.y, 104);
    memset(&in, 0, sizeof in);
    in.players[1].mouse[0] = mouseEvent_t{1, 0, 0};
    in.players[1].numMouse = 1;
    in.players[0].stickFire = 1;
    MATCH_Step(&in, 0);
    int fired[2] = {0, 0};
    for (const bullet_t &b : bullets)
        fired[b.movesRight ? 0 : 1] += b.active;
    EXPECT_EQ(fired[0], 1);
    EXPECT_EQ(fired[1], 1);
}

// A console open on either side holds the match still while the clock runs
// on, as the game does; lines still run in their frame, even while paused.
TEST_F(MatchTest, ConsolePausesTheMatchAndLinesRunInTheirFrame)
{
    const char *nosound = "-nosound";
    ASSERT_TRUE(MATCH_Start(SEED, MATCH_TICK_BASE, &nosound, 1));
    frameInput_t in;
    memset(&in, 0, sizeof in);
    in.players[1].keys = MATCH_DOWN | MATCH_FIRE;
    in.players[1].paused = 1;
    snprintf(in.players[0].lines[0], sizeof in.players[0].lines[0], "playerSpeed 9");
    in.players[0].numLines = 1;
    player1.quad = 1;
    player1.quadStart = static_cast<int>(COM_GetTicks());
    for (int i = 0; i < 60; i++) {
        MATCH_Step(&in, 0);
        in.players[0].numLines = 0;
    }
    EXPECT_EQ(playerSpeed.value, 9);
    EXPECT_EQ(player2.y, 10);
    EXPECT_EQ(player1.quad, 1);
    EXPECT_EQ(CountActive(bullets), 0);
    EXPECT_EQ(COM_GetTicks(), MATCH_TICK_BASE + 60 * FRAME_MIN_MS);

    in.players[1].paused = 0;
    MATCH_Step(&in, 0);
    EXPECT_EQ(player2.y, 19);
    EXPECT_EQ(player1.quad, 0) << "quad damage ran out while the match stood still";
}

// Which typed lines change the match (and so run at the same frame
// everywhere) and which stay with the computer they were typed on.
TEST_F(MatchTest, LinesThatChangeTheMatch)
{
    StartMatch();
    const struct {
        const char *line;
        int changesMatch;
    } lines[] = {
        {"playerSpeed 8", 1},
        {"bulletSpeed 1", 1},
        {"reloadTime 0", 1},
        {"noCollisionDetection 1", 1},
        {"noPowerups true", 1},
        {"noObstacles 1", 1},
        {"cheats 1", 1},
        {"useBot 1", 1},
        {"roundrestart", 1},
        {"ROUNDRESTART", 1},
        {"god", 1},
        {"giveAll", 1},
        {"vidrestart", 1},
        {"playerSpeed", 0},
        {"PLAYERSPEED 8", 0},
        {"noSound 1", 0},
        {"rFullscreen 0", 0},
        {"showCursor 0", 0},
        {"cvarlist", 0},
        {"cmdlist", 0},
        {"clear", 0},
        {"fade", 0},
        {"sndrestart", 0},
        {"cursorToggle", 0},
        {"showVersion", 0},
        {"quit", 0},
        {"exit", 0},
        {"nonsense 1", 0},
        {"", 0},
    };
    for (const auto &l : lines) {
        CON_ClearLine();
        for (const char *c = l.line; *c; c++)
            CON_AddCharToLine(*c);
        EXPECT_EQ(MATCH_LineChangesMatch(), l.changesMatch) << '"' << l.line << '"';
    }
}

// The program records from the devices until it is told to stop and writes a
// recording that it verifies.
TEST_F(MatchTest, ProgramRecordsUntilStoppedAndVerifies)
{
    RunResult rec = RunProgramUntil(MATCH_EXE, {"--record", "bot.hkr", "-usebot", "-windowed", "-nosound"}, dir, {},
                                    [&] { return ReadFile(dir + "/bot.hkr").size() > 1000; });
    ASSERT_EQ(rec.status, 0) << rec.err;
    unsigned frames = 0;
    ASSERT_EQ(sscanf(rec.out.c_str(), "%u frames recorded in bot.hkr", &frames), 1) << rec.out;
    EXPECT_GT(frames, 50u);
    RunResult ver = RunProgram(MATCH_EXE, {"--verify", "bot.hkr"}, dir);
    EXPECT_EQ(ver.status, 0);
    EXPECT_EQ(ver.out, std::to_string(frames) + " frames verified\n");
}

// A recording that cannot be written is said so at once, in one line, and
// the program ends with status 1 instead of playing a match that is lost.
TEST_F(MatchTest, RecordingThatCannotBeWrittenIsRefused)
{
    const struct {
        const char *path;
        const char *reason;
    } cases[] = {
        {"no-such-folder/m.hkr", "cannot write no-such-folder/m.hkr: No such file or directory"},
        {"/dev/full", "cannot write /dev/full: No space left on device"},
    };
    for (const auto &c : cases) {
        RunResult r = RunProgram(MATCH_EXE, {"--record", c.path, "-windowed"}, dir);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err, std::string("harkwin-match: ") + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A recording is never written over: a file that is there is refused in one
// line before the game starts, and stays as it was.
TEST_F(MatchTest, ARecordingIsNeverWrittenOver)
{
    std::ofstream(dir + "/m.hkr") << "the player's own";
    RunResult r = RunProgram(MATCH_EXE, {"--record", "m.hkr", "-windowed"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "harkwin-match: m.hkr exists already; a recording never writes over a file\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir + "/m.hkr"), "the player's own");
    EXPECT_EQ(access((dir + "/messages.txt").c_str(), F_OK), -1) << "the game started";
}

// Run directly, the program names itself and shows its own usage after a
// mistake; started by the command harkwin, it takes harkwin's name.
TEST_F(MatchTest, TheProgramSpeaksInTheNameItWasStartedUnder)
{
    RunResult direct = RunProgram(MATCH_EXE, {"--host", "99999"}, dir);
    EXPECT_EQ(direct.status, 2);
    std::vector<std::string> lines = SplitLines(direct.err);
    ASSERT_GE(lines.size(), 2u) << direct.err;
    EXPECT_EQ(lines[0], "harkwin-match: option '--host': '99999' is not a port (a number from 1 to 65535)");
    EXPECT_EQ(lines[1], "usage: harkwin-match --record FILE [-windowed] [-nosound] [-usebot]");

    // As the command harkwin starts it: harkwin in its first argument.
    std::string link = dir + "/harkwin";
    ASSERT_EQ(symlink(MATCH_EXE, link.c_str()), 0);
    RunResult asHarkwin = RunProgram(link, {"--verify", "gone.hkr"}, dir);
    EXPECT_EQ(asHarkwin.status, 2);
    EXPECT_EQ(asHarkwin.err, "harkwin: cannot read gone.hkr: No such file or directory\n");
}

namespace {

constexpr Uint32 CYAN = 0x00ffff;

// The box around the pixels of `color` in the w x h area at (x0, y0) of
// `surf`: {left, top, right, bottom}, all -1 for none.
std::array<int, 4> ColorBox(SDL_Surface *surf, Uint32 color, int x0, int y0, int w, int h)
{
    std::array<int, 4> box{-1, -1, -1, -1};
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            if (PixelRGB(surf, x, y) != color)
                continue;
            box[0] = box[0] < 0 ? x : std::min(box[0], x);
            box[1] = box[1] < 0 ? y : box[1];
            box[2] = std::max(box[2], x);
            box[3] = y;
        }
    }
    return box;
}

}  // namespace

// The match draws on a picture of the game's own size; the texts go to a
// band of their own below it, in a window that much taller, one line to a
// row, large where a line fits and smaller where it would not, and never
// over the match. A video restart keeps the band.
TEST_F(MatchTest, TextsHaveABandOfTheirOwnBelowTheMatch)
{
    PLAY_OpenWindow("test", nullptr);
    const char *windowed = "-windowed";
    ASSERT_TRUE(MATCH_Start(SEED, MATCH_TICK_BASE, &windowed, 1));
    for (const char *step : {"start", "vidrestart"}) {
        SCOPED_TRACE(step);
        if (!strcmp(step, "vidrestart"))
            SubmitLine("vidrestart");
        SDL_Surface *window = SDL_GetVideoSurface();
        ASSERT_NE(window, screen);
        EXPECT_EQ(screen->w, SCREEN_WIDTH);
        EXPECT_EQ(screen->h, SCREEN_HEIGHT);
        EXPECT_EQ(window->w, SCREEN_WIDTH);
        EXPECT_EQ(window->h, SCREEN_HEIGHT + PLAY_BAND_HEIGHT);

        COM_Draw();
        std::vector<Uint32> match;
        for (int y = 0; y < SCREEN_HEIGHT; y += 7)
            for (int x = 0; x < SCREEN_WIDTH; x += 7)
                match.push_back(PixelRGB(screen, x, y));
        const char *shortLine = "Waiting for the other player to join...";
        const char *longLine = "The two games went apart (a desync): the match ends; both recordings are kept.";
        PLAY_DrawCaption(shortLine, 0);
        PLAY_DrawCaption(longLine, 2);
        PLAY_DrawCaption("beyond the band", PLAY_CAPTION_ROWS);

        std::vector<Uint32> after;
        for (int y = 0; y < SCREEN_HEIGHT; y += 7)
            for (int x = 0; x < SCREEN_WIDTH; x += 7)
                after.push_back(PixelRGB(screen, x, y));
        EXPECT_EQ(after, match) << "a caption was drawn over the match";
        int rowTop = SCREEN_HEIGHT + 4;
        auto shortBox = ColorBox(window, CYAN, 0, rowTop, SCREEN_WIDTH, PLAY_CAPTION_ROW_HEIGHT);
        auto longBox =
            ColorBox(window, CYAN, 0, rowTop + 2 * PLAY_CAPTION_ROW_HEIGHT, SCREEN_WIDTH, PLAY_CAPTION_ROW_HEIGHT);
        auto emptyBox =
            ColorBox(window, CYAN, 0, rowTop + PLAY_CAPTION_ROW_HEIGHT, SCREEN_WIDTH, PLAY_CAPTION_ROW_HEIGHT);
        ASSERT_GE(shortBox[0], 0) << "no text in the first row";
        ASSERT_GE(longBox[0], 0) << "no text in the last row";
        EXPECT_EQ(emptyBox[0], -1) << "text in the row left empty";
        // The game's own message size: capitals 28 pixels high; the console's
        // text, which the captions had before, is about 12.
        EXPECT_GE(shortBox[3] - shortBox[1], 25);
        EXPECT_LT(longBox[2], SCREEN_WIDTH - 4) << "the long line runs out of the window";
        EXPECT_LT(longBox[3] - longBox[1], shortBox[3] - shortBox[1]) << "the long line was not made smaller";

        PLAY_Flip();
        for (int y = 0; y < SCREEN_HEIGHT; y += 13)
            for (int x = 0; x < SCREEN_WIDTH; x += 13)
                ASSERT_EQ(PixelRGB(window, x, y), PixelRGB(screen, x, y)) << x << "," << y;
        EXPECT_EQ(ColorBox(window, CYAN, 0, SCREEN_HEIGHT, SCREEN_WIDTH, PLAY_BAND_HEIGHT)[0], -1)
            << "the band was not cleared for the next frame";
    }
    MATCH_End();
    PLAY_CloseWindow();
}

// Every console variable and command the game registers is classified as
// changing the match (run at the same frame on both computers and recorded)
// or as this computer's own: a new one that is neither would otherwise be
// silently kept from every other computer and every replay.
TEST_F(MatchTest, EveryConsoleNameIsClassified)
{
    StartMatch();
    int names = 0;
    for (const cvar_t *v = cvars; v; v = v->next, names++) {
        bool recorded =
            std::any_of(std::begin(matchCvars), std::end(matchCvars), [&](const cvar_t *m) { return m == v; });
        EXPECT_EQ(MATCH_ClassOfName(v->name), recorded ? MATCH_NAME_SHARED : MATCH_NAME_LOCAL)
            << "console variable " << v->name;
    }
    for (const cmd_t *c = cmds; c; c = c->next, names++)
        EXPECT_NE(MATCH_ClassOfName(c->name), MATCH_NAME_UNLISTED) << "console command " << c->name;
    EXPECT_GT(names, MATCH_NUM_CVARS);
    EXPECT_EQ(MATCH_ClassOfName("nonsense"), MATCH_NAME_UNLISTED);
}

// A picture whose size changes the match must be in matchPictures, where
// two computers and a recording compare it: each other picture the game
// loads, at another size, leaves a scripted match the same byte for byte.
TEST_F(MatchTest, PicturesTheMatchMeasures)
{
    CopyData();
    ASSERT_EQ(Record("as-shipped.hkr", 600).find("failed"), std::string::npos);
    std::string shipped = ReadFile(dir + "/as-shipped.hkr");
    fs::path source = fs::path(HARKWIN_SOURCE_DIR) / "data";
    int tried = 0;
    for (const auto &entry : fs::directory_iterator(source)) {
        std::string name = entry.path().filename().string();
        std::string ext = entry.path().extension().string();
        bool measured = std::any_of(std::begin(matchPictures), std::end(matchPictures),
                                    [&](const matchPicture_t &p) { return p.inData && name == p.name; });
        if ((ext != ".bmp" && ext != ".jpg") || measured)
            continue;
        SCOPED_TRACE(name);
        tried++;
        fs::path copy = fs::path(dir) / "data" / name;
        SDL_Surface *other = SDL_CreateRGBSurface(SDL_SWSURFACE, 97, 41, 24, 0xFF0000, 0xFF00, 0xFF, 0);
        ASSERT_EQ(SDL_SaveBMP(other, copy.c_str()), 0);
        SDL_FreeSurface(other);
        std::string recording = name + ".hkr";
        ASSERT_EQ(Record(recording, 600).find("failed"), std::string::npos);
        EXPECT_TRUE(ReadFile(dir + "/" + recording) == shipped)
            << name << " changes the match: it belongs in matchPictures";
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
    }
    EXPECT_GT(tried, 20);
}
