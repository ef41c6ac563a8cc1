// An online match: the handshake, then lockstep with an input delay. Every
// frame each computer takes its own player's input for the frame `delay`
// frames ahead and sends every record the other has not acknowledged yet, in
// one unsequenced packet, so a lost packet costs nothing; it runs the next
// frame once the other's record for it (and that frame's console lines, on
// the reliable channel) are there. Each record carries the checksum of a
// frame its sender has run, so the two games are compared on every frame.
#include <enet/enet.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "online.h"
#include "play.h"

static constexpr int RING = 256;  // frames kept; far more than are ever in flight
static constexpr int MIN_DELAY = 2;
static constexpr int MAX_DELAY = 25;
static constexpr Uint32 ADJUST_EVERY = 25;  // frames between looks at the delay
static constexpr int CALM_FRAMES = 250;     // without a stall before the delay may shrink
static constexpr Uint32 CONNECT_MS = 5000;
static constexpr Uint32 STALL_SHOWN_MS = 500;
static constexpr Uint32 SILENCE_MS = 5000;
static constexpr Uint32 LINGER_MS = 1000;
static constexpr Uint64 STRETCH_NS = 2 * PLAY_NS_PER_MS;
static constexpr int UDP_IP_HEADERS = 28;
static constexpr enet_uint8 CHANNEL_RELIABLE = 0;
static constexpr enet_uint8 CHANNEL_INPUTS = 1;

// How a match ends, what the player is told, and for how long.
enum netEnd_t {
    END_NONE,
    END_DONE,         // the frames asked for were played (tests)
    END_LOCAL_QUIT,   // this player left
    END_REMOTE_QUIT,  // the other player left
    END_LOST,         // nothing heard for SILENCE_MS
    END_DESYNC,       // the checksums differ
    END_BROKEN,       // the other game sent what this one cannot use
};

struct slot_t {
    Uint32 frame;
    int have;
    netRecord_t rec;
};

struct checksumSlot_t {
    Uint32 frame;
    int have;
    Uint32 checksum;
};

struct netSession_t {
    const netConfig_t *config;
    ENetHost *host;
    ENetPeer *peer;
    int local;          // this computer's player: 0 hosting, 1 joining
    Uint32 next;        // the next frame to run
    Uint32 captured;    // this computer's records exist below this frame
    Uint32 acked;       // the other computer has all of them below this
    Uint32 contiguous;  // the other computer's records are all here below this
    Uint32 endAfter;    // the last frame to run, once the match is ending
    int delay;
    netRecord_t mine[RING];
    int opensConsole[RING];  // this frame's own input asked for the console
    slot_t theirs[RING];
    slot_t theirLines[RING];  // rec.input holds the lines' texts
    checksumSlot_t myChecksums[RING];
    checksumSlot_t theirChecksums[RING];
    Uint32 lastHeardMs;
    Uint32 remoteFrame;    // the frame the other computer runs next, as last heard
    Uint64 remoteFrameNs;  // when that was heard
    Uint64 stalledSinceNs;
    int stallsLately;
    int calmFrames;
    int theirConsoleOpen;
    netEnd_t end;
    recWriter_t rec;
    int recording;
    netStats_t *stats;
};

static netSession_t net;
static netPacket_t packet;  // the last one taken apart; large, so not on the stack

static Uint32 NET_NowMs(void)
{
    return static_cast<Uint32>(PLAY_NowNs() / PLAY_NS_PER_MS);
}

static double NET_ThreadSeconds(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// ===========================================================================
// Telling the player
// ===========================================================================

static const char *NET_EndText(netEnd_t end)
{
    switch (end) {
    case END_REMOTE_QUIT:
        return "The other player left the match.";
    case END_LOST:
        return "Connection lost: no word from the other player for 5 seconds.";
    case END_DESYNC:
        return "The two games went apart (a desync): the match ends; both recordings are kept.";
    case END_BROKEN:
        return "The other game sent something this one cannot use: the match ends.";
    default:
        return nullptr;
    }
}

// Draws the match with up to three captions in the band below it.
static void NET_Draw(const char *a, const char *b = nullptr, const char *c = nullptr)
{
    COM_Draw();
    int row = 0;
    for (const char *text : {a, b, c}) {
        if (text)
            PLAY_DrawCaption(text, row++);
    }
    PLAY_Flip();
}

// Shows a message for `ms` (Escape or closing the window cuts it short); it
// also goes to the message log and the terminal.
static void NET_Tell(const char *text, const char *detail, Uint32 ms)
{
    COM_Output(text);
    fprintf(stderr, "harkwin-match: %s%s%s\n", text, detail ? " " : "", detail ? detail : "");
    Uint32 until = NET_NowMs() + ms;
    done = 0;
    while (NET_NowMs() < until && !done) {
        localDevices_t d;
        PLAY_ReadDevices(&d);
        NET_Draw(text, detail);
        SDL_Delay(FRAME_MIN_MS);
    }
}

// ===========================================================================
// Sending
// ===========================================================================

// Sent at once: ENet would otherwise hold the packet until the next service
// call, which comes after the wait for the other computer's input, and so
// spend the frame of the input delay that is meant to be spare.
static void NET_Send(const recBuffer_t &b, enet_uint8 channel, enet_uint32 flags)
{
    if (!net.peer || b.full)
        return;
    ENetPacket *p = enet_packet_create(b.bytes, b.used, flags);
    if (p && enet_peer_send(net.peer, channel, p) != 0)
        enet_packet_destroy(p);
    enet_host_flush(net.host);
}

static void NET_SendReliable(const recBuffer_t &b)
{
    NET_Send(b, CHANNEL_RELIABLE, ENET_PACKET_FLAG_RELIABLE);
}

// Every record the other computer has not acknowledged, oldest first (at
// least the newest, which also tells where this computer is).
static void NET_SendInputs(void)
{
    if (net.captured == 0)
        return;
    Uint32 first = net.acked < net.captured ? net.acked : net.captured - 1;
    Uint32 n = net.captured - first;
    if (n > NET_MAX_RECORDS)
        n = NET_MAX_RECORDS;
    static netRecord_t records[NET_MAX_RECORDS];
    for (Uint32 i = 0; i < n; i++)
        records[i] = net.mine[(first + i) % RING];
    recBuffer_t b{};
    NETP_Inputs(&b, net.contiguous, net.next, first, records, static_cast<int>(n));
    NET_Send(b, CHANNEL_INPUTS, ENET_PACKET_FLAG_UNSEQUENCED);
}

// ===========================================================================
// Receiving
// ===========================================================================

// Frames a record may be for: a computer never gets further ahead of the
// other than its delay, so anything outside this window is not believed.
static int NET_InWindow(Uint32 frame)
{
    return frame + RING / 2 > net.next && frame < net.next + RING / 2;
}

static void NET_Desync(Uint32 frame)
{
    if (net.stats->desyncFrame != NET_NO_CHECKSUM && net.stats->desyncFrame <= frame)
        return;
    net.stats->desyncFrame = frame;
    net.end = END_DESYNC;
    recBuffer_t b{};
    NETP_Frame(&b, NETP_DESYNC, frame);
    NET_SendReliable(b);
}

// Compares both computers' checksums of `frame` once both are known.
static void NET_CompareChecksums(Uint32 frame)
{
    const checksumSlot_t &mine = net.myChecksums[frame % RING];
    const checksumSlot_t &theirs = net.theirChecksums[frame % RING];
    if (mine.have && theirs.have && mine.frame == frame && theirs.frame == frame && mine.checksum != theirs.checksum)
        NET_Desync(frame);
}

static void NET_KeepTheirRecord(Uint32 frame, const netRecord_t &r)
{
    slot_t &s = net.theirs[frame % RING];
    if (frame < net.contiguous || (s.have && s.frame == frame))
        return;
    s = slot_t{frame, 1, r};
    if (r.checksumFrame != NET_NO_CHECKSUM && NET_InWindow(r.checksumFrame)) {
        net.theirChecksums[r.checksumFrame % RING] = checksumSlot_t{r.checksumFrame, 1, r.checksum};
        NET_CompareChecksums(r.checksumFrame);
    }
}

static void NET_TakeInputs(const netPacket_t &p)
{
    Uint32 last = p.firstFrame + static_cast<Uint32>(p.numRecords) - 1;
    if (last < p.firstFrame || !NET_InWindow(p.firstFrame) || !NET_InWindow(last))
        return;
    for (int i = 0; i < p.numRecords; i++)
        NET_KeepTheirRecord(p.firstFrame + static_cast<Uint32>(i), p.records[i]);
    while (net.theirs[net.contiguous % RING].have && net.theirs[net.contiguous % RING].frame == net.contiguous)
        net.contiguous++;
    if (p.ack > net.acked && p.ack <= net.captured)
        net.acked = p.ack;
    net.remoteFrame = p.senderFrame;
    net.remoteFrameNs = PLAY_NowNs();
}

static void NET_TakeLines(const netPacket_t &p)
{
    if (!NET_InWindow(p.firstFrame) || p.firstFrame < net.next)
        return;
    slot_t &s = net.theirLines[p.firstFrame % RING];
    s.frame = p.firstFrame;
    s.have = 1;
    s.rec.input = p.lines;
}

static void NET_TakePacket(const ENetPacket *data)
{
    if (!NETP_Decode(data->data, data->dataLength, &packet))
        return;  // dropped: nothing of it is trusted
    net.lastHeardMs = NET_NowMs();
    switch (packet.type) {
    case NETP_INPUTS:
        NET_TakeInputs(packet);
        break;
    case NETP_LINES:
        NET_TakeLines(packet);
        break;
    case NETP_BYE:
        if (net.end == END_NONE && NET_InWindow(packet.firstFrame)) {
            net.end = END_REMOTE_QUIT;
            net.endAfter = packet.firstFrame;
        }
        break;
    case NETP_DESYNC:
        if (NET_InWindow(packet.firstFrame))
            NET_Desync(packet.firstFrame);
        break;
    default:
        break;  // handshake packets have no place in a running match
    }
}

static void NET_HandleEvent(const ENetEvent &ev)
{
    if (ev.peer != net.peer)
        return;
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        NET_TakePacket(ev.packet);
        enet_packet_destroy(ev.packet);
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        net.peer = nullptr;  // what arrived before still runs
    }
}

// Sends what is queued and takes what has arrived, without waiting; its
// processor time is the network's work.
static void NET_Pump(void)
{
    double cpu0 = NET_ThreadSeconds();
    ENetEvent ev;
    while (enet_host_service(net.host, &ev, 0) > 0)
        NET_HandleEvent(ev);
    net.stats->networkSeconds += NET_ThreadSeconds() - cpu0;
}

// Sleeps until a packet arrives or `ms` have passed, then takes what came.
// The sleeping is the frame clock's, not the network's work.
static void NET_WaitAndPump(Uint32 ms)
{
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    enet_socket_wait(net.host->socket, &condition, ms);
    NET_Pump();
}

// ===========================================================================
// This computer's input
// ===========================================================================

// The delay for a round trip of `rtt` ms varying by `variance`: the input
// must cross over before the frame it is for, with a frame to spare.
static int NET_DelayFor(Uint32 rtt, Uint32 variance)
{
    int d = static_cast<int>((rtt / 2 + variance + 2 * FRAME_MIN_MS - 1) / FRAME_MIN_MS);
    return d < MIN_DELAY ? MIN_DELAY : d > MAX_DELAY ? MAX_DELAY : d;
}

// The delay follows the round trip: at once upwards (a grown delay leaves
// frames open, taken as repeats), slowly downwards after a long calm (a
// shrunk delay skips one frame's taking of input).
static void NET_AdjustDelay(void)
{
    if (!net.peer)
        return;
    int wanted = NET_DelayFor(net.peer->roundTripTime, net.peer->roundTripTimeVariance);
    if (net.stallsLately >= 3 && wanted <= net.delay)
        wanted = net.delay + 1;
    if (wanted > net.delay)
        net.delay = wanted < MAX_DELAY ? wanted : MAX_DELAY;
    else if (wanted < net.delay && net.calmFrames >= CALM_FRAMES)
        net.delay--;
    if (net.stallsLately > 0 || wanted != net.delay)
        net.calmFrames = 0;
    net.stallsLately = 0;
}

static void NET_DeviceInput(Uint32, int player, playerInput_t *in, const localDevices_t *d)
{
    PLAY_OnePlayerInput(d, player, in);
    PLAY_MoveQueuedLines(in);
}

// Takes this computer's records up to `next + delay`: the newest from the
// player, any frames before it that a grown delay left open as repeats of
// the last held keys.
static void NET_Capture(const localDevices_t *devices)
{
    Uint32 target = net.next + static_cast<Uint32>(net.delay);
    while (net.captured <= target && (net.end == END_NONE || net.captured <= net.endAfter)) {
        netRecord_t r{};
        int opens = 0;
        if (net.captured == target) {
            if (net.config->input) {
                net.config->input(net.captured, net.local, &r.input);
            } else {
                NET_DeviceInput(net.captured, net.local, &r.input, devices);
                opens = devices->opensConsole;  // scripted input has no console
            }
        } else if (net.captured > 0) {
            const playerInput_t &last = net.mine[(net.captured - 1) % RING].input;
            r.input.keys = last.keys;
            r.input.stickX = last.stickX;
            r.input.stickY = last.stickY;
            r.input.stickFire = last.stickFire;
            r.input.paused = last.paused;
        }
        const checksumSlot_t &c = net.myChecksums[(net.next - 1) % RING];
        r.checksumFrame = net.next > 0 ? net.next - 1 : NET_NO_CHECKSUM;
        r.checksum = net.next > 0 ? c.checksum : 0;
        net.mine[net.captured % RING] = r;
        net.opensConsole[net.captured % RING] = opens;
        if (r.input.numLines > 0) {
            recBuffer_t b{};
            NETP_Lines(&b, net.captured, &r.input);
            NET_SendReliable(b);
        }
        net.captured++;
    }
}

// ===========================================================================
// Running frames
// ===========================================================================

static int NET_Ready(Uint32 frame)
{
    const slot_t &r = net.theirs[frame % RING];
    if (!r.have || r.frame != frame || frame >= net.captured)
        return 0;
    if (r.rec.input.numLines == 0)
        return 1;
    const slot_t &l = net.theirLines[frame % RING];
    if (!l.have || l.frame != frame)
        return 0;
    if (l.rec.input.numLines != r.rec.input.numLines)
        net.end = END_BROKEN;
    return net.end != END_BROKEN;
}

static void NET_RunFrame(void)
{
    Uint32 f = net.next;
    frameInput_t in;
    in.players[net.local] = net.mine[f % RING].input;
    in.players[1 - net.local] = net.theirs[f % RING].rec.input;
    playerInput_t &theirs = in.players[1 - net.local];
    if (theirs.numLines > 0)
        memcpy(theirs.lines, net.theirLines[f % RING].rec.input.lines, sizeof theirs.lines);
    PLAY_OpenConsole(net.opensConsole[f % RING]);
    net.theirConsoleOpen = theirs.paused;
    MATCH_Step(&in, net.local);
    Uint64 checksum = MATCH_Checksum();
    if (net.recording && !REC_WriteFrame(&net.rec, &in, checksum)) {
        fprintf(stderr, "harkwin-match: the recording could not be written on; the match goes on without it\n");
        net.recording = 0;
    }
    net.myChecksums[f % RING] = checksumSlot_t{f, 1, static_cast<Uint32>(checksum)};
    net.next++;
    net.stats->frames = net.next;
    NET_CompareChecksums(f);
    net.calmFrames++;
    if (f > 0 && f % ADJUST_EVERY == 0)
        NET_AdjustDelay();
}

// How far this computer runs ahead of the other, in frames: then it takes
// a little longer per frame until the two are in step.
static int NET_Ahead(void)
{
    if (!net.remoteFrameNs || !net.peer)
        return 0;
    Uint64 since = PLAY_NowNs() - net.remoteFrameNs + net.peer->roundTripTime * PLAY_NS_PER_MS / 2;
    Uint32 remoteNow = net.remoteFrame + static_cast<Uint32>(since / (FRAME_MIN_MS * PLAY_NS_PER_MS));
    return static_cast<int>(net.next - remoteNow);
}

static const char *NET_MatchCaption(int stalledMs)
{
    if (stalledMs > static_cast<int>(STALL_SHOWN_MS))
        return "Waiting for the other player: the connection stalls...";
    if (net.theirConsoleOpen)
        return "The other player has the console open: the match stands still.";
    return nullptr;
}

static void NET_BeginEnding(netEnd_t why, Uint32 endAfter)
{
    if (net.end != END_NONE)
        return;
    net.end = why;
    net.endAfter = endAfter;
    recBuffer_t b{};
    NETP_Frame(&b, NETP_BYE, endAfter);
    NET_SendReliable(b);
}

// Whether the match has ended: a fault, or the last frame to run has run.
static int NET_MatchOver(void)
{
    if (net.end == END_DESYNC || net.end == END_BROKEN)
        return 1;
    if ((net.end != END_NONE || net.config->stopAfter) && net.next > net.endAfter) {
        if (net.end == END_NONE)
            net.end = END_DONE;
        return 1;
    }
    return 0;
}

// Whether the next frame can never run: the other computer has gone, or has
// not been heard of for SILENCE_MS (after its goodbye that is no fault); or
// it talks on but has not sent what the frame needs for as long, which a
// game that works never does.
static int NET_Stuck(void)
{
    if (NET_Ready(net.next))
        return 0;
    if (!net.peer || NET_NowMs() - net.lastHeardMs > SILENCE_MS) {
        if (net.end != END_REMOTE_QUIT)
            net.end = END_LOST;
        return 1;
    }
    if (net.stalledSinceNs && PLAY_NowNs() - net.stalledSinceNs > SILENCE_MS * PLAY_NS_PER_MS) {
        net.end = END_BROKEN;
        return 1;
    }
    return 0;
}

// Until a player leaves, the frames asked for are played, or a fault ends
// it: each pass takes input, sends, runs the next frame when it can, draws,
// and waits for the next frame's time while taking what arrives.
static void NET_Lockstep(void)
{
    pacer_t pacer;
    PLAY_StartPacer(&pacer);
    Uint64 startNs = pacer.nextNs;
    net.lastHeardMs = NET_NowMs();
    if (net.config->stopAfter)
        net.endAfter = net.config->stopAfter - 1;
    for (;;) {
        localDevices_t devices;
        PLAY_ReadDevices(&devices);
        if (done)
            NET_BeginEnding(END_LOCAL_QUIT, net.captured > 0 ? net.captured - 1 : 0);
        NET_Capture(&devices);
        NET_SendInputs();
        if (NET_MatchOver())
            break;

        Uint64 now = PLAY_NowNs();
        if (NET_Ready(net.next)) {
            if (net.stalledSinceNs)
                net.stats->waitedSeconds += static_cast<double>(now - net.stalledSinceNs) / 1e9;
            net.stalledSinceNs = 0;
            NET_RunFrame();
        } else if (!net.stalledSinceNs) {
            net.stalledSinceNs = now;
            net.stallsLately++;
        }
        if (NET_Stuck())
            break;

        int stalledMs = net.stalledSinceNs ? static_cast<int>((now - net.stalledSinceNs) / PLAY_NS_PER_MS) : 0;
        NET_Draw(NET_MatchCaption(stalledMs));

        // Wait for the next frame's time, taking packets meanwhile; a stall
        // ends as soon as the input it waits for is there.
        pacer.nextNs += FRAME_MIN_MS * PLAY_NS_PER_MS + (NET_Ahead() > 0 ? STRETCH_NS : 0);
        for (;;) {
            Uint64 t = PLAY_NowNs();
            if (t >= pacer.nextNs)
                break;
            NET_WaitAndPump(static_cast<Uint32>((pacer.nextNs - t + PLAY_NS_PER_MS - 1) / PLAY_NS_PER_MS));
            if (net.stalledSinceNs && NET_Ready(net.next)) {
                pacer.nextNs = PLAY_NowNs();
                break;
            }
        }
        PLAY_CatchUp(&pacer);
    }
    net.stats->seconds = static_cast<double>(PLAY_NowNs() - startNs) / 1e9;
}

// After the last frame: the other computer still needs this one's records
// to reach the same frame, so they go on being sent until acknowledged (or
// a second has passed); then the connection is closed.
static void NET_Linger(void)
{
    if (net.end == END_LOST || net.end == END_BROKEN) {
        if (net.peer)
            enet_peer_reset(net.peer);  // nobody to say goodbye to
        return;
    }
    Uint32 until = NET_NowMs() + LINGER_MS;
    Uint32 wanted = net.endAfter + 1 < net.captured ? net.endAfter + 1 : net.captured;
    while (net.peer && net.acked < wanted && NET_NowMs() < until) {
        NET_SendInputs();
        NET_WaitAndPump(FRAME_MIN_MS);
    }
    if (!net.peer)
        return;
    // After whatever is still queued (the goodbye itself, perhaps).
    enet_peer_disconnect_later(net.peer, 0);
    Uint32 closeBy = NET_NowMs() + 200;
    ENetEvent ev;
    while (NET_NowMs() < closeBy) {
        int got = enet_host_service(net.host, &ev, 20);
        if (got < 0 || (got > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT))
            break;
        if (got > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(ev.packet);
    }
}

// ===========================================================================
// Handshake
// ===========================================================================

static void NET_Identity(netIdentity_t *id)
{
    id->protocol = NET_PROTOCOL;
    snprintf(id->version, sizeof id->version, "%s", GAME_VERSION);
    matchSetup_t here;
    MATCH_TakeSetup(&here);
    id->geometry = here.geometry;
}

// 0 when the two games can play together; otherwise what differs.
static int NET_Differs(const netIdentity_t *theirs, char *why, size_t len)
{
    netIdentity_t mine;
    NET_Identity(&mine);
    char geometry[128];
    if (theirs->protocol != mine.protocol)
        snprintf(why, len, "the games speak different online protocols (here %u, there %u)", mine.protocol,
                 theirs->protocol);
    else if (strcmp(theirs->version, mine.version) != 0)
        snprintf(why, len, "Harkwin versions differ: here %s, there %s", mine.version, theirs->version);
    else if (MATCH_CompareGeometry(&mine.geometry, &theirs->geometry, geometry, sizeof geometry))
        snprintf(why, len, "the data files differ: %s", geometry);
    else
        return 0;
    return 1;
}

static void NET_Refuse(const char *why)
{
    recBuffer_t b{};
    NETP_Refuse(&b, why);
    NET_SendReliable(b);
}

// Takes one event of the handshake; the packet, if any, is decoded into
// `packet` and 1 returned.
static int NET_HandshakeEvent(Uint32 ms, ENetEvent *ev)
{
    ev->type = ENET_EVENT_TYPE_NONE;
    if (enet_host_service(net.host, ev, ms) <= 0)
        return 0;
    if (ev->type != ENET_EVENT_TYPE_RECEIVE)
        return 0;
    int ok = ev->peer == net.peer && NETP_Decode(ev->packet->data, ev->packet->dataLength, &packet);
    enet_packet_destroy(ev->packet);
    return ok;
}

// Hosting: waits for a player whose game can play with this one.
static int NET_WaitForPlayer(void)
{
    char addresses[200], where[260], refusal[NET_MAX_REASON + 40] = "";
    NET_LocalAddresses(addresses, sizeof addresses);
    snprintf(where, sizeof where, "This computer: %s, port %u (UDP)", addresses, net.config->port);
    net.host->intercept = NET_AnswerDiscovery;
    fprintf(stderr, "harkwin-match: waiting for the other player on %s, port %u (UDP)\n", addresses, net.config->port);
    while (!done) {
        localDevices_t d;
        PLAY_ReadDevices(&d);
        NET_Draw("Waiting for the other player to join...", where, refusal[0] ? refusal : nullptr);
        ENetEvent ev;
        if (NET_HandshakeEvent(FRAME_MIN_MS, &ev) && packet.type == NETP_HELLO) {
            char why[NET_MAX_REASON + 1];
            if (!NET_Differs(&packet.identity, why, sizeof why)) {
                matchSetup_t setup;
                MATCH_TakeSetup(&setup);
                netIdentity_t me;
                NET_Identity(&me);
                recBuffer_t b{};
                NETP_Welcome(&b, &me, &setup);
                NET_SendReliable(b);
                net.host->intercept = nullptr;
                return 1;
            }
            NET_Refuse(why);
            snprintf(refusal, sizeof refusal, "A player could not join: %s", why);
            COM_Output(refusal);
            fprintf(stderr, "harkwin-match: %s\n", refusal);
            enet_peer_disconnect_later(net.peer, 0);
            net.peer = nullptr;
        } else if (ev.type == ENET_EVENT_TYPE_CONNECT && !net.peer) {
            net.peer = ev.peer;
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer == net.peer) {
            net.peer = nullptr;
        }
    }
    return 0;
}

// Waits up to CONNECT_MS for an event of `type` (or a packet), showing
// `caption`; 0 when it did not come or the player gave up.
static int NET_AwaitJoinStep(ENetEventType type, const char *caption)
{
    Uint32 until = NET_NowMs() + CONNECT_MS;
    while (!done && NET_NowMs() < until) {
        localDevices_t d;
        PLAY_ReadDevices(&d);
        NET_Draw(caption);
        ENetEvent ev;
        // The host's first inputs may overtake its welcome: only the answer
        // to the hello counts here.
        int answered =
            NET_HandshakeEvent(FRAME_MIN_MS, &ev) && (packet.type == NETP_WELCOME || packet.type == NETP_REFUSE);
        if (type == ENET_EVENT_TYPE_RECEIVE ? answered : ev.type == type)
            return 1;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
            return 0;
    }
    return 0;
}

// Joining: finds the host, connects and is welcomed; 0 and `why` filled
// when the match cannot start.
static int NET_Join(char *why, size_t len)
{
    const netConfig_t *c = net.config;
    ENetAddress address;
    char where[300];
    if (!c->address[0]) {
        NET_Draw("Looking for a match on the local network...");
        if (!NET_FindHost(c->port, &address)) {
            snprintf(why, len, "No match answered on the local network (port %u).", c->port);
            return 0;
        }
    } else if (enet_address_set_host(&address, c->address) != 0) {
        snprintf(why, len, "Cannot find the computer \"%s\".", c->address);
        return 0;
    } else {
        address.port = c->port;
    }
    char ip[64] = "?";
    enet_address_get_host_ip(&address, ip, sizeof ip);
    snprintf(where, sizeof where, "Connecting to %s, port %u...", ip, address.port);
    fprintf(stderr, "harkwin-match: connecting to %s, port %u (UDP)\n", ip, address.port);

    net.peer = enet_host_connect(net.host, &address, 2, 0);
    if (!net.peer || !NET_AwaitJoinStep(ENET_EVENT_TYPE_CONNECT, where)) {
        snprintf(why, len, "No answer from %s, port %u.", ip, address.port);
        return 0;
    }
    netIdentity_t me;
    NET_Identity(&me);
    recBuffer_t b{};
    NETP_Hello(&b, &me);
    NET_SendReliable(b);
    if (!NET_AwaitJoinStep(ENET_EVENT_TYPE_RECEIVE, where)) {
        snprintf(why, len, "The host at %s did not answer.", ip);
        return 0;
    }
    if (packet.type == NETP_REFUSE) {
        snprintf(why, len, "The host refused: %s", packet.reason);
        return 0;
    }
    char differs[NET_MAX_REASON + 1];
    if (packet.type != NETP_WELCOME || NET_Differs(&packet.identity, differs, sizeof differs)) {
        if (packet.type != NETP_WELCOME)
            snprintf(differs, sizeof differs, "the host's answer makes no sense to this game");
        NET_Refuse(differs);
        snprintf(why, len, "Cannot join: %s", differs);
        return 0;
    }
    MATCH_ApplySetup(&packet.setup);
    return 1;
}

// ===========================================================================
// The whole match
// ===========================================================================

static void NET_ConfigurePeer(void)
{
    // Input packets must never be held back by the throttle: a dropped one
    // only costs a resend, but one held back costs a stall.
    enet_peer_throttle_configure(net.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
    // Our own silence check (5 s) comes first; ENet gives up a little later.
    enet_peer_timeout(net.peer, 0, SILENCE_MS + 2000, SILENCE_MS + 4000);
    net.delay = NET_DelayFor(net.peer->roundTripTime, net.peer->roundTripTimeVariance);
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
        fprintf(stderr, "harkwin-match: %s; the match goes on without a recording\n", error);
}

static int NET_Connect(void)
{
    if (net.config->hosting)
        return NET_WaitForPlayer();
    char why[512];
    if (NET_Join(why, sizeof why))
        return 1;
    if (!done)
        NET_Tell(why, nullptr, 3000);
    return 0;
}

static int NET_Finish(void)
{
    net.stats->delay = net.delay;
    net.stats->bytesSent = net.host->totalSentData + static_cast<Uint64>(net.host->totalSentPackets) * UDP_IP_HEADERS;
    net.stats->bytesReceived =
        net.host->totalReceivedData + static_cast<Uint64>(net.host->totalReceivedPackets) * UDP_IP_HEADERS;
    if (net.recording && !REC_Finish(&net.rec))
        fprintf(stderr, "harkwin-match: the recording could not be finished\n");
    char detail[80] = "";
    if (net.end == END_DESYNC)
        snprintf(detail, sizeof detail, "(first at frame %u)", net.stats->desyncFrame);
    const char *text = NET_EndText(net.end);
    if (text)
        NET_Tell(text, detail[0] ? detail : nullptr, net.end == END_LOST ? 500 : 2000);
    return net.end == END_DONE || net.end == END_LOCAL_QUIT || net.end == END_REMOTE_QUIT ? 0 : 1;
}

int NET_Play(const netConfig_t *config, netStats_t *stats)
{
    memset(&net, 0, sizeof net);
    memset(stats, 0, sizeof *stats);
    stats->desyncFrame = NET_NO_CHECKSUM;
    net.config = config;
    net.stats = stats;
    net.local = config->hosting ? 0 : 1;

    const char *switches[2];
    int n = 0;
    if (config->windowed)
        switches[n++] = "-windowed";
    if (config->noSound)
        switches[n++] = "-nosound";
    if (!MATCH_StartNew(switches, n))
        return 1;
    ENetAddress bind{ENET_HOST_ANY, config->port};
    if (enet_initialize() != 0 || !(net.host = enet_host_create(config->hosting ? &bind : nullptr, 1, 2, 0, 0))) {
        fprintf(stderr, "harkwin-match: cannot use UDP port %u (is a match already hosted here?)\n", config->port);
        MATCH_End();
        return 1;
    }

    int status = 1;
    if (!NET_Connect()) {
        status = done ? 0 : 1;  // the player gave up waiting
    } else {
        NET_ConfigurePeer();
        NET_StartRecording();
        PLAY_TakeConsoleLines();
        NET_Lockstep();
        NET_Linger();
        status = NET_Finish();
    }
    enet_host_destroy(net.host);
    enet_deinitialize();
    MATCH_End();
    return status;
}
