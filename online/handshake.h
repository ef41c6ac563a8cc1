// The handshake of online play: the joining computer says who it is
// (HELLO) once connected; the host answers with the match to play (WELCOME)
// or why they cannot play together (REFUSE), and goes on waiting after a
// refusal. Two games play together only with the same protocol, version and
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

struct netHandshake_t {
    netTransport_t *transport;
    netStage_t stage;
    int connected;                  // joining: the connection was made
    matchSetup_t setup;             // joining: the host's match, once agreed
    char why[NET_MAX_REASON + 40];  // hosting: the last refusal; joining: why it cannot join
    netPacket_t packet;             // what arrived, taken apart
};

void NETH_Start(netHandshake_t *h, netTransport_t *t);
// What NETT_Pump hands over while hosting, and while joining (ctx: the
// handshake).
void NETH_HostEvent(void *ctx, netEvent_t event, const Uint8 *data, size_t len);
void NETH_JoinEvent(void *ctx, netEvent_t event, const Uint8 *data, size_t len);

#endif
