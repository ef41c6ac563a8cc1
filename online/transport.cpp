// The transport of online play over ENet (see transport.h).
#include "transport.h"

#include <enet/enet.h>
#include <time.h>

static constexpr int UDP_IP_HEADERS = 28;
static constexpr enet_uint8 CHANNEL_RELIABLE = 0;
static constexpr enet_uint8 CHANNEL_INPUTS = 1;
static constexpr int CHANNELS = 2;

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

int NETT_Open(netTransport_t *t, Uint16 port)
{
    *t = netTransport_t{nullptr, nullptr, 0};
    if (enet_initialize() != 0)
        return 0;
    ENetAddress bind{ENET_HOST_ANY, port};
    t->host = enet_host_create(port ? &bind : nullptr, 1, CHANNELS, 0, 0);
    if (!t->host)
        enet_deinitialize();
    return t->host != nullptr;
}

void NETT_Close(netTransport_t *t)
{
    if (!t->host)
        return;
    enet_host_destroy(t->host);
    enet_deinitialize();
    *t = netTransport_t{nullptr, nullptr, t->networkSeconds};
}

int NETT_Connect(netTransport_t *t, const ENetAddress *to)
{
    t->peer = enet_host_connect(t->host, to, CHANNELS, 0);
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
    t->host->intercept = answer ? NET_AnswerDiscovery : nullptr;
}

// Sent at once: ENet would otherwise hold the packet until the next service
// call, which comes after the wait for the next frame, and so spend the
// time the frame core's window or the input delay is meant to leave spare.
static void NETT_Send(netTransport_t *t, const byteBuffer_t *b, enet_uint8 channel, enet_uint32 flags)
{
    if (!t->peer || b->full)
        return;
    ENetPacket *p = enet_packet_create(b->bytes, b->used, flags);
    if (p && enet_peer_send(t->peer, channel, p) != 0)
        enet_packet_destroy(p);
    enet_host_flush(t->host);
}

void NETT_SendReliable(netTransport_t *t, const byteBuffer_t *b)
{
    NETT_Send(t, b, CHANNEL_RELIABLE, ENET_PACKET_FLAG_RELIABLE);
}

void NETT_SendUnsequenced(netTransport_t *t, const byteBuffer_t *b)
{
    NETT_Send(t, b, CHANNEL_INPUTS, ENET_PACKET_FLAG_UNSEQUENCED);
}

// Only the other computer's events count; a host takes the first computer
// that connects as the other one.
static void NETT_Dispatch(netTransport_t *t, const ENetEvent &ev, netHandler_t handler, void *ctx)
{
    if (ev.type == ENET_EVENT_TYPE_CONNECT && !t->peer)
        t->peer = ev.peer;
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
