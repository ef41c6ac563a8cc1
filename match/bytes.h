// Bytes put together and taken apart: the one codec of the recordings and
// of the network's packets. Numbers are little-endian whatever the machine;
// a text travels as a length byte and that many bytes, no terminator.
//
// BYTES_ is the codec.
#ifndef HARKWIN_BYTES_H
#define HARKWIN_BYTES_H

#include <SDL.h>

#include <cstddef>

// The most a buffer holds: more than any frame record or packet needs.
constexpr size_t BYTES_MAX = 4096;

// Bytes being put together; a put that would not fit marks the buffer full
// and is dropped, so a caller checks `full` once at the end.
struct byteBuffer_t {
    Uint8 bytes[BYTES_MAX];
    size_t used;
    bool full;

    void Put(const void *data, size_t n);
    void U8(Uint8 v) { Put(&v, 1); }
    void U16(Uint16 v);
    void U32(Uint32 v);
    void U64(Uint64 v);
    // The first `max` (at most 255) bytes of `text` at most.
    void Text8(const char *text, size_t max);
};

// Bytes being taken apart; every read checks first that enough are left.
struct byteReader_t {
    const Uint8 *p;
    size_t left;

    bool Take(void *out, size_t n);
    bool U8(Uint8 *v) { return Take(v, 1); }
    bool U16(Uint16 *v);
    bool U32(Uint32 *v);
    bool U64(Uint64 *v);
    // A text of at most `max` bytes into `out` (max + 1 bytes, terminated);
    // false when the bytes end first or when it is longer, which sets
    // *tooLong (when given) and leaves the text unread.
    bool Text8(char *out, size_t max, bool *tooLong = nullptr);
};

#endif
