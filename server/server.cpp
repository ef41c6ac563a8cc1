// The meeting server's work (see server.h).
#include "server.h"

#include <nettle/base64.h>
#include <nettle/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static constexpr uint64_t COOKIE_MINUTE_MS = 60000;
static constexpr size_t PASSWORD_CHARS = BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE);
static constexpr uint64_t JOINED_MS = 60000;  // a used code stays this long, for the answers' resends
static constexpr uint32_t RATE_SLOTS = 1u << 16;
static constexpr uint32_t MOST_WAITING_PER_ADDRESS = 32;  // a provider's shared address holds several players

enum srvStage_t : uint8_t {
    STAGE_REGISTERED,  // its code is given out, the host's ICE not yet in
    STAGE_OFFERED,     // waits for the other player
    STAGE_JOINED,      // the code is used; the other player's ICE not yet in
    STAGE_ANSWERED,    // the host may take the other player's ICE
};

struct srvMatch_t {
    bool active;
    uint8_t stage;
    uint64_t code;
    int32_t next;      // the next match in the code's bucket, or -1
    uint64_t sinceMs;  // registered, or joined
    srvAddress_t host, joiner;
    uint8_t hostToken[WIRE_TOKEN], joinToken[WIRE_TOKEN];
    wireTurn_t turn;
    wireIce_t offer, answer;
};

// What one address may still do: a bucket of requests, one of wrong codes.
struct srvRate_t {
    uint32_t ip;
    bool used;
    uint32_t waiting;  // its matches waiting
    double requests, wrongCodes;
    uint64_t lastMs;
};

struct srvServer_t {
    srvConfig_t config;
    uint8_t key[32];
    uint64_t drawn;  // random blocks drawn so far
    srvMatch_t *matches;
    int32_t *freeList;
    uint32_t numFree;
    int32_t *buckets;
    uint32_t bucketMask;
    srvRate_t *rates;
    uint32_t waiting;
    srvCounters_t counters;
};

// ===========================================================================
// Keyed hashes: cookies, codes and tokens
// ===========================================================================

// HMAC-SHA256 under the server's key over a label and some bytes.
static void SRV_Mac(const srvServer_t *s, char label, const uint8_t *bytes, size_t len, uint8_t digest[32])
{
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, sizeof s->key, s->key);
    uint8_t l = static_cast<uint8_t>(label);
    hmac_sha256_update(&ctx, 1, &l);
    hmac_sha256_update(&ctx, len, bytes);
    hmac_sha256_digest(&ctx, 32, digest);
}

// Random bytes: the key's hash of a counter, unpredictable without the key
// (which the caller draws from the system), the same for the same key.
static void SRV_Random(srvServer_t *s, uint8_t *out, size_t n)
{
    while (n > 0) {
        uint8_t counter[8], block[32];
        for (int i = 0; i < 8; i++)
            counter[i] = static_cast<uint8_t>(s->drawn >> (8 * i));
        s->drawn++;
        SRV_Mac(s, 'R', counter, sizeof counter, block);
        size_t take = n < sizeof block ? n : sizeof block;
        memcpy(out, block, take);
        out += take;
        n -= take;
    }
}

static void SRV_CookieMac(const srvServer_t *s, srvAddress_t a, uint32_t minute, uint8_t mac[WIRE_MAC])
{
    uint8_t bytes[10] = {static_cast<uint8_t>(a.ip >> 24),   static_cast<uint8_t>(a.ip >> 16),
                         static_cast<uint8_t>(a.ip >> 8),    static_cast<uint8_t>(a.ip),
                         static_cast<uint8_t>(a.port >> 8),  static_cast<uint8_t>(a.port),
                         static_cast<uint8_t>(minute >> 24), static_cast<uint8_t>(minute >> 16),
                         static_cast<uint8_t>(minute >> 8),  static_cast<uint8_t>(minute)};
    uint8_t digest[32];
    SRV_Mac(s, 'C', bytes, sizeof bytes, digest);
    memcpy(mac, digest, WIRE_MAC);
}

// A cookie of this minute or the one before, made for this address.
static bool SRV_CookieGood(const srvServer_t *s, srvAddress_t a, const wireCookie_t *c, uint64_t nowMs)
{
    uint32_t minute = static_cast<uint32_t>(nowMs / COOKIE_MINUTE_MS);
    if (c->minute != minute && c->minute + 1 != minute)
        return false;
    uint8_t mac[WIRE_MAC];
    SRV_CookieMac(s, a, c->minute, mac);
    uint8_t differ = 0;
    for (size_t i = 0; i < WIRE_MAC; i++)
        differ |= static_cast<uint8_t>(mac[i] ^ c->mac[i]);
    return differ == 0;
}

static bool SRV_SameToken(const uint8_t *a, const uint8_t *b)
{
    uint8_t differ = 0;
    for (size_t i = 0; i < WIRE_TOKEN; i++)
        differ |= static_cast<uint8_t>(a[i] ^ b[i]);
    return differ == 0;
}

bool SRV_TurnCredentials(const uint8_t *secret, size_t secretLen, uint64_t expiry, const char *tag, char *username,
                         size_t usernameLen, char *password, size_t passwordLen)
{
    int n = snprintf(username, usernameLen, "%llu:%s", static_cast<unsigned long long>(expiry), tag);
    if (n < 0 || static_cast<size_t>(n) >= usernameLen || passwordLen < PASSWORD_CHARS + 1)
        return false;
    hmac_sha1_ctx ctx;
    hmac_sha1_set_key(&ctx, secretLen, secret);
    hmac_sha1_update(&ctx, static_cast<size_t>(n), reinterpret_cast<const uint8_t *>(username));
    uint8_t digest[SHA1_DIGEST_SIZE];
    hmac_sha1_digest(&ctx, sizeof digest, digest);
    base64_encode_raw(password, sizeof digest, digest);
    password[PASSWORD_CHARS] = 0;
    return true;
}

// ===========================================================================
// Addresses and their limits
// ===========================================================================

// The address's slot: a keyed mix, so that nobody picks addresses that
// share one.
static srvRate_t *SRV_Slot(srvServer_t *s, uint32_t ip)
{
    uint32_t mixKey = static_cast<uint32_t>(s->key[0]) | static_cast<uint32_t>(s->key[1]) << 8 |
                      static_cast<uint32_t>(s->key[2]) << 16 | static_cast<uint32_t>(s->key[3]) << 24;
    return &s->rates[(((ip ^ mixKey) * 2654435761u) >> 16) & (RATE_SLOTS - 1)];
}

// The address's limits, refilled for the time since it was last heard; a
// slot another address held is taken over.
static srvRate_t *SRV_Rate(srvServer_t *s, uint32_t ip, uint64_t nowMs)
{
    srvRate_t *r = SRV_Slot(s, ip);
    double burst = 2 * s->config.requestsPerSecond;
    if (!r->used || r->ip != ip)
        *r = srvRate_t{ip, true, 0, burst, SRV_WRONG_CODE_BURST, nowMs};
    double seconds = nowMs > r->lastMs ? static_cast<double>(nowMs - r->lastMs) / 1000.0 : 0;
    r->lastMs = nowMs;
    r->requests += seconds * s->config.requestsPerSecond;
    if (r->requests > burst)
        r->requests = burst;
    r->wrongCodes += seconds * s->config.wrongCodesPerMinute / 60.0;
    if (r->wrongCodes > SRV_WRONG_CODE_BURST)
        r->wrongCodes = SRV_WRONG_CODE_BURST;
    return r;
}

// ===========================================================================
// Matches
// ===========================================================================

static srvMatch_t *SRV_Find(srvServer_t *s, uint64_t code)
{
    for (int32_t i = s->buckets[code & s->bucketMask]; i >= 0; i = s->matches[i].next) {
        if (s->matches[i].code == code)
            return &s->matches[i];
    }
    return nullptr;
}

// The match no longer waits: it was joined, or it goes.
static void SRV_StopWaiting(srvServer_t *s, const srvMatch_t *m)
{
    s->waiting--;
    srvRate_t *r = SRV_Slot(s, m->host.ip);
    if (r->used && r->ip == m->host.ip && r->waiting > 0)
        r->waiting--;
}

static void SRV_Free(srvServer_t *s, srvMatch_t *m)
{
    int32_t index = static_cast<int32_t>(m - s->matches);
    int32_t *link = &s->buckets[m->code & s->bucketMask];
    while (*link != index)
        link = &s->matches[*link].next;
    *link = m->next;
    if (m->stage <= STAGE_OFFERED)
        SRV_StopWaiting(s, m);
    m->active = false;
    s->freeList[s->numFree++] = index;
}

void SRV_Defaults(srvConfig_t *c)
{
    *c = srvConfig_t{};
    c->maxMatches = 16384;
    c->codeSeconds = 600;
    c->turnSeconds = 24 * 3600;
    c->requestsPerSecond = 20;
    c->wrongCodesPerMinute = 6;
}

srvServer_t *SRV_Create(const srvConfig_t *config, const uint8_t key[32])
{
    if (config->maxMatches == 0 || config->maxMatches > SRV_MOST_MATCHES)
        return nullptr;
    srvServer_t *s = static_cast<srvServer_t *>(calloc(1, sizeof(srvServer_t)));
    if (!s)
        return nullptr;
    s->config = *config;
    memcpy(s->key, key, sizeof s->key);
    uint32_t buckets = 1;
    while (buckets < 2 * config->maxMatches)
        buckets <<= 1;
    s->bucketMask = buckets - 1;
    s->matches = static_cast<srvMatch_t *>(calloc(config->maxMatches, sizeof(srvMatch_t)));
    s->freeList = static_cast<int32_t *>(calloc(config->maxMatches, sizeof(int32_t)));
    s->buckets = static_cast<int32_t *>(malloc(buckets * sizeof(int32_t)));
    s->rates = static_cast<srvRate_t *>(calloc(RATE_SLOTS, sizeof(srvRate_t)));
    if (!s->matches || !s->freeList || !s->buckets || !s->rates) {
        SRV_Destroy(s);
        return nullptr;
    }
    for (uint32_t i = 0; i < buckets; i++)
        s->buckets[i] = -1;
    for (uint32_t i = 0; i < config->maxMatches; i++)
        s->freeList[s->numFree++] = static_cast<int32_t>(config->maxMatches - 1 - i);
    return s;
}

void SRV_Destroy(srvServer_t *s)
{
    if (!s)
        return;
    free(s->matches);
    free(s->freeList);
    free(s->buckets);
    free(s->rates);
    free(s);
}

void SRV_Expire(srvServer_t *s, uint64_t nowMs)
{
    for (uint32_t i = 0; i < s->config.maxMatches; i++) {
        srvMatch_t *m = &s->matches[i];
        uint64_t lasts = m->stage <= STAGE_OFFERED ? s->config.codeSeconds * 1000ULL : JOINED_MS;
        if (m->active && nowMs - m->sinceMs >= lasts) {
            SRV_Free(s, m);
            s->counters.expired++;
        }
    }
}

uint32_t SRV_Waiting(const srvServer_t *s)
{
    return s->waiting;
}

const srvCounters_t *SRV_Counters(const srvServer_t *s)
{
    return &s->counters;
}

size_t SRV_Footprint(const srvServer_t *s)
{
    return sizeof *s + s->config.maxMatches * (sizeof(srvMatch_t) + sizeof(int32_t)) +
           (s->bucketMask + 1) * sizeof(int32_t) + RATE_SLOTS * sizeof(srvRate_t);
}

// ===========================================================================
// Requests
// ===========================================================================

// One request as it is handled: who sent it, what, and the answer.
struct srvRequest_t {
    uint64_t nowMs, wallSeconds;
    srvAddress_t from;
    const wireMsg_t *in;
    wireMsg_t out;
    bool proven;  // the sender showed that it receives at its address
};

static void SRV_Refuse(srvRequest_t *q, uint8_t reason)
{
    q->out.type = WIRE_REFUSED;
    q->out.reason = reason;
}

static bool SRV_SameAddress(srvAddress_t a, srvAddress_t b)
{
    return a.ip == b.ip && a.port == b.port;
}

static void SRV_Hello(srvServer_t *s, srvRequest_t *q)
{
    q->out.type = WIRE_COOKIE;
    q->out.cookie.minute = static_cast<uint32_t>(q->nowMs / COOKIE_MINUTE_MS);
    SRV_CookieMac(s, q->from, q->out.cookie.minute, q->out.cookie.mac);
}

// The TURN credentials of a match: its own user name, ending with the
// match's tag, for as long as the server's configuration says.
static void SRV_GiveTurn(srvServer_t *s, srvRequest_t *q, srvMatch_t *m)
{
    uint8_t tag[4];
    SRV_Random(s, tag, sizeof tag);
    char tagText[16];
    snprintf(tagText, sizeof tagText, "hw%02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3]);
    snprintf(m->turn.address, sizeof m->turn.address, "%s", s->config.turnAddress);
    SRV_TurnCredentials(s->config.turnSecret, s->config.turnSecretLen, q->wallSeconds + s->config.turnSeconds, tagText,
                        m->turn.username, sizeof m->turn.username, m->turn.password, sizeof m->turn.password);
    q->out.turn = m->turn;
}

static void SRV_Register(srvServer_t *s, srvRequest_t *q, srvRate_t *rate)
{
    if (s->numFree == 0 || rate->waiting >= MOST_WAITING_PER_ADDRESS) {
        SRV_Expire(s, q->nowMs);
        if (s->numFree == 0 || rate->waiting >= MOST_WAITING_PER_ADDRESS)
            return SRV_Refuse(q, WIRE_FULL);
    }
    uint64_t code;
    do {
        uint8_t bytes[5];
        SRV_Random(s, bytes, sizeof bytes);
        code = 0;
        for (uint8_t b : bytes)
            code = (code << 8) | b;
    } while (SRV_Find(s, code));
    int32_t index = s->freeList[--s->numFree];
    srvMatch_t *m = &s->matches[index];
    memset(m, 0, sizeof *m);
    m->active = true;
    m->stage = STAGE_REGISTERED;
    m->code = code;
    m->sinceMs = q->nowMs;
    m->host = q->from;
    SRV_Random(s, m->hostToken, sizeof m->hostToken);
    m->next = s->buckets[code & s->bucketMask];
    s->buckets[code & s->bucketMask] = index;
    s->waiting++;
    rate->waiting++;
    s->counters.registered++;

    q->out.type = WIRE_REGISTERED;
    q->out.code = code;
    memcpy(q->out.token, m->hostToken, WIRE_TOKEN);
    SRV_GiveTurn(s, q, m);
}

// A joining player's try at a code: a wrong one costs the address one of
// its few guesses.
static void SRV_Join(srvServer_t *s, srvRequest_t *q, srvRate_t *rate)
{
    srvMatch_t *m = SRV_Find(s, q->in->code);
    if (m && m->stage >= STAGE_JOINED && SRV_SameAddress(m->joiner, q->from)) {
        // The answer was lost: the same again.
    } else if (rate->wrongCodes < 1) {
        return SRV_Refuse(q, WIRE_SLOW_DOWN);  // out of guesses: even a right one waits
    } else if (!m || m->stage != STAGE_OFFERED || q->nowMs - m->sinceMs >= s->config.codeSeconds * 1000ULL) {
        rate->wrongCodes -= 1;
        return SRV_Refuse(q, WIRE_NO_SUCH_CODE);
    } else {
        SRV_StopWaiting(s, m);
        m->stage = STAGE_JOINED;
        m->sinceMs = q->nowMs;
        m->joiner = q->from;
        SRV_Random(s, m->joinToken, sizeof m->joinToken);
        s->counters.joined++;
    }
    q->out.type = WIRE_JOINED;
    memcpy(q->out.token, m->joinToken, WIRE_TOKEN);
    q->out.turn = m->turn;
    q->out.ice = m->offer;
}

// The match of a request that names a code and a token, from the address
// that holds it; nullptr, with the refusal, otherwise.
static srvMatch_t *SRV_Owned(srvServer_t *s, srvRequest_t *q, bool host)
{
    srvMatch_t *m = SRV_Find(s, q->in->code);
    if (!m) {
        SRV_Refuse(q, WIRE_NO_SUCH_CODE);
        return nullptr;
    }
    srvAddress_t holder = host ? m->host : m->joiner;
    const uint8_t *token = host ? m->hostToken : m->joinToken;
    if ((!host && m->stage < STAGE_JOINED) || !SRV_SameAddress(holder, q->from) ||
        !SRV_SameToken(token, q->in->token)) {
        SRV_Refuse(q, WIRE_NOT_YOURS);
        return nullptr;
    }
    q->proven = true;  // the holder proved its address when it took the match
    return m;
}

static void SRV_Offer(srvServer_t *s, srvRequest_t *q)
{
    srvMatch_t *m = SRV_Owned(s, q, true);
    if (!m)
        return;
    if (m->stage <= STAGE_OFFERED) {
        m->offer = q->in->ice;
        m->stage = STAGE_OFFERED;
    }
    q->out.type = WIRE_OK;
}

static void SRV_Answer(srvServer_t *s, srvRequest_t *q)
{
    srvMatch_t *m = SRV_Owned(s, q, false);
    if (!m)
        return;
    m->answer = q->in->ice;
    m->stage = STAGE_ANSWERED;
    q->out.type = WIRE_OK;
}

static void SRV_Poll(srvServer_t *s, srvRequest_t *q)
{
    srvMatch_t *m = SRV_Owned(s, q, true);
    if (!m)
        return;
    if (m->stage == STAGE_ANSWERED) {
        q->out.type = WIRE_PEER;
        q->out.ice = m->answer;
    } else {
        q->out.type = WIRE_WAITING;
    }
}

size_t SRV_Handle(srvServer_t *s, uint64_t nowMs, uint64_t wallSeconds, srvAddress_t from, const uint8_t *in,
                  size_t len, uint8_t *out, size_t cap)
{
    s->counters.received++;
    wireMsg_t msg;
    srvRate_t *rate = SRV_Rate(s, from.ip, nowMs);
    if (rate->requests < 1 || !WIRE_Decode(in, len, &msg)) {
        s->counters.dropped++;
        return 0;
    }
    rate->requests -= 1;
    srvRequest_t q;
    memset(&q, 0, sizeof q);
    q.nowMs = nowMs;
    q.wallSeconds = wallSeconds;
    q.from = from;
    q.in = &msg;
    q.out.seq = msg.seq;
    if ((msg.type == WIRE_REGISTER || msg.type == WIRE_JOIN) && !SRV_CookieGood(s, from, &msg.cookie, nowMs)) {
        SRV_Refuse(&q, WIRE_BAD_COOKIE);
    } else {
        q.proven = msg.type == WIRE_REGISTER || msg.type == WIRE_JOIN;
        switch (msg.type) {
        case WIRE_HELLO:
            SRV_Hello(s, &q);
            break;
        case WIRE_REGISTER:
            SRV_Register(s, &q, rate);
            break;
        case WIRE_OFFER:
            SRV_Offer(s, &q);
            break;
        case WIRE_JOIN:
            SRV_Join(s, &q, rate);
            break;
        case WIRE_ANSWER:
            SRV_Answer(s, &q);
            break;
        case WIRE_POLL:
            SRV_Poll(s, &q);
            break;
        default:  // the server's own messages are not requests
            s->counters.dropped++;
            return 0;
        }
    }
    size_t n = WIRE_Encode(&q.out, out, cap);
    // Never more to an address that has not shown it receives there than
    // it sent.
    if (n == 0 || (!q.proven && n > len)) {
        s->counters.dropped++;
        return 0;
    }
    if (q.out.type == WIRE_REFUSED)
        s->counters.refused++;
    s->counters.answered++;
    return n;
}
