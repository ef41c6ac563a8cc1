// libFuzzer target for the packet decoder of online play: arbitrary bytes as
// a packet from the other computer. Whatever the bytes, decoding either
// refuses them or gives a packet within every limit the session relies on.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "online.h"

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
    case NETP_INPUTS:
        if (packet.numRecords < 1 || packet.numRecords > NET_MAX_RECORDS)
            abort();
        for (int i = 0; i < packet.numRecords; i++)
            CheckInput(packet.records[i].input);
        break;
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
    return 0;
}
