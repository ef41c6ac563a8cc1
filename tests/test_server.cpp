// The meeting server's wire format and its work, at a clock the test holds:
// every message written and read back, every field out of bounds refused;
// codes as players type them; a whole meeting; never more bytes to an
// unproven address than it sent; codes that expire or are used; the limits
// per address and on waiting matches; TURN's shared-secret credentials.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server.h"
#include "wire.h"

namespace {

constexpr uint64_t WALL = 1700000000;

wireIce_t SomeIce(const char *ufrag)
{
    wireIce_t ice{};
    snprintf(ice.ufrag, sizeof ice.ufrag, "%s", ufrag);
    snprintf(ice.pwd, sizeof ice.pwd, "%s", "abcdefghijklmnopqrstuvwxyz+/");
    ice.count = 2;
    ice.candidates[0] = wireCandidate_t{WIRE_HOST, 0x0a000102, 40000, 2130706431, "1"};
    ice.candidates[1] = wireCandidate_t{WIRE_RELAYED, 0xcb007101, 50000, 16777215, "r2"};
    return ice;
}

std::vector<uint8_t> Encode(const wireMsg_t &m)
{
    uint8_t out[WIRE_MAX_DATAGRAM];
    size_t n = WIRE_Encode(&m, out, sizeof out);
    return std::vector<uint8_t>(out, out + n);
}

wireMsg_t Message(uint8_t type)
{
    wireMsg_t m{};
    m.type = type;
    m.seq = 77;
    m.code = 0x123456789aULL;
    memset(m.token, 0xab, sizeof m.token);
    m.cookie.minute = 9;
    memset(m.cookie.mac, 0xcd, sizeof m.cookie.mac);
    snprintf(m.turn.address, sizeof m.turn.address, "203.0.113.1:3478");
    snprintf(m.turn.username, sizeof m.turn.username, "1700086400:hw00");
    snprintf(m.turn.password, sizeof m.turn.password, "reTOac09q19a2eitlF01Zr9LoWc=");
    m.ice = SomeIce("ufra");
    m.reason = WIRE_NO_SUCH_CODE;
    return m;
}

TEST(Wire, EveryMessageReadsBackAsWrittenAndNoShorterOrLongerDatagramIsTaken)
{
    for (uint8_t type = WIRE_HELLO; type < WIRE_TYPE_END; type++) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> bytes = Encode(Message(type));
        ASSERT_FALSE(bytes.empty());
        wireMsg_t back;
        ASSERT_TRUE(WIRE_Decode(bytes.data(), bytes.size(), &back));
        EXPECT_EQ(Encode(back), bytes);
        EXPECT_EQ(back.seq, 77u);
        for (size_t cut = 0; cut < bytes.size(); cut++)
            EXPECT_FALSE(WIRE_Decode(bytes.data(), cut, &back)) << "cut to " << cut;
        bytes.push_back(0);
        EXPECT_FALSE(WIRE_Decode(bytes.data(), bytes.size(), &back));
    }
    EXPECT_EQ(Encode(Message(WIRE_HELLO)).size(), WIRE_HELLO_SIZE);
}

TEST(Wire, AFieldOutOfItsBoundsIsNeitherWrittenNorRead)
{
    struct fieldCase_t {
        const char *what;
        uint8_t type;
        void (*spoil)(wireMsg_t *m);
    };
    const fieldCase_t cases[] = {
        {"a type of no message", WIRE_TYPE_END, [](wireMsg_t *) {}},
        {"a code over 40 bits", WIRE_POLL, [](wireMsg_t *m) { m->code = 1ULL << 40; }},
        {"a reason of none", WIRE_REFUSED, [](wireMsg_t *m) { m->reason = 0; }},
        {"a reason past the last", WIRE_REFUSED, [](wireMsg_t *m) { m->reason = WIRE_REASON_END; }},
        {"no candidates", WIRE_OFFER, [](wireMsg_t *m) { m->ice.count = 0; }},
        {"too many candidates", WIRE_OFFER, [](wireMsg_t *m) { m->ice.count = WIRE_MAX_CANDIDATES + 1; }},
        {"a short ufrag", WIRE_OFFER, [](wireMsg_t *m) { snprintf(m->ice.ufrag, sizeof m->ice.ufrag, "abc"); }},
        {"a short password", WIRE_ANSWER, [](wireMsg_t *m) { snprintf(m->ice.pwd, sizeof m->ice.pwd, "short"); }},
        {"a space in a ufrag", WIRE_OFFER, [](wireMsg_t *m) { snprintf(m->ice.ufrag, sizeof m->ice.ufrag, "ab d"); }},
        {"a candidate kind past the last", WIRE_PEER, [](wireMsg_t *m) { m->ice.candidates[1].kind = WIRE_KIND_END; }},
        {"address 0.0.0.0", WIRE_PEER, [](wireMsg_t *m) { m->ice.candidates[0].address = 0; }},
        {"port 0", WIRE_PEER, [](wireMsg_t *m) { m->ice.candidates[0].port = 0; }},
        {"priority 0", WIRE_PEER, [](wireMsg_t *m) { m->ice.candidates[0].priority = 0; }},
        {"an empty foundation", WIRE_JOINED, [](wireMsg_t *m) { m->ice.candidates[0].foundation[0] = 0; }},
        {"an empty TURN password", WIRE_REGISTERED, [](wireMsg_t *m) { m->turn.password[0] = 0; }},
        {"a control character in a TURN user name", WIRE_JOINED, [](wireMsg_t *m) { m->turn.username[2] = '\n'; }},
    };
    for (const fieldCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        wireMsg_t m = Message(c.type);
        c.spoil(&m);
        EXPECT_TRUE(Encode(m).empty());
    }
    // The same, read: a good datagram with one byte changed.
    struct byteCase_t {
        const char *what;
        uint8_t type;
        size_t at;
        uint8_t value;
    };
    const byteCase_t bytes[] = {
        {"the magic", WIRE_HELLO, 0, 'X'},
        {"the version", WIRE_HELLO, 4, WIRE_VERSION + 1},
        {"the type", WIRE_HELLO, 5, 0},
        {"HELLO's padding", WIRE_HELLO, 40, 1},
        {"the number of candidates", WIRE_PEER, WIRE_HEADER + 1 + 4 + 1 + 28, WIRE_MAX_CANDIDATES + 1},
        {"the reason", WIRE_REFUSED, WIRE_HEADER, WIRE_REASON_END},
        {"the ufrag's length", WIRE_PEER, WIRE_HEADER, 200},
    };
    for (const byteCase_t &c : bytes) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = Encode(Message(c.type));
        b[c.at] = c.value;
        wireMsg_t back;
        EXPECT_FALSE(WIRE_Decode(b.data(), b.size(), &back));
    }
}

TEST(Wire, CodesAreReadAsPlayersTypeThemAndNeverAsHostNames)
{
    char text[WIRE_CODE_TEXT];
    for (uint64_t code : {0ULL, 1ULL, 0x123456789aULL, (1ULL << 40) - 1}) {
        WIRE_FormatCode(code, text);
        uint64_t back = 0;
        ASSERT_TRUE(WIRE_ParseCode(text, &back)) << text;
        EXPECT_EQ(back, code);
        for (const char *c = text; *c; c++)
            EXPECT_TRUE(strchr("23456789ABCDEFGHJKLMNPQRSTUVWXYZ+", *c)) << text;
    }
    WIRE_FormatCode(0, text);
    EXPECT_STREQ(text, "2222+2222");
    struct parseCase_t {
        const char *text;
        bool taken;
    };
    const parseCase_t cases[] = {
        {"7KQM+4TXR", true},   {"7kqm+4txr", true},  {"7KQM-4TXR", false}, {"7KQM4TXR", false},  {"7KQM+4TX", false},
        {"7KQM+4TXRR", false}, {"7KQO+4TXR", false}, {"7KQ0+4TXR", false}, {"7KQ1+4TXR", false}, {"7KQI+4TXR", false},
        {"", false},           {"+KQM+4TXR", false}, {"7KQM 4TXR", false}, {"7KQM+4TX.", false}, {"example.org", false},
    };
    for (const parseCase_t &c : cases) {
        uint64_t code;
        EXPECT_EQ(WIRE_ParseCode(c.text, &code), c.taken) << c.text;
    }
    uint64_t lower, upper;
    ASSERT_TRUE(WIRE_ParseCode("abcd+efgh", &lower));
    ASSERT_TRUE(WIRE_ParseCode("ABCD+EFGH", &upper));
    EXPECT_EQ(lower, upper);
}

TEST(Server, TurnCredentialsAreTheSharedSecretScheme)
{
    char user[64], pass[64];
    const char *secret = "north-wind";
    ASSERT_TRUE(SRV_TurnCredentials(reinterpret_cast<const uint8_t *>(secret), strlen(secret), 1700086400, "hw0badf00",
                                    user, sizeof user, pass, sizeof pass));
    EXPECT_STREQ(user, "1700086400:hw0badf00");
    // HMAC-SHA1 over the user name, in base64, as the relay computes it.
    EXPECT_STREQ(pass, "reTOac09q19a2eitlF01Zr9LoWc=");
    EXPECT_FALSE(SRV_TurnCredentials(reinterpret_cast<const uint8_t *>(secret), strlen(secret), 1700086400, "hw0badf00",
                                     user, 12, pass, sizeof pass));
}

// A server and players at addresses, under a clock the test moves.
struct lab_t {
    srvServer_t *server = nullptr;
    uint64_t now = 1000000;
    uint32_t seq = 0;

    explicit lab_t(uint32_t maxMatches = 64)
    {
        srvConfig_t c;
        SRV_Defaults(&c);
        c.maxMatches = maxMatches;
        c.turnSeconds = 3600;
        snprintf(c.turnAddress, sizeof c.turnAddress, "203.0.113.1:3478");
        memcpy(c.turnSecret, "north-wind", 10);
        c.turnSecretLen = 10;
        uint8_t key[32] = {7};
        server = SRV_Create(&c, key);
    }
    ~lab_t() { SRV_Destroy(server); }

    // Sends `m` from `from`: the answer's type (0: none) in `answer`.
    size_t Send(srvAddress_t from, wireMsg_t m, wireMsg_t *answer, size_t *sent = nullptr)
    {
        m.seq = ++seq;
        std::vector<uint8_t> bytes = Encode(m);
        if (sent)
            *sent = bytes.size();
        uint8_t out[WIRE_MAX_DATAGRAM];
        size_t n = SRV_Handle(server, now, WALL, from, bytes.data(), bytes.size(), out, sizeof out);
        memset(answer, 0, sizeof *answer);
        if (n) {
            EXPECT_TRUE(WIRE_Decode(out, n, answer));
            EXPECT_EQ(answer->seq, seq);
        }
        return n;
    }

    wireCookie_t Cookie(srvAddress_t from)
    {
        wireMsg_t a;
        Send(from, Message(WIRE_HELLO), &a);
        EXPECT_EQ(a.type, WIRE_COOKIE);
        return a.cookie;
    }

    // Registers a match and offers the host's ICE: its code and token.
    wireMsg_t Host(srvAddress_t from)
    {
        wireMsg_t m = Message(WIRE_REGISTER), reg, ok;
        m.cookie = Cookie(from);
        Send(from, m, &reg);
        EXPECT_EQ(reg.type, WIRE_REGISTERED);
        wireMsg_t offer = Message(WIRE_OFFER);
        offer.code = reg.code;
        memcpy(offer.token, reg.token, WIRE_TOKEN);
        offer.ice = SomeIce("host");
        Send(from, offer, &ok);
        EXPECT_EQ(ok.type, WIRE_OK);
        return reg;
    }

    wireMsg_t Join(srvAddress_t from, uint64_t code)
    {
        wireMsg_t m = Message(WIRE_JOIN), a;
        m.cookie = Cookie(from);
        m.code = code;
        Send(from, m, &a);
        return a;
    }
};

const srvAddress_t HOST{0xcb007102, 40000};
const srvAddress_t JOINER{0xc6336405, 50000};
const srvAddress_t STRANGER{0xc0000209, 60000};

TEST(Server, TwoPlayersMeetByCodeAndSwapTheirIce)
{
    lab_t lab;
    wireMsg_t reg = lab.Host(HOST);
    EXPECT_STREQ(reg.turn.address, "203.0.113.1:3478");
    EXPECT_EQ(strncmp(reg.turn.username, "1700003600:hw", 13), 0) << reg.turn.username;
    EXPECT_EQ(SRV_Waiting(lab.server), 1u);

    wireMsg_t poll = Message(WIRE_POLL), a;
    poll.code = reg.code;
    memcpy(poll.token, reg.token, WIRE_TOKEN);
    lab.Send(HOST, poll, &a);
    EXPECT_EQ(a.type, WIRE_WAITING);

    wireMsg_t joined = lab.Join(JOINER, reg.code);
    ASSERT_EQ(joined.type, WIRE_JOINED);
    EXPECT_STREQ(joined.ice.ufrag, "host");
    EXPECT_STREQ(joined.turn.password, reg.turn.password);
    EXPECT_EQ(SRV_Waiting(lab.server), 0u);

    wireMsg_t answer = Message(WIRE_ANSWER);
    answer.code = reg.code;
    memcpy(answer.token, joined.token, WIRE_TOKEN);
    answer.ice = SomeIce("join");
    lab.Send(JOINER, answer, &a);
    EXPECT_EQ(a.type, WIRE_OK);
    lab.Send(HOST, poll, &a);
    ASSERT_EQ(a.type, WIRE_PEER);
    EXPECT_STREQ(a.ice.ufrag, "join");

    // A lost JOINED is asked for again by the same player; the code is used
    // for everyone else.
    EXPECT_EQ(lab.Join(JOINER, reg.code).type, WIRE_JOINED);
    wireMsg_t late = lab.Join(STRANGER, reg.code);
    EXPECT_EQ(late.type, WIRE_REFUSED);
    EXPECT_EQ(late.reason, WIRE_NO_SUCH_CODE);
}

TEST(Server, OnlyTheHolderOfAMatchMayActOnIt)
{
    lab_t lab;
    wireMsg_t reg = lab.Host(HOST);
    struct holderCase_t {
        const char *what;
        srvAddress_t from;
        bool wrongToken;
        uint8_t reason;
    };
    const holderCase_t cases[] = {
        {"another address", STRANGER, false, WIRE_NOT_YOURS},
        {"the host's address, another port", srvAddress_t{HOST.ip, 40001}, false, WIRE_NOT_YOURS},
        {"a wrong token", HOST, true, WIRE_NOT_YOURS},
    };
    for (const holderCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        wireMsg_t poll = Message(WIRE_POLL), a;
        poll.code = reg.code;
        memcpy(poll.token, reg.token, WIRE_TOKEN);
        poll.token[5] ^= static_cast<uint8_t>(c.wrongToken);
        lab.Send(c.from, poll, &a);
        EXPECT_EQ(a.type, WIRE_REFUSED);
        EXPECT_EQ(a.reason, c.reason);
    }
    // Nobody answers for a match that was not joined.
    wireMsg_t answer = Message(WIRE_ANSWER), a;
    answer.code = reg.code;
    lab.Send(JOINER, answer, &a);
    EXPECT_EQ(a.reason, WIRE_NOT_YOURS);
}

TEST(Server, AnAddressThatHasNotProvedItselfNeverGetsMoreBytesThanItSent)
{
    lab_t lab;
    wireMsg_t reg = lab.Host(HOST);
    wireMsg_t staleCookie = Message(WIRE_JOIN);
    staleCookie.cookie = lab.Cookie(STRANGER);
    staleCookie.code = reg.code;
    lab.now += 3 * 60000;  // two minutes and more: the cookie is stale
    wireMsg_t otherAddress = Message(WIRE_JOIN);
    otherAddress.cookie = lab.Cookie(HOST);
    otherAddress.code = reg.code;
    wireMsg_t poll = Message(WIRE_POLL);
    poll.code = reg.code;
    const wireMsg_t requests[] = {Message(WIRE_HELLO), Message(WIRE_REGISTER), staleCookie, otherAddress, poll,
                                  Message(WIRE_OFFER), Message(WIRE_ANSWER)};
    for (const wireMsg_t &m : requests) {
        SCOPED_TRACE(m.type);
        wireMsg_t a;
        size_t sent = 0;
        size_t got = lab.Send(STRANGER, m, &a, &sent);
        EXPECT_LE(got, sent);
        EXPECT_NE(a.type, WIRE_JOINED);
    }
    // The server's own messages get no answer at all.
    for (uint8_t type : {WIRE_COOKIE, WIRE_REGISTERED, WIRE_JOINED, WIRE_WAITING, WIRE_PEER, WIRE_OK, WIRE_REFUSED}) {
        wireMsg_t a;
        EXPECT_EQ(lab.Send(STRANGER, Message(type), &a), 0u) << int(type);
    }
}

TEST(Server, ACodeExpiresAfterTenMinutesUnused)
{
    struct expiryCase_t {
        uint64_t afterMs;
        bool sweep;
        uint8_t type;
    };
    const expiryCase_t cases[] = {
        {599999, false, WIRE_JOINED},
        {600000, false, WIRE_REFUSED},  // not yet swept, still refused
        {600000, true, WIRE_REFUSED},
    };
    for (const expiryCase_t &c : cases) {
        lab_t lab;
        wireMsg_t reg = lab.Host(HOST);
        lab.now += c.afterMs;
        if (c.sweep) {
            SRV_Expire(lab.server, lab.now);
            EXPECT_EQ(SRV_Waiting(lab.server), 0u);
        }
        EXPECT_EQ(lab.Join(JOINER, reg.code).type, c.type) << c.afterMs;
    }
}

TEST(Server, GuessingCodesIsSlowedPerAddress)
{
    lab_t lab;
    wireMsg_t reg = lab.Host(HOST);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(lab.Join(STRANGER, reg.code ^ (1ULL + static_cast<uint64_t>(i))).reason, WIRE_NO_SUCH_CODE);
    // Out of guesses: even the right code waits.
    EXPECT_EQ(lab.Join(STRANGER, reg.code).reason, WIRE_SLOW_DOWN);
    // Another address has its own guesses.
    EXPECT_EQ(lab.Join(JOINER, reg.code ^ 99).reason, WIRE_NO_SUCH_CODE);
    lab.now += 10000;  // one guess back
    EXPECT_EQ(lab.Join(STRANGER, reg.code).type, WIRE_JOINED);
}

TEST(Server, AnAddressAskingTooOftenIsNotAnswered)
{
    lab_t lab;
    int answered = 0;
    for (int i = 0; i < 100; i++) {
        wireMsg_t a;
        answered += lab.Send(STRANGER, Message(WIRE_HELLO), &a) > 0;
    }
    EXPECT_EQ(answered, 40);  // the burst: two seconds' worth
    lab.now += 1000;
    wireMsg_t a;
    EXPECT_GT(lab.Send(STRANGER, Message(WIRE_HELLO), &a), 0u);
    EXPECT_GT(lab.Send(HOST, Message(WIRE_HELLO), &a), 0u);
}

TEST(Server, WaitingMatchesAreBoundedInAllAndPerAddress)
{
    lab_t lab(4);
    srvAddress_t from = HOST;
    for (int i = 0; i < 4; i++) {
        from.ip++;
        lab.Host(from);
    }
    wireMsg_t m = Message(WIRE_REGISTER), a;
    m.cookie = lab.Cookie(JOINER);
    lab.Send(JOINER, m, &a);
    EXPECT_EQ(a.reason, WIRE_FULL);
    EXPECT_GT(SRV_Footprint(lab.server), 0u);

    lab_t many(64);
    for (int i = 0; i < 32; i++) {
        many.now += 1000;  // within the address's rate
        many.Host(HOST);
    }
    many.now += 1000;
    m.cookie = many.Cookie(HOST);
    many.Send(HOST, m, &a);
    EXPECT_EQ(a.reason, WIRE_FULL);
    m.cookie = many.Cookie(JOINER);
    many.Send(JOINER, m, &a);
    EXPECT_EQ(a.type, WIRE_REGISTERED);
}

}  // namespace
