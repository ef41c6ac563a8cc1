// The transport of online play: one ENet host with one peer, the other
// computer, and two channels: reliable (the handshake, console lines, the
// ending) and unsequenced (the frame core's exchanges, sent every frame, so
// a lost one costs nothing). Every packet leaves at once.
//
// Every datagram of the match goes through here: ENet's socket is read in
// NETT_Pump and written in NETT_Send (ENet's own acknowledgements and
// resends leave from the same calls), and the host's intercept sees each
// datagram before ENet does. That intercept, and the address a joining
// computer connects to, are where datagrams are bound to their match or
// carried another way.
//
// NETT_ is the transport.
#ifndef HARKWIN_TRANSPORT_H
#define HARKWIN_TRANSPORT_H

#include <enet/enet.h>

#include "match.h"

struct netTransport_t {
    ENetHost *host;
    ENetPeer *peer;         // the other computer, from its first contact on
    double networkSeconds;  // processor time of the network's work
};

enum netEvent_t {
    NETT_CONNECTED,  // the other computer is there
    NETT_RECEIVED,   // a packet came from it
    NETT_GONE,       // it disconnected, or ENet gave up on it
};

// Takes one event of the other computer (`data`, `len`: the packet's bytes).
typedef void (*netHandler_t)(void *ctx, netEvent_t event, const Uint8 *data, size_t len);

// Opens ENet on UDP port `port` (hosting), or on any port (0: joining); 0
// when the port cannot be used.
int NETT_Open(netTransport_t *t, Uint16 port);
void NETT_Close(netTransport_t *t);
// Joining: starts connecting to the host at `to`; 0 when ENet cannot.
int NETT_Connect(netTransport_t *t, const ENetAddress *to);
// Once the match starts: packets never held back, the silence ENet bears.
void NETT_ConfigurePeer(netTransport_t *t, Uint32 silenceMs);
// Hosting: answers players looking for a match on the local network.
void NETT_AnswerLookers(netTransport_t *t, int answer);

void NETT_SendReliable(netTransport_t *t, const byteBuffer_t *b);
void NETT_SendUnsequenced(netTransport_t *t, const byteBuffer_t *b);
// Takes everything that has arrived, without waiting, and hands the other
// computer's events to `handler` (nullptr: dropped).
void NETT_Pump(netTransport_t *t, netHandler_t handler, void *ctx);
// Sleeps until a datagram arrives or `ms` have passed (the frame clock's
// sleep, not the network's work).
void NETT_Wait(const netTransport_t *t, Uint32 ms);

// Lets go of the other computer: after what is queued (a refusal, a
// goodbye), or at once when there is nobody to say goodbye to.
void NETT_LetGo(netTransport_t *t);
void NETT_Drop(netTransport_t *t);
// Closes the connection once what is queued has left (up to `ms`).
void NETT_Disconnect(netTransport_t *t, Uint32 ms);

// The round trip to the other computer and its variation, in ms.
Uint32 NETT_RoundTripMs(const netTransport_t *t);
Uint32 NETT_RoundTripVarianceMs(const netTransport_t *t);
// Bytes on the wire so far, with the UDP and IP headers.
Uint64 NETT_BytesSent(const netTransport_t *t);
Uint64 NETT_BytesReceived(const netTransport_t *t);

// Finding a match on the local network (discovery.cpp).
int NET_AnswerDiscovery(ENetHost *host, ENetEvent *event);
int NET_FindHost(Uint16 port, ENetAddress *found);
// This computer's network addresses, for the players to tell each other.
void NET_LocalAddresses(char *out, size_t len);

#endif
