// The messages of online play: what the two computers say to each other,
// put together and taken apart side by side. A packet from the other
// computer is checked in every length, count and value before anything of
// it is used.
//
// NETP_ is the messages.
#ifndef HARKWIN_PACKET_H
#define HARKWIN_PACKET_H

#include "match.h"
#include "rollback.h"

// 2: the frame core exchanges the checksums of confirmed frames apart from
// the records, and each side's view of how far it runs ahead.
// 3: every datagram carries ENet's checksum, seeded with the connection's
// identifier (transport.h).
constexpr Uint16 NET_PROTOCOL = 3;
constexpr int NET_MAX_REASON = 200;  // characters of a refusal's reason
// The longest packet any of the messages below can be (the transport takes
// no longer one).
constexpr size_t NET_MAX_PACKET = 4096;

enum netPacketType_t : Uint8 {
    NETP_HELLO = 'H',    // joining -> host: who I am
    NETP_WELCOME = 'W',  // host -> joining: the match to play
    NETP_REFUSE = 'R',   // either way: why we cannot play together
    NETP_INPUTS = 'I',   // an exchange of the frame core, unsequenced, sent every frame
    NETP_LINES = 'L',    // the texts of a frame's console lines
    NETP_BYE = 'B',      // the sender leaves: the match has this many frames
    NETP_DESYNC = 'D',   // the two games went apart at a frame
};

// Who a game is: its protocol, version and the geometry of its data files.
struct netIdentity_t {
    Uint16 protocol;
    char version[16];
    matchGeometry_t geometry;
};

struct netPacket_t {
    Uint8 type;
    netIdentity_t identity;           // HELLO, WELCOME
    matchSetup_t setup;               // WELCOME
    char reason[NET_MAX_REASON + 1];  // REFUSE
    rollExchange_t exchange;          // INPUTS
    Uint32 frame;                     // LINES, DESYNC: the frame; BYE: the frames of the match
    playerInput_t lines;              // LINES: numLines and the texts
};

void NETP_Hello(byteBuffer_t *b, const netIdentity_t *me);
void NETP_Welcome(byteBuffer_t *b, const netIdentity_t *me, const matchSetup_t *setup);
void NETP_Refuse(byteBuffer_t *b, const char *reason);
void NETP_Inputs(byteBuffer_t *b, const rollExchange_t *x);
void NETP_Lines(byteBuffer_t *b, Uint32 frame, const playerInput_t *lines);
void NETP_Frame(byteBuffer_t *b, netPacketType_t type, Uint32 frame);  // BYE, DESYNC
// Takes a received packet apart: 0 when it is short, too long, of no known
// type, or holds anything out of range.
int NETP_Decode(const Uint8 *data, size_t len, netPacket_t *p);

#endif
