// A frame's input records and the geometry as bytes, the same in a recording
// and on the network: each player's record says which of its parts follow,
// so a frame of held keys is two bytes; a reader takes nothing on trust and
// checks every count and value.
#include <cstring>

#include "match.h"

// ===========================================================================
// A player's input
// ===========================================================================

// What follows a player's keys.
static constexpr Uint8 PART_PAUSED = 0x01;
static constexpr Uint8 PART_STICK = 0x02;
static constexpr Uint8 PART_MOUSE = 0x04;
static constexpr Uint8 PART_LINES = 0x08;
// A parts byte with a bit outside this mask is refused by MATCH_GetInput.
static constexpr Uint8 ALL_PARTS = 0x0f;

static constexpr Uint8 MOUSE_MOTION = 0;
static constexpr Uint8 MOUSE_CLICK = 1;

// Derives the parts byte from the content alone: a paused player with one console line gives 0x01
// | 0x08 = 0x09. Parts at rest are left out, and the reader's zeroed record stands for them.
static Uint8 MATCH_Parts(const playerInput_t *p)
{
    Uint8 parts = 0;
    if (p->paused)
        parts |= PART_PAUSED;
    if (p->stickX || p->stickY || p->stickFire)
        parts |= PART_STICK;
    if (p->numMouse > 0)
        parts |= PART_MOUSE;
    if (p->numLines > 0)
        parts |= PART_LINES;
    return parts;
}

// The order of the parts here must stay that of MATCH_GetInput. Of the console lines only the
// count is written; MATCH_PutLines writes their texts.
void MATCH_PutInput(byteBuffer_t *b, const playerInput_t *p)
{
    Uint8 parts = MATCH_Parts(p);
    BYTES_PutU8(b, parts);
    BYTES_PutU8(b, p->keys);
    if (parts & PART_STICK) {
        // The cast keeps the two's complement bits: -2 travels as 0xfffe, and MATCH_GetStick casts
        // it back.
        BYTES_PutU16(b, static_cast<Uint16>(p->stickX));
        BYTES_PutU16(b, static_cast<Uint16>(p->stickY));
        BYTES_PutU8(b, p->stickFire ? 1 : 0);
    }
    if (parts & PART_MOUSE) {
        BYTES_PutU8(b, static_cast<Uint8>(p->numMouse));
        for (int i = 0; i < p->numMouse; i++) {
            const mouseEvent_t &m = p->mouse[i];
            BYTES_PutU8(b, m.click ? MOUSE_CLICK : MOUSE_MOTION);
            // A click is its kind byte alone; its dx and dy are not stored and read back as 0.
            if (!m.click) {
                // The low byte is enough for a reading within +-127: -3 is 0xfffd and travels as
                // 0xfd.
                BYTES_PutU8(b, static_cast<Uint8>(static_cast<Uint16>(m.dx) & 0xff));
                BYTES_PutU8(b, static_cast<Uint8>(static_cast<Uint16>(m.dy) & 0xff));
            }
        }
    }
    if (parts & PART_LINES)
        BYTES_PutU8(b, static_cast<Uint8>(p->numLines));
}

static bool MATCH_GetStick(byteReader_t *b, playerInput_t *p)
{
    Uint16 x, y;
    Uint8 fire;
    if (!BYTES_GetU16(b, &x) || !BYTES_GetU16(b, &y) || !BYTES_GetU8(b, &fire) || fire > 1)
        return false;
    p->stickX = static_cast<Sint16>(x);
    p->stickY = static_cast<Sint16>(y);
    p->stickFire = fire;
    return true;
}

// A byte of two's complement as the number it stands for.
static Sint16 MATCH_SignedByte(Uint8 b)
{
    // 0xfd is 253 - 256 = -3, while 0x7f stays 127.
    return static_cast<Sint16>(b < 0x80 ? b : b - 0x100);
}

// Readings are kept within +-127 when they are taken.
static bool MATCH_GetMouse(byteReader_t *b, playerInput_t *p)
{
    Uint8 n;
    // Zero events is refused because the writer then leaves the whole part out. The upper limit
    // bounds the writes into `p->mouse`.
    if (!BYTES_GetU8(b, &n) || n < 1 || n > MATCH_MAX_MOUSE)
        return false;
    // The field itself is the counter, so after a failure it holds the number of events read
    // whole.
    for (p->numMouse = 0; p->numMouse < n; p->numMouse++) {
        mouseEvent_t &m = p->mouse[p->numMouse];
        Uint8 kind, dx = 0, dy = 0;
        if (!BYTES_GetU8(b, &kind) || kind > MOUSE_CLICK)
            return false;
        // 0x80 would be -128, outside the range of a reading. For a click no bytes are taken and
        // both stay 0.
        if (kind == MOUSE_MOTION && (!BYTES_GetU8(b, &dx) || !BYTES_GetU8(b, &dy) || dx == 0x80 || dy == 0x80))
            return false;
        m.click = kind == MOUSE_CLICK;
        m.dx = MATCH_SignedByte(dx);
        m.dy = MATCH_SignedByte(dy);
    }
    return true;
}

// No count is written, so both sides must agree on MATCH_NUM_PICTURES and on the order of the
// pictures.
void MATCH_PutGeometry(byteBuffer_t *b, const matchGeometry_t *g)
{
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        BYTES_PutU16(b, g->w[i]);
        BYTES_PutU16(b, g->h[i]);
    }
}

// Checks only that the bytes are there; whether the sizes match this computer's is for
// MATCH_CompareGeometry.
bool MATCH_GetGeometry(byteReader_t *b, matchGeometry_t *g)
{
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        if (!BYTES_GetU16(b, &g->w[i]) || !BYTES_GetU16(b, &g->h[i]))
            return false;
    }
    return true;
}

// On false, `p` may be partly filled and the reader has moved on, so neither is fit for further
// use.
bool MATCH_GetInput(byteReader_t *b, playerInput_t *p)
{
    // Parts that do not follow are never assigned below, so they rely on these zeros.
    memset(p, 0, sizeof *p);
    Uint8 parts, lines = 0;
    if (!BYTES_GetU8(b, &parts) || (parts & ~ALL_PARTS) || !BYTES_GetU8(b, &p->keys) || (p->keys & ~MATCH_ALL_KEYS))
        return false;
    p->paused = parts & PART_PAUSED;
    if ((parts & PART_STICK) && !MATCH_GetStick(b, p))
        return false;
    if ((parts & PART_MOUSE) && !MATCH_GetMouse(b, p))
        return false;
    if ((parts & PART_LINES) && (!BYTES_GetU8(b, &lines) || lines < 1 || lines > MATCH_MAX_LINES))
        return false;
    // Still 0 when the part is absent. The texts stay empty until MATCH_GetLines reads as many as
    // this says.
    p->numLines = lines;
    return true;
}

void MATCH_PutLines(byteBuffer_t *b, const playerInput_t *p)
{
    for (int i = 0; i < p->numLines; i++) {
        size_t n = strnlen(p->lines[i], CON_LINE_LEN);
        BYTES_PutU16(b, static_cast<Uint16>(n));
        BYTES_Put(b, p->lines[i], n);
    }
}

// Only what the console lets a player type: letters, digits and spaces.
static bool MATCH_TypableLine(const char *text, size_t n)
{
    // Goes by the count, not a terminator, so a zero byte inside the text is refused too.
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// Needs `numLines` from an earlier MATCH_GetInput on the same record.
bool MATCH_GetLines(byteReader_t *b, playerInput_t *p)
{
    for (int i = 0; i < p->numLines; i++) {
        Uint16 n;
        // The length is checked before the bytes are taken, so at most CON_LINE_LEN of them are
        // copied into the line.
        if (!BYTES_GetU16(b, &n) || n < 1 || n > CON_LINE_LEN || !BYTES_Take(b, p->lines[i], n))
            return false;
        p->lines[i][n] = '\0';
        if (!MATCH_TypableLine(p->lines[i], n))
            return false;
    }
    return true;
}

// Compares what would be sent, not the structs: padding, entries past the counts and a click's dx
// and dy make no difference.
bool MATCH_SameInput(const playerInput_t *a, const playerInput_t *b)
{
    byteBuffer_t x{}, y{};
    MATCH_PutInput(&x, a);
    MATCH_PutLines(&x, a);
    MATCH_PutInput(&y, b);
    MATCH_PutLines(&y, b);
    return x.used == y.used && memcmp(x.bytes, y.bytes, x.used) == 0;
}
