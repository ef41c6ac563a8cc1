// Online play: one deterministic match on two computers over ENet. The host
// plays player 1, the joining computer player 2. By default each computer
// runs its own player's input at once and corrects its guess of the other's
// when the true record comes (rollback); lockstep with an input delay stays
// as a way to compare.
//
// The parts, each over the one before: the frame core (rollback.h, which
// knows no network), the messages (packet.h), the transport (transport.h),
// the handshake (handshake.h); NET_ is the session that plays a match with
// them (session.cpp).
#ifndef HARKWIN_ONLINE_H
#define HARKWIN_ONLINE_H

#include "handshake.h"
#include "packet.h"
#include "rollback.h"
#include "transport.h"

// UDP port of a hosted match, and of finding one on the local network.
constexpr Uint16 NET_DEFAULT_PORT = 31750;

// Where a player's input comes from each frame: this computer's devices in
// the game, a script in the tests. `frame` is the frame it is for.
typedef void (*netInputSource_t)(Uint32 frame, int player, playerInput_t *in);

struct netConfig_t {
    int hosting;        // 1: host (player 1); 0: join (player 2)
    char address[256];  // joining: the host's name or address; empty: look on the local network
    Uint16 port;
    int windowed;
    int noSound;
    int lockstep;            // 1: lockstep with the delay chosen from the round trip; 0: rollback
    const char *recordPath;  // the recording of the match, or nullptr
    netInputSource_t input;  // nullptr: this computer's devices
    Uint32 stopAfter;        // end after this many frames (0: when a player leaves)
    // A match met through a meeting server: what is shown in place of
    // addresses (the match code) while the host waits or the other player
    // connects, and a question the host asks while it waits: true, with the
    // line in `why`, when the meeting failed.
    const char *meetingCaption;
    bool (*meetingFailed)(char *why, size_t len);
};

// How a match went.
struct netStats_t {
    Uint32 frames;          // frames played: confirmed by both computers, and recorded
    Uint32 desyncFrame;     // the first frame whose checksums differ, or ROLL_NONE
    double seconds;         // from the first frame to the last
    double waitedSeconds;   // of those, waiting for the other computer
    double networkSeconds;  // processor time spent on the network
    Uint64 bytesSent;       // including the UDP and IP headers
    Uint64 bytesReceived;
    Uint64 turnedAway;              // datagrams to this computer's port that did not belong to the match
    Uint32 roundTripMs;             // ENet's smoothed round trip to the other computer at the end of the match
    int delay;                      // this computer's input delay at the end, in frames
    Uint64 framesAgain;             // frames run again to correct a guess
    Uint32 longestCorrection;       // the most frames run again at once
    double worstCorrectionSeconds;  // processor time of the costliest correction
    int recoveryFrames;             // after the longest wait of a second or more, frames until this computer played
                         // as before it (its input delay as before, in step with the other); -1: never or no wait
};

// Plays one online match; returns the program's exit status: 0 when a player
// ended it, 1 when it could not start or ended by a fault (the reason is on
// screen and on stderr).
int NET_Play(const netConfig_t *config, netStats_t *stats);

#endif
