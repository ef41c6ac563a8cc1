// Deterministic matches: the game's own frame code stepped on a virtual clock
// and a seeded random generator, with every frame's input taken from a small
// record per player. The same records and seed give the same match on any
// machine with the same data files, so a match can be recorded, watched
// again, verified frame by frame, and played in step on two computers.
//
// MATCH_ is the match itself and its input records as bytes (input.cpp);
// REC_ reads and writes recordings of it.
#ifndef HARKWIN_MATCH_H
#define HARKWIN_MATCH_H

#include <cstddef>
#include <cstdio>

#include "bytes.h"
#include "harkwin.h"

// ---------------------------------------------------------------------------
// The match
// ---------------------------------------------------------------------------

// Frame n runs at tick MATCH_TICK_BASE + n * FRAME_MIN_MS. The base lies
// above the reload time, so the first shot is allowed at once.
constexpr Uint32 MATCH_TICK_BASE = 10000;

// What a player holds: one bit per key of the player's key set.
constexpr Uint8 MATCH_LEFT = 0x01;
constexpr Uint8 MATCH_RIGHT = 0x02;
constexpr Uint8 MATCH_UP = 0x04;
constexpr Uint8 MATCH_DOWN = 0x08;
constexpr Uint8 MATCH_FIRE = 0x10;
constexpr Uint8 MATCH_ALL_KEYS = 0x1f;
constexpr int MATCH_NUM_KEYS = 5;

// The key of `bit` (0 for MATCH_LEFT, ...) in player `player`'s (0 or 1) key
// set: the game's own keys, so a record holds what the game reads.
constexpr SDLKey MATCH_Key(int player, int bit)
{
    const keyMap_t &k = COM_PLAYER_KEYS[player];
    const SDLKey inBitOrder[MATCH_NUM_KEYS] = {k.left, k.right, k.up, k.down, k.fire};
    return inBitOrder[bit];
}

constexpr int MATCH_MAX_MOUSE = 16;
constexpr int MATCH_MAX_LINES = 4;
constexpr int MATCH_NUM_CVARS = 8;

// A mouse event as the game handles it: a left click, or a motion whose
// relative reading was (dx, dy), kept within +-127 (the game only asks
// whether a reading passes a threshold far below that).
struct mouseEvent_t {
    Uint8 click;
    Sint16 dx;
    Sint16 dy;
};

// One player's input for one frame.
struct playerInput_t {
    Uint8 keys;     // MATCH_* bits: the player's keys held
    Sint16 stickX;  // the player's joystick: axes 0 and 1, button 0
    Sint16 stickY;
    Uint8 stickFire;
    Uint8 paused;  // the player's console is open: the match stands still
    int numMouse;  // the game steers only player 2 with the mouse
    mouseEvent_t mouse[MATCH_MAX_MOUSE];
    int numLines;  // console lines that change the match, run first
    char lines[MATCH_MAX_LINES][CON_LINE_LEN + 1];
};

struct frameInput_t {
    playerInput_t players[2];
};

// The pictures whose measurements the game's rules use (where players start
// and collide, where a bullet leaves, where obstacles may lie), and the
// screen: two computers, or a recording and a replay, play the same match
// only where all of them agree. A picture the rules come to measure belongs
// here (test_match's PicturesTheMatchMeasures finds one that is missing).
struct matchPicture_t {
    const char *name;             // its file under data/, or what it is
    bool inData;                  // a file under data/
    SDL_Surface *const *surface;  // where the game keeps it
    int fallbackW;                // the game's size for it when it did not load
    int fallbackH;
};
inline constexpr matchPicture_t matchPictures[] = {
    {"player1.bmp", true, &playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE, COM_FALLBACK_PLAYER_SIZE},
    {"player2.bmp", true, &playerSurfaces[4], COM_FALLBACK_PLAYER_SIZE, COM_FALLBACK_PLAYER_SIZE},
    {"bullet.bmp", true, &bulletSurf, COM_FALLBACK_BULLET_W, COM_FALLBACK_BULLET_H},
    {"obstacle1pic1.bmp", true, &obstacleSurfaces[0], OBST_FALLBACK_SIZE, OBST_FALLBACK_SIZE},
    {"the screen", false, &screen, SCREEN_WIDTH, SCREEN_HEIGHT},
};
constexpr int MATCH_NUM_PICTURES = static_cast<int>(sizeof matchPictures / sizeof matchPictures[0]);

// Their sizes, in the order of matchPictures.
struct matchGeometry_t {
    Uint16 w[MATCH_NUM_PICTURES];
    Uint16 h[MATCH_NUM_PICTURES];
};

// Everything a match starts from.
struct matchSetup_t {
    Uint64 seed;
    Uint32 tickBase;
    int cvarValues[MATCH_NUM_CVARS];  // in the order of matchCvars
    matchGeometry_t geometry;
};

// The console variables that change the match; the others (sound, video,
// cursor) only change what one computer shows or plays.
inline constexpr cvar_t *const matchCvars[MATCH_NUM_CVARS] = {
    &playerSpeed, &bulletSpeed, &reloadTime, &noCollisionDetection, &noPowerups, &noObstacles, &cheats, &useBot,
};

// Starts the game for a match: the clock and random seams follow the match,
// the splash is skipped, and `switches` (the game's own, such as -windowed)
// are parsed as the game parses them. Returns 1 when the game started.
int MATCH_Start(Uint64 seed, Uint32 tickBase, const char *const *switches, int numSwitches);
// Starts the game with a recorded setup: its seed, clock, bot and variables.
// 0 and `error` filled when the game did not start, or when its data files
// give the match another geometry than the setup's.
int MATCH_StartFromSetup(const matchSetup_t *setup, bool windowed, bool noSound, char *error, size_t len);
// A match from `seed` at the usual tick base, as MATCH_Start; says on
// stderr when the game did not start.
int MATCH_StartSeeded(Uint64 seed, const char *const *switches, int numSwitches);
// The same from a fresh seed.
int MATCH_StartNew(const char *const *switches, int numSwitches);
// The name the program's messages on stderr start with: harkwin-match, or
// the name the command harkwin starts it under.
extern const char *MATCH_programName;
// The running match's setup: seed, tick base, variables and geometry.
void MATCH_TakeSetup(matchSetup_t *setup);
// Before the first frame: the match's random numbers, clock and variables
// start from a setup's (as another computer's, online).
void MATCH_ApplySetup(const matchSetup_t *setup);
// 0 when both geometries agree; otherwise writes what differs into `why`.
int MATCH_CompareGeometry(const matchGeometry_t *here, const matchGeometry_t *there, char *why, size_t len);
// Runs the next frame with `in`: the console lines first, then, unless a
// player's console is open, the game's input and update as the game does.
// Lines typed on `localPlayer` (0 or 1; -1 for none, as in a replay) run as
// typed; a video restart typed elsewhere only restarts the round here.
void MATCH_Step(const frameInput_t *in, int localPlayer);
// Frames run so far.
Uint32 MATCH_Frame(void);
// A checksum of the whole match state (the parts MATCH_EachPart in
// match.cpp lists).
Uint64 MATCH_Checksum(void);
// A copy of the whole match state, the same parts as the checksum's, to go
// back to: online play with rollback keeps one per frame it may run again.
constexpr size_t MATCH_STATE_BYTES = 7032;
struct matchSnapshot_t {
    Uint8 bytes[MATCH_STATE_BYTES];
};
void MATCH_SaveState(matchSnapshot_t *s);
void MATCH_RestoreState(const matchSnapshot_t *s);
// What a player holds on from one frame into the next (keys, joystick, the
// console's pause), without the one-off events (mouse, console lines): the
// guess at a record that has not come yet, and the filling of frames that
// a grown input delay leaves open.
void MATCH_HoldInput(const playerInput_t *last, playerInput_t *next);
// Whether the console's current input line changes the match (and so must
// run at the same frame everywhere) or is this computer's own business.
int MATCH_LineChangesMatch(void);
// What a console variable or command named exactly `name` does to a match.
// Every name the game registers is listed in match.cpp as one or the other
// (test_match's EveryConsoleNameIsClassified finds one that is not); an
// unlisted name is run by no line from another computer or a recording.
enum matchNameClass_t {
    MATCH_NAME_UNLISTED,
    MATCH_NAME_SHARED,  // changes the match: runs at the same frame everywhere
    MATCH_NAME_LOCAL,   // only changes what this computer shows or plays
};
matchNameClass_t MATCH_ClassOfName(const char *name);
// Ends the game the normal way.
void MATCH_End(void);

// ---------------------------------------------------------------------------
// Input records as bytes: shared by recordings and the network
// ---------------------------------------------------------------------------

// One player's input of one frame, with the number of its console lines but
// not their texts.
void MATCH_PutInput(byteBuffer_t *b, const playerInput_t *p);
// false when the bytes end first or hold anything out of range.
bool MATCH_GetInput(byteReader_t *b, playerInput_t *p);
// The texts of a player's p->numLines console lines.
void MATCH_PutLines(byteBuffer_t *b, const playerInput_t *p);
bool MATCH_GetLines(byteReader_t *b, playerInput_t *p);
// Whether two records are the same input to the match: the same bytes in a
// recording, lines and all.
bool MATCH_SameInput(const playerInput_t *a, const playerInput_t *b);
// The sizes of the pictures and the screen the match's geometry rests on.
void MATCH_PutGeometry(byteBuffer_t *b, const matchGeometry_t *g);
bool MATCH_GetGeometry(byteReader_t *b, matchGeometry_t *g);

// ---------------------------------------------------------------------------
// Recordings
// ---------------------------------------------------------------------------

constexpr int REC_FORMAT_VERSION = 1;

enum recResult_t {
    REC_FRAME,  // a frame was read
    REC_END,    // the recording ended normally
    REC_CUT,    // the file ends inside a frame or before the end mark
    REC_BAD,    // the file is damaged: the error says where
};

struct recWriter_t {
    FILE *file;
    Uint32 frames;
};

struct recReader_t {
    FILE *file;
    Uint32 frames;
    char error[256];
};

// Writes the header of a new recording; 0 and `error` filled on failure.
// A file that is there already is refused: a recording never writes over a
// file (a device such as /dev/null is written to).
int REC_Create(recWriter_t *w, const char *path, const matchSetup_t *setup, char *error, size_t len);
// 0 and `error` filled when REC_Create would refuse `path` as a file that is
// there already, so that a front end can say so before a match starts.
int REC_IsNew(const char *path, char *error, size_t len);
// Appends one frame and flushes it, so a crash keeps every frame written.
int REC_WriteFrame(recWriter_t *w, const frameInput_t *in, Uint64 checksum);
// Writes the end mark and closes the file.
int REC_Finish(recWriter_t *w);
// Opens a recording and reads its header; 0 and r->error filled on failure.
int REC_Open(recReader_t *r, const char *path, matchSetup_t *setup);
int REC_OpenStream(recReader_t *r, FILE *file, matchSetup_t *setup);
recResult_t REC_ReadFrame(recReader_t *r, frameInput_t *in, Uint64 *checksum);
void REC_Close(recReader_t *r);

#endif
