// The deterministic match: the game's seams set to a virtual clock, a seeded
// generator and the input records of the frame being run; the checksum of
// the match state; the console lines that change the match.
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <type_traits>

#include "match.h"

// The console's commands that change the match (its variables that do are
// matchCvars): they run at the same frame everywhere.
static const char *const matchCommands[] = {"roundrestart", "god", "giveAll", "vidrestart"};
// The console's variables and commands that are this computer's own business.
static const char *const localNames[] = {
    "rFullscreen", "showCursor", "noSound", "cmdlist",      "cvarlist",    "exit",
    "quit",        "sndrestart", "clear",   "cursorToggle", "showVersion", "fade",
};

static Uint32 tickBase;
static Uint32 framesRun;
static Uint64 randState;

// ===========================================================================
// Clock and random numbers
// ===========================================================================

static Uint32 MATCH_Ticks(void)
{
    return tickBase + framesRun * FRAME_MIN_MS;
}

// SplitMix64's output mix: every bit of the result depends on every bit of z.
static Uint64 MATCH_Mix(Uint64 z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// SplitMix64: any seed gives a full-period sequence, integers only, so every
// machine draws the same numbers; non-negative, as rand's are.
static int MATCH_Rand(void)
{
    randState += 0x9e3779b97f4a7c15ULL;
    return static_cast<int>(MATCH_Mix(randState) >> 33);
}

// ===========================================================================
// Feeding a frame's input to the game
// ===========================================================================

// The frame being run: while it runs, the game's device seams read it.
static const frameInput_t *fed;
static int fedMouse;
static mouseEvent_t lastMotion;
static Uint8 fedKeys[SDLK_LAST];

// Two distinct handles stand for the joysticks: index 0 steers player 2,
// index 1 player 1, as in the game.
static char stickSlots[2];

static SDL_Joystick *MATCH_StickHandle(int index)
{
    return reinterpret_cast<SDL_Joystick *>(&stickSlots[index]);
}

static const playerInput_t &MATCH_StickOwner(SDL_Joystick *joystick)
{
    return fed->players[joystick == MATCH_StickHandle(1) ? 0 : 1];
}

static Sint16 MATCH_FedAxis(SDL_Joystick *joystick, int axis)
{
    const playerInput_t &p = MATCH_StickOwner(joystick);
    if (axis == 0)
        return p.stickX;
    if (axis == 1)
        return p.stickY;
    return 0;
}

static Uint8 MATCH_FedButton(SDL_Joystick *joystick, int button)
{
    return button == 0 ? MATCH_StickOwner(joystick).stickFire : 0;
}

static int MATCH_FedEvent(SDL_Event *ev)
{
    const playerInput_t &p2 = fed->players[1];
    if (fedMouse >= p2.numMouse)
        return 0;
    const mouseEvent_t &m = p2.mouse[fedMouse++];
    memset(ev, 0, sizeof *ev);
    if (m.click) {
        ev->type = SDL_MOUSEBUTTONDOWN;
        ev->button.button = SDL_BUTTON_LEFT;
        ev->button.state = SDL_PRESSED;
    } else {
        ev->type = SDL_MOUSEMOTION;
        ev->motion.xrel = m.dx;
        ev->motion.yrel = m.dy;
        lastMotion = m;
    }
    return 1;
}

// The reading the game takes while it handles a motion event: that event's.
static Uint8 MATCH_FedMouseReading(int *x, int *y)
{
    *x = lastMotion.dx;
    *y = lastMotion.dy;
    return 0;
}

static Uint8 *MATCH_FedKeys(int *numkeys)
{
    if (numkeys)
        *numkeys = SDLK_LAST;
    return fedKeys;
}

static void MATCH_SetKeys(Uint8 bits, int player)
{
    for (int i = 0; i < MATCH_NUM_KEYS; i++)
        fedKeys[MATCH_Key(player, i)] = (bits >> i) & 1;
}

// The game's device seams and joystick slots, as one record to put in
// place and take back.
struct deviceSeams_t {
    int (*pollEvent)(SDL_Event *);
    Uint8 *(*getKeyState)(int *);
    Uint8 (*getMouse)(int *, int *);
    Sint16 (*getAxis)(SDL_Joystick *, int);
    Uint8 (*getButton)(SDL_Joystick *, int);
    int useStick[2];
    SDL_Joystick *sticks[2];
};

// Puts `seams` in place; returns those that were.
static deviceSeams_t MATCH_SwapSeams(const deviceSeams_t &seams)
{
    deviceSeams_t was = {COM_PollEvent,
                         COM_GetKeyState,
                         COM_GetRelativeMouseState,
                         COM_JoystickGetAxis,
                         COM_JoystickGetButton,
                         {useJoystick[0], useJoystick[1]},
                         {joysticks[0], joysticks[1]}};
    COM_PollEvent = seams.pollEvent;
    COM_GetKeyState = seams.getKeyState;
    COM_GetRelativeMouseState = seams.getMouse;
    COM_JoystickGetAxis = seams.getAxis;
    COM_JoystickGetButton = seams.getButton;
    for (int i = 0; i < 2; i++) {
        useJoystick[i] = seams.useStick[i];
        joysticks[i] = seams.sticks[i];
    }
    return was;
}

// Runs the game's input and update with the seams reading `in`; the seams
// and the joystick slots are put back afterwards for the front end.
static void MATCH_RunGameFrame(const frameInput_t *in)
{
    static const deviceSeams_t fedSeams = {MATCH_FedEvent,
                                           MATCH_FedKeys,
                                           MATCH_FedMouseReading,
                                           MATCH_FedAxis,
                                           MATCH_FedButton,
                                           {1, 1},
                                           {MATCH_StickHandle(0), MATCH_StickHandle(1)}};
    for (int p = 0; p < 2; p++)
        MATCH_SetKeys(in->players[p].keys, p);
    fed = in;
    fedMouse = 0;
    lastMotion = mouseEvent_t{0, 0, 0};

    deviceSeams_t was = MATCH_SwapSeams(fedSeams);
    COM_Input();
    COM_Update();
    MATCH_SwapSeams(was);
    fed = nullptr;
}

// ===========================================================================
// Console lines
// ===========================================================================

template <size_t N>
static bool MATCH_Listed(const char *name, const char *const (&names)[N])
{
    for (const char *n : names) {
        if (!strcmp(n, name))
            return true;
    }
    return false;
}

matchNameClass_t MATCH_ClassOfName(const char *name)
{
    for (const cvar_t *v : matchCvars) {
        if (!strcmp(v->name, name))
            return MATCH_NAME_SHARED;
    }
    if (MATCH_Listed(name, matchCommands))
        return MATCH_NAME_SHARED;
    return MATCH_Listed(name, localNames) ? MATCH_NAME_LOCAL : MATCH_NAME_UNLISTED;
}

// Follows the interpreter's own order: the first variable shown or assigned,
// else the first command named, is what the line does.
int MATCH_LineChangesMatch(void)
{
    for (const cvar_t *v = cvars; v; v = v->next) {
        int value;
        if (CON_CompareLine(v->name))
            return 0;
        if (CON_CheckForAssignment(v->name, &value))
            return MATCH_ClassOfName(v->name) == MATCH_NAME_SHARED;
    }
    for (const cmd_t *c = cmds; c; c = c->next) {
        if (CON_CompareLine(c->name))
            return MATCH_ClassOfName(c->name) == MATCH_NAME_SHARED;
    }
    return 0;
}

static void MATCH_SetLine(const char *text)
{
    CON_ClearLine();
    for (const char *c = text; *c; c++)
        CON_AddCharToLine(*c);
}

// Runs a line that changes the match through the unchanged interpreter,
// keeping whatever the local player is typing meanwhile. Anything else (a
// damaged recording, a peer's mistake) is not run.
static void MATCH_RunLine(const char *text, int typedHere)
{
    char typing[CON_LINE_LEN];
    Uint32 typingUsed = lineUsed;
    memcpy(typing, line, sizeof typing);

    MATCH_SetLine(text);
    if (MATCH_LineChangesMatch()) {
        if (!typedHere && CON_CompareLine("vidrestart"))
            MATCH_SetLine("roundrestart");
        CON_ProcessLine();
    }

    memcpy(line, typing, sizeof line);
    lineUsed = typingUsed;
}

// ===========================================================================
// The match
// ===========================================================================

int MATCH_Start(Uint64 seed, Uint32 base, const char *const *switches, int numSwitches)
{
    tickBase = base;
    framesRun = 0;
    randState = seed;
    COM_GetTicks = MATCH_Ticks;
    COM_Rand = MATCH_Rand;

    char program[] = "harkwin-match";
    char noSplash[] = "-nosplash";
    char *argv[16] = {program, noSplash};
    int argc = 2;
    for (int i = 0; i < numSwitches && argc < 16; i++)
        argv[argc++] = const_cast<char *>(switches[i]);
    ParseArgs(argc, argv);
    COM_Init();
    return commonLoaded;
}

const char *MATCH_programName = "harkwin-match";

// Why the game did not start: SDL's own words, and where the game's are (in
// the working directory, which need not be the player's: named in full).
static void MATCH_WhyNotStarted(char *why, size_t len)
{
    const char *sdl = SDL_GetError();
    char here[PATH_MAX];
    snprintf(why, len, "the game could not start (%s%sits message log, %s/%s, says more)", sdl, sdl[0] ? "; " : "",
             getcwd(here, sizeof here) ? here : ".", COM_LOG_FILE);
}

int MATCH_StartSeeded(Uint64 seed, const char *const *switches, int numSwitches)
{
    if (MATCH_Start(seed, MATCH_TICK_BASE, switches, numSwitches))
        return 1;
    char why[PATH_MAX + 300];
    MATCH_WhyNotStarted(why, sizeof why);
    fprintf(stderr, "%s: %s\n", MATCH_programName, why);
    return 0;
}

int MATCH_StartNew(const char *const *switches, int numSwitches)
{
    std::random_device entropy;
    return MATCH_StartSeeded(static_cast<Uint64>(entropy()) << 32 | entropy(), switches, numSwitches);
}

static void MATCH_MeasureGeometry(matchGeometry_t *g)
{
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        const matchPicture_t &p = matchPictures[i];
        g->w[i] = static_cast<Uint16>(COM_SurfaceWidth(*p.surface, p.fallbackW));
        g->h[i] = static_cast<Uint16>(COM_SurfaceHeight(*p.surface, p.fallbackH));
    }
}

void MATCH_TakeSetup(matchSetup_t *setup)
{
    setup->seed = randState;
    setup->tickBase = tickBase;
    for (int i = 0; i < MATCH_NUM_CVARS; i++)
        setup->cvarValues[i] = matchCvars[i]->value;
    MATCH_MeasureGeometry(&setup->geometry);
}

// Whether the match starts with the bot driving player 1 (-usebot).
static int MATCH_SetupUsesBot(const matchSetup_t *setup)
{
    for (int i = 0; i < MATCH_NUM_CVARS; i++) {
        if (matchCvars[i] == &useBot)
            return setup->cvarValues[i] != 0;
    }
    return 0;
}

void MATCH_ApplySetup(const matchSetup_t *setup)
{
    randState = setup->seed;
    tickBase = setup->tickBase;
    for (int i = 0; i < MATCH_NUM_CVARS; i++)
        matchCvars[i]->value = setup->cvarValues[i];
}

int MATCH_CompareGeometry(const matchGeometry_t *here, const matchGeometry_t *there, char *why, size_t len)
{
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        if (here->w[i] == there->w[i] && here->h[i] == there->h[i])
            continue;
        snprintf(why, len, "%s is %dx%d here but %dx%d there", matchPictures[i].name, here->w[i], here->h[i],
                 there->w[i], there->h[i]);
        return 1;
    }
    return 0;
}

int MATCH_StartFromSetup(const matchSetup_t *setup, bool windowed, bool noSound, char *error, size_t len)
{
    const char *switches[3];
    int n = 0;
    if (windowed)
        switches[n++] = "-windowed";
    if (noSound)
        switches[n++] = "-nosound";
    if (MATCH_SetupUsesBot(setup))
        switches[n++] = "-usebot";
    if (!MATCH_Start(setup->seed, setup->tickBase, switches, n)) {
        MATCH_WhyNotStarted(error, len);
        return 0;
    }
    MATCH_ApplySetup(setup);
    matchGeometry_t here;
    MATCH_MeasureGeometry(&here);
    char why[128];
    if (MATCH_CompareGeometry(&here, &setup->geometry, why, sizeof why)) {
        snprintf(error, len, "recorded with other data files: %s", why);
        MATCH_End();
        return 0;
    }
    return 1;
}

void MATCH_Step(const frameInput_t *in, int localPlayer)
{
    for (int p = 0; p < 2; p++) {
        for (int i = 0; i < in->players[p].numLines; i++)
            MATCH_RunLine(in->players[p].lines[i], p == localPlayer);
    }
    if (in->players[0].paused || in->players[1].paused)
        CON_Update();  // the match stands still; only the console slides
    else
        MATCH_RunGameFrame(in);
    framesRun++;
}

void MATCH_HoldInput(const playerInput_t *last, playerInput_t *next)
{
    memset(next, 0, sizeof *next);
    next->keys = last->keys;
    next->stickX = last->stickX;
    next->stickY = last->stickY;
    next->stickFire = last->stickFire;
    next->paused = last->paused;
}

Uint32 MATCH_Frame(void)
{
    return framesRun;
}

void MATCH_End(void)
{
    if (commonLoaded)
        COM_Quit();
}

// ===========================================================================
// The match state
// ===========================================================================

// Everything the game's frame reads and writes that lasts from one frame to
// the next, each part once, in the order the checksum takes them: the
// checksum, a snapshot and its restore all walk this one list, so no part can
// be in one and missing from another. Left out, each for its reason: the
// pictures, sounds and fonts (the same files on every computer, reloaded by
// each new round; their sizes are the setup's geometry); the clock's base
// (fixed for the match); the console's slide and history (this computer's
// own: a console open here holds the match through the input records, see
// rerun.cpp); the music's state (follows this computer's noSound); and the
// readings the input code takes anew before each use (mouseRelX, the
// joystick axes).
// A part made of 32-bit words and nothing else, so that its bytes are its
// values and the checksum can take it word by word.
template <typename Visit, typename T>
static constexpr void MATCH_Words(Visit &v, T *part)
{
    static_assert(std::has_unique_object_representations_v<T> && sizeof(T) % sizeof(Uint32) == 0,
                  "a part of the match state is 32-bit words without padding");
    v.Words(part, sizeof(T));
}

template <typename Visit>
static constexpr void MATCH_EachPart(Visit &v)
{
    MATCH_Words(v, &framesRun);
    v.Number64(&randState);
    for (cvar_t *c : matchCvars)
        MATCH_Words(v, &c->value);
    MATCH_Words(v, &player1);
    MATCH_Words(v, &player2);
    MATCH_Words(v, &bullets);
    MATCH_Words(v, &powerups);
    MATCH_Words(v, &obstacles);
    for (int *flag :
         {&curState, &roundEnd, &startedGameWithBot, &godMode, &mouseMovement, &botState, &botMovDirX, &botMovDirY})
        MATCH_Words(v, flag);
    v.Player(&botPlayer);
    v.Player(&botEnemy);
    for (Uint32 *time : {&lastSpawn, &roundEndTime, &stateStart, &roundStart})
        MATCH_Words(v, time);
}

// A player pointer (the bot's) is kept as which player it names: 1, 2, or 0
// for none, the same on every computer.
static Uint32 MATCH_PlayerNumber(const player_t *p)
{
    return p == &player1 ? 1 : p == &player2 ? 2 : 0;
}

static player_t *MATCH_PlayerNamed(Uint32 number)
{
    return number == 1 ? &player1 : number == 2 ? &player2 : nullptr;
}

// The bytes a snapshot takes.
class stateSize_t {
public:
    constexpr void Words(const void *, size_t n) { bytes += n; }
    constexpr void Number64(const Uint64 *) { bytes += sizeof(Uint64); }
    constexpr void Player(player_t *const *) { bytes += sizeof(Uint32); }
    constexpr size_t Bytes(void) const { return bytes; }

private:
    size_t bytes = 0;
};

static constexpr size_t MATCH_StateBytes(void)
{
    stateSize_t size;
    MATCH_EachPart(size);
    return size.Bytes();
}
static_assert(MATCH_StateBytes() == MATCH_STATE_BYTES, "MATCH_STATE_BYTES must be the size of the match state");

// FNV-style over 32-bit words, then a final mix. Each step is a bijection of
// the running value, so any single changed word changes the result.
class stateHash_t {
public:
    void Words(const void *part, size_t n)
    {
        for (size_t i = 0; i < n; i += sizeof(Uint32)) {
            Uint32 w;
            memcpy(&w, static_cast<const Uint8 *>(part) + i, sizeof w);
            Add(w);
        }
    }
    void Number64(const Uint64 *v)
    {
        Add(static_cast<Uint32>(*v));
        Add(static_cast<Uint32>(*v >> 32));
    }
    void Player(player_t *const *p) { Add(MATCH_PlayerNumber(*p)); }
    Uint64 Value(void) const { return MATCH_Mix(h); }

private:
    Uint64 h = 0xcbf29ce484222325ULL;

    void Add(Uint32 v) { h = (h ^ v) * 0x100000001b3ULL; }
};

// Copies the state into a snapshot.
class stateSave_t {
public:
    explicit stateSave_t(Uint8 *bytes) : to(bytes) {}
    void Words(const void *part, size_t n)
    {
        memcpy(to, part, n);
        to += n;
    }
    void Number64(const Uint64 *v) { Words(v, sizeof *v); }
    void Player(player_t *const *p)
    {
        Uint32 number = MATCH_PlayerNumber(*p);
        Words(&number, sizeof number);
    }

private:
    Uint8 *to;
};

// Puts a snapshot back.
class stateRestore_t {
public:
    explicit stateRestore_t(const Uint8 *bytes) : from(bytes) {}
    void Words(void *part, size_t n)
    {
        memcpy(part, from, n);
        from += n;
    }
    void Number64(Uint64 *v) { Words(v, sizeof *v); }
    void Player(player_t **p)
    {
        Uint32 number;
        Words(&number, sizeof number);
        *p = MATCH_PlayerNamed(number);
    }

private:
    const Uint8 *from;
};

Uint64 MATCH_Checksum(void)
{
    stateHash_t hash;
    MATCH_EachPart(hash);
    return hash.Value();
}

void MATCH_SaveState(matchSnapshot_t *s)
{
    stateSave_t save(s->bytes);
    MATCH_EachPart(save);
}

void MATCH_RestoreState(const matchSnapshot_t *s)
{
    stateRestore_t restore(s->bytes);
    MATCH_EachPart(restore);
}
