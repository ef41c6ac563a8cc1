// The packets of online play, put together and taken apart. A packet from
// the other computer is checked in every length, count and value before
// anything of it is used; one that fails any check is dropped whole.
#include <cstring>

#include "online.h"

// ===========================================================================
// Putting together
// ===========================================================================

static void NETP_PutText8(recBuffer_t *b, const char *text, size_t max)
{
    size_t n = strnlen(text, max);
    b->U8(static_cast<Uint8>(n));
    b->Put(text, n);
}

static void NETP_PutIdentity(recBuffer_t *b, const netIdentity_t *id)
{
    b->U16(id->protocol);
    NETP_PutText8(b, id->version, sizeof id->version - 1);
    REC_PutGeometry(b, &id->geometry);
}

void NETP_Hello(recBuffer_t *b, const netIdentity_t *me)
{
    b->U8(NETP_HELLO);
    NETP_PutIdentity(b, me);
}

void NETP_Welcome(recBuffer_t *b, const netIdentity_t *me, const matchSetup_t *setup)
{
    b->U8(NETP_WELCOME);
    NETP_PutIdentity(b, me);
    b->U64(setup->seed);
    b->U32(setup->tickBase);
    for (int v : setup->cvarValues)
        b->U32(static_cast<Uint32>(v));
}

void NETP_Refuse(recBuffer_t *b, const char *reason)
{
    b->U8(NETP_REFUSE);
    NETP_PutText8(b, reason, NET_MAX_REASON);
}

void NETP_Inputs(recBuffer_t *b, Uint32 ack, Uint32 senderFrame, Uint32 firstFrame, const netRecord_t *records,
                 int numRecords)
{
    b->U8(NETP_INPUTS);
    b->U32(ack);
    b->U32(senderFrame);
    b->U32(firstFrame);
    b->U8(static_cast<Uint8>(numRecords));
    for (int i = 0; i < numRecords; i++) {
        REC_PutPlayer(b, &records[i].input);
        // How many frames before the record's own the checksum's frame lies
        // (1 to 255; 0 for none): a byte instead of a frame number.
        Uint32 frame = firstFrame + static_cast<Uint32>(i), behind = frame - records[i].checksumFrame;
        int sent = records[i].checksumFrame != NET_NO_CHECKSUM && behind >= 1 && behind <= 255;
        b->U8(sent ? static_cast<Uint8>(behind) : 0);
        if (sent)
            b->U32(records[i].checksum);
    }
}

void NETP_Lines(recBuffer_t *b, Uint32 frame, const playerInput_t *lines)
{
    b->U8(NETP_LINES);
    b->U32(frame);
    b->U8(static_cast<Uint8>(lines->numLines));
    REC_PutLines(b, lines);
}

void NETP_Frame(recBuffer_t *b, netPacketType_t type, Uint32 frame)
{
    b->U8(type);
    b->U32(frame);
}

// ===========================================================================
// Taking apart
// ===========================================================================

// Printable ASCII only: what is shown on screen comes from here.
static int NETP_GetText8(recBytes_t *b, char *out, size_t max)
{
    Uint8 n;
    if (!b->U8(&n) || n > max || !b->Take(out, n))
        return 0;
    out[n] = '\0';
    for (size_t i = 0; i < n; i++) {
        if (out[i] < ' ' || out[i] > '~')
            return 0;
    }
    return 1;
}

static int NETP_GetIdentity(recBytes_t *b, netIdentity_t *id)
{
    return b->U16(&id->protocol) && NETP_GetText8(b, id->version, sizeof id->version - 1) &&
           REC_GetGeometry(b, &id->geometry);
}

static int NETP_GetSetup(recBytes_t *b, netPacket_t *p)
{
    p->setup.geometry = p->identity.geometry;
    if (!b->U64(&p->setup.seed) || !b->U32(&p->setup.tickBase))
        return 0;
    for (int &v : p->setup.cvarValues) {
        Uint32 u;
        if (!b->U32(&u))
            return 0;
        v = static_cast<int>(u);
    }
    return 1;
}

static int NETP_GetInputs(recBytes_t *b, netPacket_t *p)
{
    Uint8 n;
    if (!b->U32(&p->ack) || !b->U32(&p->senderFrame) || !b->U32(&p->firstFrame) || !b->U8(&n) || n < 1 ||
        n > NET_MAX_RECORDS)
        return 0;
    for (p->numRecords = 0; p->numRecords < n; p->numRecords++) {
        netRecord_t &r = p->records[p->numRecords];
        Uint8 behind;
        if (!REC_GetPlayer(b, &r.input) || !b->U8(&behind))
            return 0;
        r.checksumFrame = NET_NO_CHECKSUM;
        r.checksum = 0;
        Uint32 frame = p->firstFrame + static_cast<Uint32>(p->numRecords);
        if (behind && (!b->U32(&r.checksum) || behind > frame))
            return 0;
        if (behind)
            r.checksumFrame = frame - behind;
    }
    return 1;
}

static int NETP_GetLines(recBytes_t *b, netPacket_t *p)
{
    Uint8 n;
    memset(&p->lines, 0, sizeof p->lines);
    if (!b->U32(&p->firstFrame) || !b->U8(&n) || n < 1 || n > MATCH_MAX_LINES)
        return 0;
    p->lines.numLines = n;
    return REC_GetLines(b, &p->lines);
}

static int NETP_GetBody(recBytes_t *b, netPacket_t *p)
{
    switch (p->type) {
    case NETP_HELLO:
        return NETP_GetIdentity(b, &p->identity);
    case NETP_WELCOME:
        return NETP_GetIdentity(b, &p->identity) && NETP_GetSetup(b, p);
    case NETP_REFUSE:
        return NETP_GetText8(b, p->reason, NET_MAX_REASON);
    case NETP_INPUTS:
        return NETP_GetInputs(b, p);
    case NETP_LINES:
        return NETP_GetLines(b, p);
    case NETP_BYE:
    case NETP_DESYNC:
        return b->U32(&p->firstFrame);
    default:
        return 0;
    }
}

int NETP_Decode(const Uint8 *data, size_t len, netPacket_t *p)
{
    recBytes_t b{data, len};
    return b.U8(&p->type) && NETP_GetBody(&b, p) && b.left == 0;
}
