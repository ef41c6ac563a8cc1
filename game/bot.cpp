// The bot: a timed cycle of four states that drives player 1.
#include <cstdlib>

#include "harkwin.h"

static constexpr Uint32 START_DELAY_MS = 500;
static constexpr int PATROL_LEFT = 50;
static constexpr int PATROL_RIGHT = 330;
static constexpr int PATROL_TOP = 10;
// A player's y never reaches this in the 600-pixel arena, so the downward
// patrol turns only by the distance rule.
static constexpr int PATROL_BOTTOM = 790;
static constexpr int MAX_ENEMY_DISTANCE = 200;

struct botStateInfo_t {
    Uint32 duration;
    int next;
};

// Indexed by state: how long it lasts and what follows it.
static const botStateInfo_t botStates[4] = {
    {250, BOT_STATE_MOVE},         // BOT_STATE_IDLE
    {500, BOT_STATE_IDLE},         // BOT_STATE_SHOOT
    {1000, BOT_STATE_MOVE_SHOOT},  // BOT_STATE_MOVE
    {3000, BOT_STATE_SHOOT},       // BOT_STATE_MOVE_SHOOT
};

player_t *botPlayer;
player_t *botEnemy;
int botState;
Uint32 stateStart;
Uint32 roundStart;
int botMovDirX;
int botMovDirY;

void BOT_Init(player_t *bot, player_t *enemy)
{
    botPlayer = bot;
    botEnemy = enemy;
    BOT_ChangeState(BOT_STATE_IDLE);
    roundStart = COM_GetTicks();
    botMovDirX = 0;
    botMovDirY = 0;
}

void BOT_ChangeState(int state)
{
    botState = state;
    stateStart = COM_GetTicks();
}

static void BOT_CheckForStateChange(Uint32 duration, int next)
{
    if (COM_GetTicks() - stateStart > duration)
        BOT_ChangeState(next);
}

void BOT_Update(void)
{
    if (COM_GetTicks() - roundStart <= START_DELAY_MS)
        return;
    if (botState < BOT_STATE_IDLE || botState > BOT_STATE_MOVE_SHOOT)
        return;

    // The state the frame began in acts, even if its time ran out just now.
    int acting = botState;
    BOT_CheckForStateChange(botStates[acting].duration, botStates[acting].next);
    if (acting == BOT_STATE_MOVE || acting == BOT_STATE_MOVE_SHOOT)
        BOT_Move();
    if (acting == BOT_STATE_SHOOT || acting == BOT_STATE_MOVE_SHOOT)
        COM_Shoot(botPlayer);
}

// An axis that turns steps at once in its new direction.  This keeps the
// vertical patrol going: a bot that has drifted more than 200 pixels from its
// enemy heads straight back into the band instead of flipping its direction
// every frame on the spot until the enemy comes closer.
static int BOT_VerticalStep(void)
{
    int distance = abs(botPlayer->y - botEnemy->y);
    int pastEdge = botMovDirY == 0 ? botPlayer->y < PATROL_TOP : botPlayer->y > PATROL_BOTTOM;
    if (distance > MAX_ENEMY_DISTANCE || pastEdge)
        botMovDirY = !botMovDirY;
    return botMovDirY ? 1 : -1;
}

static int BOT_HorizontalStep(void)
{
    int pastEdge = botMovDirX == 0 ? botPlayer->x <= PATROL_LEFT : botPlayer->x >= PATROL_RIGHT;
    if (pastEdge)
        botMovDirX = !botMovDirX;
    return botMovDirX ? 1 : -1;
}

void BOT_Move(void)
{
    int dy = BOT_VerticalStep();
    int dx = BOT_HorizontalStep();
    COM_Step(botPlayer, dx, dy);
}
