// Bots of five levels: input sources for a deterministic match. Each frame a
// bot looks at what its player could see (BOTS_See) and holds keys as a
// player would (BOTS_Think): the same record a player's keys make, so a bot
// match records, replays and verifies like any other. A bot sees the world
// late by its reaction time, knows nothing hidden (the match's generator, the
// spawn clock, the classic bot's state), and draws its own choices from a
// generator of its own seeded from the match's seed.
//
// BOTS_ is the bots; TOUR_ (tournament.h) plays them against each other.
#ifndef HARKWIN_BOTS_H
#define HARKWIN_BOTS_H

#include "match.h"

constexpr int BOTS_MIN_LEVEL = 1;
constexpr int BOTS_MAX_LEVEL = 5;

// ---------------------------------------------------------------------------
// What a player sees in a frame
// ---------------------------------------------------------------------------

struct botFighter_t {
    int x;
    int y;
    int w;  // the box bullets hit and power-ups touch
    int h;
    int hits;
    int dead;
    int quad;
    int speed;
    int regen;
    Uint32 lastShotTime;  // when it last fired: its bullet appeared then
};

struct botBullet_t {
    int x;
    int y;
    int movesRight;
    int quad;
};

// A power-up (kind: its type) or an obstacle (kind: the hits it has taken).
struct botItem_t {
    int x;
    int y;
    int kind;
};

// One frame as the player on `side` sees it, before the frame's input acts.
// Sizes come from the pictures, speeds and the reload time from the console
// variables that every player can read.
struct botView_t {
    Uint32 now;    // the tick of the frame this view is for
    int running;   // a round is on: nobody has died yet
    int side;      // 0: player 1 (left half), 1: player 2 (right half)
    int collides;  // noCollisionDetection is off
    botFighter_t self;
    botFighter_t enemy;
    int playerSpeed;
    int bulletSpeed;
    int reloadTime;
    int moveW;  // movement measures every player with player 1's picture
    int moveH;
    int bulletW;
    int bulletH;
    int obstacleW;
    int obstacleH;
    int screenW;
    int screenH;
    int numBullets;
    botBullet_t bullets[MAX_BULLETS];
    int numPowerups;
    botItem_t powerups[MAX_POWERUPS];
    int numObstacles;
    botItem_t obstacles[MAX_OBSTACLES];
};

// Fills `view` (every byte, so two views compare with memcmp) with what the
// player on `side` sees in the running match: positions, health, power-ups
// and reload state of both players, the live bullets, power-ups and
// obstacles, the settings. Nothing else of the game is read.
void BOTS_See(int side, botView_t *view);

// ---------------------------------------------------------------------------
// A bot
// ---------------------------------------------------------------------------

// The longest reaction of a level, in frames, and the views a bot keeps: its
// reaction delay and the few frames before it from which it tells how the
// enemy moves.
constexpr int BOTS_MAX_REACTION_FRAMES = 14;
constexpr int BOTS_MEMORY = BOTS_MAX_REACTION_FRAMES + 4;

struct bot_t {
    int level;
    int side;
    Uint64 rand;       // the bot's own generator
    Uint64 attention;  // decides, bullet by bullet, which ones it notices
    // The views of the last frames, the newest at (newest % BOTS_MEMORY).
    botView_t seen[BOTS_MEMORY];
    int numSeen;
    int newest;
    // Where the bot aims off the enemy until its next shot, in pixels.
    int aimError;
    Uint32 aimErrorDrawn;
    // A place it strolls to (the lowest level), until `wanderUntil`.
    int wanderX;
    int wanderY;
    Uint32 wanderUntil;
};

// A bot of `level` (BOTS_MIN_LEVEL to BOTS_MAX_LEVEL) for the player on
// `side`, its generator seeded from the match's seed and the side.
void BOTS_Init(bot_t *bot, int level, int side, Uint64 matchSeed);
// One frame: takes this frame's view (from BOTS_See for the bot's side) and
// fills `in` with the keys the bot holds. Reads nothing but the view and the
// bot's own record.
void BOTS_Think(bot_t *bot, const botView_t *view, playerInput_t *in);
// How late the bot of `level` sees the world, in frames (of FRAME_MIN_MS).
int BOTS_ReactionFrames(int level);
// Whether `text` names a level ("1" to "5"); `*level` gets it.
int BOTS_ParseLevel(const char *text, int *level);

#endif
