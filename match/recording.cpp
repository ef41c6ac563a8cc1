// Recordings of deterministic matches: a header with everything the match
// starts from, then one record per frame with both players' input and the
// checksum of the state after it, and an end mark. Numbers are little-endian
// whatever the machine. Every frame is flushed as it is written, so a crash
// keeps every whole frame; a reader takes nothing on trust.
#include <cerrno>
#include <cstring>

#include "match.h"

static const char REC_MAGIC[8] = {'H', 'A', 'R', 'K', 'W', 'R', 'E', 'C'};
static constexpr Uint8 REC_TAG_FRAME = 'F';
static constexpr Uint8 REC_TAG_END = 'E';
static constexpr int REC_MAX_VERSION_LEN = 15;
static constexpr int REC_MAX_NAME_LEN = 32;

// Frame flags: which optional parts follow, per player (bit << player).
static constexpr Uint8 REC_PAUSED = 0x01;
static constexpr Uint8 REC_STICK = 0x04;
static constexpr Uint8 REC_MOUSE = 0x10;
static constexpr Uint8 REC_LINES = 0x40;

static constexpr Uint8 REC_MOUSE_MOTION = 0;
static constexpr Uint8 REC_MOUSE_CLICK = 1;

// ===========================================================================
// Writing
// ===========================================================================

// A record is put together in memory and written in one piece.
struct recBuffer_t {
    Uint8 bytes[2 * (1 + MATCH_MAX_LINES * (2 + CON_LINE_LEN)) + 2 * (1 + 3 * MATCH_MAX_MOUSE) + 64 +
                MATCH_NUM_CVARS * (1 + REC_MAX_NAME_LEN + 4)];
    size_t used;

    void Put(const void *data, size_t n)
    {
        if (used + n > sizeof bytes)
            return;  // cannot happen: the buffer holds the largest record
        memcpy(bytes + used, data, n);
        used += n;
    }
    void U8(Uint8 v) { Put(&v, 1); }
    void U16(Uint16 v) { U8(static_cast<Uint8>(v)), U8(static_cast<Uint8>(v >> 8)); }
    void U32(Uint32 v) { U16(static_cast<Uint16>(v)), U16(static_cast<Uint16>(v >> 16)); }
    void U64(Uint64 v) { U32(static_cast<Uint32>(v)), U32(static_cast<Uint32>(v >> 32)); }
    void Text8(const char *s)
    {
        size_t n = strlen(s);
        U8(static_cast<Uint8>(n));
        Put(s, n);
    }
};

static int REC_Flush(recWriter_t *w, const recBuffer_t &buf)
{
    return fwrite(buf.bytes, 1, buf.used, w->file) == buf.used && fflush(w->file) == 0;
}

int REC_Create(recWriter_t *w, const char *path, const matchSetup_t *setup, char *error, size_t len)
{
    w->frames = 0;
    w->file = fopen(path, "wb");
    if (!w->file) {
        snprintf(error, len, "cannot write %s: %s", path, strerror(errno));
        return 0;
    }
    recBuffer_t buf{};
    buf.Put(REC_MAGIC, sizeof REC_MAGIC);
    buf.U16(REC_FORMAT_VERSION);
    buf.Text8(GAME_VERSION);
    buf.U64(setup->seed);
    buf.U32(setup->tickBase);
    buf.U8(MATCH_NUM_CVARS);
    for (int i = 0; i < MATCH_NUM_CVARS; i++) {
        buf.Text8(matchCvars[i]->name);
        buf.U32(static_cast<Uint32>(setup->cvarValues[i]));
    }
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        buf.U16(setup->geometry.w[i]);
        buf.U16(setup->geometry.h[i]);
    }
    if (!REC_Flush(w, buf)) {
        snprintf(error, len, "cannot write %s: %s", path, strerror(errno));
        fclose(w->file);
        w->file = nullptr;
        return 0;
    }
    return 1;
}

static Uint8 REC_Flags(const frameInput_t *in)
{
    Uint8 flags = 0;
    for (int p = 0; p < 2; p++) {
        const playerInput_t &pi = in->players[p];
        if (pi.paused)
            flags |= REC_PAUSED << p;
        if (pi.stickX || pi.stickY || pi.stickFire)
            flags |= REC_STICK << p;
        if (pi.numMouse > 0)
            flags |= REC_MOUSE << p;
        if (pi.numLines > 0)
            flags |= REC_LINES << p;
    }
    return flags;
}

int REC_WriteFrame(recWriter_t *w, const frameInput_t *in, Uint64 checksum)
{
    if (!w->file)
        return 0;
    recBuffer_t buf{};
    Uint8 flags = REC_Flags(in);
    buf.U8(REC_TAG_FRAME);
    buf.U8(flags);
    buf.U8(in->players[0].keys);
    buf.U8(in->players[1].keys);
    for (int p = 0; p < 2; p++) {
        const playerInput_t &pi = in->players[p];
        if (flags & (REC_STICK << p)) {
            buf.U16(static_cast<Uint16>(pi.stickX));
            buf.U16(static_cast<Uint16>(pi.stickY));
            buf.U8(pi.stickFire ? 1 : 0);
        }
        if (flags & (REC_MOUSE << p)) {
            buf.U8(static_cast<Uint8>(pi.numMouse));
            for (int i = 0; i < pi.numMouse; i++) {
                const mouseEvent_t &m = pi.mouse[i];
                buf.U8(m.click ? REC_MOUSE_CLICK : REC_MOUSE_MOTION);
                if (!m.click) {
                    buf.U8(static_cast<Uint8>(m.dx));
                    buf.U8(static_cast<Uint8>(m.dy));
                }
            }
        }
        if (flags & (REC_LINES << p)) {
            buf.U8(static_cast<Uint8>(pi.numLines));
            for (int i = 0; i < pi.numLines; i++) {
                size_t n = strnlen(pi.lines[i], CON_LINE_LEN);
                buf.U16(static_cast<Uint16>(n));
                buf.Put(pi.lines[i], n);
            }
        }
    }
    buf.U64(checksum);
    if (!REC_Flush(w, buf))
        return 0;
    w->frames++;
    return 1;
}

int REC_Finish(recWriter_t *w)
{
    if (!w->file)
        return 0;
    recBuffer_t buf{};
    buf.U8(REC_TAG_END);
    buf.U32(w->frames);
    int ok = REC_Flush(w, buf);
    ok = fclose(w->file) == 0 && ok;
    w->file = nullptr;
    return ok;
}

// ===========================================================================
// Reading
// ===========================================================================

// Reads exactly n bytes; 0 when the file ends first.
static int REC_Get(recReader_t *r, void *data, size_t n)
{
    return fread(data, 1, n, r->file) == n;
}

static int REC_U8(recReader_t *r, Uint8 *v)
{
    return REC_Get(r, v, 1);
}

static int REC_U16(recReader_t *r, Uint16 *v)
{
    Uint8 b[2];
    if (!REC_Get(r, b, sizeof b))
        return 0;
    *v = static_cast<Uint16>(b[0] | b[1] << 8);
    return 1;
}

static int REC_U32(recReader_t *r, Uint32 *v)
{
    Uint16 lo, hi;
    if (!REC_U16(r, &lo) || !REC_U16(r, &hi))
        return 0;
    *v = lo | static_cast<Uint32>(hi) << 16;
    return 1;
}

static int REC_U64(recReader_t *r, Uint64 *v)
{
    Uint32 lo, hi;
    if (!REC_U32(r, &lo) || !REC_U32(r, &hi))
        return 0;
    *v = lo | static_cast<Uint64>(hi) << 32;
    return 1;
}

// A length-prefixed text of at most `max` bytes into `out` (max + 1 bytes).
static int REC_Text8(recReader_t *r, char *out, size_t max, int *tooLong)
{
    Uint8 n;
    if (!REC_U8(r, &n))
        return 0;
    *tooLong = n > max;
    if (*tooLong)
        return 1;
    out[n] = '\0';
    return REC_Get(r, out, n);
}

static int REC_Fail(recReader_t *r, const char *what)
{
    snprintf(r->error, sizeof r->error, "%s", what);
    return 0;
}

static int REC_ReadCvars(recReader_t *r, matchSetup_t *setup)
{
    Uint8 count;
    if (!REC_U8(r, &count))
        return REC_Fail(r, "the recording ends inside its header");
    if (count != MATCH_NUM_CVARS)
        return REC_Fail(r, "the recording's header is damaged (console variables)");
    for (int i = 0; i < MATCH_NUM_CVARS; i++) {
        char name[REC_MAX_NAME_LEN + 1];
        int tooLong;
        Uint32 value;
        if (!REC_Text8(r, name, REC_MAX_NAME_LEN, &tooLong) || (!tooLong && !REC_U32(r, &value)))
            return REC_Fail(r, "the recording ends inside its header");
        if (tooLong || strcmp(name, matchCvars[i]->name) != 0)
            return REC_Fail(r, "the recording's header is damaged (console variables)");
        setup->cvarValues[i] = static_cast<int>(value);
    }
    return 1;
}

static int REC_ReadHeader(recReader_t *r, matchSetup_t *setup)
{
    char magic[sizeof REC_MAGIC];
    if (!REC_Get(r, magic, sizeof magic) || memcmp(magic, REC_MAGIC, sizeof magic) != 0)
        return REC_Fail(r, "not a Harkwin recording");
    Uint16 format;
    char version[REC_MAX_VERSION_LEN + 1];
    int tooLong;
    if (!REC_U16(r, &format) || !REC_Text8(r, version, REC_MAX_VERSION_LEN, &tooLong))
        return REC_Fail(r, "the recording ends inside its header");
    if (format > REC_FORMAT_VERSION) {
        snprintf(r->error, sizeof r->error, "the recording was made by a newer Harkwin (format %u; this one reads %d)",
                 format, REC_FORMAT_VERSION);
        return 0;
    }
    if (format < 1 || tooLong)
        return REC_Fail(r, "the recording's header is damaged (version)");
    if (strcmp(version, GAME_VERSION) != 0) {
        snprintf(r->error, sizeof r->error, "the recording was made by Harkwin %s; this is Harkwin %s", version,
                 GAME_VERSION);
        return 0;
    }
    if (!REC_U64(r, &setup->seed) || !REC_U32(r, &setup->tickBase))
        return REC_Fail(r, "the recording ends inside its header");
    if (!REC_ReadCvars(r, setup))
        return 0;
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        if (!REC_U16(r, &setup->geometry.w[i]) || !REC_U16(r, &setup->geometry.h[i]))
            return REC_Fail(r, "the recording ends inside its header");
    }
    return 1;
}

int REC_OpenStream(recReader_t *r, FILE *file, matchSetup_t *setup)
{
    r->file = file;
    r->frames = 0;
    r->error[0] = '\0';
    if (REC_ReadHeader(r, setup))
        return 1;
    REC_Close(r);
    return 0;
}

int REC_Open(recReader_t *r, const char *path, matchSetup_t *setup)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        r->file = nullptr;
        snprintf(r->error, sizeof r->error, "cannot read %s: %s", path, strerror(errno));
        return 0;
    }
    return REC_OpenStream(r, f, setup);
}

void REC_Close(recReader_t *r)
{
    if (r->file)
        fclose(r->file);
    r->file = nullptr;
}

// How reading a part of a frame went.
enum recPart_t { PART_OK, PART_CUT, PART_BAD };

static recPart_t REC_ReadStick(recReader_t *r, playerInput_t *p)
{
    Uint16 x, y;
    Uint8 fire;
    if (!REC_U16(r, &x) || !REC_U16(r, &y) || !REC_U8(r, &fire))
        return PART_CUT;
    if (fire > 1)
        return PART_BAD;
    p->stickX = static_cast<Sint16>(x);
    p->stickY = static_cast<Sint16>(y);
    p->stickFire = fire;
    return PART_OK;
}

static recPart_t REC_ReadMouse(recReader_t *r, playerInput_t *p)
{
    Uint8 n;
    if (!REC_U8(r, &n))
        return PART_CUT;
    if (n < 1 || n > MATCH_MAX_MOUSE)
        return PART_BAD;
    for (p->numMouse = 0; p->numMouse < n; p->numMouse++) {
        mouseEvent_t &m = p->mouse[p->numMouse];
        Uint8 kind, dx = 0, dy = 0;
        if (!REC_U8(r, &kind))
            return PART_CUT;
        if (kind > REC_MOUSE_CLICK)
            return PART_BAD;
        if (kind == REC_MOUSE_MOTION && (!REC_U8(r, &dx) || !REC_U8(r, &dy)))
            return PART_CUT;
        m.click = kind == REC_MOUSE_CLICK;
        m.dx = static_cast<Sint8>(dx);
        m.dy = static_cast<Sint8>(dy);
        if (m.dx < -127 || m.dy < -127)
            return PART_BAD;
    }
    return PART_OK;
}

// Only what the console lets a player type: letters, digits and spaces.
static int REC_TypableLine(const char *text, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return 0;
    }
    return 1;
}

static recPart_t REC_ReadLines(recReader_t *r, playerInput_t *p)
{
    Uint8 n;
    if (!REC_U8(r, &n))
        return PART_CUT;
    if (n < 1 || n > MATCH_MAX_LINES)
        return PART_BAD;
    for (p->numLines = 0; p->numLines < n; p->numLines++) {
        char *text = p->lines[p->numLines];
        Uint16 len;
        if (!REC_U16(r, &len))
            return PART_CUT;
        if (len < 1 || len > CON_LINE_LEN)
            return PART_BAD;
        if (!REC_Get(r, text, len))
            return PART_CUT;
        text[len] = '\0';
        if (!REC_TypableLine(text, len))
            return PART_BAD;
    }
    return PART_OK;
}

static recPart_t REC_ReadPlayerParts(recReader_t *r, Uint8 flags, int p, playerInput_t *in)
{
    recPart_t part = PART_OK;
    if (flags & (REC_STICK << p))
        part = REC_ReadStick(r, in);
    if (part == PART_OK && (flags & (REC_MOUSE << p)))
        part = REC_ReadMouse(r, in);
    if (part == PART_OK && (flags & (REC_LINES << p)))
        part = REC_ReadLines(r, in);
    return part;
}

static recResult_t REC_Damaged(recReader_t *r, const char *what)
{
    snprintf(r->error, sizeof r->error, "the recording is damaged at frame %u (%s)", r->frames, what);
    return REC_BAD;
}

static recResult_t REC_ReadEnd(recReader_t *r)
{
    Uint32 frames;
    Uint8 extra;
    if (!REC_U32(r, &frames))
        return REC_CUT;
    if (frames != r->frames)
        return REC_Damaged(r, "the end mark counts another number of frames");
    if (REC_U8(r, &extra))
        return REC_Damaged(r, "data after the end mark");
    return REC_END;
}

recResult_t REC_ReadFrame(recReader_t *r, frameInput_t *in, Uint64 *checksum)
{
    Uint8 tag;
    if (!r->file || !REC_U8(r, &tag))
        return REC_CUT;
    if (tag == REC_TAG_END)
        return REC_ReadEnd(r);
    if (tag != REC_TAG_FRAME)
        return REC_Damaged(r, "unknown record");

    memset(in, 0, sizeof *in);
    Uint8 flags;
    if (!REC_U8(r, &flags) || !REC_U8(r, &in->players[0].keys) || !REC_U8(r, &in->players[1].keys))
        return REC_CUT;
    if ((in->players[0].keys | in->players[1].keys) & ~MATCH_ALL_KEYS)
        return REC_Damaged(r, "keys");
    for (int p = 0; p < 2; p++) {
        in->players[p].paused = (flags >> p) & REC_PAUSED;
        recPart_t part = REC_ReadPlayerParts(r, flags, p, &in->players[p]);
        if (part == PART_CUT)
            return REC_CUT;
        if (part == PART_BAD)
            return REC_Damaged(r, "counts, lengths or values out of range");
    }
    if (!REC_U64(r, checksum))
        return REC_CUT;
    r->frames++;
    return REC_FRAME;
}
