// libFuzzer target for the packet decoder of online play: arbitrary bytes as
// a packet from the other computer. Whatever the bytes, decoding either
// refuses them or gives a packet within every limit the session relies on;
// what passes then goes to a frame core, as in a match, which must take it
// without harm.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "online.h"
#include "rerun.h"

static netPacket_t packet;

static void CheckInput(const playerInput_t &p)
{
    if ((p.keys & ~MATCH_ALL_KEYS) || p.paused > 1 || p.stickFire > 1 || p.numMouse < 0 ||
        p.numMouse > MATCH_MAX_MOUSE || p.numLines < 0 || p.numLines > MATCH_MAX_LINES)
        abort();
}

static void CheckText(const char *text, size_t max)
{
    size_t n = strnlen(text, max + 1);
    if (n > max)
        abort();
    for (size_t i = 0; i < n; i++) {
        if (text[i] < ' ' || text[i] > '~')
            abort();
    }
}

static rollCore_t core;

static Uint64 RunNothing(void *, Uint32, const frameInput_t *, int)
{
    return 0;
}

static void KeepNothing(void *, Uint32) {}

static void ConfirmNothing(void *, Uint32, const frameInput_t *, Uint64) {}

// The core of a match going on (this side one frame further each time),
// given the packet.
static void FeedCore(void)
{
    static const rollCallbacks_t calls{nullptr, RunNothing, KeepNothing, KeepNothing, ConfirmNothing};
    if (ROLL_Over(&core) || core.next == 0)
        ROLL_Start(&core, 0, RERUN_WINDOW, 0, &calls);
    if (packet.type == NETP_INPUTS)
        ROLL_TakeExchange(&core, &packet.exchange);
    else if (packet.type == NETP_LINES)
        ROLL_TakeLines(&core, packet.frame, &packet.lines);
    else if (packet.type == NETP_BYE)
        ROLL_TakeEnd(&core, packet.frame);
    else if (packet.type == NETP_DESYNC)
        ROLL_TakeDesync(&core, packet.frame);
    playerInput_t none{};
    if (ROLL_WantsInput(&core) != ROLL_NONE)
        ROLL_AddMine(&core, &none);
    ROLL_Advance(&core);
    static rollExchange_t out;
    ROLL_Outgoing(&core, &out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!NETP_Decode(data, size, &packet))
        return 0;
    switch (packet.type) {
    case NETP_HELLO:
    case NETP_WELCOME:
        CheckText(packet.identity.version, sizeof packet.identity.version - 1);
        break;
    case NETP_REFUSE:
        CheckText(packet.reason, NET_MAX_REASON);
        break;
    case NETP_INPUTS: {
        const rollExchange_t &x = packet.exchange;
        if (x.numRecords < 1 || x.numRecords > ROLL_MAX_RECORDS || x.numChecksums < 0 ||
            x.numChecksums > ROLL_MAX_CHECKSUMS || x.advantage < -128 || x.advantage > 127)
            abort();
        for (int i = 0; i < x.numRecords; i++)
            CheckInput(x.records[i]);
        break;
    }
    case NETP_LINES:
        CheckInput(packet.lines);
        if (packet.lines.numLines < 1)
            abort();
        for (int i = 0; i < packet.lines.numLines; i++) {
            if (strnlen(packet.lines.lines[i], CON_LINE_LEN + 1) > CON_LINE_LEN)
                abort();
        }
        break;
    case NETP_BYE:
    case NETP_DESYNC:
        break;
    default:
        abort();  // no other type may pass
    }
    FeedCore();
    return 0;
}
