// The meeting server's work, without its socket: one datagram in, at most
// one datagram out, at a time the caller gives (so that the tests hold the
// clock). It keeps a fixed pool of matches and a fixed table of addresses,
// allocated once: its memory does not grow with what it is sent.
//
// Safe in the open: it answers an address with more bytes than that
// address sent only once the address has shown, with a cookie the server
// made for it, that it receives there; each address may ask so often and
// try so many wrong codes; every field is checked by the wire format.
//
// SRV_ is this module.
#ifndef HARKWIN_SERVER_H
#define HARKWIN_SERVER_H

#include <cstddef>
#include <cstdint>

#include "wire.h"

struct srvConfig_t {
    uint32_t maxMatches;   // waiting at once (at most SRV_MOST_MATCHES)
    uint32_t codeSeconds;  // a code unused for this long expires
    uint32_t turnSeconds;  // TURN credentials last this long
    char turnAddress[WIRE_MAX_TURN_TEXT + 1];
    uint8_t turnSecret[256];
    size_t turnSecretLen;
    double requestsPerSecond;    // per address, with a burst of twice as many
    double wrongCodesPerMinute;  // per address, with a burst of SRV_WRONG_CODE_BURST
};

constexpr uint32_t SRV_MOST_MATCHES = 1u << 16;

// The settings the program starts with: 16,384 matches, codes of 10
// minutes, TURN credentials of a day, 20 requests a second and 6 wrong
// codes a minute per address; no relay and no secret yet.
void SRV_Defaults(srvConfig_t *c);
constexpr double SRV_WRONG_CODE_BURST = 10;

// An IPv4 address and port, host order.
struct srvAddress_t {
    uint32_t ip;
    uint16_t port;
};

struct srvCounters_t {
    uint64_t received, answered, dropped, refused, registered, joined, expired;
};

struct srvServer_t;

// Makes a server (nullptr without memory); `key` makes its cookies (random
// bytes, from the caller).
srvServer_t *SRV_Create(const srvConfig_t *config, const uint8_t key[32]);
void SRV_Destroy(srvServer_t *s);

// Takes one datagram from `from`, received at `nowMs` (any clock that
// does not go back) and `wallSeconds` (Unix time, for TURN's credentials);
// the answer's size in `out` (0: none).
size_t SRV_Handle(srvServer_t *s, uint64_t nowMs, uint64_t wallSeconds, srvAddress_t from, const uint8_t *in,
                  size_t len, uint8_t *out, size_t cap);
// Lets go of codes that have waited too long; done now and then.
void SRV_Expire(srvServer_t *s, uint64_t nowMs);

uint32_t SRV_Waiting(const srvServer_t *s);
const srvCounters_t *SRV_Counters(const srvServer_t *s);
// The bytes the server holds, all of them allocated by SRV_Create.
size_t SRV_Footprint(const srvServer_t *s);

// TURN's shared-secret credentials: username "EXPIRY:TAG", password the
// base64 of HMAC-SHA1(secret, username); false when they do not fit.
bool SRV_TurnCredentials(const uint8_t *secret, size_t secretLen, uint64_t expiry, const char *tag, char *username,
                         size_t usernameLen, char *password, size_t passwordLen);

#endif
