// An online match (see online.h): the handshake, the frames, the goodbye.
// Each pass of the match reads this computer's devices, hands the frame
// core this computer's record when it wants one, lets it run again what a
// true record corrected and run the present frame if it may, sends what the
// other computer has not acknowledged, draws, and serves the network until
// the next frame's time. Every wait of the session (for a player, for the
// host's answer, between frames, for the last acknowledgements, a message
// on screen) is one NET_ServeUntil.
#include <enet/enet.h>
#include <time.h>

#include <cstring>
#include <initializer_list>

#include "online.h"
#include "play.h"
#include "rerun.h"

static constexpr int MIN_DELAY = 2;  // lockstep
static constexpr int MAX_DELAY = ROLL_MAX_DELAY;
static constexpr Uint32 ADJUST_EVERY = 25;  // frames between looks at lockstep's delay
static constexpr int CALM_FRAMES = 250;     // without a stall before lockstep's delay may shrink
static constexpr Uint32 CONNECT_MS = 4000;  // the player hears within 5 seconds why a join failed
static constexpr Uint32 STALL_SHOWN_MS = 500;
static constexpr Uint32 SILENCE_MS = 5000;
static constexpr Uint32 LINGER_MS = 1000;
static constexpr Uint32 WHO_SHOWN_FRAMES = 5000 / FRAME_MIN_MS;  // which fighter is this player's
static constexpr Uint32 ENDING_SHOWN_MS = 3000;                  // an ending that matters, or a start that failed
static constexpr Uint32 CLOSE_MS = 200;
static constexpr Uint64 LONG_STALL_NS = 1000 * PLAY_NS_PER_MS;  // a wait whose recovery is counted
static constexpr int MAX_STRETCH_MS = 20;                       // the most a frame is lengthened to fall back
static constexpr int SNAPSHOTS = RERUN_RING;
static constexpr Uint64 FRAME_NS = FRAME_MIN_MS * PLAY_NS_PER_MS;

// How a match ends, what the player is told, and for how long.
enum netEnd_t {
    END_NONE,
    END_DONE,         // the frames asked for were played (tests)
    END_LOCAL_QUIT,   // this player left
    END_REMOTE_QUIT,  // the other player left
    END_LOST,         // nothing heard for SILENCE_MS
    END_CLOSED,       // the other computer closed the connection without a goodbye
    END_DESYNC,       // the checksums differ
    END_BROKEN,       // the other game sent what this one cannot use
};

// A frame whose own record asked for the console (Tab): it opens when that
// frame first runs.
struct consoleAsk_t {
    Uint32 frame;
    int opens;
};

struct netSession_t {
    const netConfig_t *config;
    netStats_t *stats;
    netTransport_t transport;
    netHandshake_t handshake;
    rollCore_t core;
    netPacket_t packet;       // what arrived last, taken apart
    rollExchange_t outgoing;  // what is sent next
    int local;                // this computer's player: 0 hosting, 1 joining
    netEnd_t end;
    Uint32 desyncTold;    // the desync frame told to the other computer, or ROLL_NONE
    Uint32 claimDoubted;  // the last desync claimed by the other computer and not believed, or ROLL_NONE
    Uint64 lastHeardNs;
    Uint64 theirPresentNs;  // when the other computer's present was heard
    Uint64 stalledSinceNs;  // the present has waited since then (0: it runs)
    int delayAtStall;       // the input delay when that wait began
    Uint64 longestStallNs;
    Uint32 recoveringFrom;  // the first frame after the longest wait, or ROLL_NONE
    int stallsLately;       // lockstep's delay: waits since the last look
    int calmFrames;
    int theirConsoleOpen;
    double correctionStart;  // processor time when this pass's correction began
    double correctionEnd;
    int corrected;
    consoleAsk_t consoleAsks[ROLL_RING];
    matchSnapshot_t snapshots[SNAPSHOTS];
    recWriter_t rec;
    int recording;
    netProbe_t probe;  // joining: whether the host's computer has nothing on the port
    int probeRefused;
    char meetingWhy[300];  // a failed meeting's line
};

static netSession_t net;

static Uint64 NET_MsSince(Uint64 ns)
{
    return (PLAY_NowNs() - ns) / PLAY_NS_PER_MS;
}

static double NET_ThreadSeconds(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// ===========================================================================
// Serving the network until something happens
// ===========================================================================

// What a wait shows and when it ends.
struct netWait_t {
    Uint64 untilNs;           // the wait ends then at the latest (0: no deadline)
    int shows;                // reads the devices and draws every frame, with the captions
    const char *captions[3];  // nullptr or empty: none
    int (*over)(void);        // the wait is over when this answers 1 (a question; nullptr: none)
    void (*eachFrame)(void);  // done once a frame (resending, say), or nullptr
    netHandler_t handler;     // what is done with what arrives (nullptr: dropped)
    void *ctx;
};

// Draws the match with up to three captions in the band below it.
static void NET_Draw(const char *const *captions)
{
    COM_Draw();
    int row = 0;
    for (int i = 0; i < 3; i++) {
        if (captions[i] && captions[i][0])
            PLAY_DrawCaption(captions[i], row++);
    }
    PLAY_Flip();
}

// Serves the network frame by frame until `over` answers 1 (then 1), the
// deadline passes or, where the wait shows itself, the player leaves (0).
static int NET_ServeUntil(const netWait_t *w)
{
    for (;;) {
        if (w->over && w->over())
            return 1;
        Uint64 now = PLAY_NowNs();
        if (w->untilNs && now >= w->untilNs)
            return 0;
        if (w->shows) {
            localDevices_t d;
            PLAY_ReadDevices(&d);
            if (done)
                return 0;
            NET_Draw(w->captions);
        }
        if (w->eachFrame)
            w->eachFrame();
        Uint64 frameEnd = w->untilNs && w->untilNs < now + FRAME_NS ? w->untilNs : now + FRAME_NS;
        while ((now = PLAY_NowNs()) < frameEnd) {
            NETT_Wait(&net.transport, static_cast<Uint32>((frameEnd - now + PLAY_NS_PER_MS - 1) / PLAY_NS_PER_MS));
            NETT_Pump(&net.transport, w->handler, w->ctx);
            if (w->over && w->over())
                return 1;
        }
    }
}

// Shows a message for `ms` (Escape or closing the window cuts it short); it
// also goes to the message log and the terminal.
static void NET_Tell(const char *text, const char *detail, Uint32 ms)
{
    COM_Output(text);
    fprintf(stderr, "%s: %s%s%s\n", MATCH_programName, text, detail ? " " : "", detail ? detail : "");
    done = 0;
    netWait_t w{PLAY_NowNs() + ms * PLAY_NS_PER_MS, 1, {text, detail, nullptr}, nullptr, nullptr, nullptr, nullptr};
    NET_ServeUntil(&w);
}

static const char *NET_EndText(netEnd_t end)
{
    switch (end) {
    case END_REMOTE_QUIT:
        return "The other player left the match.";
    case END_LOST:
        return "Connection lost: no word from the other player for 5 seconds.";
    case END_CLOSED:
        return "Connection lost: the connection was closed by the other computer.";
    case END_DESYNC:
        return "The two games went apart (a desync): the match ends; both recordings are kept.";
    case END_BROKEN:
        return "The other game sent something this one cannot use: the match ends.";
    default:
        return nullptr;
    }
}

// ===========================================================================
// Keeping in step
// ===========================================================================

// How far this computer runs ahead of the other, in ms of play, as seen
// from here: its present against the other's as last heard, moved on by the
// time since and half the round trip.
static int NET_AheadMs(void)
{
    if (net.core.theirPresent == ROLL_NONE)
        return 0;
    long long since = static_cast<long long>(NET_MsSince(net.theirPresentNs)) +
                      static_cast<long long>(NETT_RoundTripMs(&net.transport) / 2);
    long long theirs = static_cast<long long>(net.core.theirPresent) * FRAME_MIN_MS + since;
    long long ahead = static_cast<long long>(net.core.next) * FRAME_MIN_MS - theirs;
    return static_cast<int>(ahead < -100000 ? -100000 : ahead > 100000 ? 100000 : ahead);
}

// Both computers' views together: half the difference between this one's
// and the other's (which it sends), so that a way slower in one direction
// than the other counts for neither.
static int NET_BalanceMs(void)
{
    return (NET_AheadMs() - net.core.theirAdvantage * static_cast<int>(FRAME_MIN_MS)) / 2;
}

// The side that runs ahead lengthens its frames a little (a quarter of how
// far ahead it is, at most MAX_STRETCH_MS) until it is not, so neither keeps
// running on guesses while the other waits.
static Uint64 NET_StretchNs(void)
{
    int balance = NET_BalanceMs();
    if (balance < static_cast<int>(FRAME_MIN_MS) / 2)
        return 0;
    int ms = balance / 4 < MAX_STRETCH_MS ? balance / 4 : MAX_STRETCH_MS;
    return static_cast<Uint64>(ms) * PLAY_NS_PER_MS;
}

// Lockstep's input delay for a round trip of `rtt` ms varying by
// `variance`: the input must cross over before the frame it is for, with a
// frame to spare.
static int NET_DelayFor(Uint32 rtt, Uint32 variance)
{
    int d = static_cast<int>((rtt / 2 + variance + 2 * FRAME_MIN_MS - 1) / FRAME_MIN_MS);
    return d < MIN_DELAY ? MIN_DELAY : d > MAX_DELAY ? MAX_DELAY : d;
}

// Lockstep's delay follows the round trip: at once upwards (a grown delay
// leaves frames open, filled by holding the last record), slowly downwards
// after a long calm (a shrunk delay skips one frame's taking of input).
static void NET_AdjustDelay(void)
{
    if (!net.config->lockstep || !net.transport.peer)
        return;
    int delay = net.core.delay;
    int wanted = NET_DelayFor(NETT_RoundTripMs(&net.transport), NETT_RoundTripVarianceMs(&net.transport));
    if (net.stallsLately >= 3 && wanted <= delay)
        wanted = delay + 1;
    if (wanted > delay)
        ROLL_SetDelay(&net.core, wanted < MAX_DELAY ? wanted : MAX_DELAY);
    else if (wanted < delay && net.calmFrames >= CALM_FRAMES)
        ROLL_SetDelay(&net.core, delay - 1);
    if (net.stallsLately > 0 || wanted != net.core.delay)
        net.calmFrames = 0;
    net.stallsLately = 0;
}

// After the longest wait so far: how many frames until this computer plays
// as before it for good (to the end of the match), its input delay no longer
// than before and in step with the other within a frame; once back, only a
// step of more than two frames counts as losing it again (the balance is
// measured through a jittery network).
static void NET_FollowRecovery(void)
{
    if (net.recoveringFrom == ROLL_NONE)
        return;
    int balance = NET_BalanceMs() < 0 ? -NET_BalanceMs() : NET_BalanceMs();
    int back = net.stats->recoveryFrames >= 0;
    int limit = static_cast<int>(FRAME_MIN_MS) * (back ? 2 : 1);
    if (net.core.delay > net.delayAtStall || balance > limit)
        net.stats->recoveryFrames = -1;
    else if (!back)
        net.stats->recoveryFrames = static_cast<int>(net.core.next - 1 - net.recoveringFrom);
}

// ===========================================================================
// The frame core's calls
// ===========================================================================

static int NET_OpensConsole(Uint32 frame)
{
    const consoleAsk_t &a = net.consoleAsks[frame % ROLL_RING];
    return a.frame == frame && a.opens;
}

static Uint64 NET_RunFrame(void *, Uint32 frame, const frameInput_t *in, int again)
{
    if (again) {
        RERUN_Again(frame, in);
        net.correctionEnd = NET_ThreadSeconds();
    } else {
        PLAY_OpenConsole(NET_OpensConsole(frame));
        net.theirConsoleOpen = in->players[1 - net.local].paused;
        RERUN_First(frame, in, net.local);
    }
    return MATCH_Checksum();
}

static void NET_SaveFrame(void *, Uint32 frame)
{
    MATCH_SaveState(&net.snapshots[frame % SNAPSHOTS]);
}

static void NET_RestoreFrame(void *, Uint32 frame)
{
    net.correctionStart = NET_ThreadSeconds();
    net.correctionEnd = net.correctionStart;
    net.corrected = 1;
    MATCH_RestoreState(&net.snapshots[frame % SNAPSHOTS]);
}

static void NET_Confirmed(void *, Uint32 frame, const frameInput_t *in, Uint64 checksum)
{
    if (net.recording && !REC_WriteFrame(&net.rec, in, checksum)) {
        fprintf(stderr, "%s: the recording could not be written on; the match goes on without it\n", MATCH_programName);
        net.recording = 0;
    }
    net.stats->frames = frame + 1;
}

// ===========================================================================
// What arrives during the match
// ===========================================================================

// The other computer says the games went apart at a frame this one knows
// they did not (or cannot know yet): the match goes on, and the claim is
// noted once.
static void NET_DoubtDesync(Uint32 frame)
{
    if (frame == net.claimDoubted)
        return;
    net.claimDoubted = frame;
    char text[160];
    snprintf(text, sizeof text, "The other game says the two went apart at frame %u, %s: the match goes on.", frame,
             frame < net.core.confirmed ? "which both agree on" : "which it cannot have compared yet");
    COM_Output(text);
    fprintf(stderr, "%s: %s\n", MATCH_programName, text);
}

static void NET_TakePacket(const netPacket_t &p)
{
    switch (p.type) {
    case NETP_INPUTS:
        ROLL_TakeExchange(&net.core, &p.exchange);
        if (net.core.theirPresent == p.exchange.present)
            net.theirPresentNs = PLAY_NowNs();
        break;
    case NETP_LINES:
        ROLL_TakeLines(&net.core, p.frame, &p.lines);
        break;
    case NETP_BYE:
        if (net.end == END_NONE)
            net.end = END_REMOTE_QUIT;
        ROLL_TakeEnd(&net.core, p.frame);
        break;
    case NETP_DESYNC:
        if (!ROLL_TakeDesync(&net.core, p.frame))
            NET_DoubtDesync(p.frame);
        break;
    default:
        break;  // handshake packets have no place in a running match
    }
}

static void NET_MatchEvent(void *, netEvent_t event, const Uint8 *data, size_t len)
{
    if (event != NETT_RECEIVED || !NETP_Decode(data, len, &net.packet))
        return;  // a packet that fails any check is dropped whole
    net.lastHeardNs = PLAY_NowNs();
    NET_TakePacket(net.packet);
}

// ===========================================================================
// What this computer says during the match
// ===========================================================================

static void NET_SendExchange(void)
{
    ROLL_Outgoing(&net.core, &net.outgoing);
    if (net.outgoing.numRecords == 0)
        return;
    int ahead = NET_AheadMs();
    net.outgoing.advantage =
        (ahead + (ahead < 0 ? -1 : 1) * static_cast<int>(FRAME_MIN_MS) / 2) / static_cast<int>(FRAME_MIN_MS);
    byteBuffer_t b{};
    NETP_Inputs(&b, &net.outgoing);
    NETT_SendUnsequenced(&net.transport, &b);
}

static void NET_SendFrame(netPacketType_t type, Uint32 frame)
{
    byteBuffer_t b{};
    NETP_Frame(&b, type, frame);
    NETT_SendReliable(&net.transport, &b);
}

// A desync found here, or an earlier frame than the one told, goes to the
// other computer.
static void NET_TellDesync(void)
{
    if (net.core.desyncFrame == ROLL_NONE || net.core.desyncFrame == net.desyncTold)
        return;
    net.desyncTold = net.core.desyncFrame;
    NET_SendFrame(NETP_DESYNC, net.desyncTold);
}

// This player leaves: the match has the frames this computer has records
// for (one at least), on both computers.
static void NET_Leave(void)
{
    if (net.end != END_NONE)
        return;
    net.end = END_LOCAL_QUIT;
    if (net.core.captured == 0) {
        playerInput_t none;
        memset(&none, 0, sizeof none);
        ROLL_AddMine(&net.core, &none);
    }
    ROLL_TakeEnd(&net.core, net.core.captured);
    NET_SendFrame(NETP_BYE, net.core.captured);
}

// This computer's record, when the core wants one: from the script, or
// from the devices with the console lines typed for it.
static void NET_TakeInput(const localDevices_t *devices)
{
    Uint32 frame = ROLL_WantsInput(&net.core);
    if (frame == ROLL_NONE)
        return;
    playerInput_t in;
    int opens = 0;
    if (net.config->input) {
        net.config->input(frame, net.local, &in);
    } else {
        PLAY_OnePlayerInput(devices, net.local, &in);
        PLAY_MoveQueuedLines(&in);
        opens = devices->opensConsole;  // scripted input has no console
    }
    net.consoleAsks[frame % ROLL_RING] = consoleAsk_t{frame, opens};
    ROLL_AddMine(&net.core, &in);
    if (in.numLines > 0) {
        byteBuffer_t b{};
        NETP_Lines(&b, frame, &in);
        NETT_SendReliable(&net.transport, &b);
    }
}

// ===========================================================================
// The match
// ===========================================================================

// Runs what the core can run, and keeps the accounts of waiting, of
// corrections and of the recovery after a long wait.
static void NET_RunFrames(void)
{
    Uint64 now = PLAY_NowNs();
    net.corrected = 0;
    int ran = ROLL_Advance(&net.core);
    if (net.corrected && net.correctionEnd - net.correctionStart > net.stats->worstCorrectionSeconds)
        net.stats->worstCorrectionSeconds = net.correctionEnd - net.correctionStart;
    if (ran && net.stalledSinceNs) {
        Uint64 stalled = now - net.stalledSinceNs;
        net.stats->waitedSeconds += static_cast<double>(stalled) / 1e9;
        if (stalled >= LONG_STALL_NS && stalled > net.longestStallNs) {
            net.longestStallNs = stalled;
            net.recoveringFrom = net.core.next - 1;
            net.stats->recoveryFrames = -1;
        }
        net.stalledSinceNs = 0;
    } else if (!ran && !net.stalledSinceNs) {
        net.stalledSinceNs = now;
        net.delayAtStall = net.core.delay;
        net.stallsLately++;
    }
    if (!ran)
        return;
    net.calmFrames++;
    NET_FollowRecovery();
    if (net.core.next % ADJUST_EVERY == 0)
        NET_AdjustDelay();
}

// Why the match cannot go on, or END_NONE: the present has waited and the
// other computer has gone or not been heard of for SILENCE_MS (after its
// goodbye that is no fault); or it talks on but has not sent what the
// present needs for as long, which a game that works never does.
static netEnd_t NET_WhyStuck(void)
{
    if (!net.stalledSinceNs)
        return END_NONE;
    if (net.end == END_REMOTE_QUIT && (!net.transport.peer || NET_MsSince(net.lastHeardNs) > SILENCE_MS))
        return END_REMOTE_QUIT;
    if (!net.transport.peer)
        return END_CLOSED;
    if (NET_MsSince(net.lastHeardNs) > SILENCE_MS)
        return END_LOST;
    if (NET_MsSince(net.stalledSinceNs) > SILENCE_MS)
        return END_BROKEN;
    return END_NONE;
}

// Why the match is over, once the core says it is.
static netEnd_t NET_WhyOver(void)
{
    if (net.core.broken)
        return END_BROKEN;
    if (net.core.desyncFrame != ROLL_NONE)
        return END_DESYNC;
    return net.end == END_NONE ? END_DONE : net.end;
}

// Which fighter is this player's: said on the terminal as the match starts
// and shown in the band for its first seconds.
static const char *NET_WhoYouAre(void)
{
    return net.local == 0 ? "You are player 1: the blue fighter on the left."
                          : "You are player 2: the red fighter on the right.";
}

static const char *NET_MatchCaption(void)
{
    if (net.stalledSinceNs && NET_MsSince(net.stalledSinceNs) > STALL_SHOWN_MS)
        return "Waiting for the other player: the connection stalls...";
    if (net.theirConsoleOpen)
        return "The other player has the console open: the match stands still.";
    if (net.core.next < WHO_SHOWN_FRAMES)
        return NET_WhoYouAre();
    return nullptr;
}

// Whether the present waited and may run now: the wait for the next frame's
// time ends there.
static int NET_StallEnds(void)
{
    return net.stalledSinceNs && ROLL_CanRun(&net.core);
}

// Until a player leaves, the frames asked for are played, or a fault ends
// the match.
static void NET_PlayFrames(void)
{
    pacer_t pacer;
    PLAY_StartPacer(&pacer);
    Uint64 startNs = pacer.nextNs;
    net.lastHeardNs = PLAY_NowNs();
    if (net.config->stopAfter)
        ROLL_TakeEnd(&net.core, net.config->stopAfter);
    for (;;) {
        localDevices_t devices;
        PLAY_ReadDevices(&devices);
        if (done)
            NET_Leave();
        NET_TakeInput(&devices);
        NET_RunFrames();
        NET_SendExchange();
        NET_TellDesync();
        if (ROLL_Over(&net.core)) {
            net.end = NET_WhyOver();
            break;
        }
        netEnd_t stuck = NET_WhyStuck();
        if (stuck != END_NONE) {
            net.end = stuck;
            break;
        }
        const char *captions[3] = {NET_MatchCaption(), nullptr, nullptr};
        NET_Draw(captions);

        pacer.nextNs += FRAME_NS + NET_StretchNs();
        netWait_t w{pacer.nextNs, 0, {}, NET_StallEnds, nullptr, NET_MatchEvent, nullptr};
        if (NET_ServeUntil(&w))
            pacer.nextNs = PLAY_NowNs();  // the frame waited for can run: at once
        PLAY_CatchUp(&pacer);
    }
    net.stats->seconds = static_cast<double>(PLAY_NowNs() - startNs) / 1e9;
    net.stats->roundTripMs = NETT_RoundTripMs(&net.transport);
}

// Whether the other computer holds every record of this one's that it needs
// to reach the end (or is gone).
static int NET_OtherHasAll(void)
{
    const rollCore_t &c = net.core;
    Uint32 wanted = c.end != ROLL_NONE && c.end < c.captured ? c.end : c.captured;
    return !net.transport.peer || c.acked >= wanted;
}

// After the last frame: the other computer may still need this one's
// records, so they go on being sent until acknowledged (or a second has
// passed); then the connection is closed.
static void NET_Linger(void)
{
    if (net.end == END_LOST || net.end == END_CLOSED || net.end == END_BROKEN) {
        NETT_Drop(&net.transport);  // nobody to say goodbye to
        return;
    }
    netWait_t w{
        PLAY_NowNs() + LINGER_MS * PLAY_NS_PER_MS, 0, {}, NET_OtherHasAll, NET_SendExchange, NET_MatchEvent, nullptr};
    NET_ServeUntil(&w);
    NETT_Disconnect(&net.transport, CLOSE_MS);
}

// ===========================================================================
// Starting
// ===========================================================================

static int NET_Agreed(void)
{
    return net.handshake.stage == NETH_AGREED;
}

static int NET_Connected(void)
{
    return net.handshake.stage != NETH_WAITING;
}

static int NET_Answered(void)
{
    return net.handshake.stage != NETH_WAITING && net.handshake.stage != NETH_CONNECTED;
}

static void NET_TurnAwaySilent(void)
{
    NETH_TurnAwaySilent(&net.handshake);
}

static int NET_AgreedOrMeetingFailed(void)
{
    return NET_Agreed() ||
           (net.config->meetingFailed && net.config->meetingFailed(net.meetingWhy, sizeof net.meetingWhy));
}

// Hosting: waits for a player whose game can play with this one. Met
// through a meeting server, the match shows its code, not this computer's
// addresses.
static int NET_WaitForPlayer(void)
{
    char addresses[200], where[260];
    if (net.config->meetingCaption) {
        snprintf(where, sizeof where, "%s", net.config->meetingCaption);
    } else {
        NET_LocalAddresses(addresses, sizeof addresses);
        snprintf(where, sizeof where, "This computer: %s, port %u (UDP)", addresses, net.config->port);
        fprintf(stderr, "%s: waiting for the other player on %s, port %u (UDP)\n", MATCH_programName, addresses,
                net.config->port);
    }
    NETT_AnswerLookers(&net.transport, 1);
    netWait_t w{0,
                1,
                {"Waiting for the other player to join...", where, net.handshake.why},
                NET_AgreedOrMeetingFailed,
                NET_TurnAwaySilent,
                NETH_HostEvent,
                &net.handshake};
    int agreed = NET_ServeUntil(&w) && NET_Agreed();
    NETT_AnswerLookers(&net.transport, 0);
    if (!agreed && !done && net.meetingWhy[0])
        NET_Tell(net.meetingWhy, nullptr, 3000);
    return agreed;
}

// The host's address: named, or found on the local network; 0 and `why`
// filled when there is none.
static int NET_HostAddress(ENetAddress *address, char *why, size_t len)
{
    const netConfig_t *c = net.config;
    if (!c->address[0]) {
        const char *captions[3] = {"Looking for a match on the local network...", nullptr, nullptr};
        NET_Draw(captions);
        if (NET_FindHost(c->port, address))
            return 1;
        snprintf(why, len, "No match answered on the local network (port %u).", c->port);
        return 0;
    }
    if (enet_address_set_host(address, c->address) != 0) {
        snprintf(why, len, "Cannot find the computer \"%s\".", c->address);
        return 0;
    }
    address->port = c->port;
    return 1;
}

static void NET_Probe(void)
{
    net.probeRefused |= NET_ProbeRefused(&net.probe);
}

static int NET_ConnectedOrRefused(void)
{
    return NET_Connected() || net.probeRefused;
}

// Joining: a wait of at most CONNECT_MS that shows `where` and hands what
// arrives to the handshake.
static netWait_t NET_JoinWait(const char *where, int (*over)(void), void (*eachFrame)(void))
{
    return netWait_t{PLAY_NowNs() + CONNECT_MS * PLAY_NS_PER_MS,
                     1,
                     {where, nullptr, nullptr},
                     over,
                     eachFrame,
                     NETH_JoinEvent,
                     &net.handshake};
}

// Joining: connects to the host; 0 and `why` filled (what to check) when
// the connection cannot be made.
static int NET_ConnectTo(const ENetAddress *address, const char *ip, const char *where, char *why, size_t len)
{
    netWait_t w = NET_JoinWait(where, NET_ConnectedOrRefused, NET_Probe);
    int connected = NETT_Connect(&net.transport, address);
    if (connected) {
        // The probe calls only after the connection's first datagram, so
        // that a forwarder serving the first computer it hears from (as a
        // simple UDP relay does) serves ENet's socket.
        NET_ProbeStart(&net.probe, address);
        connected = NET_ServeUntil(&w) && net.handshake.connected;
    }
    NET_ProbeStop(&net.probe);
    if (connected)
        return 1;
    if (net.probeRefused)
        snprintf(why, len,
                 "The computer at %s answers, but hosts no match on port %u: check the port, and that the other "
                 "player is hosting.",
                 ip, address->port);
    else
        snprintf(why, len,
                 "No answer from %s, port %u: check the address, that the computer is on, and that no firewall "
                 "blocks UDP.",
                 ip, address->port);
    return 0;
}

// Joining: finds the host, connects and is welcomed; 0 and `why` filled
// when the match cannot start.
static int NET_Join(char *why, size_t len)
{
    ENetAddress address;
    if (!NET_HostAddress(&address, why, len))
        return 0;
    char ip[64] = "?", where[300];
    enet_address_get_host_ip(&address, ip, sizeof ip);
    if (net.config->meetingCaption) {  // the bridge on this computer: its address tells nothing
        snprintf(where, sizeof where, "Connecting... (%s)", net.config->meetingCaption);
    } else {
        snprintf(where, sizeof where, "Connecting to %s, port %u...", ip, address.port);
        fprintf(stderr, "%s: connecting to %s, port %u (UDP)\n", MATCH_programName, ip, address.port);
    }
    if (!NET_ConnectTo(&address, ip, where, why, len))
        return 0;

    netWait_t w = NET_JoinWait(where, NET_Answered, nullptr);
    if (!NET_ServeUntil(&w) || net.handshake.stage == NETH_GONE) {
        snprintf(why, len, "The host at %s did not answer.", ip);
        return 0;
    }
    if (net.handshake.stage == NETH_REFUSED) {
        snprintf(why, len, "%s", net.handshake.why);
        return 0;
    }
    MATCH_ApplySetup(&net.handshake.setup);
    return 1;
}

static int NET_Connect(void)
{
    if (net.config->hosting)
        return NET_WaitForPlayer();
    char why[512];
    if (NET_Join(why, sizeof why))
        return 1;
    if (!done)
        NET_Tell(why, nullptr, ENDING_SHOWN_MS);
    return 0;
}

static void NET_StartRecording(void)
{
    if (!net.config->recordPath)
        return;
    matchSetup_t setup;
    MATCH_TakeSetup(&setup);
    char error[300];
    net.recording = REC_Create(&net.rec, net.config->recordPath, &setup, error, sizeof error);
    if (!net.recording)
        fprintf(stderr, "%s: %s; the match goes on without a recording\n", MATCH_programName, error);
}

static void NET_StartFrames(void)
{
    NETT_ConfigurePeer(&net.transport, SILENCE_MS);
    NET_StartRecording();
    PLAY_TakeConsoleLines();
    RERUN_Begin();
    const rollCallbacks_t calls{nullptr, NET_RunFrame, NET_SaveFrame, NET_RestoreFrame, NET_Confirmed};
    int lockstep = net.config->lockstep;
    int delay = lockstep ? NET_DelayFor(NETT_RoundTripMs(&net.transport), NETT_RoundTripVarianceMs(&net.transport)) : 0;
    ROLL_Start(&net.core, net.local, lockstep ? 0 : RERUN_WINDOW, delay, &calls);
    fprintf(stderr, "%s: %s\n", MATCH_programName, NET_WhoYouAre());
}

// The datagrams that came to this computer's port but did not belong to the
// match (a stranger's, or forged), in the message log.
static void NET_NoteTurnedAway(void)
{
    char line[120];
    snprintf(line, sizeof line, "%s: %llu datagrams that did not belong to the match were turned away",
             MATCH_programName, static_cast<unsigned long long>(net.stats->turnedAway));
    COM_Output(line);
    fprintf(stderr, "%s\n", line);
}

static int NET_Finish(void)
{
    RERUN_End();
    netStats_t *s = net.stats;
    s->delay = net.core.delay;
    s->desyncFrame = net.core.desyncFrame;
    s->framesAgain = net.core.framesAgain;
    s->longestCorrection = net.core.longestCorrection;
    s->networkSeconds = net.transport.networkSeconds;
    s->bytesSent = NETT_BytesSent(&net.transport);
    s->bytesReceived = NETT_BytesReceived(&net.transport);
    s->turnedAway = net.transport.turnedAway;
    if (net.recording && !REC_Finish(&net.rec))
        fprintf(stderr, "%s: the recording could not be finished\n", MATCH_programName);
    char detail[80] = "";
    if (net.end == END_DESYNC)
        snprintf(detail, sizeof detail, "(first at frame %u)", s->desyncFrame);
    NET_NoteTurnedAway();
    // An ending that matters stays for a player to read (Escape cuts it
    // short); a scripted match has nobody at its screen.
    const char *text = NET_EndText(net.end);
    if (text)
        NET_Tell(text, detail[0] ? detail : nullptr, net.config->input ? 0 : ENDING_SHOWN_MS);
    return net.end == END_DONE || net.end == END_LOCAL_QUIT || net.end == END_REMOTE_QUIT ? 0 : 1;
}

int NET_Play(const netConfig_t *config, netStats_t *stats)
{
    memset(&net, 0, sizeof net);
    memset(stats, 0, sizeof *stats);
    stats->desyncFrame = ROLL_NONE;
    stats->recoveryFrames = -1;
    net.config = config;
    net.stats = stats;
    net.local = config->hosting ? 0 : 1;
    net.desyncTold = ROLL_NONE;
    net.claimDoubted = ROLL_NONE;
    net.probe.socket = -1;
    net.recoveringFrom = ROLL_NONE;

    const char *switches[2];
    int n = 0;
    if (config->windowed)
        switches[n++] = "-windowed";
    if (config->noSound)
        switches[n++] = "-nosound";
    if (!MATCH_StartNew(switches, n))
        return 1;
    if (!NETT_Open(&net.transport, config->hosting ? config->port : 0)) {
        fprintf(stderr, "%s: cannot use UDP port %u (is a match already hosted here?)\n", MATCH_programName,
                config->port);
        MATCH_End();
        return 1;
    }
    NETH_Start(&net.handshake, &net.transport);

    int status = 1;
    if (!NET_Connect()) {
        status = done ? 0 : 1;  // the player gave up waiting
    } else {
        NET_StartFrames();
        NET_PlayFrames();
        NET_Linger();
        status = NET_Finish();
    }
    NETT_Close(&net.transport);
    MATCH_End();
    return status;
}
