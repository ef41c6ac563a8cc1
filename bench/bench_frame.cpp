// The work of one frame (COM_Input + COM_Update + COM_Draw, without the
// flip and the frame wait) on the dummy drivers, for a typical match and for
// the heaviest frames the rules allow; the full-screen background blit that
// every match frame starts with; and a new round.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"

// Everything a frame may change, saved once a scene is set up and put back
// before every timed frame so each one does the same work.
struct scene_t {
    player_t p1, p2;
    bullet_t bullets[MAX_BULLETS];
    powerup_t powerups[MAX_POWERUPS];
    obstacle_t obstacles[MAX_OBSTACLES];
    int roundEnd;
    Uint32 roundEndTime;
    int consoleActive, fadingIn, fadingOut, yStart, bgRectY;
    char line[CON_LINE_LEN];
    Uint32 lineUsed;
    char oldLines[CON_HISTORY_ROWS][CON_LINE_LEN];
    int oldLinesUsed;
};

static void SaveScene(scene_t *s)
{
    s->p1 = player1;
    s->p2 = player2;
    memcpy(s->bullets, bullets, sizeof bullets);
    memcpy(s->powerups, powerups, sizeof powerups);
    memcpy(s->obstacles, obstacles, sizeof obstacles);
    s->roundEnd = roundEnd;
    s->roundEndTime = roundEndTime;
    s->consoleActive = consoleActive;
    s->fadingIn = fadingIn;
    s->fadingOut = fadingOut;
    s->yStart = yStart;
    s->bgRectY = bgRectY;
    memcpy(s->line, line, sizeof line);
    s->lineUsed = lineUsed;
    memcpy(s->oldLines, oldLines, sizeof oldLines);
    s->oldLinesUsed = oldLinesUsed;
}

static void RestoreScene(const scene_t &s)
{
    player1 = s.p1;
    player2 = s.p2;
    memcpy(bullets, s.bullets, sizeof bullets);
    memcpy(powerups, s.powerups, sizeof powerups);
    memcpy(obstacles, s.obstacles, sizeof obstacles);
    roundEnd = s.roundEnd;
    roundEndTime = s.roundEndTime;
    consoleActive = s.consoleActive;
    fadingIn = s.fadingIn;
    fadingOut = s.fadingOut;
    yStart = s.yStart;
    bgRectY = s.bgRectY;
    bgRect.h = static_cast<Uint16>(bgRectY);
    memcpy(line, s.line, sizeof line);
    lineUsed = s.lineUsed;
    memcpy(oldLines, s.oldLines, sizeof oldLines);
    oldLinesUsed = s.oldLinesUsed;
}

// A fresh round: both players alive at their start places, the arena empty,
// the console closed.
static void NewEmptyScene(void)
{
    COM_NewRound();
    CON_Clear();
    CON_ClearLine();
    consoleActive = fadingIn = fadingOut = 0;
    yStart = -470;
    bgRectY = 14;
    for (bullet_t &b : bullets)
        b.active = 0;
    for (powerup_t &p : powerups)
        p.active = 0;
    for (obstacle_t &o : obstacles)
        o.active = 0;
}

static void PlaceBullet(int slot, int x, int y, int movesRight)
{
    bullets[slot] = bullet_t{x, y, movesRight, 0, 1};
}

static void PlacePowerup(int slot, int type, int x, int y)
{
    powerups[slot] = powerup_t{type, x, y, 1};
}

static void PlaceObstacle(int slot, int x, int y, int kind, int damage)
{
    obstacles[slot] = obstacle_t{x, y, kind, damage, 1};
}

static void GiveAllOverlays(player_t *p)
{
    p->quad = p->speed = p->regen = 1;
    p->quadStart = p->speedStart = p->regenStart = p->lastRegenTick = static_cast<int>(BENCH_NOW);
}

static void KillPlayer(player_t *p)
{
    p->hits = 3;
    p->dead = 1;
}

// A normal moment of a match: two players, a few bullets in flight each way,
// some power-ups and obstacles, nothing touching anything.
static void SetUpTypicalScene(void)
{
    NewEmptyScene();
    PlaceBullet(0, 200, 100, 1);
    PlaceBullet(1, 400, 220, 1);
    PlaceBullet(2, 600, 340, 0);
    PlaceBullet(3, 500, 460, 0);
    for (int i = 0; i < 6; i++)
        PlacePowerup(i, i % PU_NUM_TYPES, 120 + 100 * i, 150 + 50 * (i % 3));
    PlaceObstacle(0, 250, 520, 0, 0);
    PlaceObstacle(1, 450, 520, 1, 2);
    PlaceObstacle(2, 650, 520, 0, 1);
}

// 128 bullets to the right in the upper rows and 128 to the left in the lower
// rows, so no two meet; obstacles along the bottom edge, out of their way.
static void PlaceFullBulletPool(void)
{
    for (int i = 0; i < MAX_BULLETS; i++) {
        int movesRight = i < MAX_BULLETS / 2 ? 1 : 0;
        int k = i % (MAX_BULLETS / 2);
        PlaceBullet(i, 100 + 70 * (k % 8), (movesRight ? 100 : 300) + 12 * (k / 8), movesRight);
    }
}

static void PlaceFullArena(void)
{
    PlaceFullBulletPool();
    for (int i = 0; i < MAX_POWERUPS; i++)
        PlacePowerup(i, i % PU_NUM_TYPES, 100 + 60 * (i % 10), 80 + 40 * (i / 10));
    for (int i = 0; i < MAX_OBSTACLES; i++)
        PlaceObstacle(i, 100 + 140 * i, 530, i % 2, i % 4);
}

// Text that fills a whole row: words of letters and digits, no trailing space.
static void FillRow(char *row, int seed)
{
    static const char words[] = "Harkwin console row 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ ";
    for (int i = 0; i < CON_LINE_LEN; i++)
        row[i] = words[(i + seed) % (sizeof words - 1)];
    if (row[CON_LINE_LEN - 1] == ' ')
        row[CON_LINE_LEN - 1] = '.';
}

static void OpenFullConsole(void)
{
    for (int r = 0; r < CON_HISTORY_ROWS; r++)
        FillRow(oldLines[r], 7 * r);
    oldLinesUsed = CON_HISTORY_ROWS;
    FillRow(line, 3);
    lineUsed = CON_LINE_LEN;
    consoleActive = 1;
    fadingIn = fadingOut = 0;
    yStart = 0;
    bgRectY = 308;
}

// Everything drawn at once: a full bullet pool, 100 power-ups, 5 obstacles,
// both players dead under all three overlays with both result texts, and the
// open console with 15 full rows and a full input line.  The open console
// holds the match still, so this frame's work is all drawing.
static void SetUpHeaviestDrawScene(void)
{
    NewEmptyScene();
    PlaceFullArena();
    GiveAllOverlays(&player1);
    GiveAllOverlays(&player2);
    KillPlayer(&player1);
    KillPlayer(&player2);
    roundEnd = 1;
    roundEndTime = BENCH_NOW;
    OpenFullConsole();
}

// The heaviest frame of a running round: the full pool of bullets moving and
// each tested against the other 255, 100 power-ups against both players,
// 5 obstacles, both players alive under all three overlays.
static void SetUpHeaviestUpdateScene(void)
{
    NewEmptyScene();
    PlaceFullArena();
    GiveAllOverlays(&player1);
    GiveAllOverlays(&player2);
}

static void RunFrame(void)
{
    COM_Input();
    COM_Update();
    COM_Draw();
}

static void TimeFrames(benchmark::State &state, void (*setUp)(void))
{
    setUp();
    scene_t scene;
    SaveScene(&scene);
    for (auto _ : state) {
        state.PauseTiming();
        RestoreScene(scene);
        state.ResumeTiming();
        RunFrame();
    }
    RestoreScene(scene);
}

static void BM_BackgroundBlit(benchmark::State &state)
{
    NewEmptyScene();
    for (auto _ : state)
        COM_BlitAt(backgroundSurf, 0, 0);
}

static void BM_TypicalFrame(benchmark::State &state)
{
    TimeFrames(state, SetUpTypicalScene);
}

static void BM_HeaviestDrawFrame(benchmark::State &state)
{
    TimeFrames(state, SetUpHeaviestDrawScene);
}

static void BM_HeaviestUpdateFrame(benchmark::State &state)
{
    TimeFrames(state, SetUpHeaviestUpdateScene);
}

static void BM_NewRound(benchmark::State &state)
{
    NewEmptyScene();
    for (auto _ : state)
        COM_NewRound();
}

BENCHMARK(BM_BackgroundBlit)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Apply(FifteenRuns);
BENCHMARK(BM_TypicalFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Apply(FifteenRuns);
BENCHMARK(BM_HeaviestDrawFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Apply(FifteenRuns);
BENCHMARK(BM_HeaviestUpdateFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Apply(FifteenRuns);
BENCHMARK(BM_NewRound)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Apply(FifteenRuns);

int main(int argc, char **argv)
{
    return RunBenchmarks(argc, argv, "dummy");
}
