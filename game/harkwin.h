// Shared records, constants and globals of the game modules.
//
// Each global is defined (and owned) by exactly one module; the comment above
// each block names it.  Other modules read them directly.
#ifndef HARKWIN_H
#define HARKWIN_H

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstdio>

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------
constexpr const char *GAME_VERSION = "0.01d";

// The message log, in the working directory: written by common, read back by
// the console.
constexpr const char *COM_LOG_FILE = "messages.txt";

// The log's last line when the game has shut down the normal way.
constexpr const char *COM_SHUTDOWN_LINE = "Game is shut down.";

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;
constexpr int SCREEN_BPP = 16;

constexpr int STATE_SPLASH = 0;
constexpr int STATE_GAME = 1;

constexpr Uint32 FRAME_MIN_MS = 40;

constexpr int MAX_BULLETS = 256;
constexpr int MAX_POWERUPS = 100;
constexpr int MAX_OBSTACLES = 5;

constexpr int PU_HEALTH = 0;
constexpr int PU_QUAD = 1;
constexpr int PU_SPEED = 2;
constexpr int PU_REGEN = 3;
constexpr int PU_NUM_TYPES = 4;
constexpr int PU_SIZE = 30;  // pickup square, whatever the picture size

constexpr int BOT_STATE_IDLE = 0;
constexpr int BOT_STATE_SHOOT = 1;
constexpr int BOT_STATE_MOVE = 2;
constexpr int BOT_STATE_MOVE_SHOOT = 3;

// A relative mouse reading beyond this many pixels is a quick motion: it
// steps player 2 and rests the arrow keys.
constexpr int COM_MOUSE_THRESHOLD = 10;

constexpr int CON_LINE_LEN = 256;
constexpr int CON_HISTORY_ROWS = 15;

// Sizes used when a picture that the geometry measures failed to load, so a
// damaged install stays playable.
constexpr int COM_FALLBACK_PLAYER_SIZE = 50;
constexpr int COM_FALLBACK_BULLET_W = 12;
constexpr int COM_FALLBACK_BULLET_H = 6;
constexpr int OBST_FALLBACK_SIZE = 64;

// The keys each player steers with: [0] player 1, [1] player 2.
struct keyMap_t {
    SDLKey left, right, up, down, fire;
};
inline constexpr keyMap_t COM_PLAYER_KEYS[2] = {
    {SDLK_a, SDLK_d, SDLK_w, SDLK_s, SDLK_LCTRL},
    {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_RCTRL},
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
struct player_t {
    int number;  // 1 = left half, 2 = right half
    int hits;    // 0..3, 3 = dead
    int x;
    int y;
    int dead;
    int pickedPowerup;  // only set in copies handed to COM_UpdatePlayerPowerups
    int lastShotTime;
    int quad;
    int regen;
    int speed;
    int quadStart;
    int regenStart;
    int speedStart;
    int lastRegenTick;
};

struct bullet_t {
    int x;
    int y;
    int movesRight;
    int quad;
    int active;
};

struct powerup_t {
    int type;
    int x;
    int y;
    int active;
};

struct obstacle_t {
    int x;
    int y;
    int kind;
    int damage;
    int active;
};

struct cvar_t {
    const char *name;
    int defaultValue;
    const char *description;
    int isBoolean;
    int value;
    cvar_t *next;
};

struct cmd_t {
    const char *name;
    void (*function)(void);
    const char *description;
    cmd_t *next;
};

// ---------------------------------------------------------------------------
// main: entry, switches, frame floor
// ---------------------------------------------------------------------------
extern int noSplash;
extern int windowed;
extern int activateNoSound;

int SDL_main(int argc, char **argv);
void ParseArgs(int argc, char **argv);
void ForceMaxFPS(Uint32 startTick);

// ---------------------------------------------------------------------------
// common: game core and combat
// ---------------------------------------------------------------------------

// Seams for the outside world that tests and other front ends drive: the
// tick clock, the random generator, the relative mouse motion, the joystick
// readings, the event queue, the held keys and the playing of a sound
// effect.  In the game they are SDL_GetTicks, rand, SDL_GetRelativeMouseState,
// SDL_JoystickGetAxis, SDL_JoystickGetButton, SDL_PollEvent, SDL_GetKeyState
// and Mix_PlayChannelTimed.
extern Uint32 (*COM_GetTicks)(void);
extern int (*COM_Rand)(void);
extern Uint8 (*COM_GetRelativeMouseState)(int *x, int *y);
extern Sint16 (*COM_JoystickGetAxis)(SDL_Joystick *joystick, int axis);
extern Uint8 (*COM_JoystickGetButton)(SDL_Joystick *joystick, int button);
extern int (*COM_PollEvent)(SDL_Event *event);
extern Uint8 *(*COM_GetKeyState)(int *numkeys);
extern int (*COM_PlayChannel)(int channel, Mix_Chunk *chunk, int loops, int ticks);
// A new round's pictures, sounds and music (COM_NewRound). In the game it is
// COM_ReloadMedia: the last round's are freed and all loaded again from the
// data files, each picture logged as it loads, and the music starts over. A
// front end that runs the start of a round more than once may keep what is
// loaded instead.
extern void (*COM_RenewMedia)(void);

extern SDL_Surface *screen;
extern TTF_Font *statusFont;
extern int commonLoaded;
extern int done;
extern int curState;
extern SDL_Surface *splashSurf;
extern int useJoystick[2];
extern SDL_Joystick *joysticks[2];
extern int numPreConMsgs;

extern SDL_Surface *backgroundSurf;
extern SDL_Surface *playerSurfaces[8];
extern SDL_Surface *powerupOverPlayerSurfaces[3];
extern SDL_Surface *bulletSurf;
extern Mix_Chunk *explosionSnd;
extern Mix_Chunk *shootingSnd;
extern Mix_Chunk *quadSnd;
extern Mix_Chunk *speedSnd;
extern Mix_Chunk *regenSnd;
extern Mix_Music *music;
extern int musicStopped;
extern int roundEnd;
extern Uint32 roundEndTime;
extern int startedGameWithBot;

extern player_t player1;
extern player_t player2;
extern bullet_t bullets[MAX_BULLETS];
extern int godMode;

extern int mouseMovement;
extern int mouseRelX;

extern cvar_t playerSpeed;
extern cvar_t bulletSpeed;
extern cvar_t reloadTime;
extern cvar_t noCollisionDetection;
extern cvar_t noPowerups;
extern cvar_t noObstacles;
extern cvar_t cheats;

// start-up, shut-down, pictures, messages

// Empties the message log, brings up SDL, the video mode, the fonts, the
// audio device and the console, then shows the splash or the match;
// commonLoaded tells whether start-up succeeded.
void COM_Init(void);
void COM_Quit(void);
// A picture converted to the screen's format, logged as it loads, with
// `colorKey` as its transparent colour; nullptr if it cannot be loaded.
SDL_Surface *COM_LoadSprite(const char *path, Uint32 colorKey);
// Magenta in the screen's format.
Uint32 COM_ColorKey(void);
void COM_InitSplash(void);
void COM_ShutdownSplash(void);
// A status message: a line of the message log, and a console row once the
// console is loaded (before that, counted in numPreConMsgs).
void COM_Output(const char *msg);
void COM_FreeSurface(SDL_Surface **surf);
// Opens the audio device in the game's format; -1 on failure.
int COM_OpenAudio(void);

// match and rounds
// Loads a match's pictures, sounds and music and sets up a fresh round;
// COM_ShutdownGame frees them again.
void COM_InitGame(void);
void COM_ShutdownGame(void);
// COM_ShutdownGame, then the loading part of COM_InitGame.
void COM_ReloadMedia(void);
// A fresh round, its media renewed through COM_RenewMedia.
void COM_NewRound(void);
void COM_RoundRestart_f(void);
void COM_Update(void);

// drawing
void COM_Draw(void);
// Draws `surf` (nothing for nullptr) with its top-left corner at (x, y).
void COM_BlitAt(SDL_Surface *surf, int x, int y);
// Draws `text` rendered in `font`; renderings are kept across frames (the
// same text gives the same pixels) until the font is closed with
// COM_CloseFont.
void COM_BlitText(TTF_Font *font, const char *text, SDL_Color color, int x, int y);
void COM_CloseFont(TTF_Font **font);
// The game's font at `pointSize`; nullptr if it cannot be loaded.
TTF_Font *COM_OpenFont(int pointSize);

// players, movement, collisions

// The picture's size, or `fallback` for a picture that failed to load.
int COM_SurfaceWidth(const SDL_Surface *surf, int fallback);
int COM_SurfaceHeight(const SDL_Surface *surf, int fallback);
// A rectangle keeping the low 16 bits of each value, as its fields hold.
SDL_Rect COM_MakeRect(int x, int y, int w, int h);
// A player's box for hits and pickups: its own undamaged picture's size.
SDL_Rect COM_PlayerRect(const player_t &player);
// Whether the rectangles overlap (sharing an edge is no overlap); always 0
// while noCollisionDetection is set.
int COM_DetectCollision(SDL_Rect *a, SDL_Rect *b);
// Moves by (dx, dy), doubled under speed; each axis's step is refused whole
// if it would leave the player's half, and both are undone if the player
// then overlaps an obstacle.
void COM_MovePlayer(player_t *player, int dx, int dy);
// One step of playerSpeed pixels along the direction the signs give (-1, 0
// or 1 on each axis), through COM_MovePlayer.
void COM_Step(player_t *player, int sx, int sy);

// input
void COM_Input(void);

// shooting

// Fires a bullet from the lowest free slot once the reload time has passed.
void COM_Shoot(player_t *player);
// One turn of every bullet: it moves, then hits the player it flies at,
// cancels bullets flying the other way and damages obstacles.
void COM_UpdateBullets(void);

// power-up effects

// Gives the power-up `player.pickedPowerup` to the global player that the
// copy's number names.
void COM_UpdatePlayerPowerups(player_t player);

// ---------------------------------------------------------------------------
// common, platform.cpp: defences against the platform
// ---------------------------------------------------------------------------

// Seam for the video mode: SDL_SetVideoMode in the game; a front end that
// frames the match in a larger window returns a surface of the size asked
// for to draw the match on.
extern SDL_Surface *(*COM_SetVideoMode)(int width, int height, int bpp, Uint32 flags);

// Opens `path` with the stdio `mode` ("r", "rb", "w" or "a") if it is a
// regular file; nullptr otherwise, without waiting on a FIFO or a device.
FILE *COM_OpenRegularFile(const char *path, const char *mode);
// From start-up to shut-down, closing the terminal (SIGHUP) ends the game as
// closing its window does.
void COM_CatchHangUp(void);
void COM_ReleaseHangUp(void);
// The flags of the game's video mode, full screen or windowed.
Uint32 COM_VideoFlags(int fullscreen);

// Whether the game itself has asked SDL for its software renderer.
struct rendererChoice_t {
    int softwareSet;
};
// Before a video mode on video driver `videoDriver`: an unscaled window on
// X11 gets SDL's software renderer into the X11 window framebuffer
// (SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION), unless the user has set
// either variable; full screen, a scaled window and other drivers get SDL's
// own choice. Returns 1 when the variables changed, so that a renderer made
// before no longer fits the mode.
int COM_ChooseRenderer(rendererChoice_t *choice, const char *videoDriver, int fullscreen);
// Sets the game's video mode, full screen or windowed, with the renderer that
// a start in that mode gets (the video subsystem starts anew when the
// renderer must change), and watches for the display going away; nullptr
// when the mode cannot be set.
SDL_Surface *COM_SetScreenMode(int fullscreen);

// ---------------------------------------------------------------------------
// powerups
// ---------------------------------------------------------------------------
extern powerup_t powerups[MAX_POWERUPS];
extern SDL_Surface *powerupSurfaces[PU_NUM_TYPES];

void PU_InitImages(void);
void PU_FreeImages(void);
// No power-ups in play, and the spawn clock restarted.
void PU_StartRound(void);
// Spawns a power-up at a random place once the spawn clock has run out and
// the draw allows it.
void PU_SpawnPowerups(void);
// Puts a power-up of a random type into the lowest free slot, moved so that
// its pickup square lies on the screen; a full table drops it.
void PU_SpawnPowerup(int x, int y);
// Hands every power-up touching a player (given as copies) to that player.
void PU_UpdatePowerups(player_t p1, player_t p2);
void PU_DrawPowerups(void);

// ---------------------------------------------------------------------------
// obstacles
// ---------------------------------------------------------------------------
// Candidate positions tried per spawn attempt before it gives up as if the
// table were full; far more than a normal arena ever needs.
constexpr int OBST_MAX_CANDIDATES = 10000;

extern obstacle_t obstacles[MAX_OBSTACLES];
extern SDL_Surface *obstacleSurfaces[8];
extern Uint32 lastSpawn;

void OBST_InitImages(void);
void OBST_FreeImages(void);
// No obstacles in play, and the spawn clock restarted.
void OBST_StartRound(void);
// Spawns an obstacle at a free random place once the spawn clock has run out
// and the draw allows it.
void OBST_SpawnObstacles(void);
// Puts an intact obstacle of a random kind into the lowest free slot and
// restarts the spawn clock; a full table drops it.
void OBST_SpawnObstacle(int x, int y);
// Whether `rect` overlaps an active obstacle (the first one found); with
// `damage` set that obstacle also takes a hit, and breaks at its fourth.
int OBST_DetectCollisionWithObstacles(SDL_Rect *rect, int damage);
void OBST_DrawObstacles(void);

// ---------------------------------------------------------------------------
// bot
// ---------------------------------------------------------------------------
extern player_t *botPlayer;
extern player_t *botEnemy;
extern int botState;
extern Uint32 stateStart;
extern Uint32 roundStart;
extern int botMovDirX;
extern int botMovDirY;

// The bot drives `bot` against `enemy` from the next BOT_Update on, idle for
// the round's first half second.
void BOT_Init(player_t *bot, player_t *enemy);
// One frame of the bot in place of its player's controls.
void BOT_Update(void);
// Enters `state` and restarts its clock.
void BOT_ChangeState(int state);
// One patrol step: horizontally between two columns, vertically within 200
// pixels of the enemy's height.
void BOT_Move(void);

// ---------------------------------------------------------------------------
// console
// ---------------------------------------------------------------------------
extern cvar_t *cvars;
extern cmd_t *cmds;
extern cvar_t rFullscreen;
extern cvar_t showCursor;
extern cvar_t noSound;
extern cvar_t useBot;

extern char line[CON_LINE_LEN];
extern Uint32 lineUsed;
extern char oldLines[CON_HISTORY_ROWS][CON_LINE_LEN];
extern int oldLinesUsed;

extern int consoleActive;
extern int consoleLoaded;
extern int fadingIn;
extern int fadingOut;
extern int yStart;
extern int bgRectY;
extern SDL_Rect bgRect;
extern TTF_Font *font;

// registry

// Whether a variable or a command of exactly this name is registered.
int CON_CVarOrCmdExist(const char *name);
// Registers `var` at its default value; a name already taken is ignored.
void CON_AddCVar(cvar_t *var);
// Registers a command; a name already taken is ignored.
void CON_AddCmd(const char *name, void (*function)(void), const char *description);
void CON_FreeCmdList(void);
void CON_CVarList_f(void);
void CON_CmdList_f(void);

// input line, history, interpreter

// What Return in the console does with the typed line: CON_ProcessLine in
// the game; a front end that plays matches in step may take the line over.
extern void (*CON_SubmitLine)(void);
// Appends a character to the input line; a full line takes no more.
void CON_AddCharToLine(char c);
void CON_RemoveLastCharFromLine(void);
// Shows and hides the cursor '_' after the typed characters.
void CON_AddSign(void);
void CON_RemoveSign(void);
void CON_ClearLine(void);
// Adds a history row (scrolling a full history up) of at most CON_LINE_LEN
// characters, each one but letters, digits and `_ -.:!/\=` shown as a space.
void CON_AddStringToHistory(const char *text);
void CON_Clear(void);
// Whether the typed line is `name`, ignoring the case of letters.
int CON_CompareLine(const char *name);
// Whether the typed line is "name value" with `name` in its exact case and
// one space: a value starting with a digit is its leading digits (wrapping
// modulo 2^32), one starting with 't' or 'f' is 0 if "false" occurs anywhere
// in the line, else 1 if "true" does; `*result` gets the value.
int CON_CheckForAssignment(const char *name, int *result);
// Shows or sets the variable, or runs the command, that the typed line
// names; 0 if it names none.
int CON_CheckLine(void);
// What Return does: the line goes to the history and is run (or answered
// with "Unknown command."), then cleared.
void CON_ProcessLine(void);
// Reads the first numPreConMsgs lines of the message log into the history.
void CON_AddPreConsoleMessages(void);

// display, slide, keys
void CON_Init(void);
void CON_Quit(void);
// Starts the opening slide, unless a slide is running.
void CON_FadeIn(void);
// One frame of the slide animation.
void CON_Update(void);
void CON_Draw(void);
// Takes all events while the console is active: typing, Backspace, Return,
// Tab and window close.
void CON_Input(void);

#endif
