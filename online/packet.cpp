// The packets of online play, put together and taken apart. A packet from
// the other computer is checked in every length, count and value before
// anything of it is used; one that fails any check is dropped whole.
#include <cstring>

#include "packet.h"

// ===========================================================================
// Putting together
// ===========================================================================

static void NETP_PutIdentity(byteBuffer_t *b, const netIdentity_t *id)
{
    // NETP_GetIdentity reads these fields in this order and with the same text limit; change both
    // together.
    BYTES_PutU16(b, id->protocol);
    BYTES_PutText8(b, id->version, sizeof id->version - 1);
    MATCH_PutGeometry(b, &id->geometry);
}

void NETP_Hello(byteBuffer_t *b, const netIdentity_t *me)
{
    // The type byte leads every packet, as NETP_Decode picks the body's layout by it.
    BYTES_PutU8(b, NETP_HELLO);
    NETP_PutIdentity(b, me);
}

void NETP_Welcome(byteBuffer_t *b, const netIdentity_t *me, const matchSetup_t *setup)
{
    BYTES_PutU8(b, NETP_WELCOME);
    NETP_PutIdentity(b, me);
    BYTES_PutU64(b, setup->seed);
    BYTES_PutU32(b, setup->tickBase);
    // No count travels with these values. If the two computers had different numbers of them,
    // NETP_Decode would run short or have bytes left over, and drop the welcome.
    for (int v : setup->cvarValues)
        BYTES_PutU32(b, static_cast<Uint32>(v));
}

void NETP_Refuse(byteBuffer_t *b, const char *reason)
{
    BYTES_PutU8(b, NETP_REFUSE);
    BYTES_PutText8(b, reason, NET_MAX_REASON);
}

// The advantage travels as a signed byte: beyond that, frames are far apart
// whichever the number.
static Uint8 NETP_AdvantageByte(int frames)
{
    // For example, 200 travels as 127, and -3 as 0xfd, which NETP_GetInputs turns back into 253 -
    // 256 = -3.
    int clamped = frames < -127 ? -127 : frames > 127 ? 127 : frames;
    return static_cast<Uint8>(clamped & 0xff);
}

// The receiver drops the whole packet unless it holds 1 to ROLL_MAX_RECORDS records and at most
// ROLL_MAX_CHECKSUMS checksums; no checksums at all is allowed.
void NETP_Inputs(byteBuffer_t *b, const rollExchange_t *x)
{
    BYTES_PutU8(b, NETP_INPUTS);
    BYTES_PutU32(b, x->ack);
    BYTES_PutU32(b, x->present);
    BYTES_PutU8(b, NETP_AdvantageByte(x->advantage));
    BYTES_PutU32(b, x->firstFrame);
    BYTES_PutU8(b, static_cast<Uint8>(x->numRecords));
    for (int i = 0; i < x->numRecords; i++)
        MATCH_PutInput(b, &x->records[i]);
    BYTES_PutU32(b, x->checksumAck);
    BYTES_PutU32(b, x->firstChecksum);
    BYTES_PutU8(b, static_cast<Uint8>(x->numChecksums));
    for (int i = 0; i < x->numChecksums; i++)
        BYTES_PutU32(b, x->checksums[i]);
}

void NETP_Lines(byteBuffer_t *b, Uint32 frame, const playerInput_t *lines)
{
    BYTES_PutU8(b, NETP_LINES);
    BYTES_PutU32(b, frame);
    // Must be 1 to MATCH_MAX_LINES, or NETP_GetLines refuses the packet.
    BYTES_PutU8(b, static_cast<Uint8>(lines->numLines));
    MATCH_PutLines(b, lines);
}

// For NETP_BYE and NETP_DESYNC, the types whose body NETP_GetBody reads as a frame number alone.
void NETP_Frame(byteBuffer_t *b, netPacketType_t type, Uint32 frame)
{
    BYTES_PutU8(b, type);
    BYTES_PutU32(b, frame);
}

// ===========================================================================
// Taking apart
// ===========================================================================

// Printable ASCII only: what is shown on screen comes from here.
static int NETP_GetText8(byteReader_t *b, char *out, size_t max)
{
    size_t before = b->left;
    if (!BYTES_GetText8(b, out, max))
        return 0;
    // The text's length is worked out from the bytes consumed, less one for the length byte: 40
    // left before and 34 after means 5 characters. A zero byte inside the text fails the check as
    // well, being below the space; an empty text passes.
    for (size_t i = 0, n = before - b->left - 1; i < n; i++) {
        if (out[i] < ' ' || out[i] > '~')
            return 0;
    }
    return 1;
}

static int NETP_GetIdentity(byteReader_t *b, netIdentity_t *id)
{
    return BYTES_GetU16(b, &id->protocol) && NETP_GetText8(b, id->version, sizeof id->version - 1) &&
           MATCH_GetGeometry(b, &id->geometry);
}

static int NETP_GetSetup(byteReader_t *b, netPacket_t *p)
{
    // The geometry travels once, in the identity, so NETP_GetIdentity must have run before this.
    p->setup.geometry = p->identity.geometry;
    if (!BYTES_GetU64(b, &p->setup.seed) || !BYTES_GetU32(b, &p->setup.tickBase))
        return 0;
    for (int &v : p->setup.cvarValues) {
        Uint32 u;
        if (!BYTES_GetU32(b, &u))
            return 0;
        // Undoes the cast in NETP_Welcome: -1 travels as 0xffffffff and comes back as -1.
        v = static_cast<int>(u);
    }
    return 1;
}

static int NETP_GetInputs(byteReader_t *b, rollExchange_t *x)
{
    Uint8 advantage, records, checksums;
    // The count is checked before the loop below, because it bounds the writes into `records`.
    if (!BYTES_GetU32(b, &x->ack) || !BYTES_GetU32(b, &x->present) || !BYTES_GetU8(b, &advantage) ||
        !BYTES_GetU32(b, &x->firstFrame) || !BYTES_GetU8(b, &records) || records < 1 || records > ROLL_MAX_RECORDS)
        return 0;
    x->advantage = advantage < 0x80 ? advantage : advantage - 0x100;
    // The field itself is the loop counter, so it never counts a record that was not read in full.
    for (x->numRecords = 0; x->numRecords < records; x->numRecords++) {
        if (!MATCH_GetInput(b, &x->records[x->numRecords]))
            return 0;
    }
    if (!BYTES_GetU32(b, &x->checksumAck) || !BYTES_GetU32(b, &x->firstChecksum) || !BYTES_GetU8(b, &checksums) ||
        checksums > ROLL_MAX_CHECKSUMS)
        return 0;
    for (x->numChecksums = 0; x->numChecksums < checksums; x->numChecksums++) {
        if (!BYTES_GetU32(b, &x->checksums[x->numChecksums]))
            return 0;
    }
    return 1;
}

static int NETP_GetLines(byteReader_t *b, netPacket_t *p)
{
    Uint8 n;
    // The caller may use one netPacket_t for packet after packet, as the handshake does, so lines
    // from an earlier one are cleared first.
    memset(&p->lines, 0, sizeof p->lines);
    if (!BYTES_GetU32(b, &p->frame) || !BYTES_GetU8(b, &n) || n < 1 || n > MATCH_MAX_LINES)
        return 0;
    p->lines.numLines = n;
    return MATCH_GetLines(b, &p->lines);
}

static int NETP_GetBody(byteReader_t *b, netPacket_t *p)
{
    // The type is still the raw byte from the network and may be no known value; the default case
    // refuses those. Only the members that the type's case fills belong to this packet.
    switch (p->type) {
    case NETP_HELLO:
        return NETP_GetIdentity(b, &p->identity);
    case NETP_WELCOME:
        return NETP_GetIdentity(b, &p->identity) && NETP_GetSetup(b, p);
    case NETP_REFUSE:
        return NETP_GetText8(b, p->reason, NET_MAX_REASON);
    case NETP_INPUTS:
        return NETP_GetInputs(b, &p->exchange);
    case NETP_LINES:
        return NETP_GetLines(b, p);
    case NETP_BYE:
    case NETP_DESYNC:
        return BYTES_GetU32(b, &p->frame);
    default:
        return 0;
    }
}

// On 0, `p` may already be partly overwritten, so nothing in it may be used.
int NETP_Decode(const Uint8 *data, size_t len, netPacket_t *p)
{
    byteReader_t b{data, len};
    // The body must end exactly where the data ends: bytes left over fail the packet just as
    // missing ones do.
    return BYTES_GetU8(&b, &p->type) && NETP_GetBody(&b, p) && b.left == 0;
}
