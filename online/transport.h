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
// A datagram belongs to the match by ENet's checksum: a CRC-32 over the
// whole datagram, seeded with the connection's 32-bit identifier, which the
// joining computer draws from the system's random source and which never
// crosses the network after the first exchange. Anyone who is not on the
// path between the two computers must guess it, for every datagram; one
// that does not carry it (or names the wrong connection, address or
// session) is turned away before ENet reads it, and counted.
//
// A host hears up to NETT_SLOTS computers at once until it chooses one as
// the other player, so that a stranger holding a connection open cannot
// keep the real player out; after that only the chosen one is heard.
//
// NETT_ is the transport.
#ifndef HARKWIN_TRANSPORT_H
#define HARKWIN_TRANSPORT_H

#include <enet/enet.h>

#include "match.h"

constexpr int NETT_SLOTS = 8;  // hosting: computers heard at once before the match

struct netTransport_t {
    ENetHost *host;
    ENetPeer *peer;                   // the other computer: joining, from the connect on; hosting, once chosen
    ENetPeer *speaking;               // hosting, before choosing: whose event is handed over now
    int choosing;                     // hosting, before choosing: every computer that connects is heard
    int answersLookers;               // hosting: players looking on the local network are answered
    Uint64 heardSinceMs[NETT_SLOTS];  // when the computer in each slot first came (0: none)
    Uint64 turnedAway;                // datagrams that did not belong to the match
    double networkSeconds;            // processor time of the network's work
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

// Hosting, before choosing: the computer whose event is handed over now
// becomes the other player, and every other one is let go at once.
void NETT_Choose(netTransport_t *t);
// Hosting, before choosing: lets go of one computer that has been there
// `ms` without being chosen; 1 and its address in `who` when there was one.
int NETT_TurnAwayLingering(netTransport_t *t, Uint32 ms, ENetAddress *who);

// To the other computer; NETT_Reply: to the computer whose event is handed
// over now.
void NETT_SendReliable(netTransport_t *t, const byteBuffer_t *b);
void NETT_Reply(netTransport_t *t, const byteBuffer_t *b);
void NETT_SendUnsequenced(netTransport_t *t, const byteBuffer_t *b);
// Takes everything that has arrived, without waiting, and hands the other
// computer's events to `handler` (nullptr: dropped).
void NETT_Pump(netTransport_t *t, netHandler_t handler, void *ctx);
// Sleeps until a datagram arrives or `ms` have passed (the frame clock's
// sleep, not the network's work).
void NETT_Wait(const netTransport_t *t, Uint32 ms);

// Lets go of the other computer (hosting, before choosing: of the one whose
// event is handed over now): after what is queued (a refusal, a goodbye),
// or at once when there is nobody to say goodbye to.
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
// Joining: calls at the host's port on a socket of its own, connected to
// that address, because the kernel reports a computer's "nothing listens on
// this port" (ICMP port unreachable) only on a connected socket: so a
// computer that is there but hosts no match is told apart from one that
// does not answer at all.
struct netProbe_t {
    int socket;  // -1: none
    Uint64 lastCallNs;
};
int NET_ProbeStart(netProbe_t *p, const ENetAddress *to);
// Calls again now and then; 1 once the computer said nothing listens there.
int NET_ProbeRefused(netProbe_t *p);
void NET_ProbeStop(netProbe_t *p);
// This computer's network addresses, for the players to tell each other.
void NET_LocalAddresses(char *out, size_t len);

#endif
