// One side of an online match for the tests and benchmarks: the real
// session, on SDL's dummy drivers, with scripted input in place of this
// computer's devices. Prints how it went on its last line, as names and
// numbers:
//   "frames N desync F delay D seconds S waited S network S sent B received B
//    again A longest L worst S recovery R turned T rtt MS status X"
// (desync is -1 when the two games agreed on every frame; again, longest and
// worst: frames run again, the longest correction, the processor seconds of
// the costliest; recovery: frames to play as before after the longest wait;
// turned: datagrams that did not belong to the match; rtt: ENet's smoothed
// round trip at the end, in ms).
// On stderr, how long after its start it played its first frame.
//   online_peer (--host PORT | --join HOST:PORT | --join-lan PORT | --join-code CODE) --frames N
//               [--record FILE] [--line FRAME:TEXT]... [--pause FROM:TO] [--desync-at FRAME] [--lockstep]
//               [--server ADDRESS:PORT]
// With --server the host meets the other player through that meeting
// server (and prints "match code: CODE"), and --join-code joins by code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meet.h"
#include "online.h"
#include "play.h"

namespace {

struct scriptedLine_t {
    Uint32 frame;
    std::string text;
};

std::vector<scriptedLine_t> lines;
Uint32 pauseFrom = 0, pauseTo = 0;
long desyncAt = -1;

// Each player moves up and down and sideways in its own rhythm and fires
// all the time; player 2 also uses the mouse now and then.
void ScriptedInput(Uint32 frame, int player, playerInput_t *in)
{
    memset(in, 0, sizeof *in);
    Uint32 phase = (frame + static_cast<Uint32>(player) * 37) % 80;
    in->keys = MATCH_FIRE |
               (phase < 30   ? MATCH_DOWN
                : phase < 60 ? MATCH_UP
                             : 0) |
               (frame % 200 < 40   ? MATCH_RIGHT
                : frame % 200 < 80 ? MATCH_LEFT
                                   : 0);
    if (player == 1 && frame % 50 == 0) {
        in->mouse[in->numMouse++] = mouseEvent_t{0, -30, 0};
        in->mouse[in->numMouse++] = mouseEvent_t{1, 0, 0};
    }
    in->paused = frame >= pauseFrom && frame < pauseTo;
    for (const scriptedLine_t &l : lines) {
        if (l.frame == frame && in->numLines < MATCH_MAX_LINES)
            snprintf(in->lines[in->numLines++], sizeof in->lines[0], "%s", l.text.c_str());
    }
}

// A forced desync, as a game that computes one frame differently: every
// clock reading during frame desyncAt, on this side only, pushes player 2 a
// pixel down. It happens on every run of that frame, first or again, so
// going back to an earlier frame does not undo it.
Uint32 (*matchTicks)(void);

Uint32 NudgingTicks(void)
{
    if (MATCH_Frame() == static_cast<Uint32>(desyncAt))
        player2.y++;
    return matchTicks();
}

// The first input is taken once the match has started and its clock is in
// place.
Uint64 startNs;
bool firstFrameTold;

void StartedInput(Uint32 frame, int player, playerInput_t *in)
{
    if (!firstFrameTold) {
        firstFrameTold = true;
        fprintf(stderr, "online_peer: first frame %.3f s after start\n",
                static_cast<double>(PLAY_NowNs() - startNs) / 1e9);
    }
    if (!matchTicks && desyncAt >= 0) {
        matchTicks = COM_GetTicks;
        COM_GetTicks = NudgingTicks;
    }
    ScriptedInput(frame, player, in);
}

int Usage()
{
    fprintf(stderr,
            "usage: online_peer (--host PORT | --join HOST:PORT | --join-lan PORT | --join-code CODE) --frames N\n"
            "                   [--record FILE] [--line FRAME:TEXT]... [--pause FROM:TO] [--desync-at FRAME]\n"
            "                   [--lockstep] [--server ADDRESS:PORT]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_NOPARACHUTE) == 0)
        atexit(SDL_Quit);
    startNs = PLAY_NowNs();
    netConfig_t c{};
    std::string server, code;
    c.windowed = 1;
    c.noSound = 1;
    c.input = StartedInput;
    for (int i = 1; i < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--lockstep") {
            c.lockstep = 1;
            i--;  // takes no value
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        std::string val = argv[i + 1];
        if (opt == "--host") {
            c.hosting = 1;
            c.port = static_cast<Uint16>(atoi(val.c_str()));
        } else if (opt == "--join") {
            size_t colon = val.rfind(':');
            snprintf(c.address, sizeof c.address, "%s", val.substr(0, colon).c_str());
            c.port = static_cast<Uint16>(atoi(val.substr(colon + 1).c_str()));
        } else if (opt == "--server") {
            server = val;
        } else if (opt == "--join-code") {
            code = val;
            c.port = 1;  // the bridge's, once met
        } else if (opt == "--join-lan") {
            c.port = static_cast<Uint16>(atoi(val.c_str()));
        } else if (opt == "--frames") {
            c.stopAfter = static_cast<Uint32>(atol(val.c_str()));
        } else if (opt == "--record") {
            c.recordPath = argv[i + 1];
        } else if (opt == "--line") {
            lines.push_back({static_cast<Uint32>(atol(val.c_str())), val.substr(val.find(':') + 1)});
        } else if (opt == "--pause") {
            pauseFrom = static_cast<Uint32>(atol(val.c_str()));
            pauseTo = static_cast<Uint32>(atol(val.substr(val.find(':') + 1).c_str()));
        } else if (opt == "--desync-at") {
            desyncAt = atol(val.c_str());
        } else {
            return Usage();
        }
    }
    if (!c.port || !c.stopAfter)
        return Usage();
    netStats_t s;
    if (!server.empty()) {
        size_t colon = server.rfind(':');
        char why[400];
        if (colon == std::string::npos ||
            !MEET_Prepare(server.substr(0, colon).c_str(), static_cast<uint16_t>(atoi(server.c_str() + colon + 1)),
                          code.empty() ? nullptr : code.c_str(), &c, why, sizeof why)) {
            fprintf(stderr, "online_peer: %s\n", colon == std::string::npos ? "--server takes ADDRESS:PORT" : why);
            MEET_End();
            return 1;
        }
    }
    int status = NET_Play(&c, &s);
    MEET_End();
    printf("frames %u desync %ld delay %d seconds %.3f waited %.3f network %.6f sent %llu received %llu again %llu "
           "longest %u worst %.6f recovery %d turned %llu rtt %u status %d\n",
           s.frames, s.desyncFrame == ROLL_NONE ? -1L : static_cast<long>(s.desyncFrame), s.delay, s.seconds,
           s.waitedSeconds, s.networkSeconds, static_cast<unsigned long long>(s.bytesSent),
           static_cast<unsigned long long>(s.bytesReceived), static_cast<unsigned long long>(s.framesAgain),
           s.longestCorrection, s.worstCorrectionSeconds, s.recoveryFrames,
           static_cast<unsigned long long>(s.turnedAway), s.roundTripMs, status);
    return status;
}
