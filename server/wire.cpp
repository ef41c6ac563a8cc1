// The meeting server's wire format (see wire.h). Each field has one walker
// that writes it (io.out) or reads and checks it (io.in): a message's
// layout is written down once, in WIRE_Body.
#include "wire.h"

#include <cstring>

// Turns messages into datagram bytes and back, and match codes into typed text and back.
// WIRE_Encode and WIRE_Decode each set up a wireIo_t and hand it to WIRE_Message, which walks the
// header and then the body its type selects. The field walkers share that cursor, and a failure
// sets its bad flag, which stays set: later walkers then move no bytes, and the caller looks at
// the flag once at the end. The code and refusal texts at the bottom don't use the cursor.
const char WIRE_ALPHABET[33] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

static const uint8_t MAGIC[4] = {'H', 'K', 'M', 'S'};

// Exactly one of in and out is set, and that choice is the direction of the walk. at never passes
// len, and bad is never cleared once set.
struct wireIo_t {
    const uint8_t *in;  // reading, or nullptr
    uint8_t *out;       // writing, or nullptr
    size_t len;         // of what is read, or room to write in
    size_t at;
    bool bad;  // a field out of bounds, or no room
};

static void WIRE_Raw(wireIo_t *io, uint8_t *bytes, size_t n)
{
    // Since at <= len, the subtraction cannot wrap; writing this as at + n > len could overflow
    // for a large n.
    if (io->bad || n > io->len - io->at) {
        io->bad = true;
        return;
    }
    if (io->in)
        memcpy(bytes, io->in + io->at, n);
    else if (io->out)
        memcpy(io->out + io->at, bytes, n);
    io->at += n;
}

// A big-endian number of `n` bytes.
static void WIRE_Number(wireIo_t *io, uint64_t *v, size_t n)
{
    uint8_t b[8];
    // Most significant byte first: with n = 2, 0x1234 becomes 0x12, 0x34. When reading, WIRE_Raw
    // overwrites these bytes; if it fails, *v keeps its old value.
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(*v >> (8 * (n - 1 - i)));
    WIRE_Raw(io, b, n);
    if (io->bad || !io->in)
        return;
    *v = 0;
    for (size_t i = 0; i < n; i++)
        *v = (*v << 8) | b[i];
}

// A number of `n` bytes from `least` to `most`, either way.
template <typename T>
static void WIRE_Bounded(wireIo_t *io, T *v, size_t n, uint64_t least, uint64_t most)
{
    // A negative int turns into a huge number here, so it fails the upper bound instead of
    // slipping under it.
    uint64_t wide = static_cast<uint64_t>(*v);
    // Writing checks before any byte goes out; reading can only check afterwards, below, and
    // leaves *v alone when the number is out of range.
    if (!io->in && (wide < least || wide > most))
        io->bad = true;
    WIRE_Number(io, &wide, n);
    if (io->bad || !io->in)
        return;
    if (wide < least || wide > most)
        io->bad = true;
    else
        *v = static_cast<T>(wide);
}

// The characters ICE allows in its credentials and foundations.
static bool WIRE_IceChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Visible ASCII without spaces: TURN's addresses, user names, passwords.
static bool WIRE_PlainChar(char c)
{
    return c > ' ' && c <= '~';
}

// A text of `least` to `most` characters of one kind, its length first.
static void WIRE_Text(wireIo_t *io, char *text, size_t least, size_t most, bool (*allowed)(char))
{
    // Looking one character past `most` makes an overlong or unterminated text count as most + 1,
    // which the bound then rejects, without reading beyond the field's array.
    uint64_t n = io->in ? 0 : strnlen(text, most + 1);
    WIRE_Bounded(io, &n, 1, least, most);
    // Must hold most + 1 bytes, because the copy below runs even after the length was rejected.
    // The length travels in one byte, so `most` may not exceed 255.
    char buf[256];
    if (!io->in)
        memcpy(buf, text, n);
    WIRE_Raw(io, reinterpret_cast<uint8_t *>(buf), n);
    for (size_t i = 0; i < n && !io->bad; i++) {
        if (!allowed(buf[i]))
            io->bad = true;
    }
    // The caller's text changes only once every character has passed; it needs room for n + 1
    // bytes.
    if (io->in && !io->bad) {
        memcpy(text, buf, n);
        text[n] = 0;
    }
}

static void WIRE_Cookie(wireIo_t *io, wireCookie_t *c)
{
    WIRE_Bounded(io, &c->minute, 4, 0, 0xffffffffu);
    WIRE_Raw(io, c->mac, sizeof c->mac);
}

static void WIRE_Code(wireIo_t *io, uint64_t *code)
{
    // Five bytes hold exactly 40 bits, so the limit matters when writing: a larger code would
    // otherwise lose its top bits silently.
    WIRE_Bounded(io, code, 5, 0, (1ULL << WIRE_CODE_BITS) - 1);
}

static void WIRE_Token(wireIo_t *io, uint8_t *token)
{
    WIRE_Raw(io, token, WIRE_TOKEN);
}

static void WIRE_Turn(wireIo_t *io, wireTurn_t *t)
{
    WIRE_Text(io, t->address, 1, WIRE_MAX_TURN_TEXT, WIRE_PlainChar);
    WIRE_Text(io, t->username, 1, WIRE_MAX_TURN_TEXT, WIRE_PlainChar);
    WIRE_Text(io, t->password, 1, WIRE_MAX_TURN_TEXT, WIRE_PlainChar);
}

static void WIRE_Candidate(wireIo_t *io, wireCandidate_t *c)
{
    WIRE_Bounded(io, &c->kind, 1, 0, WIRE_KIND_END - 1);
    WIRE_Bounded(io, &c->address, 4, 1, 0xfffffffeu);  // neither 0.0.0.0 nor broadcast
    WIRE_Bounded(io, &c->port, 2, 1, 65535);
    WIRE_Bounded(io, &c->priority, 4, 1, 0xffffffffu);
    WIRE_Text(io, c->foundation, 1, WIRE_MAX_FOUNDATION, WIRE_IceChar);
}

static void WIRE_Ice(wireIo_t *io, wireIce_t *ice)
{
    WIRE_Text(io, ice->ufrag, 4, WIRE_MAX_UFRAG, WIRE_IceChar);
    WIRE_Text(io, ice->pwd, WIRE_MIN_PWD, WIRE_MAX_PWD, WIRE_IceChar);
    // The count is bounded before the loop uses it, so a received count cannot lead past the
    // candidates array.
    WIRE_Bounded(io, &ice->count, 1, 1, WIRE_MAX_CANDIDATES);
    for (int i = 0; i < ice->count && !io->bad; i++)
        WIRE_Candidate(io, &ice->candidates[i]);
}

// HELLO's padding: zeros, so that it carries nothing.
static void WIRE_Padding(wireIo_t *io)
{
    // 64 - 10 = 54 bytes. Reading replaces the zeros with what arrived, so the loop below tests
    // the sender's bytes.
    uint8_t zeros[WIRE_HELLO_SIZE - WIRE_HEADER] = {};
    WIRE_Raw(io, zeros, sizeof zeros);
    for (uint8_t z : zeros) {
        if (z)
            io->bad = true;
    }
}

static void WIRE_Body(wireIo_t *io, wireMsg_t *m)
{
    switch (m->type) {
    case WIRE_HELLO:
        WIRE_Padding(io);
        break;
    case WIRE_COOKIE:
    case WIRE_REGISTER:
        WIRE_Cookie(io, &m->cookie);
        break;
    case WIRE_REGISTERED:
        WIRE_Code(io, &m->code);
        WIRE_Token(io, m->token);
        WIRE_Turn(io, &m->turn);
        break;
    case WIRE_OFFER:
    case WIRE_ANSWER:
        WIRE_Code(io, &m->code);
        WIRE_Token(io, m->token);
        WIRE_Ice(io, &m->ice);
        break;
    case WIRE_JOIN:
        WIRE_Cookie(io, &m->cookie);
        WIRE_Code(io, &m->code);
        break;
    case WIRE_JOINED:
        WIRE_Token(io, m->token);
        WIRE_Turn(io, &m->turn);
        WIRE_Ice(io, &m->ice);
        break;
    case WIRE_POLL:
        WIRE_Code(io, &m->code);
        WIRE_Token(io, m->token);
        break;
    case WIRE_PEER:
        WIRE_Ice(io, &m->ice);
        break;
    case WIRE_REFUSED:
        WIRE_Bounded(io, &m->reason, 1, 1, WIRE_REASON_END - 1);
        break;
    default:  // WAITING, OK: no body
        break;
    }
}

static void WIRE_Message(wireIo_t *io, wireMsg_t *m)
{
    uint8_t magic[4];
    // When writing, this copy is what gets sent; when reading, it is overwritten and then
    // compared.
    memcpy(magic, MAGIC, sizeof magic);
    WIRE_Raw(io, magic, sizeof magic);
    if (memcmp(magic, MAGIC, sizeof magic) != 0)
        io->bad = true;
    uint8_t version = WIRE_VERSION;
    WIRE_Bounded(io, &version, 1, WIRE_VERSION, WIRE_VERSION);
    // The type must be settled before WIRE_Body, which picks the layout by it.
    WIRE_Bounded(io, &m->type, 1, 1, WIRE_TYPE_END - 1);
    WIRE_Bounded(io, &m->seq, 4, 0, 0xffffffffu);
    if (!io->bad)
        WIRE_Body(io, m);
}

size_t WIRE_Encode(const wireMsg_t *m, uint8_t *out, size_t cap)
{
    wireMsg_t copy = *m;  // the walk takes the fields by pointer, and reads them only
    // The cap keeps a message within WIRE_MAX_DATAGRAM even if the caller offers more room. After
    // a failure `out` may already hold part of a message, so only the returned size counts.
    wireIo_t io{nullptr, out, cap < WIRE_MAX_DATAGRAM ? cap : WIRE_MAX_DATAGRAM, 0, false};
    WIRE_Message(&io, &copy);
    return io.bad ? 0 : io.at;
}

bool WIRE_Decode(const uint8_t *in, size_t len, wireMsg_t *m)
{
    // Fields the type doesn't carry read as zero. On failure `m` may be partly filled and must not
    // be used.
    memset(m, 0, sizeof *m);
    wireIo_t io{in, nullptr, len, 0, false};
    WIRE_Message(&io, m);
    return !io.bad && io.at == len;
}

// ===========================================================================
// Codes
// ===========================================================================

void WIRE_FormatCode(uint64_t code, char out[WIRE_CODE_TEXT])
{
    int at = 0;
    for (int i = 0; i < 8; i++) {
        if (i == 4)
            out[at++] = '+';
        // Five bits per letter, highest first: shifts run from 35 down to 0. Code 33 is 1 * 32 +
        // 1, so it gives "2222+2233".
        out[at++] = WIRE_ALPHABET[(code >> (5 * (7 - i))) & 31];
    }
    out[at] = 0;
}

bool WIRE_ParseCode(const char *text, uint64_t *code)
{
    // The length is tested first, so text[4] and the nine characters read below exist.
    if (strlen(text) != WIRE_CODE_TEXT - 1 || text[4] != '+')
        return false;
    uint64_t v = 0;
    for (int i = 0; i < 9; i++) {
        if (i == 4)
            continue;
        char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        // strchr also finds the terminating zero, which would count as a 33rd letter; hence the
        // test of c.
        const char *at = c ? strchr(WIRE_ALPHABET, c) : nullptr;
        if (!at)
            return false;
        // The reverse of WIRE_FormatCode: "2222+2233" ends with 1, then 1 * 32 + 1 = 33. *code is
        // set only after all eight letters are accepted.
        v = (v << 5) | static_cast<uint64_t>(at - WIRE_ALPHABET);
    }
    *code = v;
    return true;
}

const char *WIRE_ReasonText(uint8_t reason)
{
    switch (reason) {
    case WIRE_NO_SUCH_CODE:
        return "no match waits under that code (it may be mistyped, used or expired)";
    case WIRE_FULL:
        return "the meeting server is full; try again in a minute";
    case WIRE_SLOW_DOWN:
        return "the meeting server asks this address to slow down; try again in a minute";
    case WIRE_BAD_COOKIE:
        return "the meeting server did not recognise this computer's address";
    case WIRE_NOT_YOURS:
        return "the meeting server refused this match's token";
    // Also catches 0 and values outside wireReason_t, so the result is never null.
    default:
        return "the meeting server refused";
    }
}
