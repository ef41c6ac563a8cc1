// The meeting server's messages, in one small UDP wire format that the
// server and the players' games both speak. Every message is one datagram:
//
//   "HKMS" version(1) type(1) seq(4) body
//
// all numbers big-endian. The player's game numbers its requests (seq) and
// the server echoes the number, so an answer to an old request is known as
// such. The reading and the writing of each field live side by side in
// wire.cpp: one walk over a message either writes it or reads and checks
// it, so the two cannot drift apart.
//
// A meeting, as the messages go:
//   HELLO   -> COOKIE      a stateless proof that the sender receives at its
//                          address; HELLO is padded so that the answer is
//                          never bigger than the question
//   REGISTER(cookie) -> REGISTERED(code, token, turn)    the host
//   OFFER(code, token, ice) -> OK                        the host's ICE
//   JOIN(cookie, code) -> JOINED(token, turn, ice)       the other player
//   ANSWER(code, token, ice) -> OK                       its ICE
//   POLL(code, token) -> WAITING | PEER(ice)             the host, until then
//   any -> REFUSED(reason)
//
// WIRE_ is this module.
#ifndef HARKWIN_WIRE_H
#define HARKWIN_WIRE_H

#include <cstddef>
#include <cstdint>

constexpr size_t WIRE_MAX_DATAGRAM = 1200;  // below every path's MTU
constexpr uint8_t WIRE_VERSION = 1;
constexpr size_t WIRE_HEADER = 10;
constexpr size_t WIRE_HELLO_SIZE = 64;  // HELLO, padding included: more than COOKIE

enum wireType_t : uint8_t {
    WIRE_HELLO = 1,
    WIRE_COOKIE,
    WIRE_REGISTER,
    WIRE_REGISTERED,
    WIRE_OFFER,
    WIRE_JOIN,
    WIRE_JOINED,
    WIRE_ANSWER,
    WIRE_POLL,
    WIRE_WAITING,
    WIRE_PEER,
    WIRE_OK,
    WIRE_REFUSED,
    WIRE_TYPE_END,
};

// Why the server refused a request.
enum wireReason_t : uint8_t {
    WIRE_NO_SUCH_CODE = 1,  // unknown, already used or expired
    WIRE_FULL,              // too many matches waiting
    WIRE_SLOW_DOWN,         // this address asks too often
    WIRE_BAD_COOKIE,        // a stale proof of address: ask for a new one
    WIRE_NOT_YOURS,         // a token that does not belong to the code
    WIRE_REASON_END,
};

// A match code: 40 random bits, shown as eight letters of WIRE_ALPHABET in
// two groups of four joined by '+', "7KQM+4TXR". The '+' may not appear in a
// host name, so a code is never mistaken for one (nor a host name for a
// code).
constexpr int WIRE_CODE_BITS = 40;
constexpr size_t WIRE_CODE_TEXT = 10;  // with the terminating zero
extern const char WIRE_ALPHABET[33];   // no 0/O, 1/I/l

constexpr size_t WIRE_MAC = 16;
constexpr size_t WIRE_TOKEN = 16;
constexpr int WIRE_MAX_CANDIDATES = 8;
constexpr size_t WIRE_MAX_UFRAG = 32;
constexpr size_t WIRE_MIN_PWD = 22;  // as ICE asks: 128 bits of 6-bit characters
constexpr size_t WIRE_MAX_PWD = 64;
constexpr size_t WIRE_MAX_FOUNDATION = 32;
constexpr size_t WIRE_MAX_TURN_TEXT = 96;

// The server's proof, for one address, that it sent there: the minute it
// was made and a MAC over the address and that minute.
struct wireCookie_t {
    uint32_t minute;
    uint8_t mac[WIRE_MAC];
};

enum wireCandidateKind_t : uint8_t { WIRE_HOST, WIRE_SERVER_REFLEXIVE, WIRE_RELAYED, WIRE_KIND_END };

// One ICE candidate of the match's one stream and component, over UDP and
// IPv4 (ENet speaks nothing else).
struct wireCandidate_t {
    uint8_t kind;
    uint32_t address;  // host order
    uint16_t port;
    uint32_t priority;
    char foundation[WIRE_MAX_FOUNDATION + 1];
};

// One side's ICE: its credentials and candidates.
struct wireIce_t {
    char ufrag[WIRE_MAX_UFRAG + 1];
    char pwd[WIRE_MAX_PWD + 1];
    int count;
    wireCandidate_t candidates[WIRE_MAX_CANDIDATES];
};

// The relay a match may use and its time-limited credentials there.
struct wireTurn_t {
    char address[WIRE_MAX_TURN_TEXT + 1];  // ADDRESS:PORT
    char username[WIRE_MAX_TURN_TEXT + 1];
    char password[WIRE_MAX_TURN_TEXT + 1];
};

// Any message; its type says which fields it has.
struct wireMsg_t {
    uint8_t type;
    uint32_t seq;
    wireCookie_t cookie;        // REGISTER, JOIN, COOKIE
    uint64_t code;              // REGISTERED, OFFER, JOIN, ANSWER, POLL
    uint8_t token[WIRE_TOKEN];  // REGISTERED, OFFER, JOINED, ANSWER, POLL
    wireTurn_t turn;            // REGISTERED, JOINED
    wireIce_t ice;              // OFFER, JOINED, ANSWER, PEER
    uint8_t reason;             // REFUSED
};

// Writes `m` into `out`: its size, or 0 when a field is out of its bounds
// (nothing wrong is ever sent) or it does not fit.
size_t WIRE_Encode(const wireMsg_t *m, uint8_t *out, size_t cap);
// Reads a datagram into `m`: true, or false when any field is out of its bounds,
// the datagram is cut short or has bytes left over.
bool WIRE_Decode(const uint8_t *in, size_t len, wireMsg_t *m);

// The code's text, "7KQM+4TXR".
void WIRE_FormatCode(uint64_t code, char out[WIRE_CODE_TEXT]);
// Reads a code as a player types it (small letters too): true, or false when
// it is not one.
bool WIRE_ParseCode(const char *text, uint64_t *code);

// A line for a refusal, as a player reads it.
const char *WIRE_ReasonText(uint8_t reason);

#endif
