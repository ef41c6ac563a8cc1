// Shared records, constants and globals of the game modules.
//
// Each global is defined (and owned) by exactly one module; the comment above
// each block names it.  Other modules read them directly.
#ifndef HARKWIN_H
#define HARKWIN_H

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------
constexpr const char *GAME_VERSION = "0.01d";
#ifdef _WIN32
constexpr const char *GAME_PLATFORM = " Platform: Win32";
#else
constexpr const char *GAME_PLATFORM = " Platform: Linux";
#endif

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

constexpr int CON_LINE_LEN = 256;
constexpr int CON_HISTORY_ROWS = 15;

// Sizes used when a picture that the geometry measures failed to load, so a
// damaged install stays playable.
constexpr int COM_FALLBACK_PLAYER_SIZE = 50;
constexpr int COM_FALLBACK_BULLET_W = 12;
constexpr int COM_FALLBACK_BULLET_H = 6;
constexpr int OBST_FALLBACK_SIZE = 64;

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
// readings, the event queue and the held keys.  In the game they are
// SDL_GetTicks, rand, SDL_GetRelativeMouseState, SDL_JoystickGetAxis,
// SDL_JoystickGetButton, SDL_PollEvent and SDL_GetKeyState.
extern Uint32 (*COM_GetTicks)(void);
extern int (*COM_Rand)(void);
extern Uint8 (*COM_GetRelativeMouseState)(int *x, int *y);
extern Sint16 (*COM_JoystickGetAxis)(SDL_Joystick *joystick, int axis);
extern Uint8 (*COM_JoystickGetButton)(SDL_Joystick *joystick, int button);
extern int (*COM_PollEvent)(SDL_Event *event);
extern Uint8 *(*COM_GetKeyState)(int *numkeys);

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
extern int firstGameInit;
extern int startedGameWithBot;

extern player_t player1;
extern player_t player2;
extern bullet_t bullets[MAX_BULLETS];
extern int godMode;

extern int mouseMovement;
extern int mouseRelX;
extern int mouseRelY;
extern Sint16 joysticksXmove[2];
extern Sint16 joysticksYmove[2];

extern cvar_t playerSpeed;
extern cvar_t bulletSpeed;
extern cvar_t reloadTime;
extern cvar_t noCollisionDetection;
extern cvar_t noPowerups;
extern cvar_t noObstacles;
extern cvar_t cheats;

// start-up, shut-down, pictures, messages
void COM_Init(void);
void COM_Quit(void);
SDL_Surface *COM_LoadImage(const char *path);
SDL_Surface *COM_LoadSprite(const char *path, Uint32 colorKey);
Uint32 COM_ColorKey(void);
void COM_InitSplash(void);
void COM_ShutdownSplash(void);
void COM_Output(const char *msg);
void COM_WriteStringToOutputFile(const char *msg);
void COM_PlaySound(Mix_Chunk *chunk);
void COM_FreeSurface(SDL_Surface **surf);
Uint32 COM_VideoFlags(int fullscreen);
int COM_OpenAudio(void);

// match and rounds
void COM_InitGame(void);
void COM_ShutdownGame(void);
void COM_NewRound(void);
void COM_RoundRestart_f(void);
void COM_ShowVersion_f(void);
void COM_Update(void);

// drawing
void COM_Draw(void);
void COM_BlitAt(SDL_Surface *surf, int x, int y);
void COM_DrawPlayer(player_t player);
void COM_DrawBullets(void);
void COM_DrawStatus(player_t player);
// Draws `text` rendered in `font`; renderings are kept across frames (the
// same text gives the same pixels) until the font is closed with
// COM_CloseFont.
void COM_BlitText(TTF_Font *font, const char *text, SDL_Color color, int x, int y);
void COM_CloseFont(TTF_Font **font);
void COM_DrawText(const char *text, SDL_Color color, int x, int y);
void COM_DrawShadowedText(const char *text, SDL_Color color, int x, int y);

// players, movement, collisions
int COM_SurfaceWidth(const SDL_Surface *surf, int fallback);
int COM_SurfaceHeight(const SDL_Surface *surf, int fallback);
SDL_Rect COM_MakeRect(int x, int y, int w, int h);
SDL_Rect COM_PlayerRect(const player_t &player);
int COM_DetectCollision(SDL_Rect *a, SDL_Rect *b);
void COM_MovePlayer(player_t *player, int dx, int dy);
// One step of playerSpeed pixels along the direction the signs give (-1, 0
// or 1 on each axis), through COM_MovePlayer.
void COM_Step(player_t *player, int sx, int sy);

// input
void COM_Input(void);

// shooting
void COM_Shoot(player_t *player);
void COM_UpdateBullets(void);

// power-up effects and cheats
void COM_UpdatePlayerPowerups(player_t player);
void COM_RemoveRunOffPowerups(player_t *player);
void COM_UpdateRegeneration(player_t *player);
void COM_UpdatePlayers(void);
void COM_GodMode_f(void);
void COM_GiveAll_f(void);

// ---------------------------------------------------------------------------
// powerups
// ---------------------------------------------------------------------------
extern powerup_t powerups[MAX_POWERUPS];
extern const char *const powerupImgFilenames[PU_NUM_TYPES];
extern SDL_Surface *powerupSurfaces[PU_NUM_TYPES];

void PU_InitImages(void);
void PU_FreeImages(void);
void PU_SpawnPowerups(void);
void PU_SpawnPowerup(int x, int y);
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
void OBST_SpawnObstacles(void);
void OBST_SpawnObstacle(int x, int y);
int OBST_DetectCollisionWithObstacles(SDL_Rect *rect, int damage);
int OBST_CollisionWithObstacle(SDL_Rect *rect);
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

void BOT_Init(player_t *bot, player_t *enemy);
void BOT_Update(void);
void BOT_ChangeState(int state);
void BOT_CheckForStateChange(Uint32 duration, int next);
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
int CON_CVarOrCmdExist(const char *name);
void CON_AddCVar(cvar_t *var);
void CON_AddCmd(const char *name, void (*function)(void), const char *description);
void CON_FreeCmdList(void);
void CON_InitCVars(void);
void CON_InitCmds(void);
void CON_CVarList_f(void);
void CON_CmdList_f(void);
void CON_Exit_f(void);
void CON_Vid_Restart_f(void);
void CON_Snd_Restart_f(void);
void CON_Clear_f(void);
void CON_Fade_f(void);
void CON_CheckCursorToggle_f(void);

// input line, history, interpreter

// What Return in the console does with the typed line: CON_ProcessLine in
// the game; a front end that plays matches in step may take the line over.
extern void (*CON_SubmitLine)(void);
void CON_AddCharToLine(char c);
void CON_RemoveLastCharFromLine(void);
void CON_AddSign(void);
void CON_RemoveSign(void);
void CON_ClearLine(void);
void CON_ClearHistoryLine(int row);
void CON_CpyHistLineToLine(int to, int from);
void CON_ShiftHistoryUp(void);
void CON_AddCurLineToHistory(void);
void CON_AddStringToHistory(const char *text);
void CON_Clear(void);
int CON_CompareLine(const char *name);
int CON_CheckForAssignment(const char *name, int *result);
int CON_CheckLine(void);
void CON_ProcessLine(void);
void CON_AddPreConsoleMessages(void);

// display, slide, keys
void CON_Init(void);
void CON_Quit(void);
void CON_FadeIn(void);
void CON_FadeOut(void);
void CON_Update(void);
void CON_Draw(void);
void CON_AddText(const char *text, int inputLine);
void CON_Input(void);

#endif
