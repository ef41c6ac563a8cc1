// Tournaments: bots of two kinds play round after round of one headless
// match (no window, no sound, no waiting between frames), and the rounds each
// kind won are counted. A kind is the game's own bot, `classic`, which plays
// player 1 only, as in the game, or a level of bots.h, which plays either
// half: two levels swap halves from round to round, so each plays each half
// in half the rounds.
#ifndef HARKWIN_TOURNAMENT_H
#define HARKWIN_TOURNAMENT_H

#include <cstddef>

#include "bots.h"

constexpr int TOUR_CLASSIC = 0;  // the game's bot; 1 to 5 are the levels
// A round that lasts this long (60 s of game time) is drawn.
constexpr Uint32 TOUR_ROUND_FRAMES = 60000 / FRAME_MIN_MS;

struct tournament_t {
    int kinds[2];  // A's and B's: TOUR_CLASSIC or a level
    int rounds;
    Uint64 seed;
    int won[2];  // rounds A and B won
    int drawn;   // both died in one frame, or nobody within the time
    int played;
    Uint64 frames;         // frames run so far, round ends and restarts included
    Uint64 thinkingNs[2];  // processor time A's and B's bots took to see and think
    Uint64 thoughts[2];    // frames they did so
    bot_t bots[2];         // the bot playing player 1 and the one playing player 2
};

// Whether `text` names a kind: "classic" or a level, "1" to "5".
int TOUR_ParseKind(const char *text, int *kind);
// Whether two kinds can meet: not both classic, which plays player 1 only.
int TOUR_CanMeet(int a, int b);
// Starts the headless match of a tournament of `rounds` rounds between A and
// B (which can meet) from `seed`; 0, with the game's reason on stderr, when
// the game did not start.
int TOUR_Start(tournament_t *t, int a, int b, int rounds, Uint64 seed);
// Plays the next round to its end; 0 once every round is played.
int TOUR_PlayRound(tournament_t *t);
// Ends the match.
void TOUR_End(void);
// "A vs B: A won X, B won Y, drawn Z of N rounds".
void TOUR_Line(const tournament_t *t, char *line, size_t len);

#endif
