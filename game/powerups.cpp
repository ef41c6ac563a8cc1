// Power-ups: random spawning on the shared spawn clock, pickup by touch, and
// drawing.
#include "harkwin.h"

static constexpr Uint32 SPAWN_INTERVAL_MS = 1000;
// Once the clock has run out, a frame spawns when the draw modulo 50 is 25.
static constexpr int SPAWN_CHANCE = 50;
static constexpr int SPAWN_HIT = 25;

powerup_t powerups[MAX_POWERUPS];
static const char *const powerupImgFilenames[PU_NUM_TYPES] = {
    "data/health.bmp",
    "data/quad.bmp",
    "data/speed.bmp",
    "data/regen.bmp",
};
SDL_Surface *powerupSurfaces[PU_NUM_TYPES];

void PU_InitImages(void)
{
    Uint32 colorKey = COM_ColorKey();
    for (int type = 0; type < PU_NUM_TYPES; type++)
        powerupSurfaces[type] = COM_LoadSprite(powerupImgFilenames[type], colorKey);
}

void PU_StartRound(void)
{
    lastSpawn = COM_GetTicks();
    for (powerup_t &p : powerups)
        p.active = 0;
}

void PU_FreeImages(void)
{
    for (SDL_Surface *&surf : powerupSurfaces)
        COM_FreeSurface(&surf);
}

void PU_SpawnPowerups(void)
{
    if (COM_GetTicks() - lastSpawn <= SPAWN_INTERVAL_MS)
        return;
    if (COM_Rand() % SPAWN_CHANCE != SPAWN_HIT)
        return;
    int y = COM_Rand() % SCREEN_HEIGHT;
    int x = COM_Rand() % SCREEN_WIDTH;
    PU_SpawnPowerup(x, y);
    lastSpawn = COM_GetTicks();
}

void PU_SpawnPowerup(int x, int y)
{
    // Keep the pickup square on the screen; the left and top edges need no
    // correction since positions are never negative.
    if (x + PU_SIZE > SCREEN_WIDTH)
        x -= x + PU_SIZE - SCREEN_WIDTH;
    if (y + PU_SIZE > SCREEN_HEIGHT)
        y -= y + PU_SIZE - SCREEN_HEIGHT;

    for (powerup_t &p : powerups) {
        if (p.active)
            continue;
        p.x = x;
        p.y = y;
        p.active = 1;
        p.type = COM_Rand() % PU_NUM_TYPES;
        return;
    }
}

// Hands the power-up in `slot` to the player whose copy is given, if the
// player's box touches it.
static void PU_TryPickup(powerup_t *slot, SDL_Rect *square, player_t copy)
{
    SDL_Rect playerRect = COM_PlayerRect(copy);
    if (!COM_DetectCollision(square, &playerRect))
        return;
    copy.pickedPowerup = slot->type;
    COM_UpdatePlayerPowerups(copy);
    slot->active = 0;
}

void PU_UpdatePowerups(player_t p1, player_t p2)
{
    for (powerup_t &p : powerups) {
        if (!p.active)
            continue;
        SDL_Rect square = COM_MakeRect(p.x, p.y, PU_SIZE, PU_SIZE);
        // A power-up touching both players in one frame goes to both.
        PU_TryPickup(&p, &square, p1);
        PU_TryPickup(&p, &square, p2);
    }
}

void PU_DrawPowerups(void)
{
    for (const powerup_t &p : powerups) {
        if (p.active)
            COM_BlitAt(powerupSurfaces[p.type], p.x, p.y);
    }
}
