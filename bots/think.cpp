// The bots' decisions. Every level runs the same steps, each frame:
//  1. It sees the world as it was its reaction time ago (its own player it
//     knows as it is now: where it stands, its health, its reload).
//  2. From the enemy's last few positions it tells how the enemy moves and
//     guesses where it is now and where it will be when a shot arrives,
//     allowing for that motion as well as its level can.
//  3. It picks a place to be: a power-up worth the walk, else a line from
//     which its next shot meets the enemy, at the distance from the middle
//     it likes (the lowest level strolls about instead).
//  4. It plans its keys by trying each direction held for a few frames or
//     all the way, following the bullets it noticed flying at it frame by
//     frame, and takes the plan that is hit least and soonest, stands least
//     in the enemy's line of fire and ends nearest to the place it chose.
//  5. It fires when reloaded and its shot would meet the enemy it predicts,
//     aiming off by an error that it draws anew after each shot.
// Levels differ only in the numbers of their row of botLevels. All the
// arithmetic is on integers, so a bot decides the same on any computer.
#include <cstdlib>
#include <cstring>

#include "bots.h"

// ===========================================================================
// Levels
// ===========================================================================

struct botLevel_t {
    int reactionFrames;  // how late it sees the world
    int aimError;        // spread of its aim, in pixels (about one standard deviation)
    int leadPercent;     // how much of the enemy's motion it allows for
    int noticePercent;   // share of the bullets flying at it that it notices
    int horizon;         // frames it plans ahead; 0: it does not dodge
    int powerupReach;    // how far it walks for a power-up; 0: it does not
    int caution;         // cost of a frame in the enemy's line of fire
    int usesCover;       // whether an obstacle between them counts as cover
    int readsReload;     // whether it stands in line while the enemy reloads
    int gap;             // frames of a bullet's flight it keeps from the enemy
    int sureShot;        // pixels of the enemy inside its line it wants before it fires
    int spray;           // fires at anything near its line instead of aiming
};

// reaction, aim error, lead, notice, horizon, power-up reach, caution,
// cover, reload, gap, sure shot, spray
static constexpr botLevel_t botLevels[BOTS_MAX_LEVEL] = {
    // 1: a first game. Sees late, strolls about, fires at anything near its
    // line, never dodges, leaves power-ups alone and gets stuck behind
    // obstacles.
    {14, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    // 2: allows a little for the enemy's motion, notices most bullets and
    // steps aside, takes power-ups close by, keeps far back.
    {12, 14, 40, 80, 10, 150, 10, 0, 0, 20, -8, 0},
    // 3: allows for the enemy's motion, dodges nearly every bullet it sees,
    // goes for power-ups.
    {10, 12, 70, 90, 15, 300, 20, 0, 0, 18, 0, 0},
    // 4: leads well, keeps out of the enemy's line between its shots, counts
    // an obstacle between them as cover, comes closer.
    {8, 6, 90, 95, 20, 450, 60, 1, 0, 15, 10, 0},
    // 5: a practised player's reflexes and aim; notices every bullet, stands
    // in the enemy's line while the enemy reloads, keeps the distance at which
    // it can still dodge.
    {6, 3, 100, 100, 25, 600, 100, 1, 1, 14, 12, 0},
};

static constexpr int MAX_HORIZON = 25;

static constexpr int ENEMY_MOTION_SPAN = 3;

// A bot remembers the views it acts on and judges the enemy's motion by.
static constexpr bool BOTS_MemoryEnough(void)
{
    for (const botLevel_t &level : botLevels) {
        if (level.reactionFrames > BOTS_MAX_REACTION_FRAMES)
            return false;
    }
    return BOTS_MEMORY > BOTS_MAX_REACTION_FRAMES + ENEMY_MOTION_SPAN;
}
static_assert(BOTS_MemoryEnough(), "a bot remembers what it acts on");

static const botLevel_t &BOTS_Level(const bot_t *bot)
{
    return botLevels[bot->level - BOTS_MIN_LEVEL];
}

int BOTS_ParseLevel(const char *text, int *level)
{
    if (!text || text[0] < '0' + BOTS_MIN_LEVEL || text[0] > '0' + BOTS_MAX_LEVEL || text[1])
        return 0;
    *level = text[0] - '0';
    return 1;
}

int BOTS_ReactionFrames(int level)
{
    return botLevels[level - BOTS_MIN_LEVEL].reactionFrames;
}

// ===========================================================================
// The bot's own generator
// ===========================================================================

static Uint64 BOTS_Mix(Uint64 z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// SplitMix64, as the match's generator, on a state of the bot's own.
static Uint32 BOTS_Rand(bot_t *bot)
{
    bot->rand += 0x9e3779b97f4a7c15ULL;
    return static_cast<Uint32>(BOTS_Mix(bot->rand) >> 32);
}

// 0 to n - 1.
static int BOTS_RandBelow(bot_t *bot, int n)
{
    return n > 0 ? static_cast<int>(BOTS_Rand(bot) % static_cast<Uint32>(n)) : 0;
}

// About normal, with `spread` as its standard deviation: the sum of three
// even draws.
static int BOTS_RandSpread(bot_t *bot, int spread)
{
    int sum = 0;
    for (int i = 0; i < 3; i++)
        sum += BOTS_RandBelow(bot, 2 * spread + 1) - spread;
    return sum;
}

void BOTS_Init(bot_t *bot, int level, int side, Uint64 matchSeed)
{
    memset(bot, 0, sizeof *bot);
    bot->level = level;
    bot->side = side;
    // Each side its own sequence from the one seed.
    Uint64 salt = side == 0 ? 0x626f7431 : 0x626f7432;
    bot->rand = BOTS_Mix(matchSeed ^ salt);
    bot->attention = BOTS_Mix(bot->rand);
}

// ===========================================================================
// The world as the bot takes it
// ===========================================================================

// A bullet flying at the bot, as the bot expects it to go on: its x in
// `k` frames is x + v * k while k is at most lastFrame.
struct botThreat_t {
    int x;
    int y;
    int v;
    int lastFrame;
    int lethal;
};

// The bot's half in square cells, for finding a way round the obstacles.
static constexpr int WAY_CELL = 16;
static constexpr int WAY_COLS = SCREEN_WIDTH / 2 / WAY_CELL + 1;
static constexpr int WAY_ROWS = SCREEN_HEIGHT / WAY_CELL + 1;

// How many cells each place of the half lies from the goal on a way that
// keeps clear of the obstacles; -1 where the player cannot stand.
struct botWays_t {
    int mapped;  // 0 on open ground, where the way is straight
    int left;    // x of the first column
    int cols;
    int rows;
    Sint16 cells[WAY_ROWS][WAY_COLS];
};

struct botWorld_t {
    const botView_t *now;   // this frame: the bot's own player
    const botView_t *seen;  // its reaction time ago: everything else
    int step;               // pixels of one step of the bot's player
    int bulletSpeed;
    int enemyY;  // where it guesses the enemy is now
    int enemyV;  // and how far it moves a frame, in 1/16 pixels
    int quiet;   // frames in which no shot of the enemy's can reach it
    int numThreats;
    botThreat_t threats[MAX_BULLETS];
    botWays_t ways;
};

static int BOTS_Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static int BOTS_Overlap(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return ax + aw > bx && ax < bx + bw && ay + ah > by && ay < by + bh;
}

static const botView_t *BOTS_Remembered(const bot_t *bot, int framesAgo)
{
    if (framesAgo >= bot->numSeen || framesAgo >= BOTS_MEMORY)
        return nullptr;
    return &bot->seen[(bot->newest - framesAgo + BOTS_MEMORY) % BOTS_MEMORY];
}

static void BOTS_Remember(bot_t *bot, const botView_t *view)
{
    bot->newest = (bot->newest + 1) % BOTS_MEMORY;
    memcpy(&bot->seen[bot->newest], view, sizeof *view);
    if (bot->numSeen < BOTS_MEMORY)
        bot->numSeen++;
}

// Frames the game still makes the player wait before it can fire.
static int BOTS_ReloadFrames(const botView_t *v, const botFighter_t &f)
{
    Uint32 reload = static_cast<Uint32>(v->reloadTime);
    if (f.speed)
        reload >>= 2;
    Uint32 since = v->now - f.lastShotTime;
    if (since >= reload)
        return 0;
    return static_cast<int>((reload - since + FRAME_MIN_MS - 1) / FRAME_MIN_MS);
}

static int BOTS_TopY(const botView_t *v)
{
    return v->screenH - v->moveH - 1;
}

// The enemy's motion over the few frames before the bot saw it, in 1/16
// pixels a frame; 0 across a jump (a new round).
static int BOTS_EnemyMotion(const bot_t *bot, const botView_t *seen, int step)
{
    constexpr int SPAN = ENEMY_MOTION_SPAN;
    const botView_t *before = BOTS_Remembered(bot, BOTS_Level(bot).reactionFrames + SPAN);
    if (!before || !before->running)
        return 0;
    int moved = seen->enemy.y - before->enemy.y;
    if (abs(moved) > 2 * step * SPAN)
        return 0;
    return moved * 16 / SPAN;
}

// Whether the bot notices a bullet: decided for each bullet line and each
// couple of seconds, so that it keeps to what it noticed.
static int BOTS_Notices(const bot_t *bot, const botBullet_t &b, Uint32 now)
{
    int percent = BOTS_Level(bot).noticePercent;
    if (percent >= 100)
        return 1;
    Uint64 h = BOTS_Mix(bot->attention ^ (static_cast<Uint64>(b.y) << 32) ^ (now / 2000));
    return static_cast<int>(h % 100) < percent;
}

// The bullets it saw flying at it, carried on to now along their way.
static void BOTS_FollowThreats(const bot_t *bot, botWorld_t *w)
{
    const botView_t *seen = w->seen;
    int late = BOTS_Level(bot).reactionFrames;
    w->numThreats = 0;
    if (BOTS_Level(bot).horizon == 0 || !seen->collides)
        return;
    int toRight = bot->side == 1;
    for (int i = 0; i < seen->numBullets; i++) {
        const botBullet_t &b = seen->bullets[i];
        if ((b.movesRight != 0) != toRight || !BOTS_Notices(bot, b, w->now->now))
            continue;
        botThreat_t t{};
        t.v = toRight ? w->bulletSpeed : -w->bulletSpeed;
        t.x = b.x + t.v * late;
        t.y = b.y;
        t.lethal = b.quad || w->now->self.hits >= 2;
        t.lastFrame = MAX_HORIZON;
        for (int k = 0; k <= MAX_HORIZON; k++) {
            int x = t.x + t.v * k;
            if (x <= 0 || x >= seen->screenW) {
                t.lastFrame = k - 1;
                break;
            }
            int blocked = 0;
            for (int o = 0; o < seen->numObstacles && !blocked; o++)
                blocked = BOTS_Overlap(x, b.y, seen->bulletW, seen->bulletH, seen->obstacles[o].x, seen->obstacles[o].y,
                                       seen->obstacleW, seen->obstacleH);
            if (blocked) {
                t.lastFrame = k;
                break;
            }
        }
        if (t.lastFrame >= 0)
            w->threats[w->numThreats++] = t;
    }
}

// Frames a shot from x takes to reach the enemy's near edge.
static int BOTS_FlightFrames(const botWorld_t *w, int x)
{
    const botView_t *v = w->now;
    int from = v->side == 0 ? x + v->moveW : x;
    int to = v->side == 0 ? w->seen->enemy.x : w->seen->enemy.x + w->seen->enemy.w;
    int gap = abs(to - from);
    return w->bulletSpeed > 0 ? gap / w->bulletSpeed + 1 : MAX_HORIZON * 4;
}

static void BOTS_TakeWorld(const bot_t *bot, const botView_t *now, const botView_t *seen, botWorld_t *w)
{
    w->now = now;
    w->seen = seen;
    int speed = BOTS_Clamp(now->playerSpeed, 0, 100);
    w->step = now->self.speed ? 2 * speed : speed;
    w->bulletSpeed = BOTS_Clamp(now->bulletSpeed, 0, 1000);
    w->enemyV = BOTS_EnemyMotion(bot, seen, BOTS_Clamp(now->playerSpeed, 1, 100));
    int late = BOTS_Level(bot).reactionFrames;
    int guess = seen->enemy.y + w->enemyV * late * BOTS_Level(bot).leadPercent / 1600;
    w->enemyY = BOTS_Clamp(guess, 1, BOTS_TopY(now));
    BOTS_FollowThreats(bot, w);
    w->quiet = 0;
    if (BOTS_Level(bot).readsReload) {
        int readyIn = BOTS_ReloadFrames(seen, seen->enemy) - late;
        w->quiet = readyIn > 0 ? readyIn + BOTS_FlightFrames(w, now->self.x) : 0;
    }
}

// ===========================================================================
// Moving: the game's rule as the bot knows it
// ===========================================================================

static int BOTS_BlockedByObstacle(const botWorld_t *w, int x, int y)
{
    const botView_t *s = w->seen;
    for (int o = 0; o < s->numObstacles; o++) {
        if (BOTS_Overlap(x, y, w->now->moveW, w->now->moveH, s->obstacles[o].x, s->obstacles[o].y, s->obstacleW,
                         s->obstacleH))
            return 1;
    }
    return 0;
}

// One key's step: kept only inside the player's half, undone against an
// obstacle; the horizontal key acts before the vertical one.
static void BOTS_ModelStep(const botWorld_t *w, int *x, int *y, int sx, int sy)
{
    const botView_t *v = w->now;
    if (sx) {
        int left = v->side == 0 ? 0 : v->screenW / 2;
        int right = v->side == 0 ? v->screenW / 2 : v->screenW;
        int nx = *x + sx * w->step;
        int probe = nx + (sx > 0 ? v->moveW : 0);
        if (left < probe && probe < right && !BOTS_BlockedByObstacle(w, nx, *y))
            *x = nx;
    }
    if (sy) {
        int ny = *y + sy * w->step;
        int probe = ny + (sy > 0 ? v->moveH : 0);
        if (0 < probe && probe < v->screenH && !BOTS_BlockedByObstacle(w, *x, ny))
            *y = ny;
    }
}

static Uint8 BOTS_Keys(int sx, int sy)
{
    Uint8 keys = 0;
    if (sx < 0)
        keys |= MATCH_LEFT;
    if (sx > 0)
        keys |= MATCH_RIGHT;
    if (sy < 0)
        keys |= MATCH_UP;
    if (sy > 0)
        keys |= MATCH_DOWN;
    return keys;
}

// ===========================================================================
// Aiming
// ===========================================================================

// The y of a bullet fired by a player standing at y.
static int BOTS_ShotY(const botView_t *v, int y)
{
    return y + v->moveH / 2;
}

// Where the bot expects the enemy when a shot from x arrives.
static int BOTS_PredictEnemy(const bot_t *bot, const botWorld_t *w, int x)
{
    int ahead = w->enemyV * BOTS_FlightFrames(w, x) * BOTS_Level(bot).leadPercent / 1600;
    return BOTS_Clamp(w->enemyY + ahead, 1, BOTS_TopY(w->now));
}

// The line to stand on so that the shot meets the enemy in its middle.
static int BOTS_AimLine(const bot_t *bot, const botWorld_t *w, int x)
{
    const botView_t *v = w->now;
    int enemyMiddle = BOTS_PredictEnemy(bot, w, x) + w->seen->enemy.h / 2;
    int y = enemyMiddle - v->moveH / 2 - v->bulletH / 2 + bot->aimError;
    return BOTS_Clamp(y, 1, BOTS_TopY(v));
}

// Whether an obstacle stands in the horizontal strip of a bullet at y
// between the x's.
static int BOTS_LineBlocked(const botWorld_t *w, int y, int fromX, int toX)
{
    const botView_t *s = w->seen;
    int lo = fromX < toX ? fromX : toX;
    int hi = fromX < toX ? toX : fromX;
    for (int o = 0; o < s->numObstacles; o++) {
        const botItem_t &ob = s->obstacles[o];
        if (ob.x < hi && ob.x + s->obstacleW > lo && y + s->bulletH > ob.y && y < ob.y + s->obstacleH)
            return 1;
    }
    return 0;
}

// Whether a shot fired from (x, y) meets the enemy the bot predicts, with
// `sureShot` pixels of it to spare on either side.
static int BOTS_ShotMeets(const bot_t *bot, const botWorld_t *w, int x, int y)
{
    const botView_t *v = w->now;
    int shotY = BOTS_ShotY(v, y);
    int enemyY = BOTS_PredictEnemy(bot, w, x) + bot->aimError;
    int spare = BOTS_Level(bot).sureShot;
    int meets = shotY + v->bulletH > enemyY + spare && shotY < enemyY + w->seen->enemy.h - spare;
    int from = v->side == 0 ? x + v->moveW : x;
    return meets && !BOTS_LineBlocked(w, shotY, from, w->seen->enemy.x);
}

// Whether the enemy's shot could meet the bot standing at y, with nothing
// between them (for a level that counts cover).
static int BOTS_InEnemyLine(const bot_t *bot, const botWorld_t *w, int x, int y)
{
    const botView_t *v = w->now;
    int shotY = BOTS_ShotY(v, w->enemyY);
    if (!(shotY + v->bulletH > y && shotY < y + v->self.h))
        return 0;
    return !BOTS_Level(bot).usesCover || !BOTS_LineBlocked(w, shotY, w->seen->enemy.x, x);
}

// ===========================================================================
// Where to be
// ===========================================================================

struct botGoal_t {
    int x;
    int y;
    int weight;  // how much ending far from it costs, per pixel
};

// What a power-up of `type` is worth to the bot now.
static int BOTS_PowerupValue(const botFighter_t &self, int type)
{
    switch (type) {
    case PU_HEALTH:
        return self.hits * 40;
    case PU_QUAD:
        return 100;
    case PU_SPEED:
        return 50;
    case PU_REGEN:
        return self.hits > 0 ? 40 : 10;
    default:
        return 0;
    }
}

// The place from which the bot's box covers the power-up's middle, kept
// inside its half.
static void BOTS_PowerupSpot(const botWorld_t *w, const botItem_t &p, int *x, int *y)
{
    const botView_t *v = w->now;
    int left = v->side == 0 ? 1 : v->screenW / 2 + 1;
    int right = v->side == 0 ? v->screenW / 2 - v->moveW - 1 : v->screenW - v->moveW - 1;
    *x = BOTS_Clamp(p.x + PU_SIZE / 2 - v->moveW / 2, left, right);
    *y = BOTS_Clamp(p.y + PU_SIZE / 2 - v->moveH / 2, 1, BOTS_TopY(v));
}

// The best power-up in reach that the bot's box can touch; 0 if none is
// worth the walk.
static int BOTS_ChoosePowerup(const bot_t *bot, const botWorld_t *w, botGoal_t *goal)
{
    const botView_t *v = w->now;
    int reach = BOTS_Level(bot).powerupReach;
    int best = 0;
    for (int i = 0; i < w->seen->numPowerups && reach > 0; i++) {
        const botItem_t &p = w->seen->powerups[i];
        int x, y;
        BOTS_PowerupSpot(w, p, &x, &y);
        if (!BOTS_Overlap(x, y, v->self.w, v->self.h, p.x, p.y, PU_SIZE, PU_SIZE) || BOTS_BlockedByObstacle(w, x, y))
            continue;
        int walk = abs(x - v->self.x) + abs(y - v->self.y);
        int worth = BOTS_PowerupValue(v->self, p.kind) * 4 - walk * 100 / reach;
        if (walk <= reach && worth > best) {
            best = worth;
            goal->x = x;
            goal->y = y;
        }
    }
    return best > 0;
}

// x kept to where the player can stand in the bot's half.
static int BOTS_InHalf(const botView_t *v, int x)
{
    int middle = v->screenW / 2;
    int left = v->side == 0 ? 1 : middle + 1;
    int right = v->side == 0 ? middle - v->moveW - 1 : v->screenW - v->moveW - 1;
    return BOTS_Clamp(x, left, right);
}

// The x from which the bot's shots fly `frames` frames to the enemy's near
// edge, and the enemy's to it.
static int BOTS_GapX(const botWorld_t *w, int frames)
{
    const botView_t *v = w->now;
    const botFighter_t &e = w->seen->enemy;
    int gap = frames * w->bulletSpeed;
    return BOTS_InHalf(v, v->side == 0 ? e.x - gap - v->moveW : e.x + e.w + gap);
}

// The lowest level strolls to a place now and then: near the enemy's line
// half the time.
static void BOTS_Wander(bot_t *bot, const botWorld_t *w, botGoal_t *goal)
{
    const botView_t *v = w->now;
    if (v->now - bot->wanderUntil < 0x80000000u) {
        int middle = v->screenW / 2;
        bot->wanderX = BOTS_InHalf(v, (v->side == 0 ? 0 : middle) + BOTS_RandBelow(bot, middle));
        if (BOTS_RandBelow(bot, 2))
            bot->wanderY = BOTS_Clamp(w->enemyY + BOTS_RandSpread(bot, BOTS_Level(bot).aimError), 1, BOTS_TopY(v));
        else
            bot->wanderY = 1 + BOTS_RandBelow(bot, BOTS_TopY(v));
        bot->wanderUntil = v->now + 1000 + static_cast<Uint32>(BOTS_RandBelow(bot, 2000));
    }
    goal->x = bot->wanderX;
    goal->y = bot->wanderY;
    goal->weight = 10;
}

static void BOTS_ChooseGoal(bot_t *bot, const botWorld_t *w, int powerups, botGoal_t *goal)
{
    const botView_t *v = w->now;
    if (BOTS_Level(bot).spray) {
        BOTS_Wander(bot, w, goal);
        return;
    }
    if (powerups && BOTS_ChoosePowerup(bot, w, goal)) {
        goal->weight = 10;
        return;
    }
    int gap = BOTS_Level(bot).gap;
    if (v->self.quad)
        gap /= 3;
    else if (w->seen->enemy.quad)
        gap = v->screenW;
    goal->x = BOTS_GapX(w, gap);
    goal->y = BOTS_AimLine(bot, w, goal->x);
    // Far from its next shot the line matters less than keeping out of the
    // enemy's.
    goal->weight = BOTS_ReloadFrames(v, v->self) <= 3 ? 10 : 3;
}

// ===========================================================================
// Finding a way round obstacles
// ===========================================================================

static constexpr int BOTS_WALLED_OFF = SCREEN_WIDTH + SCREEN_HEIGHT;

static void BOTS_WayCell(const botWays_t *ways, int x, int y, int *col, int *row)
{
    *col = BOTS_Clamp((x - ways->left) / WAY_CELL, 0, ways->cols - 1);
    *row = BOTS_Clamp(y / WAY_CELL, 0, ways->rows - 1);
}

// Counts, from the goal outwards, the cells to each place the player can
// stand on, a step in any of eight directions being one.
static void BOTS_MapWays(const botWorld_t *w, const botGoal_t &goal, botWays_t *ways)
{
    const botView_t *v = w->now;
    const botView_t *s = w->seen;
    ways->left = v->side == 0 ? 0 : v->screenW / 2;
    ways->cols = BOTS_Clamp(v->screenW / 2 / WAY_CELL + 1, 1, WAY_COLS);
    ways->rows = BOTS_Clamp(v->screenH / WAY_CELL + 1, 1, WAY_ROWS);
    constexpr Sint16 UNKNOWN = 0x7fff;
    for (int r = 0; r < ways->rows; r++) {
        for (int c = 0; c < ways->cols; c++)
            ways->cells[r][c] = UNKNOWN;
    }
    // Where the player's box would overlap an obstacle, it cannot stand.
    for (int o = 0; o < s->numObstacles; o++) {
        const botItem_t &ob = s->obstacles[o];
        int c0, r0, c1, r1;
        BOTS_WayCell(ways, ob.x - v->moveW + WAY_CELL, ob.y - v->moveH + WAY_CELL, &c0, &r0);
        BOTS_WayCell(ways, ob.x + s->obstacleW - 1, ob.y + s->obstacleH - 1, &c1, &r1);
        for (int r = r0; r <= r1; r++) {
            for (int c = c0; c <= c1; c++) {
                if (BOTS_BlockedByObstacle(w, ways->left + c * WAY_CELL, r * WAY_CELL))
                    ways->cells[r][c] = -1;
            }
        }
    }
    static_assert(WAY_ROWS * WAY_COLS < 0x7fff, "cell numbers fit");
    Sint16 queue[WAY_ROWS * WAY_COLS];
    int head = 0, tail = 0, col, row;
    BOTS_WayCell(ways, goal.x, goal.y, &col, &row);
    ways->cells[row][col] = 0;
    queue[tail++] = static_cast<Sint16>(row * WAY_COLS + col);
    while (head < tail) {
        int r = queue[head] / WAY_COLS, c = queue[head] % WAY_COLS;
        head++;
        for (int dr = -1; dr <= 1; dr++) {
            for (int dc = -1; dc <= 1; dc++) {
                int nr = r + dr, nc = c + dc;
                if (nr < 0 || nr >= ways->rows || nc < 0 || nc >= ways->cols || ways->cells[nr][nc] != UNKNOWN)
                    continue;
                ways->cells[nr][nc] = static_cast<Sint16>(ways->cells[r][c] + 1);
                queue[tail++] = static_cast<Sint16>(nr * WAY_COLS + nc);
            }
        }
    }
}

// How much longer than the straight way the way from (x, y) to the goal is,
// in pixels; BOTS_WALLED_OFF for a place from which there is none.
static int BOTS_Detour(const botWays_t *ways, int x, int y, const botGoal_t &goal)
{
    if (!ways->mapped)
        return 0;
    int col, row, best = -1;
    BOTS_WayCell(ways, x, y, &col, &row);
    // A place at the edge of an obstacle may lie in a cell where the player
    // cannot stand: the nearest cell it can stand on counts.
    for (int r = row - 1; r <= row + 1; r++) {
        for (int c = col - 1; c <= col + 1; c++) {
            if (r < 0 || r >= ways->rows || c < 0 || c >= ways->cols || ways->cells[r][c] < 0)
                continue;
            int n = ways->cells[r][c] + (r != row || c != col);
            if (best < 0 || n < best)
                best = n;
        }
    }
    if (best < 0 || best == 0x7fff)
        return BOTS_WALLED_OFF;
    int straight = (abs(x - goal.x) > abs(y - goal.y) ? abs(x - goal.x) : abs(y - goal.y)) / WAY_CELL;
    return best > straight ? (best - straight) * WAY_CELL : 0;
}

// Whether an obstacle stands anywhere between the bot's box and the goal's.
static int BOTS_ObstacleOnTheWay(const botWorld_t *w, const botGoal_t &goal)
{
    const botView_t *v = w->now;
    const botView_t *s = w->seen;
    int x0 = v->self.x < goal.x ? v->self.x : goal.x, x1 = v->self.x < goal.x ? goal.x : v->self.x;
    int y0 = v->self.y < goal.y ? v->self.y : goal.y, y1 = v->self.y < goal.y ? goal.y : v->self.y;
    for (int o = 0; o < s->numObstacles; o++) {
        if (BOTS_Overlap(x0, y0, x1 - x0 + v->moveW, y1 - y0 + v->moveH, s->obstacles[o].x, s->obstacles[o].y,
                         s->obstacleW, s->obstacleH))
            return 1;
    }
    return 0;
}

// The ways to the goal, for a level that finds them, where an obstacle is in
// the way; a power-up it cannot get to it leaves for the line it fires along.
static void BOTS_FindWays(bot_t *bot, botWorld_t *w, botGoal_t *goal)
{
    const botFighter_t &self = w->now->self;
    w->ways.mapped = BOTS_Level(bot).horizon > 0 && BOTS_ObstacleOnTheWay(w, *goal);
    if (!w->ways.mapped)
        return;
    BOTS_MapWays(w, *goal, &w->ways);
    if (BOTS_Detour(&w->ways, self.x, self.y, *goal) == BOTS_WALLED_OFF) {
        BOTS_ChooseGoal(bot, w, 0, goal);
        w->ways.mapped = BOTS_ObstacleOnTheWay(w, *goal);
        if (w->ways.mapped)
            BOTS_MapWays(w, *goal, &w->ways);
    }
}

// ===========================================================================
// Planning the keys
// ===========================================================================

struct botPlan_t {
    int sx;
    int sy;
    int hold;  // frames the keys are held, then released
};

static constexpr int HIT_COST = 100000;

// What following `plan` for the bot's horizon costs: hits by the noticed
// bullets (a killing one dearer, an early one dearer), frames in the
// enemy's line, and the distance left to the goal.
static int BOTS_PlanCost(const bot_t *bot, const botWorld_t *w, const botPlan_t &plan, const botGoal_t &goal)
{
    const botView_t *v = w->now;
    int horizon = BOTS_Level(bot).horizon > 0 ? BOTS_Level(bot).horizon : 1;
    int x = v->self.x, y = v->self.y;
    int cost = 0;
    Uint32 hit[(MAX_BULLETS + 31) / 32] = {};
    // With its shot ready the bot stands in the line it fires along.
    int cautious = BOTS_Level(bot).caution && BOTS_ReloadFrames(v, v->self) > 2;
    for (int k = 1; k <= horizon; k++) {
        if (k <= plan.hold)
            BOTS_ModelStep(w, &x, &y, plan.sx, plan.sy);
        for (int i = 0; i < w->numThreats; i++) {
            const botThreat_t &t = w->threats[i];
            if (k > t.lastFrame || (hit[i / 32] >> (i % 32) & 1))
                continue;
            if (BOTS_Overlap(t.x + t.v * k, t.y, v->bulletW, v->bulletH, x, y, v->self.w, v->self.h)) {
                hit[i / 32] |= 1u << (i % 32);
                cost += HIT_COST / 100 * (t.lethal ? 4 : 1) * (2 * horizon + 1 - k);
            }
        }
        if (cautious && k > w->quiet && BOTS_InEnemyLine(bot, w, x, y))
            cost += BOTS_Level(bot).caution;
    }
    return cost + goal.weight * (abs(x - goal.x) + abs(y - goal.y) + BOTS_Detour(&w->ways, x, y, goal));
}

static botPlan_t BOTS_Plan(const bot_t *bot, const botWorld_t *w, const botGoal_t &goal)
{
    static const int holds[] = {1, 3, 6, MAX_HORIZON};
    botPlan_t best = {0, 0, 0};
    int bestCost = BOTS_PlanCost(bot, w, best, goal);
    for (int sx = -1; sx <= 1; sx++) {
        for (int sy = -1; sy <= 1; sy++) {
            for (int hold : holds) {
                botPlan_t plan = {sx, sy, hold};
                if (!sx && !sy)
                    continue;
                int cost = BOTS_PlanCost(bot, w, plan, goal);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = plan;
                }
            }
        }
    }
    return best;
}

// ===========================================================================
// Firing
// ===========================================================================

static void BOTS_DrawAimError(bot_t *bot, Uint32 now)
{
    bot->aimError = BOTS_RandSpread(bot, BOTS_Level(bot).aimError);
    bot->aimErrorDrawn = now;
}

// Whether the bot fires this frame, standing at (x, y) after its step.
static int BOTS_Fires(bot_t *bot, const botWorld_t *w, int x, int y)
{
    const botView_t *v = w->now;
    if (BOTS_ReloadFrames(v, v->self) > 0)
        return 0;
    int fires;
    if (BOTS_Level(bot).spray)
        fires = abs(y - w->seen->enemy.y) < 80 && BOTS_RandBelow(bot, 2);
    else
        fires = BOTS_ShotMeets(bot, w, x, y);
    if (fires || v->now - bot->aimErrorDrawn > 2000)
        BOTS_DrawAimError(bot, v->now);
    return fires;
}

// ===========================================================================
// A frame
// ===========================================================================

void BOTS_Think(bot_t *bot, const botView_t *view, playerInput_t *in)
{
    memset(in, 0, sizeof *in);
    BOTS_Remember(bot, view);
    const botView_t *seen = BOTS_Remembered(bot, BOTS_Level(bot).reactionFrames);
    if (!seen || !seen->running || !view->running)
        return;

    botWorld_t world;
    BOTS_TakeWorld(bot, view, seen, &world);
    botGoal_t goal;
    BOTS_ChooseGoal(bot, &world, 1, &goal);
    BOTS_FindWays(bot, &world, &goal);
    botPlan_t plan = BOTS_Plan(bot, &world, goal);

    int x = view->self.x, y = view->self.y;
    BOTS_ModelStep(&world, &x, &y, plan.sx, plan.sy);
    in->keys = BOTS_Keys(plan.sx, plan.sy);
    if (BOTS_Fires(bot, &world, x, y))
        in->keys |= MATCH_FIRE;
}
