// What a player sees: the one place where the bots read the game's state.
// Only what shows on the screen or in the console goes into a view; the
// match's generator, the spawn clock, the classic bot's state and the
// contents of free pool slots stay out.
#include <cstring>

#include "bots.h"

static void BOTS_SeeFighter(const player_t &p, botFighter_t *f)
{
    SDL_Rect box = COM_PlayerRect(p);
    f->x = p.x;
    f->y = p.y;
    f->w = box.w;
    f->h = box.h;
    f->hits = p.hits;
    f->dead = p.dead;
    f->quad = p.quad;
    f->speed = p.speed;
    f->regen = p.regen;
    f->lastShotTime = static_cast<Uint32>(p.lastShotTime);
}

static void BOTS_SeeSizes(botView_t *v)
{
    v->moveW = COM_SurfaceWidth(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    v->moveH = COM_SurfaceHeight(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    v->bulletW = COM_SurfaceWidth(bulletSurf, COM_FALLBACK_BULLET_W);
    v->bulletH = COM_SurfaceHeight(bulletSurf, COM_FALLBACK_BULLET_H);
    v->obstacleW = COM_SurfaceWidth(obstacleSurfaces[0], OBST_FALLBACK_SIZE);
    v->obstacleH = COM_SurfaceHeight(obstacleSurfaces[0], OBST_FALLBACK_SIZE);
    v->screenW = screen ? screen->w : SCREEN_WIDTH;
    v->screenH = screen ? screen->h : SCREEN_HEIGHT;
}

static void BOTS_SeeItems(botView_t *v)
{
    for (const bullet_t &b : bullets) {
        if (b.active)
            v->bullets[v->numBullets++] = botBullet_t{b.x, b.y, b.movesRight, b.quad};
    }
    for (const powerup_t &p : powerups) {
        if (p.active)
            v->powerups[v->numPowerups++] = botItem_t{p.x, p.y, p.type};
    }
    for (const obstacle_t &o : obstacles) {
        if (o.active)
            v->obstacles[v->numObstacles++] = botItem_t{o.x, o.y, o.damage};
    }
}

void BOTS_See(int side, botView_t *view)
{
    memset(view, 0, sizeof *view);
    view->now = COM_GetTicks();
    view->running = curState == STATE_GAME && !roundEnd;
    view->side = side;
    view->collides = !noCollisionDetection.value;
    BOTS_SeeFighter(side == 0 ? player1 : player2, &view->self);
    BOTS_SeeFighter(side == 0 ? player2 : player1, &view->enemy);
    view->playerSpeed = playerSpeed.value;
    view->bulletSpeed = bulletSpeed.value;
    view->reloadTime = reloadTime.value;
    BOTS_SeeSizes(view);
    BOTS_SeeItems(view);
}
