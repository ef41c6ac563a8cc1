// The frame core of online play in one process: two cores, each running a
// small stand-in for the match whose state is a hash of every frame's input
// (so two sides agree on a frame only if both ran every frame up to it with
// the same input), joined by a network of the test's own that carries the
// real packets late, lost, repeated or out of order as each case says; one
// side may stand still for a while, hold the match with its console or type
// a line. Every case plays thousands of frames.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "online.h"

namespace {

constexpr Uint32 FRAMES = 2000;
constexpr int MAX_TICKS = 20000;

// How the two sides play and what the network between them does; times are
// in frames (ticks of the test's clock, one pass of each side per tick).
struct deliveryCase_t {
    const char *name;
    int window, delay;          // the way of playing
    int latency, jitter;        // each way
    int lossPercent;            // of the exchanges, which are sent every frame (lines and goodbyes are reliable)
    int repeatPercent;          // of the exchanges, delivered twice
    int stallFrom, stallTicks;  // side 1 does nothing for a while (a frozen process)
    Uint32 pauseFrom, pauseTo;  // side 0's console holds the match
    Uint32 lineFrame;           // side 1 types a line for this frame (0: none)
    bool corrects;              // frames run again
};

void PrintTo(const deliveryCase_t &c, std::ostream *out)
{
    *out << c.name;
}

const deliveryCase_t deliveryCases[] = {
    {"OnTime", 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true},
    {"Late", 10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, true},
    {"Lost", 10, 0, 2, 0, 20, 0, 0, 0, 0, 0, 0, true},
    {"Repeated", 10, 0, 2, 0, 0, 50, 0, 0, 0, 0, 0, true},
    {"Reordered", 10, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, true},
    {"Stall", 10, 0, 2, 1, 5, 0, 500, 75, 0, 0, 0, true},
    {"Pause", 10, 0, 2, 1, 5, 0, 0, 0, 300, 360, 0, true},
    {"Line", 10, 0, 4, 0, 5, 0, 0, 0, 0, 0, 400, true},
    {"LongerThanTheWindow", 4, 1, 6, 2, 10, 0, 0, 0, 0, 0, 700, true},
    {"Lockstep", 0, 3, 2, 1, 10, 10, 500, 75, 300, 360, 400, false},
    {"LockstepAtItsLongestDelay", 0, ROLL_MAX_DELAY, 2, 1, 10, 0, 0, 0, 0, 0, 400, false},
};

// What a player does in frame `frame`: keys that change every few frames,
// a mouse click now and then, the pause and the line of the case. The first
// frames of an input delay have no input.
playerInput_t Scripted(int player, Uint32 frame, const deliveryCase_t &c)
{
    playerInput_t in;
    memset(&in, 0, sizeof in);
    if (frame < static_cast<Uint32>(c.delay))
        return in;
    std::mt19937 rng(static_cast<unsigned>(player * 100003 + frame / 7));
    in.keys = static_cast<Uint8>(rng() & MATCH_ALL_KEYS);
    if (frame % 50 == 17 && player == 1) {
        in.mouse[0] = mouseEvent_t{1, 0, 0};
        in.numMouse = 1;
    }
    in.paused = player == 0 && frame >= c.pauseFrom && frame < c.pauseTo;
    if (player == 1 && c.lineFrame && frame == c.lineFrame) {
        snprintf(in.lines[0], sizeof in.lines[0], "playerSpeed 8");
        in.numLines = 1;
    }
    return in;
}

// The stand-in for the match: each frame folds both players' records (as
// the recording holds them) into the state.
Uint64 Fold(Uint64 state, Uint32 frame, const frameInput_t *in)
{
    byteBuffer_t b{};
    for (const playerInput_t &p : in->players) {
        MATCH_PutInput(&b, &p);
        MATCH_PutLines(&b, &p);
    }
    state = (state ^ frame) * 0x100000001b3ULL;
    for (size_t i = 0; i < b.used; i++)
        state = (state ^ b.bytes[i]) * 0x100000001b3ULL;
    return state;
}

struct side_t {
    std::unique_ptr<rollCore_t> core = std::make_unique<rollCore_t>();
    int local = 0;
    Uint64 state = 0;
    Uint64 saved[ROLL_RING] = {};
    Uint32 differsAt = ROLL_NONE;  // this side's game computes this frame otherwise, on every run
    Uint32 leaveAt = ROLL_NONE;    // this side's player leaves when its present reaches this frame
    std::vector<frameInput_t> confirmed;
    std::vector<Uint64> checksums;
    Uint32 mostGuessed = 0;  // the most frames run at once past the other side's last true record
    bool ranOnGuessInLockstep = false;
    Uint32 desyncTold = ROLL_NONE;
};

Uint64 RunToy(void *user, Uint32 frame, const frameInput_t *in, int)
{
    auto *s = static_cast<side_t *>(user);
    s->state = Fold(s->state, frame, in);
    if (frame == s->differsAt)
        s->state ^= 1;
    const rollCore_t &c = *s->core;
    if (frame >= c.contiguous) {
        s->mostGuessed = std::max(s->mostGuessed, frame - c.contiguous + 1);
        s->ranOnGuessInLockstep |= c.window == 0;
    }
    return s->state;
}

void SaveToy(void *user, Uint32 frame)
{
    auto *s = static_cast<side_t *>(user);
    s->saved[frame % ROLL_RING] = s->state;
}

void RestoreToy(void *user, Uint32 frame)
{
    auto *s = static_cast<side_t *>(user);
    s->state = s->saved[frame % ROLL_RING];
}

void ConfirmedToy(void *user, Uint32 frame, const frameInput_t *in, Uint64 checksum)
{
    auto *s = static_cast<side_t *>(user);
    EXPECT_EQ(frame, s->confirmed.size()) << "frames are confirmed in order";
    s->confirmed.push_back(*in);
    s->checksums.push_back(checksum);
}

struct packet_t {
    int due;
    long order;  // packets due at the same tick arrive in the order sent
    int to;
    std::vector<Uint8> bytes;
};

// Two sides and the network between them.
class Match {
public:
    side_t sides[2];
    const deliveryCase_t &c;

    explicit Match(const deliveryCase_t &caseToPlay) : c(caseToPlay)
    {
        for (int i = 0; i < 2; i++) {
            side_t &s = sides[i];
            s.local = i;
            const rollCallbacks_t calls{&s, RunToy, SaveToy, RestoreToy, ConfirmedToy};
            ROLL_Start(s.core.get(), i, c.window, c.delay, &calls);
        }
    }

    // Plays until both sides are over, or until tick `until`.
    void Play(int until = MAX_TICKS)
    {
        for (; tick < until && !(ROLL_Over(sides[0].core.get()) && ROLL_Over(sides[1].core.get())); tick++) {
            Deliver();
            for (int i = 0; i < 2; i++) {
                bool frozen = i == 1 && tick >= c.stallFrom && tick < c.stallFrom + c.stallTicks;
                if (!frozen && !ROLL_Over(sides[i].core.get()))
                    Pass(i);
            }
        }
    }

    // A packet as the other computer would send it, and a broken one.
    void SendReliable(int from, const byteBuffer_t &b)
    {
        Queue(from, b, std::max(tick + c.latency, lastReliable[1 - from]));
        lastReliable[1 - from] = inFlight.back().due;
    }

private:
    std::vector<packet_t> inFlight;
    int lastReliable[2] = {0, 0};
    int tick = 0;
    long order = 0;
    std::mt19937 rng{20261216};
    netPacket_t packet;

    int Chance() { return static_cast<int>(rng() % 100); }

    void Queue(int from, const byteBuffer_t &b, int due)
    {
        inFlight.push_back(packet_t{due, order++, 1 - from, std::vector<Uint8>(b.bytes, b.bytes + b.used)});
    }

    void SendExchange(int from, const byteBuffer_t &b)
    {
        if (Chance() < c.lossPercent)
            return;
        int copies = Chance() < c.repeatPercent ? 2 : 1;
        for (int i = 0; i < copies; i++) {
            int spread = c.jitter ? static_cast<int>(rng() % static_cast<unsigned>(2 * c.jitter + 1)) - c.jitter : 0;
            Queue(from, b, tick + std::max(0, c.latency + spread));
        }
    }

    void Deliver()
    {
        std::stable_sort(inFlight.begin(), inFlight.end(), [](const packet_t &a, const packet_t &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        size_t n = 0;
        for (; n < inFlight.size() && inFlight[n].due <= tick; n++) {
            rollCore_t *core = sides[inFlight[n].to].core.get();
            ASSERT_TRUE(NETP_Decode(inFlight[n].bytes.data(), inFlight[n].bytes.size(), &packet));
            if (packet.type == NETP_INPUTS)
                ROLL_TakeExchange(core, &packet.exchange);
            else if (packet.type == NETP_LINES)
                ROLL_TakeLines(core, packet.frame, &packet.lines);
            else if (packet.type == NETP_BYE)
                ROLL_TakeEnd(core, packet.frame);
            else if (packet.type == NETP_DESYNC)
                ROLL_TakeDesync(core, packet.frame);
        }
        inFlight.erase(inFlight.begin(), inFlight.begin() + static_cast<long>(n));
    }

    // One pass of a side, as the session makes it.
    void Pass(int i)
    {
        side_t &s = sides[i];
        rollCore_t *core = s.core.get();
        if (core->next >= s.leaveAt && core->end == ROLL_NONE) {
            ROLL_TakeEnd(core, core->captured);
            byteBuffer_t b{};
            NETP_Frame(&b, NETP_BYE, core->captured);
            SendReliable(i, b);
        }
        Uint32 frame = ROLL_WantsInput(core);
        if (frame != ROLL_NONE) {
            playerInput_t in = Scripted(i, frame, c);
            ROLL_AddMine(core, &in);
            if (in.numLines > 0) {
                byteBuffer_t b{};
                NETP_Lines(&b, frame, &in);
                SendReliable(i, b);
            }
        }
        ROLL_Advance(core);
        static rollExchange_t x;
        ROLL_Outgoing(core, &x);
        if (x.numRecords > 0) {
            byteBuffer_t b{};
            NETP_Inputs(&b, &x);
            SendExchange(i, b);
        }
        if (core->desyncFrame != ROLL_NONE && core->desyncFrame != s.desyncTold) {
            s.desyncTold = core->desyncFrame;
            byteBuffer_t b{};
            NETP_Frame(&b, NETP_DESYNC, s.desyncTold);
            SendReliable(i, b);
        }
    }
};

class DeliveryTest : public ::testing::TestWithParam<deliveryCase_t> {};

}  // namespace

// Whatever the network does, both sides confirm every frame with the very
// inputs both players gave, agree on every checksum, never run further on
// guesses than the window allows (lockstep: never on a guess), and run
// frames again exactly when they play by rollback.
TEST_P(DeliveryTest, BothConfirmEveryFrameWithTheTrueInputs)
{
    const deliveryCase_t &c = GetParam();
    Match m(c);
    for (side_t &s : m.sides)
        ROLL_TakeEnd(s.core.get(), FRAMES);
    m.Play();

    for (const side_t &s : m.sides) {
        SCOPED_TRACE(s.local == 0 ? "side 0" : "side 1");
        const rollCore_t &core = *s.core;
        EXPECT_EQ(core.desyncFrame, ROLL_NONE);
        EXPECT_FALSE(core.broken);
        ASSERT_EQ(s.confirmed.size(), FRAMES);
        for (Uint32 f = 0; f < FRAMES; f++) {
            for (int p = 0; p < 2; p++) {
                playerInput_t truth = Scripted(p, f, c);
                ASSERT_TRUE(MATCH_SameInput(&s.confirmed[f].players[p], &truth)) << "frame " << f << " player " << p;
            }
        }
        EXPECT_TRUE(s.checksums == m.sides[0].checksums);
        EXPECT_LE(s.mostGuessed, static_cast<Uint32>(c.window));
        EXPECT_FALSE(s.ranOnGuessInLockstep);
        EXPECT_EQ(core.framesAgain > 0, c.corrects) << core.framesAgain << " frames run again";
        EXPECT_LE(core.longestCorrection, static_cast<Uint32>(c.window));
    }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, DeliveryTest, ::testing::ValuesIn(deliveryCases),
                         [](const ::testing::TestParamInfo<deliveryCase_t> &info) { return info.param.name; });

// A game that computes one frame otherwise (on every run of it) is found at
// that very frame by both sides, however many frames ran on guesses around
// it; a guess never raises a desync of its own (the cases above).
TEST(RollbackTest, DesyncIsFoundAtItsFrameOnBothSides)
{
    for (const deliveryCase_t &c : {deliveryCases[2], deliveryCases[9]}) {
        SCOPED_TRACE(c.name);
        Match m(c);
        m.sides[1].differsAt = 700;
        for (side_t &s : m.sides)
            ROLL_TakeEnd(s.core.get(), FRAMES);
        m.Play();
        for (const side_t &s : m.sides) {
            EXPECT_EQ(s.core->desyncFrame, 700u);
            EXPECT_TRUE(ROLL_Over(s.core.get()));
            EXPECT_GE(s.confirmed.size(), 701u) << "the frame that differs is confirmed, and recorded";
        }
    }
}

// A player who leaves ends the match after the frames its computer has
// records for, on both computers; when both leave at once, the match ends at
// the earlier of the two.
TEST(RollbackTest, BothEndAtTheSameFrame)
{
    const struct {
        const char *what;
        Uint32 leave[2];
    } endings[] = {
        {"side 0 leaves", {800, ROLL_NONE}},
        {"side 1 leaves", {ROLL_NONE, 1200}},
        {"both leave at once", {900, 903}},
    };
    for (const auto &e : endings) {
        for (const deliveryCase_t &c : {deliveryCases[4], deliveryCases[9]}) {
            SCOPED_TRACE(std::string(e.what) + ", " + c.name);
            Match m(c);
            for (int i = 0; i < 2; i++)
                m.sides[i].leaveAt = e.leave[i];
            m.Play();
            ASSERT_TRUE(ROLL_Over(m.sides[0].core.get()) && ROLL_Over(m.sides[1].core.get()));
            Uint32 end = std::min(m.sides[0].core->end, m.sides[1].core->end);
            EXPECT_EQ(m.sides[0].core->end, end);
            EXPECT_EQ(m.sides[1].core->end, end);
            EXPECT_GE(end, std::min(e.leave[0], e.leave[1]));
            EXPECT_EQ(m.sides[0].confirmed.size(), end);
            EXPECT_TRUE(m.sides[0].checksums == m.sides[1].checksums);
        }
    }
}

// Lines announced by a record but sent with another count: the other game
// is broken, and the match ends at once instead of waiting for ever.
TEST(RollbackTest, LinesThatDisagreeWithTheirRecordBreakTheMatch)
{
    Match m(deliveryCases[1]);
    playerInput_t lines;
    memset(&lines, 0, sizeof lines);
    lines.numLines = 2;
    snprintf(lines.lines[0], sizeof lines.lines[0], "god");
    snprintf(lines.lines[1], sizeof lines.lines[1], "god");
    for (side_t &s : m.sides)
        ROLL_TakeEnd(s.core.get(), FRAMES);
    m.Play(395);
    byteBuffer_t b{};
    NETP_Lines(&b, 400, &lines);  // side 1's record for frame 400 announces none
    m.SendReliable(1, b);
    m.Play();
    EXPECT_TRUE(m.sides[0].core->broken);
    EXPECT_TRUE(ROLL_Over(m.sides[0].core.get()));
    EXPECT_LT(m.sides[0].confirmed.size(), FRAMES);
}

// A desync the other computer claims is believed only where this one cannot
// know better; a claim it knows to be wrong changes nothing, and the match
// plays to its end with both sides agreeing on every frame.
TEST(RollbackTest, DesyncClaimsAreCheckedAgainstWhatThisSideKnows)
{
    Match m(deliveryCases[1]);  // late: checksums come some frames after their frame is confirmed
    for (side_t &s : m.sides)
        ROLL_TakeEnd(s.core.get(), FRAMES);
    m.Play(600);
    rollCore_t *core = m.sides[0].core.get();
    ASSERT_GT(core->agreed, 100u);
    ASSERT_LT(core->agreed, core->confirmed) << "no frame is confirmed here and unanswered there";
    const struct {
        const char *what;
        Uint32 frame;
        int believed;
    } claims[] = {
        {"the first frame, agreed long ago", 0, 0},
        {"the last frame both agreed on", core->agreed - 1, 0},
        {"a frame this side has not confirmed", core->confirmed, 0},
        {"a frame far ahead", core->confirmed + 100000, 0},
        {"the last frame there is", ROLL_NONE - 1, 0},
        {"a frame confirmed here whose other checksum has not come", core->agreed, 1},
    };
    for (const auto &claim : claims) {
        SCOPED_TRACE(claim.what);
        Match other(deliveryCases[1]);
        for (side_t &s : other.sides)
            ROLL_TakeEnd(s.core.get(), FRAMES);
        other.Play(600);
        rollCore_t *c = other.sides[0].core.get();
        EXPECT_EQ(ROLL_TakeDesync(c, claim.frame), claim.believed);
        EXPECT_EQ(c->desyncFrame, claim.believed ? claim.frame : ROLL_NONE);
        if (claim.believed)
            continue;
        other.Play();
        EXPECT_EQ(other.sides[0].confirmed.size(), FRAMES);
        EXPECT_TRUE(other.sides[0].checksums == other.sides[1].checksums);
    }
}

// The transport takes no packet longer than NET_MAX_PACKET: the longest of
// each message the games send must fit, or a full exchange (every record
// with the stick, a full mouse queue and lines, every checksum) or a frame's
// full console lines would never arrive.
TEST(PacketTest, LongestMessagesFitTheTransportsBound)
{
    playerInput_t fullest;
    memset(&fullest, 0, sizeof fullest);
    fullest.keys = MATCH_ALL_KEYS;
    fullest.paused = 1;
    fullest.stickX = -32768;
    fullest.stickY = 32767;
    fullest.stickFire = 1;
    for (int i = 0; i < MATCH_MAX_MOUSE; i++)
        fullest.mouse[fullest.numMouse++] = mouseEvent_t{0, -100, 100};
    fullest.numLines = MATCH_MAX_LINES;
    for (auto &line : fullest.lines)
        memset(line, 'a', CON_LINE_LEN);

    static rollExchange_t x;
    x.numRecords = ROLL_MAX_RECORDS;
    for (playerInput_t &r : x.records)
        r = fullest;
    x.numChecksums = ROLL_MAX_CHECKSUMS;
    byteBuffer_t inputs{}, lines{}, refusal{};
    NETP_Inputs(&inputs, &x);
    NETP_Lines(&lines, 0xfffffffe, &fullest);
    NETP_Refuse(&refusal, std::string(NET_MAX_REASON, 'r').c_str());
    for (const byteBuffer_t *b : {&inputs, &lines, &refusal}) {
        EXPECT_FALSE(b->full);
        EXPECT_LE(b->used, NET_MAX_PACKET);
    }
    static netPacket_t back;
    ASSERT_TRUE(NETP_Decode(inputs.bytes, inputs.used, &back)) << "the fullest exchange is one a game can send";
}
