// Game core and combat: start-up and shut-down, the message log, the match and
// its rounds, drawing, the players, input, shooting and power-up effects. Its
// defences against the platform (files that block, hang-up, a lost display,
// the renderer) are in platform.cpp.
#include <SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harkwin.h"

// ===========================================================================
// Seams and globals
// ===========================================================================

Uint32 (*COM_GetTicks)(void) = SDL_GetTicks;
// With the default in place the numbers come from the C library's generator, which COM_Init seeds
// from the tick count, so two runs differ.
int (*COM_Rand)(void) = rand;
Uint8 (*COM_GetRelativeMouseState)(int *, int *) = SDL_GetRelativeMouseState;
Sint16 (*COM_JoystickGetAxis)(SDL_Joystick *, int) = SDL_JoystickGetAxis;
Uint8 (*COM_JoystickGetButton)(SDL_Joystick *, int) = SDL_JoystickGetButton;
int (*COM_PollEvent)(SDL_Event *) = SDL_PollEvent;
Uint8 *(*COM_GetKeyState)(int *) = SDL_GetKeyState;
// Mix_PlayChannel is a macro in SDL_mixer 1.2 and has no address to store, hence the timed
// function, whose last argument of -1 means no time limit.
int (*COM_PlayChannel)(int, Mix_Chunk *, int, int) = Mix_PlayChannelTimed;
// The media step of COM_NewRound. A replacement may keep the loaded media, but COM_StartRound runs
// right after it and measures playerSurfaces[0], so that entry must then be valid or null.
void (*COM_RenewMedia)(void) = COM_ReloadMedia;

#ifdef _WIN32
static constexpr const char *GAME_PLATFORM = " Platform: Win32";
#else
static constexpr const char *GAME_PLATFORM = " Platform: Linux";
#endif

static constexpr const char *FONT_FILE = "data/font.ttf";
static constexpr int STATUS_FONT_SIZE = 40;

static constexpr int AUDIO_RATE = 44100;
static constexpr Uint16 AUDIO_FORMAT = AUDIO_S16LSB;
static constexpr int AUDIO_CHANNELS = 2;
static constexpr int AUDIO_CHUNK = 2048;
// SDL_mixer volumes run from 0 to 128, so 32 is a quarter of full volume.
static constexpr int SHOOTING_VOLUME = 32;
static constexpr int MUSIC_VOLUME = 32;
static constexpr Uint32 ROUND_END_PAUSE_MS = 2000;

// Power-up times in milliseconds since the pickup. COM_Expired wants strictly more than the
// duration, so quad still holds at exactly 2000 ms and goes in the first update after that.
static constexpr Uint32 QUAD_MS = 2000;
static constexpr Uint32 SPEED_MS = 4000;
static constexpr Uint32 REGEN_MS = 6000;
// One hit is healed per step. A player with 2 hits who picks up regeneration at tick 1000 drops to
// 1 hit in the first update after tick 1500, and to 0 more than 500 ms after that update.
static constexpr Uint32 REGEN_STEP_MS = 500;

// SDL reports an axis from -32768 to 32767; deflections up to this value either way count as
// centred, so a stick that rests slightly off zero does not move its player.
static constexpr int AXIS_THRESHOLD = 10000;

SDL_Surface *screen;
TTF_Font *statusFont;
// Set once the screen, the font library and the audio device are up; an early return from COM_Init
// leaves it 0. COM_Quit clears it last.
int commonLoaded;
int done;
// Also tells COM_Quit what is loaded: in STATE_SPLASH the splash picture, otherwise the media of a
// match.
int curState;
SDL_Surface *splashSurf;
int useJoystick[2];
SDL_Joystick *joysticks[2];
// Messages sent before the console was loaded. They went to the log file but not into the
// console's history.
int numPreConMsgs;

SDL_Surface *backgroundSurf;
// Indexed by (number - 1) * 4 + hits: 0 to 3 are player 1 from unhurt to dead, 4 to 7 player 2.
// Player 2 with 2 hits is entry 6.
SDL_Surface *playerSurfaces[8];
// In the order quad, speed, regeneration; COM_DrawPlayer relies on it.
SDL_Surface *powerupOverPlayerSurfaces[3];
SDL_Surface *bulletSurf;
Mix_Chunk *explosionSnd;
Mix_Chunk *shootingSnd;
Mix_Chunk *quadSnd;
Mix_Chunk *speedSnd;
Mix_Chunk *regenSnd;
Mix_Music *music;
// Whether COM_FollowMusicSetting has halted the music, so that it acts on a change of noSound and
// not anew in each frame.
int musicStopped;
int roundEnd;
// Tick at which the round ended; it has a meaning only while roundEnd is set.
Uint32 roundEndTime;
// Stays 0 after the first round has started, so the match's variables and commands are registered
// with the console once per run.
static int firstGameInit = 1;
// The value of useBot as it was when the round started. COM_Input goes by this copy, so a change
// of useBot takes effect with the next round.
int startedGameWithBot;

player_t player1;
player_t player2;
bullet_t bullets[MAX_BULLETS];
// Shields both players, and a new round does not reset it.
int godMode;

// Set while the last mouse motion was large enough to move player 2; COM_Input then ignores that
// player's keyboard. A smaller motion or a new round clears it.
int mouseMovement;
int mouseRelX;
static int mouseRelY;
static Sint16 joysticksXmove[2];
static Sint16 joysticksYmove[2];

cvar_t playerSpeed = {"playerSpeed", 4, "Moving speed of the player in the game.", 0, 0, nullptr};
cvar_t bulletSpeed = {"bulletSpeed", 20, "Moving speed of a bullet in the game.", 0, 0, nullptr};
cvar_t reloadTime = {"reloadTime", 400, "Time a player needs to reload in miliseconds.", 0, 0, nullptr};
cvar_t noCollisionDetection = {"noCollisionDetection", 0, "Disables collision detection, if true.", 1, 0, nullptr};
cvar_t noPowerups = {"noPowerups", 0, "Prevents powerups from spawning, if true.", 1, 0, nullptr};
cvar_t noObstacles = {"noObstacles", 0, "Prevents obstacles from spawning, if true.", 1, 0, nullptr};
cvar_t cheats = {"cheats", 0, "Allows cheating, if true.", 1, 0, nullptr};

static const SDL_Color black = {0, 0, 0, 0};
static const SDL_Color yellow = {255, 255, 0, 0};

// Console commands and frame steps defined further down.
static void COM_ShowVersion_f(void);
static void COM_GodMode_f(void);
static void COM_GiveAll_f(void);
static void COM_UpdatePlayers(void);

// ===========================================================================
// Files
// ===========================================================================

// A data file for SDL's loaders, which take over (and close) it.
static SDL_RWops *COM_OpenDataFile(const char *path)
{
    FILE *f = COM_OpenRegularFile(path, "rb");
    if (!f)
        return nullptr;
    // The 1 hands the FILE over: closing the SDL_RWops closes it too. If no SDL_RWops could be
    // made, the FILE still belongs to this function and is closed here.
    SDL_RWops *rw = SDL_RWFromFP(f, 1);
    if (!rw)
        fclose(f);
    return rw;
}

// ===========================================================================
// Message log
// ===========================================================================

// A log that the game cannot write while it can open it (a full disk) would
// otherwise stay empty without a word: said once a run on standard error.
static void COM_ReportLogWriteError(int error)
{
    // Static, so the message appears once however many log lines fail.
    static int reported;
    if (reported)
        return;
    reported = 1;
    fprintf(stderr, "Harkwin: cannot write the message log %s: %s\n", COM_LOG_FILE, strerror(error));
}

static void COM_WriteStringToOutputFile(const char *msg)
{
    // Opened and closed per message so the log is complete on disk at any
    // moment; a log that cannot be opened (read-only directory) is skipped.
    FILE *f = COM_OpenRegularFile(COM_LOG_FILE, "a");
    if (!f)
        return;
    // Output to a file is buffered, so a full disk may show up only when fclose flushes. Both
    // results count: the function returns quietly only if the print and the close succeeded.
    int printed = fprintf(f, "%s\n", msg) >= 0;
    // Saved at once because fclose may change errno. If the close fails as well, its error is the
    // one reported.
    int error = errno;
    if (fclose(f) != 0)
        error = errno;
    else if (printed)
        return;
    COM_ReportLogWriteError(error);
}

void COM_Output(const char *msg)
{
    // Until the console is loaded there is no history to add to, so the message is just counted.
    // The log file gets it either way.
    if (consoleLoaded)
        CON_AddStringToHistory(msg);
    else
        numPreConMsgs++;
    COM_WriteStringToOutputFile(msg);
}

static void COM_EmptyOutputFile(void)
{
    // Opening with "w" cuts the file to length zero; nothing needs to be written.
    FILE *f = COM_OpenRegularFile(COM_LOG_FILE, "w");
    if (f)
        fclose(f);
}

// ===========================================================================
// Pictures and sounds
// ===========================================================================

static SDL_Surface *COM_LoadImage(const char *path)
{
    // Logged before the attempt, so that an error line in the log follows the path it belongs to.
    COM_Output("Loading image:");
    COM_Output(path);
    SDL_RWops *rw = COM_OpenDataFile(path);
    // The 1 makes SDL_image close the stream whether or not the picture can be decoded.
    SDL_Surface *loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!loaded) {
        COM_Output("Image loading error!");
        return nullptr;
    }
    // Converts to the screen's pixel format, which spares a conversion in each blit. It needs a
    // video mode, so no picture can be loaded before COM_SetScreenMode has succeeded. The caller
    // owns the copy; the decoded original is freed here.
    SDL_Surface *converted = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    return converted;
}

Uint32 COM_ColorKey(void)
{
    // Magenta marks transparent pixels. The value depends on the screen's pixel format, so it has
    // to be computed after the video mode is set.
    return SDL_MapRGB(screen->format, 255, 0, 255);
}

static void COM_SetColorKey(SDL_Surface *surf, Uint32 colorKey)
{
    // A picture that failed to load is null and is passed over, so the loaders need no check of
    // their own.
    if (surf)
        SDL_SetColorKey(surf, SDL_SRCCOLORKEY, colorKey);
}

SDL_Surface *COM_LoadSprite(const char *path, Uint32 colorKey)
{
    SDL_Surface *surf = COM_LoadImage(path);
    COM_SetColorKey(surf, colorKey);
    return surf;
}

static Mix_Chunk *COM_LoadSound(const char *path)
{
    SDL_RWops *rw = COM_OpenDataFile(path);
    // A null result is allowed: COM_PlaySound skips a sound that did not load.
    return rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
}

// The music is a WAV file, as Mix_LoadMUS would tell from its name.
static Mix_Music *COM_LoadMusic(const char *path)
{
    SDL_RWops *rw = COM_OpenDataFile(path);
    return rw ? Mix_LoadMUSType_RW(rw, MUS_WAV, 1) : nullptr;
}

static void COM_FreeSound(Mix_Chunk **chunk)
{
    // SDL_mixer stops any channel still playing the chunk before it frees it. The pointer is
    // cleared so that a later COM_PlaySound skips the sound instead of using freed memory.
    Mix_FreeChunk(*chunk);
    *chunk = nullptr;
}

void COM_FreeSurface(SDL_Surface **surf)
{
    // SDL accepts null here, so freeing twice through the same pointer does no harm. The cleared
    // pointer also makes the size functions use their fallbacks.
    SDL_FreeSurface(*surf);
    *surf = nullptr;
}

// After a failed sndrestart the device stays closed and the game runs on
// silently.
static int COM_AudioOpen(void)
{
    // Returns how many times the device has been opened, so 0 means closed.
    return Mix_QuerySpec(nullptr, nullptr, nullptr);
}

static void COM_PlaySound(Mix_Chunk *chunk)
{
    // Channel -1 takes the first free one; when all are busy the sound is dropped. The 0 means no
    // repeats.
    if (!noSound.value && chunk && COM_AudioOpen())
        COM_PlayChannel(-1, chunk, 0, -1);
}

static void COM_PlayMusic(void)
{
    // -1 repeats the music without end.
    if (music && COM_AudioOpen())
        Mix_PlayMusic(music, -1);
}

// ===========================================================================
// Start-up and shut-down
// ===========================================================================

void COM_InitSplash(void)
{
    // If the picture is missing, splashSurf is null and COM_DrawBackdrop clears the screen
    // instead.
    splashSurf = COM_LoadImage("data/splash.jpg");
}

void COM_ShutdownSplash(void)
{
    COM_FreeSurface(&splashSurf);
}

static void COM_OpenJoysticks(void)
{
    // The first joystick found drives player 2 and the second one player 1, as COM_Input assigns
    // them.
    if (SDL_NumJoysticks() > 0) {
        useJoystick[0] = 1;
        joysticks[0] = SDL_JoystickOpen(0);
        if (SDL_NumJoysticks() > 1) {
            useJoystick[1] = 1;
            joysticks[1] = SDL_JoystickOpen(1);
        }
    }
}

static void COM_CloseJoysticks(void)
{
    for (int i = 0; i < 2; i++) {
        // A joystick may have been counted but not opened, so the handle is checked before SDL is
        // asked to close it.
        if (useJoystick[i] && joysticks[i] && SDL_JoystickOpened(i))
            SDL_JoystickClose(joysticks[i]);
    }
}

int COM_OpenAudio(void)
{
    return Mix_OpenAudio(AUDIO_RATE, AUDIO_FORMAT, AUDIO_CHANNELS, AUDIO_CHUNK);
}

// Brings the subsystems up in the order they depend on each other: SDL, then the screen, fonts,
// audio, and the console. A stage that fails logs the reason and returns, which leaves
// commonLoaded at 0; what was started before it stays up.
void COM_Init(void)
{
    // Comes before the first message, or the log would lose the lines written ahead of it.
    COM_EmptyOutputFile();

    COM_Output("Initializing Simple DirectMedia Layer...");
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) == -1) {
        COM_Output("Failed to init SDL!");
        return;
    }
    srand(COM_GetTicks());
    COM_CatchHangUp();
    COM_Output("Simple DirectMedia Layer initialized.");

    COM_Output("Setting video mode...");
    screen = COM_SetScreenMode(!windowed);
    if (!screen) {
        COM_Output("Can't set video mode!");
        return;
    }
    COM_Output("Video mode is working.");
    // A null rectangle resets the clipping area to the whole screen.
    SDL_SetClipRect(screen, nullptr);

    COM_Output("Initializing font system...");
    if (TTF_Init() == -1) {
        COM_Output("Can't init font system!");
        return;
    }
    // A font that cannot be opened does not stop the start: statusFont stays null, and
    // COM_DrawStatus and COM_BlitText then draw nothing.
    statusFont = COM_OpenFont(STATUS_FONT_SIZE);
    COM_Output("Font system working.");

    char caption[128];
    snprintf(caption, sizeof caption, "Harkwin Version: %s%s", GAME_VERSION, GAME_PLATFORM);
    SDL_WM_SetCaption(caption, nullptr);

    if (COM_OpenAudio() == -1) {
        COM_Output("Failed to start audio subsystem!");
        return;
    }
    commonLoaded = 1;

    COM_Output("Initializing console...");
    CON_Init();
    COM_Output("Console initialized.");
    // Registered here and not with the match's commands, so it exists while the splash is still
    // showing.
    CON_AddCmd("showVersion", COM_ShowVersion_f, "Shows the version of the game.");

    COM_OpenJoysticks();

    // With the splash, the match's media are loaded later, when COM_Input sees Escape or Return;
    // without it they are loaded right here.
    if (!noSplash) {
        curState = STATE_SPLASH;
        COM_InitSplash();
    } else {
        curState = STATE_GAME;
        COM_InitGame();
    }
}

// Takes things down before the libraries they came from: sounds before the audio device closes,
// the font before TTF_Quit, pictures before SDL_Quit.
void COM_Quit(void)
{
    COM_Output("Shutting down everything...");
    if (curState == STATE_SPLASH)
        COM_ShutdownSplash();
    else
        COM_ShutdownGame();
    COM_CloseJoysticks();
    CON_Quit();
    Mix_CloseAudio();
    // Also frees the kept texts that were rendered with this font.
    COM_CloseFont(&statusFont);
    TTF_Quit();
    COM_ReleaseHangUp();
    SDL_Quit();
    // Writing to the log needs only the C library, so this line can still be written after
    // SDL_Quit.
    COM_Output(COM_SHUTDOWN_LINE);
    commonLoaded = 0;
}

// ===========================================================================
// Match set-up and rounds
// ===========================================================================

static void COM_LoadPlayerSurfaces(Uint32 colorKey)
{
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 4; j++) {
            char path[64];
            if (j == 0)
                snprintf(path, sizeof path, "data/player%d.bmp", i + 1);
            else
                snprintf(path, sizeof path, "data/player%dhurt%d.bmp", i + 1, j);
            // For i = 1 and j = 2 this loads data/player2hurt2.bmp into entry 6.
            playerSurfaces[i * 4 + j] = COM_LoadSprite(path, colorKey);
        }
    }
}

// Only the flags are cleared; the start times of the power-ups may stay old, since they are read
// only while their flag is set. lastShotTime is kept too, so a reload in progress carries over
// into the new round.
static void COM_ResetPlayer(player_t *player, int number, int x)
{
    player->number = number;
    player->hits = 0;
    player->x = x;
    player->y = 10;
    player->dead = 0;
    player->regen = 0;
    player->speed = 0;
    player->quad = 0;
}

static void COM_RegisterMatchConsole(void)
{
    CON_AddCVar(&playerSpeed);
    CON_AddCVar(&bulletSpeed);
    CON_AddCVar(&reloadTime);
    CON_AddCVar(&noCollisionDetection);
    CON_AddCVar(&noPowerups);
    CON_AddCVar(&noObstacles);
    CON_AddCVar(&cheats);
    CON_AddCmd("roundrestart", COM_RoundRestart_f, "Restarts the round.");
    CON_AddCmd("god", COM_GodMode_f, "Activates/deactivates god mode.");
    CON_AddCmd("giveAll", COM_GiveAll_f, "More powerups...");
}

// The pictures, sounds and music of a match, the music started.
static void COM_LoadMedia(void)
{
    // The same key serves all the sprites, as each is converted to the screen's format when
    // loaded.
    Uint32 colorKey = COM_ColorKey();
    backgroundSurf = COM_LoadImage("data/background.jpg");
    powerupOverPlayerSurfaces[0] = COM_LoadImage("data/quadOnPlayer.bmp");
    powerupOverPlayerSurfaces[1] = COM_LoadImage("data/speedOnPlayer.bmp");
    powerupOverPlayerSurfaces[2] = COM_LoadImage("data/regenOnPlayer.bmp");
    COM_LoadPlayerSurfaces(colorKey);
    for (SDL_Surface *overlay : powerupOverPlayerSurfaces)
        COM_SetColorKey(overlay, colorKey);
    bulletSurf = COM_LoadSprite("data/bullet.bmp", colorKey);
    PU_InitImages();
    OBST_InitImages();

    explosionSnd = COM_LoadSound("data/explosion.wav");
    shootingSnd = COM_LoadSound("data/shooting.wav");
    // The volume belongs to the chunk, so it has to be set again after each load.
    if (shootingSnd)
        Mix_VolumeChunk(shootingSnd, SHOOTING_VOLUME);
    quadSnd = COM_LoadSound("data/quad.wav");
    speedSnd = COM_LoadSound("data/speed.wav");
    regenSnd = COM_LoadSound("data/regeneration.wav");
    music = COM_LoadMusic("data/music.wav");

    // With noSound set the music is loaded but not started. musicStopped is left alone, and
    // COM_FollowMusicSetting can start the music once noSound is switched off.
    if (!noSound.value) {
        COM_PlayMusic();
        Mix_VolumeMusic(MUSIC_VOLUME);
        musicStopped = 0;
    }
}

// A fresh round on the loaded media (the players' size comes from their
// pictures).
static void COM_StartRound(void)
{
    PU_StartRound();
    OBST_StartRound();

    int playerW = COM_SurfaceWidth(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    COM_ResetPlayer(&player1, 1, 10);
    // Leaves 10 pixels to the right edge, as player 1 has to the left: on a screen 800 wide, a
    // picture 64 wide starts at x = 726.
    COM_ResetPlayer(&player2, 2, screen->w - playerW - 10);

    // BOT_Init also restarts the bot's clock, so it waits out its start delay in each round.
    if (useBot.value) {
        BOT_Init(&player1, &player2);
        startedGameWithBot = 1;
    } else {
        startedGameWithBot = 0;
    }

    // Bullets of the last round would otherwise fly on into this one.
    for (bullet_t &b : bullets)
        b.active = 0;

    // Registering the same variables and commands again in later rounds is avoided by this flag.
    if (firstGameInit)
        COM_RegisterMatchConsole();

    // Lets COM_Update run the round and COM_Input move the players again.
    roundEnd = 0;
    firstGameInit = 0;
    mouseMovement = 0;
}

void COM_InitGame(void)
{
    // The media come first because player 2's start position depends on the width of a loaded
    // picture.
    COM_LoadMedia();
    COM_StartRound();
}

void COM_ShutdownGame(void)
{
    // Playback stops before the music it reads from is freed.
    Mix_HaltMusic();
    COM_FreeSound(&regenSnd);
    COM_FreeSound(&speedSnd);
    COM_FreeSound(&quadSnd);
    COM_FreeSound(&explosionSnd);
    COM_FreeSound(&shootingSnd);
    Mix_FreeMusic(music);
    music = nullptr;
    OBST_FreeImages();
    PU_FreeImages();
    // A reference to the pointer, so that COM_FreeSurface clears the array entry itself and not a
    // copy.
    for (SDL_Surface *&overlay : powerupOverPlayerSurfaces)
        COM_FreeSurface(&overlay);
    for (SDL_Surface *&surf : playerSurfaces)
        COM_FreeSurface(&surf);
    COM_FreeSurface(&backgroundSurf);
    COM_FreeSurface(&bulletSurf);
}

void COM_ReloadMedia(void)
{
    // Frees the old set before loading the new one, so any pointer to a surface or sound kept
    // elsewhere is stale afterwards and has to be read again from the globals.
    COM_ShutdownGame();
    COM_LoadMedia();
}

void COM_NewRound(void)
{
    // Called through the pointer, so this step can be replaced while the reset of the round stays
    // the same.
    COM_RenewMedia();
    COM_StartRound();
}

void COM_RoundRestart_f(void)
{
    COM_NewRound();
}

static void COM_ShowVersion_f(void)
{
    CON_AddStringToHistory(GAME_VERSION);
}

// Keeps the music in step with noSound.
static void COM_FollowMusicSetting(void)
{
    // Compares the setting with what was last done: the music is halted when noSound goes on and
    // started from the beginning when it goes off. Frames without a change do nothing.
    if (noSound.value && !musicStopped) {
        Mix_HaltMusic();
        musicStopped = 1;
    } else if (!noSound.value && musicStopped) {
        COM_PlayMusic();
        musicStopped = 0;
    }
}

static void COM_UpdateRunningRound(void)
{
    // Bullets go first, so they are tested against the positions the players reached in this
    // frame's input. Spawns follow, then the power-up times.
    COM_UpdateBullets();
    if (!noPowerups.value) {
        PU_SpawnPowerups();
        PU_UpdatePowerups(player1, player2);
    }
    if (!noObstacles.value)
        OBST_SpawnObstacles();
    COM_UpdatePlayers();
    // Checked after everything has moved, so both players can die in the same frame. The round
    // then ends with both dead flags set.
    if (player1.dead || player2.dead) {
        roundEnd = 1;
        roundEndTime = COM_GetTicks();
    }
}

void COM_Update(void)
{
    // Runs in every state, also while the console is open and the match stands still.
    CON_Update();
    // An open console stops the match but not the clock: reload and power-up times are compared
    // with ticks and keep running out meanwhile.
    if (consoleActive || curState != STATE_GAME)
        return;

    if (!roundEnd) {
        COM_UpdateRunningRound();
    } else if (COM_GetTicks() - roundEndTime > ROUND_END_PAUSE_MS) {
        // COM_LoadMedia has normally just dealt with the music, so the rest of this update is
        // skipped.
        COM_NewRound();
        return;
    }
    // Reached during the pause after a round as well, so noSound works there too.
    COM_FollowMusicSetting();
}

// ===========================================================================
// Drawing
// ===========================================================================

void COM_BlitAt(SDL_Surface *surf, int x, int y)
{
    if (!surf)
        return;
    // SDL takes only the position from this rectangle and writes the clipped area back into it,
    // hence a local one.
    SDL_Rect dest = COM_MakeRect(x, y, 0, 0);
    SDL_BlitSurface(surf, nullptr, screen, &dest);
}

static void COM_DrawPlayer(player_t player)
{
    // hits must stay within 0 to 3, or the index leaves this player's four pictures. COM_HitPlayer
    // stops at 3 and COM_UpdateRegeneration at 0.
    COM_BlitAt(playerSurfaces[(player.number - 1) * 4 + player.hits], player.x, player.y);
    if (player.quad)
        COM_BlitAt(powerupOverPlayerSurfaces[0], player.x, player.y);
    if (player.speed)
        COM_BlitAt(powerupOverPlayerSurfaces[1], player.x, player.y);
    if (player.regen)
        COM_BlitAt(powerupOverPlayerSurfaces[2], player.x, player.y);
}

static void COM_DrawBullets(void)
{
    for (const bullet_t &b : bullets) {
        if (b.active)
            COM_BlitAt(bulletSurf, b.x, b.y);
    }
}

// ---------------------------------------------------------------------------
// Rendered texts kept across frames.  Rendering a text anew gives the very
// same pixels, and the result texts and the console rows are drawn unchanged
// frame after frame, so each text is rendered once and then blitted from the
// kept surface; the least recently drawn one makes room for a new text.  A
// font's texts go when the font is closed.
// ---------------------------------------------------------------------------

struct renderedText_t {
    // Font, colour and text together identify an entry. A null surf marks it as free, whatever the
    // other fields still hold; a non-null surf is owned by the entry.
    TTF_Font *font;
    SDL_Color color;
    // Room for CON_LINE_LEN characters and the terminator. COM_BlitText does not keep longer
    // texts.
    char text[CON_LINE_LEN + 1];
    SDL_Surface *surf;
    Uint32 lastUse;
};

// Enough for every text of the busiest frame: 8 result texts with their
// shadows, 15 console rows, the input line and its prompt.
static constexpr int RENDERED_TEXTS = 32;
static renderedText_t renderedTexts[RENDERED_TEXTS];
// Counts draws, not time: each blit of a kept text stamps its entry with the next number, so the
// smallest stamp is the longest unused.
static Uint32 renderedTextUses;

static int COM_SameColor(SDL_Color a, SDL_Color b)
{
    // The fourth byte of SDL_Color is not compared, since SDL 1.2 does not use it.
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

static renderedText_t *COM_FindRenderedText(TTF_Font *font, const char *text, SDL_Color color)
{
    for (renderedText_t &t : renderedTexts) {
        // surf is tested first because a freed entry keeps its old font and text, which could
        // still match.
        if (t.surf && t.font == font && COM_SameColor(t.color, color) && !strcmp(t.text, text))
            return &t;
    }
    return nullptr;
}

static renderedText_t *COM_LeastRecentlyUsedText(void)
{
    renderedText_t *oldest = &renderedTexts[0];
    for (renderedText_t &t : renderedTexts) {
        // A free entry is taken at once, so nothing is thrown out while there is room. With all in
        // use and stamps 7, 3 and 5, the entry stamped 3 goes.
        if (!t.surf)
            return &t;
        if (t.lastUse < oldest->lastUse)
            oldest = &t;
    }
    return oldest;
}

static renderedText_t *COM_KeepRenderedText(TTF_Font *font, const char *text, SDL_Color color)
{
    // Rendered before an entry is chosen, so a failure costs no kept text.
    SDL_Surface *surf = TTF_RenderText_Blended(font, text, color);
    if (!surf)
        return nullptr;
    renderedText_t *slot = COM_LeastRecentlyUsedText();
    COM_FreeSurface(&slot->surf);
    slot->font = font;
    slot->color = color;
    // Cannot cut the text, as COM_BlitText passes on only what fits. A shortened copy would not
    // match the next search.
    snprintf(slot->text, sizeof slot->text, "%s", text);
    slot->surf = surf;
    // The entry still has the stamp of its former text; COM_BlitText renews it right away.
    return slot;
}

void COM_BlitText(TTF_Font *font, const char *text, SDL_Color color, int x, int y)
{
    if (!font)
        return;
    // Too long for an entry's text field, so it is rendered for this one draw and freed again.
    if (strlen(text) > CON_LINE_LEN) {
        SDL_Surface *rendered = TTF_RenderText_Blended(font, text, color);
        COM_BlitAt(rendered, x, y);
        SDL_FreeSurface(rendered);
        return;
    }
    renderedText_t *kept = COM_FindRenderedText(font, text, color);
    if (!kept)
        kept = COM_KeepRenderedText(font, text, color);
    if (!kept)
        return;
    // Stamps new and found entries alike; without it a text in steady use could be the first to
    // go.
    kept->lastUse = ++renderedTextUses;
    COM_BlitAt(kept->surf, x, y);
}

TTF_Font *COM_OpenFont(int pointSize)
{
    SDL_RWops *rw = COM_OpenDataFile(FONT_FILE);
    // The font reads glyphs from the stream while it is open, so the stream is left to
    // TTF_CloseFont, as the 1 asks.
    return rw ? TTF_OpenFontRW(rw, 1, pointSize) : nullptr;
}

void COM_CloseFont(TTF_Font **font)
{
    if (!*font)
        return;
    // A font opened later may get the same address, and its texts would then match entries
    // rendered with the old one.
    for (renderedText_t &t : renderedTexts) {
        if (t.font == *font)
            COM_FreeSurface(&t.surf);
    }
    TTF_CloseFont(*font);
    *font = nullptr;
}

static void COM_DrawText(const char *text, SDL_Color color, int x, int y)
{
    COM_BlitText(statusFont, text, color, x, y);
}

static void COM_DrawShadowedText(const char *text, SDL_Color color, int x, int y)
{
    // The shadow goes first, one pixel right and down, so the coloured text covers it.
    COM_DrawText(text, black, x + 1, y + 1);
    COM_DrawText(text, color, x, y);
}

// Top-left corner that centres `text` in the status font on the screen.
static void COM_CenterText(const char *text, int *x, int *y)
{
    int w = 0, h = 0;
    // If measuring fails, w and h stay 0 and the text starts at the middle of the screen.
    TTF_SizeText(statusFont, text, &w, &h);
    *x = (screen->w - w) / 2;
    *y = (screen->h - h) / 2;
}

static void COM_DrawStatus(player_t player)
{
    // Takes the dead player's side: one call shows both that player's death and the other's win.
    if (!player.dead || !statusFont)
        return;
    int x1, y1, x2, y2;
    // Both pairs are placed with the "Player 1" measurements; they differ
    // only in a digit.
    COM_CenterText("Player 1 is dead.", &x1, &y1);
    COM_CenterText("Player 1 wins this round!", &x2, &y2);
    if (player.number == 1) {
        COM_DrawShadowedText("Player 1 is dead.", yellow, x1, y1);
        COM_DrawShadowedText("Player 2 wins this round!", yellow, x2, y2 + 100);
    } else {
        COM_DrawShadowedText("Player 2 is dead.", yellow, x1, y1);
        COM_DrawShadowedText("Player 1 wins this round!", yellow, x2, y2 + 100);
    }
}

// The splash or the background picture; without it the screen is cleared,
// so that no earlier frame shows through.
static void COM_DrawBackdrop(SDL_Surface *picture)
{
    if (picture)
        COM_BlitAt(picture, 0, 0);
    else
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
}

// Paints from back to front: power-ups lie under the players, obstacles over players and bullets,
// the result texts over the field, and the console over it all.
void COM_Draw(void)
{
    if (curState == STATE_SPLASH) {
        COM_DrawBackdrop(splashSurf);
    } else if (curState == STATE_GAME) {
        COM_DrawBackdrop(backgroundSurf);
        PU_DrawPowerups();
        COM_DrawPlayer(player1);
        COM_DrawPlayer(player2);
        COM_DrawBullets();
        OBST_DrawObstacles();
        COM_DrawStatus(player1);
        COM_DrawStatus(player2);
    }
    if (consoleActive)
        CON_Draw();
}

// ===========================================================================
// Players, movement and collisions
// ===========================================================================

int COM_SurfaceWidth(const SDL_Surface *surf, int fallback)
{
    // With no picture loaded the fallback keeps movement, shooting and collisions working on a
    // fixed size.
    return surf ? surf->w : fallback;
}

int COM_SurfaceHeight(const SDL_Surface *surf, int fallback)
{
    return surf ? surf->h : fallback;
}

// Positions and sizes keep their low 16 bits, as the rectangle fields hold.
SDL_Rect COM_MakeRect(int x, int y, int w, int h)
{
    SDL_Rect r;
    // A position of 70000 becomes 4464, that is 70000 - 65536.
    r.x = static_cast<Sint16>(x);
    r.y = static_cast<Sint16>(y);
    r.w = static_cast<Uint16>(w);
    r.h = static_cast<Uint16>(h);
    return r;
}

// A player's box for hits and pickups: its own undamaged picture's size.
SDL_Rect COM_PlayerRect(const player_t &player)
{
    // The undamaged picture is used at any number of hits, so damage does not change the size of
    // the target.
    const SDL_Surface *surf = playerSurfaces[player.number == 1 ? 0 : 4];
    return COM_MakeRect(player.x, player.y, COM_SurfaceWidth(surf, COM_FALLBACK_PLAYER_SIZE),
                        COM_SurfaceHeight(surf, COM_FALLBACK_PLAYER_SIZE));
}

int COM_DetectCollision(SDL_Rect *a, SDL_Rect *b)
{
    // This one test switches off each collision that is decided here.
    if (noCollisionDetection.value)
        return 0;
    // Copied into int so that sums such as ax + aw are not limited to 16 bits.
    int ax = a->x, ay = a->y, aw = a->w, ah = a->h;
    int bx = b->x, by = b->y, bw = b->w, bh = b->h;
    // The comparisons are strict, so boxes that merely touch do not collide: with ax = 0, aw = 10
    // and bx = 10, the test 10 > 10 fails.
    return ax + aw > bx && ax < bx + bw && ay + ah > by && ay < by + bh;
}

// Steps and positions add and multiply modulo 2^32, as the typed speeds that
// they come from wrap: any int is a legal speed, and a signed overflow is not
// a legal result.
static int COM_WrapAdd(int a, int b)
{
    // Unsigned arithmetic wraps by definition, and the conversion back gives the wrapped value as
    // an int.
    return static_cast<int>(static_cast<Uint32>(a) + static_cast<Uint32>(b));
}

static int COM_WrapMul(int a, int b)
{
    return static_cast<int>(static_cast<Uint32>(a) * static_cast<Uint32>(b));
}

void COM_MovePlayer(player_t *player, int dx, int dy)
{
    int oldX = player->x;
    int oldY = player->y;
    // Each player is confined to one half of the field: player 1 to the left, player 2 to the
    // right.
    int left = player->number == 1 ? 0 : SCREEN_WIDTH / 2;
    int right = player->number == 1 ? SCREEN_WIDTH / 2 : SCREEN_WIDTH;
    if (player->speed) {
        dx = COM_WrapMul(dx, 2);
        dy = COM_WrapMul(dy, 2);
    }
    // Movement measures both players with player 1's undamaged picture.
    int w = COM_SurfaceWidth(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    int h = COM_SurfaceHeight(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);

    int newX = COM_WrapAdd(player->x, dx);
    int newY = COM_WrapAdd(player->y, dy);
    // Tests the edge that leads the movement: the right edge when moving right, otherwise the left
    // one. With right = 400, w = 64 and steps of 4, a player at 330 moves to 334 (edge 398), but
    // not to 338 (edge 402).
    int probeX = COM_WrapAdd(newX, dx > 0 ? w : 0);
    int probeY = COM_WrapAdd(newY, dy > 0 ? h : 0);
    // A step that would cross the border is dropped, not shortened, so a player can stop a few
    // pixels short of it. The axes are judged separately, so a player pushed diagonally against a
    // border slides along it.
    if (left < probeX && probeX < right)
        player->x = newX;
    if (0 < probeY && probeY < SCREEN_HEIGHT)
        player->y = newY;

    SDL_Rect rect = COM_MakeRect(player->x, player->y, w, h);
    // An obstacle, unlike a border, undoes both axes of the step.
    if (OBST_DetectCollisionWithObstacles(&rect, 0)) {
        player->x = oldX;
        player->y = oldY;
    }
}

// ===========================================================================
// Input
// ===========================================================================

void COM_Step(player_t *player, int sx, int sy)
{
    // sx and sy are directions, -1, 0 or 1; the speed is read at each step, so a change in the
    // console counts from the next one.
    COM_MovePlayer(player, COM_WrapMul(sx, playerSpeed.value), COM_WrapMul(sy, playerSpeed.value));
}

static void COM_MouseMotion(void)
{
    // Returns the motion summed since the previous call and starts the sum anew, so the values are
    // not those of a single event.
    COM_GetRelativeMouseState(&mouseRelX, &mouseRelY);
    mouseMovement = 0;
    // The threshold decides only whether to step; a fast motion moves player 2 no further per call
    // than a slow one.
    if (mouseRelX < -COM_MOUSE_THRESHOLD)
        COM_Step(&player2, -1, 0);
    else if (mouseRelX > COM_MOUSE_THRESHOLD)
        COM_Step(&player2, 1, 0);
    if (mouseRelY < -COM_MOUSE_THRESHOLD)
        COM_Step(&player2, 0, -1);
    else if (mouseRelY > COM_MOUSE_THRESHOLD)
        COM_Step(&player2, 0, 1);
    if (mouseRelX > COM_MOUSE_THRESHOLD || mouseRelX < -COM_MOUSE_THRESHOLD || mouseRelY > COM_MOUSE_THRESHOLD ||
        mouseRelY < -COM_MOUSE_THRESHOLD)
        mouseMovement = 1;
}

static void COM_PollEvents(void)
{
    SDL_Event ev;
    // Empties the queue, so input does not lag behind by leftover events.
    while (COM_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT)
            done = 1;
        if (ev.type == SDL_MOUSEMOTION && curState == STATE_GAME)
            COM_MouseMotion();
        if (ev.type == SDL_MOUSEBUTTONDOWN && curState == STATE_GAME && ev.button.button == SDL_BUTTON_LEFT)
            COM_Shoot(&player2);
    }
}

static void COM_KeyboardPlayer(player_t *player, const Uint8 *keys, const keyMap_t &map)
{
    // Each key makes a step of its own. On a diagonal, an obstacle in the way of one direction
    // therefore leaves the other step in place, whereas a single call with both would lose both.
    if (keys[map.left])
        COM_Step(player, -1, 0);
    if (keys[map.right])
        COM_Step(player, 1, 0);
    if (keys[map.up])
        COM_Step(player, 0, -1);
    if (keys[map.down])
        COM_Step(player, 0, 1);
    if (keys[map.fire])
        COM_Shoot(player);
}

// Joystick `index` drives `player`: axis 0 horizontally, axis 1 vertically,
// button 0 fires.
static void COM_JoystickPlayer(player_t *player, int index)
{
    if (!useJoystick[index])
        return;
    joysticksXmove[index] = COM_JoystickGetAxis(joysticks[index], 0);
    joysticksYmove[index] = COM_JoystickGetAxis(joysticks[index], 1);
    // The deflection beyond the threshold does not matter: a stick moves the player at the same
    // speed as a key.
    if (joysticksXmove[index] < -AXIS_THRESHOLD)
        COM_Step(player, -1, 0);
    else if (joysticksXmove[index] > AXIS_THRESHOLD)
        COM_Step(player, 1, 0);
    if (joysticksYmove[index] < -AXIS_THRESHOLD)
        COM_Step(player, 0, -1);
    else if (joysticksYmove[index] > AXIS_THRESHOLD)
        COM_Step(player, 0, 1);
    if (COM_JoystickGetButton(joysticks[index], 0))
        COM_Shoot(player);
}

void COM_Input(void)
{
    // The open console takes all the input, so typing neither moves a player nor ends the game
    // here.
    if (consoleActive) {
        CON_Input();
        return;
    }
    if (curState == STATE_GAME)
        SDL_JoystickUpdate();
    COM_PollEvents();

    // Brings the key array read next up to date; SDL owns that array, so it must not be freed.
    SDL_PumpEvents();
    const Uint8 *keys = COM_GetKeyState(nullptr);
    if (keys[SDLK_TAB])
        CON_FadeIn();

    if (curState == STATE_SPLASH) {
        if (keys[SDLK_ESCAPE] || keys[SDLK_RETURN]) {
            // Order matters little to the player but not to COM_Quit: once the state says game, it
            // frees match media instead of the splash, which is freed right here.
            curState = STATE_GAME;
            COM_ShutdownSplash();
            COM_InitGame();
        }
        return;
    }

    if (keys[SDLK_ESCAPE])
        done = 1;
    // After the round is decided keys and joysticks move nobody, while Escape and Tab above still
    // work.
    if (roundEnd)
        return;

    if (!mouseMovement)
        COM_KeyboardPlayer(&player2, keys, COM_PLAYER_KEYS[1]);
    COM_JoystickPlayer(&player2, 0);

    // The bot takes the place of player 1's keyboard and joystick; player 2 has been served
    // already.
    if (startedGameWithBot) {
        BOT_Update();
        return;
    }
    COM_KeyboardPlayer(&player1, keys, COM_PLAYER_KEYS[0]);
    COM_JoystickPlayer(&player1, 1);
}

// ===========================================================================
// Shooting and bullets
// ===========================================================================

void COM_Shoot(player_t *player)
{
    Uint32 reload = static_cast<Uint32>(reloadTime.value);
    // The speed power-up cuts the reload to a quarter: 400 ms become 100.
    if (player->speed)
        reload >>= 2;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. A shot is allowed at exactly the reload time.
    if (COM_GetTicks() - static_cast<Uint32>(player->lastShotTime) < reload)
        return;

    bullet_t *slot = nullptr;
    for (bullet_t &b : bullets) {
        if (!b.active) {
            slot = &b;
            break;
        }
    }
    // With all bullets in flight nothing is fired and lastShotTime stays, so the player can try
    // again in the next frame without a new reload.
    if (!slot)
        return;

    int w = COM_SurfaceWidth(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    int h = COM_SurfaceHeight(playerSurfaces[0], COM_FALLBACK_PLAYER_SIZE);
    // Gives 1 for player 1, whose bullets fly right, and 0 for player 2.
    slot->movesRight = 2 - player->number;
    // The bullet starts at the edge facing the enemy: player 1's right side or player 2's left
    // side, at half height.
    slot->x = player->number == 1 ? player->x + w : player->x;
    slot->y = player->y + h / 2;
    slot->active = 1;
    // Fixed when the shot is fired, so a bullet keeps its quad damage after the player's power-up
    // has run out.
    slot->quad = player->quad;
    player->lastShotTime = static_cast<int>(COM_GetTicks());
    COM_PlaySound(shootingSnd);
}

static void COM_MoveBullet(bullet_t *b)
{
    int s = bulletSpeed.value;
    int newX = b->movesRight ? COM_WrapAdd(b->x, s) : COM_WrapAdd(b->x, COM_WrapMul(s, -1));
    // A bullet that would leave the screen is freed and keeps its last position: at x = 15 flying
    // left at speed 20, it would reach -5, so it stays at 15.
    if (b->movesRight ? newX < screen->w : newX > 0)
        b->x = newX;
    else
        b->active = 0;
}

static void COM_HitPlayer(player_t *player, bullet_t *b)
{
    // The third hit kills, and hits does not rise beyond 3, the last picture of the player.
    if (player->hits <= 2)
        player->hits++;
    if (player->hits == 3)
        player->dead = 1;
    // A quad bullet kills at once, and sets hits to 3 so that the picture matches.
    if (b->quad) {
        player->hits = 3;
        player->dead = 1;
    }
    b->active = 0;
    COM_PlaySound(explosionSnd);
}

// Frees every bullet flying against `b` that overlaps it, one sound per pair.
static void COM_CancelOppositeBullets(bullet_t *b, SDL_Rect *rect, int w, int h)
{
    for (bullet_t &other : bullets) {
        // Skipping bullets of the same direction also keeps the bullet from being compared with
        // itself.
        if (!other.active || other.movesRight == b->movesRight)
            continue;
        SDL_Rect otherRect = COM_MakeRect(other.x, other.y, w, h);
        if (COM_DetectCollision(&otherRect, rect)) {
            other.active = 0;
            b->active = 0;
            COM_PlaySound(explosionSnd);
        }
    }
}

void COM_UpdateBullets(void)
{
    // Taken once for the whole loop, since no player moves while bullets are updated.
    SDL_Rect p1Rect = COM_PlayerRect(player1);
    SDL_Rect p2Rect = COM_PlayerRect(player2);
    int w = COM_SurfaceWidth(bulletSurf, COM_FALLBACK_BULLET_W);
    int h = COM_SurfaceHeight(bulletSurf, COM_FALLBACK_BULLET_H);

    // A bullet freed during its own turn still completes the turn: it can
    // still hit, cancel and damage at its last position.
    for (bullet_t &b : bullets) {
        if (!b.active)
            continue;
        COM_MoveBullet(&b);
        SDL_Rect rect = COM_MakeRect(b.x, b.y, w, h);

        // A bullet is tested only against the player it flies towards, so the shooter cannot be
        // hit by it even though it starts at the shooter's edge.
        player_t *target = b.movesRight ? &player2 : &player1;
        SDL_Rect *targetRect = b.movesRight ? &p2Rect : &p1Rect;
        // In god mode the hit is ignored and the bullet is not used up; it flies on through the
        // player.
        if (COM_DetectCollision(&rect, targetRect) && !godMode)
            COM_HitPlayer(target, &b);

        COM_CancelOppositeBullets(&b, &rect, w, h);

        if (OBST_DetectCollisionWithObstacles(&rect, 1)) {
            b.active = 0;
            COM_PlaySound(explosionSnd);
        }
    }
}

// ===========================================================================
// Power-up effects, regeneration and cheats
// ===========================================================================

void COM_UpdatePlayerPowerups(player_t player)
{
    // The argument is a copy that serves only to tell who picked up what; the effect has to be
    // written to the global player.
    player_t *p = player.number == 1 ? &player1 : &player2;
    switch (player.pickedPowerup) {
    case PU_HEALTH:
        // Heals the hits but leaves dead as it is, so it does not revive anybody.
        p->hits = 0;
        break;
    case PU_QUAD:
        p->quad = 1;
        // Picking up the same kind again restarts its time instead of adding to it.
        p->quadStart = static_cast<int>(COM_GetTicks());
        COM_PlaySound(quadSnd);
        break;
    case PU_SPEED:
        p->speed = 1;
        p->speedStart = static_cast<int>(COM_GetTicks());
        COM_PlaySound(speedSnd);
        break;
    case PU_REGEN:
        p->regen = 1;
        p->regenStart = static_cast<int>(COM_GetTicks());
        // Makes the first healing wait a full step after the pickup.
        p->lastRegenTick = static_cast<int>(COM_GetTicks());
        COM_PlaySound(regenSnd);
        break;
    default:
        break;
    }
}

static int COM_Expired(int start, Uint32 duration)
{
    // The start is stored as an int and turned back into Uint32, so the difference is right even
    // after the tick counter has wrapped.
    return COM_GetTicks() - static_cast<Uint32>(start) > duration;
}

static void COM_RemoveRunOffPowerups(player_t *player)
{
    if (player->quad && COM_Expired(player->quadStart, QUAD_MS))
        player->quad = 0;
    if (player->speed && COM_Expired(player->speedStart, SPEED_MS))
        player->speed = 0;
    if (player->regen && COM_Expired(player->regenStart, REGEN_MS))
        player->regen = 0;
}

static void COM_UpdateRegeneration(player_t *player)
{
    if (player->regen && player->hits > 0 && COM_Expired(player->lastRegenTick, REGEN_STEP_MS)) {
        player->hits--;
        // Counts from now and not from when the step was due, so after a long stop, such as an
        // open console, one hit is healed and not several at once.
        player->lastRegenTick = static_cast<int>(COM_GetTicks());
    }
}

static void COM_UpdatePlayers(void)
{
    // Expired power-ups go first, so regeneration that has just run out heals no more.
    COM_RemoveRunOffPowerups(&player1);
    COM_RemoveRunOffPowerups(&player2);
    COM_UpdateRegeneration(&player1);
    COM_UpdateRegeneration(&player2);
}

static void COM_GodMode_f(void)
{
    // cheats is checked only when the command is used; switching it off later leaves god mode as
    // it is.
    if (!cheats.value) {
        CON_AddStringToHistory("Cheats must be activated to use this cmd!");
        return;
    }
    godMode = !godMode;
    CON_AddStringToHistory(godMode ? "God mode enabled!" : "God mode disabled, you're human again...");
}

static void COM_GiveAllTo(player_t *player)
{
    player->regen = 1;
    player->speed = 1;
    player->quad = 1;
    // One tick for all three, so their times run from the same moment and end after 2, 4 and 6
    // seconds.
    int now = static_cast<int>(COM_GetTicks());
    player->regenStart = now;
    player->speedStart = now;
    player->quadStart = now;
}

static void COM_GiveAll_f(void)
{
    if (!cheats.value) {
        CON_AddStringToHistory("You get nothing until you set cheats to 1!");
        return;
    }
    COM_GiveAllTo(&player1);
    COM_GiveAllTo(&player2);
}
