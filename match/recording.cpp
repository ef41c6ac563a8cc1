// Input records as bytes, and recordings of deterministic matches: a header
// with everything the match starts from, then one record per frame with both
// players' input and the checksum of the state after it, and an end mark.
// Each frame record carries its length, so a reader knows a frame cut short
// from a damaged one. Every frame is flushed as it is written, so a crash
// keeps every whole frame; a reader takes nothing on trust.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "match.h"

// ===========================================================================
// Bytes
// ===========================================================================

void recBuffer_t::Put(const void *data, size_t n)
{
    if (full || n > sizeof bytes - used) {
        full = 1;
        return;
    }
    memcpy(bytes + used, data, n);
    used += n;
}

void recBuffer_t::U16(Uint16 v)
{
    U8(static_cast<Uint8>(v));
    U8(static_cast<Uint8>(v >> 8));
}

void recBuffer_t::U32(Uint32 v)
{
    U16(static_cast<Uint16>(v));
    U16(static_cast<Uint16>(v >> 16));
}

void recBuffer_t::U64(Uint64 v)
{
    U32(static_cast<Uint32>(v));
    U32(static_cast<Uint32>(v >> 32));
}

int recBytes_t::Take(void *out, size_t n)
{
    if (n > left)
        return 0;
    memcpy(out, p, n);
    p += n;
    left -= n;
    return 1;
}

int recBytes_t::U16(Uint16 *v)
{
    Uint8 b[2];
    if (!Take(b, sizeof b))
        return 0;
    *v = static_cast<Uint16>(b[0] | b[1] << 8);
    return 1;
}

int recBytes_t::U32(Uint32 *v)
{
    Uint16 lo, hi;
    if (!U16(&lo) || !U16(&hi))
        return 0;
    *v = lo | static_cast<Uint32>(hi) << 16;
    return 1;
}

int recBytes_t::U64(Uint64 *v)
{
    Uint32 lo, hi;
    if (!U32(&lo) || !U32(&hi))
        return 0;
    *v = lo | static_cast<Uint64>(hi) << 32;
    return 1;
}

// ===========================================================================
// A player's input
// ===========================================================================

// What follows a player's keys.
static constexpr Uint8 REC_PAUSED = 0x01;
static constexpr Uint8 REC_STICK = 0x02;
static constexpr Uint8 REC_MOUSE = 0x04;
static constexpr Uint8 REC_LINES = 0x08;
static constexpr Uint8 REC_ALL_PARTS = 0x0f;

static constexpr Uint8 REC_MOUSE_MOTION = 0;
static constexpr Uint8 REC_MOUSE_CLICK = 1;

static Uint8 REC_Parts(const playerInput_t *p)
{
    Uint8 parts = 0;
    if (p->paused)
        parts |= REC_PAUSED;
    if (p->stickX || p->stickY || p->stickFire)
        parts |= REC_STICK;
    if (p->numMouse > 0)
        parts |= REC_MOUSE;
    if (p->numLines > 0)
        parts |= REC_LINES;
    return parts;
}

void REC_PutPlayer(recBuffer_t *b, const playerInput_t *p)
{
    Uint8 parts = REC_Parts(p);
    b->U8(parts);
    b->U8(p->keys);
    if (parts & REC_STICK) {
        b->U16(static_cast<Uint16>(p->stickX));
        b->U16(static_cast<Uint16>(p->stickY));
        b->U8(p->stickFire ? 1 : 0);
    }
    if (parts & REC_MOUSE) {
        b->U8(static_cast<Uint8>(p->numMouse));
        for (int i = 0; i < p->numMouse; i++) {
            const mouseEvent_t &m = p->mouse[i];
            b->U8(m.click ? REC_MOUSE_CLICK : REC_MOUSE_MOTION);
            if (!m.click) {
                b->U8(static_cast<Uint8>(static_cast<Uint16>(m.dx) & 0xff));
                b->U8(static_cast<Uint8>(static_cast<Uint16>(m.dy) & 0xff));
            }
        }
    }
    if (parts & REC_LINES)
        b->U8(static_cast<Uint8>(p->numLines));
}

static int REC_GetStick(recBytes_t *b, playerInput_t *p)
{
    Uint16 x, y;
    Uint8 fire;
    if (!b->U16(&x) || !b->U16(&y) || !b->U8(&fire) || fire > 1)
        return 0;
    p->stickX = static_cast<Sint16>(x);
    p->stickY = static_cast<Sint16>(y);
    p->stickFire = fire;
    return 1;
}

// A byte of two's complement as the number it stands for.
static Sint16 REC_SignedByte(Uint8 b)
{
    return static_cast<Sint16>(b < 0x80 ? b : b - 0x100);
}

// Readings are kept within +-127 when they are taken.
static int REC_GetMouse(recBytes_t *b, playerInput_t *p)
{
    Uint8 n;
    if (!b->U8(&n) || n < 1 || n > MATCH_MAX_MOUSE)
        return 0;
    for (p->numMouse = 0; p->numMouse < n; p->numMouse++) {
        mouseEvent_t &m = p->mouse[p->numMouse];
        Uint8 kind, dx = 0, dy = 0;
        if (!b->U8(&kind) || kind > REC_MOUSE_CLICK)
            return 0;
        if (kind == REC_MOUSE_MOTION && (!b->U8(&dx) || !b->U8(&dy) || dx == 0x80 || dy == 0x80))
            return 0;
        m.click = kind == REC_MOUSE_CLICK;
        m.dx = REC_SignedByte(dx);
        m.dy = REC_SignedByte(dy);
    }
    return 1;
}

void REC_PutGeometry(recBuffer_t *b, const matchGeometry_t *g)
{
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        b->U16(g->w[i]);
        b->U16(g->h[i]);
    }
}

int REC_GetGeometry(recBytes_t *b, matchGeometry_t *g)
{
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        if (!b->U16(&g->w[i]) || !b->U16(&g->h[i]))
            return 0;
    }
    return 1;
}

int REC_GetPlayer(recBytes_t *b, playerInput_t *p)
{
    memset(p, 0, sizeof *p);
    Uint8 parts, lines = 0;
    if (!b->U8(&parts) || (parts & ~REC_ALL_PARTS) || !b->U8(&p->keys) || (p->keys & ~MATCH_ALL_KEYS))
        return 0;
    p->paused = parts & REC_PAUSED;
    if ((parts & REC_STICK) && !REC_GetStick(b, p))
        return 0;
    if ((parts & REC_MOUSE) && !REC_GetMouse(b, p))
        return 0;
    if ((parts & REC_LINES) && (!b->U8(&lines) || lines < 1 || lines > MATCH_MAX_LINES))
        return 0;
    p->numLines = lines;
    return 1;
}

void REC_PutLines(recBuffer_t *b, const playerInput_t *p)
{
    for (int i = 0; i < p->numLines; i++) {
        size_t n = strnlen(p->lines[i], CON_LINE_LEN);
        b->U16(static_cast<Uint16>(n));
        b->Put(p->lines[i], n);
    }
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

int REC_GetLines(recBytes_t *b, playerInput_t *p)
{
    for (int i = 0; i < p->numLines; i++) {
        Uint16 n;
        if (!b->U16(&n) || n < 1 || n > CON_LINE_LEN || !b->Take(p->lines[i], n))
            return 0;
        p->lines[i][n] = '\0';
        if (!REC_TypableLine(p->lines[i], n))
            return 0;
    }
    return 1;
}

int REC_SameInput(const playerInput_t *a, const playerInput_t *b)
{
    recBuffer_t x{}, y{};
    REC_PutPlayer(&x, a);
    REC_PutLines(&x, a);
    REC_PutPlayer(&y, b);
    REC_PutLines(&y, b);
    return x.used == y.used && memcmp(x.bytes, y.bytes, x.used) == 0;
}

// ===========================================================================
// Writing recordings
// ===========================================================================

static const char REC_MAGIC[8] = {'H', 'A', 'R', 'K', 'W', 'R', 'E', 'C'};
static constexpr Uint8 REC_TAG_FRAME = 'F';
static constexpr Uint8 REC_TAG_END = 'E';
static constexpr int REC_MAX_VERSION_LEN = 15;
static constexpr int REC_MAX_NAME_LEN = 32;

static void REC_PutText8(recBuffer_t *b, const char *s)
{
    size_t n = strlen(s);
    b->U8(static_cast<Uint8>(n));
    b->Put(s, n);
}

static int REC_Flush(recWriter_t *w, const recBuffer_t &buf)
{
    return !buf.full && fwrite(buf.bytes, 1, buf.used, w->file) == buf.used && fflush(w->file) == 0;
}

// A recording never writes over a file: one that is there already is
// refused, whatever it holds. A device (/dev/null) is written to as it is.
static void REC_ExistsError(const char *path, char *error, size_t len)
{
    snprintf(error, len, "%s exists already; a recording never writes over a file", path);
}

int REC_IsNew(const char *path, char *error, size_t len)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 1;
    REC_ExistsError(path, error, len);
    return 0;
}

// A new file, or a device; nullptr and errno EEXIST for a file that is there
// (decided on the opened file, so nothing can swap it in between).
static FILE *REC_OpenNew(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISREG(st.st_mode))) {
            close(fd);
            errno = EEXIST;
            return nullptr;
        }
    }
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f && fd >= 0)
        close(fd);
    return f;
}

int REC_Create(recWriter_t *w, const char *path, const matchSetup_t *setup, char *error, size_t len)
{
    w->frames = 0;
    w->file = REC_OpenNew(path);
    if (!w->file) {
        if (errno == EEXIST)
            REC_ExistsError(path, error, len);
        else
            snprintf(error, len, "cannot write %s: %s", path, strerror(errno));
        return 0;
    }
    recBuffer_t buf{};
    buf.Put(REC_MAGIC, sizeof REC_MAGIC);
    buf.U16(REC_FORMAT_VERSION);
    REC_PutText8(&buf, GAME_VERSION);
    buf.U64(setup->seed);
    buf.U32(setup->tickBase);
    buf.U8(MATCH_NUM_CVARS);
    for (int i = 0; i < MATCH_NUM_CVARS; i++) {
        REC_PutText8(&buf, matchCvars[i]->name);
        buf.U32(static_cast<Uint32>(setup->cvarValues[i]));
    }
    REC_PutGeometry(&buf, &setup->geometry);
    if (!REC_Flush(w, buf)) {
        snprintf(error, len, "cannot write %s: %s", path, strerror(errno));
        fclose(w->file);
        w->file = nullptr;
        return 0;
    }
    return 1;
}

int REC_WriteFrame(recWriter_t *w, const frameInput_t *in, Uint64 checksum)
{
    if (!w->file)
        return 0;
    // The tag, the body's length (filled in once the body is put together)
    // and the body.
    recBuffer_t buf{};
    buf.U8(REC_TAG_FRAME);
    buf.U16(0);
    size_t bodyStart = buf.used;
    for (const playerInput_t &p : in->players)
        REC_PutPlayer(&buf, &p);
    for (const playerInput_t &p : in->players)
        REC_PutLines(&buf, &p);
    buf.U64(checksum);
    size_t bodyLength = buf.used - bodyStart;
    buf.bytes[1] = static_cast<Uint8>(bodyLength);
    buf.bytes[2] = static_cast<Uint8>(bodyLength >> 8);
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
// Reading recordings
// ===========================================================================

// Reads exactly n bytes; 0 when the file ends first.
static int REC_Read(recReader_t *r, void *data, size_t n)
{
    return fread(data, 1, n, r->file) == n;
}

static int REC_Fail(recReader_t *r, const char *what)
{
    snprintf(r->error, sizeof r->error, "%s", what);
    return 0;
}

// The header is read into memory as far as it goes, then taken apart.
static constexpr size_t REC_MAX_HEADER = sizeof REC_MAGIC + 2 + 1 + REC_MAX_VERSION_LEN + 8 + 4 + 1 +
                                         size_t{MATCH_NUM_CVARS} * (1 + REC_MAX_NAME_LEN + 4) +
                                         size_t{MATCH_NUM_PICTURES} * 4;

// A length-prefixed text of at most `max` bytes into `out` (max + 1 bytes);
// *tooLong when it is longer.
static int REC_GetText8(recBytes_t *b, char *out, size_t max, int *tooLong)
{
    Uint8 n;
    if (!b->U8(&n))
        return 0;
    *tooLong = n > max;
    if (*tooLong)
        return 1;
    out[n] = '\0';
    return b->Take(out, n);
}

static int REC_GetCvars(recReader_t *r, recBytes_t *b, matchSetup_t *setup)
{
    Uint8 count;
    if (!b->U8(&count))
        return REC_Fail(r, "the recording ends inside its header");
    if (count != MATCH_NUM_CVARS)
        return REC_Fail(r, "the recording's header is damaged (console variables)");
    for (int i = 0; i < MATCH_NUM_CVARS; i++) {
        char name[REC_MAX_NAME_LEN + 1];
        int tooLong;
        Uint32 value;
        if (!REC_GetText8(b, name, REC_MAX_NAME_LEN, &tooLong) || (!tooLong && !b->U32(&value)))
            return REC_Fail(r, "the recording ends inside its header");
        if (tooLong || strcmp(name, matchCvars[i]->name) != 0)
            return REC_Fail(r, "the recording's header is damaged (console variables)");
        setup->cvarValues[i] = static_cast<int>(value);
    }
    return 1;
}

static int REC_GetHeader(recReader_t *r, recBytes_t *b, matchSetup_t *setup)
{
    char magic[sizeof REC_MAGIC];
    if (!b->Take(magic, sizeof magic) || memcmp(magic, REC_MAGIC, sizeof magic) != 0)
        return REC_Fail(r, "not a Harkwin recording");
    Uint16 format;
    char version[REC_MAX_VERSION_LEN + 1];
    int tooLong;
    if (!b->U16(&format) || !REC_GetText8(b, version, REC_MAX_VERSION_LEN, &tooLong))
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
    if (!b->U64(&setup->seed) || !b->U32(&setup->tickBase))
        return REC_Fail(r, "the recording ends inside its header");
    if (!REC_GetCvars(r, b, setup))
        return 0;
    if (!REC_GetGeometry(b, &setup->geometry))
        return REC_Fail(r, "the recording ends inside its header");
    return 1;
}

// Reads the header and leaves the file just after it.
static int REC_ReadHeader(recReader_t *r, matchSetup_t *setup)
{
    Uint8 bytes[REC_MAX_HEADER];
    long start = ftell(r->file);
    size_t got = fread(bytes, 1, sizeof bytes, r->file);
    recBytes_t b{bytes, got};
    if (!REC_GetHeader(r, &b, setup))
        return 0;
    return fseek(r->file, start + static_cast<long>(got - b.left), SEEK_SET) == 0 ||
           REC_Fail(r, "the recording cannot be read back");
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

static recResult_t REC_Damaged(recReader_t *r, const char *what)
{
    snprintf(r->error, sizeof r->error, "the recording is damaged at frame %u (%s)", r->frames, what);
    return REC_BAD;
}

static recResult_t REC_ReadEnd(recReader_t *r)
{
    Uint8 count[4], extra;
    if (!REC_Read(r, count, sizeof count))
        return REC_CUT;
    recBytes_t b{count, sizeof count};
    Uint32 frames;
    b.U32(&frames);
    if (frames != r->frames)
        return REC_Damaged(r, "the end mark counts another number of frames");
    if (REC_Read(r, &extra, 1))
        return REC_Damaged(r, "data after the end mark");
    return REC_END;
}

recResult_t REC_ReadFrame(recReader_t *r, frameInput_t *in, Uint64 *checksum)
{
    Uint8 tag, length[2];
    if (!r->file || !REC_Read(r, &tag, 1))
        return REC_CUT;
    if (tag == REC_TAG_END)
        return REC_ReadEnd(r);
    if (tag != REC_TAG_FRAME)
        return REC_Damaged(r, "unknown record");
    if (!REC_Read(r, length, sizeof length))
        return REC_CUT;
    size_t n = static_cast<size_t>(length[0] | length[1] << 8);
    if (n > REC_MAX_BYTES)
        return REC_Damaged(r, "a frame longer than any frame can be");
    Uint8 body[REC_MAX_BYTES];
    if (!REC_Read(r, body, n))
        return REC_CUT;

    recBytes_t b{body, n};
    for (playerInput_t &p : in->players) {
        if (!REC_GetPlayer(&b, &p))
            return REC_Damaged(r, "counts or values out of range");
    }
    for (playerInput_t &p : in->players) {
        if (!REC_GetLines(&b, &p))
            return REC_Damaged(r, "console lines");
    }
    if (!b.U64(checksum) || b.left != 0)
        return REC_Damaged(r, "the frame's length");
    r->frames++;
    return REC_FRAME;
}
