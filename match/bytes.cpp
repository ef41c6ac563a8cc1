// The byte codec of recordings and packets.
#include "bytes.h"

#include <cstring>

// Appends numbers and short texts to a fixed buffer and reads them back in the same layout. Wider
// numbers are split into halves, low half first, until they reach BYTES_Put or BYTES_Take, where
// the bounds are checked and the position moves. Once a put has not fitted, later ones are dropped
// too, even if they would fit, so nothing lands after a gap.
void BYTES_Put(byteBuffer_t *b, const void *data, size_t n)
{
    // Compares with the room left, so a huge `n` cannot wrap a sum. With 4094 bytes used, a U32
    // stores its low half before `full` is set.
    if (b->full || n > sizeof b->bytes - b->used) {
        b->full = true;
        return;
    }
    memcpy(b->bytes + b->used, data, n);
    b->used += n;
}

void BYTES_PutU8(byteBuffer_t *b, Uint8 v)
{
    BYTES_Put(b, &v, 1);
}

void BYTES_PutU16(byteBuffer_t *b, Uint16 v)
{
    BYTES_PutU8(b, static_cast<Uint8>(v));
    BYTES_PutU8(b, static_cast<Uint8>(v >> 8));
}

void BYTES_PutU32(byteBuffer_t *b, Uint32 v)
{
    BYTES_PutU16(b, static_cast<Uint16>(v));
    BYTES_PutU16(b, static_cast<Uint16>(v >> 16));
}

void BYTES_PutU64(byteBuffer_t *b, Uint64 v)
{
    BYTES_PutU32(b, static_cast<Uint32>(v));
    BYTES_PutU32(b, static_cast<Uint32>(v >> 32));
}

void BYTES_PutText8(byteBuffer_t *b, const char *text, size_t max)
{
    size_t n = strnlen(text, max);
    BYTES_PutU8(b, static_cast<Uint8>(n));
    BYTES_Put(b, text, n);
}

bool BYTES_Take(byteReader_t *b, void *out, size_t n)
{
    if (n > b->left)
        return false;
    memcpy(out, b->p, n);
    b->p += n;
    b->left -= n;
    return true;
}

bool BYTES_GetU8(byteReader_t *b, Uint8 *v)
{
    return BYTES_Take(b, v, 1);
}

bool BYTES_GetU16(byteReader_t *b, Uint16 *v)
{
    // Bytes 0x34, 0x12 give 0x1234 on any machine.
    Uint8 two[2];
    if (!BYTES_Take(b, two, sizeof two))
        return false;
    *v = static_cast<Uint16>(two[0] | two[1] << 8);
    return true;
}

bool BYTES_GetU32(byteReader_t *b, Uint32 *v)
{
    Uint16 lo, hi;
    // If the high half is missing, the low one is already consumed.
    if (!BYTES_GetU16(b, &lo) || !BYTES_GetU16(b, &hi))
        return false;
    *v = lo | static_cast<Uint32>(hi) << 16;
    return true;
}

bool BYTES_GetU64(byteReader_t *b, Uint64 *v)
{
    Uint32 lo, hi;
    if (!BYTES_GetU32(b, &lo) || !BYTES_GetU32(b, &hi))
        return false;
    *v = lo | static_cast<Uint64>(hi) << 32;
    return true;
}

bool BYTES_GetText8(byteReader_t *b, char *out, size_t max, bool *tooLong)
{
    Uint8 n;
    if (!BYTES_GetU8(b, &n))
        return false;
    // Tells a text over the limit from bytes that ran out.
    if (tooLong)
        *tooLong = n > max;
    if (n > max || !BYTES_Take(b, out, n))
        return false;
    out[n] = '\0';
    return true;
}
