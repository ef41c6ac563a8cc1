// The byte codec of recordings and packets.
#include "bytes.h"

#include <cstring>

void byteBuffer_t::Put(const void *data, size_t n)
{
    if (full || n > sizeof bytes - used) {
        full = true;
        return;
    }
    memcpy(bytes + used, data, n);
    used += n;
}

void byteBuffer_t::U16(Uint16 v)
{
    U8(static_cast<Uint8>(v));
    U8(static_cast<Uint8>(v >> 8));
}

void byteBuffer_t::U32(Uint32 v)
{
    U16(static_cast<Uint16>(v));
    U16(static_cast<Uint16>(v >> 16));
}

void byteBuffer_t::U64(Uint64 v)
{
    U32(static_cast<Uint32>(v));
    U32(static_cast<Uint32>(v >> 32));
}

void byteBuffer_t::Text8(const char *text, size_t max)
{
    size_t n = strnlen(text, max);
    U8(static_cast<Uint8>(n));
    Put(text, n);
}

bool byteReader_t::Take(void *out, size_t n)
{
    if (n > left)
        return false;
    memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
}

bool byteReader_t::U16(Uint16 *v)
{
    Uint8 b[2];
    if (!Take(b, sizeof b))
        return false;
    *v = static_cast<Uint16>(b[0] | b[1] << 8);
    return true;
}

bool byteReader_t::U32(Uint32 *v)
{
    Uint16 lo, hi;
    if (!U16(&lo) || !U16(&hi))
        return false;
    *v = lo | static_cast<Uint32>(hi) << 16;
    return true;
}

bool byteReader_t::U64(Uint64 *v)
{
    Uint32 lo, hi;
    if (!U32(&lo) || !U32(&hi))
        return false;
    *v = lo | static_cast<Uint64>(hi) << 32;
    return true;
}

bool byteReader_t::Text8(char *out, size_t max, bool *tooLong)
{
    Uint8 n;
    if (!U8(&n))
        return false;
    if (tooLong)
        *tooLong = n > max;
    if (n > max || !Take(out, n))
        return false;
    out[n] = '\0';
    return true;
}
