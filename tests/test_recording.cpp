// Recordings on disk: what is written reads back the same; a file cut at any
// byte still gives every whole frame before the cut; damaged files are
// refused with a reason, by the reader and by the program (status 2).
#include "harness.h"
#include "match.h"

#include <cstring>
#include <fstream>

namespace {

matchSetup_t SampleSetup()
{
    matchSetup_t setup{};
    setup.seed = 0x0123456789abcdefULL;
    setup.tickBase = MATCH_TICK_BASE;
    for (int i = 0; i < MATCH_NUM_CVARS; i++)
        setup.cvarValues[i] = matchCvars[i]->defaultValue + i;
    for (int i = 0; i < MATCH_NUM_PICTURES; i++) {
        setup.geometry.w[i] = static_cast<Uint16>(50 + i);
        setup.geometry.h[i] = static_cast<Uint16>(60 + i);
    }
    return setup;
}

// Frames that use every part of a record: keys, sticks, mouse motions and
// clicks, console lines of up to the full length, pauses.
std::vector<frameInput_t> SampleFrames()
{
    std::vector<frameInput_t> frames(12);
    for (size_t f = 0; f < frames.size(); f++) {
        frameInput_t &in = frames[f];
        memset(&in, 0, sizeof in);
        in.players[0].keys = static_cast<Uint8>(f & MATCH_ALL_KEYS);
        in.players[1].keys = static_cast<Uint8>((f * 7) & MATCH_ALL_KEYS);
        in.players[f % 2].paused = f % 5 == 0;
    }
    frames[1].players[1].stickX = -32768;
    frames[1].players[1].stickY = 32767;
    frames[1].players[1].stickFire = 1;
    frames[2].players[0].stickX = 12000;
    playerInput_t &mouse = frames[3].players[1];
    mouse.numMouse = MATCH_MAX_MOUSE;
    for (int i = 0; i < MATCH_MAX_MOUSE; i++)
        mouse.mouse[i] = mouseEvent_t{static_cast<Uint8>(i % 3 == 0), static_cast<Sint8>(i % 3 ? -127 + i : 0),
                                      static_cast<Sint8>(i % 3 ? 127 - i : 0)};
    playerInput_t &lines = frames[4].players[0];
    lines.numLines = MATCH_MAX_LINES;
    snprintf(lines.lines[0], sizeof lines.lines[0], "playerSpeed 8");
    snprintf(lines.lines[1], sizeof lines.lines[1], "roundrestart");
    snprintf(lines.lines[2], sizeof lines.lines[2], "god");
    memset(lines.lines[3], 'x', CON_LINE_LEN);
    lines.lines[3][CON_LINE_LEN] = '\0';
    frames[4].players[1].numLines = 1;
    snprintf(frames[4].players[1].lines[0], sizeof frames[4].players[1].lines[0], "cheats 1");
    return frames;
}

Uint64 SampleChecksum(size_t frame)
{
    return 0x9e3779b97f4a7c15ULL * (frame + 1);
}

void ExpectSameInput(const frameInput_t &a, const frameInput_t &b)
{
    for (int p = 0; p < 2; p++) {
        const playerInput_t &x = a.players[p], &y = b.players[p];
        EXPECT_EQ(x.keys, y.keys);
        EXPECT_EQ(x.paused, y.paused);
        EXPECT_EQ(x.stickX, y.stickX);
        EXPECT_EQ(x.stickY, y.stickY);
        EXPECT_EQ(x.stickFire, y.stickFire);
        ASSERT_EQ(x.numMouse, y.numMouse);
        for (int i = 0; i < x.numMouse; i++) {
            EXPECT_EQ(x.mouse[i].click, y.mouse[i].click);
            EXPECT_EQ(x.mouse[i].dx, y.mouse[i].dx);
            EXPECT_EQ(x.mouse[i].dy, y.mouse[i].dy);
        }
        ASSERT_EQ(x.numLines, y.numLines);
        for (int i = 0; i < x.numLines; i++)
            EXPECT_STREQ(x.lines[i], y.lines[i]);
    }
}

// Reads a recording held in memory: the result of the header, the frames
// read and how reading ended.
struct readBack_t {
    bool opened;
    std::string error;
    std::vector<frameInput_t> frames;
    recResult_t end;
};

// A frame record around `body`: its tag and length, then the body (the two
// players' parts and keys, then what the parts announce) and a checksum.
std::string FrameRecord(std::initializer_list<int> body)
{
    std::string bytes;
    for (int b : body)
        bytes += static_cast<char>(b);
    bytes += std::string(8, '\x5a');
    size_t n = bytes.size();
    return std::string("F") + static_cast<char>(n & 0xff) + static_cast<char>(n >> 8) + bytes;
}

readBack_t ReadBytes(const std::string &bytes)
{
    readBack_t back{false, "", {}, REC_CUT};
    FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    if (bytes.empty())
        f = fopen("/dev/null", "rb");
    recReader_t r;
    matchSetup_t setup;
    back.opened = REC_OpenStream(&r, f, &setup);
    back.error = r.error;
    if (!back.opened)
        return back;
    frameInput_t in;
    Uint64 checksum;
    while ((back.end = REC_ReadFrame(&r, &in, &checksum)) == REC_FRAME)
        back.frames.push_back(in);
    back.error = r.error;
    REC_Close(&r);
    return back;
}

class RecordingTest : public GameTest {
protected:
    std::string path;
    std::string bytes;
    std::vector<size_t> frameEnds;  // [0]: the header's end; [f + 1]: frame f's

    // Writes the sample frame by frame, noting where each one ends.
    void SetUp() override
    {
        GameTest::SetUp();
        path = dir + "/sample.hkr";
        matchSetup_t setup = SampleSetup();
        recWriter_t w;
        char error[300];
        ASSERT_TRUE(REC_Create(&w, path.c_str(), &setup, error, sizeof error)) << error;
        frameEnds.push_back(static_cast<size_t>(ftell(w.file)));
        auto frames = SampleFrames();
        for (size_t f = 0; f < frames.size(); f++) {
            ASSERT_TRUE(REC_WriteFrame(&w, &frames[f], SampleChecksum(f)));
            frameEnds.push_back(static_cast<size_t>(ftell(w.file)));
        }
        ASSERT_TRUE(REC_Finish(&w));
        bytes = ReadFile(path);
    }
};

}  // namespace

TEST_F(RecordingTest, WhatIsWrittenReadsBackTheSame)
{
    recReader_t r;
    matchSetup_t setup;
    ASSERT_TRUE(REC_Open(&r, path.c_str(), &setup)) << r.error;
    matchSetup_t written = SampleSetup();
    EXPECT_EQ(setup.seed, written.seed);
    EXPECT_EQ(setup.tickBase, written.tickBase);
    EXPECT_EQ(0, memcmp(setup.cvarValues, written.cvarValues, sizeof setup.cvarValues));
    EXPECT_EQ(0, memcmp(&setup.geometry, &written.geometry, sizeof setup.geometry));

    auto frames = SampleFrames();
    for (size_t f = 0; f < frames.size(); f++) {
        frameInput_t in;
        Uint64 checksum;
        ASSERT_EQ(REC_ReadFrame(&r, &in, &checksum), REC_FRAME) << "frame " << f << ": " << r.error;
        EXPECT_EQ(checksum, SampleChecksum(f));
        ExpectSameInput(in, frames[f]);
    }
    frameInput_t in;
    Uint64 checksum;
    EXPECT_EQ(REC_ReadFrame(&r, &in, &checksum), REC_END);
    REC_Close(&r);
}

// A recording that a crash or a kill cut short, at whatever byte: the header
// is refused if it is incomplete; otherwise every frame written whole before
// the cut reads back, and the reader says the file was cut.
// Whoever creates a recording (a front end, the online session), a file that
// is there is never written over; a device still takes a recording.
TEST_F(RecordingTest, CreatingNeverWritesOverAFile)
{
    matchSetup_t setup = SampleSetup();
    recWriter_t w;
    char error[300];
    EXPECT_FALSE(REC_Create(&w, path.c_str(), &setup, error, sizeof error));
    EXPECT_EQ(std::string(error), path + " exists already; a recording never writes over a file");
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_FALSE(REC_IsNew(path.c_str(), error, sizeof error));
    EXPECT_TRUE(REC_IsNew((dir + "/new.hkr").c_str(), error, sizeof error));
    ASSERT_TRUE(REC_Create(&w, "/dev/null", &setup, error, sizeof error)) << error;
    EXPECT_TRUE(REC_Finish(&w));
}

TEST_F(RecordingTest, FileCutAtAnyByteGivesEveryWholeFrameBeforeTheCut)
{
    ASSERT_EQ(frameEnds.back() + 5, bytes.size());  // then the end mark

    for (size_t cut = 0; cut < bytes.size(); cut++) {
        readBack_t back = ReadBytes(bytes.substr(0, cut));
        if (cut < frameEnds[0]) {
            ASSERT_FALSE(back.opened) << "cut at " << cut;
            ASSERT_NE(back.error, "") << "cut at " << cut;
            continue;
        }
        ASSERT_TRUE(back.opened) << "cut at " << cut << ": " << back.error;
        size_t whole = 0;
        while (whole + 1 < frameEnds.size() && frameEnds[whole + 1] <= cut)
            whole++;
        ASSERT_EQ(back.frames.size(), whole) << "cut at " << cut;
        ASSERT_EQ(back.end, REC_CUT) << "cut at " << cut;
    }
    EXPECT_EQ(ReadBytes(bytes).end, REC_END);
}

// Damaged files: each is refused with its own reason, and nothing is read
// past the damage.
TEST_F(RecordingTest, DamagedFilesAreRefusedWithTheirReason)
{
    const size_t header = frameEnds[0];
    auto patched = [&](size_t at, std::string with) {
        std::string b = bytes;
        b.replace(at, with.size(), with);
        return b;
    };
    struct damage_t {
        const char *name;
        std::string bytes;
        const char *reason;  // part of the error
        size_t framesBefore;
    };
    std::string random(400, '\0');
    for (size_t i = 0; i < random.size(); i++)
        random[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string noEnd = bytes.substr(0, bytes.size() - 5);
    const damage_t damages[] = {
        {"empty file", "", "not a Harkwin recording", 0},
        {"wrong magic", patched(0, "HARKWREX"), "not a Harkwin recording", 0},
        {"random bytes", random, "not a Harkwin recording", 0},
        {"newer format", patched(8, std::string("\x02\x00", 2)), "made by a newer Harkwin (format 2", 0},
        {"format zero", patched(8, std::string("\x00\x00", 2)), "header is damaged", 0},
        {"other game version", patched(11, "0.02x"), "made by Harkwin 0.02x; this is Harkwin 0.01d", 0},
        {"over-long version", patched(10, "\xff"), "header is damaged", 0},
        {"unknown variable", patched(header - 20 - 4 - 6, "x"), "header is damaged (console variables)", 0},
        {"unknown record", patched(header, "Z"), "damaged at frame 0 (unknown record)", 0},
        {"key bits out of range", patched(header + 4, "\x20"), "damaged at frame 0 (counts", 0},
        {"a frame longer than any can be", noEnd + std::string("F\xff\xff", 3), "longer than any frame", 12},
        {"too many mouse events", noEnd + FrameRecord({0, 0, 0x04, 0, 0xff}), "damaged at frame 12 (counts", 12},
        {"mouse event of no kind", noEnd + FrameRecord({0, 0, 0x04, 0, 1, 7}), "damaged at frame 12 (counts", 12},
        {"too many lines", noEnd + FrameRecord({0x08, 0, 5, 0, 0}), "damaged at frame 12 (counts", 12},
        {"over-long line", noEnd + FrameRecord({0x08, 0, 1, 0, 0, 0x01, 0x04}), "(console lines)", 12},
        {"line no console can type", noEnd + FrameRecord({0x08, 0, 1, 0, 0, 3, 0, 'r', 'm', ';'}), "(console lines)",
         12},
        {"frame longer than its parts", noEnd + FrameRecord({0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         "(the frame's length)", 12},
        {"end mark with another count", noEnd + std::string("E\x63\x00\x00\x00", 5), "end mark", 12},
        {"data after the end mark", bytes + "F", "after the end mark", 12},
    };
    for (const damage_t &d : damages) {
        SCOPED_TRACE(d.name);
        readBack_t back = ReadBytes(d.bytes);
        EXPECT_EQ(back.frames.size(), d.framesBefore);
        EXPECT_TRUE(!back.opened || back.end == REC_BAD);
        EXPECT_NE(back.error.find(d.reason), std::string::npos) << back.error;
    }
}

// The program refuses a damaged recording in one line with status 2, for
// watching and for verifying alike.
TEST_F(RecordingTest, ProgramRefusesDamagedRecordingsInOneLine)
{
    std::string random(300, '\0');
    for (size_t i = 0; i < random.size(); i++)
        random[i] = static_cast<char>((i * 40503u) >> 5);
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } files[] = {
        {"wrong magic", "HARKWREX" + bytes.substr(8), "not a Harkwin recording"},
        {"cut in the header", bytes.substr(0, 20), "ends inside its header"},
        {"newer format", bytes.substr(0, 8) + std::string("\x09\x00", 2) + bytes.substr(10), "newer Harkwin"},
        {"absurd count", bytes.substr(0, bytes.size() - 5) + FrameRecord({0, 0, 0x04, 0, 0xee}), "damaged at frame"},
        {"random bytes", random, "not a Harkwin recording"},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        std::ofstream(dir + "/bad.hkr", std::ios::binary) << f.bytes;
        for (const char *mode : {"--verify", "--replay"}) {
            RunResult r = RunProgram(MATCH_EXE, {mode, "bad.hkr"}, dir);
            EXPECT_EQ(r.status, 2) << mode;
            EXPECT_EQ(SplitLines(r.err).size(), 1u) << mode << ": " << r.err;
            EXPECT_NE(r.err.find(f.reason), std::string::npos) << mode << ": " << r.err;
            EXPECT_EQ(r.out, "") << mode;
        }
    }
    RunResult missing = RunProgram(MATCH_EXE, {"--verify", "no-such.hkr"}, dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read no-such.hkr"), std::string::npos) << missing.err;
}
