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
};

void BYTES_Put(byteBuffer_t *b, const void *data, size_t n);
void BYTES_PutU8(byteBuffer_t *b, Uint8 v);
void BYTES_PutU16(byteBuffer_t *b, Uint16 v);
void BYTES_PutU32(byteBuffer_t *b, Uint32 v);
void BYTES_PutU64(byteBuffer_t *b, Uint64 v);
// The first `max` (at most 255) bytes of `text` at most.
void BYTES_PutText8(byteBuffer_t *b, const char *text, size_t max);

// Bytes being taken apart; every read checks first that enough are left.
struct byteReader_t {
    const Uint8 *p;
    size_t left;
};

bool BYTES_Take(byteReader_t *b, void *out, size_t n);
bool BYTES_GetU8(byteReader_t *b, Uint8 *v);
bool BYTES_GetU16(byteReader_t *b, Uint16 *v);
bool BYTES_GetU32(byteReader_t *b, Uint32 *v);
bool BYTES_GetU64(byteReader_t *b, Uint64 *v);
// A text of at most `max` bytes into `out` (max + 1 bytes, terminated);
// false when the bytes end first or when it is longer, which sets *tooLong
// (when given) and leaves the text unread.
bool BYTES_GetText8(byteReader_t *b, char *out, size_t max, bool *tooLong = nullptr);

#endif
