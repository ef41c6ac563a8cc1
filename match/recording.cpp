// Recordings of deterministic matches: a header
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
// Writing recordings
// ===========================================================================

static const char REC_MAGIC[8] = {'H', 'A', 'R', 'K', 'W', 'R', 'E', 'C'};
// Each record after the header opens with one tag byte, and REC_ReadFrame chooses by it how to
// read on.
static constexpr Uint8 REC_TAG_FRAME = 'F';
static constexpr Uint8 REC_TAG_END = 'E';
// Both limits hold for writing and reading alike. Readers keep one byte more than the limit for
// the terminating zero.
static constexpr int REC_MAX_VERSION_LEN = 15;
static constexpr int REC_MAX_NAME_LEN = 32;

// A buffer marked full is not written at all, so an incomplete record never reaches the file. The
// flush hands the bytes to the system after each record; they no longer sit in stdio's buffer if
// the program dies.
static int REC_Flush(recWriter_t *w, const byteBuffer_t &buf)
{
    return !buf.full && fwrite(buf.bytes, 1, buf.used, w->file) == buf.used && fflush(w->file) == 0;
}

// A recording never writes over a file: one that is there already is
// refused, whatever it holds. A device (/dev/null) is written to as it is.
static void REC_ExistsError(const char *path, char *error, size_t len)
{
    snprintf(error, len, "%s exists already; a recording never writes over a file", path);
}

// An early answer for the caller only. Any failure of stat also counts as new, and the binding
// decision falls later, in REC_OpenNew.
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
    // O_EXCL makes the test for an existing file and its creation one step. O_NOCTTY keeps a
    // terminal given as the path from becoming the controlling one.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Without O_CREAT and O_TRUNC this second open leaves an existing file's contents alone
        // until fstat has told whether it is a regular file.
        fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISREG(st.st_mode))) {
            close(fd);
            // Set after close, which may change errno; REC_Create picks its message by this value.
            errno = EEXIST;
            return nullptr;
        }
    }
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f && fd >= 0)
        close(fd);
    return f;
}

// Returns 1 with the header already flushed. On failure w->file is nullptr, which makes later
// calls of REC_WriteFrame and REC_Finish return 0.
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
    // The order of these fields is the format: REC_GetHeader takes them in the same order, so a
    // change here needs the same change there.
    byteBuffer_t buf{};
    BYTES_Put(&buf, REC_MAGIC, sizeof REC_MAGIC);
    BYTES_PutU16(&buf, REC_FORMAT_VERSION);
    BYTES_PutText8(&buf, GAME_VERSION, REC_MAX_VERSION_LEN);
    BYTES_PutU64(&buf, setup->seed);
    BYTES_PutU32(&buf, setup->tickBase);
    BYTES_PutU8(&buf, MATCH_NUM_CVARS);
    for (int i = 0; i < MATCH_NUM_CVARS; i++) {
        BYTES_PutText8(&buf, matchCvars[i]->name, REC_MAX_NAME_LEN);
        // A negative value survives the casts: -1 is stored as 0xffffffff, and REC_GetCvars casts
        // it back to -1.
        BYTES_PutU32(&buf, static_cast<Uint32>(setup->cvarValues[i]));
    }
    MATCH_PutGeometry(&buf, &setup->geometry);
    if (!REC_Flush(w, buf)) {
        snprintf(error, len, "cannot write %s: %s", path, strerror(errno));
        fclose(w->file);
        w->file = nullptr;
        return 0;
    }
    return 1;
}

// The body holds both players' input, then both players' console lines, then the checksum.
// REC_ReadFrame relies on this order.
int REC_WriteFrame(recWriter_t *w, const frameInput_t *in, Uint64 checksum)
{
    if (!w->file)
        return 0;
    // The tag, the body's length (filled in once the body is put together)
    // and the body.
    byteBuffer_t buf{};
    BYTES_PutU8(&buf, REC_TAG_FRAME);
    BYTES_PutU16(&buf, 0);
    size_t bodyStart = buf.used;
    for (const playerInput_t &p : in->players)
        MATCH_PutInput(&buf, &p);
    for (const playerInput_t &p : in->players)
        MATCH_PutLines(&buf, &p);
    BYTES_PutU64(&buf, checksum);
    size_t bodyLength = buf.used - bodyStart;
    // Low byte first, over the two zeros put after the tag at index 0. A body of 300 bytes gives
    // 44 and 1, which the reader joins as 44 + 1 * 256 = 300.
    buf.bytes[1] = static_cast<Uint8>(bodyLength);
    buf.bytes[2] = static_cast<Uint8>(bodyLength >> 8);
    if (!REC_Flush(w, buf))
        return 0;
    // Counted only once flushed, since REC_Finish writes this number into the end mark and the
    // reader compares it with its own count.
    w->frames++;
    return 1;
}

int REC_Finish(recWriter_t *w)
{
    if (!w->file)
        return 0;
    byteBuffer_t buf{};
    BYTES_PutU8(&buf, REC_TAG_END);
    BYTES_PutU32(&buf, w->frames);
    int ok = REC_Flush(w, buf);
    // fclose stands first in the condition so that the file is closed even when writing the end
    // mark failed.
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
    // A read error gives 0 as well, so callers treat it like a file that ends early.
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

// Values are stored by position, so the count and every name must match matchCvars in the same
// order.
static int REC_GetCvars(recReader_t *r, byteReader_t *b, matchSetup_t *setup)
{
    Uint8 count;
    if (!BYTES_GetU8(b, &count))
        return REC_Fail(r, "the recording ends inside its header");
    if (count != MATCH_NUM_CVARS)
        return REC_Fail(r, "the recording's header is damaged (console variables)");
    for (int i = 0; i < MATCH_NUM_CVARS; i++) {
        char name[REC_MAX_NAME_LEN + 1];
        bool tooLong = false;
        Uint32 value;
        if (!BYTES_GetText8(b, name, REC_MAX_NAME_LEN, &tooLong) && !tooLong)
            return REC_Fail(r, "the recording ends inside its header");
        // A name that is too long skips reading the value and falls through to the damage message
        // below; only missing bytes are reported as a file that ends early.
        if (!tooLong && !BYTES_GetU32(b, &value))
            return REC_Fail(r, "the recording ends inside its header");
        if (tooLong || strcmp(name, matchCvars[i]->name) != 0)
            return REC_Fail(r, "the recording's header is damaged (console variables)");
        setup->cvarValues[i] = static_cast<int>(value);
    }
    return 1;
}

static int REC_GetHeader(recReader_t *r, byteReader_t *b, matchSetup_t *setup)
{
    char magic[sizeof REC_MAGIC];
    if (!BYTES_Take(b, magic, sizeof magic) || memcmp(magic, REC_MAGIC, sizeof magic) != 0)
        return REC_Fail(r, "not a Harkwin recording");
    Uint16 format;
    char version[REC_MAX_VERSION_LEN + 1];
    bool tooLong = false;
    if (!BYTES_GetU16(b, &format) || (!BYTES_GetText8(b, version, REC_MAX_VERSION_LEN, &tooLong) && !tooLong))
        return REC_Fail(r, "the recording ends inside its header");
    // Tested before tooLong, so a newer format is reported as such even if its version text
    // exceeds this reader's limit.
    if (format > REC_FORMAT_VERSION) {
        snprintf(r->error, sizeof r->error, "the recording was made by a newer Harkwin (format %u; this one reads %d)",
                 format, REC_FORMAT_VERSION);
        return 0;
    }
    if (format < 1 || tooLong)
        return REC_Fail(r, "the recording's header is damaged (version)");
    // The version text must match exactly; an equal format number is not enough.
    if (strcmp(version, GAME_VERSION) != 0) {
        snprintf(r->error, sizeof r->error, "the recording was made by Harkwin %s; this is Harkwin %s", version,
                 GAME_VERSION);
        return 0;
    }
    if (!BYTES_GetU64(b, &setup->seed) || !BYTES_GetU32(b, &setup->tickBase))
        return REC_Fail(r, "the recording ends inside its header");
    if (!REC_GetCvars(r, b, setup))
        return 0;
    if (!MATCH_GetGeometry(b, &setup->geometry))
        return REC_Fail(r, "the recording ends inside its header");
    return 1;
}

// Reads the header and leaves the file just after it.
static int REC_ReadHeader(recReader_t *r, matchSetup_t *setup)
{
    Uint8 bytes[REC_MAX_HEADER];
    long start = ftell(r->file);
    size_t got = fread(bytes, 1, sizeof bytes, r->file);
    byteReader_t b{bytes, got};
    if (!REC_GetHeader(r, &b, setup))
        return 0;
    // The read above usually runs on into the frames, so the file goes back to the first byte not
    // taken. With start 0, 200 bytes got and 60 left, that is byte 140. A stream that cannot seek
    // is refused here.
    return fseek(r->file, start + static_cast<long>(got - b.left), SEEK_SET) == 0 ||
           REC_Fail(r, "the recording cannot be read back");
}

// Takes over `file`: on failure it is closed here, while r->error keeps the reason. `setup` may
// then be partly filled.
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
        // Makes REC_Close and REC_ReadFrame harmless on a reader whose file did not open.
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

// r->frames counts the whole frames read so far, so frames are numbered from 0 in the message:
// after three good ones the next is frame 3.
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
    byteReader_t b{count, sizeof count};
    Uint32 frames;
    BYTES_GetU32(&b, &frames);
    if (frames != r->frames)
        return REC_Damaged(r, "the end mark counts another number of frames");
    // This read has to fail: the end mark must be the last thing in the file.
    if (REC_Read(r, &extra, 1))
        return REC_Damaged(r, "data after the end mark");
    return REC_END;
}

// REC_CUT means the file stopped before a record was complete, REC_BAD that the bytes present
// contradict the format. `in` and `checksum` hold a usable frame only with REC_FRAME, as they may
// be partly overwritten otherwise.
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
    // Two bytes can name up to 65535, so the length is checked before it is used to fill the fixed
    // array below.
    if (n > BYTES_MAX)
        return REC_Damaged(r, "a frame longer than any frame can be");
    Uint8 body[BYTES_MAX];
    if (!REC_Read(r, body, n))
        return REC_CUT;

    byteReader_t b{body, n};
    for (playerInput_t &p : in->players) {
        if (!MATCH_GetInput(&b, &p))
            return REC_Damaged(r, "counts or values out of range");
    }
    for (playerInput_t &p : in->players) {
        if (!MATCH_GetLines(&b, &p))
            return REC_Damaged(r, "console lines");
    }
    // The body must be used up exactly; bytes left over mean that the length and the contents
    // disagree.
    if (!BYTES_GetU64(&b, checksum) || b.left != 0)
        return REC_Damaged(r, "the frame's length");
    r->frames++;
    return REC_FRAME;
}
