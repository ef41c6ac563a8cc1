// Obstacles: random spawning at free places, damage by bullets and drawing.
// Also owns the spawn clock shared with the power-ups.
#include <cstdio>

#include "harkwin.h"

static constexpr Uint32 SPAWN_INTERVAL_MS = 1000;
// Once the clock has run out, a frame spawns when the draw modulo 20 is 10.
static constexpr int SPAWN_CHANCE = 20;
static constexpr int SPAWN_HIT = 10;
// Candidate adjustments: keep clear of the leftmost 100 pixels and of the
// right and lower edges, measured with a 64-pixel block.
static constexpr int LEFT_MARGIN = 100;
static constexpr int PLACEMENT_SIZE = 64;
static constexpr int PLACEMENT_BOTTOM = 500;
static constexpr int LAST_DAMAGE = 3;

obstacle_t obstacles[MAX_OBSTACLES];
SDL_Surface *obstacleSurfaces[8];
Uint32 lastSpawn;

void OBST_InitImages(void)
{
    Uint32 colorKey = COM_ColorKey();
    for (int kind = 0; kind < 2; kind++) {
        for (int damage = 0; damage < 4; damage++) {
            char path[64];
            snprintf(path, sizeof path, "data/obstacle%dpic%d.bmp", kind + 1, damage + 1);
            obstacleSurfaces[kind * 4 + damage] = COM_LoadSprite(path, colorKey);
        }
    }
}

void OBST_StartRound(void)
{
    lastSpawn = COM_GetTicks();
    for (obstacle_t &o : obstacles)
        o.active = 0;
}

void OBST_FreeImages(void)
{
    for (SDL_Surface *&surf : obstacleSurfaces)
        COM_FreeSurface(&surf);
}

// Every obstacle collides with the size of the intact first set's picture.
static SDL_Rect OBST_CollisionRect(int x, int y)
{
    return COM_MakeRect(x, y, COM_SurfaceWidth(obstacleSurfaces[0], OBST_FALLBACK_SIZE),
                        COM_SurfaceHeight(obstacleSurfaces[0], OBST_FALLBACK_SIZE));
}

static void OBST_DrawCandidate(SDL_Rect *candidate)
{
    candidate->x = static_cast<Sint16>(COM_Rand() % SCREEN_WIDTH);
    candidate->y = static_cast<Sint16>(COM_Rand() % SCREEN_HEIGHT);
    if (candidate->x < LEFT_MARGIN)
        candidate->x += LEFT_MARGIN;
    if (candidate->x + PLACEMENT_SIZE > SCREEN_WIDTH)
        candidate->x -= PLACEMENT_SIZE;
    if (candidate->y + PLACEMENT_SIZE > PLACEMENT_BOTTOM)
        candidate->y -= PLACEMENT_SIZE;
}

// Whether `rect` overlaps an active obstacle measured with `rect`'s own size
// (spawning tests a candidate place this way).
static int OBST_CollisionWithObstacle(SDL_Rect *rect)
{
    for (const obstacle_t &o : obstacles) {
        if (!o.active)
            continue;
        SDL_Rect obstRect = COM_MakeRect(o.x, o.y, rect->w, rect->h);
        if (COM_DetectCollision(&obstRect, rect))
            return 1;
    }
    return 0;
}

static int OBST_CandidateBlocked(SDL_Rect *candidate, SDL_Rect *p1, SDL_Rect *p2)
{
    return COM_DetectCollision(candidate, p1) || COM_DetectCollision(candidate, p2) ||
           OBST_CollisionWithObstacle(candidate);
}

void OBST_SpawnObstacles(void)
{
    if (COM_GetTicks() - lastSpawn <= SPAWN_INTERVAL_MS)
        return;
    if (COM_Rand() % SPAWN_CHANCE != SPAWN_HIT)
        return;

    SDL_Rect candidate = OBST_CollisionRect(0, 0);
    // Placement measures both players with player 1's undamaged picture.
    int pw = COM_SurfaceWidth(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    int ph = COM_SurfaceHeight(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    SDL_Rect p1 = COM_MakeRect(player1.x, player1.y, pw, ph);
    SDL_Rect p2 = COM_MakeRect(player2.x, player2.y, pw, ph);

    for (int tries = 0; tries < OBST_MAX_CANDIDATES; tries++) {
        OBST_DrawCandidate(&candidate);
        if (!OBST_CandidateBlocked(&candidate, &p1, &p2)) {
            OBST_SpawnObstacle(candidate.x, candidate.y);
            return;
        }
    }
    // No free place found: the attempt counts like one with a full table.
    lastSpawn = COM_GetTicks();
}

void OBST_SpawnObstacle(int x, int y)
{
    lastSpawn = COM_GetTicks();
    for (obstacle_t &o : obstacles) {
        if (o.active)
            continue;
        o.x = x;
        o.y = y;
        o.damage = 0;
        o.active = 1;
        o.kind = COM_Rand() % 2;
        return;
    }
}

int OBST_DetectCollisionWithObstacles(SDL_Rect *rect, int damage)
{
    for (obstacle_t &o : obstacles) {
        if (!o.active)
            continue;
        SDL_Rect obstRect = OBST_CollisionRect(o.x, o.y);
        if (!COM_DetectCollision(rect, &obstRect))
            continue;
        if (damage) {
            if (o.damage >= LAST_DAMAGE)
                o.active = 0;
            else
                o.damage++;
        }
        return 1;
    }
    return 0;
}

void OBST_DrawObstacles(void)
{
    for (const obstacle_t &o : obstacles) {
        if (o.active)
            COM_BlitAt(obstacleSurfaces[o.kind * 4 + o.damage], o.x, o.y);
    }
}
