#include "match_script.h"

#include <cstring>

namespace {

struct scriptedLine_t {
    Uint32 frame;
    const char *text;
};

const scriptedLine_t scriptedLines[] = {
    {300, "playerSpeed 8"},  {420, "playerSpeed 4"},  {600, "cheats 1"},        {610, "giveAll"},
    {720, "reloadTime 200"}, {900, "roundrestart"},   {1200, "bulletSpeed 30"}, {1500, "god"},
    {1600, "god"},           {2000, "noObstacles 1"}, {2100, "noObstacles 0"},
};

constexpr Uint32 PAUSE_FROM = 700;
constexpr Uint32 PAUSE_TO = 760;

int ActivePowerups(void)
{
    int n = 0;
    for (const powerup_t &p : powerups)
        n += p.active;
    return n;
}

// Obstacles that were standing in `before` and have since been hit.
int ObstaclesHitSince(const obstacle_t (&before)[MAX_OBSTACLES])
{
    int n = 0;
    for (int i = 0; i < MAX_OBSTACLES; i++)
        n += before[i].active && (!obstacles[i].active || obstacles[i].damage > before[i].damage);
    return n;
}

int Effects(const player_t &p)
{
    return p.quad + p.speed + p.regen;
}

}  // namespace

void ScriptedInput(Uint32 frame, frameInput_t *in)
{
    memset(in, 0, sizeof *in);
    playerInput_t &p1 = in->players[0];
    playerInput_t &p2 = in->players[1];

    // Player 2 keeps to the bot's line of fire and fires all the time.
    if (player2.y + 4 < player1.y)
        p2.keys |= MATCH_DOWN;
    else if (player2.y > player1.y + 4)
        p2.keys |= MATCH_UP;
    p2.keys |= MATCH_FIRE;
    // Sideways now and then, over the power-ups in its half.
    Uint32 phase = frame % 150;
    if (phase < 30)
        p2.keys |= MATCH_LEFT;
    else if (phase < 60)
        p2.keys |= MATCH_RIGHT;
    // The mouse: a quick motion to the right, then a still one; clicks.
    if (frame % 50 == 0) {
        p2.mouse[p2.numMouse++] = mouseEvent_t{0, 30, 0};
        p2.mouse[p2.numMouse++] = mouseEvent_t{0, 0, 0};
    }
    if (frame % 40 == 20)
        p2.mouse[p2.numMouse++] = mouseEvent_t{1, 0, 0};
    // The first joystick pushed up for a while.
    if (frame >= 1000 && frame < 1040)
        p2.stickY = -20000;

    for (const scriptedLine_t &l : scriptedLines) {
        if (l.frame == frame)
            snprintf(p1.lines[p1.numLines++], sizeof p1.lines[0], "%s", l.text);
    }
    p1.paused = frame >= PAUSE_FROM && frame < PAUSE_TO;
}

int RecordScriptedMatch(const char *path, Uint64 seed, Uint32 frames, scriptStats_t *stats)
{
    static const char *const switches[] = {"-windowed", "-nosound", "-usebot"};
    memset(stats, 0, sizeof *stats);
    if (!MATCH_Start(seed, MATCH_TICK_BASE, switches, 3))
        return 0;
    matchSetup_t setup;
    MATCH_TakeSetup(&setup);
    recWriter_t w;
    char error[300];
    if (!REC_Create(&w, path, &setup, error, sizeof error))
        return 0;
    for (Uint32 f = 0; f < frames; f++) {
        frameInput_t in;
        ScriptedInput(f, &in);
        int wasRoundEnd = roundEnd, powerupsBefore = ActivePowerups();
        int effectsBefore = Effects(player1) + Effects(player2);
        obstacle_t obstaclesBefore[MAX_OBSTACLES];
        memcpy(obstaclesBefore, obstacles, sizeof obstacles);
        MATCH_Step(&in, 0);
        if (!REC_WriteFrame(&w, &in, MATCH_Checksum()))
            return 0;
        // Frames that start a new round clear the arena: they count nothing.
        bool sameRound = !wasRoundEnd && in.players[0].numLines == 0;
        stats->roundsEnded += roundEnd && !wasRoundEnd;
        stats->powerupsTaken +=
            sameRound && ActivePowerups() < powerupsBefore && Effects(player1) + Effects(player2) > effectsBefore;
        stats->obstaclesHit += sameRound ? ObstaclesHitSince(obstaclesBefore) : 0;
        stats->linesRun += in.players[0].numLines;
        stats->pausedFrames += in.players[0].paused;
    }
    return REC_Finish(&w);
}
