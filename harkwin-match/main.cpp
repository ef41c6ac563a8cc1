// harkwin-match: plays the game as a deterministic match, recording every
// frame's input; watches or verifies such recordings; plays one match on two
// computers. This is the program's entry: its command line, read with the
// table of modes it shares with the command harkwin, and each mode's front
// end on top of online/ and match/.
//
// ENTRY_ is the program's entry.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "meet.h"
#include "modes.h"
#include "online.h"
#include "play.h"
#include "rerun.h"
#include "tournament.h"

static_assert(PLAY_BAND_HEIGHT == MODE_BAND_HEIGHT, "the command harkwin fits the window to the screen by its height");

// Exit statuses: a verify that found a difference, or a match that could not
// start or be recorded; a recording that cannot be used at all, or a wrong
// command line.
static constexpr int EXIT_DIFFERS = 1;
static constexpr int EXIT_FAILED = 1;
static constexpr int EXIT_UNUSABLE = 2;

// A mode's words, after its option.
struct command_t {
    modeArgs_t args;
    const char *const *words;
    int count;
};

static const char *ENTRY_Arg(const command_t *c, const char *name)
{
    return MODE_Get(&c->args, c->words, name);
}

// A line on stderr in the program's name, `format` filled as printf does;
// returns `status`.
template <typename... Args>
static int ENTRY_Complain(int status, const char *format, Args... args)
{
    fprintf(stderr, "%s: ", MATCH_programName);
    fprintf(stderr, format, args...);
    fputc('\n', stderr);
    return status;
}

// The last part of a path, for titles and captions.
static const char *ENTRY_BaseName(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

// The window's title, from the mode's: "recording m.hkr", with the first
// argument (a FILE by its base name).
static void ENTRY_WindowTitle(const command_t *c, char *title, size_t len)
{
    const char *first = c->args.at[0] >= 0 ? c->words[c->args.at[0]] : "";
    snprintf(title, len, c->args.mode->title, ENTRY_BaseName(first));
}

// A file this program names itself, as the player must name it: from the
// working directory, which is where the command was typed unless the command
// harkwin started this program in the player's folder; there, in full.
static void ENTRY_PathForPlayer(const char *path, char *out, size_t len)
{
    const char *typedIn = getenv(MODE_TYPED_IN_VARIABLE);
    char here[PATH_MAX];
    if (path[0] == '/' || !typedIn || !getcwd(here, sizeof here) || !strcmp(here, typedIn))
        snprintf(out, len, "%s", path);
    else
        snprintf(out, len, "%s/%s", here, path);
}

// Every online match and every match against a bot is recorded in
// recordings/ of the working directory (the player's folder, when started by
// the command harkwin), as recordings/KIND-DATE-TIME-WHO.hkr; a number is
// added where that name is taken, since a recording never writes over one.
static void ENTRY_StampedRecordingPath(const char *kind, const char *who, char *path, size_t len)
{
    mkdir("recordings", 0755);
    char stamp[32];
    time_t now = time(nullptr);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&now));
    snprintf(path, len, "recordings/%s-%s-%s.hkr", kind, stamp, who);
    for (int n = 2; access(path, F_OK) == 0 && n < 100; n++)
        snprintf(path, len, "recordings/%s-%s-%s-%d.hkr", kind, stamp, who, n);
}

// The command harkwin found no working sound device and started this program
// with SDL's silent driver: once the match is shown, the player is told,
// unless the match was to be silent anyway, and SDL's reason goes to the
// message log.
static void ENTRY_TellNoSound(void)
{
    const char *reason = getenv(MODE_NO_SOUND_VARIABLE);
    if (!reason || noSound.value)
        return;
    ENTRY_Complain(0, "%s", MODE_NO_SOUND_LINE);
    char line[CON_LINE_LEN];
    snprintf(line, sizeof line, "%s: the audio device cannot be opened: %s", MATCH_programName, reason);
    COM_Output(line);
}

// ===========================================================================
// Reading a recording before it is played
// ===========================================================================

struct scan_t {
    Uint32 frames;
    recResult_t end;  // REC_END, or REC_CUT for a recording cut short
};

// Opens a recording and reads it through once, so that a damaged one is
// refused before anything starts, then goes back to its first frame. 0 and
// `error` filled (naming the recording once) when it cannot be used, and
// the recording closed.
static int ENTRY_ScanRecording(recReader_t *r, const char *path, matchSetup_t *setup, scan_t *scan, char *error,
                               size_t len)
{
    if (!REC_Open(r, path, setup)) {
        snprintf(error, len, "%s", r->error);  // "cannot read PATH: why"
        return 0;
    }
    long firstFrame = ftell(r->file);
    frameInput_t in;
    Uint64 checksum;
    recResult_t res;
    while ((res = REC_ReadFrame(r, &in, &checksum)) == REC_FRAME) {
    }
    scan->frames = r->frames;
    scan->end = res;
    if (res == REC_BAD)
        snprintf(error, len, "%s: %s", path, r->error);
    else if (firstFrame < 0 || fseek(r->file, firstFrame, SEEK_SET) != 0)
        snprintf(error, len, "%s: cannot go back to its first frame: %s", path, strerror(errno));
    else {
        r->frames = 0;
        return 1;
    }
    REC_Close(r);
    return 0;
}

// Reads a recording through, starts its match and leaves it open at its
// first frame; 0, or the exit status for a recording that cannot be used.
static int ENTRY_OpenRecordedMatch(const char *path, bool noSound, recReader_t *r, scan_t *scan)
{
    matchSetup_t setup;
    char error[PATH_MAX + 300];
    if (!ENTRY_ScanRecording(r, path, &setup, scan, error, sizeof error))
        return ENTRY_Complain(EXIT_UNUSABLE, "%s", error);
    if (!MATCH_StartFromSetup(&setup, true, noSound, error, sizeof error)) {
        REC_Close(r);
        return ENTRY_Complain(EXIT_UNUSABLE, "%s: %s", path, error);
    }
    return 0;
}

// ===========================================================================
// --record
// ===========================================================================

// The input of a frame from this computer's devices: both players at it, or
// with `bot` the player at it playing player 2 and the bot player 1.
static void ENTRY_FrameInput(const localDevices_t *devices, bot_t *bot, frameInput_t *in)
{
    if (!bot) {
        PLAY_LocalInput(devices, in);
        PLAY_MoveQueuedLines(&in->players[0]);
        return;
    }
    PLAY_OnePlayerInput(devices, 1, &in->players[1]);
    PLAY_MoveQueuedLines(&in->players[1]);
    botView_t view;
    BOTS_See(0, &view);
    BOTS_Think(bot, &view, &in->players[0]);
}

// Plays and records a match at this computer in `path`, a file that is not
// there yet, with the game's `switches`; against a bot of `level` when it is
// not 0. `caption` stays in the band.
static int ENTRY_PlayAndRecord(const command_t *c, const char *path, const char *const *switches, int numSwitches,
                               int level, const char *caption)
{
    char error[PATH_MAX + 100], title[PATH_MAX + 100], shown[2 * PATH_MAX];
    if (!REC_IsNew(path, error, sizeof error))
        return ENTRY_Complain(EXIT_FAILED, "%s", error);
    ENTRY_WindowTitle(c, title, sizeof title);
    PLAY_OpenWindow(title, ENTRY_TellNoSound);
    if (!MATCH_StartNew(switches, numSwitches)) {
        PLAY_CloseWindow();
        return EXIT_FAILED;
    }
    matchSetup_t setup;
    MATCH_TakeSetup(&setup);
    static bot_t bot;
    if (level)
        BOTS_Init(&bot, level, 0, setup.seed);
    recWriter_t w;
    if (!REC_Create(&w, path, &setup, error, sizeof error)) {
        MATCH_End();
        PLAY_CloseWindow();
        return ENTRY_Complain(EXIT_FAILED, "%s", error);
    }
    PLAY_TakeConsoleLines();

    int writeError = 0;
    pacer_t pacer;
    PLAY_StartPacer(&pacer);
    while (!done) {
        localDevices_t devices;
        frameInput_t in;
        PLAY_ReadDevices(&devices);
        if (done)
            break;
        ENTRY_FrameInput(&devices, level ? &bot : nullptr, &in);
        PLAY_OpenConsole(devices.opensConsole);
        MATCH_Step(&in, level ? 1 : 0);
        if (!REC_WriteFrame(&w, &in, MATCH_Checksum())) {
            writeError = errno ? errno : EIO;
            break;
        }
        COM_Draw();
        PLAY_DrawCaption(caption, 0);
        PLAY_Flip();
        PLAY_WaitForNextFrame(&pacer);
    }
    Uint32 frames = w.frames;
    if (!REC_Finish(&w) && !writeError)
        writeError = errno ? errno : EIO;
    MATCH_End();
    PLAY_CloseWindow();
    ENTRY_PathForPlayer(path, shown, sizeof shown);
    if (writeError) {
        return ENTRY_Complain(EXIT_FAILED, "%s: writing failed after %u frames: %s", shown, frames,
                              strerror(writeError));
    }
    printf("%u frames recorded in %s\n", frames, shown);
    return 0;
}

static int ENTRY_RecordMatch(const command_t *c)
{
    const char *path = ENTRY_Arg(c, "FILE");
    // The game's switches: every word but the recording.
    const char *switches[MODE_MAX_PARAMS];
    int numSwitches = 0;
    for (int i = 0; i < c->count && numSwitches < MODE_MAX_PARAMS; i++) {
        if (i != MODE_FileWord(&c->args))
            switches[numSwitches++] = c->words[i];
    }
    char caption[PATH_MAX + 100];
    snprintf(caption, sizeof caption, "Recording %s: Escape ends the match.", ENTRY_BaseName(path));
    return ENTRY_PlayAndRecord(c, path, switches, numSwitches, 0, caption);
}

// ===========================================================================
// --replay
// ===========================================================================

// What the viewer does: speed is a power of two, from a quarter to 16 times
// the match's own pace.
struct viewer_t {
    int paused;
    int stepOnce;
    int speedShift;  // -2 .. 4
    Uint32 shownFrames;
    char lastLine[CON_LINE_LEN + 32];
    Uint32 lastLineFrame;
};

static constexpr int SLOWEST = -2;
static constexpr int FASTEST = 4;
static constexpr Uint32 LINE_SHOWN_FRAMES = 75;

static void ENTRY_HandleViewerKey(viewer_t *v, SDLKey key)
{
    if (key == SDLK_ESCAPE)
        done = 1;
    else if (key == SDLK_SPACE)
        v->paused = !v->paused;
    else if (key == SDLK_RIGHT && v->paused)
        v->stepOnce = 1;
    else if ((key == SDLK_UP || key == SDLK_PLUS || key == SDLK_KP_PLUS || key == SDLK_EQUALS) &&
             v->speedShift < FASTEST)
        v->speedShift++;
    else if ((key == SDLK_DOWN || key == SDLK_MINUS || key == SDLK_KP_MINUS) && v->speedShift > SLOWEST)
        v->speedShift--;
}

static void ENTRY_ReadViewerKeys(viewer_t *v)
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT)
            done = 1;
        else if (ev.type == SDL_KEYDOWN)
            ENTRY_HandleViewerKey(v, ev.key.keysym.sym);
    }
}

// Frames to run in this shown frame: 2^speedShift, or one every 2^-speedShift
// shown frames.
static int ENTRY_FramesThisTurn(viewer_t *v)
{
    v->shownFrames++;
    if (v->paused) {
        int once = v->stepOnce;
        v->stepOnce = 0;
        return once;
    }
    if (v->speedShift >= 0)
        return 1 << v->speedShift;
    return v->shownFrames % (1u << -v->speedShift) == 0;
}

static void ENTRY_RememberLines(viewer_t *v, const frameInput_t *in)
{
    for (const playerInput_t &p : in->players) {
        for (int i = 0; i < p.numLines; i++) {
            snprintf(v->lastLine, sizeof v->lastLine, "Console: %s", p.lines[i]);
            v->lastLineFrame = MATCH_Frame();
        }
    }
}

// The band's rows: where the replay stands (or that it has ended), why the
// match stands still, and the console line last run.
static void ENTRY_DrawViewerCaptions(const viewer_t *v, const scan_t *scan, int ended, int paused)
{
    char text[128];
    const char *speeds[] = {"1/4x", "1/2x", "1x", "2x", "4x", "8x", "16x"};
    if (ended)
        snprintf(text, sizeof text, "%s after %u frames. Escape leaves.",
                 scan->end == REC_END ? "The recording ended" : "The recording stops (it was cut short)", scan->frames);
    else if (v->paused)
        snprintf(text, sizeof text, "Paused at frame %u / %u: Space goes on, Right steps", MATCH_Frame(), scan->frames);
    else
        snprintf(text, sizeof text, "Replay: frame %u / %u at %s", MATCH_Frame(), scan->frames,
                 speeds[v->speedShift - SLOWEST]);
    PLAY_DrawCaption(text, 0);
    if (paused)
        PLAY_DrawCaption("The match stands still: a console is open.", 1);
    if (v->lastLine[0] && MATCH_Frame() - v->lastLineFrame < LINE_SHOWN_FRAMES)
        PLAY_DrawCaption(v->lastLine, 2);
}

static void ENTRY_ReportDifference(Uint32 frame, int *reported)
{
    if (*reported)
        return;
    *reported = 1;
    ENTRY_Complain(
        0, "from frame %u on, this replay differs from the recorded match (another game version or data files?)",
        frame);
}

static int ENTRY_ReplayMatch(const command_t *c)
{
    const char *path = ENTRY_Arg(c, "FILE");
    char title[PATH_MAX + 100];
    ENTRY_WindowTitle(c, title, sizeof title);
    PLAY_OpenWindow(title, ENTRY_TellNoSound);
    recReader_t r;
    scan_t scan{};
    if (int status = ENTRY_OpenRecordedMatch(path, ENTRY_Arg(c, "-nosound") != nullptr, &r, &scan)) {
        PLAY_CloseWindow();
        return status;
    }

    viewer_t v{};
    int ended = 0, lastPaused = 0, reported = 0;
    pacer_t pacer;
    PLAY_StartPacer(&pacer);
    while (!done) {
        ENTRY_ReadViewerKeys(&v);
        for (int n = ENTRY_FramesThisTurn(&v); n > 0 && !ended; n--) {
            frameInput_t in;
            Uint64 recorded;
            if (REC_ReadFrame(&r, &in, &recorded) != REC_FRAME) {
                ended = 1;
                printf("%s after %u frames.\n", scan.end == REC_END ? "The recording ended" : "The recording stops",
                       MATCH_Frame());
                fflush(stdout);
                break;
            }
            ENTRY_RememberLines(&v, &in);
            MATCH_Step(&in, -1);
            lastPaused = in.players[0].paused || in.players[1].paused;
            if (MATCH_Checksum() != recorded)
                ENTRY_ReportDifference(MATCH_Frame() - 1, &reported);
        }
        COM_Draw();
        ENTRY_DrawViewerCaptions(&v, &scan, ended, lastPaused);
        PLAY_Flip();
        PLAY_WaitForNextFrame(&pacer);
    }
    REC_Close(&r);
    MATCH_End();
    PLAY_CloseWindow();
    return 0;
}

// ===========================================================================
// --verify
// ===========================================================================

// A recorded match headless, silent and as fast as the machine allows.
static int ENTRY_OpenHeadless(const command_t *c, recReader_t *r, scan_t *scan)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return ENTRY_OpenRecordedMatch(ENTRY_Arg(c, "FILE"), true, r, scan);
}

static int ENTRY_VerifyMatch(const command_t *c)
{
    recReader_t r;
    scan_t scan{};
    if (int status = ENTRY_OpenHeadless(c, &r, &scan))
        return status;

    int status = 0;
    frameInput_t in;
    Uint64 recorded;
    while (REC_ReadFrame(&r, &in, &recorded) == REC_FRAME) {
        MATCH_Step(&in, -1);
        if (MATCH_Checksum() != recorded) {
            printf("frame %u differs from the recording\n", MATCH_Frame() - 1);
            status = EXIT_DIFFERS;
            break;
        }
    }
    REC_Close(&r);
    MATCH_End();
    if (status == 0)
        printf("%u frames verified%s\n", scan.frames,
               scan.end == REC_END ? "" : " (the recording was cut short after them)");
    return status;
}

// ===========================================================================
// --synctest
// ===========================================================================

// As --verify, and every frame also goes back as far as online play may and
// runs again: a part of the match state that a snapshot misses shows here.
static int ENTRY_SyncTestMatch(const command_t *c)
{
    recReader_t r;
    scan_t scan{};
    if (int status = ENTRY_OpenHeadless(c, &r, &scan))
        return status;
    syncTest_t result;
    RERUN_SyncTest(&r, &result);
    REC_Close(&r);
    MATCH_End();
    if (result.badFrame != RERUN_NO_FRAME) {
        printf("frame %u differs %s\n", result.badFrame,
               result.fromRecording ? "from the recording" : "when run again");
        return EXIT_DIFFERS;
    }
    printf("%u frames verified and run again from up to %d frames back\n", result.frames, RERUN_WINDOW);
    return 0;
}

// ===========================================================================
// --host, --join
// ===========================================================================

// The meeting server's address and port, from --server or else
// HARKWIN_SERVER: 1 when there is one, 0 when none is configured, -1 (and a
// line) when it is no address.
static int ENTRY_MeetingServer(const command_t *c, char *host, size_t len, int *port)
{
    const char *server = ENTRY_Arg(c, "--server");
    const char *from = "--server";
    if (!server && (server = getenv(MEET_SERVER_VARIABLE)) != nullptr && server[0])
        from = MEET_SERVER_VARIABLE;
    if (!server || !server[0])
        return 0;
    if (MODE_ParseHostPort(server, MEET_DEFAULT_PORT, host, len, port))
        return 1;
    ENTRY_Complain(0, "%s: '%s' is not ADDRESS or ADDRESS:PORT", from, server);
    return -1;
}

// A match met through the meeting server: the host registers and shows its
// code; the other player joins by code. false when the meeting fails (its
// line said).
static bool ENTRY_Meet(const command_t *c, netConfig_t *config)
{
    char server[256], why[400];
    int port = 0;
    const char *joining = config->hosting ? nullptr : ENTRY_Arg(c, "HOST[:PORT]");
    if (joining && !MEET_MeantAsCode(joining))
        return true;  // an address, as ever
    int found = ENTRY_MeetingServer(c, server, sizeof server, &port);
    if (found < 0)
        return false;
    if (!found && joining) {
        ENTRY_Complain(0, "a match code needs a meeting server: --server ADDRESS[:PORT] or %s", MEET_SERVER_VARIABLE);
        return false;
    }
    if (!found) {
        ENTRY_Complain(0,
                       "no meeting server: the other player joins by this computer's address; for a match code give "
                       "--server ADDRESS[:PORT] or set %s",
                       MEET_SERVER_VARIABLE);
        return true;
    }
    if (!MEET_Prepare(server, static_cast<uint16_t>(port), joining, config, why, sizeof why)) {
        ENTRY_Complain(0, "%s", why);
        return false;
    }
    return true;
}

static int ENTRY_PlayOnline(const command_t *c, int hosting)
{
    netConfig_t config{};
    config.hosting = hosting;
    int port = NET_DEFAULT_PORT;
    if (const char *p = ENTRY_Arg(c, "PORT"))
        port = MODE_ParsePort(p);
    if (const char *hostPort = ENTRY_Arg(c, "HOST[:PORT]"))
        MODE_ParseHostPort(hostPort, NET_DEFAULT_PORT, config.address, sizeof config.address, &port);
    config.port = static_cast<Uint16>(port);
    if (!ENTRY_Meet(c, &config)) {
        MEET_End();
        return EXIT_FAILED;
    }
    config.windowed = ENTRY_Arg(c, "-windowed") != nullptr;
    config.noSound = ENTRY_Arg(c, "-nosound") != nullptr;
    char path[128], shown[2 * PATH_MAX], title[200];
    ENTRY_StampedRecordingPath("online", hosting ? "host" : "join", path, sizeof path);
    // Named as the player names it, also in what the match says of it.
    ENTRY_PathForPlayer(path, shown, sizeof shown);
    config.recordPath = shown;

    ENTRY_WindowTitle(c, title, sizeof title);
    PLAY_OpenWindow(title, ENTRY_TellNoSound);
    netStats_t stats;
    int status = NET_Play(&config, &stats);
    MEET_End();
    PLAY_CloseWindow();
    if (stats.frames > 0)
        printf("%u frames played online (input delay %d frames, %llu frames run again); recorded in %s\n", stats.frames,
               stats.delay, static_cast<unsigned long long>(stats.framesAgain), shown);
    return status;
}

static int ENTRY_HostMatch(const command_t *c)
{
    return ENTRY_PlayOnline(c, 1);
}

static int ENTRY_JoinMatch(const command_t *c)
{
    return ENTRY_PlayOnline(c, 0);
}

// ===========================================================================
// --bot, --tournament
// ===========================================================================

// The player at this computer (right) against a bot of LEVEL (left),
// recorded in recordings/ as an online match is.
static int ENTRY_BotMatch(const command_t *c)
{
    int level;
    BOTS_ParseLevel(ENTRY_Arg(c, "LEVEL"), &level);
    const char *switches[2];
    int numSwitches = 0;
    for (const char *name : {"-windowed", "-nosound"}) {
        if (ENTRY_Arg(c, name))
            switches[numSwitches++] = name;
    }
    char path[128], who[16], caption[160];
    snprintf(who, sizeof who, "level%d", level);
    ENTRY_StampedRecordingPath("bot", who, path, sizeof path);
    snprintf(caption, sizeof caption, "You play on the right against the level %d bot. Escape ends the match.", level);
    return ENTRY_PlayAndRecord(c, path, switches, numSwitches, level, caption);
}

// Without --seed every tournament plays the same rounds.
static constexpr unsigned long long DEFAULT_TOURNAMENT_SEED = 1;

static int ENTRY_Tournament(const command_t *c)
{
    int a, b;
    TOUR_ParseKind(ENTRY_Arg(c, "A"), &a);
    TOUR_ParseKind(ENTRY_Arg(c, "B"), &b);
    unsigned long long rounds = 0, seed = DEFAULT_TOURNAMENT_SEED;
    MODE_ParseWhole(ENTRY_Arg(c, "--rounds"), 1, MODE_MOST_ROUNDS, &rounds);
    if (const char *s = ENTRY_Arg(c, "--seed"))
        MODE_ParseWhole(s, 0, ~0ULL, &seed);
    static tournament_t t;
    if (!TOUR_Start(&t, a, b, static_cast<int>(rounds), seed))
        return EXIT_FAILED;
    while (TOUR_PlayRound(&t)) {
    }
    TOUR_End();
    char line[160];
    TOUR_Line(&t, line, sizeof line);
    puts(line);
    return 0;
}

// ===========================================================================
// Command line
// ===========================================================================

// What each of harkwin-match's modes in the table of modes does.
struct modeRun_t {
    const char *option;
    int (*run)(const command_t *c);
};

static const modeRun_t ENTRY_RUNS[] = {
    {"--record", ENTRY_RecordMatch},     {"--replay", ENTRY_ReplayMatch},    {"--verify", ENTRY_VerifyMatch},
    {"--synctest", ENTRY_SyncTestMatch}, {"--host", ENTRY_HostMatch},        {"--join", ENTRY_JoinMatch},
    {"--bot", ENTRY_BotMatch},           {"--tournament", ENTRY_Tournament},
};

static const modeRun_t *ENTRY_FindRun(const char *option)
{
    for (const modeRun_t &r : ENTRY_RUNS) {
        if (!strcmp(r.option, option))
            return &r;
    }
    return nullptr;
}

static int ENTRY_Usage(const char *problem)
{
    FILE *out = problem ? stderr : stdout;
    if (problem)
        ENTRY_Complain(0, "%s", problem);
    const char *lead = "usage:";
    for (int i = 0; i < MODE_COUNT; i++) {
        if (strcmp(MODES[i].program, MODE_MATCH) != 0)
            continue;
        char synopsis[200];
        MODE_Synopsis(&MODES[i], false, synopsis, sizeof synopsis);
        fprintf(out, "%-6s %s %s\n", lead, MATCH_programName, synopsis);
        lead = "";
    }
    return problem ? EXIT_UNUSABLE : 0;
}

int main(int argc, char **argv)
{
    if (argc > 0 && argv[0][0])
        MATCH_programName = ENTRY_BaseName(argv[0]);
    // As the game's entry does: SDL_Quit runs at exit whatever happens.
    if (SDL_Init(SDL_INIT_NOPARACHUTE) == 0)
        atexit(SDL_Quit);
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))
        return ENTRY_Usage(nullptr);
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("%s\n", GAME_VERSION);
        return 0;
    }
    if (argc < 2)
        return ENTRY_Usage("a mode is needed");
    const modeRow_t *mode = MODE_Find(argv[1]);
    const modeRun_t *run = ENTRY_FindRun(argv[1]);
    char error[300];
    if (!mode || !run) {
        snprintf(error, sizeof error, "unknown mode '%s'", argv[1]);
        return ENTRY_Usage(error);
    }
    command_t c{};
    c.words = argv + 2;
    c.count = argc - 2;
    if (!MODE_Parse(mode, c.words, c.count, &c.args, error, sizeof error))
        return ENTRY_Usage(error);
    return run->run(&c);
}
