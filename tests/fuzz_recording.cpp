// libFuzzer target for the recording reader: arbitrary bytes as a recording.
// Whatever the bytes, reading ends with a frame count and a result, a refusal
// always carries its reason, and every frame accepted keeps within the
// limits that the match relies on when it runs it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "match.h"

static void CheckFrame(const frameInput_t &in)
{
    for (const playerInput_t &p : in.players) {
        if ((p.keys & ~MATCH_ALL_KEYS) || p.paused > 1 || p.stickFire > 1)
            abort();
        if (p.numMouse < 0 || p.numMouse > MATCH_MAX_MOUSE || p.numLines < 0 || p.numLines > MATCH_MAX_LINES)
            abort();
        for (int i = 0; i < p.numLines; i++) {
            size_t n = strnlen(p.lines[i], sizeof p.lines[i]);
            if (n == 0 || n > CON_LINE_LEN ||
                strspn(p.lines[i], " 0123456789abcdefghijklmnopqrstuvwxyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ") != n)
                abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f)
        abort();
    recReader_t r;
    matchSetup_t setup;
    if (!REC_OpenStream(&r, f, &setup)) {
        if (!r.error[0])
            abort();
        return 0;
    }
    frameInput_t in;
    Uint64 checksum;
    recResult_t res;
    while ((res = REC_ReadFrame(&r, &in, &checksum)) == REC_FRAME)
        CheckFrame(in);
    if (res == REC_BAD && !r.error[0])
        abort();
    REC_Close(&r);
    return 0;
}
