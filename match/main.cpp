// harkwin-match: plays the game as a deterministic match, recording every
// frame's input, and watches or verifies such recordings.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online.h"
#include "play.h"
#include "rerun.h"
#include "tournament.h"

static const char *const USAGE = "usage: harkwin-match --record FILE [-windowed] [-nosound] [-usebot]\n"
                                 "       harkwin-match --replay FILE [-nosound]\n"
                                 "       harkwin-match --verify FILE\n"
                                 "       harkwin-match --synctest FILE\n"
                                 "       harkwin-match --host [PORT] [-windowed] [-nosound]\n"
                                 "       harkwin-match --join [HOST[:PORT]] [-windowed] [-nosound]\n"
                                 "       harkwin-match --bot LEVEL [-windowed] [-nosound]\n"
                                 "       harkwin-match --tournament A B --rounds N [--seed S]\n"
                                 "LEVEL is 1 to 5; A and B are each a level or classic.\n";

// Exit statuses: a verify that found a difference, and a recording that
// cannot be used at all (or a wrong command line).
static constexpr int EXIT_DIFFERS = 1;
static constexpr int EXIT_UNUSABLE = 2;

static int Fail(const char *path, const char *why)
{
    fprintf(stderr, "harkwin-match: %s: %s\n", path, why);
    return EXIT_UNUSABLE;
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
// `error` filled (and the recording closed) when it cannot be used.
static int ScanRecording(recReader_t *r, const char *path, matchSetup_t *setup, scan_t *scan, char *error, size_t len)
{
    if (!REC_Open(r, path, setup)) {
        snprintf(error, len, "%s", r->error);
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
        snprintf(error, len, "%s", r->error);
    else if (firstFrame < 0 || fseek(r->file, firstFrame, SEEK_SET) != 0)
        snprintf(error, len, "cannot go back to its first frame: %s", strerror(errno));
    else {
        r->frames = 0;
        return 1;
    }
    REC_Close(r);
    return 0;
}

// Reads a recording through, starts its match (in a window) and leaves it
// open at its first frame; 0, or the exit status for a recording that cannot
// be used.
static int OpenRecordedMatch(const char *path, bool noSound, recReader_t *r, scan_t *scan)
{
    matchSetup_t setup;
    char error[300];
    if (!ScanRecording(r, path, &setup, scan, error, sizeof error))
        return Fail(path, error);
    if (!MATCH_StartFromSetup(&setup, true, noSound, error, sizeof error)) {
        REC_Close(r);
        return Fail(path, error);
    }
    return 0;
}

// ===========================================================================
// --record
// ===========================================================================

// The input of a frame from this computer's devices: both players at it, or
// with `bot` the player at it playing player 2 and the bot player 1.
static void FrameInput(const localDevices_t *devices, bot_t *bot, frameInput_t *in)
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

// Plays and records a match at this computer; against a bot of `level`
// when it is not 0.
static int RecordMatch(const char *path, const char *const *switches, int numSwitches, int level)
{
    if (!MATCH_StartNew(switches, numSwitches))
        return 1;
    matchSetup_t setup;
    MATCH_TakeSetup(&setup);
    static bot_t bot;
    if (level)
        BOTS_Init(&bot, level, 0, setup.seed);
    recWriter_t w;
    char error[300];
    if (!REC_Create(&w, path, &setup, error, sizeof error)) {
        MATCH_End();
        fprintf(stderr, "harkwin-match: %s\n", error);
        return 1;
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
        FrameInput(&devices, level ? &bot : nullptr, &in);
        PLAY_OpenConsole(devices.opensConsole);
        MATCH_Step(&in, level ? 1 : 0);
        if (!REC_WriteFrame(&w, &in, MATCH_Checksum())) {
            writeError = errno ? errno : EIO;
            break;
        }
        COM_Draw();
        SDL_Flip(screen);
        PLAY_WaitForNextFrame(&pacer);
    }
    Uint32 frames = w.frames;
    if (!REC_Finish(&w) && !writeError)
        writeError = errno ? errno : EIO;
    MATCH_End();
    if (writeError) {
        fprintf(stderr, "harkwin-match: %s: writing failed after %u frames: %s\n", path, frames, strerror(writeError));
        return 1;
    }
    printf("%u frames recorded in %s\n", frames, path);
    return 0;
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

static void HandleViewerKey(viewer_t *v, SDLKey key)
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

static void ReadViewerKeys(viewer_t *v)
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT)
            done = 1;
        else if (ev.type == SDL_KEYDOWN)
            HandleViewerKey(v, ev.key.keysym.sym);
    }
}

// Frames to run in this shown frame: 2^speedShift, or one every 2^-speedShift
// shown frames.
static int FramesThisTurn(viewer_t *v)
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

static void RememberLines(viewer_t *v, const frameInput_t *in)
{
    for (const playerInput_t &p : in->players) {
        for (int i = 0; i < p.numLines; i++) {
            snprintf(v->lastLine, sizeof v->lastLine, "Console: %s", p.lines[i]);
            v->lastLineFrame = MATCH_Frame();
        }
    }
}

static void DrawViewerCaptions(const viewer_t *v, const scan_t *scan, int ended, int paused)
{
    char text[128];
    const char *speeds[] = {"1/4x", "1/2x", "1x", "2x", "4x", "8x", "16x"};
    snprintf(text, sizeof text, "Replay  frame %u / %u  %s%s", MATCH_Frame(), scan->frames,
             speeds[v->speedShift - SLOWEST], v->paused ? "  paused (Space goes on, Right steps)" : "");
    PLAY_DrawCaption(text, 0);
    int row = 1;
    if (paused)
        PLAY_DrawCaption("The match stands still: a console is open", row++);
    if (v->lastLine[0] && MATCH_Frame() - v->lastLineFrame < LINE_SHOWN_FRAMES)
        PLAY_DrawCaption(v->lastLine, row++);
    if (ended)
        PLAY_DrawCaption(scan->end == REC_END ? "End of the recording. Escape leaves."
                                              : "The recording stops here (it was cut short). Escape leaves.",
                         row++);
}

static void ReportDifference(Uint32 frame, int *reported)
{
    if (*reported)
        return;
    *reported = 1;
    fprintf(stderr,
            "harkwin-match: from frame %u on, this replay differs from the recorded match (another game version "
            "or data files?)\n",
            frame);
}

static int ReplayMatch(const char *path, bool noSound)
{
    recReader_t r;
    scan_t scan;
    if (int status = OpenRecordedMatch(path, noSound, &r, &scan))
        return status;

    viewer_t v{};
    int ended = 0, lastPaused = 0, reported = 0;
    pacer_t pacer;
    PLAY_StartPacer(&pacer);
    while (!done) {
        ReadViewerKeys(&v);
        for (int n = FramesThisTurn(&v); n > 0 && !ended; n--) {
            frameInput_t in;
            Uint64 recorded;
            if (REC_ReadFrame(&r, &in, &recorded) != REC_FRAME) {
                ended = 1;
                printf("%s after %u frames.\n", scan.end == REC_END ? "The recording ended" : "The recording stops",
                       MATCH_Frame());
                fflush(stdout);
                break;
            }
            RememberLines(&v, &in);
            MATCH_Step(&in, -1);
            lastPaused = in.players[0].paused || in.players[1].paused;
            if (MATCH_Checksum() != recorded)
                ReportDifference(MATCH_Frame() - 1, &reported);
        }
        COM_Draw();
        DrawViewerCaptions(&v, &scan, ended, lastPaused);
        SDL_Flip(screen);
        PLAY_WaitForNextFrame(&pacer);
    }
    REC_Close(&r);
    MATCH_End();
    return 0;
}

// ===========================================================================
// --verify
// ===========================================================================

// A recorded match headless, silent and as fast as the machine allows.
static int OpenHeadless(const char *path, recReader_t *r, scan_t *scan)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return OpenRecordedMatch(path, true, r, scan);
}

static int VerifyMatch(const char *path)
{
    recReader_t r;
    scan_t scan;
    if (int status = OpenHeadless(path, &r, &scan))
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
static int SyncTestMatch(const char *path)
{
    recReader_t r;
    scan_t scan;
    if (int status = OpenHeadless(path, &r, &scan))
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

static int Usage(const char *problem)
{
    if (problem)
        fprintf(stderr, "harkwin-match: %s\n", problem);
    fputs(USAGE, problem ? stderr : stdout);
    return problem ? EXIT_UNUSABLE : 0;
}

// ===========================================================================
// --host, --join
// ===========================================================================

// Every online match and every match against a bot is recorded in
// recordings/ of the working directory (the per-user folder, when started by
// the harkwin wrapper), as recordings/KIND-DATE-TIME-WHO.hkr.
static void StampedRecordingPath(const char *kind, const char *who, char *path, size_t len)
{
    mkdir("recordings", 0755);
    char stamp[32];
    time_t now = time(nullptr);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&now));
    snprintf(path, len, "recordings/%s-%s-%s.hkr", kind, stamp, who);
}

static int PlayOnline(netConfig_t *c)
{
    char path[128];
    StampedRecordingPath("online", c->hosting ? "host" : "join", path, sizeof path);
    c->recordPath = path;
    netStats_t stats;
    int status = NET_Play(c, &stats);
    if (stats.frames > 0)
        printf("%u frames played online (input delay %d frames, %llu frames run again); recorded in %s\n", stats.frames,
               stats.delay, static_cast<unsigned long long>(stats.framesAgain), path);
    return status;
}

// Whether `text` is a whole number from `least` to `most`, all digits;
// `*value` gets it.
static int ParseWhole(const char *text, Uint64 least, Uint64 most, Uint64 *value)
{
    if (*text < '0' || *text > '9')
        return 0;
    errno = 0;
    char *end;
    unsigned long long v = strtoull(text, &end, 10);
    if (*end || errno == ERANGE || v < least || v > most)
        return 0;
    *value = v;
    return 1;
}

// A port number from 1 to 65535, all digits; 0 otherwise.
static Uint16 ParsePort(const char *text)
{
    Uint64 port;
    return ParseWhole(text, 1, 65535, &port) ? static_cast<Uint16>(port) : 0;
}

// "HOST" or "HOST:PORT" into the configuration; 0 when the port is no port.
static int ParseHostAndPort(const char *text, netConfig_t *c)
{
    snprintf(c->address, sizeof c->address, "%s", text);
    char *colon = strrchr(c->address, ':');
    if (!colon)
        return 1;
    *colon = '\0';
    c->port = ParsePort(colon + 1);
    return c->port != 0 && c->address[0];
}

// --host [PORT] or --join [HOST[:PORT]], then -windowed and -nosound.
static int OnlineCommand(int argc, char **argv)
{
    netConfig_t c{};
    c.hosting = !strcmp(argv[1], "--host");
    c.port = NET_DEFAULT_PORT;
    int i = 2;
    if (i < argc && argv[i][0] != '-') {
        if (c.hosting ? !(c.port = ParsePort(argv[i])) : !ParseHostAndPort(argv[i], &c))
            return Usage("not a port, or not HOST or HOST:PORT");
        i++;
    }
    for (; i < argc; i++) {
        if (!strcmp(argv[i], "-windowed"))
            c.windowed = 1;
        else if (!strcmp(argv[i], "-nosound"))
            c.noSound = 1;
        else
            return Usage("unknown switch");
    }
    return PlayOnline(&c);
}

// ===========================================================================
// Command line
// ===========================================================================

// The game's switches that a mode accepts, in `allowed`.
static int CheckSwitches(int argc, char **argv, const char *const *allowed, int numAllowed)
{
    for (int i = 3; i < argc; i++) {
        int known = 0;
        for (int j = 0; j < numAllowed; j++)
            known |= !strcmp(argv[i], allowed[j]);
        if (!known)
            return 0;
    }
    return 1;
}

static bool HasSwitch(int argc, char **argv, const char *name)
{
    for (int i = 3; i < argc; i++) {
        if (!strcmp(argv[i], name))
            return true;
    }
    return false;
}

// ===========================================================================
// --bot, --tournament
// ===========================================================================

static constexpr Uint64 MOST_ROUNDS = 1000000;
// Without --seed every tournament plays the same rounds.
static constexpr Uint64 DEFAULT_TOURNAMENT_SEED = 1;

// --bot LEVEL, then -windowed and -nosound: a match recorded in recordings/.
static int BotCommand(int argc, char **argv)
{
    static const char *const botSwitches[] = {"-windowed", "-nosound"};
    int level;
    if (argc < 3 || !BOTS_ParseLevel(argv[2], &level))
        return Usage("a bot's level is 1 to 5");
    if (!CheckSwitches(argc, argv, botSwitches, 2))
        return Usage("unknown switch");
    char path[128], who[16];
    snprintf(who, sizeof who, "level%d", level);
    StampedRecordingPath("bot", who, path, sizeof path);
    return RecordMatch(path, argv + 3, argc - 3, level);
}

// --tournament A B, then --rounds N and --seed S in either order.
static int TournamentCommand(int argc, char **argv)
{
    int a, b;
    if (argc < 4 || !TOUR_ParseKind(argv[2], &a) || !TOUR_ParseKind(argv[3], &b))
        return Usage("A and B are each a level, 1 to 5, or classic");
    if (!TOUR_CanMeet(a, b))
        return Usage("classic plays player 1 only and cannot meet itself");
    Uint64 rounds = 0, seed = DEFAULT_TOURNAMENT_SEED;
    for (int i = 4; i < argc; i += 2) {
        const char *value = i + 1 < argc ? argv[i + 1] : "";
        if (!strcmp(argv[i], "--rounds") && ParseWhole(value, 1, MOST_ROUNDS, &rounds))
            continue;
        if (!strcmp(argv[i], "--seed") && ParseWhole(value, 0, UINT64_MAX, &seed))
            continue;
        return Usage("--rounds takes 1 to 1000000, --seed a whole number");
    }
    if (!rounds)
        return Usage("--rounds N is needed");
    static tournament_t t;
    if (!TOUR_Start(&t, a, b, static_cast<int>(rounds), seed))
        return 1;
    while (TOUR_PlayRound(&t)) {
    }
    TOUR_End();
    char line[160];
    TOUR_Line(&t, line, sizeof line);
    puts(line);
    return 0;
}

int main(int argc, char **argv)
{
    // As the game's entry does: SDL_Quit runs at exit whatever happens.
    if (SDL_Init(SDL_INIT_NOPARACHUTE) == 0)
        atexit(SDL_Quit);
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))
        return Usage(nullptr);
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("%s\n", GAME_VERSION);
        return 0;
    }
    if (argc >= 2 && (!strcmp(argv[1], "--host") || !strcmp(argv[1], "--join")))
        return OnlineCommand(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "--bot"))
        return BotCommand(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "--tournament"))
        return TournamentCommand(argc, argv);
    if (argc < 3)
        return Usage("a mode and a recording are needed");
    const char *mode = argv[1];
    const char *path = argv[2];
    static const char *const recordSwitches[] = {"-windowed", "-nosound", "-usebot"};
    static const char *const replaySwitches[] = {"-nosound"};

    int status;
    if (!strcmp(mode, "--record") && CheckSwitches(argc, argv, recordSwitches, 3))
        status = RecordMatch(path, argv + 3, argc - 3, 0);
    else if (!strcmp(mode, "--replay") && CheckSwitches(argc, argv, replaySwitches, 1))
        status = ReplayMatch(path, HasSwitch(argc, argv, "-nosound"));
    else if (!strcmp(mode, "--verify") && argc == 3)
        status = VerifyMatch(path);
    else if (!strcmp(mode, "--synctest") && argc == 3)
        status = SyncTestMatch(path);
    else
        return Usage("unknown mode or switch");
    return status;
}
