// The transport of online play over ENet (see transport.h).
#include "transport.h"

#include <enet/enet.h>
#include <sys/random.h>
#include <time.h>

#include <cstring>

#include "packet.h"

static constexpr int UDP_IP_HEADERS = 28;
static constexpr enet_uint8 CHANNEL_RELIABLE = 0;
static constexpr enet_uint8 CHANNEL_INPUTS = 1;
static constexpr int CHANNELS = 2;
// What a peer can make this computer hold: no packet of the messages is
// longer than NET_MAX_PACKET (4,096 bytes; the longest, an exchange of 32
// records with 16 mouse moves each and 32 checksums, is 1,976), and the
// packets that have come but are not yet taken are at most four such
// (16,384 bytes). ENet's defaults are 32 MiB for both. A reliable packet
// beyond that is not acknowledged, so the sender sends it again.
static constexpr size_t MAX_WAITING_DATA = 4 * NET_MAX_PACKET;
static constexpr size_t CHECKSUM_BYTES = sizeof(enet_uint32);

// The transport whose host's datagrams the intercept sees (one at a time).
static netTransport_t *intercepting;

static Uint64 NETT_NowMs(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Uint64>(ts.tv_sec) * 1000 + static_cast<Uint64>(ts.tv_nsec) / 1000000;
}

static double NETT_ThreadSeconds(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// ===========================================================================
// Which datagrams belong to the match
// ===========================================================================

// Whether the datagram just received is one ENet would take from a
// computer of the match: it names a connection that is open, comes from
// that connection's address, carries its session and its checksum (a
// connection request, which names none, only while a player is awaited).
// The same checks as ENet's own, made here so that what fails them is
// counted.
static int NETT_Belongs(const netTransport_t *t)
{
    const ENetHost *h = t->host;
    size_t len = h->receivedDataLength;
    enet_uint16 word;
    if (len < sizeof word)
        return 0;
    memcpy(&word, h->receivedData, sizeof word);
    unsigned header = ENET_NET_TO_HOST_16(word);
    unsigned flags = header & static_cast<unsigned>(ENET_PROTOCOL_HEADER_FLAG_MASK);
    unsigned session = (header & static_cast<unsigned>(ENET_PROTOCOL_HEADER_SESSION_MASK)) >>
                       static_cast<unsigned>(ENET_PROTOCOL_HEADER_SESSION_SHIFT);
    unsigned id = header & static_cast<unsigned>(ENET_PROTOCOL_MAXIMUM_PEER_ID);
    size_t headerSize = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? 4 : 2) + CHECKSUM_BYTES;
    if (len < headerSize || len > ENET_PROTOCOL_MAXIMUM_MTU || (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED))
        return 0;
    const ENetPeer *peer = nullptr;
    if (id == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        if (!t->choosing)
            return 0;
    } else {
        if (id >= h->peerCount)
            return 0;
        peer = &h->peers[id];
        if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->state == ENET_PEER_STATE_ZOMBIE ||
            peer->address.host != h->receivedAddress.host || peer->address.port != h->receivedAddress.port ||
            (peer->outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID && session != peer->incomingSessionID))
            return 0;
    }
    static enet_uint8 copy[ENET_PROTOCOL_MAXIMUM_MTU];
    memcpy(copy, h->receivedData, len);
    enet_uint32 carried, seed = peer ? peer->connectID : 0;
    memcpy(&carried, copy + headerSize - CHECKSUM_BYTES, CHECKSUM_BYTES);
    memcpy(copy + headerSize - CHECKSUM_BYTES, &seed, CHECKSUM_BYTES);
    ENetBuffer whole;
    whole.data = copy;
    whole.dataLength = len;
    return enet_crc32(&whole, 1) == carried;
}

static int ENET_CALLBACK NETT_Intercept(ENetHost *host, ENetEvent *event)
{
    netTransport_t *t = intercepting;
    if (t->answersLookers && NET_AnswerDiscovery(host, event))
        return 1;
    if (NETT_Belongs(t))
        return 0;
    t->turnedAway++;
    return 1;  // ENet never sees it
}

// ===========================================================================
// Opening and closing
// ===========================================================================

int NETT_Open(netTransport_t *t, Uint16 port)
{
    memset(t, 0, sizeof *t);
    if (enet_initialize() != 0)
        return 0;
    ENetAddress bind{ENET_HOST_ANY, port};
    t->host = enet_host_create(port ? &bind : nullptr, port ? NETT_SLOTS : 1, CHANNELS, 0, 0);
    if (!t->host) {
        enet_deinitialize();
        return 0;
    }
    t->choosing = port != 0;
    // One address never holds more than half the slots: a player from
    // another address still finds one.
    t->host->duplicatePeers = NETT_SLOTS / 2;
    t->host->checksum = enet_crc32;
    t->host->maximumPacketSize = NET_MAX_PACKET;
    t->host->maximumWaitingData = MAX_WAITING_DATA;
    // The connection's identifier seeds every checksum; ENet draws it from
    // the host's address in memory and the time of day, which can be
    // guessed, so the kernel's random source replaces that.
    enet_uint32 seed;
    if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed))
        t->host->randomSeed = seed;
    intercepting = t;
    t->host->intercept = NETT_Intercept;
    return 1;
}

void NETT_Close(netTransport_t *t)
{
    if (!t->host)
        return;
    enet_host_destroy(t->host);
    enet_deinitialize();
    intercepting = nullptr;
    t->host = nullptr;
    t->peer = nullptr;
    t->speaking = nullptr;
}

int NETT_Connect(netTransport_t *t, const ENetAddress *to)
{
    t->peer = enet_host_connect(t->host, to, CHANNELS, 0);
    if (t->peer)
        enet_host_flush(t->host);  // the first datagram to the host is the connection's
    return t->peer != nullptr;
}

void NETT_ConfigurePeer(netTransport_t *t, Uint32 silenceMs)
{
    if (!t->peer)
        return;
    // Input packets must never be held back by the throttle: a dropped one
    // only costs a resend, but one held back costs a stall.
    enet_peer_throttle_configure(t->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
    // The session's own silence check comes first; ENet gives up later.
    enet_peer_timeout(t->peer, 0, silenceMs + 2000, silenceMs + 4000);
}

void NETT_AnswerLookers(netTransport_t *t, int answer)
{
    t->answersLookers = answer;
}

// ===========================================================================
// Choosing the other computer
// ===========================================================================

void NETT_Choose(netTransport_t *t)
{
    t->peer = t->speaking;
    t->choosing = 0;
    for (size_t i = 0; i < t->host->peerCount; i++) {
        ENetPeer *other = &t->host->peers[i];
        if (other != t->peer && other->state != ENET_PEER_STATE_DISCONNECTED)
            enet_peer_disconnect_now(other, 0);
    }
}

int NETT_TurnAwayLingering(netTransport_t *t, Uint32 ms, ENetAddress *who)
{
    Uint64 now = NETT_NowMs();
    for (size_t i = 0; i < t->host->peerCount && i < NETT_SLOTS; i++) {
        ENetPeer *p = &t->host->peers[i];
        Uint64 &since = t->heardSinceMs[i];
        if (p->state == ENET_PEER_STATE_DISCONNECTED) {
            since = 0;
            continue;
        }
        if (!since)
            since = now;
        if (p == t->peer || now - since < ms)
            continue;
        since = 0;
        // One already let go (after a refusal) that does not take its leave
        // is only reset; one that never said who it is is told.
        if (p->state >= ENET_PEER_STATE_DISCONNECT_LATER) {
            enet_peer_reset(p);
            continue;
        }
        *who = p->address;
        enet_peer_disconnect_now(p, 0);
        return 1;
    }
    return 0;
}

// Sent at once: ENet would otherwise hold the packet until the next service
// call, which comes after the wait for the next frame, and so spend the
// time the frame core's window or the input delay is meant to leave spare.
static void NETT_Send(netTransport_t *t, ENetPeer *to, const byteBuffer_t *b, enet_uint8 channel, enet_uint32 flags)
{
    if (!to || b->full)
        return;
    ENetPacket *p = enet_packet_create(b->bytes, b->used, flags);
    if (p && enet_peer_send(to, channel, p) != 0)
        enet_packet_destroy(p);
    enet_host_flush(t->host);
}

void NETT_SendReliable(netTransport_t *t, const byteBuffer_t *b)
{
    NETT_Send(t, t->peer, b, CHANNEL_RELIABLE, ENET_PACKET_FLAG_RELIABLE);
}

void NETT_Reply(netTransport_t *t, const byteBuffer_t *b)
{
    NETT_Send(t, t->choosing ? t->speaking : t->peer, b, CHANNEL_RELIABLE, ENET_PACKET_FLAG_RELIABLE);
}

void NETT_SendUnsequenced(netTransport_t *t, const byteBuffer_t *b)
{
    NETT_Send(t, t->peer, b, CHANNEL_INPUTS, ENET_PACKET_FLAG_UNSEQUENCED);
}

// Only the other computer's events count; while a host chooses, every
// computer's.
static void NETT_Dispatch(netTransport_t *t, const ENetEvent &ev, netHandler_t handler, void *ctx)
{
    t->speaking = ev.peer;
    if (t->choosing) {
        if (handler && ev.type == ENET_EVENT_TYPE_CONNECT)
            handler(ctx, NETT_CONNECTED, nullptr, 0);
        else if (handler && ev.type == ENET_EVENT_TYPE_RECEIVE)
            handler(ctx, NETT_RECEIVED, ev.packet->data, ev.packet->dataLength);
        return;
    }
    if (ev.peer != t->peer) {
        return;
    } else if (ev.type == ENET_EVENT_TYPE_CONNECT && handler) {
        handler(ctx, NETT_CONNECTED, nullptr, 0);
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE && handler) {
        handler(ctx, NETT_RECEIVED, ev.packet->data, ev.packet->dataLength);
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        t->peer = nullptr;  // what arrived before still counts
        if (handler)
            handler(ctx, NETT_GONE, nullptr, 0);
    }
}

void NETT_Pump(netTransport_t *t, netHandler_t handler, void *ctx)
{
    double cpu0 = NETT_ThreadSeconds();
    ENetEvent ev;
    while (enet_host_service(t->host, &ev, 0) > 0) {
        NETT_Dispatch(t, ev, handler, ctx);
        if (ev.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(ev.packet);
    }
    t->networkSeconds += NETT_ThreadSeconds() - cpu0;
}

void NETT_Wait(const netTransport_t *t, Uint32 ms)
{
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    enet_socket_wait(t->host->socket, &condition, ms);
}

void NETT_LetGo(netTransport_t *t)
{
    if (t->choosing) {
        if (t->speaking)
            enet_peer_disconnect_later(t->speaking, 0);
        return;
    }
    if (t->peer)
        enet_peer_disconnect_later(t->peer, 0);
    t->peer = nullptr;
}

void NETT_Drop(netTransport_t *t)
{
    if (t->peer)
        enet_peer_reset(t->peer);
    t->peer = nullptr;
}

void NETT_Disconnect(netTransport_t *t, Uint32 ms)
{
    if (!t->peer)
        return;
    // After whatever is still queued (the goodbye itself, perhaps).
    enet_peer_disconnect_later(t->peer, 0);
    ENetEvent ev;
    Uint64 until = NETT_NowMs() + ms;
    while (NETT_NowMs() < until) {
        int got = enet_host_service(t->host, &ev, 20);
        if (got < 0 || (got > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT))
            break;
        if (got > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(ev.packet);
    }
    t->peer = nullptr;
}

Uint32 NETT_RoundTripMs(const netTransport_t *t)
{
    return t->peer ? t->peer->roundTripTime : 0;
}

Uint32 NETT_RoundTripVarianceMs(const netTransport_t *t)
{
    return t->peer ? t->peer->roundTripTimeVariance : 0;
}

Uint64 NETT_BytesSent(const netTransport_t *t)
{
    return t->host->totalSentData + static_cast<Uint64>(t->host->totalSentPackets) * UDP_IP_HEADERS;
}

Uint64 NETT_BytesReceived(const netTransport_t *t)
{
    return t->host->totalReceivedData + static_cast<Uint64>(t->host->totalReceivedPackets) * UDP_IP_HEADERS;
}
