// docs/online.md stays true: each example of the bytes it gives is made
// again here with the code that writes packets and recordings, and the two
// must agree byte for byte; each example packet also reads back as what the
// document says it holds.
#include "harness.h"
#include "online.h"
#include "scratch.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

// The bytes of the block marked `<!-- bytes: NAME -->` in docs/online.md:
// the fenced block after the mark, two hexadecimal digits a byte, anything
// after a '#' on a line a comment.
std::vector<Uint8> DocumentBytes(const std::string &doc, const std::string &name)
{
    std::vector<Uint8> bytes;
    size_t mark = doc.find("<!-- bytes: " + name + " -->");
    if (mark == std::string::npos)
        return bytes;
    size_t open = doc.find("```", mark);
    size_t start = doc.find('\n', open);
    size_t end = doc.find("```", start);
    if (open == std::string::npos || start == std::string::npos || end == std::string::npos)
        return bytes;
    std::istringstream lines(doc.substr(start + 1, end - start - 1));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) {
            for (size_t i = 0; i + 1 < word.size(); i += 2)
                bytes.push_back(static_cast<Uint8>(std::stoul(word.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

// As the document writes them, to show what the code made instead.
std::string Hex(const std::vector<Uint8> &bytes)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
        out += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    return out;
}

std::vector<Uint8> Made(const byteBuffer_t &b)
{
    EXPECT_FALSE(b.full);
    return std::vector<Uint8>(b.bytes, b.bytes + b.used);
}

netIdentity_t ExampleIdentity()
{
    netIdentity_t id{NET_PROTOCOL, "0.01d", {{50, 50, 12, 64, 800}, {50, 50, 6, 64, 600}}};
    return id;
}

matchSetup_t ExampleSetup()
{
    matchSetup_t setup{};
    setup.seed = 0x0123456789abcdefULL;
    setup.tickBase = MATCH_TICK_BASE;
    for (int i = 0; i < MATCH_NUM_CVARS; i++)
        setup.cvarValues[i] = matchCvars[i]->defaultValue;
    setup.geometry = ExampleIdentity().geometry;
    return setup;
}

// Player 1 holds left and fire; player 2 steers a pad, moves the mouse and
// clicks, and typed one console line.
frameInput_t ExampleFrame()
{
    frameInput_t in;
    memset(&in, 0, sizeof in);
    in.players[0].keys = MATCH_LEFT | MATCH_FIRE;
    playerInput_t &p = in.players[1];
    p.keys = MATCH_RIGHT;
    p.stickX = -300;
    p.stickY = 1200;
    p.stickFire = 1;
    p.numMouse = 2;
    p.mouse[0] = mouseEvent_t{0, 5, -3};
    p.mouse[1] = mouseEvent_t{1, 0, 0};
    p.numLines = 1;
    snprintf(p.lines[0], sizeof p.lines[0], "god");
    return in;
}

rollExchange_t ExampleExchange()
{
    rollExchange_t x{};
    x.ack = 7;
    x.present = 10;
    x.advantage = -1;
    x.firstFrame = 8;
    frameInput_t in = ExampleFrame();
    x.numRecords = 2;
    x.records[0] = in.players[0];
    x.records[1] = in.players[1];
    x.checksumAck = 5;
    x.firstChecksum = 4;
    x.numChecksums = 2;
    x.checksums[0] = 0xdeadbeef;
    x.checksums[1] = 0x01020304;
    return x;
}

class OnlineDocTest : public ::testing::Test {
protected:
    std::string doc = ReadFile(std::string(HARKWIN_SOURCE_DIR) + "/docs/online.md");

    void ExpectDocumented(const char *name, const std::vector<Uint8> &made)
    {
        std::vector<Uint8> documented = DocumentBytes(doc, name);
        ASSERT_FALSE(documented.empty()) << "docs/online.md has no example marked " << name;
        EXPECT_TRUE(documented == made) << "the example " << name << " in docs/online.md:\n"
                                        << Hex(documented) << "the code makes:\n"
                                        << Hex(made);
    }

    // The example, taken apart by the code, as the type it is said to be.
    netPacket_t Decoded(const char *name)
    {
        std::vector<Uint8> bytes = DocumentBytes(doc, name);
        netPacket_t p{};
        EXPECT_TRUE(NETP_Decode(bytes.data(), bytes.size(), &p)) << name;
        return p;
    }
};

}  // namespace

TEST_F(OnlineDocTest, EveryPacketIsAsTheDocumentShowsIt)
{
    netIdentity_t id = ExampleIdentity();
    matchSetup_t setup = ExampleSetup();
    rollExchange_t x = ExampleExchange();
    frameInput_t frame = ExampleFrame();
    const struct {
        const char *name;
        std::function<void(byteBuffer_t *)> make;
    } packets[] = {
        {"hello", [&](byteBuffer_t *b) { NETP_Hello(b, &id); }},
        {"welcome", [&](byteBuffer_t *b) { NETP_Welcome(b, &id, &setup); }},
        {"refuse", [&](byteBuffer_t *b) { NETP_Refuse(b, "versions differ"); }},
        {"inputs", [&](byteBuffer_t *b) { NETP_Inputs(b, &x); }},
        {"lines", [&](byteBuffer_t *b) { NETP_Lines(b, 9, &frame.players[1]); }},
        {"bye", [&](byteBuffer_t *b) { NETP_Frame(b, NETP_BYE, 1067); }},
        {"desync", [&](byteBuffer_t *b) { NETP_Frame(b, NETP_DESYNC, 566); }},
    };
    for (const auto &p : packets) {
        SCOPED_TRACE(p.name);
        byteBuffer_t b{};
        p.make(&b);
        ExpectDocumented(p.name, Made(b));
    }
}

// What the document says each example holds is what the code reads in it.
TEST_F(OnlineDocTest, TheExamplesReadBackAsDescribed)
{
    netPacket_t hello = Decoded("hello");
    EXPECT_EQ(hello.type, NETP_HELLO);
    EXPECT_EQ(hello.identity.protocol, NET_PROTOCOL);
    EXPECT_STREQ(hello.identity.version, "0.01d");
    EXPECT_EQ(hello.identity.geometry.w[2], 12);
    EXPECT_EQ(hello.identity.geometry.h[4], 600);

    netPacket_t welcome = Decoded("welcome");
    EXPECT_EQ(welcome.type, NETP_WELCOME);
    EXPECT_EQ(welcome.setup.seed, 0x0123456789abcdefULL);
    EXPECT_EQ(welcome.setup.tickBase, MATCH_TICK_BASE);
    EXPECT_EQ(welcome.setup.cvarValues[2], 400);

    EXPECT_STREQ(Decoded("refuse").reason, "versions differ");

    netPacket_t inputs = Decoded("inputs");
    ASSERT_EQ(inputs.type, NETP_INPUTS);
    EXPECT_EQ(inputs.exchange.advantage, -1);
    EXPECT_EQ(inputs.exchange.numRecords, 2);
    EXPECT_EQ(inputs.exchange.records[1].stickX, -300);
    EXPECT_EQ(inputs.exchange.records[1].mouse[0].dy, -3);
    EXPECT_EQ(inputs.exchange.records[1].numLines, 1);
    EXPECT_EQ(inputs.exchange.checksums[0], 0xdeadbeefu);

    netPacket_t lines = Decoded("lines");
    EXPECT_EQ(lines.frame, 9u);
    EXPECT_STREQ(lines.lines.lines[0], "god");
    EXPECT_EQ(Decoded("bye").frame, 1067u);
    EXPECT_EQ(Decoded("desync").type, NETP_DESYNC);
}

// A recording of one frame, as REC_ writes it.
TEST_F(OnlineDocTest, ARecordingIsAsTheDocumentShowsIt)
{
    std::string dir = MakeScratchDir("online-doc");
    ASSERT_NE(dir, "");
    std::string path = dir + "/example.hkr";
    matchSetup_t setup = ExampleSetup();
    recWriter_t w;
    char error[300];
    ASSERT_TRUE(REC_Create(&w, path.c_str(), &setup, error, sizeof error)) << error;
    frameInput_t in = ExampleFrame();
    ASSERT_TRUE(REC_WriteFrame(&w, &in, 0x1122334455667788ULL));
    ASSERT_TRUE(REC_Finish(&w));
    std::string file = ReadFile(path);
    RemoveScratchDir(dir);
    ExpectDocumented("recording", std::vector<Uint8>(file.begin(), file.end()));
}
