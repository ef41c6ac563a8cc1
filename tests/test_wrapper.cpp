// The parts of the command `harkwin` that decide something on their own: the
// command line, the window factor for a screen, the move of the old per-user
// folder, the data link and the reading of the message log. The install test
// drives the whole command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "wrapper.h"

namespace {

// Builds a C-style argument list the way main receives it, with the command's own name in front.
// The words come by value because WRAP_ParseArgs gets writable char pointers; they point into this
// function's copy and are valid only until it returns.
wrapArgs_t Parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "harkwin");
    // Pointers are taken only after the insert above, since growing the vector may move the
    // strings and leave earlier pointers dangling.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    // Unlike main's argv, this array has no null pointer at its end, so the count alone bounds it.
    return WRAP_ParseArgs(static_cast<int>(argv.size()), argv.data());
}

// One command line and the result expected for it. How much of a row is compared depends on its
// action: a usage error checks only that some message exists, and help or version ignores program
// and programArgs.
struct parseCase_t {
    std::vector<std::string> words;
    int action;
    const char *scale;
    int sharp;
    const char *program;
    std::vector<std::string> programArgs;
};

TEST(WrapperArgs, EachCommandLineAsksForWhatItSays)
{
    // The rows also pin the order of reading. Words are judged from left to right, so "-h --bogus"
    // is a request for help while "--bogus --help" is an error. An option is not swallowed as the
    // value of --scale, and "--scales" does not pass as --scale.
    const parseCase_t cases[] = {
        {{}, WRAP_RUN, "", 0, "launcher", {}},
        {{"--sharp"}, WRAP_RUN, "", 1, "launcher", {}},
        {{"--scale", "2"}, WRAP_RUN, "2", 0, "launcher", {}},
        {{"--scale=1.5", "--sharp"}, WRAP_RUN, "1.5", 1, "launcher", {}},
        {{"--direct"}, WRAP_RUN, "", 0, "Harkwin", {}},
        // Everything after --direct is the game's, even harkwin's own options.
        {{"--scale", "3", "--direct", "-windowed", "--help", "x"},
         WRAP_RUN,
         "3",
         0,
         "Harkwin",
         {"-windowed", "--help", "x"}},
        // harkwin-match hears its mode and all that follows.
        {{"--record", "m.hkr", "-usebot"}, WRAP_RUN, "", 0, "harkwin-match", {"--record", "m.hkr", "-usebot"}},
        {{"--sharp", "--replay", "m.hkr"}, WRAP_RUN, "", 1, "harkwin-match", {"--replay", "m.hkr"}},
        {{"--verify", "m.hkr"}, WRAP_RUN, "", 0, "harkwin-match", {"--verify", "m.hkr"}},
        {{"--host", "4000", "-windowed"}, WRAP_RUN, "", 0, "harkwin-match", {"--host", "4000", "-windowed"}},
        {{"--join"}, WRAP_RUN, "", 0, "harkwin-match", {"--join"}},
        {{"--scale", "2", "--bot", "3", "-windowed"}, WRAP_RUN, "2", 0, "harkwin-match", {"--bot", "3", "-windowed"}},
        {{"--tournament", "5", "classic", "--rounds", "10"},
         WRAP_RUN,
         "",
         0,
         "harkwin-match",
         {"--tournament", "5", "classic", "--rounds", "10"}},
        {{"--help"}, WRAP_HELP, "", 0, "launcher", {}},
        {{"-h", "--bogus"}, WRAP_HELP, "", 0, "launcher", {}},
        {{"--version", "--direct"}, WRAP_VERSION, "", 0, "launcher", {}},
        {{"--bogus", "--help"}, WRAP_USAGE_ERROR, "", 0, "", {}},
        {{"-windowed"}, WRAP_USAGE_ERROR, "", 0, "", {}},
        {{"stray"}, WRAP_USAGE_ERROR, "", 0, "", {}},
        {{"-"}, WRAP_USAGE_ERROR, "", 0, "", {}},
        {{"--scale"}, WRAP_USAGE_ERROR, "", 0, "", {}},
        {{"--scale="}, WRAP_USAGE_ERROR, "", 0, "", {}},
        {{"--scale", "--sharp"}, WRAP_USAGE_ERROR, "", 0, "", {}},
        {{"--scales", "2"}, WRAP_USAGE_ERROR, "", 0, "", {}},
    };
    for (const parseCase_t &c : cases) {
        std::string line;
        for (const std::string &word : c.words)
            line += " " + word;
        SCOPED_TRACE("harkwin" + line);
        wrapArgs_t args = Parse(c.words);
        EXPECT_EQ(args.action, c.action);
        // The wording of the message is left open; main prints it after "harkwin: ", so it must
        // not be empty. The other fields carry no meaning after an error.
        if (c.action == WRAP_USAGE_ERROR) {
            EXPECT_FALSE(args.error.empty());
            continue;
        }
        EXPECT_EQ(args.scale, c.scale);
        EXPECT_EQ(args.sharp, c.sharp);
        // Help and version end in main before a program is looked for, so the "launcher" in their
        // rows is not compared.
        if (c.action == WRAP_RUN) {
            EXPECT_EQ(args.program, c.program);
            EXPECT_EQ(args.programArgs, c.programArgs);
        }
    }
}

// The recording named after --record, --replay or --verify is the player's
// file, named from where harkwin was started; the matches' other arguments
// are no files.
TEST(WrapperArgs, RecordingIsNamedFromTheStartingFolder)
{
    // fileArg is an index into programArgs, where the mode itself is element 0 and the file is
    // element 1. WRAP_Run rewrites that element before it changes to the player's folder, where a
    // relative name would mean another file.
    EXPECT_EQ(Parse({"--record", "m.hkr"}).fileArg, 1);
    // For a headless mode WRAP_Run skips the probing of sound and screen, so --verify and
    // --tournament count as headless while --replay and --bot, which show a match, do not.
    EXPECT_EQ(Parse({"--verify", "m.hkr"}).headless, 1);
    EXPECT_EQ(Parse({"--replay", "m.hkr"}).headless, 0);
    EXPECT_EQ(Parse({"--tournament", "1", "2"}).headless, 1);
    EXPECT_EQ(Parse({"--bot", "1"}).headless, 0);
    // -1 stands for no file. Without it, a port or a bot's number would be turned into a path.
    for (const char *mode : {"--host", "--join", "--direct", "--bot", "--tournament"})
        EXPECT_EQ(Parse({mode, "x"}).fileArg, -1) << mode;
    EXPECT_EQ(Parse({"--record"}).fileArg, -1) << "no file to name: harkwin-match says what is missing";
    EXPECT_EQ(WRAP_PathFrom("/home/ann/games", "m.hkr"), "/home/ann/games/m.hkr");
    // The two parts are joined as text: ".." stays in the result, and only an absolute name
    // replaces the starting folder.
    EXPECT_EQ(WRAP_PathFrom("/home/ann/games", "../m.hkr"), "/home/ann/games/../m.hkr");
    EXPECT_EQ(WRAP_PathFrom("/home/ann/games", "/tmp/m.hkr"), "/tmp/m.hkr");
}

TEST(WrapperArgs, ScaleIsAPositiveDecimalNumber)
{
    for (const char *good : {"1", "2", "1.5", "0.5", "10", "2."})
        EXPECT_TRUE(WRAP_ValidScale(good)) << good;
    // Several of these, such as "+2", " 2", "1e2", "inf" and "nan", would get through strtod, so a
    // check resting on that call alone would fail here. "." has no digit, while "2." above does.
    for (const char *bad : {"", "0", "0.0", "-1", "+2", "2x", "1,5", "1.2.3", ".", "1e2", " 2", "inf", "nan"})
        EXPECT_FALSE(WRAP_ValidScale(bad)) << "'" << bad << "'";
}

TEST(WrapperScale, LargestWholeFactorThatLeavesRoomForATitleBar)
{
    // The rows fit a window of 800x600 with some height to spare. At 2560x1440, twice needs 1200
    // rows and fits, three times needs 1800 and does not; at 5120x2880, four times needs 2400 and
    // five times 3000. A factor of 0 means unknown, and WRAP_ChooseEnvironment then leaves the
    // scale variable unset.
    struct {
        int width, height, factor;
    } cases[] = {
        {0, 0, 0},        // the size could not be read
        {1024, 0, 0},     // nor here
        {640, 480, 1},    // smaller than the window: still whole size
        {1024, 768, 1},   // SDL's dummy video driver
        {1920, 1080, 1},  // full HD
        {1600, 1200, 1},  // twice the window would fill it to the last row
        {1920, 1200, 1},  // WUXGA
        {2560, 1440, 2},  // QHD
        {2560, 1600, 2},  // WQXGA
        {3840, 2160, 3},  // 4K
        {5120, 2880, 4},  // 5K
        {1599, 2000, 1},  // too narrow for twice
    };
    // The window height is left to its default here; WRAP_ChooseEnvironment passes the one from
    // the parsed arguments.
    for (const auto &c : cases)
        EXPECT_EQ(WRAP_ScaleForScreen(c.width, c.height), c.factor) << c.width << "x" << c.height;
}

// A scratch folder, removed with everything in it at the end of the test.
class WrapperFolders : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        root = MakeScratchDir("wrapper");
        // A fatal failure in SetUp keeps the test body from running; with an empty root, the paths
        // built below would start at the file system's root.
        ASSERT_NE(root, "");
    }
    void TearDown() override { RemoveScratchDir(root); }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. Folders are not created: a test makes them first.
    void Write(const std::string &path, const std::string &text) { std::ofstream(root + "/" + path) << text; }
    std::string Read(const std::string &path) { return ReadFile(root + "/" + path); }
    bool Exists(const std::string &path)
    {
        struct stat st;
        // lstat looks at the link itself, so a link whose target is missing still counts as
        // existing. The tests link to folders that need not exist.
        return lstat((root + "/" + path).c_str(), &st) == 0;
    }
    // Empty both where nothing exists and where the entry is no link, so Exists is needed to tell
    // the two apart.
    std::string LinkTarget(const std::string &path)
    {
        char target[4096];
        ssize_t len = readlink((root + "/" + path).c_str(), target, sizeof target);
        // readlink writes no terminating null; the returned length marks the end.
        return len < 0 ? "" : std::string(target, static_cast<size_t>(len));
    }
};

TEST_F(WrapperFolders, OldFolderOfLinkAndLogMovesWhole)
{
    ASSERT_EQ(mkdir((root + "/old").c_str(), 0755), 0);
    Write("old/messages.txt", "old log\n");
    ASSERT_EQ(symlink("/somewhere/data", (root + "/old/data").c_str()), 0);

    // The folder "state" has not been made, so the move has to create the missing parent as well.
    EXPECT_EQ(WRAP_MoveOldUserDir(root + "/old", root + "/state/harkwin"), 1);
    EXPECT_EQ(Read("state/harkwin/messages.txt"), "old log\n");
    EXPECT_FALSE(Exists("old"));
    // Once: a later old folder is left alone.
    ASSERT_EQ(mkdir((root + "/old").c_str(), 0755), 0);
    Write("old/messages.txt", "newer\n");
    // The target exists by now, so the result is 0 and both logs keep their own text; WRAP_Run
    // announces a move only on a nonzero result.
    EXPECT_EQ(WRAP_MoveOldUserDir(root + "/old", root + "/state/harkwin"), 0);
    EXPECT_EQ(Read("old/messages.txt"), "newer\n");
    EXPECT_EQ(Read("state/harkwin/messages.txt"), "old log\n");
}

// A real data folder, unlike a link, holds files of its own. The log moves without it, and the
// result is still 1 although the old folder remains.
TEST_F(WrapperFolders, DataFolderInTheOldFolderStays)
{
    ASSERT_EQ(mkdir((root + "/old").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/old/data").c_str(), 0755), 0);
    Write("old/data/font.ttf", "font");
    Write("old/messages.txt", "old log\n");

    EXPECT_EQ(WRAP_MoveOldUserDir(root + "/old", root + "/new"), 1);
    EXPECT_EQ(Read("new/messages.txt"), "old log\n");
    EXPECT_EQ(Read("old/data/font.ttf"), "font");
    EXPECT_FALSE(Exists("old/messages.txt"));
    // The name stays free in the new folder, where WRAP_PrepareUserDir puts its link.
    EXPECT_FALSE(Exists("new/data"));
}

TEST_F(WrapperFolders, NoOldFolderNothingMoves)
{
    EXPECT_EQ(WRAP_MoveOldUserDir(root + "/old", root + "/new"), 0);
    // A call with nothing to move must not leave an empty target behind.
    EXPECT_FALSE(Exists("new"));
    // The same folder under both names (XDG_DATA_HOME = XDG_STATE_HOME).
    ASSERT_EQ(mkdir((root + "/same").c_str(), 0755), 0);
    Write("same/messages.txt", "log\n");
    EXPECT_EQ(WRAP_MoveOldUserDir(root + "/same", root + "/same"), 0);
    EXPECT_EQ(Read("same/messages.txt"), "log\n");
}

TEST_F(WrapperFolders, DataLinkMadeRenewedOrLeftToThePlayer)
{
    // 0 is success; WRAP_Run hands any other value to strerror. The missing parents a and a/b are
    // made on the way.
    EXPECT_EQ(WRAP_PrepareUserDir(root + "/a/b/harkwin", "/install/one/data"), 0);
    EXPECT_EQ(LinkTarget("a/b/harkwin/data"), "/install/one/data");
    // symlink refuses a name that is taken, so pointing to another install means replacing the old
    // link.
    EXPECT_EQ(WRAP_PrepareUserDir(root + "/a/b/harkwin", "/install/two/data"), 0);
    EXPECT_EQ(LinkTarget("a/b/harkwin/data"), "/install/two/data");

    ASSERT_EQ(mkdir((root + "/own").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/own/data").c_str(), 0755), 0);
    EXPECT_EQ(WRAP_PrepareUserDir(root + "/own", "/install/one/data"), 0);
    // No link target, yet the entry exists: the player's real folder was kept, and that counts as
    // success.
    EXPECT_EQ(LinkTarget("own/data"), "");
    EXPECT_TRUE(Exists("own/data"));
}

TEST_F(WrapperFolders, FolderThatCannotBeMadeIsAnError)
{
    // A regular file stands where a parent folder is needed, so no folder can be made below it.
    Write("file", "");
    EXPECT_NE(WRAP_PrepareUserDir(root + "/file/harkwin", "/install/data"), 0);
}

TEST_F(WrapperFolders, LogEndsNormallyOnlyWithTheShutDownLine)
{
    // Only the last line decides, with or without its newline. In the fourth row the shut-down
    // line is followed by another, so that log did not end normally.
    struct {
        const char *log;
        int normal;
    } cases[] = {
        {"Shutting down everything...\nGame is shut down.\n", 1},
        {"Shutting down everything...\nGame is shut down.", 1},
        {"Initializing Simple DirectMedia Layer...\nFailed to init SDL!\n", 0},
        {"Game is shut down.\nLoading image:\n", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        Write("messages.txt", c.log);
        EXPECT_EQ(WRAP_LogEndedNormally(root + "/messages.txt"), c.normal) << c.log;
    }
    // WRAP_Run deletes the old log before each start, so a missing one means the program wrote
    // none and must not count as a normal end.
    EXPECT_EQ(WRAP_LogEndedNormally(root + "/missing.txt"), 0);
}

TEST_F(WrapperFolders, ReportShowsThePathAndTheLastLines)
{
    std::string log;
    for (int i = 1; i <= WRAP_REPORT_LINES + 2; i++)
        log += "line " + std::to_string(i) + "\n";
    Write("messages.txt", log);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    WRAP_ReportFailedStart(root + "/messages.txt", out);
    WRAP_ReportFailedStart(root + "/missing.txt", out);
    // open_memstream guarantees text and size only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the caller, hence the free at the end.
    fclose(out);

    std::string expected =
        "harkwin: the game did not shut down normally; the last lines of its message log " + root + "/messages.txt:\n";
    for (int i = 3; i <= WRAP_REPORT_LINES + 2; i++)
        expected += "  line " + std::to_string(i) + "\n";
    expected += "harkwin: the game did not start: it wrote no message log " + root + "/missing.txt\n";
    EXPECT_EQ(std::string(text, size), expected);
    free(text);
}

}  // namespace
