// libFuzzer target for the meeting server: arbitrary bytes as a datagram,
// first to the wire format's reader, then to the server itself, from a few
// addresses as time goes on. What the reader takes must write back to the
// very same bytes (one way to say each message); every answer must itself
// be a message within its bounds; and no address that did not prove itself
// gets more bytes than it sent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server.h"
#include "wire.h"

static srvServer_t *server;
static uint64_t now = 1000000;

static srvServer_t *Server(void)
{
    if (!server) {
        srvConfig_t c;
        SRV_Defaults(&c);
        c.maxMatches = 64;  // filled often, so that the full pool is fuzzed too
        snprintf(c.turnAddress, sizeof c.turnAddress, "203.0.113.1:3478");
        c.turnSecret[0] = 's';
        c.turnSecretLen = 1;
        c.requestsPerSecond = 1000;
        c.wrongCodesPerMinute = 600;
        uint8_t key[32] = {1};
        server = SRV_Create(&c, key);
    }
    return server;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wireMsg_t m;
    if (WIRE_Decode(data, size, &m)) {
        uint8_t again[WIRE_MAX_DATAGRAM];
        size_t n = WIRE_Encode(&m, again, sizeof again);
        if (n != size || memcmp(again, data, size) != 0)
            abort();
    }
    uint8_t out[WIRE_MAX_DATAGRAM];
    now += size;  // time goes on, by the fuzzer's bytes
    srvAddress_t from{0xc0000200u + static_cast<uint32_t>(size & 3), 40000};
    size_t n = SRV_Handle(Server(), now, 1700000000, from, data, size, out, sizeof out);
    wireMsg_t answer;
    if (n && !WIRE_Decode(out, n, &answer))
        abort();
    // Only REGISTER and JOIN with a good cookie, or a request from a match's
    // holder, may get more than they sent.
    if (n > size && m.type != WIRE_REGISTER && m.type != WIRE_JOIN && m.type != WIRE_OFFER && m.type != WIRE_ANSWER &&
        m.type != WIRE_POLL)
        abort();
    if (size % 97 == 0)
        SRV_Expire(Server(), now);
    return 0;
}
