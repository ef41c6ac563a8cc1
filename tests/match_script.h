// A scripted match against the bot, the same every time for the same seed:
// player 2 follows the bot up and down firing, wanders sideways for the
// power-ups, uses the mouse and a joystick now and then; console lines change
// the match (speeds, cheats, god mode, a round restart) and the console
// holds the match for a while. Used by the tests and the benchmarks.
#ifndef HARKWIN_MATCH_SCRIPT_H
#define HARKWIN_MATCH_SCRIPT_H

#include "match.h"

// What a scripted match went through, to show that a recording of it covers
// kills, power-ups, obstacles, console lines and pauses.
struct scriptStats_t {
    int roundsEnded;
    int powerupsTaken;
    int obstaclesHit;
    int linesRun;
    int pausedFrames;
};

// The input of frame `frame`, chosen from the match as it stands.
void ScriptedInput(Uint32 frame, frameInput_t *in);
// Starts the game (which must not be running), plays `frames` frames of the
// script with the bot and records them in `path`; 0 on failure.
int RecordScriptedMatch(const char *path, Uint64 seed, Uint32 frames, scriptStats_t *stats);

#endif
