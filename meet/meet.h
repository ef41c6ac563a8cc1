// Meeting the other player through a meeting server (harkwin-server): the
// host registers and gets a match code, the other player joins by it, and
// the two games' ICE agents (libnice: their own, STUN's and TURN's
// addresses, checked in pairs) find the best working path between them:
// direct where the routers let them through, else through the TURN relay.
//
// The match itself stays ENet's, on this computer's loopback: a bridge
// carries each datagram between ENet and the path ICE chose. The host's
// ENet listens on its port as always and hears the other player from the
// bridge; the joining player's ENet connects to the bridge's port.
//
// The meeting runs in a thread of its own, on a GLib main loop; the calls
// here come from the program's thread. MEET_ is this module.
#ifndef HARKWIN_MEET_H
#define HARKWIN_MEET_H

#include <cstddef>
#include <cstdint>

// Where the server's address comes from when no --server is given, and its
// port when the address names none.
constexpr const char *MEET_SERVER_VARIABLE = "HARKWIN_SERVER";
constexpr uint16_t MEET_DEFAULT_PORT = 31751;

// Whether `text` is meant as a match code ("7KQM+4TXR"): it has the '+'
// that no host name has (MEET_Join says when it is no code).
bool MEET_MeantAsCode(const char *text);

// Hosting: registers a waiting match at the meeting server `server`:`port`,
// gathers this computer's addresses and hands them over; then `code` holds
// the match's code ("7KQM+4TXR"). The other player, once there, is bridged
// to ENet at 127.0.0.1:`enetPort`. false and one line in `why` when it cannot.
bool MEET_Host(const char *server, uint16_t port, uint16_t enetPort, char *code, size_t codeLen, char *why,
               size_t whyLen);
// Joining by code: meets the host and finds the path; `bridgePort` is then
// the loopback port ENet connects to. false and one line in `why` when it
// cannot.
bool MEET_Join(const char *server, uint16_t port, const char *code, uint16_t *bridgePort, char *why, size_t whyLen);
// Hosting: whether the meeting failed after the code was given out (the
// other player could not be reached, or the code expired); `why` then holds
// the line.
bool MEET_Failed(char *why, size_t whyLen);
// A match met through the meeting server `server`:`port`, as online play
// sees it: hosting (`code` nullptr), registers, prints "match code: CODE"
// on a line of its own and has the waiting match show it; joining by
// `code`, meets the host, points `config` at the bridge and has the match
// show the code while it connects. false and one line in `why` when the
// meeting fails.
bool MEET_Prepare(const char *server, uint16_t port, const char *code, struct netConfig_t *config, char *why,
                  size_t whyLen);
// Ends the meeting: the bridge, the agent, the thread.
void MEET_End(void);

#endif
