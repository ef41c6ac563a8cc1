// The handshake of online play: the joining computer says who it is
// (HELLO) once connected; the host answers with the match to play (WELCOME)
// or why they cannot play together (REFUSE), and goes on waiting after a
// refusal. A computer that has not said who it is within NETH_HELLO_MS of
// connecting is let go, so that it keeps no one else waiting; one whose
// hello cannot be read is told so first. Two games play together only with the same protocol, version and
// data-file geometry; each side checks.
//
// NETH_ is the handshake; its state is one record, passed by pointer.
#ifndef HARKWIN_HANDSHAKE_H
#define HARKWIN_HANDSHAKE_H

#include "packet.h"
#include "transport.h"

enum netStage_t {
    NETH_WAITING,    // for a player (hosting), for the connection (joining)
    NETH_CONNECTED,  // joining: connected, the hello sent
    NETH_AGREED,     // the match can start
    NETH_REFUSED,    // joining: the match cannot start (why says so)
    NETH_GONE,       // joining: the host went away
};

constexpr Uint32 NETH_HELLO_MS = 3000;

struct netHandshake_t {
    netTransport_t *transport;
    netStage_t stage;
    int connected;                  // joining: the connection was made
    matchSetup_t setup;             // joining: the host's match, once agreed
    char why[NET_MAX_REASON + 80];  // hosting: the last computer turned away and why; joining: why it cannot join
    netPacket_t packet;             // what arrived, taken apart
};

void NETH_Start(netHandshake_t *h, netTransport_t *t);
// What NETT_Pump hands over while hosting, and while joining (ctx: the
// handshake).
void NETH_HostEvent(void *ctx, netEvent_t event, const Uint8 *data, size_t len);
void NETH_JoinEvent(void *ctx, netEvent_t event, const Uint8 *data, size_t len);
// Hosting, while waiting: lets go of every computer that has not said who it
// is in time, and says so.
void NETH_TurnAwaySilent(netHandshake_t *h);

#endif
