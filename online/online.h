// Online play: one deterministic match on two computers in lockstep over
// ENet. Each computer sends its own player's input for a frame a few frames
// ahead (the input delay) and runs a frame once both players' input for it
// is there. The host plays player 1, the joining computer player 2.
//
// NET_ is the session; NETP_ the packets, taken apart without trusting a byte.
#ifndef HARKWIN_ONLINE_H
#define HARKWIN_ONLINE_H

#include "match.h"

// UDP port of a hosted match, and of finding one on the local network.
constexpr Uint16 NET_DEFAULT_PORT = 31750;

// ---------------------------------------------------------------------------
// Packets
// ---------------------------------------------------------------------------

constexpr Uint16 NET_PROTOCOL = 1;
constexpr int NET_MAX_RECORDS = 32;  // input records in one packet
constexpr int NET_MAX_REASON = 200;  // characters of a refusal's reason
constexpr Uint32 NET_NO_CHECKSUM = 0xffffffff;

enum netPacketType_t : Uint8 {
    NETP_HELLO = 'H',    // joining -> host: who I am
    NETP_WELCOME = 'W',  // host -> joining: the match to play
    NETP_REFUSE = 'R',   // either way: why we cannot play together
    NETP_INPUTS = 'I',   // input records, unsequenced, repeated until acknowledged
    NETP_LINES = 'L',    // the texts of a frame's console lines
    NETP_BYE = 'B',      // the sender ends the match after a frame
    NETP_DESYNC = 'D',   // the two games went apart at a frame
};

// Who a game is: its protocol, version and the geometry of its data files.
struct netIdentity_t {
    Uint16 protocol;
    char version[16];
    matchGeometry_t geometry;
};

// A player's input for one frame, with the checksum of a frame the sender
// has run (the latest when the input was taken).
struct netRecord_t {
    playerInput_t input;   // numLines counts the lines; their texts come apart
    Uint32 checksumFrame;  // NET_NO_CHECKSUM before the first frame
    Uint32 checksum;       // the low half of the match checksum
};

struct netPacket_t {
    Uint8 type;
    netIdentity_t identity;           // HELLO, WELCOME
    matchSetup_t setup;               // WELCOME
    char reason[NET_MAX_REASON + 1];  // REFUSE
    Uint32 ack;                       // INPUTS: every record of the receiver's below this has arrived
    Uint32 senderFrame;               // INPUTS: the frame the sender runs next
    Uint32 firstFrame;                // INPUTS: frame of records[0]; LINES, BYE, DESYNC: the frame
    int numRecords;
    netRecord_t records[NET_MAX_RECORDS];
    playerInput_t lines;  // LINES: numLines and the texts
};

void NETP_Hello(recBuffer_t *b, const netIdentity_t *me);
void NETP_Welcome(recBuffer_t *b, const netIdentity_t *me, const matchSetup_t *setup);
void NETP_Refuse(recBuffer_t *b, const char *reason);
void NETP_Inputs(recBuffer_t *b, Uint32 ack, Uint32 senderFrame, Uint32 firstFrame, const netRecord_t *records,
                 int numRecords);
void NETP_Lines(recBuffer_t *b, Uint32 frame, const playerInput_t *lines);
void NETP_Frame(recBuffer_t *b, netPacketType_t type, Uint32 frame);  // BYE, DESYNC
// Takes a received packet apart: 0 when it is short, too long, of no known
// type, or holds anything out of range.
int NETP_Decode(const Uint8 *data, size_t len, netPacket_t *p);

// ---------------------------------------------------------------------------
// Sessions
// ---------------------------------------------------------------------------

// Where a player's input comes from each frame: this computer's devices in
// the game, a script in the tests. `frame` is the frame it is for.
typedef void (*netInputSource_t)(Uint32 frame, int player, playerInput_t *in);

struct netConfig_t {
    int hosting;        // 1: host (player 1); 0: join (player 2)
    char address[256];  // joining: the host's name or address; empty: look on the local network
    Uint16 port;
    int windowed;
    int noSound;
    const char *recordPath;  // the recording of the match, or nullptr
    netInputSource_t input;  // nullptr: this computer's devices
    Uint32 stopAfter;        // end after this many frames (0: when a player leaves)
};

// How a match went.
struct netStats_t {
    Uint32 frames;          // frames run
    Uint32 desyncFrame;     // the first frame whose checksums differ, or NET_NO_CHECKSUM
    double seconds;         // from the first frame to the last
    double waitedSeconds;   // of those, waiting for the other computer's input
    double networkSeconds;  // processor time spent on the network
    Uint64 bytesSent;       // including the UDP and IP headers
    Uint64 bytesReceived;
    int delay;  // the input delay at the end, in frames
};

// Finding a match on the local network (see discovery.cpp).
struct _ENetHost;
struct _ENetEvent;
struct _ENetAddress;
int NET_AnswerDiscovery(struct _ENetHost *host, struct _ENetEvent *event);
int NET_FindHost(Uint16 port, struct _ENetAddress *found);
// This computer's network addresses, for the players to tell each other.
void NET_LocalAddresses(char *out, size_t len);

// Plays one online match; returns the program's exit status: 0 when a player
// ended it, 1 when it could not start or ended by a fault (the reason is on
// screen and on stderr).
int NET_Play(const netConfig_t *config, netStats_t *stats);

#endif
