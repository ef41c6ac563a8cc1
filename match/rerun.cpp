// Running frames again (see rerun.h): for each recent frame, what its runs
// so far have let this computer's player hear and see, so that a run again
// adds only what is new and takes back what is gone.
#include "rerun.h"

#include <cstring>
#include <iterator>

static constexpr int MAX_SOUNDS = 16;  // per frame; more are heard but not followed

// A sound effect a run of a frame started.
struct heardSound_t {
    int which;         // which of the game's effects (they are reloaded with each round)
    int channel;       // where it plays, or -1
    Mix_Chunk *chunk;  // what the channel was given
    int matched;       // the run going on made it too
};

// What the runs of one frame so far have made.
struct frameMade_t {
    Uint32 frame;
    int lines[2];  // console lines run for each player (their rows shown)
    int numSounds;
    heardSound_t sounds[MAX_SOUNDS];
};

static frameMade_t made[RERUN_RING];
static frameMade_t *running;  // the frame being run, while it runs
static int runningAgain;

// ===========================================================================
// Sounds
// ===========================================================================

static int RERUN_Which(const Mix_Chunk *chunk)
{
    const Mix_Chunk *const effects[] = {shootingSnd, explosionSnd, quadSnd, speedSnd, regenSnd};
    for (size_t i = 0; i < std::size(effects); i++) {
        if (chunk == effects[i])
            return static_cast<int>(i);
    }
    return -1;
}

// The game's sound seam while frames run here: a run again plays only what
// no earlier run of its frame played.
static int RERUN_PlaySound(int channel, Mix_Chunk *chunk, int loops, int ticks)
{
    if (!running)
        return Mix_PlayChannelTimed(channel, chunk, loops, ticks);
    int which = RERUN_Which(chunk);
    for (int i = 0; runningAgain && i < running->numSounds; i++) {
        heardSound_t &h = running->sounds[i];
        if (!h.matched && h.which == which) {
            h.matched = 1;
            return h.channel;
        }
    }
    int played = Mix_PlayChannelTimed(channel, chunk, loops, ticks);
    if (running->numSounds < MAX_SOUNDS)
        running->sounds[running->numSounds++] = heardSound_t{which, played, chunk, 1};
    return played;
}

// A sound of an earlier run that this one did not make is taken back: cut
// off if its channel still plays it.
static void RERUN_TakeBackSounds(frameMade_t *m)
{
    int kept = 0;
    for (int i = 0; i < m->numSounds; i++) {
        const heardSound_t &h = m->sounds[i];
        if (h.matched) {
            m->sounds[kept++] = h;
        } else if (h.channel >= 0 && Mix_Playing(h.channel) && Mix_GetChunk(h.channel) == h.chunk) {
            Mix_HaltChannel(h.channel);
        }
    }
    m->numSounds = kept;
}

void RERUN_Begin(void)
{
    memset(made, 0, sizeof made);
    for (frameMade_t &m : made)
        m.frame = RERUN_NO_FRAME;
    COM_PlayChannel = RERUN_PlaySound;
}

void RERUN_End(void)
{
    COM_PlayChannel = Mix_PlayChannelTimed;
}

// ===========================================================================
// Running
// ===========================================================================

static frameMade_t *RERUN_Slot(Uint32 frame, const frameInput_t *in)
{
    frameMade_t *m = &made[frame % RERUN_RING];
    if (m->frame != frame) {
        m->frame = frame;
        m->numSounds = 0;
        for (int p = 0; p < 2; p++)
            m->lines[p] = in->players[p].numLines;
    }
    return m;
}

void RERUN_First(Uint32 frame, const frameInput_t *in, int localPlayer)
{
    frameMade_t *m = &made[frame % RERUN_RING];
    m->frame = frame;
    m->numSounds = 0;
    for (int p = 0; p < 2; p++)
        m->lines[p] = in->players[p].numLines;
    running = m;
    runningAgain = 0;
    MATCH_Step(in, localPlayer);
    running = nullptr;
}

// The console as this computer's player sees it: its slide and its rows.
struct consoleView_t {
    int active, fadingIn, fadingOut, yStart, bgRectY;
    SDL_Rect bgRect;
    int rowsUsed;
    char rows[CON_HISTORY_ROWS][CON_LINE_LEN];
};

static void RERUN_TakeConsoleView(consoleView_t *v)
{
    *v = consoleView_t{consoleActive, fadingIn, fadingOut, yStart, bgRectY, bgRect, oldLinesUsed, {}};
    memcpy(v->rows, oldLines, sizeof v->rows);
}

// The slide as it was; the rows as they were unless `rowsToo` is 0.
static void RERUN_PutConsoleView(const consoleView_t *v, int rowsToo)
{
    consoleActive = v->active;
    fadingIn = v->fadingIn;
    fadingOut = v->fadingOut;
    yStart = v->yStart;
    bgRectY = v->bgRectY;
    bgRect = v->bgRect;
    if (!rowsToo)
        return;
    oldLinesUsed = v->rowsUsed;
    memcpy(oldLines, v->rows, sizeof oldLines);
}

// A round that starts in a frame run again keeps the pictures, sounds and
// music loaded before (from the same files, whichever run loaded them):
// nothing is read from disk or logged again, and the music plays on.
static void RERUN_KeepMedia(void) {}

void RERUN_Again(Uint32 frame, const frameInput_t *in)
{
    frameMade_t *m = RERUN_Slot(frame, in);
    int newLines = 0;
    for (int p = 0; p < 2; p++)
        newLines |= in->players[p].numLines != m->lines[p];
    for (int i = 0; i < m->numSounds; i++)
        m->sounds[i].matched = 0;

    // The match ran this frame with the console closed and still, or held
    // (a console open here pauses this computer's own records, which a
    // correction never changes): so it runs again.
    static consoleView_t view;
    RERUN_TakeConsoleView(&view);
    consoleActive = fadingIn = fadingOut = 0;
    running = m;
    runningAgain = 1;
    void (*renewMedia)(void) = COM_RenewMedia;
    COM_RenewMedia = RERUN_KeepMedia;
    MATCH_Step(in, -1);
    COM_RenewMedia = renewMedia;
    running = nullptr;
    RERUN_PutConsoleView(&view, !newLines);

    RERUN_TakeBackSounds(m);
    for (int p = 0; p < 2; p++)
        m->lines[p] = in->players[p].numLines;
}

// ===========================================================================
// The sync test
// ===========================================================================

void RERUN_SyncTest(recReader_t *r, syncTest_t *result)
{
    static matchSnapshot_t snapshots[RERUN_RING];
    static frameInput_t inputs[RERUN_RING];
    static Uint64 firstRuns[RERUN_RING];
    *result = syncTest_t{0, RERUN_NO_FRAME, 0};
    frameInput_t in;
    Uint64 recorded;
    for (Uint32 f = 0; REC_ReadFrame(r, &in, &recorded) == REC_FRAME; f++) {
        inputs[f % RERUN_RING] = in;
        MATCH_SaveState(&snapshots[f % RERUN_RING]);
        RERUN_First(f, &in, -1);
        result->frames = f + 1;
        firstRuns[f % RERUN_RING] = MATCH_Checksum();
        if (firstRuns[f % RERUN_RING] != recorded) {
            *result = syncTest_t{f + 1, f, 1};
            return;
        }
        Uint32 from = f + 1 > static_cast<Uint32>(RERUN_WINDOW) ? f + 1 - RERUN_WINDOW : 0;
        MATCH_RestoreState(&snapshots[from % RERUN_RING]);
        for (Uint32 g = from; g <= f; g++) {
            if (g > from)
                MATCH_SaveState(&snapshots[g % RERUN_RING]);
            RERUN_Again(g, &inputs[g % RERUN_RING]);
            if (MATCH_Checksum() != firstRuns[g % RERUN_RING]) {
                *result = syncTest_t{f + 1, g, 0};
                return;
            }
        }
    }
}
